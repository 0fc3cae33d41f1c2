/*
 * Checks lookup and emptying of the table, and the reference counting of its links. One test adds
 * recording entries to an owning table and reads back the order of detaching and the number of
 * deletions. The other follows an object's count through copies and assignments of links.
 */
#include "base/aggregation/AggregationTable.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Starts with the test's own reference and never deletes itself, so it can live on the stack and
// its count can be read at the end.
struct Counted : IUnknown {
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
    ULONG refs = 1;
};

Kel::String Text(const char16_t* s) { return Kel::String(std::u16string_view(s)); }

// An entry that records its detaching and holds a link, as a child document's would.
struct ChildEntry : Kel::AggregationEntry {
    ChildEntry(uint32_t key, const char16_t* name, std::vector<uint32_t>& detached, int& deaths)
        : AggregationEntry(key, Text(name)), detached(detached), deaths(deaths)
    {
    }
    ~ChildEntry() override { ++deaths; }
    void Detach() override
    {
        detached.push_back(Key());
        AggregationEntry::Detach();
    }
    Kel::AggregationLink link;
    std::vector<uint32_t>& detached;
    int& deaths;
};

TEST(AggregationTable, FindsByKeyAndNameOrByNameAlone)
{
    std::vector<uint32_t> detached;
    int deaths = 0;
    Kel::AggregationTable table;
    auto* a = new ChildEntry(0x10000, u"KelStdPart0", detached, deaths);
    auto* b = new ChildEntry(0x20000, u"KelStdPart1", detached, deaths);
    auto* c = new ChildEntry(0x10000, u"Notes", detached, deaths);
    table.Add(a), table.Add(b), table.Add(c);

    EXPECT_EQ(table.Find(0x10000, Text(u"Notes")), c);
    // Both the key and the name exist in the table, but not in the same entry.
    EXPECT_EQ(table.Find(0x20000, Text(u"Notes")), nullptr);
    EXPECT_EQ(table.Find(0x20000, Text(u"KelStdPart1")), b);
    EXPECT_EQ(table.FindByName(Text(u"KelStdPart1")), b);
    EXPECT_EQ(table.FindByName(Text(u"KelStdPart2")), nullptr);

    table.DetachAll();
    EXPECT_EQ(detached, (std::vector<uint32_t>{0x10000, 0x20000, 0x10000})); // from the first
    EXPECT_EQ(table.Count(), 0);
    // The table owns its entries by default, so the test deletes none of them.
    EXPECT_EQ(deaths, 3);
}

TEST(AggregationTable, LinksCopyWithAReferenceOfTheirOwn)
{
    Counted persist;
    {
        Kel::AggregationLink link(&persist, 2, 7);
        EXPECT_EQ(persist.refs, 2u);
        Kel::AggregationLink copy(link);
        EXPECT_EQ(persist.refs, 3u);
        EXPECT_EQ(copy.kind, 2u);
        EXPECT_EQ(copy.value, 7u);
        Kel::AggregationLink assigned;
        assigned = copy;
        const Kel::AggregationLink& same = assigned;
        assigned = same; // itself: the reference stays
        // One reference is the test's own, and `link`, `copy` and `assigned` hold one each.
        EXPECT_EQ(persist.refs, 4u);
        // Assigning an empty link gives back the reference `assigned` held.
        assigned = Kel::AggregationLink();
        EXPECT_EQ(persist.refs, 3u);
    }
    // Only `link` and `copy` had a reference left to release at the end of the block, 3 - 2 = 1.
    EXPECT_EQ(persist.refs, 1u);
}

} // namespace
