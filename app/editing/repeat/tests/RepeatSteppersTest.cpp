// The steppers and the searches on a document of three records of 300, 130 and 45 ticks at
// 1 kHz.
#include "app/editing/repeat/RepeatSteppers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/documents/datainfo/tests/DataInfoFixture.h"
#include "app/editing/repeat/RepeatSearch.h"

namespace {

using namespace datainfo_test;
using Kymar::MultiAddInterval;
using Kymar::RepeatSelectInterval;
namespace RepeatSearch = Kymar::RepeatSearch;

// Flags that make an entry an event marker: FindEventMarker finds an entry stored with them, while
// the comment searches pass it over.
constexpr uint32_t kMarkerFlags = 0x80000000;

// A selected range as two packed positions, segment in the upper 16 bits and tick in the lower 16.
// The defaulted equality lets whole vectors of steps be compared at once.
struct RepeatSteppersRange {
    uint32_t start;
    uint32_t end;
    bool operator==(const RepeatSteppersRange&) const = default;
};

// Lets a failed comparison print segment and tick instead of packed numbers: At(1, 100, 130)
// prints as [1:100,1:130].
std::ostream& operator<<(std::ostream& out, const RepeatSteppersRange& r)
{
    return out << "[" << (r.start >> 16) << ":" << (r.start & 0xFFFF) << "," << (r.end >> 16) << ":" << (r.end & 0xFFFF)
               << "]";
}

RepeatSteppersRange At(uint32_t segment, uint32_t start, uint32_t end) { return {PackPosition(segment, start), PackPosition(segment, end)}; }

class RepeatSteppersTest : public DataInfoTest {
protected:
    void SetUp() override
    {
        // Each segment carries kRecordStart, so segment numbers and record numbers agree here. At
        // 1 kHz a length of 0.1 s is 100 ticks, and the record lengths 300, 130 and 45 leave rests
        // of 0, 30 and 45.
        DataInfoTest::SetUp();
        document = DocumentWith({SegmentOf(300, 2, 0, kRecordStart), SegmentOf(130, 2, 0, kRecordStart, 2000),
                                 SegmentOf(45, 2, 0, kRecordStart, 3000)});
        face = Kymar::BlockDocumentOf(*document);
    }
    void TearDown() override
    {
        // The face was obtained from the document, so it is let go while the document still
        // exists.
        face.Reset();
        document.reset();
        DataInfoTest::TearDown();
    }

    RepeatSteppersRange Selected() const
    {
        ULONG start = 0, end = 0;
        document->GetDocumentSelection()->GetRange(&start, &end);
        return {start, end};
    }
    // Bit n stands for channel n: channel 1 alone gives 2, channels 0 and 1 together give 3.
    ULONG Mask() const
    {
        ULONG mask = 0;
        document->GetDocumentSelection()->GetChannelMask(&mask);
        return mask;
    }
    // Every selection the condition makes, at most limit.
    std::vector<RepeatSteppersRange> Steps(Kymar::IMacroBlockTerminationCondition* condition, size_t limit = 100)
    {
        // Takes a reference for the length of the loop. A stepper passed straight from new goes
        // away with it, while one the caller also holds can still be asked afterwards.
        Kel::COMPtr<Kymar::IMacroBlockTerminationCondition> held(condition);
        std::vector<RepeatSteppersRange> made;
        VARIANT_BOOL more = VARIANT_FALSE;
        int32_t pass = Kymar::kOpeningPass;
        // The limit is tested first, so no further step is asked for once enough are made. The
        // first call passes kOpeningPass and the later ones 0; a false answer in more means that
        // no selection was made.
        while (made.size() < limit && condition->ShouldRepeat(pass, &more) == S_OK && more) {
            made.push_back(Selected());
            EXPECT_EQ(Mask(), 3u) << "every channel";
            pass = 0;
        }
        return made;
    }
    IKymarData2* Data() { return static_cast<IKymarData2*>(document->GetMemData()); }
    // Channel -1 stores a comment that belongs to all channels. The default flags make an ordinary
    // comment, kMarkerFlags a marker.
    void Comment(const char16_t* text, int32_t channel, uint32_t position, uint32_t flags = kPersistentNumbered)
    {
        document->GetMemData()->AddComment(Kel::String(text), channel, position, 0, flags);
    }

    std::unique_ptr<DKymarDocument> document;
    Kel::COMPtr<Kymar::IBlockDocument> face;
};

// For this stepper a true flag drops the partial selections. The second record of 130 ticks then
// gives one step and loses its last 30 ticks, and the third of 45 gives none.
TEST_F(RepeatSteppersTest, AnIntervalStepsThroughEachRecordAndReadsThePartialFlagItsOwnWay)
{
    RepeatSelectData skipping(0.1, 0, true);
    auto* counted = new RepeatSelectInterval(face.get(), skipping);
    EXPECT_EQ(Steps(counted), (std::vector<RepeatSteppersRange>{At(0, 0, 100), At(0, 100, 200), At(0, 200, 300), At(1, 0, 100)}));

    // With false the rests come as shorter selections: 100 to 130 in the second record and the
    // whole third record. No step reaches across a record boundary.
    RepeatSelectData keeping(0.1, 0, false);
    EXPECT_EQ(Steps(new RepeatSelectInterval(face.get(), keeping)),
              (std::vector<RepeatSteppersRange>{At(0, 0, 100), At(0, 100, 200), At(0, 200, 300), At(1, 0, 100), At(1, 100, 130),
                                  At(2, 0, 45)}));

    // Below one tick: one tick at a time.
    RepeatSelectData fine(0.0004, 0, true);
    // 0.0004 s is 0.4 of a tick, which is raised to one.
    Kel::COMPtr<RepeatSelectInterval> ticks(new RepeatSelectInterval(face.get(), fine));
    EXPECT_EQ(Steps(ticks.get(), 3), (std::vector<RepeatSteppersRange>{At(0, 0, 1), At(0, 1, 2), At(0, 2, 3)}));
    // 300 + 130 + 45 ticks at one tick a step. The count covers the whole document although just
    // three steps were taken.
    EXPECT_EQ(ticks->GetStepCount(), 475);
}

// From 10 to 250 there is room for two steps of 100; the 40 ticks from 210 on are dropped because
// the flag is true.
TEST_F(RepeatSteppersTest, WithinTheSelectionTheStartingSelectionComesBackAfterTheLastStep)
{
    const ChannelExtent extent{10.0, -10.0};
    IAutoKymarSelection* selection = document->GetDocumentSelection();
    selection->Clear();
    selection->SetRange(PackPosition(0, 10), PackPosition(0, 250));
    selection->SelectChannel(1, &extent);
    RepeatSelectData within(0.1, 2, true);
    EXPECT_EQ(Steps(new RepeatSelectInterval(face.get(), within)), (std::vector<RepeatSteppersRange>{At(0, 10, 110), At(0, 110, 210)}));
    EXPECT_EQ(Selected(), At(0, 10, 250));
    // The steps themselves select both channels, mask 3, so a mask of 2 shows that the channel
    // selection was put back and not just the range. The extent checked below must survive as
    // well.
    EXPECT_EQ(Mask(), 2u);
    double top = 0, bottom = 0;
    selection->GetChannelInfo(1, &top, &bottom);
    EXPECT_EQ(top, 10.0);

    // The multiple add puts it back too, also when it made no selection.
    RepeatSelectData byComment(0.1, 2, true);
    // Kind 1 searches for comments. This document holds none, so the stepper ends on its first
    // call and still has to restore the selection.
    byComment.SearchKind = 1;
    EXPECT_TRUE(Steps(new MultiAddInterval(face.get(), byComment, 100)).empty());
    EXPECT_EQ(Selected(), At(0, 10, 250));
    EXPECT_EQ(Mask(), 2u);
}

// For selections by time Count must equal the number of steps given later. The partial flag reads
// the other way round from RepeatSelectInterval: true keeps the short rests, false drops them.
TEST_F(RepeatSteppersTest, TimeSelectionsAreCountedAheadAndGivenInThatNumber)
{
    struct Case {
        bool partial;
        bool stepOn;
        double width;
        double step;
        std::vector<RepeatSteppersRange> expected;
    };
    // In the stepped case a selection at 120 in the second record would run to 170, past its end
    // at 130, and the 45 ticks of the third have no room for 50. That leaves three and one.
    const Case cases[] = {
        {true, false, 0.1, 0, {At(0, 0, 100), At(0, 100, 200), At(0, 200, 300), At(1, 0, 100), At(1, 100, 130), At(2, 0, 45)}},
        {false, false, 0.1, 0, {At(0, 0, 100), At(0, 100, 200), At(0, 200, 300), At(1, 0, 100)}},
        // Width 50 every 120: 300 gives 2 whole and 60 left over, more than the width.
        {false, true, 0.05, 0.12, {At(0, 0, 50), At(0, 120, 170), At(0, 240, 290), At(1, 0, 50)}},
    };
    for (const Case& c : cases) {
        RepeatSelectData settings(0.1, 0, c.partial);
        settings.SelectionLength.lengthSeconds = c.width;
        settings.StepOn = c.stepOn;
        settings.StepLength.lengthSeconds = c.step;
        Kel::COMPtr<MultiAddInterval> stepper(new MultiAddInterval(face.get(), settings, 100));
        EXPECT_EQ(stepper->Count(), static_cast<int32_t>(c.expected.size()));
        EXPECT_EQ(Steps(stepper.get()), c.expected) << c.partial << c.stepOn;
    }

    // More than the caller can use: the count stops one above.
    RepeatSelectData many(0.1, 0, true);
    // One tick each would give 475 selections. With a limit of 10 the count ends at 11, which is
    // enough to tell "too many" from "exactly 10".
    many.SelectionLength.lengthSeconds = 0.001;
    Kel::COMPtr<MultiAddInterval> capped(new MultiAddInterval(face.get(), many, 10));
    EXPECT_EQ(capped->Count(), 11);
}

// In a search channel -2 means any channel, and direction 0 goes forward, 1 back; another
// direction fails. A search on one channel also accepts comments stored for all channels.
TEST_F(RepeatSteppersTest, TheCommentSearchIgnoresCaseAndLetsAllChannelCommentsPass)
{
    Comment(u"Drug GIVEN", 1, PackPosition(0, 40));
    Comment(u"wash", 0, PackPosition(0, 60));
    Comment(u"everywhere", -1, PackPosition(1, 20));
    // Lies on channel 1 behind every ordinary comment, so the backward search from the end meets
    // it first and has to pass it over to answer 1:20.
    Comment(u"mark", 1, PackPosition(1, 30), kMarkerFlags);
    struct Case {
        int32_t channel;
        int32_t direction;
        uint32_t from;
        uint32_t to;
        const char16_t* text;
        HRESULT result;
        uint32_t found;
    };
    const uint32_t end = PackPosition(2, 45);
    // Channel 3 has no comment of its own, so the all-channel one answers for it. The backward
    // search from 1:10 starts before the comment at 1:20 and so finds the one at 0:60.
    const Case cases[] = {
        {-2, 0, 0, end, u"drug given", S_OK, PackPosition(0, 40)},
        {0, 0, 0, end, u"EVERY", S_OK, PackPosition(1, 20)},      // on all channels: found on channel 0
        {0, 0, 0, end, u"drug", E_FAIL, 0},                        // on channel 1 only
        {3, 0, 0, end, u"", S_OK, PackPosition(1, 20)},
        {0, 0, 0, end, u"", S_OK, PackPosition(0, 60)},            // empty text: the channel's first
        {1, 1, end, 0, u"", S_OK, PackPosition(1, 20)},            // reverse
        {-2, 1, PackPosition(1, 10), 0, u"", S_OK, PackPosition(0, 60)},
        {-2, 0, 0, end, u"missing", E_FAIL, 0},
        {-2, 0, end, 0, u"", E_FAIL, 0},                           // forward, records the wrong way
        {-2, 2, 0, end, u"", E_FAIL, 0},
    };
    for (const Case& c : cases) {
        uint32_t found = 0;
        const HRESULT hr = RepeatSearch::FindCommentText(Data(), c.channel, c.direction, c.from, c.to, &found,
                                                         Kel::String(c.text));
        EXPECT_EQ(hr, c.result) << c.channel << " " << c.direction;
        // The position is compared on success; what a failed search leaves in it is not pinned
        // down.
        if (hr == S_OK) {
            EXPECT_EQ(found, c.found) << c.channel << " " << c.direction;
        }
    }
    uint32_t marker = 0;
    EXPECT_EQ(RepeatSearch::FindEventMarker(Data(), -2, 0, 0, end, &marker), S_OK);
    EXPECT_EQ(marker, PackPosition(1, 30)) << "markers only, whatever their text";

    // One-tick steps cross records unless told to stop.
    EXPECT_EQ(RepeatSearch::StepForwardOneTick(PackPosition(0, 300), Data(), false), PackPosition(1, 0));
    // With the stop flag a position at the record's end stays where it is. The end of the last
    // record and the start of the first hold even without the flag, as there is nowhere to go.
    EXPECT_EQ(RepeatSearch::StepForwardOneTick(PackPosition(0, 300), Data(), true), PackPosition(0, 300));
    EXPECT_EQ(RepeatSearch::StepForwardOneTick(PackPosition(2, 45), Data(), false), PackPosition(2, 45));
    EXPECT_EQ(RepeatSearch::StepBackOneTick(PackPosition(1, 0), Data(), false), PackPosition(0, 300));
    EXPECT_EQ(RepeatSearch::StepBackOneTick(0, Data(), false), 0u);
}

// Points, regions and spans are made from the same comments: three starts and two stops, with no
// stop after the start in the second record.
TEST_F(RepeatSteppersTest, CommentSelectionsArePointsRegionsOrSpansInOneRecord)
{
    Comment(u"start", 0, PackPosition(0, 5));
    Comment(u"start", 0, PackPosition(0, 100));
    Comment(u"stop", 0, PackPosition(0, 150));
    Comment(u"start", 0, PackPosition(1, 120));
    Comment(u"stop", 0, PackPosition(2, 10)); // in the next record: no span for the start before it

    RepeatSelectData points(0.1, 0, true);
    points.SearchKind = 1;
    points.CommentText = Kel::String(u"START");
    Kel::COMPtr<MultiAddInterval> counted(new MultiAddInterval(face.get(), points, 100));
    // For comments the count is taken before the text is compared, so it is an upper bound: five
    // comments are in range, three match.
    EXPECT_EQ(counted->Count(), 5) << "every comment of the range";
    EXPECT_EQ(Steps(counted.get()), (std::vector<RepeatSteppersRange>{At(0, 5, 5), At(0, 100, 100), At(1, 120, 120)}));

    // A centred region of 20 ticks near the record's start is clipped at tick 0.
    RepeatSelectData regions = points;
    regions.CommentSelectionMode = 1;
    regions.CommentRegionLength.lengthSeconds = 0.02;
    regions.CommentRegionDirection = 1;
    // Half of the 20 ticks goes to each side: 100 gives 90 to 110, while 5 would begin at -5 and
    // is cut to 0 to 15.
    EXPECT_EQ(Steps(new MultiAddInterval(face.get(), regions, 100)),
              (std::vector<RepeatSteppersRange>{At(0, 0, 15), At(0, 90, 110), At(1, 110, 130)}));
    // Direction 2 ends the region just after the comment's own tick: 100 gives 81 to 101, and 5 is
    // cut to 0 to 6.
    regions.CommentRegionDirection = 2;
    EXPECT_EQ(Steps(new MultiAddInterval(face.get(), regions, 100)),
              (std::vector<RepeatSteppersRange>{At(0, 0, 6), At(0, 81, 101), At(1, 101, 121)}));

    RepeatSelectData spans = points;
    spans.CommentSelectionMode = 2;
    spans.EndCommentText = Kel::String(u"stop");
    EXPECT_EQ(Steps(new MultiAddInterval(face.get(), spans, 100)),
              (std::vector<RepeatSteppersRange>{At(0, 5, 150), At(0, 100, 150)}))
        << "overlapping spans; the last start's stop lies in the next record";
}

// On channel 1 the marker at 10 runs to the one at 70. The marker at 20 is on another channel, the
// entry at 30 is an ordinary comment, and the marker at 70 has no next one, so it gives no
// selection.
TEST_F(RepeatSteppersTest, MarkerSelectionsRunToTheNextMarker)
{
    Comment(u"", 1, PackPosition(0, 10), kMarkerFlags);
    Comment(u"", 0, PackPosition(0, 20), kMarkerFlags);
    Comment(u"", 1, PackPosition(0, 70), kMarkerFlags);
    Comment(u"ordinary", 1, PackPosition(0, 30));
    RepeatSelectData markers(0.1, 0, true);
    markers.SearchKind = 2;
    markers.MarkerChannel = 1;
    markers.MarkerSelectionMode = 2;
    EXPECT_EQ(Steps(new MultiAddInterval(face.get(), markers, 100)), (std::vector<RepeatSteppersRange>{At(0, 10, 70)}));
}

} // namespace
