// The on-line output of a channel calculation: segments queued while a record is sampled,
// their computed blocks written value by value and finished segment by segment.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "app/data/blocks/BlockFactory.h"
#include "app/data/blocks/tests/BlockFixtures.h"
#include "app/data/enumerators/CalcOutputFeed.h"
#include "app/data/heaps/ProcessHeaps.h"
#include "app/data/heaps/StdHeap.h"
#include "app/data/segments/AllChan.h"

namespace {

using namespace Kymar;

// A one-channel segment of the length whose computed block (if any) has no buffer yet.
AllChanRef ComputedSegment(uint32_t length, double samplesPerTick, bool withBlock = true)
{
    AllChanRef segment = NewSegment(1);
    segment->m_info.length = length;
    // The pointer is raw until slot 0 takes it over below. Without a block the segment still gets
    // this rep, with its computed block left unset.
    auto* rep = new BlockRep();
    if (withBlock) {
        BlockHeader header;
        header.samplesPerTick = samplesPerTick;
        CreateBlock(kBlockKindFloat, &header, rep->m_computedBlock.ClearForOutput());
    }
    rep->m_streamer = BlockStreamerRef(new BlockStreamer());
    segment->Slot(0) = BlockRepRef(rep);
    return segment;
}

// The segment holds the block: no reference is taken, so that writes find it unique.
IBlockData* ComputedBlock(AllChan& segment) { return segment.RepOf(0)->m_computedBlock.get(); }

BlockHeader HeaderOf(IBlockData* block)
{
    // The caller gets a copy, so a changed header has to go back through SetHeader to reach the
    // block.
    BlockHeader header;
    block->GetHeader(&header);
    return header;
}

// Writes the next values of a ramp at the write pointer, as a host does.
void WriteRamp(CalcOutputFeed& feed, int32_t count, float& next)
{
    float* at = feed.WritePointer();
    // A failed ASSERT returns from this helper alone: nothing is written through a null pointer,
    // but the calling test goes on.
    ASSERT_NE(at, nullptr);
    // The counter belongs to the caller, so the ramp runs on from one block into the next and a
    // lost value shows as a jump.
    for (int32_t i = 0; i < count; ++i)
        at[i] = next++;
    // The values must be in place before this call, which adds them to the block's counts and
    // moves the write pointer past them.
    feed.Advance(count);
}

struct FeedFixture : ::testing::Test {
    // Declared before feed, because members are initialized in this order and feed's initializer
    // reads it.
    IHeap* heap = &KelUtil::TheStdHeap();
    CalcOutputFeed feed{0, heap};
};

// Ticks are values divided by samples per tick, rounded down: 5 values at 2.0 give 2.5, so 2
// ticks, and 3 values at 0.5 give 6.
TEST_F(FeedFixture, AdvanceTurnsValuesIntoTicks)
{
    struct Case {
        double samplesPerTick;
        int32_t values;
        uint32_t ticks;
    };
    for (const Case c : {Case{1.0, 10, 10}, Case{2.0, 5, 2}, Case{0.5, 3, 6}}) {
        SCOPED_TRACE(c.samplesPerTick);
        // A feed of its own for each case, so that TicksComputed starts from zero again.
        CalcOutputFeed one(0, heap);
        AllChanRef segment = ComputedSegment(100, c.samplesPerTick);
        one.StartRecord(0);
        // These ticks come before there is a segment and still count as pending once one is
        // queued: 16 less the ticks written.
        one.AddTicks(16);
        // True means that the segment became the head; its block is then open without a call to
        // OpenHeadBlock.
        EXPECT_TRUE(one.QueueSegment(segment.get()));
        IBlockData* block = ComputedBlock(*segment);
        ASSERT_EQ(one.OpenBlock(), block);
        EXPECT_NE(HeaderOf(block).flags & kBlockLiveBit, 0u) << "marked while written";

        // Advance of nothing leaves even the block's header alone.
        BlockHeader before = HeaderOf(block);
        // A marker value: 77 is not what zero samples would give, so an Advance(0) that rewrote
        // the header would show.
        before.tickCount = 77;
        block->SetHeader(&before);
        one.Advance(0);
        EXPECT_EQ(HeaderOf(block).tickCount, 77u);

        // The block takes its range from here and not from a scan of the values: the ten-value
        // ramp reaches 9, yet the maximum stays 4.
        one.Range() = FloatRange{-1.0f, 4.0f};
        float next = 0;
        WriteRamp(one, c.values, next);
        const BlockHeader after = HeaderOf(block);
        EXPECT_EQ(after.sampleCount, static_cast<uint32_t>(c.values));
        EXPECT_EQ(after.tickCount, c.ticks);
        EXPECT_EQ(one.PendingTicks(), 16 - static_cast<int32_t>(c.ticks));
        EXPECT_EQ(one.TicksComputed(), static_cast<int32_t>(c.ticks));
        FloatRange range;
        block->GetRange(&range);
        EXPECT_EQ(range.maximum, 4.0f);
        float* values = nullptr;
        block->GetSampleSpan(reinterpret_cast<void**>(&values), nullptr);
        EXPECT_EQ(values[c.values - 1], static_cast<float>(c.values - 1));
        EXPECT_EQ(one.WritePointer(), values + c.values);
    }
}

TEST_F(FeedFixture, QueuedBlocksStartAtTheirTickPositionAndWaitLocked)
{
    AllChanRef first = ComputedSegment(16000, 0.25);
    AllChanRef second = ComputedSegment(50, 0.25);
    // Start 3 at 0.25 samples per tick is sample 0.75, whose fraction is the first block's offset.
    feed.StartRecord(3);
    EXPECT_TRUE(feed.QueueSegment(first.get()));
    // The next segment's position follows the ticks added, 3 + 5 = 8, and not the first segment's
    // length; 16003 ticks would give the offset 0.75 again.
    feed.AddTicks(5);
    EXPECT_FALSE(feed.QueueSegment(second.get())) << "the head is still written";

    IBlockData* head = ComputedBlock(*first);
    IBlockData* waiting = ComputedBlock(*second);
    EXPECT_DOUBLE_EQ(HeaderOf(head).sampleOffset, 0.75);
    EXPECT_DOUBLE_EQ(HeaderOf(waiting).sampleOffset, 0.0) << "position 8 at a quarter sample per tick";
    EXPECT_EQ(feed.OpenBlock(), head);
    EXPECT_EQ(feed.Head(), first.get());
    EXPECT_EQ(feed.Tail(), second.get());
    VARIANT_BOOL has = VARIANT_FALSE;
    waiting->HasBuffer(&has);
    EXPECT_TRUE(has);
    EXPECT_EQ(waiting->GetLockCount(), 1);
    EXPECT_EQ(head->GetLockCount(), 1);
    // The samples of a full segment: 16000 ticks at a quarter sample from offset 0.75.
    EXPECT_EQ(feed.Room(), 4001);

    // S_OK says that a waiting segment has moved up to be the head. The finished block loses its
    // lock and its live bit, and the next keeps the one lock it got when queued.
    EXPECT_EQ(feed.FinishHeadSegment(), S_OK);
    EXPECT_EQ(head->GetLockCount(), 0);
    EXPECT_EQ(HeaderOf(head).flags & kBlockLiveBit, 0u);
    EXPECT_EQ(feed.OpenBlock(), waiting);
    EXPECT_EQ(waiting->GetLockCount(), 1);

    // The result 1 says that no segment is left to write. The block stays open and locked, but
    // there is no write pointer.
    EXPECT_EQ(feed.FinishHeadSegment(), 1);
    EXPECT_EQ(feed.WritePointer(), nullptr);
    EXPECT_EQ(feed.OpenBlock(), waiting) << "held until the next segment or the record's end";
    // Finishing again with nothing queued gives the same answer and leaves the held block to
    // EndRecord.
    EXPECT_EQ(feed.FinishHeadSegment(), 1);
    feed.EndRecord();
    EXPECT_EQ(waiting->GetLockCount(), 0);
    EXPECT_EQ(feed.OpenBlock(), nullptr);
}

TEST_F(FeedFixture, TheRecordsEndUnlocksTheBlocksStillQueued)
{
    // Declared outside the inner scope, so the blocks outlive the feed and their lock counts can
    // be read after its destructor has run.
    AllChanRef segments[] = {ComputedSegment(10, 1), ComputedSegment(10, 1), ComputedSegment(10, 1)};
    {
        CalcOutputFeed local(0, heap);
        local.StartRecord(0);
        for (AllChanRef& segment : segments)
            local.QueueSegment(segment.get());
        local.EndRecord();
        EXPECT_EQ(local.QueuedSegments(), 0u);
        for (AllChanRef& segment : segments)
            EXPECT_EQ(ComputedBlock(*segment)->GetLockCount(), 0);
        // Again for the destructor.
        local.StartRecord(0);
        // The same feed and segments serve a second record. There is no EndRecord this time, so
        // leaving the scope has to release the locks.
        for (AllChanRef& segment : segments)
            local.QueueSegment(segment.get());
    }
    for (AllChanRef& segment : segments)
        EXPECT_EQ(ComputedBlock(*segment)->GetLockCount(), 0);
}

// The buffer holds 16000 x samples per tick + 2 values: a host that writes all the room it is
// given, with far more ticks pending, never writes past it, and a block's ticks are those
// of its samples, never more than its segment has.
TEST_F(FeedFixture, AGreedyWriterStaysInsideTheBufferBelowOneSamplePerTick)
{
    AllChanRef first = ComputedSegment(16000, 0.5);
    AllChanRef second = ComputedSegment(16000, 0.5);
    feed.StartRecord(0);
    feed.QueueSegment(first.get());
    // With both segments' ticks added up front, 32000 are pending while the head has room for 8000
    // values.
    feed.AddTicks(16000);
    feed.QueueSegment(second.get());
    feed.AddTicks(16000);
    float next = 0;
    for (int round = 0; round < 2; ++round) {
        const int32_t room = feed.Room();
        EXPECT_EQ(room, 8000);
        // Pending ticks are taken as a number of values here, twice too many at half a sample per
        // tick. Room is what limits the write: min(32000, 8000) in the first round and min(16000,
        // 8000) in the second.
        WriteRamp(feed, std::min(feed.PendingTicks(), room), next);
        EXPECT_EQ(feed.Room(), 0);
        IBlockData* block = feed.OpenBlock();
        const BlockHeader header = HeaderOf(block);
        EXPECT_EQ(header.sampleCount, 8000u);
        EXPECT_EQ(header.tickCount, 16000u);
        feed.FinishHeadSegment();
        // 8000 values at half a sample are 16000 ticks, and finishing adds none to them.
        EXPECT_EQ(HeaderOf(block).tickCount, 16000u);
    }
    EXPECT_EQ(feed.TicksComputed(), 32000);
    EXPECT_EQ(feed.PendingTicks(), 0);
}

TEST_F(FeedFixture, FinishingClaimsOnlyTheTicksThatHaveSamples)
{
    AllChanRef segment = ComputedSegment(100, 1);
    feed.StartRecord(0);
    feed.QueueSegment(segment.get());
    // A full segment's ticks are pending but only 30 values follow, so finishing must not stretch
    // the block to the length of 100.
    feed.AddTicks(100);
    float next = 0;
    WriteRamp(feed, 30, next);
    EXPECT_EQ(feed.FinishHeadSegment(), 1);
    EXPECT_EQ(HeaderOf(ComputedBlock(*segment)).tickCount, 30u);
    EXPECT_EQ(HeaderOf(ComputedBlock(*segment)).sampleCount, 30u);
}

// Driven as the hosts drive it: the values of the pending ticks, a full block finished. A
// record that starts at an odd tick puts every block's first sample half a tick early.
TEST(CalcOutputFeedTest, AHostFillsEverySegmentOfARecordAtHalfASamplePerTick)
{
    // The odd last length makes half a sample: from tick 0 it is 3999.5, rounded up to 4000.
    const std::vector<uint32_t> lengths{16000, 16000, 7999};
    for (const int64_t start : {int64_t{0}, int64_t{3}}) {
        SCOPED_TRACE(start);
        CalcOutputFeed feed(0, &KelUtil::TheStdHeap());
        std::vector<AllChanRef> segments;
        feed.StartRecord(start);
        float next = 0;
        int32_t added = 0;
        for (uint32_t length : lengths) {
            segments.push_back(ComputedSegment(length, 0.5));
            feed.QueueSegment(segments.back().get());
            for (uint32_t step = 0; step < length;) {
                // Steps of 999 do not divide the lengths, so the last step is cut short (16 ticks
                // for 16000) and no step crosses into the next segment.
                const auto n = static_cast<int32_t>(std::min<uint32_t>(999, length - step));
                step += static_cast<uint32_t>(n);
                feed.AddTicks(n);
                added += n;
                for (;;) {
                    // Room is also 0 when there is no writable head, so an open block or a second
                    // queued segment is required before finishing. This comes before writing, as
                    // the values of new ticks belong to the next block.
                    if (feed.Room() == 0 && (feed.OpenBlock() || feed.QueuedSegments() > 1))
                        feed.FinishHeadSegment();
                    while (feed.Room() > 0 && feed.ValuesWanted() > 0)
                        WriteRamp(feed, feed.ValuesWanted(), next);
                    // Another round is needed only if the head has filled up while a segment waits
                    // behind it; ticks may then be left for that one.
                    if (!(feed.Room() == 0 && feed.QueuedSegments() > 1))
                        break;
                }
            }
        }
        EXPECT_EQ(feed.FinishHeadSegment(), 1);
        EXPECT_EQ(feed.TicksComputed(), added);
        EXPECT_EQ(feed.PendingTicks(), 0);
        // Start 3 gives 1.5, so 0.5. The offset is the same for each segment because the 16000
        // ticks before it are a whole 8000 samples.
        const double offset = std::fmod(static_cast<double>(start) * 0.5, 1.0);
        float expected = 0;
        for (size_t i = 0; i < segments.size(); ++i) {
            SCOPED_TRACE(i);
            const BlockHeader header = HeaderOf(ComputedBlock(*segments[i]));
            EXPECT_DOUBLE_EQ(header.sampleOffset, offset);
            EXPECT_EQ(header.tickCount, lengths[i]);
            // From tick 3 the counts are 8001, 8001 and 4000: an offset of 0.5 adds a sample to
            // 8000 but completes 3999.5.
            const auto samples = static_cast<uint32_t>(std::ceil(offset + lengths[i] * 0.5));
            EXPECT_EQ(header.sampleCount, samples);
            float* values = nullptr;
            ComputedBlock(*segments[i])->GetSampleSpan(reinterpret_cast<void**>(&values), nullptr);
            EXPECT_EQ(values[0], expected) << "no value lost or written into another block";
            expected += static_cast<float>(samples);
        }
        // The ramp ends at 20000 values from tick 0 and 20002 from tick 3, small enough for a
        // float to count exactly.
        EXPECT_EQ(next, expected);
    }
}

TEST_F(FeedFixture, AHeadWithoutABufferIsNotWrittenAndKeepsForeignLocks)
{
    block_test::FullHeap empty;
    CalcOutputFeed starved(0, &empty);
    AllChanRef segment = ComputedSegment(100, 1);
    IBlockData* block = ComputedBlock(*segment);
    // The count of 1 is this test's own lock. The feed fails to open the block, so it must neither
    // leave a lock on it nor take this one away at the record's end.
    block->Lock(); // someone else's
    starved.StartRecord(0);
    starved.QueueSegment(segment.get());
    EXPECT_EQ(starved.OpenHeadBlock(), E_FAIL);
    EXPECT_EQ(starved.Room(), 0);
    EXPECT_EQ(starved.WritePointer(), nullptr);
    EXPECT_EQ(block->GetLockCount(), 1);
    starved.EndRecord();
    EXPECT_EQ(block->GetLockCount(), 1);
    block->Unlock();

    // A segment with no computed block of the channel.
    AllChanRef bare = ComputedSegment(100, 1, false);
    feed.StartRecord(0);
    // The segment becomes the head even without a block; the failure shows when the block is
    // opened.
    EXPECT_TRUE(feed.QueueSegment(bare.get()));
    EXPECT_EQ(feed.OpenHeadBlock(), E_FAIL);
    EXPECT_EQ(feed.OpenBlock(), nullptr);
    feed.AddTicks(10);
    EXPECT_EQ(feed.ValuesWanted(), 0);
    // Without an open block Advance does nothing, so the 10 ticks stay pending.
    feed.Advance(10);
    EXPECT_EQ(feed.PendingTicks(), 10);
    EXPECT_EQ(feed.FinishHeadSegment(), 1);
}

} // namespace
