/*
 * Tests the untyped pointer array and the typed arrays that add a lifetime rule to it. The first
 * tests pin down when capacity grows and shrinks, in linear and in doubling mode. The later ones
 * follow ownership: an owning array deletes its items, an interface array holds one reference per
 * slot, and a weak one holds none. Logged ids and visible reference counts show exactly which
 * element was touched, and when.
 */
#include "base/containers/PointerArray.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Stores made-up, non-null addresses that are never dereferenced, and notes the capacity only when
// it changes.
std::vector<int32_t> CapacitiesWhileAdding(CArrayVoidP& a, int n)
{
    std::vector<int32_t> seen;
    for (int i = 0; i < n; ++i) {
        a.Add(reinterpret_cast<void*>(static_cast<uintptr_t>(i + 1)));
        if (seen.empty() || seen.back() != a.Capacity())
            seen.push_back(a.Capacity());
    }
    return seen;
}

TEST(CArrayVoidP, DoublingWithStepZeroGrowsEightSixteenThirtyTwo)
{
    // A step of 0 is replaced by 8, which then also serves as the first capacity.
    CArrayVoidP a(0, 0, 0, false, true);
    EXPECT_EQ(a.Step(), 8);
    EXPECT_EQ(CapacitiesWhileAdding(a, 40), (std::vector<int32_t>{8, 16, 32, 64}));
}

TEST(CArrayVoidP, LinearGrowsByItsStep)
{
    CArrayVoidP a(0, 0, 5, false, false);
    // Growth comes at the 1st, 6th, 11th and 16th element, five slots at a time.
    EXPECT_EQ(CapacitiesWhileAdding(a, 16), (std::vector<int32_t>{5, 10, 15, 20}));
}

TEST(CArrayVoidP, SetCountGrowRoundsUpToStepsAndZeroesNewSlots)
{
    CArrayVoidP a(0, 0, 8, false, false);
    a.SetCountGrow(9);
    EXPECT_EQ(a.Count(), 9);
    EXPECT_EQ(a.Capacity(), 16); // step * (9 / 8 + 1)
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(a[i], nullptr);
    CArrayVoidP d(32, 0, 8, false, true);
    d.SetCountGrow(40);
    // Doubling gives 32 * 2 = 64, while rounding up to steps gives 8 * (40 / 8 + 1) = 48; the
    // larger one wins.
    EXPECT_EQ(d.Capacity(), 64); // doubling beats 8 * 6
}

TEST(CArrayVoidP, ShrinkingHalvesOnlyBelowAQuarterWhileHalfStaysAtLeastTheStep)
{
    // Rows sit on both sides of each limit. For 64 slots a quarter is 16, so 15 shrinks and 16
    // does not. In the last row the half equals the step, 32, which is still allowed.
    struct Case {
        int32_t capacity, step, newCount, expectedCapacity;
    } cases[] = {
        {64, 8, 15, 32}, // 15 < 16 and 32 >= 8: halved once
        {64, 8, 16, 64}, // not below a quarter
        {64, 40, 10, 64}, // half (32) would be below the step
        {64, 32, 0, 32},
    };
    for (const auto& c : cases) {
        CArrayVoidP a(c.capacity, c.capacity, c.step, false, false);
        a.SetCount(c.newCount);
        EXPECT_EQ(a.Count(), c.newCount);
        EXPECT_EQ(a.Capacity(), c.expectedCapacity) << c.capacity << "/" << c.step << "/" << c.newCount;
    }
}

TEST(CArrayVoidP, AtBeyondTheEndGrowsAndExtendsTheCount)
{
    CArrayVoidP a(4, 0, 8, false, false);
    int x = 0;
    // Writing through At past the end makes index 10 valid: the count becomes 11, the capacity 10
    // + 8 = 18, and the skipped slots read as null.
    a.At(10) = &x;
    EXPECT_EQ(a.Count(), 11);
    EXPECT_EQ(a.Capacity(), 18);
    EXPECT_EQ(a[10], &x);
    EXPECT_EQ(a[3], nullptr);
}

TEST(CArrayVoidP, InsertRemoveAndSearch)
{
    int v[4];
    CArrayVoidP a;
    // An insert position may equal the count but not exceed it, so index 1 fails on an empty
    // array.
    EXPECT_FALSE(a.InsertAt(1, &v[0]));
    EXPECT_TRUE(a.InsertAt(0, &v[1]));
    EXPECT_TRUE(a.InsertAt(0, &v[0]));
    EXPECT_TRUE(a.InsertAt(2, &v[3]));
    EXPECT_TRUE(a.InsertAt(2, &v[2]));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(a.IndexOf(&v[i]), i);
    EXPECT_TRUE(a.Remove(&v[1]));
    EXPECT_FALSE(a.Remove(&v[1]));
    EXPECT_EQ(a.IndexOf(&v[1]), -1);
    EXPECT_EQ(a.Count(), 3);
    // The second argument is the end of the range, not a length, so 2 to 2 is empty and is
    // refused.
    EXPECT_FALSE(a.RemoveRange(2, 2, false));
    EXPECT_TRUE(a.RemoveRange(1, 100, false)); // clipped to the count
    EXPECT_EQ(a.Count(), 1);

    CArrayVoidP b;
    b.Add(&v[0]);
    EXPECT_TRUE(a.IsEqual(b));
    // Equal leading elements are not enough; the counts must match as well.
    b.Add(&v[0]);
    EXPECT_FALSE(a.IsEqual(b));
}

// Writes its id to the log on destruction. The log must outlive the object, so the tests declare
// it before the arrays.
struct Tracked {
    explicit Tracked(std::vector<int>& log, int id) : log(log), id(id) {}
    virtual ~Tracked() { log.push_back(id); }
    std::vector<int>& log;
    int id;
};

TEST(CIArray, RemoveRangeDeletesExactlyTheRangeFromTheBack)
{
    std::vector<int> deleted;
    {
        CIArray<Tracked> a;
        for (int i = 0; i < 5; ++i)
            a.Add(new Tracked(deleted, i));
        // The range is half open: ids 1 and 2 go, the higher index first, and id 3 moves down to
        // slot 1.
        EXPECT_TRUE(a.RemoveRange(1, 3, true));
        EXPECT_EQ(deleted, (std::vector<int>{2, 1}));
        EXPECT_EQ(a.Count(), 3);
        EXPECT_EQ(a[1]->id, 3);

        // Fetched before the slot is closed, since afterwards the array no longer knows the
        // pointer and the test must delete the item itself.
        Tracked* survivor = a[0];
        EXPECT_TRUE(a.RemoveRange(0, 1, false)); // slots closed, item kept
        EXPECT_EQ(deleted.size(), 2u);
        delete survivor;
        deleted.clear();
    }
    // The destructor also deletes from the back: of the remaining ids 3 and 4, 4 goes first.
    EXPECT_EQ(deleted, (std::vector<int>{4, 3}));
}

TEST(CIArray, InsertRangeWithTakeMovesOwnership)
{
    std::vector<int> deleted;
    CIArray<Tracked> to;
    {
        CIArray<Tracked> from;
        for (int i = 0; i < 3; ++i)
            from.Add(new Tracked(deleted, i));
        // A refused insert must take nothing: the next call still finds both items in the source.
        EXPECT_FALSE(to.InsertRange(1, from, 0, 2, true));
        EXPECT_TRUE(to.InsertRange(0, from, 0, 2, true));
        // Taken slots become null, so the source's destructor deletes only id 2 and nothing is
        // deleted twice.
        EXPECT_EQ(from[0], nullptr);
        EXPECT_EQ(from[1], nullptr);
    }
    EXPECT_EQ(deleted, (std::vector<int>{2}));
    ASSERT_EQ(to.Count(), 2);
    EXPECT_EQ(to[0]->id, 0);
    EXPECT_EQ(to[1]->id, 1);
}

TEST(CIArray, NotOwningLeavesItemsAlone)
{
    std::vector<int> deleted;
    Tracked t(deleted, 7);
    {
        // The fourth argument is false because the item lives on the stack and must not be
        // deleted, neither by SetCount nor by the destructor.
        CIArray<Tracked> a(16, 0, 8, false, true);
        a.Add(&t);
        a.SetCount(0);
    }
    EXPECT_TRUE(deleted.empty());
}

// Starts with the test's own reference and never deletes itself, so it can live on the stack and
// its count can be read after the arrays are gone.
struct Counted : IUnknown {
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
    ULONG refs = 1;
};

TEST(InterfaceArray, HoldsOneReferencePerSlot)
{
    Counted a, b;
    {
        InterfaceArray<Counted> arr;
        // Add returns the new count, not the index of the element.
        EXPECT_EQ(arr.Add(&a), 1);
        EXPECT_EQ(arr.Add(&a), 2);
        EXPECT_EQ(a.refs, 3u);
        // The slot trades references: a loses one and b gains one.
        arr.SetAt(1, &b);
        EXPECT_EQ(a.refs, 2u);
        EXPECT_EQ(b.refs, 2u);
        arr.SetAt(1, &b); // same pointer: still one reference for the slot
        EXPECT_EQ(b.refs, 2u);
        EXPECT_TRUE(arr.Remove(&a));
        EXPECT_EQ(a.refs, 1u);
    }
    EXPECT_EQ(b.refs, 1u);

    {
        WeakInterfaceArray<Counted> weak;
        weak.Add(&a);
        EXPECT_EQ(a.refs, 1u);
        EXPECT_EQ(weak.IndexOf(&a), 0);
    }
    EXPECT_EQ(a.refs, 1u);
}

TEST(InterfaceArray, RemoveAtReleasesOnlyInsideTheArray)
{
    Counted a, b, c;
    InterfaceArray<Counted> arr;
    arr.Add(&a), arr.Add(&b), arr.Add(&c);
    // An index equal to the count is already outside, and a refused call must not release
    // anything.
    EXPECT_FALSE(arr.RemoveAt(3));
    EXPECT_FALSE(arr.RemoveAt(-1));
    EXPECT_EQ(arr.Count(), 3);
    EXPECT_TRUE(arr.RemoveAt(1));
    EXPECT_EQ(b.refs, 1u);
    ASSERT_EQ(arr.Count(), 2);
    EXPECT_EQ(arr[1], &c);
    EXPECT_EQ(a.refs, 2u);
}

TEST(InterfaceArray, CopiesAndInsertedRangesHoldTheirOwnReferences)
{
    Counted a, b;
    {
        InterfaceArray<Counted> source;
        source.Add(&a), source.Add(&b);
        InterfaceArray<Counted> copy(source);
        ASSERT_EQ(copy.Count(), 2);
        EXPECT_EQ(copy[0], &a);
        // One reference each for the test, the source and the copy.
        EXPECT_EQ(a.refs, 3u);

        InterfaceArray<Counted> shared;
        ASSERT_TRUE(shared.InsertRange(0, source, 0, 2, false));
        EXPECT_EQ(a.refs, 4u);
        EXPECT_EQ(source[0], &a); // the source keeps its elements

        // Without references the source hands its references over.
        InterfaceArray<Counted> moved;
        // Taking moves the source's reference instead of adding one, so b stays at 4: the test,
        // copy, shared and moved.
        ASSERT_TRUE(moved.InsertRange(0, source, 1, 2, true));
        EXPECT_EQ(b.refs, 4u);
        EXPECT_EQ(source[1], nullptr);
        EXPECT_EQ(moved[0], &b);
        EXPECT_FALSE(moved.InsertRange(2, source, 0, 1, false)); // past the end
    }
    EXPECT_EQ(a.refs, 1u);
    EXPECT_EQ(b.refs, 1u);
}

} // namespace
