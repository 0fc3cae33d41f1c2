/*
 * Checks a vertical Scale from its numbers to its pixels. A range and a rectangle together decide
 * the tick step, the label format and the pixels per unit, and ComputeTicks or Draw then fill the
 * tick lists. Further tests cover the correction of unusable ranges, the range modes, and drawing,
 * which is compared pixel by pixel with text drawn separately. Ranges are given top value first,
 * so pixel positions grow as values fall.
 */
#include "app/recording_window/drawing/Scale.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "platform/resource/Module.h"
#include "platform/resource/Resource.h"

namespace {

using namespace Kymar;

constexpr double kMaxPixelsPerRawUnit = 1e35;

// A vertical scale on the near side as the drag scales make it, laid out on a rectangle.
struct VerticalScale {
    // A scale that is never given a range keeps its initial one, with a span of 22, and several
    // tests build on that.
    explicit VerticalScale(int height, int labelSize = 13, int width = 60)
        : scale(false, 0, 0, 1, 2, kScaleVertical, kMaxPixelsPerRawUnit)
    {
        scale.SetLabelSize(labelSize);
        scale.SetRect(TRect(0, 0, width, height));
    }
    Scale scale;
};

std::u16string LabelOf(const Scale& scale, double value) { return scale.FormatLabel(value); }

TEST(ScaleStep, SpansPickTheirFirstStepFromTheTable)
{
    struct Case {
        double span;
        double step;
    };
    // On 2000 pixels the spacing never forces a larger step: the start index decides.
    const Case cases[] = {{14.9, 1}, {15, 2.5}, {34.9, 2.5}, {35, 5}, {69, 5}, {70, 10}};
    for (const Case& c : cases) {
        VerticalScale s(2000);
        s.scale.SetRange(c.span, 0);
        EXPECT_DOUBLE_EQ(s.scale.TickStep(), c.step) << "span " << c.span;
    }
}

TEST(ScaleStep, TwentyTwoOnTwoHundredPixels)
{
    VerticalScale s(200);
    EXPECT_FALSE(s.scale.IsCollapsed());
    EXPECT_DOUBLE_EQ(s.scale.Span(), 22);
    // A span of 22 lies between 15 and 35, which gives 2.5. One unit takes 200 / 22 = 9.09 pixels,
    // so a step takes 22.727; the sign is negative because higher values lie further up.
    EXPECT_DOUBLE_EQ(s.scale.TickStep(), 2.5);
    EXPECT_NEAR(s.scale.TickStepPixels(), -22.727, 0.001);
    EXPECT_EQ(s.scale.LabelInterval(), 1);
    EXPECT_EQ(s.scale.Decimals(), 0);
    EXPECT_FALSE(s.scale.ExponentLabels());
}

TEST(ScaleStep, TinyRangeGivesExponentLabelsAndAZeroLabel)
{
    VerticalScale s(200);
    s.scale.SetRange(0.0001, 0);
    EXPECT_NEAR(s.scale.TickStep(), 0.00001, 1e-18);
    EXPECT_EQ(s.scale.LabelInterval(), 1);
    EXPECT_EQ(s.scale.Decimals(), 5);
    EXPECT_TRUE(s.scale.ExponentLabels());
    // A value this close to zero is what adding up steps can leave behind. It must read as zero,
    // not as 1.00e-21.
    EXPECT_EQ(LabelOf(s.scale, 1e-21), u"0.00e+00");
    EXPECT_EQ(LabelOf(s.scale, 0.00005), u"5.00e-05");

    // Large ranges switch to exponents as well as tiny ones, and two decimals remain, so 12345
    // becomes 1.23e+04.
    s.scale.SetRange(20000, 0);
    EXPECT_TRUE(s.scale.ExponentLabels());
    EXPECT_EQ(LabelOf(s.scale, 12345), u"1.23e+04");
}

TEST(ScaleRange, InvertTwiceRestores)
{
    VerticalScale s(200);
    const double raw[2] = {300, -1200};
    s.scale.SetDataRange(raw);
    s.scale.Invert();
    double inverted[2];
    s.scale.GetDataRange(inverted);
    EXPECT_DOUBLE_EQ(inverted[0], -1200);
    EXPECT_DOUBLE_EQ(inverted[1], 300);
    s.scale.Invert();
    double back[2];
    s.scale.GetDataRange(back);
    EXPECT_DOUBLE_EQ(back[0], 300);
    EXPECT_DOUBLE_EQ(back[1], -1200);
}

TEST(ScaleRange, OneRowCollapsesAndATallerRectangleLaysOutTheStoredRange)
{
    // With a single row there is nothing to divide into ticks. The range set in this state is
    // still kept, and the later SetRect lays it out without another call to set it.
    VerticalScale s(1);
    EXPECT_TRUE(s.scale.IsCollapsed());
    const double values[2] = {50, -50};
    s.scale.SetRangeOriented(values);
    TMemoryDC dc(60, 10);
    s.scale.Draw(&dc, false);
    EXPECT_TRUE(s.scale.AllTicks().empty());
    // Drawing a collapsed scale must leave the white bitmap untouched.
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 60; ++x)
            ASSERT_EQ(dc.GetPixel(x, y), RGB(255, 255, 255));

    s.scale.SetRect(TRect(0, 0, 60, 100));
    EXPECT_FALSE(s.scale.IsCollapsed());
    EXPECT_DOUBLE_EQ(s.scale.Start(), 50);
    EXPECT_DOUBLE_EQ(s.scale.End(), -50);
    // 100 rows over a span from 50 down to -50 give -1 pixel per unit, so value 0 lies (0 - 50) *
    // -1 = 50 rows from the top.
    EXPECT_DOUBLE_EQ(s.scale.PixelsPerUnit(), -1);
    EXPECT_DOUBLE_EQ(s.scale.ValueToPixel(0), 50);
}

TEST(ScaleRange, EqualRawValuesStillHaveASpan)
{
    VerticalScale s(200);
    s.scale.SetRawRange(5, 5);
    // The pixels per unit come from dividing the height by the span, so equal ends have to be
    // spread before layout.
    EXPECT_NE(s.scale.Span(), 0);
}

TEST(ScaleRange, CheckRangeCorrectsAndExplains)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double eps = std::numeric_limits<double>::epsilon();
    struct Case {
        double top, bottom;
        double wantTop, wantBottom;
        UINT text;  // 0: accepted
    };
    // Values are held within 1e20 either way, and a NaN at the top becomes the upper limit. Equal
    // values are spread in proportion to their size, for 5 by 5 * 50000 * epsilon, about 5.6e-11.
    // Zero has no size to scale by and gets a fixed 1e-35.
    const Case cases[] = {
        {10, -10, 10, -10, 0},
        {1e25, 0, 1e20, 0, kIdsScaleRangeWithin},
        {nan, 3, 1e20, 3, kIdsScaleRangeWithin},
        {3, -std::numeric_limits<double>::infinity(), 3, -1e20, kIdsScaleRangeWithin},
        {5, 5, 5 - 5 * 50000 * eps, 5 + 5 * 50000 * eps, kIdsScaleRangeGreater},
        {0, 0, 1e-35, -1e-35, kIdsScaleRangeGreater},
    };
    VerticalScale s(200);
    for (const Case& c : cases) {
        double top = c.top;
        double bottom = c.bottom;
        Kel::String message;
        EXPECT_EQ(s.scale.CheckRange(top, bottom, &message), c.text == 0) << c.top << " " << c.bottom;
        EXPECT_DOUBLE_EQ(top, c.wantTop);
        EXPECT_DOUBLE_EQ(bottom, c.wantBottom);
        if (c.text == 0) {
            EXPECT_TRUE(message.IsEmpty());
            continue;
        }
        const std::u16string table = resource::LoadText(resource::ProgramModule(), c.text);
        ASSERT_FALSE(table.empty());
        // Only the text before the first placeholder is fixed, so just that part is compared. The
        // absence of any percent sign then shows that every placeholder was filled.
        const std::u16string prefix = table.substr(0, table.find(u'%'));
        EXPECT_EQ(std::u16string(message.View()).substr(0, prefix.size()), prefix);
        EXPECT_EQ(message.View().find(u'%'), std::u16string_view::npos);
    }
    double top = 1e25;
    double bottom = 0;
    Kel::String message;
    s.scale.CheckRange(top, bottom, &message);
    // The message must name the limit itself, in short exponent form.
    EXPECT_NE(message.View().find(u"1e+20"), std::u16string_view::npos) << message.NarrowText();
}

TEST(ScaleRange, SetRangeNeverLaysOutANonFiniteValue)
{
    VerticalScale s(200);
    s.scale.SetRange(std::numeric_limits<double>::quiet_NaN(), 0);
    EXPECT_TRUE(std::isfinite(s.scale.Start()));
    EXPECT_TRUE(std::isfinite(s.scale.PixelsPerUnit()));
    EXPECT_GT(s.scale.TickStep(), 0);
}

TEST(ScaleModes, FullHalfAndAutomaticWithoutAnAnswer)
{
    VerticalScale s(200);
    // The half range keeps the upper half only, 32000 to 0.
    s.scale.SetHalfRange();
    double raw[2];
    s.scale.GetDataRange(raw);
    EXPECT_EQ(s.scale.Mode(), kScaleModePositive);
    EXPECT_DOUBLE_EQ(raw[0], 32000);
    EXPECT_DOUBLE_EQ(raw[1], 0);
    // A plain scale has no automatic range: it falls back to the full range.
    s.scale.AutoScale();
    s.scale.GetDataRange(raw);
    EXPECT_EQ(s.scale.Mode(), kScaleModeBipolar);
    EXPECT_DOUBLE_EQ(raw[0], 32000);
    EXPECT_DOUBLE_EQ(raw[1], -32000);

    double range[2] = {4, 4};
    ExpandScaleRange(range);
    // Equal ends are moved apart by a tenth of their value, 4 + 0.4 and 4 - 0.4. For zero a tenth
    // would still be zero, so 10 either way is used.
    EXPECT_DOUBLE_EQ(range[0], 4.4);
    EXPECT_DOUBLE_EQ(range[1], 3.6);
    double around[2] = {0, 0};
    ExpandScaleRange(around);
    EXPECT_DOUBLE_EQ(around[0], 10);
    EXPECT_DOUBLE_EQ(around[1], -10);
}

TEST(ScaleTicks, TicksBracketTheScaleAndMergeInWalkOrder)
{
    VerticalScale s(200);
    s.scale.ComputeTicks();
    const std::vector<int32_t>& major = s.scale.MajorTicks();
    ASSERT_GE(major.size(), 3u);
    // One major tick beyond each end of the 200 pixels.
    EXPECT_GT(major.front(), 200);
    EXPECT_LT(major.back(), 0);
    TickMark items[64];
    int count = 0;
    ASSERT_TRUE(s.scale.GetTicks(64, items, count));
    ASSERT_GT(count, 4);
    int majors = 0;
    // Strictly falling positions show that major and other ticks are merged in order and that no
    // position appears twice.
    for (int i = 1; i < count; ++i)
        EXPECT_LT(items[i].position, items[i - 1].position) << i;
    for (int i = 0; i < count; ++i)
        majors += items[i].kind == TickMark::kMajor;
    EXPECT_EQ(static_cast<size_t>(majors), major.size());
}

// Each label of a grabbed scale is exactly its text drawn alone in the scale font at its tick.
TEST(ScaleDraw, LabelsStandAtTheirTicksInTheScaleFont)
{
    constexpr int kWidth = 60;
    constexpr int kHeight = 200;
    VerticalScale s(kHeight, 13, kWidth);
    TMemoryDC scaleDc(kWidth, kHeight);
    s.scale.Draw(&scaleDc, false);

    const double labels[] = {10, 5, 0, -5, -10};
    const int labelX = s.scale.MajorTickLength() + 4;
    for (double value : labels) {
        const std::u16string text = LabelOf(s.scale, value);
        const std::string digits = std::to_string(static_cast<int>(value));
        EXPECT_EQ(text, std::u16string(digits.begin(), digits.end()));
        // The position is rounded to the nearest row, then moved down by half the height of a
        // capital, so that the text is centred on its tick although it is drawn from its baseline.
        const int y = static_cast<int>(std::floor(s.scale.ValueToPixel(value) + 0.5)) + s.scale.HalfCapHeight();
        TMemoryDC alone(kWidth, kHeight);
        alone.SelectObject(s.scale.HorizontalFont());
        alone.SetTextAlign(TA_LEFT | TA_BASELINE);
        alone.TextOut(labelX, y, text.c_str(), static_cast<int>(text.size()));
        TEXTMETRICW metrics{};
        alone.GetTextMetrics(metrics);
        const int width = alone.GetTextExtent(text.c_str(), static_cast<int>(text.size())).cx;
        int ink = 0;
        // The compared box is clipped to the bitmap, since a label near an end may reach beyond
        // it.
        for (int row = std::max(0, y - metrics.tmAscent); row < std::min(kHeight, y + metrics.tmDescent); ++row) {
            for (int x = labelX; x < std::min(kWidth, labelX + width); ++x) {
                ASSERT_EQ(scaleDc.GetPixel(x, row), alone.GetPixel(x, row)) << "label " << value << " at " << x << ","
                                                                             << row;
                ink += alone.GetPixel(x, row) != RGB(255, 255, 255);
            }
        }
        // Two blank areas would also match, so some ink is required.
        EXPECT_GT(ink, 0) << "label " << value;
    }
    // The major tick at 0 runs from the scale line, six pixels long.
    const int zero = static_cast<int>(std::floor(s.scale.ValueToPixel(0) + 0.5));
    for (int x = 0; x < 6; ++x)
        EXPECT_EQ(scaleDc.GetPixel(x, zero), RGB(0, 0, 0)) << x;
    EXPECT_EQ(scaleDc.GetPixel(6, zero), RGB(255, 255, 255));
}

TEST(ScaleDraw, TickDotsMarkEveryTick)
{
    VerticalScale s(200);
    s.scale.ComputeTicks();
    TMemoryDC dc(4, 200);
    s.scale.DrawTickDots(dc, TColor(255, 0, 0), TBrush(TColor(0, 0, 255)));
    EXPECT_EQ(dc.GetPixel(0, 0), RGB(255, 0, 0));
    for (int32_t at : s.scale.AllTicks()) {
        // The list includes ticks beyond both ends, which have no pixel to check.
        if (at >= 0 && at < 200) {
            EXPECT_EQ(dc.GetPixel(0, at), RGB(255, 0, 0)) << at;
        }
    }
    int32_t between = -1;
    for (size_t i = 1; i + 1 < s.scale.AllTicks().size() && between < 0; ++i) {
        // Takes the midpoint of the first neighbouring ticks below row 200. That row must show the
        // brush colour in column 0, while column 1 stays white because the dots are one pixel
        // wide.
        if (s.scale.AllTicks()[i] < 200)
            between = (s.scale.AllTicks()[i] + s.scale.AllTicks()[i + 1]) / 2;
    }
    EXPECT_EQ(dc.GetPixel(0, between), RGB(0, 0, 255));
    EXPECT_EQ(dc.GetPixel(1, between), RGB(255, 255, 255));
}

} // namespace
