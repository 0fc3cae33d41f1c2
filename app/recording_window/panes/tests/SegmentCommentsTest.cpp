// The walk over a segment's comments that the drawing and hit-testing panes share.
#include <gtest/gtest.h>

#include <vector>

#include "app/data/recording/KymarMemData.h"
#include "app/data/units/UnitConversion.h"
#include "app/recording_window/panes/SegmentComments.h"
#include "framework/client/messages/tests/MessageFixture.h"

namespace {

using namespace Kymar;

constexpr uint32_t kNumberedShown = kCommentPersistent | kCommentNumbered;

struct Seen {
    uint32_t position;
    int32_t channel;
    int32_t number;
    uint32_t flags;
    bool operator==(const Seen&) const = default;
};

// Two segments of 100 ticks on four channels, with three comments in segment 0 and one in segment
// 1.
class SegmentCommentsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        msg_test::TestFramework::Get();
        UnitConvert::InstallUnitsLibrary();
    }
    SegmentCommentsTest() : data(new KymarMemData(4, 128, 0))
    {
        // The fixture holds a raw pointer, so this reference is what keeps the data alive until
        // the destructor's Release.
        data->AddRef();
        for (const uint32_t flags : {kRecordStart, 0u}) {
            AllChanRef segment = NewSegment(4);
            segment->m_info.length = 100;
            segment->m_info.flags = flags;
            segment->m_info.secsPerTick = 0.001;
            data->AppendSegment(segment);
        }
        // Runs once both segments are appended and before the comments, whose packed positions
        // name a segment and an offset: PackPosition(1, 5) is offset 5 in segment 1.
        data->RebuildSegmentInfo();
        data->AddComment(Kel::String(u"all"), -1, PackPosition(0, 10), 0, kNumberedShown);
        data->AddComment(Kel::String(u"two"), 2, PackPosition(0, 20), 0, kCommentPersistent);
        data->AddComment(Kel::String(u"zero"), 0, PackPosition(0, 30), 0, kNumberedShown);
        data->AddComment(Kel::String(u"later"), 1, PackPosition(1, 5), 0, kNumberedShown);
    }
    ~SegmentCommentsTest() override { data->Release(); }

    // The facts seen in segment, stopping after `stopAfter` comments.
    std::vector<Seen> Walk(int32_t segment, size_t stopAfter, bool& finished)
    {
        std::vector<Seen> seen;
        // The visitor's return value steers the walk: true asks for the next comment, false ends
        // it. With stopAfter 2 the second comment returns false, and finished becomes false.
        finished = VisitSegmentComments(*data, segment, [&](const SegmentComment& entry) {
            uint32_t position = 0;
            entry.comment->GetPosition(&position);
            EXPECT_EQ(position, entry.position);
            // Masked so that flag bits outside kCommentOwnFlags cannot upset the comparison.
            seen.push_back({entry.position, entry.channel, entry.number, entry.flags & kCommentOwnFlags});
            return seen.size() < stopAfter;
        });
        return seen;
    }

    KymarMemData* data;
};

TEST_F(SegmentCommentsTest, VisitsOneSegmentInOrderUntilTheVisitStops)
{
    bool finished = false;
    const Seen all{PackPosition(0, 10), -1, 1, kNumberedShown};
    // Number 2 although kCommentNumbered is not set: the count includes comments without that
    // flag, so "zero" is number 3.
    const Seen two{PackPosition(0, 20), 2, 2, kCommentPersistent};
    const Seen zero{PackPosition(0, 30), 0, 3, kNumberedShown};
    EXPECT_EQ(Walk(0, 10, finished), (std::vector<Seen>{all, two, zero}));
    EXPECT_TRUE(finished);
    EXPECT_EQ(Walk(0, 2, finished), (std::vector<Seen>{all, two}));
    EXPECT_FALSE(finished);
    // Numbering runs on through the recording, so the first comment of segment 1 is number 4, not
    // 1.
    EXPECT_EQ(Walk(1, 10, finished), (std::vector<Seen>{{PackPosition(1, 5), 1, 4, kNumberedShown}}));
    EXPECT_TRUE(finished);
    // A segment the recording lacks has nothing to visit.
    EXPECT_TRUE(Walk(2, 10, finished).empty());
    EXPECT_TRUE(finished);
}

} // namespace
