// Channel calculations of a recording: attaching and removing, refusing circular
// dependencies, the dependents of a channel and the ranges recomputed after an edit.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "app/data/recording/KymarMemData.h"
#include "app/data/recording/tests/BoxesFixture.h"
#include "app/data/testing/CalcFakes.h"
#include "base/errors/ResultCodes.h"

namespace {

using namespace Kymar;
using namespace Kymar::fakes;

// An upcast without a new reference: the smart pointer stays the owner. Comparing through the same
// interface type keeps the identity checks on GetChannelCalculation meaningful.
ICalculation* AsCalc(const Kel::COMPtr<FakeCalc>& calc)
{
    return static_cast<ICalculation*>(calc.get());
}

// A segment of one raw channel.
AllChanRef RawSegment(uint32_t length, bool recordStart)
{
    // Segment length comes from m_info alone: the 16-bit block made below gets no samples here.
    // What matters to these tests is that channel 0 has a raw block and that the record-start flag
    // splits the segments into records.
    AllChanRef segment = NewSegment(1);
    segment->m_info.length = length;
    segment->m_info.flags = recordStart ? kRecordStart : 0;
    segment->m_info.secsPerTick = 0.001;
    auto* rep = new BlockRep();
    BlockHeader header;
    header.samplesPerTick = 1;
    CreateBlock(kBlockKind16Bit, &header, rep->m_rawBlock.ClearForOutput());
    segment->Slot(0) = BlockRepRef(rep);
    return segment;
}

class CalculationTest : public recording_test::BoxesTest {
protected:
    // The base goes first so that the box hook is in place before the recording exists. TearDown
    // runs the other way round, so a box shown while the recording is released would still be
    // caught.
    void SetUp() override
    {
        BoxesTest::SetUp();
        r = new KymarMemData(2, 128, 0);
        r->AddRef();
    }
    void TearDown() override
    {
        r->Release();
        BoxesTest::TearDown();
    }
    int32_t CalculationCount()
    {
        // Starting at -1 keeps a call that writes nothing from passing as an empty list.
        int32_t count = -1;
        r->GetCalculationCount(&count);
        return count;
    }

    KymarMemData* r = nullptr;
    Events log;
};

TEST_F(CalculationTest, AttachingGrowsTheChannelsAndRemovingTrimsTheList)
{
    auto calc = Make<FakeCalc>("c5", log, std::set<int32_t>{0});
    // Attaching to channel 5 of a recording without channels makes 5 + 1 = 6 channels, 6 names and
    // 6 calculation entries, of which entries 0 to 4 are empty.
    ASSERT_EQ(r->SetChannelCalculation(5, 0x40000002, AsCalc(calc)), S_OK);
    int32_t channels = 0;
    r->GetNumChannels(&channels);
    EXPECT_EQ(channels, 6);
    EXPECT_EQ(r->ChannelNames().size(), 6u);
    EXPECT_EQ(CalculationCount(), 6);
    Kel::COMPtr<ICalculation> got;
    EXPECT_EQ(r->GetChannelCalculation(5, got.ClearForOutput()), S_OK);
    EXPECT_EQ(got.get(), AsCalc(calc));
    // Inside the list an empty entry answers S_OK with a null pointer. Past the end, as with
    // channel 7 below, the answer is S_FALSE.
    EXPECT_EQ(r->GetChannelCalculation(2, got.ClearForOutput()), S_OK);
    EXPECT_EQ(got.get(), nullptr);

    auto other = Make<FakeCalc>("c2", log, std::set<int32_t>{0});
    ASSERT_EQ(r->SetChannelCalculation(2, 0x40000002, AsCalc(other)), S_OK);
    // The last channel's calculation goes: the empty entries before it go too.
    EXPECT_EQ(r->SetChannelCalculation(5, 0, nullptr), S_OK);
    // Entries 3 and 4 were empty as well, so trimming stops at channel 2, and entries 0 to 2 make
    // 3.
    EXPECT_EQ(CalculationCount(), 3);
    // Past the list: nothing to remove, nothing to get.
    EXPECT_EQ(r->SetChannelCalculation(7, 0, nullptr), S_FALSE);
    EXPECT_EQ(r->GetChannelCalculation(7, got.ClearForOutput()), S_FALSE);
    // The mask limit: no 33rd channel.
    EXPECT_EQ(r->SetChannelCalculation(32, 0x40000002, AsCalc(other)), Kel::KEL_E_OUTOFRANGE);
    // None of the refusals above shows a box, unlike the circular one in the next test.
    EXPECT_TRUE(boxes.empty());
}

TEST_F(CalculationTest, CircularDependenceIsRefusedAndTheOldCalculationStays)
{
    // Channel 2 reads channel 1, and channel 1 at first reads channel 0, so both attach without a
    // cycle.
    auto b = Make<FakeCalc>("b", log, std::set<int32_t>{1});
    auto oldA = Make<FakeCalc>("a0", log, std::set<int32_t>{0});
    ASSERT_EQ(r->SetChannelCalculation(2, 0x40000002, AsCalc(b)), S_OK);
    ASSERT_EQ(r->SetChannelCalculation(1, 0x40000002, AsCalc(oldA)), S_OK);
    // A new calculation of channel 1 reading channel 2, which reads channel 1.
    auto a = Make<FakeCalc>("a", log, std::set<int32_t>{2});
    b->answerFlags = 0x40000002;
    // Accepting this would close the loop 1 -> 2 -> 1. The refusal is S_FALSE, not a failure code,
    // so a caller testing only FAILED would miss it.
    EXPECT_EQ(r->SetChannelCalculation(1, 0x40000002, AsCalc(a)), S_FALSE);
    EXPECT_EQ(boxes, std::vector<uint32_t>{19224});
    Kel::COMPtr<ICalculation> kept;
    r->GetChannelCalculation(1, kept.ClearForOutput());
    EXPECT_EQ(kept.get(), AsCalc(oldA));
}

TEST_F(CalculationTest, DependentsAreFoundThroughOtherCalculations)
{
    // The dependences are 1 from 0, 2 from 1, 3 from 2 and 4 from 0. Channel 3 is attached before
    // its source has a calculation, so the search must not rely on the order of attaching.
    auto b = Make<FakeCalc>("b", log, std::set<int32_t>{1});
    auto c = Make<FakeCalc>("c", log, std::set<int32_t>{2});
    auto d = Make<FakeCalc>("d", log, std::set<int32_t>{0});
    r->SetChannelCalculation(1, 0x40000002, AsCalc(Make<FakeCalc>("a", log, std::set<int32_t>{0})));
    r->SetChannelCalculation(3, 0x40000002, AsCalc(c));
    r->SetChannelCalculation(2, 0x40000002, AsCalc(b));
    r->SetChannelCalculation(4, 0x40000002, AsCalc(d));
    uint32_t mask = 0;
    EXPECT_EQ(r->GetDependentChannels(0, 1, &mask), S_OK);
    // Bits 2 and 3: channel 2 reads channel 1 directly, channel 3 through channel 2. Channel 1
    // itself is not in the mask, nor is channel 4, which shares only the source.
    EXPECT_EQ(mask, 0b01100u);
    EXPECT_EQ(r->GetDependentChannels(0, 9, &mask), S_OK);
    EXPECT_EQ(mask, 0u);
}

TEST_F(CalculationTest, EditRecomputesEachCalculationOverItsRange)
{
    // Record 0: segments 0-1; record 1: segments 2-6; record 2: segment 7.
    for (int s = 0; s < 8; ++s)
        r->AppendSegment(RawSegment(10, s == 0 || s == 2 || s == 7));
    r->RebuildSegmentInfo();
    struct Case {
        int32_t channel, capabilities;
        uint32_t first, end;
    };
    // The expected ranges for an edit of segments 3 and 4, each end exclusive. Whole records
    // widens it to all of record 1, 2 to 7; to the record's end keeps the start and gives 3 to 7;
    // no capability leaves 3 to 5.
    const Case cases[] = {{1, kCalcWholeRecords, 2, 7}, {2, kCalcToRecordEnd, 3, 7}, {3, 0, 3, 5}};
    std::vector<Kel::COMPtr<FakeCalc>> calcs;
    for (const Case& c : cases) {
        calcs.push_back(Make<FakeCalc>("c", log, std::set<int32_t>{0}, c.capabilities));
        ASSERT_EQ(r->SetChannelCalculation(c.channel, 0x40000002, AsCalc(calcs.back())), S_OK);
        // Attaching computed every segment.
        EXPECT_NE(r->Segments()[0]->At(static_cast<size_t>(c.channel))->m_computedBlock.get(), nullptr);
        // Forget the changes noted while attaching, so that exactly one is left to find after the
        // edit.
        calcs.back()->changes.clear();
    }
    // Channel 3's blocks are dropped everywhere, so a block found there later can only come from
    // the recomputation.
    for (int s = 0; s < 8; ++s)
        r->Segments()[static_cast<size_t>(s)]->Slot(3) = BlockRepRef();

    r->RecomputeAfterEdit(3, 5);
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].channel);
        ASSERT_EQ(calcs[i]->changes.size(), 1u);
        EXPECT_EQ(calcs[i]->changes[0].flags, 0x40000002u);
        EXPECT_EQ(calcs[i]->changes[0].first, cases[i].first);
        EXPECT_EQ(calcs[i]->changes[0].end, cases[i].end);
    }
    // Channel 3's blocks were made again over segments 3-4 only.
    for (int s = 0; s < 8; ++s) {
        SCOPED_TRACE(s);
        EXPECT_EQ(r->Segments()[static_cast<size_t>(s)]->At(3) != nullptr, s == 3 || s == 4);
    }

    // Removing channel 1's calculation drops its computed blocks and clears its bit.
    ASSERT_EQ(r->SetChannelCalculation(1, 0, nullptr), S_OK);
    for (int s = 0; s < 8; ++s) {
        SCOPED_TRACE(s);
        const AllChan& segment = *r->Segments()[static_cast<size_t>(s)];
        EXPECT_EQ(segment.At(1), nullptr);
        EXPECT_EQ(segment.m_computedMask & 0b10u, 0u);
        // Removing a calculation must leave the recorded data of the source channel alone.
        EXPECT_NE(segment.At(0)->m_rawBlock.get(), nullptr);
    }
}

} // namespace
