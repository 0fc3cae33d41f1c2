/*
 * Checks a heap that hands out power-of-two slots from regions given to it or committed by itself.
 * The size class of a slot shows in the distance of its data address from a multiple of 256. The
 * fixture lends the heap one region, and the tests compare slot addresses, counters and free
 * extents before and after.
 */
#include <gtest/gtest.h>

#include <vector>

#include "app/data/heaps/InMemHeap.h"
#include "platform/kernel/VirtualMemory.h"

namespace {

constexpr size_t kRegionBytes = 1024 * 1024;

// A heap over one region of its test's own memory.
class InMemHeapTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_region = static_cast<uint8_t*>(VirtualAlloc(nullptr, kRegionBytes, MEM_COMMIT, PAGE_READWRITE));
        ASSERT_NE(m_region, nullptr);
        heap.AddRegion(m_region, kRegionBytes);
    }
    // The region belongs to the test; the heap, a member, is destroyed only after this release.
    void TearDown() override { VirtualFree(m_region, 0, MEM_RELEASE); }

    uint8_t* m_region = nullptr;
    KelUtil::InMemHeap heap;
};

TEST_F(InMemHeapTest, SizeClassTravelsInTheAddress)
{
    struct Case {
        ULONG size;
        size_t slot;
        // Grows by 8 with each doubling from 256: 1000 + 16 fits 1024, and 131072 is nine
        // doublings up, so 9 x 8 = 72.
        uintptr_t offset;
    };
    // 1020 + 16 and 4090 + 32 no longer fit their power of two with the class offset.
    for (const Case& c : {Case{1, 256, 0}, Case{256, 256, 0}, Case{1000, 1024, 16}, Case{1020, 2048, 24},
                          Case{2000, 2048, 24}, Case{4090, 8192, 40}, Case{131000, 131072, 72}}) {
        void* data = heap.Alloc(c.size);
        ASSERT_NE(data, nullptr) << c.size;
        const auto address = reinterpret_cast<uintptr_t>(data);
        EXPECT_EQ(address % 256, c.offset) << c.size;
        EXPECT_EQ(heap.BytesAllocated(), c.slot) << c.size;
        // This heap records what the slot can hold, not what was asked for.
        EXPECT_EQ(heap.RecordedSize(data), c.slot - c.offset);
        EXPECT_GE(static_cast<uint8_t*>(data), m_region);
        EXPECT_LE(static_cast<uint8_t*>(data) + c.size, m_region + kRegionBytes);
        heap.Free(data);
        EXPECT_EQ(heap.BytesAllocated(), 0u);
    }
    // 131072 - 72 = 131000, the largest request that still fits with its offset.
    EXPECT_EQ(heap.GetMaxAllocSize(), 131000);
    EXPECT_EQ(heap.GetMaxOverhead(), 72);
}

TEST_F(InMemHeapTest, RequestsBeyondTheLargestClassAreRefused)
{
    EXPECT_EQ(heap.Alloc(131001), nullptr);
    EXPECT_EQ(heap.AllocationCount(), 0u);
}

TEST_F(InMemHeapTest, FreedSlotsMergeWithTheirNeighboursInAnyOrder)
{
    const auto whole = heap.FreeExtents();
    std::vector<void*> slots;
    for (ULONG size : {300u, 5000u, 256u, 60000u, 1000u, 20000u})
        slots.push_back(heap.Alloc(size));
    EXPECT_EQ(heap.AllocationCount(), 6u);
    for (size_t i : {3, 0, 5, 1, 4, 2}) {
        heap.Free(slots[i]);
        heap.Free(slots[i]);  // a second free changes nothing
    }
    EXPECT_EQ(heap.AllocationCount(), 0u);
    // Equal to the start only if every slot has merged back into its extent.
    EXPECT_EQ(heap.FreeExtents(), whole);
}

TEST_F(InMemHeapTest, AnswersAsAHeapWithoutFile)
{
    VARIANT_BOOL discardable = VARIANT_TRUE;
    EXPECT_EQ(heap.IsDiscardable(&discardable), S_OK);
    EXPECT_EQ(discardable, VARIANT_FALSE);
    // The call succeeds without writing, so the 17 stays.
    int32_t offset = 17;
    EXPECT_EQ(heap.GetOffset(m_region, &offset), S_OK);
    EXPECT_EQ(offset, 17);
    HeapStatus status;
    EXPECT_EQ(heap.GetStatus(&status), E_NOTIMPL);
    EXPECT_EQ(heap.IsFull(), E_NOTIMPL);
}

TEST_F(InMemHeapTest, RegionsGiveOnlyTheWholeUnitsInside)
{
    KelUtil::InMemHeap unaligned;
    unaligned.AddRegion(m_region + 100, 1000);  // units [256, 1024) lie inside
    ASSERT_EQ(unaligned.FreeExtents().size(), 1u);
    // An extent is keyed by the address of its end and holds its free bytes.
    const auto [end, free] = *unaligned.FreeExtents().begin();
    EXPECT_EQ(end, reinterpret_cast<uintptr_t>(m_region) + 1024);
    EXPECT_EQ(free, 768u);
}

TEST(InMemHeap, GrowsByCommittingMemoryOfItsOwn)
{
    KelUtil::InMemHeap heap;
    void* first = heap.Alloc(100000);
    ASSERT_NE(first, nullptr);
    // The last byte requested is written to show that memory is committed that far.
    static_cast<uint8_t*>(first)[99999] = 1;
    EXPECT_EQ(heap.FreeExtents().size(), 1u);
    heap.Free(first);
}

} // namespace
