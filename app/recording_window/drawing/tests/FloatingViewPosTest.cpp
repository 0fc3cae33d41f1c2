/*
 * Checks the arithmetic that turns positions, packed as segment and tick, into pixels and back,
 * including the gap drawn between records. A view gets a recording, a range and a device for the
 * gap's size, and its scaling is then fixed by a pixel width or by ticks per pixel before pixels
 * are worked out. The samples are ramps from 0, so a value read back equals the tick counted from
 * the start of its record.
 */
#include "app/recording_window/drawing/FloatingViewPos.h"

#include <gtest/gtest.h>

#include "app/recording_window/drawing/tests/DrawingFixture.h"

namespace {

using namespace drawing_test;

TEST(KymarDataMetrics, PlainGapIsThreeMillimetresOfTheDevice)
{
    struct Case {
        int dpi;
        int pixelsPerMillimetre;
        int gap;
    };
    // Pixels per millimetre are cut to a whole number before they are tripled: 96 / 25.4 is 3.78,
    // held as 3, so the gap is 9 and not the 11 that an exact 3 mm would give.
    const Case cases[] = {{96, 3, 9}, {120, 4, 12}, {600, 23, 69}};
    for (const Case& c : cases) {
        auto printer = PrinterAt(c.dpi);
        KymarDataMetrics metrics(printer.get());
        EXPECT_EQ(metrics.PixelsPerMillimetre(), c.pixelsPerMillimetre) << c.dpi;
        EXPECT_EQ(metrics.PlainGap(), c.gap) << c.dpi;
        EXPECT_GT(metrics.ScaleGap(), metrics.PlainGap()) << c.dpi;
    }
}

// Two records of 1000 ticks, the first cut into segments of 600 and 400.
struct TwoRecords {
    TwoRecords() : recording(1)
    {
        // The cut makes segments 0 and 1 of one record, so the next record is segment 2. The tests
        // pack their positions with these numbers.
        recording.AddRecord({Ramp(1000)}, {600});
        recording.AddRecord({Ramp(1000)});
    }
    DrawRecording recording;
};

TEST(FloatingViewPos, ARangeInOneSegmentFillsTheWidth)
{
    TwoRecords r;
    auto printer = PrinterAt(96);
    FloatingViewPos view(r.recording.data, PackPosition(0, 100), PackPosition(0, 500), printer.get());
    // 400 ticks over 200 pixels. Within one record nothing is taken off the width, so the range's
    // end falls exactly on pixel 200.
    ASSERT_TRUE(view.SetPixelWidth(200));
    EXPECT_DOUBLE_EQ(view.TicksPerPixel(), 2.0);
    EXPECT_DOUBLE_EQ(view.PositionToPixel(PackPosition(0, 100)), 0);
    EXPECT_DOUBLE_EQ(view.PositionToPixel(PackPosition(0, 500)), 200);
    EXPECT_EQ(view.PixelExtent(), 200);
}

TEST(FloatingViewPos, ARangeOverTwoRecordsLosesAGapAndOnePixel)
{
    TwoRecords r;
    auto printer = PrinterAt(96);
    // Segment 2 is the second record: 400 + 300 ticks, one plain gap of 9 and a pixel.
    FloatingViewPos view(r.recording.data, PackPosition(1, 0), PackPosition(2, 300), printer.get());
    ASSERT_TRUE(view.SetPixelWidth(710));
    EXPECT_DOUBLE_EQ(view.TicksPerPixel(), 700.0 / 700.0);
    EXPECT_EQ(view.GapBefore(2), 9);
    // Segment 1 continues the first record, and a cut inside a record is drawn without a gap.
    EXPECT_EQ(view.GapBefore(1), 0);
    EXPECT_DOUBLE_EQ(view.PositionToPixel(PackPosition(2, 0)), 409);
    // 400 + 9 + 300: the extent does not count the pixel held back from the width of 710.
    EXPECT_EQ(view.PixelExtent(), 709);
    // The gaps alone need the width: refused, the scaling kept.
    EXPECT_FALSE(view.SetPixelWidth(10));
    EXPECT_DOUBLE_EQ(view.TicksPerPixel(), 1.0);
}

TEST(FloatingViewPos, PixelsInAGapSnapForwardOrBack)
{
    TwoRecords r;
    auto printer = PrinterAt(96);
    FloatingViewPos view(r.recording.data, 0, r.recording.data->EndPosition(), printer.get());
    view.SetTicksPerPixel(1);
    const double dataStart = view.PositionToPixel(PackPosition(2, 0));
    ASSERT_DOUBLE_EQ(dataStart, 1009);
    struct Case {
        double x;
        uint32_t position;
        double snapped;
        double distance;
    };
    // The gap covers pixels 1000 to 1008. The distance is counted to the data after the gap even
    // when the position snaps back: pixel 1004 moves by 4 to 1000 but reports 1009 - 1004 = 5.
    const Case cases[] = {
        {dataStart - 1, PackPosition(2, 0), dataStart, 1},         // forward onto the data
        {dataStart - 4, PackPosition(2, 0), dataStart, 4},         // half the gap is 4: still forward
        {dataStart - 5, PackPosition(1, 399), dataStart - 9, 5},   // back to the gap's start
        {dataStart + 10, PackPosition(2, 10), dataStart + 10, 0},  // on data
        {-3, 0, 0, 3},                                             // before the start
        {5000, PackPosition(2, 999), 5000, 0},                     // beyond the end: the last tick
    };
    for (const Case& c : cases) {
        uint32_t position = 0;
        EXPECT_DOUBLE_EQ(view.PixelToPositionEx(c.x, position), c.distance) << c.x;
        // PixelToPosition overwrites its argument with the snapped pixel, so it works on a copy.
        double x = c.x;
        view.PixelToPosition(x, position);
        EXPECT_EQ(position, c.position) << c.x;
        EXPECT_DOUBLE_EQ(x, c.snapped) << c.x;
    }
}

TEST(FloatingViewPos, AtHalfATickPerPixelPixelsSnapToTheNearestTick)
{
    TwoRecords r;
    FloatingViewPos view(r.recording.data, PackPosition(0, 10), PackPosition(0, 110), nullptr);
    view.SetTicksPerPixel(0.5);
    // Pixels count from the range's start at tick 10: 7.4 * 0.5 = 3.7 gives 13.7, and tick 14 lies
    // at (14 - 10) / 0.5.
    double x = 7.4;  // tick 13.7 of the range: tick 14 at pixel 8
    uint32_t position = 0;
    view.PixelToPosition(x, position);
    EXPECT_EQ(position, PackPosition(0, 14));
    EXPECT_DOUBLE_EQ(x, 8);
}

TEST(FloatingViewPos, ValuesAndRecordEnds)
{
    TwoRecords r;
    FloatingViewPos view(r.recording.data, PackPosition(0, 100), PackPosition(2, 500), nullptr);
    view.SetTicksPerPixel(2);
    double pixel = 0;
    double value = 0;
    // Tick 50 of segment 1 is tick 650 of its record, as the ramp runs on across the cut.
    ASSERT_TRUE(view.GetValueAtPosition(0, PackPosition(1, 50), 0xC0000000, pixel, value));
    EXPECT_DOUBLE_EQ(value, 650);
    EXPECT_DOUBLE_EQ(pixel, 600 / 2.0 + 50 / 2.0 - 100 / 2.0);
    // The recording has this tick, but the view's range ends at 500.
    EXPECT_FALSE(view.GetValueAtPosition(0, PackPosition(2, 600), 0xC0000000, pixel, value));
    EXPECT_DOUBLE_EQ(view.RecordEndPixel(0), 450);  // the record's 1000 ticks from tick 100
    // The range stops inside this record, so the record ends where the range does.
    EXPECT_DOUBLE_EQ(view.RecordEndPixel(2), view.PositionToPixel(PackPosition(2, 500)));
    double x = 20;
    uint32_t position = 0;
    float single = 0;
    ASSERT_TRUE(view.GetFloatValueAtPixel(0, x, position, single));
    EXPECT_EQ(position, PackPosition(0, 140));
    EXPECT_FLOAT_EQ(single, 140);
}

TEST(FloatingViewPos, EmptyRangesAndRecordingsHaveNoTable)
{
    DrawRecording empty(2);
    FloatingViewPos none(empty.data, 0, 0, nullptr);
    EXPECT_FALSE(none.HasTable());
    EXPECT_FALSE(none.SetPixelWidth(100));
    double x = 50;
    uint32_t position = 7;
    double value = 0;
    EXPECT_FALSE(none.GetValueAtPixel(0, x, 0, position, value));
    // Positions past the end of a recording are held to its end.
    TwoRecords r;
    FloatingViewPos past(r.recording.data, PackPosition(1, 0), PackPosition(40, 5), nullptr);
    EXPECT_EQ(past.EndPosition(), r.recording.data->EndPosition());
    // A missing start is kept as it is, not moved to an end of the recording, and the view stays
    // without a table.
    FloatingViewPos noPosition(r.recording.data, kNoPosition, 5, nullptr);
    EXPECT_EQ(noPosition.StartPosition(), kNoPosition);
    EXPECT_FALSE(noPosition.HasTable());
}

} // namespace
