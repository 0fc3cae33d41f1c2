/*
 * Checks the discard heap, which cuts 64 KiB pages into power-of-two blocks and takes pages back
 * when it runs out of room. The fixture's heap spans a single 2 MiB chunk, so its 32 pages run out
 * quickly; the tests of committing, budget and prefaulting build larger heaps of their own.
 * Buffers go through Alloc, AttachOwner and LockPage, and the tests then read the free lists, lock
 * entries, clock hand and eviction count. That count belongs to the class and not to one heap, so
 * tests compare differences.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "app/data/heaps/DiscardHeap.h"
#include "platform/testing/ResidentMemory.h"

#if defined(__SANITIZE_THREAD__)
// GCC defines a macro for the thread sanitizer.
#define UNDER_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
// Clang answers through __has_feature, which is tested on a line of its own because other
// preprocessors could not parse it.
#define UNDER_THREAD_SANITIZER 1
#endif
#endif

namespace {

constexpr uint32_t kBlockHint = 64024;
constexpr uint32_t kChunkHint = 2048768;
constexpr uint64_t kOneChunk = 2 * 1024 * 1024;
constexpr int kPageOrder = 16;
// 65516 and the 20-byte block header fill a 64 KiB page exactly.
constexpr ULONG kWholePage = 65516;
// 16020 bytes with the header, so a block of 16384, four to a page.
constexpr ULONG kQuarterPage = 16000;

class DiscardHeapTest : public ::testing::Test {
protected:
    DiscardHeap heap{kBlockHint, kChunkHint, kOneChunk};
    const size_t pages = kOneChunk / 65536;
};

TEST_F(DiscardHeapTest, RequestsTakeTheSmallestBuddyBlockWithTheirHeader)
{
    struct Case {
        ULONG size;
        int order;
    };
    // The 20-byte header decides the edges: 12 + 20 = 32 is order 5, 13 + 20 = 33 needs order 6;
    // 108 + 20 = 128 is order 7, 109 + 20 = 129 needs order 8.
    for (const Case& c : {Case{1, 5}, Case{12, 5}, Case{13, 6}, Case{100, 7}, Case{108, 7}, Case{109, 8},
                          Case{kQuarterPage, 14}, Case{kWholePage, kPageOrder}}) {
        void* data = heap.Alloc(c.size);
        ASSERT_NE(data, nullptr) << c.size;
        EXPECT_EQ(heap.OrderOf(data), c.order) << c.size;
        EXPECT_EQ(heap.RecordedSize(data), c.size);
        heap.Free(data);
    }
    EXPECT_EQ(heap.FreeBlocks(kPageOrder), pages);
    // A request too large for a page returns null, whereas a heap with every page locked throws.
    EXPECT_EQ(heap.Alloc(kWholePage + 1), nullptr);
}

TEST_F(DiscardHeapTest, SplittingLeavesOneFreeBlockPerOrderAndFreeingMergesBack)
{
    void* small = heap.Alloc(100);
    // 120 bytes with the header take an order 7 block. Halving the page down to it leaves one free
    // half at each order from 15 to 7.
    for (int order = 7; order < kPageOrder; ++order)
        EXPECT_EQ(heap.FreeBlocks(order), 1u) << order;
    EXPECT_EQ(heap.FreeBlocks(kPageOrder), pages - 1);
    heap.Free(small);
    for (int order = 7; order < kPageOrder; ++order)
        EXPECT_EQ(heap.FreeBlocks(order), 0u) << order;
    EXPECT_EQ(heap.FreeBlocks(kPageOrder), pages);
}

TEST_F(DiscardHeapTest, BothHalvesOfASplitPageMergeInEitherOrder)
{
    for (bool lowerFirst : {true, false}) {
        // 32020 bytes with the header take half a page each, so the second buffer lies 32768 bytes
        // after the first.
        void* lower = heap.Alloc(32000);
        void* upper = heap.Alloc(32000);
        ASSERT_EQ(static_cast<uint8_t*>(upper) - static_cast<uint8_t*>(lower), 32768);
        EXPECT_EQ(heap.FreeBlocks(kPageOrder), pages - 1);
        heap.Free(lowerFirst ? lower : upper);
        EXPECT_EQ(heap.FreeBlocks(15), 1u);
        heap.Free(lowerFirst ? upper : lower);
        EXPECT_EQ(heap.FreeBlocks(15), 0u);
        EXPECT_EQ(heap.FreeBlocks(kPageOrder), pages) << lowerFirst;
    }
}

TEST_F(DiscardHeapTest, PageLocksCountAndMarkThePageUsed)
{
    void* data = heap.Alloc(kWholePage);
    const size_t page = 0;
    EXPECT_EQ(heap.LockEntry(page), DiscardHeap::kReferenced);
    heap.LockPage(data);
    heap.LockPage(data);
    EXPECT_EQ(heap.LockEntry(page), DiscardHeap::kReferenced | 2);
    heap.UnlockPage(data);
    heap.UnlockPage(data);
    // One unlock more than there were locks: the count stays at 0 and does not borrow from the
    // mark.
    heap.UnlockPage(data);
    EXPECT_EQ(heap.LockEntry(page), DiscardHeap::kReferenced);
}

TEST_F(DiscardHeapTest, SecondSweepEvictsAReferencedPageAndClearsItsOwners)
{
    // Page 0 holds three quarter-page buffers and a free quarter; every other page one
    // whole-page buffer; every buffer has its owner registered.
    std::vector<void*> owners;
    owners.reserve(pages + 2);
    for (int i = 0; i < 3; ++i)
        owners.push_back(heap.Alloc(kQuarterPage));
    for (size_t i = 1; i < pages; ++i)
        owners.push_back(heap.Alloc(kWholePage));
    // The heap keeps the addresses of the vector's elements, so the vector must not grow from here
    // on.
    for (void*& owner : owners)
        ASSERT_EQ(heap.AttachOwner(&owner), owner);
    for (size_t page = 0; page < pages; ++page)
        ASSERT_EQ(heap.LockEntry(page), DiscardHeap::kReferenced);

    void* const pageZero = owners[0];
    const uint64_t evictions = DiscardHeap::Evictions();
    // Every page is marked as used, so the first sweep only clears marks and the second takes page
    // 0.
    void* fresh = heap.Alloc(kWholePage);
    EXPECT_EQ(DiscardHeap::Evictions(), evictions + 1);
    EXPECT_EQ(heap.ClockHand(), 0u);
    EXPECT_EQ(fresh, pageZero);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(owners[i], nullptr) << i;
    EXPECT_TRUE(std::all_of(owners.begin() + 3, owners.end(), [](void* p) { return p != nullptr; }));
    EXPECT_EQ(heap.OrderOf(fresh), kPageOrder);
    EXPECT_EQ(heap.LockEntry(0), DiscardHeap::kReferenced);
    for (size_t page = 1; page < pages; ++page)
        EXPECT_EQ(heap.LockEntry(page), 0) << page;
    // The fixture's heap outlives the vector, so the buffers go back while their owners still
    // exist; the three cleared owners pass null.
    for (void* owner : owners)
        heap.Free(owner);
}

TEST_F(DiscardHeapTest, WithEveryPageLockedAllocationFails)
{
    std::vector<void*> buffers;
    for (size_t i = 0; i < pages; ++i) {
        buffers.push_back(heap.Alloc(kWholePage));
        heap.LockPage(buffers.back());
    }
    try {
        heap.Alloc(1);
        FAIL() << "no page may be taken";
    } catch (const KelUtil::HeapFailure& failure) {
        EXPECT_STREQ(failure.what(), "Discard heap alloc failed");
    }
    // Unpinning one page makes it the victim.
    heap.UnlockPage(buffers[5]);
    // The sweep passes the locked pages and stops at page 5.
    EXPECT_NE(heap.Alloc(1), nullptr);
    EXPECT_EQ(heap.ClockHand(), 5u);
}

TEST(DiscardHeap, CommitsTheNextChunkWhenTheFirstIsUsedUp)
{
    DiscardHeap heap(kBlockHint, kChunkHint, 2 * kOneChunk);
    const uint64_t evictions = DiscardHeap::Evictions();
    EXPECT_EQ(heap.CommittedBytes(), kOneChunk);
    // 32 buffers fill the first chunk; the 33rd commits the second, since the range still has
    // room.
    for (int i = 0; i < 33; ++i)
        ASSERT_NE(heap.Alloc(kWholePage), nullptr);
    EXPECT_EQ(heap.CommittedBytes(), 2 * kOneChunk);
    EXPECT_EQ(heap.PageCount(), 64u);
    // The pages of the earlier chunk count as unused again, except the new one's.
    EXPECT_EQ(heap.LockEntry(0), 0);
    EXPECT_EQ(heap.LockEntry(32), DiscardHeap::kReferenced);
    EXPECT_EQ(DiscardHeap::Evictions(), evictions);
}

TEST(DiscardHeap, AtItsBudgetTheHeapTakesBackTheLeastRecentlyUsedPageInsteadOfCommitting)
{
    // The owners outlive the heap, which clears them as it goes.
    std::vector<void*> owners(64 + 2, nullptr);
    DiscardHeap heap(kBlockHint, kChunkHint, 4 * kOneChunk);
    EXPECT_EQ(heap.Budget(), 4 * kOneChunk);
    // Budgets are whole chunks, at least one and at most the range.
    heap.SetBudget(1);
    EXPECT_EQ(heap.Budget(), kOneChunk);
    heap.SetBudget(100 * kOneChunk);
    EXPECT_EQ(heap.Budget(), 4 * kOneChunk);
    heap.SetBudget(kOneChunk + 1);
    EXPECT_EQ(heap.Budget(), 2 * kOneChunk);

    for (size_t i = 0; i < 64; ++i) {
        owners[i] = heap.Alloc(kWholePage);
        ASSERT_NE(owners[i], nullptr);
        heap.AttachOwner(&owners[i]);
    }
    EXPECT_EQ(heap.CommittedBytes(), 2 * kOneChunk);
    const uint64_t evictions = DiscardHeap::Evictions();
    // Page 1 is used again (drawn) before the budget is reached; page 0 is not.
    heap.AttachOwner(&owners[1]);
    // This allocation and the next take back two pages: page 0 goes, page 1 stays because of its
    // second use.
    owners[64] = heap.Alloc(kWholePage);
    heap.AttachOwner(&owners[64]);
    owners[65] = heap.Alloc(kWholePage);
    heap.AttachOwner(&owners[65]);
    EXPECT_EQ(heap.CommittedBytes(), 2 * kOneChunk);
    EXPECT_EQ(DiscardHeap::Evictions(), evictions + 2);
    EXPECT_EQ(owners[0], nullptr);
    EXPECT_NE(owners[1], nullptr);
    EXPECT_NE(owners[64], nullptr);
    EXPECT_NE(owners[65], nullptr);
}

TEST(DiscardHeap, OwnersOutlivingTheHeapFindTheirBuffersGone)
{
    void* owner = nullptr;
    {
        DiscardHeap heap(kBlockHint, kChunkHint, kOneChunk);
        owner = heap.Alloc(1000);
        heap.AttachOwner(&owner);
    }
    EXPECT_EQ(owner, nullptr);
}

TEST(DiscardHeap, PagesMadeResidentAheadKeepWhatIsWrittenAndStayWithinTheBudget)
{
    // 48 MiB, room for 768 pages; with three times as many buffers the heap has to evict for two
    // thirds of the run.
    constexpr uint64_t kBudget = 24 * kOneChunk;
    constexpr size_t kBuffers = 3 * kBudget / 65536;
    std::vector<void*> owners(kBuffers, nullptr);
    const size_t residentBefore = ResidentBytes();
    DiscardHeap heap(kBlockHint, kChunkHint, 64 * kOneChunk);
    heap.SetBudget(kBudget);
    heap.SetPrefaultAhead(8 * kOneChunk);
    // Each buffer is filled as it comes, while the heap's thread works ahead; the heap fills
    // its budget, then takes back the oldest pages.
    for (size_t i = 0; i < kBuffers; ++i) {
        owners[i] = heap.Alloc(kWholePage);
        ASSERT_NE(owners[i], nullptr);
        heap.AttachOwner(&owners[i]);
        // The multiplier is odd, so different buffers get different words modulo 2^32 and a
        // mixed-up page shows.
        std::fill_n(static_cast<uint32_t*>(owners[i]), kWholePage / 4, static_cast<uint32_t>(i * 2654435761u));
    }
    EXPECT_EQ(heap.CommittedBytes(), kBudget);
    size_t kept = 0;
    for (size_t i = 0; i < kBuffers; ++i) {
        if (!owners[i])
            continue;
        ++kept;
        const auto* words = static_cast<const uint32_t*>(owners[i]);
        ASSERT_TRUE(std::all_of(words, words + kWholePage / 4,
                                [&](uint32_t word) { return word == static_cast<uint32_t>(i * 2654435761u); }))
            << "buffer " << i;
    }
    EXPECT_EQ(kept, kBudget / 65536);
    // The thread sanitizer's shadow of what is written counts as resident several times over.
#if !defined(UNDER_THREAD_SANITIZER)
    EXPECT_LT(ResidentBytes(), residentBefore + kBudget + 4 * kOneChunk);
#else
    (void)residentBefore;
#endif
    // Turned off and on again, and destroyed with its thread at work.
    heap.SetPrefaultAhead(0);
    heap.SetPrefaultAhead(kOneChunk);
    // The whole range is allowed now, so the heap can commit beyond the 48 MiB it holds.
    heap.SetBudget(64 * kOneChunk);
    EXPECT_NE(heap.Alloc(kWholePage), nullptr);
}

} // namespace
