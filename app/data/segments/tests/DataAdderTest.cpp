/*
 * Runs a DataAdderGroup against a simulated source and checks what lands in the blocks of a
 * segment: counts, sample values, header flags and locks. A test builds an AdderRun from a list of
 * block kinds, calls Start, raises source->produced and then calls AddTicks, which brings the
 * samples into the segment. Expected values are recomputed by KnownSample and KnownFloat from
 * channel and index, so no reference data is kept.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "app/data/blocks/BlockFactory.h"
#include "app/data/heaps/ProcessHeaps.h"
#include "app/data/heaps/StdHeap.h"
#include "app/data/segments/DataAdder.h"
#include "app/data/testing/SimulatedDataSource.h"

namespace {

using namespace Kymar;
using Kymar::testing::SimulatedDataSource;
using Kymar::testing::KnownFloat;
using Kymar::testing::KnownSample;

// A segment whose channels have empty raw blocks of the kinds (0: no block).
AllChanRef SegmentOf(const std::vector<uint32_t>& kinds, double samplesPerTick = 1)
{
    AllChanRef segment = NewSegment(kinds.size());
    for (size_t c = 0; c < kinds.size(); ++c) {
        if (kinds[c] == 0)
            continue;
        // The slot takes over this rep below, so nothing here deletes it. A channel of kind 0
        // never gets this far and keeps a null slot.
        auto* rep = new BlockRep();
        BlockHeader header;
        header.samplesPerTick = samplesPerTick;
        CreateBlock(kinds[c], &header, rep->m_rawBlock.ClearForOutput());
        rep->m_streamer = BlockStreamerRef(new BlockStreamer());
        segment->Slot(c) = BlockRepRef(rep);
    }
    return segment;
}

// The pointer is borrowed from the segment's rep and adds no reference. The channel must have a
// rep: a slot made with kind 0 is null and would be dereferenced here.
IBlockData* RawBlock(const AllChan& segment, size_t channel) { return segment.At(channel)->m_rawBlock.get(); }

// Copies the samples out, so the result stays good when the block later changes its buffer. Sample
// must be as wide as the stored samples, because the casts from void check nothing; the 12-bit
// block below is read as int16_t as well.
template <typename Sample>
std::vector<Sample> SamplesOf(IBlockData* block)
{
    void* first = nullptr;
    void* end = nullptr;
    block->GetSampleSpan(&first, &end);
    if (!first)
        return {};
    return std::vector<Sample>(static_cast<Sample*>(first), static_cast<Sample*>(end));
}

uint32_t HeaderFlags(IBlockData* block)
{
    BlockHeader header;
    block->GetHeader(&header);
    return header.flags;
}

// Holds two separate segments of the same layout: SetUp is given the template, StartSegment the
// one that is filled and inspected.
struct AdderRun {
    explicit AdderRun(const std::vector<uint32_t>& kinds, double samplesPerTick = 1)
        : templateSegment(SegmentOf(kinds, samplesPerTick)), segment(SegmentOf(kinds, samplesPerTick)),
          source(new SimulatedDataSource())
    {
        group.SetHeap(&KelUtil::TheStdHeap(), nullptr);
    }
    // Gives back the reference that came with new. This body runs before the members, group among
    // them, are destroyed.
    ~AdderRun() { source->Release(); }
    // Kept out of the constructor because ASSERT_EQ needs a function that can return early, and so
    // that a test can adjust the source first. A failed assertion ends Start, not the test that
    // called it.
    void Start(int64_t totalTicks = 0)
    {
        group.SetUp(*templateSegment, source, totalTicks, false);
        ASSERT_EQ(group.StartSegment(segment.get()), S_OK);
    }

    AllChanRef templateSegment;
    AllChanRef segment;
    SimulatedDataSource* source;
    DataAdderGroup group;
};

TEST(DataAdderTest, NeverFillsASegmentPast16000Ticks)
{
    AdderRun run({kBlockKind16Bit});
    run.Start();
    run.source->produced = 16040;
    int32_t added = 0;
    ASSERT_EQ(run.group.AddTicks(15990, false, &added), S_OK);
    ASSERT_EQ(added, 15990);
    // There is room for 16000 - 15990 = 10 of these 50 ticks; the other 40 stay pending.
    ASSERT_EQ(run.group.AddTicks(50, false, &added), S_OK);
    EXPECT_EQ(added, 10);
    EXPECT_EQ(run.group.Pending(), 40);
    EXPECT_EQ(run.segment->m_info.length, 16000u);
    EXPECT_EQ(run.group.TotalTicks(), 16000);
    // A full segment takes nothing more; that is no failure.
    ASSERT_EQ(run.group.AddTicks(0, false, &added), S_OK);
    EXPECT_EQ(added, 0);
    EXPECT_EQ(run.group.Pending(), 40);
}

TEST(DataAdderTest, NewBlockStartsAtTheFractionOfTheTotalSamples)
{
    struct Case {
        int64_t totalTicks;
        double samplesPerTick;
        double offset;
    };
    // The offset is the fractional part of ticks times rate: 5 * 0.25 = 1.25 gives 0.25 and 3 *
    // 0.5 = 1.5 gives 0.5, while 8 * 0.25 = 2 and 7 * 1 = 7 give 0.
    for (const Case& c : {Case{5, 0.25, 0.25}, Case{3, 0.5, 0.5}, Case{8, 0.25, 0.0}, Case{7, 1.0, 0.0}}) {
        AdderRun run({kBlockKind16Bit}, c.samplesPerTick);
        run.Start(c.totalTicks);
        BlockHeader header;
        RawBlock(*run.segment, 0)->GetHeader(&header);
        EXPECT_DOUBLE_EQ(header.sampleOffset, c.offset) << c.totalTicks << " ticks at " << c.samplesPerTick;
        // The block is live as soon as the segment is started, before a tick is added.
        EXPECT_NE(header.flags & kBlockLiveBit, 0u);
    }
}

TEST(DataAdderTest, EachChannelGetsItsOwnSourceByKind)
{
    // Channel 0: float without a float source (no adder); 1: 16-bit; 2: float; 3: none.
    AdderRun run({kBlockKindFloat, kBlockKind16Bit, kBlockKindFloat, 0});
    // Has to be set before Start, since the adders are counted right after it.
    run.source->withoutFloat = {0};
    run.Start();
    ASSERT_EQ(run.group.Count(), 2u);
    // At takes the index of an adder, not a channel: channel 0 has no adder, so adder 0 serves
    // channel 1.
    EXPECT_EQ(run.group.At(0).Channel(), 1);
    EXPECT_EQ(run.group.At(1).Channel(), 2);
    run.source->produced = 100;
    int32_t added = 0;
    ASSERT_EQ(run.group.AddTicks(100, false, &added), S_OK);
    ASSERT_EQ(added, 100);

    EXPECT_TRUE(SamplesOf<float>(RawBlock(*run.segment, 0)).empty());
    const auto shorts = SamplesOf<int16_t>(RawBlock(*run.segment, 1));
    const auto floats = SamplesOf<float>(RawBlock(*run.segment, 2));
    ASSERT_EQ(shorts.size(), 100u);
    ASSERT_EQ(floats.size(), 100u);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(shorts[static_cast<size_t>(i)], KnownSample(1, i));
        EXPECT_EQ(floats[static_cast<size_t>(i)], KnownFloat(2, i));
    }
}

TEST(DataAdderTest, ChannelsStayInStepWhenOneSourceIsShort)
{
    AdderRun run({kBlockKind16Bit, kBlockKind16Bit});
    run.Start();
    run.source->produced = 30;
    run.source->lag = {0, 12};
    int32_t added = -1;
    // Channel 1 has 30 - 12 = 18 samples for 30 ticks. The whole step is refused: channel 0 had
    // enough but must not keep its 30, or the two blocks would differ in length.
    EXPECT_EQ(run.group.AddTicks(30, false, &added), kFewerSamplesThanTicks);
    EXPECT_EQ(added, 0);
    EXPECT_EQ(run.segment->m_info.length, 0u);
    for (size_t c = 0; c < 2; ++c) {
        // Starts at a wrong value, so that 0 can only come from the call.
        uint32_t ticks = 99;
        RawBlock(*run.segment, c)->GetTickCount(&ticks);
        EXPECT_EQ(ticks, 0u) << "channel " << c;
        EXPECT_TRUE(SamplesOf<int16_t>(RawBlock(*run.segment, c)).empty());
    }
    // Once the late channel has caught up the pending ticks go in, once, in order.
    run.source->lag = {0, 0};
    ASSERT_EQ(run.group.AddTicks(0, false, &added), S_OK);
    EXPECT_EQ(added, 30);
    for (int32_t c = 0; c < 2; ++c) {
        const auto samples = SamplesOf<int16_t>(RawBlock(*run.segment, static_cast<size_t>(c)));
        ASSERT_EQ(samples.size(), 30u);
        for (int i = 0; i < 30; ++i)
            EXPECT_EQ(samples[static_cast<size_t>(i)], KnownSample(c, i));
    }
}

TEST(DataAdderTest, AwkwardStepsGiveTheSameSamples)
{
    // The loop stops at the first total of 15000 or more: 15000, 15002, 15447 and 15000 ticks for
    // these steps. Each stays below the 16000 a segment holds, so no step is cut short.
    for (const int32_t step : {1, 13, 813, 5000}) {
        AdderRun run({kBlockKind16Bit, kBlockKindFloat});
        run.Start();
        int64_t total = 0;
        while (total < 15000) {
            run.source->produced += step;
            int32_t added = 0;
            ASSERT_EQ(run.group.AddTicks(step, false, &added), S_OK);
            total += added;
        }
        const auto shorts = SamplesOf<int16_t>(RawBlock(*run.segment, 0));
        const auto floats = SamplesOf<float>(RawBlock(*run.segment, 1));
        ASSERT_EQ(shorts.size(), static_cast<size_t>(total)) << "step " << step;
        ASSERT_EQ(floats.size(), static_cast<size_t>(total)) << "step " << step;
        for (int64_t i = 0; i < total; ++i) {
            ASSERT_EQ(shorts[static_cast<size_t>(i)], KnownSample(0, i)) << "step " << step << " at " << i;
            ASSERT_EQ(floats[static_cast<size_t>(i)], KnownFloat(1, i)) << "step " << step << " at " << i;
        }
    }
}

TEST(DataAdderTest, ReleaseAllLetsEveryBlockGo)
{
    AdderRun run({kBlockKind16Bit, kBlockKind12Bit});
    run.Start();
    run.source->produced = 40;
    int32_t added = 0;
    ASSERT_EQ(run.group.AddTicks(40, false, &added), S_OK);
    IBlockData* first = RawBlock(*run.segment, 0);
    EXPECT_NE(HeaderFlags(first) & kBlockLiveBit, 0u);
    // While the block is live one lock is held on it; ReleaseAll has to give it back.
    EXPECT_EQ(first->GetLockCount(), 1);
    run.group.ReleaseAll(false);
    EXPECT_EQ(run.group.Count(), 0u);
    for (size_t c = 0; c < 2; ++c) {
        IBlockData* block = RawBlock(*run.segment, c);
        EXPECT_EQ(HeaderFlags(block) & kBlockLiveBit, 0u) << "channel " << c;
        EXPECT_EQ(block->GetLockCount(), 0) << "channel " << c;
        // The mostly empty live buffer was moved to one of its size, samples kept.
        int32_t size = 0;
        SampleBlob* blob = nullptr;
        ASSERT_EQ(block->GetBlob(&size, &blob), S_OK);
        // Forty samples of two bytes each, for the 16-bit and the 12-bit block alike.
        EXPECT_EQ(blob->used, kBlobUsedOverhead + 40 * 2);
        EXPECT_EQ(SamplesOf<int16_t>(block).size(), 40u);
    }
}

} // namespace
