// Editing a recording by whole segments: cutting ranges out, pasting them back, copies.
#include <gtest/gtest.h>

#include <vector>

#include "app/data/blocks/tests/BlockFixtures.h"
#include "app/data/heaps/ProcessHeaps.h"
#include "app/data/recording/KymarMemData.h"
#include "app/data/recording/tests/BoxesFixture.h"
#include "app/data/recording/tests/SegmentFixture.h"
#include "app/data/testing/CalcFakes.h"

namespace {

using namespace Kymar;
using namespace Kymar::fakes;

int16_t FirstSample(const AllChan& segment)
{
    void* first = nullptr;
    segment.At(0)->m_rawBlock->GetSampleSpan(&first, nullptr);
    return *static_cast<int16_t*>(first);
}

// The members take the output of CutRange, and the tests hand them on to PasteRecording, which is
// how a cut is undone. Fill and Now return plain pointers, so comparing them checks that the very
// same segment objects are back, not equal ones.
class SegmentEditTest : public recording_test::BoxesTest {
protected:
    // Segments of the lengths; each begins a record when its flag says so.
    std::vector<AllChan*> Fill(const std::vector<uint32_t>& lengths, const std::vector<bool>& starts = {})
    {
        std::vector<AllChan*> made;
        // Samples count on from one segment to the next: with lengths of 10 they start at 0, 10,
        // 20 and so on, so a first sample tells where a piece was cut from.
        int16_t next = 0;
        for (size_t i = 0; i < lengths.size(); ++i) {
            // The first segment starts a record in any case; where the list of starts is too
            // short, the segment continues the record.
            const bool start = i == 0 || (i < starts.size() && starts[i]);
            AllChanRef segment = recording_test::SegmentOf(lengths[i], 1, next, start ? kRecordStart : 0);
            next = static_cast<int16_t>(next + lengths[i]);
            made.push_back(segment.get());
            r->AppendSegment(segment);
        }
        r->RebuildSegmentInfo();
        return made;
    }
    std::vector<AllChan*> Now() const
    {
        std::vector<AllChan*> segments;
        for (const AllChanRef& segment : r->Segments())
            segments.push_back(segment.get());
        return segments;
    }
    std::vector<uint32_t> Lengths() const
    {
        std::vector<uint32_t> lengths;
        for (const AllChanRef& segment : r->Segments())
            lengths.push_back(segment->m_info.length);
        return lengths;
    }

    Recording r{1};
    // Gets the segments that lay wholly in the cut; a refused cut leaves it null.
    Kel::COMPtr<KymarMemData> removed;
    // The original segment that held the start of the cut, null when the cut starts on a segment
    // boundary.
    AllChanRef startSplit;
    AllChanRef endSplit;
    // True when the segment after the cut goes on with its record instead of beginning one.
    bool nextContinues = false;
};

TEST_F(SegmentEditTest, ACutInsideOneSegmentLeavesBothPiecesAndPastesBack)
{
    const std::vector<AllChan*> before = Fill({100});
    // The end is exclusive: ticks 10 to 19 go, which leaves 10 and 80 of the 100, the second piece
    // starting with sample 20.
    ASSERT_TRUE(r->CutRange(PackPosition(0, 10), PackPosition(0, 20), removed, startSplit, endSplit, nextContinues));
    EXPECT_EQ(Lengths(), (std::vector<uint32_t>{10, 80}));
    EXPECT_EQ(FirstSample(*r->Segments()[1]), 20);
    // The cut holds no whole segment, yet a recording comes back, with its channel but no
    // segments.
    ASSERT_TRUE(removed);
    EXPECT_TRUE(removed->Segments().empty());
    EXPECT_EQ(removed->ChannelCount(), 1);
    EXPECT_EQ(startSplit.get(), before[0]);
    EXPECT_EQ(endSplit.get(), before[0]);
    EXPECT_TRUE(nextContinues) << "the tail goes on with the record";
    EXPECT_TRUE(r->RebuildSegmentInfo());
    EXPECT_EQ(r->Segments()[1]->m_info.recordNumber, 0);

    // Undo: the split segment comes back whole.
    ASSERT_TRUE(r->PasteRecording(PackPosition(0, 10), PackPosition(0, 20), removed.get(), startSplit, endSplit, false));
    EXPECT_EQ(Now(), before);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(SegmentEditTest, WholeSegmentsGoIntoTheRemovedRecording)
{
    const std::vector<AllChan*> before = Fill({10, 10, 10, 10, 10, 10}, {true, false, false, false, false, true});
    // Tick 10 of segment 4 is its end, so segments 2, 3 and 4 go whole and neither end needs a
    // split.
    ASSERT_TRUE(r->CutRange(PackPosition(2, 0), PackPosition(4, 10), removed, startSplit, endSplit, nextContinues));
    EXPECT_EQ(removed->Segments().size(), 3u);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(removed->Segments()[i].get(), before[2 + i]);
    EXPECT_EQ(Now(), (std::vector<AllChan*>{before[0], before[1], before[5]}));
    EXPECT_FALSE(startSplit);
    EXPECT_FALSE(endSplit);
    EXPECT_FALSE(nextContinues) << "segment 5 begins a record";

    // Pasted back with join, the segment at the insert index continues the record before it.
    ASSERT_TRUE(r->PasteRecording(PackPosition(2, 0), PackPosition(4, 10), removed.get(), nullptr, nullptr, true));
    EXPECT_EQ(Now(), before);
    // Segment 5 had begun a record and the join takes that flag away, so this paste restores the
    // segments but not the record boundary.
    EXPECT_EQ(before[5]->m_info.flags & (kRecordStart | kRecordBreak), 0u);
}

TEST_F(SegmentEditTest, ACutAcrossSegmentsSplitsBothEnds)
{
    const std::vector<AllChan*> before = Fill({10, 10, 10, 10});
    // Segment 1 keeps its first 5 ticks, segment 2 goes whole and segment 3 keeps its last 5,
    // which begin at sample 30 + 5 = 35.
    ASSERT_TRUE(r->CutRange(PackPosition(1, 5), PackPosition(3, 5), removed, startSplit, endSplit, nextContinues));
    EXPECT_EQ(Lengths(), (std::vector<uint32_t>{10, 5, 5}));
    EXPECT_EQ(FirstSample(*r->Segments()[2]), 35);
    EXPECT_EQ(removed->Segments().size(), 1u);
    EXPECT_EQ(startSplit.get(), before[1]);
    EXPECT_EQ(endSplit.get(), before[3]);
    ASSERT_TRUE(r->PasteRecording(PackPosition(1, 5), PackPosition(3, 5), removed.get(), startSplit, endSplit, false));
    EXPECT_EQ(Now(), before);
}

TEST_F(SegmentEditTest, ACutThatCannotBeDoneLeavesTheRecordingAlone)
{
    const std::vector<AllChan*> before = Fill({100, 100});
    struct Case {
        uint32_t start, end;
    };
    // With two segments these are, in turn, an end before the start, an end in segment 2 and an
    // end in segment 7, neither of which exists.
    for (const Case c : {Case{PackPosition(1, 5), PackPosition(0, 5)}, Case{PackPosition(1, 5), PackPosition(2, 0)},
                         Case{PackPosition(0, 5), PackPosition(7, 5)}}) {
        EXPECT_FALSE(r->CutRange(c.start, c.end, removed, startSplit, endSplit, nextContinues)) << c.start << " " << c.end;
        EXPECT_EQ(Now(), before);
        EXPECT_FALSE(removed);
    }
    // Refused for an end before the start, an index past the two segments, and a null recording.
    EXPECT_FALSE(r->PasteRecording(PackPosition(1, 0), PackPosition(0, 0), r.data, nullptr, nullptr, false));
    EXPECT_FALSE(r->PasteRecording(PackPosition(3, 0), PackPosition(3, 0), r.data, nullptr, nullptr, false));
    EXPECT_FALSE(r->PasteRecording(PackPosition(0, 0), PackPosition(0, 0), nullptr, nullptr, nullptr, false));

    // A full disk buffer cannot take the pieces: the user is told.
    block_test::FullHeap full;
    // The heap set here is a local object, so it has to be unset again before the test returns.
    KelUtil::SetPersistentHeap(&full);
    EXPECT_FALSE(r->CutRange(PackPosition(0, 10), PackPosition(0, 20), removed, startSplit, endSplit, nextContinues));
    KelUtil::SetPersistentHeap(nullptr);
    EXPECT_EQ(boxes, std::vector<uint32_t>{19225});
    EXPECT_EQ(Now(), before);
    EXPECT_FALSE(startSplit);
}

TEST_F(SegmentEditTest, TheRecordingHoldsAtMost0xFFF8Segments)
{
    AllChanRef one = recording_test::SegmentOf(100, 1, 0, kRecordStart);
    // One segment is appended 65527 times, one short of the limit; sharing the same object keeps
    // the set-up cheap.
    for (uint32_t i = 0; i + 1 < 0xFFF8; ++i)
        r->AppendSegment(one);
    std::vector<AllChanRef> more(3, one);
    int32_t count = -1;
    // One place is left, so one of the three goes in, and the count tells the caller how many did.
    r->InsertSegments(0, more, 0, more.size(), count);
    EXPECT_EQ(count, 1);
    ASSERT_EQ(r->Segments().size(), 0xFFF8u);
    // A cut inside a segment turns it into two pieces, which would make 65529 segments.
    EXPECT_FALSE(r->CutRange(PackPosition(0, 10), PackPosition(0, 20), removed, startSplit, endSplit, nextContinues));
    EXPECT_EQ(r->Segments().size(), 0xFFF8u);
    r->InsertSegments(0, more, 0, more.size(), count);
    EXPECT_EQ(count, 0);
}

TEST_F(SegmentEditTest, CopiesAndEmptyRecordings)
{
    Fill({10, 10});
    r->SetChannelNameText(0, Kel::String(u"Pressure"));
    auto calculationClass = Make<FakeCalcClass>(u"Filter");
    calculationClass->sources = {{0, 1}};
    auto calculation = NamedCalc(calculationClass.get());
    // Setting a calculation on channel 1 of a one-channel recording adds that channel, which is
    // why the copies have two.
    ASSERT_EQ(r->SetChannelCalculation(1, 0x40000002, static_cast<ICalculation*>(calculation.get())), S_OK);

    // With 0 the copy gets channels, names and calculations but no segments; the high bit brings
    // the two segments along.
    for (const uint32_t flags : {0u, 0x80000000u}) {
        Kel::COMPtr<IKymarData2> copy;
        ASSERT_EQ(r->CreateCopy(flags, copy.ClearForOutput()), S_OK);
        auto* data = static_cast<KymarMemData*>(copy.get());
        EXPECT_EQ(data->ChannelCount(), 2);
        EXPECT_EQ(data->ChannelNames()[0], Kel::String(u"Pressure"));
        int32_t calculations = 0;
        data->GetCalculationCount(&calculations);
        EXPECT_EQ(calculations, 2);
        Kel::COMPtr<ICalculation> made;
        data->GetChannelCalculation(1, made.ClearForOutput());
        EXPECT_TRUE(made) << "the class made one for the copy";
        EXPECT_EQ(data->Segments().size(), flags ? 2u : 0u);
    }
    Kel::COMPtr<IKymarData2> empty;
    Kel::COMPtr<IKymarSetCalcData> services;
    r->QueryInterface(IKymarSetCalcData::iid, services.ClearForOutputVoid());
    ASSERT_EQ(services->CreateEmpty(empty.ClearForOutput()), S_OK);
    int32_t channels = -1;
    empty->GetNumChannels(&channels);
    EXPECT_EQ(channels, 0);
    // The calculation is taken off while the local fakes still exist; the recording is a fixture
    // member and outlives them.
    r->SetChannelCalculation(1, 0, nullptr);
}

} // namespace
