/*
 * Checks the copy-on-write arrays, their sorted variant and the plain growing arrays by comparing
 * contents, capacities and share counts. Copies start on one block, and the first write through a
 * holder gives that holder a block of its own, so the tests keep a second holder alive to see that
 * its view stays put. Two template specialisations supply the default element and the key rules
 * that the later tests depend on.
 */
#include "base/containers/ArrayCtor.h"
#include "base/containers/AssignableArray.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Range {
    double top;
    double bottom;
};

} // namespace

// The specialisation has to sit outside the unnamed namespace, in a scope that encloses the
// primary template, and before the first use that would instantiate the general version.
template <>
struct AssignableArrayDefault<Range> {
    // Both values differ from zero, so a slot that was merely zeroed would fail the SetSize test.
    static Range Value() { return {32000.0, -32000.0}; }
};

namespace {

TEST(AssignableArray, CopiesShareUntilOneWrites)
{
    AssignableArray<std::string> a(4, 8);
    a.Add("one");
    a.Add("two");
    AssignableArray<std::string> b = a;
    AssignableArray<std::string> c;
    c = a;
    EXPECT_TRUE(a.SharesBlockWith(b));
    EXPECT_EQ(a.ShareCount(), 3);

    // The non-const At counts as a write even before the assignment happens: b moves to a clone,
    // and a and c remain on the old block with a count of 2.
    b.At(0) = "changed";
    EXPECT_FALSE(a.SharesBlockWith(b));
    EXPECT_EQ(b.Capacity(), 4); // the clone keeps the capacity
    EXPECT_EQ(b.ShareCount(), 1);
    EXPECT_EQ(a.ShareCount(), 2);
    EXPECT_EQ(a[0], "one");
    EXPECT_EQ(c[0], "one");
    EXPECT_EQ(b[0], "changed");

    // Add is a write too, so c leaves the block and a is its last holder.
    c.Add("three");
    EXPECT_EQ(a.Count(), 2);
    EXPECT_EQ(c.Count(), 3);
    EXPECT_EQ(a.ShareCount(), 1);

    const AssignableArray<std::string>& same = a;
    a = same; // self-assignment keeps the block
    EXPECT_EQ(a.ShareCount(), 1);
    EXPECT_EQ(a[1], "two");
}

TEST(AssignableArray, GrowthAndSetCapacityOfSharedBlock)
{
    AssignableArray<int> a(0, 3);
    std::vector<int32_t> capacities;
    for (int i = 0; i < 13; ++i) {
        a.Add(i);
        if (capacities.empty() || capacities.back() != a.Capacity())
            capacities.push_back(a.Capacity());
    }
    // With step 3 the block grows at the 1st, 4th, 7th and 13th element, which is why the loop
    // runs to 13.
    EXPECT_EQ(capacities, (std::vector<int32_t>{3, 6, 12, 24}));

    AssignableArray<int> b = a;
    // Changing the capacity also unshares: the 13 elements are copied to b's new block and a keeps
    // its own.
    b.SetCapacity(50);
    EXPECT_EQ(b.ShareCount(), 1);
    EXPECT_EQ(a.ShareCount(), 1);
    EXPECT_EQ(b.Capacity(), 50);
    EXPECT_EQ(b[12], 12);
    EXPECT_EQ(a[12], 12);
}

TEST(AssignableArrayInit, SetSizeFillsDefaultsAndUnshares)
{
    AssignableArrayInit<Range> a(2, 8);
    a.Add({1, -1});
    a.Add({2, -2});
    AssignableArrayInit<Range> shared = a;
    a.SetSize(5);
    ASSERT_EQ(a.Count(), 5);
    for (int i = 2; i < 5; ++i) {
        EXPECT_EQ(a[i].top, 32000.0);
        EXPECT_EQ(a[i].bottom, -32000.0);
    }
    EXPECT_EQ(a.Capacity(), 8); // max(8 * (5 / 8 + 1), 2 * 2)
    EXPECT_EQ(shared.Count(), 2);
    EXPECT_EQ(shared.ShareCount(), 1);

    AssignableArrayInit<Range> roomy(10, 8);
    AssignableArrayInit<Range> other = roomy;
    roomy.SetSize(3); // room enough: only unshared
    EXPECT_EQ(roomy.Capacity(), 10);
    EXPECT_EQ(other.Count(), 0);
    // SetSize only extends. A size below the count leaves all three elements in place.
    roomy.SetSize(1);
    EXPECT_EQ(roomy.Count(), 3);
}

TEST(AssignableArrayIndexInit, NewElementsComeFromTheirIndex)
{
    AssignableArrayIndexInit<std::string> names([](int32_t i) { return "Channel " + std::to_string(i + 1); });
    names.SetSize(3);
    EXPECT_EQ(names[0], "Channel 1");
    EXPECT_EQ(names[2], "Channel 3");
}

TEST(AssignableArray, ReadFromRepeatsWhileEachReadFillsAll)
{
    std::vector<int32_t> source(21);
    for (int i = 0; i < 21; ++i)
        source[i] = i * 3;
    size_t offset = 0;
    int reads = 0;
    // Behaves like a stream: at the end it still returns S_OK and reports fewer bytes than asked
    // for. That short count is what ends the loop in ReadFrom.
    auto reader = [&](void* buffer, uint32_t bytes, uint32_t* got) {
        ++reads;
        const size_t left = (source.size() - offset) * sizeof(int32_t);
        const size_t n = std::min<size_t>(bytes, left);
        std::memcpy(buffer, reinterpret_cast<const char*>(source.data()) + offset * sizeof(int32_t), n);
        offset += n / sizeof(int32_t);
        *got = static_cast<uint32_t>(n);
        return S_OK;
    };
    AssignableArray<int32_t> a(0, 4);
    // A second holder of the empty block, to show that reading unshares before it fills.
    AssignableArray<int32_t> keep = a;
    EXPECT_EQ(a.ReadFrom(reader), S_OK);
    ASSERT_EQ(a.Count(), 21);
    EXPECT_EQ(a[20], 60);
    EXPECT_EQ(keep.Count(), 0);
    EXPECT_EQ(reads, 4); // 4, 4 more, 8 more, then 5 of 16
}

TEST(CSAssignableArray, KeepsOrderAndFinds)
{
    CSAssignableArray<int> s;
    for (int v : {5, 1, 4, 1, 9})
        s.Add(v);
    // Add keeps duplicates, so both 1s stay, side by side.
    EXPECT_EQ(std::vector<int>(s.begin(), s.end()), (std::vector<int>{1, 1, 4, 5, 9}));
    EXPECT_EQ(s.Find(4), 2);
    EXPECT_EQ(s.Find(3), -1);
}

struct Keyed {
    int key;
    int value;
};

} // namespace

// Set relies on these three: Less gives the order, SameKey decides between replacing and
// inserting, and Replace changes the value but leaves the stored key alone.
template <>
struct SetFunctions<Keyed> {
    static bool Less(const Keyed& a, const Keyed& b) { return a.key < b.key; }
    static bool SameKey(const Keyed& a, const Keyed& b) { return a.key == b.key; }
    static void Replace(Keyed& stored, const Keyed& value) { stored.value = value.value; }
};

namespace {

TEST(CSAssignableArray, SetReplacesTheEntryOfItsKeyAndClearLeavesSharersAlone)
{
    CSAssignableArray<Keyed> s(0, 4);
    // Key 3 comes twice, and the second Set replaces the first entry, so five calls leave four
    // entries.
    for (int key : {7, 3, 9, 3, 1})
        s.Set({key, key * 10});
    s.Set({9, 5});
    std::vector<int> keys;
    for (const Keyed& k : s)
        keys.push_back(k.key);
    EXPECT_EQ(keys, (std::vector<int>{1, 3, 7, 9}));
    EXPECT_EQ(s[s.Find({9, 0})].value, 5);
    EXPECT_EQ(s.Search({0, 0}), 0);
    // Search returns a neighbouring index when the key is absent, not -1: 8 lands on index 2,
    // which holds 7, and 99 on the last index, 3. Only Find tells whether the key exists.
    EXPECT_EQ(s.Search({8, 0}), 2);
    EXPECT_EQ(s.Search({99, 0}), 3);

    CSAssignableArray<Keyed> shared = s;
    s.Clear();
    EXPECT_EQ(s.Count(), 0);
    EXPECT_EQ(s.Capacity(), shared.Capacity());
    EXPECT_EQ(shared.Count(), 4);
    s.Set({2, 2});
    EXPECT_EQ(shared.Find({2, 0}), -1);
}

TEST(CArrayCtor, AddDoublesFromTheStepAndHandlesSelfReference)
{
    CArrayCtor<std::string> a;
    EXPECT_EQ(a.Capacity(), 0);
    std::vector<int32_t> capacities;
    a.Add("x");
    // The 21 elements in total cross the limits at the 9th and 17th, hence 8, 16, 32.
    for (int i = 0; i < 20; ++i) {
        a.Add(a[0]); // the source lives in the block that may move
        if (capacities.empty() || capacities.back() != a.Capacity())
            capacities.push_back(a.Capacity());
    }
    EXPECT_EQ(capacities, (std::vector<int32_t>{8, 16, 32}));
    EXPECT_EQ(a[20], "x");
    EXPECT_TRUE(a.RemoveAt(0));
    EXPECT_EQ(a.Count(), 20);
    a.FreeStorage();
    EXPECT_EQ(a.Count(), 0);
    EXPECT_EQ(a.Capacity(), 0);
}

TEST(CArrayCtorInit, SetSizeUsesTheDefault)
{
    CArrayCtorInit<double> a(-1.5);
    a.Add(2.0);
    // Only the new slots 1 to 3 take the default; slot 0 keeps its 2.0.
    a.SetSize(4);
    EXPECT_EQ(a.Count(), 4);
    EXPECT_EQ(a[0], 2.0);
    EXPECT_EQ(a[3], -1.5);
}

} // namespace
