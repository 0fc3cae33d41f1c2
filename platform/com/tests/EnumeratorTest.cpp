/*
 * Checks the enumerator template over lists of int: how the position moves, what a clone inherits,
 * how a failed copy is undone and how an owner is kept alive. The policy types FailAtThree and
 * NoReset are passed as template arguments to change copying or to switch Reset off. Tests use the
 * enumerators through IEnumInts and end them with Release.
 */
#include "platform/com/Enumerator.h"

#include <gtest/gtest.h>

namespace {

struct IEnumInts : IUnknown {
    static constexpr GUID iid = MakeGuid("{5E0C7A3B-2D41-4F8E-9C6A-1B2D3E4F5A60}");
    virtual HRESULT Next(ULONG count, int* elements, ULONG* fetched) = 0;
    virtual HRESULT Skip(ULONG count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumInts** enumerator) = 0;
};

using EnumInts = Enumerator<IEnumInts, int>;

// Refuses the item 3. live rises with each copy and falls with each Destroy, so it shows whether
// copies made before a failure were undone.
struct FailAtThree {
    using Element = int;
    static HRESULT Copy(int& out, const int& item)
    {
        if (item == 3)
            return E_OUTOFMEMORY;
        out = item;
        ++live;
        return S_OK;
    }
    static void Destroy(int&) { --live; }
    static constexpr HRESULT kBadPointer = E_POINTER;
    static constexpr HRESULT kNoMemory = E_OUTOFMEMORY;
    static inline int live = 0;
};

TEST(EnumeratorTest, NextSkipResetAndCloneWalkOneSnapshot)
{
    IEnumInts* e = EnumInts::Create({1, 2, 3, 4, 5});
    ASSERT_NE(e, nullptr);
    int got[3] = {};
    ULONG fetched = 0;
    EXPECT_EQ(e->Next(2, got, &fetched), S_OK);
    EXPECT_EQ(fetched, 2u);
    EXPECT_EQ(got[1], 2);

    IEnumInts* clone = nullptr;
    ASSERT_EQ(e->Clone(&clone), S_OK);
    // Moves from position 2 to 4, which leaves only the fifth item: asking for 3 then gives 1 and
    // S_FALSE.
    EXPECT_EQ(e->Skip(2), S_OK);
    EXPECT_EQ(e->Next(3, got, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 1u);
    EXPECT_EQ(got[0], 5);
    EXPECT_EQ(e->Skip(1), S_FALSE);

    EXPECT_EQ(clone->Next(1, got, nullptr), S_OK);  // the clone stands where the original stood
    EXPECT_EQ(got[0], 3);
    EXPECT_EQ(clone->Next(2, got, nullptr), E_POINTER);  // more than one needs a count

    EXPECT_EQ(e->Reset(), S_OK);
    EXPECT_EQ(e->Next(1, got, nullptr), S_OK);
    EXPECT_EQ(got[0], 1);
    clone->Release();
    e->Release();
}

TEST(EnumeratorTest, AFailedCopyUndoesWhatThisCallHandedOut)
{
    IEnumInts* e = Enumerator<IEnumInts, int, FailAtThree>::Create({1, 2, 3});
    int got[3] = {};
    ULONG fetched = 7;
    // Items 1 and 2 are copied before 3 fails, so live goes up to 2 and must come back to 0.
    // fetched starts at 7 to show that the failed call writes it.
    EXPECT_EQ(e->Next(3, got, &fetched), E_OUTOFMEMORY);
    EXPECT_EQ(fetched, 0u);
    EXPECT_EQ(FailAtThree::live, 0);
    EXPECT_EQ(e->Next(1, got, nullptr), S_OK);  // nothing was consumed
    EXPECT_EQ(got[0], 1);
    e->Release();
}

struct Owner final : ComObject<IUnknown> {
    explicit Owner(bool& gone) : m_gone(gone) {}
    ~Owner() override { m_gone = true; }
    bool& m_gone;
};

// Copies like PlainCopy and changes only the flag that makes Reset answer E_NOTIMPL.
struct NoReset : PlainCopy<int> {
    static constexpr bool kResets = false;
};

TEST(EnumeratorTest, AnOwnerKeepsALiveListForTheEnumeratorAndItsClones)
{
    bool gone = false;
    auto* owner = new Owner(gone);
    auto live = std::make_shared<std::vector<int>>(std::vector<int>{1, 2, 3});
    using Live = Enumerator<IEnumInts, int, NoReset>;
    // The enumerator takes its own reference on the owner, so the release below does not destroy
    // it.
    IEnumInts* e = Live::Create(live, 0, owner);
    owner->Release();
    ASSERT_FALSE(gone);
    int got[4] = {};
    ULONG fetched = 0;
    EXPECT_EQ(e->Next(2, got, &fetched), S_OK);
    IEnumInts* clone = nullptr;
    ASSERT_EQ(e->Clone(&clone), S_OK);
    e->Release();
    EXPECT_FALSE(gone) << "the clone holds the owner too";

    live->erase(live->begin());  // the list shrinks below the position
    // The clone stands at position 2 and the list now has two items, so nothing is left, although
    // the value 3 was never handed out.
    EXPECT_EQ(clone->Next(4, got, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 0u);
    EXPECT_EQ(clone->Skip(1), S_FALSE);
    EXPECT_EQ(clone->Reset(), E_NOTIMPL);
    // Drops the last reference to the owner, which goes only now.
    clone->Release();
    EXPECT_TRUE(gone);
}

} // namespace
