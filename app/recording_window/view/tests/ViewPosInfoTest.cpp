#include "app/recording_window/view/ViewPosInfo.h"

#include <gtest/gtest.h>

#include "app/data/recording/KymarMemData.h"
#include "app/data/recording/tests/SegmentFixture.h"

namespace {

using namespace Kymar;
using Kymar::recording_test::SegmentOf;

constexpr int kRecordGap = 6;
constexpr int kScaleGap = 40;

struct Recording {
    Recording() : data(new KymarMemData(1, 16, 0)) { data->AddRef(); }
    ~Recording() { data->Release(); }
    // A segment of length ticks; startsRecord begins a new record; scaleChange marks a
    // channel whose scaling changes there.
    void Add(uint32_t length, bool startsRecord, bool scaleChange = false)
    {
        AllChanRef segment = SegmentOf(length, 1, 0, startsRecord ? kRecordStart : 0);
        data->AppendSegment(segment);
        data->RebuildSegmentInfo();
        // Set after the rebuild, which derives the mask from the units of the channels.
        if (scaleChange)
            segment->m_info.changedChannels = 1;
    }
    KymarMemData* data;
};

TEST(ViewPosInfo, AnEmptyRecordingHasNoPositions)
{
    Recording r;
    ViewPosInfo view(r.data, kRecordGap, kScaleGap, 1.0);
    EXPECT_EQ(view.PositionToPixel(0), 0);
    EXPECT_EQ(view.SegmentAtPixel(10), 0xFFFFu);
    EXPECT_EQ(view.PixelToPosition(10), 0xFFFF0000u);
    EXPECT_EQ(view.PixelToGlobalTick(10), 0);
    EXPECT_EQ(view.GlobalTickToPixel(5), 0);
    EXPECT_EQ(view.DataEndPixel(), 0);
    EXPECT_EQ(view.EndPixel(), 0);
    int32_t record = 0;
    int32_t tick = 0;
    EXPECT_EQ(view.RecordAndTickAtPixel(3, record, tick), 1);
}

TEST(ViewPosInfo, LaterRecordsGetTheirGaps)
{
    Recording r;
    r.Add(100, true);
    r.Add(50, false);   // continues record 0: no gap
    r.Add(50, true);    // record 1: the record gap
    r.Add(30, true, true);  // record 2 after a scaling change: the scale gap
    ViewPosInfo view(r.data, kRecordGap, kScaleGap, 1.0);
    ASSERT_EQ(view.SegmentCount(), 4u);
    EXPECT_EQ(view.GapOf(0), 0);
    EXPECT_EQ(view.GapOf(1), 0);
    EXPECT_EQ(view.GapOf(2), kRecordGap);
    EXPECT_EQ(view.GapOf(3), kScaleGap);
    EXPECT_DOUBLE_EQ(view.SegmentStart(1), 100);
    EXPECT_DOUBLE_EQ(view.SegmentStart(2), 150);
    EXPECT_DOUBLE_EQ(view.DataStartPixel(2), 156);
    EXPECT_DOUBLE_EQ(view.SegmentStart(3), 206);
    EXPECT_DOUBLE_EQ(view.DataStartPixel(3), 246);
    EXPECT_EQ(view.EndPixel(), 276);
    EXPECT_EQ(view.NextRecordDataStart(0), 156);
    EXPECT_EQ(view.NextRecordDataStart(3), ViewPosInfo::kNoFurtherPixel);
    EXPECT_EQ(view.NextSegmentStart(3), ViewPosInfo::kNoFurtherPixel);

    // A pixel inside a gap is tick 0 of the segment after it, and lies 3 deep in the gap.
    EXPECT_EQ(view.PixelToPosition(153), PackPosition(2, 0));
    int32_t ticks = -1;
    EXPECT_EQ(view.PixelToOffset(2, 153, ticks), 3);
    EXPECT_EQ(ticks, 0);
    EXPECT_EQ(view.PixelToOffset(2, 166, ticks), 0);
    EXPECT_EQ(ticks, 10);
    EXPECT_EQ(view.PixelToGlobalTick(166), 160);
    EXPECT_EQ(view.GlobalTickToPixel(160), 166);
    EXPECT_EQ(view.PositionToPixel(PackPosition(3, 10)), 256);
    EXPECT_EQ(view.PositionToPixel(PackPosition(9, 0)), -1);
    int32_t record = -1;
    int32_t tick = -1;
    EXPECT_EQ(view.RecordAndTickAtPixel(120, record, tick), 0);
    EXPECT_EQ(record, 0);
    EXPECT_EQ(tick, 120);
    // Past the data a position keeps to the last segment's end.
    EXPECT_EQ(view.PixelToPosition(100000), PackPosition(3, 30));

    view.SetRecordGap(10);
    EXPECT_DOUBLE_EQ(view.DataStartPixel(2), 160);
}

TEST(ViewPosInfo, PositionToPixelRoundsAndTheFloorFormTruncates)
{
    Recording r;
    r.Add(100, true);
    ViewPosInfo view(r.data, kRecordGap, kScaleGap, 2.5);
    EXPECT_EQ(view.PositionToPixel(PackPosition(0, 4)), 2);
    EXPECT_EQ(view.PositionToPixelFloor(PackPosition(0, 4)), 1);
    EXPECT_DOUBLE_EQ(view.TicksToPixels(10), 4);
    EXPECT_DOUBLE_EQ(view.PixelsToTicks(4), 10);
    EXPECT_EQ(view.EndPixel(), 40);
}

TEST(ViewPosInfo, RecordStartsFallOnWholePixels)
{
    Recording r;
    r.Add(5, true);
    r.Add(5, false);
    r.Add(4, true);
    ViewPosInfo view(r.data, kRecordGap, kScaleGap, 3.0);
    EXPECT_DOUBLE_EQ(view.SegmentStart(1), 5.0 / 3);
    // 10 / 3 pixels of data: the next record's gap begins at pixel 3.
    EXPECT_DOUBLE_EQ(view.SegmentStart(2), 3);
    EXPECT_DOUBLE_EQ(view.DataStartPixel(2), 9);
}

TEST(ViewPosInfo, ARecordSampledOutsideTheRecordingExtendsTheAxis)
{
    Recording r;
    r.Add(100, true);
    ViewPosInfo view(r.data, kRecordGap, kScaleGap, 2.0);
    view.BeginRecord(false);
    EXPECT_TRUE(view.RecordLive());
    AllChanRef live = SegmentOf(0, 1, 0, kRecordStart);
    live->m_info.recordNumber = 1;
    view.AddSegment(*live);
    EXPECT_EQ(view.SegmentCount(), 1u);  // not listed by the recording yet
    EXPECT_DOUBLE_EQ(view.LiveStart(), 56);
    EXPECT_EQ(view.AddTicks(5), 2);
    EXPECT_EQ(view.AddTicks(1), 1);
    EXPECT_DOUBLE_EQ(view.EndPixelValue(), 59);
    // The live edge is reported only once the record ends and the recording lists it.
    EXPECT_EQ(view.EndPixel(), 50);
    EXPECT_EQ(view.EndRecord(), 0);
    EXPECT_FALSE(view.RecordLive());
    EXPECT_EQ(view.EndPixel(), 50);
}

TEST(ViewPosInfo, ALiveRecordTheRecordingListsAppendsItsSegments)
{
    Recording r;
    r.Add(100, true);
    ViewPosInfo view(r.data, kRecordGap, kScaleGap, 1.0);
    view.BeginRecord(true);
    r.Add(20, true);
    view.AddSegment(*r.data->Segments().back());
    ASSERT_EQ(view.SegmentCount(), 2u);
    EXPECT_DOUBLE_EQ(view.SegmentStart(1), 100);
    EXPECT_DOUBLE_EQ(view.LiveStart(), 106);
    EXPECT_EQ(view.AddTicks(20), 20);
    EXPECT_EQ(view.EndPixel(), 126);
    EXPECT_EQ(view.EndRecord(), 0);
    EXPECT_EQ(view.EndPixel(), 126);
}

} // namespace
