#include "app/recording_window/drawing/ChannelData.h"

#include <gtest/gtest.h>

#include <limits>

#include "app/recording_window/drawing/FloatingViewPos.h"
#include "app/recording_window/drawing/tests/DrawingFixture.h"

namespace {

using namespace drawing_test;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// A trace of channel 0 over the whole recording, without grid and comments.
struct Trace {
    Trace(DrawRecording& recording, double ticksPerPixel, const TDC* metrics = nullptr)
        : view(recording.data, 0, recording.data->EndPosition(), metrics), data(&view, 0, &display, &options)
    {
        view.SetTicksPerPixel(ticksPerPixel);
        display.SetGridShown(false);
        options.SetColour(kBlack);
    }
    // y = top + (value + offset) x factor: value v lies at row base - v.
    void Paint(TDC& dc, const TRect& rect, double base = 100)
    {
        data.SetRect(rect);
        data.SetScaling(-1, -base);
        data.Paint(dc, 0);
    }
    KymarDisplayInfo display;
    ChannelDisplayInfo options;
    FloatingViewPos view;
    ChannelData data;
};

TEST(NiceStep, RoundsToOneTwoOrFiveTimesAPowerOfTen)
{
    struct Case {
        double x;
        double step;
        int multiplier;
    };
    const Case cases[] = {{0.37, 0.5, 5}, {1.2, 2, 2}, {0.04, 0.05, 5}, {7, 10, 10}, {12, 20, 2}, {0.5, 1, 10}};
    for (const Case& c : cases) {
        int multiplier = 0;
        EXPECT_NEAR(NiceStep(c.x, &multiplier), c.step, c.step * 1e-12) << c.x;
        EXPECT_EQ(multiplier, c.multiplier) << c.x;
    }
    int multiplier = 0;
    EXPECT_EQ(NiceStep(0, &multiplier), 0);
    EXPECT_EQ(NiceStep(std::numeric_limits<double>::quiet_NaN(), &multiplier), 0);
}

TEST(TimeGridSpacing, FifteenMillimetresOfPointThreeSevenSecondsMakeHalfSecondsInTwo)
{
    auto printer = PrinterAt(200);
    TimeGridSpacing spacing;
    // 15 mm at 200 dpi are 118 pixels.
    spacing.Measure(*printer, 0.37 / 118, 1);
    EXPECT_DOUBLE_EQ(spacing.majorStep, 0.5);
    EXPECT_EQ(static_cast<int>(spacing.pixelsPerMajor), 159);
    EXPECT_EQ(spacing.subdivisions, 2);
    EXPECT_DOUBLE_EQ(spacing.minorStep, 0.25);
    // Wider steps are split into fives (fours for a step of two).
    spacing.Measure(*printer, 1.2 / 118, 1);
    EXPECT_EQ(spacing.subdivisions, 4);
    // A recording without a tick interval has no grid.
    spacing.Measure(*printer, 0, 1);
    EXPECT_FALSE(spacing.Drawable());
}

TEST(TimeGridSpacing, PositionsTheNextLineAndAddsTheTimeOffsetToTheLabels)
{
    DrawRecording recording(1);
    recording.AddRecord({Ramp(2000)}, {}, {}, 0.001);
    TimeGridSpacing spacing;
    TMemoryDC screen(10, 10);
    spacing.Measure(screen, 0.001, 1);
    ASSERT_GT(spacing.majorStep, 0);
    const auto ticksPerMajor = static_cast<uint32_t>(std::lround(spacing.majorStep / 0.001));
    // A position just after a major line: the next line is a minor one within a step.
    spacing.Position(*recording.data, PackPosition(0, ticksPerMajor + 1), 500, ClockTime::kPlainSeconds, 0);
    EXPECT_FALSE(spacing.StepIsMajor());
    EXPECT_LE(spacing.nextX, 500);
    EXPECT_GT(spacing.nextX, 500 - spacing.pixelsPerMinor);
    // On a major line the line is there, and the offset only changes its time.
    spacing.Position(*recording.data, PackPosition(0, ticksPerMajor), 500, ClockTime::kPlainSeconds, 0);
    EXPECT_TRUE(spacing.StepIsMajor());
    EXPECT_DOUBLE_EQ(spacing.nextX, 500);
    const double plain = spacing.time.TotalSeconds(0);
    spacing.Position(*recording.data, PackPosition(0, ticksPerMajor), 500, ClockTime::kPlainSeconds, 60);
    EXPECT_TRUE(spacing.StepIsMajor());
    EXPECT_DOUBLE_EQ(spacing.nextX, 500);
    EXPECT_NEAR(spacing.time.TotalSeconds(0), plain + 60, 1e-9);
}

TEST(ChannelData, AtAThousandTicksPerPixelEachColumnIsOneLineJoinedToTheNext)
{
    DrawRecording recording(1);
    // Column k holds values from k % 20 up to k % 20 + 30.
    std::vector<float> values(100 * 1000);
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = static_cast<float>((i / 1000) % 20 + (i % 1000) * 30 / 999);
    // Two segments of one record: the columns join across the cut.
    recording.AddRecord({values}, {50 * 1000});
    Trace trace(recording, 1000);
    Picture picture(120, 120);
    trace.Paint(picture.dc, TRect(0, 0, 120, 120));
    std::pair<int, int> previous{-1, -1};
    for (int x = 2; x < 99; ++x) {
        const auto span = picture.InkSpan(x);
        ASSERT_GE(span.first, 0) << x;
        // One vertical line: no hole between its ends.
        EXPECT_EQ(picture.InkInColumn(x, span.first, span.second + 1), span.second - span.first + 1) << x;
        // It covers the column's samples (a line leaves out its last pixel).
        const int k = x - 1;
        EXPECT_LE(span.first, 100 - (k % 20 + 30)) << x;
        EXPECT_GE(span.second, 100 - (k % 20) - 1) << x;
        if (previous.first >= 0) {
            EXPECT_LE(span.first, previous.second + 1) << x;
            EXPECT_GE(span.second + 1, previous.first) << x;
        }
        previous = span;
    }
    EXPECT_EQ(picture.InkInColumn(110), 0);
}

TEST(ChannelData, AFlatSignalIsAHorizontalLine)
{
    DrawRecording recording(1);
    recording.AddRecord({std::vector<float>(50 * 500, 40.0f)});
    for (double ticksPerPixel : {500.0, 1.0 / 4}) {
        Trace trace(recording, ticksPerPixel);
        Picture picture(60, 120);
        trace.Paint(picture.dc, TRect(0, 0, 60, 120));
        for (int x = 2; x < 48; ++x) {
            EXPECT_EQ(picture.InkInColumn(x), 1) << ticksPerPixel << " at " << x;
            EXPECT_EQ(picture.InkSpan(x).first, 60) << ticksPerPixel << " at " << x;
        }
    }
}

TEST(ChannelData, MissingSamplesLeaveAGapAndTheTraceResumesWithAMove)
{
    DrawRecording recording(1);
    std::vector<float> values(400, 20.0f);
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = (i / 10) % 2 ? 20.0f : 60.0f;
    for (size_t i = 150; i < 250; ++i)
        values[i] = kNaN;
    recording.AddRecord({values});
    struct Case {
        double ticksPerPixel;
        int gapFrom;
        int gapTo;
        int after;
    };
    // Samples 150 to 249 are missing: pixels 150-249 at one tick per pixel, 16-23 at ten.
    const Case cases[] = {{1, 151, 249, 260}, {10, 17, 24, 27}};
    for (const Case& c : cases) {
        Trace trace(recording, c.ticksPerPixel);
        Picture picture(420, 120);
        trace.Paint(picture.dc, TRect(0, 0, 420, 120));
        for (int x = c.gapFrom; x < c.gapTo; ++x)
            EXPECT_EQ(picture.InkInColumn(x), 0) << c.ticksPerPixel << " at " << x;
        EXPECT_GT(picture.InkInColumn(c.after), 0) << c.ticksPerPixel;
        EXPECT_GT(picture.InkInColumn(c.gapFrom - 3), 0) << c.ticksPerPixel;
    }
}

TEST(ChannelData, DotsDrawEachSampleAsOnePixel)
{
    DrawRecording recording(1);
    std::vector<float> values{10, 20, kNaN, 30};
    recording.AddRecord({values});
    Trace trace(recording, 1.0 / 10);
    trace.options.SetOptions(0, 1);
    Picture picture(60, 120);
    trace.Paint(picture.dc, TRect(0, 0, 60, 120));
    EXPECT_EQ(picture.InkSpan(0), std::make_pair(90, 90));
    EXPECT_EQ(picture.InkSpan(10), std::make_pair(80, 80));
    EXPECT_EQ(picture.InkInColumn(20), 0);
    EXPECT_EQ(picture.InkSpan(30), std::make_pair(70, 70));
    EXPECT_EQ(picture.InkInColumn(5), 0);
}

TEST(ChannelData, AValueFarOutsideDrawsSixteenThousandPixelsFromTheTop)
{
    DrawRecording recording(1);
    recording.AddRecord({{0, -1e30f, 0, 1e30f, 0}});
    for (double ticksPerPixel : {1.0 / 4, 1.0}) {
        Trace trace(recording, ticksPerPixel);
        Picture picture(24, 16010);
        trace.Paint(picture.dc, TRect(0, 0, 24, 16010), 0);
        int lowest = -1;
        for (int x = 0; x < 24; ++x)
            lowest = std::max(lowest, picture.InkSpan(x).second);
        // The line towards the far value ends on row 16000 (its last pixel left out).
        EXPECT_GE(lowest, 15999) << ticksPerPixel;
        EXPECT_LE(lowest, 16000) << ticksPerPixel;
    }
}

TEST(ChannelData, OnePixelTracesAreHairlinesOnScreenAndScaleOnPrinters)
{
    TMemoryDC screen(10, 10);
    EXPECT_EQ(ChannelData::TraceLineWidth(screen, 1), 0);
    EXPECT_EQ(ChannelData::TraceLineWidth(screen, 2), 2);
    auto printer = PrinterAt(600);
    TPrintPreviewDC preview(screen, *printer, TRect(0, 0, 10, 10));
    EXPECT_EQ(ChannelData::TraceLineWidth(preview, 1), 6);
    EXPECT_EQ(ChannelData::TraceLineWidth(*printer, 1), 6);
    auto lowPrinter = PrinterAt(72);
    EXPECT_EQ(ChannelData::TraceLineWidth(*lowPrinter, 1), 1);

    // Printed at 600 dpi (drawn through the printer's preview) a flat trace is 6 rows thick.
    DrawRecording recording(1);
    recording.AddRecord({std::vector<float>(100, 40.0f)});
    Picture picture(120, 120);
    Trace trace(recording, 1, printer.get());
    trace.data.SetRect(TRect(0, 0, 120, 120));
    trace.data.SetScaling(-1, -100);
    ASSERT_EQ(trace.data.Draw(&picture.dc, printer.get(), 0), S_OK);
    EXPECT_EQ(picture.InkInColumn(50), 6);
}

struct AnchoredScale : KymarScale {
    AnchoredScale() : KymarScale(true, 0, 0, 0, 2, kScaleVertical, kScaleMaxPixelsPerRawUnit) {}
    void AnchorAt(int x, int y)
    {
        m_left = x;
        m_top = y;
    }
};

// Three records of channel 0: the second in the same units, the third in others.
struct ThreeRecords {
    ThreeRecords() : recording(1)
    {
        recording.AddRecord({std::vector<float>(200, 40.0f)}, {}, {2});
        recording.AddRecord({std::vector<float>(200, 40.0f)}, {}, {2});
        recording.AddRecord({std::vector<float>(200, 40.0f)}, {}, {5});
    }
    DrawRecording recording;
};

TEST(ChannelData, RecordStartsShowABarOrTheNewRecordsScaleInTheGap)
{
    ThreeRecords r;
    auto printer = PrinterAt(96);
    Trace trace(r.recording, 1, printer.get());
    ASSERT_EQ(trace.view.GapBefore(1), trace.view.PlainGap());
    ASSERT_EQ(trace.view.GapBefore(2), trace.view.ScaleGap());
    const int height = 120;
    const int width = 700 + trace.view.ScaleGap();
    Picture picture(width, height);
    trace.Paint(picture.dc, TRect(0, 0, width, height));

    // The plain gap: a bar a millimetre wide 1.5 mm into it, over the whole height.
    const int millimetre = trace.view.PixelsPerMillimetre();
    const int gap1 = 200;
    int barColumns = 0;
    for (int x = gap1; x < gap1 + trace.view.PlainGap(); ++x) {
        if (picture.InkInColumn(x) == height)
            ++barColumns;
    }
    EXPECT_GE(barColumns, millimetre - 1);
    EXPECT_LE(barColumns, millimetre + 1);
    EXPECT_EQ(picture.InkInColumn(gap1 + trace.view.PlainGap() / 2 + millimetre + 1, 0, 50), 0);

    // The scale gap holds exactly what a scale in the third record's units draws there, and
    // not what one in the first record's units would.
    const int gap2 = static_cast<int>(trace.view.SegmentStartPixel(2));
    const int scaleGap = trace.view.ScaleGap();
    auto differingColumns = [&](int range) {
        Picture expected(width, height);
        AnchoredScale scale;
        auto units = r.recording.Conversion(range);
        scale.SetPixelScaleAndChannelScaling(-1, 100, units.get(), height);
        scale.Layout(TSize(scaleGap, height));
        scale.SetPixelScale(-1, 100, height);
        scale.AnchorAt(gap2 + scaleGap - 1, 0);
        scale.CreateFonts(expected.dc);
        scale.Draw(&expected.dc, false);
        expected.dc.MoveTo(gap2 + scaleGap - 1, 0);
        expected.dc.LineTo(gap2 + scaleGap - 1, height);
        int differing = 0;
        for (int x = gap2; x < gap2 + scaleGap; ++x) {
            for (int y = 0; y < height; ++y)
                differing += (picture.dc.GetPixel(x, y) == kWhite) != (expected.dc.GetPixel(x, y) == kWhite);
        }
        return differing;
    };
    EXPECT_EQ(differingColumns(5), 0);
    EXPECT_GT(differingColumns(2), 0);
}

} // namespace
