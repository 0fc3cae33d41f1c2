/*
 * Checks the standard heap's allocation header, interface answers and memory figures, then the
 * lookup that hands out heaps by type. The StdHeap tests each work on a heap of their own on the
 * stack. The ProcessHeaps tests share process-wide state, so a heap registered there has to be
 * taken out again before the test ends.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "app/data/heaps/DiscardHeap.h"
#include "app/data/heaps/ProcessHeaps.h"
#include "app/data/heaps/Reservers.h"
#include "app/data/heaps/StdHeap.h"
#include "base/string/KelString.h"

namespace {

TEST(StdHeap, RequestedSizeStandsEightBytesBeforeTheData)
{
    StdHeap heap;
    auto* data = static_cast<uint8_t*>(heap.Alloc(100));
    ASSERT_NE(data, nullptr);
    uint32_t header[4];
    // Copied out as four words rather than read through a cast pointer; the requested size is the
    // third word, 8 bytes into the header.
    std::memcpy(header, data - StdHeap::kHeaderBytes, sizeof header);
    EXPECT_EQ(header[0], 0u);
    EXPECT_EQ(header[1], 0u);
    EXPECT_EQ(header[2], 100u);
    EXPECT_EQ(KelUtil::RecordedAllocationSize(&heap, data), 100);
    std::memset(data, 0xAB, 100);
    heap.Free(data);
    heap.Free(nullptr);
}

TEST(StdHeap, IsAStaticObjectThatAnswersOnlyItsInterface)
{
    StdHeap heap;
    EXPECT_EQ(heap.AddRef(), 1u);
    EXPECT_EQ(heap.Release(), 1u);
    // A count of 0 must not destroy the heap: it lives on the stack and the calls below still use
    // it.
    EXPECT_EQ(heap.Release(), 0u);

    void* object = nullptr;
    EXPECT_EQ(heap.QueryInterface(IHeap::iid, &object), S_OK);
    EXPECT_EQ(object, static_cast<IHeap*>(&heap));
    EXPECT_EQ(heap.QueryInterface(IUnknown::iid, &object), E_NOINTERFACE);

    // Starts as true so that the check below proves the call wrote its answer.
    VARIANT_BOOL discardable = VARIANT_TRUE;
    EXPECT_EQ(heap.IsDiscardable(&discardable), S_FALSE);
    EXPECT_EQ(discardable, VARIANT_FALSE);
    EXPECT_EQ(heap.IsFull(), E_NOTIMPL);
    int32_t offset = 0;
    EXPECT_EQ(heap.GetOffset(nullptr, &offset), E_NOTIMPL);
    // Starts non-empty: GetFolder must clear the string even though it answers E_NOTIMPL.
    Kel::String folder(u"x");
    EXPECT_EQ(heap.GetFolder(&folder), E_NOTIMPL);
    EXPECT_TRUE(folder.IsEmpty());
}

TEST(StdHeap, StatusIsThePageFileOfTheMemoryStatus)
{
    StdHeap heap;
    EXPECT_EQ(heap.GetStatus(nullptr), E_FAIL);
    HeapStatus status;
    ASSERT_EQ(heap.GetStatus(&status), S_OK);
    EXPECT_EQ(status.type, kHeapTypeStandard);
    EXPECT_GT(status.total, 0u);
    EXPECT_GT(status.available, 0u);
    EXPECT_LE(status.available, status.total);
    // Used and available figures are taken at slightly different moments of a busy machine
    // only when they do not fit 32 bits; otherwise they add up.
    if (status.total != UINT32_MAX) {
        EXPECT_EQ(status.used + status.available, status.total);
    }
}

TEST(ProcessHeaps, HandOutTheHeapsByType)
{
    IHeap* heap = nullptr;
    EXPECT_EQ(KelUtil::GetHeapOfType(kHeapTypeStandard, &heap), S_OK);
    EXPECT_EQ(heap, static_cast<IHeap*>(&KelUtil::TheStdHeap()));
    EXPECT_EQ(KelUtil::GetHeapOfType(kHeapTypeDiscard, &heap), S_OK);
    EXPECT_EQ(heap, static_cast<IHeap*>(&KelUtil::TheDiscardHeap()));
    // The pointer still holds the discard heap here, so the null check proves that a failed lookup
    // clears it.
    EXPECT_EQ(KelUtil::GetHeapOfType(4, &heap), S_FALSE);
    EXPECT_EQ(heap, nullptr);

    EXPECT_FALSE(KelUtil::IsPersistentHeapInUse());
    EXPECT_EQ(KelUtil::GetHeapOfType(kHeapTypePersistent, &heap), S_FALSE);
    StdHeap standIn;
    KelUtil::SetPersistentHeap(&standIn);
    EXPECT_EQ(KelUtil::GetHeapOfType(kHeapTypePersistent, &heap), S_OK);
    EXPECT_EQ(heap, static_cast<IHeap*>(&standIn));
    // Must come before standIn goes out of scope, since the lookup hands out its very address.
    KelUtil::SetPersistentHeap(nullptr);
    EXPECT_FALSE(KelUtil::IsPersistentHeapInUse());
}

TEST(ProcessHeaps, TheDiscardHeapTakesOverItsReserversRange)
{
    DiscardHeap& heap = KelUtil::TheDiscardHeap();
    EXPECT_EQ(heap.BlockSize(), 65536u);
    // 2 MiB, which is 32 blocks of 64 KiB.
    EXPECT_EQ(heap.ChunkSize(), 2u * 1024 * 1024);
    EXPECT_GE(heap.ReservedSize(), heap.ChunkSize());
    EXPECT_LE(heap.ReservedSize(), KelUtil::kMaxDiscardReserve);
    EXPECT_EQ(KelUtil::TheHeapReservers().discard, nullptr);
}

} // namespace
