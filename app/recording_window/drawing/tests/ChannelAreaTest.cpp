/*
 * Draws areas, time axes and grids into small in-memory pictures and checks the pixels, rectangles
 * and measures that come out. SpyObject stands in for a drawing object where only the contexts
 * handed to Layout and Paint matter; Area and TwoRecordAxis bundle a recording, its view and the
 * object drawn from it. Expected pixels are mostly computed from the same view or metrics that the
 * painting uses, so the tests do not depend on the font or the screen's resolution. Where blank
 * pixels are expected, a count of ink elsewhere usually guards against a picture that is empty
 * altogether.
 */
#include "app/recording_window/drawing/ChannelArea.h"

#include <gtest/gtest.h>

#include <limits>

#include "app/recording_window/drawing/FloatingViewPos.h"
#include "app/recording_window/drawing/TimeScale.h"
#include "app/recording_window/drawing/tests/DrawingFixture.h"
#include "base/errors/Errors.h"

namespace {

using namespace drawing_test;

// Remembers what it was laid out and painted on.
class SpyObject : public KymarDrawingObj {
public:
    // Reads the resolution through AttributeDC, so with a printer given it notes the printer's
    // dots per inch although the drawing goes to the picture.
    void Layout(TDC& dc) override
    {
        layoutDpi = AttributeDC(dc).GetDeviceCaps(LOGPIXELSX);
        layoutOnPreview = IsPreview(dc);
    }
    void Paint(TDC& dc, int32_t flags) override
    {
        // Thrown before anything is recorded or drawn, to see how Draw reports an exception from
        // Paint.
        if (fail)
            throw XKel(E_INVALIDARG);
        paintDpi = AttributeDC(dc).GetDeviceCaps(LOGPIXELSX);
        paintFlags = flags;
        // Fills the whole rectangle, so the ink in one column equals the rectangle's height in
        // device pixels.
        dc.FillRect(m_rect, TColor(kBlack));
    }
    int layoutDpi = 0;
    bool layoutOnPreview = false;
    int paintDpi = 0;
    int32_t paintFlags = 0;
    bool fail = false;
};

TEST(KymarDrawingObj, ARectangleWithoutWidthOrHeightGetsOnePixel)
{
    struct Case {
        TRect given;
        TRect kept;
    };
    // Only an empty side grows, and it grows at its right or bottom end: {10, 5, 10, 9} has height
    // 4 but no width, so just the right edge moves from 10 to 11. The last case has both and stays
    // as it is.
    const Case cases[] = {{{10, 5, 10, 5}, {10, 5, 11, 6}}, {{10, 5, 10, 9}, {10, 5, 11, 9}}, {{1, 2, 30, 40}, {1, 2, 30, 40}}};
    for (const Case& c : cases) {
        SpyObject object;
        object.SetRect(c.given);
        EXPECT_EQ(object.Rect(), c.kept);
    }
}

TEST(KymarDrawingObj, APrinterContextLaysOutForThePrinterWhileDrawingOnTheGivenOne)
{
    Picture picture(40, 40);
    auto printer = PrinterAt(600);
    SpyObject object;
    // Ten rows high, from 2 to 12, which is the ink count expected in column 5 after drawing.
    ASSERT_EQ(object.SetLayout(&picture.dc, printer.get(), RECT{2, 2, 12, 12}), S_OK);
    EXPECT_EQ(object.layoutDpi, 600);
    EXPECT_TRUE(object.layoutOnPreview);
    ASSERT_EQ(object.Draw(&picture.dc, printer.get(), 7), S_OK);
    EXPECT_EQ(object.paintDpi, 600);
    EXPECT_EQ(object.paintFlags, 7);
    // One printer pixel is one pixel of the picture.
    EXPECT_EQ(picture.InkInColumn(5), 10);
    // With no printer the picture's own resolution must be used; the 600 noted by the previous
    // Draw would otherwise still be there.
    ASSERT_EQ(object.Draw(&picture.dc, nullptr, 0), S_OK);
    EXPECT_EQ(object.paintDpi, picture.dc.GetDeviceCaps(LOGPIXELSX));
    EXPECT_EQ(object.Draw(nullptr, nullptr, 0), E_POINTER);
    object.fail = true;
    // The exception must not leave Draw: its code comes back as the HRESULT.
    EXPECT_EQ(object.Draw(&picture.dc, nullptr, 0), E_INVALIDARG);
    // Not counted: its owner deletes it.
    void* face = &object;
    // The pointer starts out non-null, so the next check proves that a refused interface also
    // clears the caller's output.
    EXPECT_EQ(object.QueryInterface(IUnknown::iid, &face), E_NOTIMPL);
    EXPECT_EQ(face, nullptr);
}

TEST(KymarChannelMetrics, SixHundredDpiMarginsAreElevenPixels)
{
    TMemoryDC screen(10, 10);
    auto printer = PrinterAt(600);
    TPrintPreviewDC preview(screen, *printer, TRect(0, 0, 10, 10));
    KymarChannelMetrics metrics;
    metrics.Measure(preview, TRect(100, 50, 1100, 550));
    // Half a millimetre at 600 dpi is 600 / 25.4 / 2 = 11.8 pixels, cut to 11.
    EXPECT_EQ(metrics.horizontalMargin, 11);
    EXPECT_EQ(metrics.verticalMargin, 11);
    // Below the data lie the vertical margin and two more pixels: 500 - 11 - 2 = 487 rows, from 50
    // to 537.
    EXPECT_EQ(metrics.dataHeight, 500 - 11 - 2);
    EXPECT_EQ(metrics.dataWithoutScale, TRect(111, 50, 1100, 50 + 487));
    // The scale only moves the left edge; top, right and bottom are the same as without it.
    EXPECT_EQ(metrics.dataWithScale, TRect(100 + metrics.scaleWidth + 11, 50, 1100, 50 + 487));
    EXPECT_GT(metrics.scaleWidth, 0);
    // A title takes its height from the left first.
    KymarChannelMetrics titled;
    titled.Measure(preview, TRect(100, 50, 1100, 550), true);
    EXPECT_GT(titled.titleHeight, 2);
    EXPECT_EQ(titled.channelRect.left, 100 + titled.titleHeight);
}

// The view and the area hold pointers to the members declared before them. Members are built in
// declaration order and destroyed in reverse, so area has to stay last and view after display and
// options.
struct Area {
    explicit Area(DrawRecording& recording, const TDC* metrics = nullptr)
        : view(recording.data, 0, recording.data->EndPosition(), metrics),
          area(&view, 0, &display, ChannelTVRange(200, -200), &options)
    {
        options.SetColour(kBlack);
    }
    KymarDisplayInfo display;
    ChannelDisplayInfo options;
    FloatingViewPos view;
    KymarChannel area;
};

TEST(KymarChannel, AnAreaOfDataHeightZeroPaintsOnlyItsAxis)
{
    DrawRecording recording(1);
    recording.AddRecord({Ramp(400, -150)}, {}, {2});
    Area a(recording);
    a.view.SetPixelWidth(300);
    Picture picture(400, 100);
    KymarChannelMetrics metrics;
    metrics.Measure(picture.dc, TRect(0, 0, 400, 100));
    // The margin and the two extra pixels are exactly what Measure takes off the height, so
    // nothing is left for the data.
    const int height = metrics.verticalMargin + 2;
    // Starting at row 10 leaves blank rows above the area, where a trace drawn without a height to
    // clip it would show up.
    a.area.SetRect(TRect(0, 10, 400, 10 + height));
    a.area.SetStartPixel(0);
    a.area.Paint(picture.dc, 0);
    ASSERT_EQ(a.area.dataHeight, 0);
    const TRect axis = a.area.AxisRect();
    int ink = 0;
    for (int x = 0; x < 400; ++x) {
        for (int y = 0; y < 100; ++y) {
            if (picture.dc.GetPixel(x, y) == kWhite)
                continue;
            ++ink;
            // Ink is allowed on the axis's vertical line and on its bottom row, and nowhere else
            // in the picture.
            EXPECT_TRUE(x == axis.left || y == axis.bottom) << x << "," << y;
        }
    }
    // Without this an area that painted nothing would pass the loop above.
    EXPECT_GT(ink, 0);
}

TEST(KymarChannel, TheScaleAndTheTraceAgreeAndTheAxisFollowsTheScaleFlag)
{
    DrawRecording recording(1);
    recording.AddRecord({Ramp(400, -150)}, {}, {2});
    Area a(recording);
    a.view.SetPixelWidth(300);
    TMemoryDC screen(10, 10);
    a.area.SetRect(TRect(20, 0, 420, 200));
    a.area.Layout(screen);
    a.area.SetStartPixel(0);
    const TRect data = a.area.DataRect();
    // The area begins at 20 and not at 0, so a rectangle computed without the area's own left edge
    // fails here.
    EXPECT_EQ(data.left, 20 + a.area.scaleWidth + a.area.horizontalMargin);
    EXPECT_EQ(a.area.AxisRect().left, 20 + a.area.scaleWidth);
    // The range's ends lie on the data's top and bottom rows.
    EXPECT_NEAR(a.area.Data().ValueToPixel(200), 0, 1);
    EXPECT_NEAR(a.area.Data().ValueToPixel(-200), a.area.dataHeight, 1);
    Kel::COMPtr<IUnitsConversion> units;
    recording.data->GetUnitsConversion(kAutomaticDataFlags, 0, 0, units.ClearForOutput());
    // Compares the objects, not their values: the scale must label with the very conversion the
    // recording hands out for this channel.
    EXPECT_EQ(a.area.ValueScale().ChannelScaling(), units.get());

    // Without a scale the data start half a millimetre in and the axis lies on the edge.
    a.area.SetShowScale(false);
    // The rectangles are read only after another Layout, because the flag changes how they are
    // divided.
    a.area.Layout(screen);
    EXPECT_EQ(a.area.DataRect().left, 20 + a.area.horizontalMargin);
    EXPECT_EQ(a.area.AxisRect().left, 20);
    // Counted from the area's left edge, so the 20 in DataRect().left does not appear.
    EXPECT_EQ(a.area.DataLeftOffset(), a.area.horizontalMargin);
}

TEST(TimeAxisMetrics, AtThreeHundredDpiTicksAreElevenAndFourPixelsAndLabelsStartSixteenDown)
{
    auto printer = PrinterAt(300);
    const TimeAxisMetrics m = MeasureTimeAxis(printer.get());
    // A millimetre at 300 dpi is 11.8 pixels, cut to 11. The other measures follow from the cut
    // value: labels start at one and a half times 11, cut to 16, and two millimetres are 22, not
    // the 23 that 23.6 would give.
    EXPECT_EQ(m.majorTick, 11);
    EXPECT_EQ(m.minorTick, 4);
    EXPECT_EQ(m.labelTop, 16);
    EXPECT_EQ(m.twoMillimetres, 22);
    EXPECT_EQ(m.totalHeight, m.textHeight + 22 + 11);
    // The caller's record is filled as far as its size reaches.
    TimeAxisMetrics small;
    // Sixteen bytes reach over four 32-bit fields: size, reserved, majorTick and minorTick.
    // labelTop begins at byte 16 and must keep its 0.
    small.size = 16;
    small.reserved = 77;
    ASSERT_EQ(GetTimeAxisMetrics(printer.get(), &small), S_OK);
    // Within the given size, but it belongs to the caller and is left alone.
    EXPECT_EQ(small.reserved, 77);
    EXPECT_EQ(small.majorTick, 11);
    EXPECT_EQ(small.minorTick, 4);
    EXPECT_EQ(small.labelTop, 0);
    EXPECT_EQ(GetTimeAxisMetrics(printer.get(), nullptr), E_POINTER);
}

// Two records of two seconds at a millisecond per tick, ten ticks per pixel.
struct TwoRecordAxis {
    // The view is built while the recording is still empty, so its range has to be set once both
    // records exist. At ten ticks per pixel each record is 200 pixels wide, and 500 pixels leave
    // room for both and the gap.
    TwoRecordAxis() : recording(1), view(recording.data, 0, 0, nullptr), scale(&display, &view)
    {
        recording.AddRecord({Ramp(2000)});
        recording.AddRecord({Ramp(2000)});
        view.SetPositionRange(0, recording.data->EndPosition(), false);
        view.SetTicksPerPixel(10);
        scale.SetRect(TRect(0, 0, width, 40));
        *display.TimeDisplay() = ClockTime::kFromRecordStart;
    }
    // The second segment starts with the gap, while its first sample comes after it; the distance
    // from GapStart to SecondStart is therefore the gap's width.
    int GapStart() const { return static_cast<int>(view.SegmentStartPixel(1)); }
    int SecondStart() const { return static_cast<int>(view.PositionToPixel(PackPosition(1, 0))); }
    static constexpr int width = 500;
    DrawRecording recording;
    KymarDisplayInfo display;
    FloatingViewPos view;
    KymarTimeScale scale;
};

TEST(KymarTimeScale, TwoRecordsGiveTwoGridsWhoseLabelsRestartAndNoneFallIntoTheGap)
{
    TwoRecordAxis axis;
    Picture picture(TwoRecordAxis::width, 40);
    axis.scale.Paint(picture.dc, 0);
    const TimeAxisMetrics m = MeasureTimeAxis(&picture.dc);
    ASSERT_EQ(axis.GapStart(), 200);
    // No tick in the gap (only the first label of the second record reaches into it).
    for (int x = axis.GapStart() + 1; x < axis.SecondStart(); ++x)
        EXPECT_EQ(picture.InkInColumn(x, 0, m.labelTop), 0) << x;
    // Both records begin with a major tick, and the labels of their grids look alike.
    EXPECT_EQ(picture.InkInColumn(0, 0, m.majorTick), m.majorTick);
    EXPECT_EQ(picture.InkInColumn(axis.SecondStart(), 0, m.majorTick), m.majorTick);
    TimeGridSpacing spacing;
    spacing.Measure(picture.dc, 0.001, 10);
    // The bounds on the step keep the compared windows inside their records: a label at one step
    // with half a step around it ends at 150 pixels at most, before the first record's end at 200.
    const int step = static_cast<int>(spacing.pixelsPerMajor);
    ASSERT_GT(step, 20);
    ASSERT_LE(step, 100);
    int differing = 0;
    int ink = 0;
    // Compares the second label of each grid, one major step into its record. The first ones would
    // not do, as the picture's left edge can cut one of them. The window stops short of half a
    // step on either side to keep the neighbouring labels out.
    for (int dx = -step / 2 + 1; dx < step / 2; ++dx) {
        for (int y = m.labelTop; y < 40; ++y) {
            const bool a = picture.dc.GetPixel(step + dx, y) != kWhite;
            const bool b = picture.dc.GetPixel(axis.SecondStart() + step + dx, y) != kWhite;
            differing += a != b;
            ink += a;
        }
    }
    EXPECT_GT(ink, 0);
    EXPECT_EQ(differing, 0);
}

TEST(KymarTimeScale, ATimeOffsetMovesTheLabelsButNotTheTicks)
{
    TwoRecordAxis axis;
    Picture plain(TwoRecordAxis::width, 40);
    axis.scale.Paint(plain.dc, 0);
    axis.scale.SetTimeOffset(60);
    Picture moved(TwoRecordAxis::width, 40);
    axis.scale.Paint(moved.dc, 0);
    const TimeAxisMetrics m = MeasureTimeAxis(&plain.dc);
    int tickDifferences = 0;
    int labelDifferences = 0;
    for (int x = 0; x < TwoRecordAxis::width; ++x) {
        for (int y = 0; y < 40; ++y) {
            // Only ink against blank counts. Rows above the major tick's length belong to the
            // ticks, the rest to the labels.
            const bool differs = (plain.dc.GetPixel(x, y) == kWhite) != (moved.dc.GetPixel(x, y) == kWhite);
            (y < m.majorTick ? tickDifferences : labelDifferences) += differs;
        }
    }
    EXPECT_EQ(tickDifferences, 0);
    EXPECT_GT(labelDifferences, 0);
    double seconds = 0;
    ASSERT_TRUE(axis.scale.PositionToTime(PackPosition(1, 500), seconds));
    // Tick 500 at a millisecond per tick is 0.5 s after its record's start, and the offset adds
    // 60.
    EXPECT_NEAR(seconds, 60.5, 1e-9);
    // There is no tenth record, so no time can be given.
    EXPECT_FALSE(axis.scale.PositionToTime(PackPosition(9, 0), seconds));
}

TEST(KymarTimeScale, TimesTakeTheDecimalsOfTheTickInterval)
{
    struct Case {
        double secondsPerTick;
        int decimals;
    };
    // The decimals reach down to the last digit of the interval: 0.0025 ends in the fourth place,
    // 1.5 in the first. An interval of whole seconds needs none.
    const Case cases[] = {{0.001, 3}, {0.0025, 4}, {1.5, 1}, {2, 0}};
    for (const Case& c : cases) {
        const int e = LeastDigitExponent(c.secondsPerTick);
        EXPECT_EQ(e < 0 ? -e : 0, c.decimals) << c.secondsPerTick;
        DrawRecording recording(1);
        recording.AddRecord({Ramp(100)}, {}, {}, c.secondsPerTick);
        KymarDisplayInfo display;
        *display.TimeDisplay() = ClockTime::kPlainSeconds;
        FloatingViewPos view(recording.data, 0, recording.data->EndPosition(), nullptr);
        KymarTimeScale scale(&display, &view);
        Kel::String text;
        ASSERT_TRUE(scale.FormatTime(PackPosition(0, 3), 0, text)) << c.secondsPerTick;
        ClockTime expected;
        expected.modeWord = ClockTime::kPlainSeconds;
        expected.decimals = c.decimals;
        // The recording formats the same position with the expected decimals, so the comparison
        // covers the scale's choice of decimals and not the layout of the text.
        recording.data->FormatPositionTime(PackPosition(0, 3), expected);
        EXPECT_EQ(text, Kel::String(expected.ToText())) << c.secondsPerTick;
        EXPECT_FALSE(scale.FormatTime(PackPosition(3, 0), 0, text));
    }
}

TEST(DataGraticle, GridLinesStayOutOfTheGapBetweenRecords)
{
    DrawRecording recording(1);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Missing samples draw no trace, so any ink in the picture comes from the grid.
    recording.AddRecord({std::vector<float>(2000, nan)}, {}, {2});
    recording.AddRecord({std::vector<float>(2000, nan)}, {}, {2});
    KymarDisplayInfo display;
    display.SetLinesBetweenBlocks(false);
    ChannelDisplayInfo options;
    FloatingViewPos view(recording.data, 0, recording.data->EndPosition(), nullptr);
    view.SetTicksPerPixel(10);
    ChannelData data(&view, 0, &display, &options);
    data.SetRect(TRect(0, 0, 500, 100));
    // Maps 200 to row 0 and -200 to row 100, as (200 - 200) x -0.25 = 0 and (-200 - 200) x -0.25 =
    // 100; the range fills the rectangle.
    data.SetScaling(-0.25, -200);
    const int gapStart = static_cast<int>(view.SegmentStartPixel(1));
    const int secondStart = static_cast<int>(view.PositionToPixel(PackPosition(1, 0)));
    for (int style : {0, 1}) {
        display.SetGridShown(true);
        display.SetGraticuleStyle(style);
        display.SetGridColour(kBlack);
        Picture picture(500, 100);
        data.Paint(picture.dc, 0);
        int inRecords = 0;
        for (int x = 0; x < 500; ++x) {
            // The two border columns count as part of the records, since a grid line may fall on a
            // record's very first or last pixel.
            if (x > gapStart && x < secondStart) {
                EXPECT_EQ(picture.InkInColumn(x), 0) << style << " at " << x;
            } else {
                inRecords += picture.InkInColumn(x);
            }
        }
        EXPECT_GT(inRecords, 0) << style;
    }
    // Without the grid nothing is drawn: every sample is missing.
    display.SetGridShown(false);
    // Style and colour are set once more, so that the hidden grid is the reason for the blank
    // picture and not a pale colour.
    display.SetGraticuleStyle(0);
    display.SetGridColour(kBlack);
    Picture none(500, 100);
    data.Paint(none.dc, 0);
    int ink = 0;
    for (int x = 0; x < 500; ++x)
        ink += none.InkInColumn(x);
    EXPECT_EQ(ink, 0);
}

} // namespace
