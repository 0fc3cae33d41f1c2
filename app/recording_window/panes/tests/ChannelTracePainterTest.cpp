/*
 * Checks how a channel's trace is painted by reading single pixels back from memory pictures. A
 * typical test builds a short recording, hands the painter a size, a scaling and the first
 * segment, draws a run of columns and compares colours. The order of calls matters: SetSize and
 * BeginRecord fix how samples become rows, AddBlock supplies the samples, and DrawColumns or
 * DrawPixels comes last. Small host and conversion classes feed in raw limits and note what the
 * painter asks of its host.
 */
#include "app/recording_window/panes/ChannelTracePainter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "app/data/enumerators/tests/TraceFixtures.h"
#include "app/data/units/UnitsInterfaces.h"

namespace {

using namespace Kymar;
using trace_test::TraceRecording;

// These must differ exactly, since whole pixels are compared: black is the trace, white the
// painter's fill, and red a pixel nothing has drawn on.
constexpr COLORREF kInk = RGB(0, 0, 0);
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kUntouched = RGB(255, 0, 0);

// A conversion that only knows its raw limits.
class LimitsConversion final : public IUnitsConversion {
public:
    LimitsConversion(float upper, float lower) : m_upper(upper), m_lower(lower) {}
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    // The counts are constants and nothing is ever deleted, so the object can live on a test's
    // stack and must outlive the painter's use of it.
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT GetScaling(ULONG, double*) override { return E_NOTIMPL; }
    HRESULT GetUnitsName(ULONG, IAutoKelString**) override { return E_NOTIMPL; }
    HRESULT Convert(ULONG, double, double*) override { return E_NOTIMPL; }
    HRESULT FormatValue(ULONG, double, IAutoKelString**) override { return E_NOTIMPL; }
    HRESULT FormatDifference(ULONG, double, double, IAutoKelString**) override { return E_NOTIMPL; }
    HRESULT FormatValueWithUnits(ULONG, double, IAutoKelString**) override { return E_NOTIMPL; }
    HRESULT FormatDifferenceWithUnits(ULONG, double, double, IAutoKelString**) override { return E_NOTIMPL; }
    HRESULT GetDecimals(LONG*) override { return E_NOTIMPL; }
    HRESULT GetInfo(BaseUnitsScaleInfo*, IAutoKelString**, UnitConvertUserScaling*, IAutoKelString**) override
    {
        return E_NOTIMPL;
    }
    // Answers for whatever unit index is passed. Infinite and NaN limits go through unchanged,
    // which the hatching test relies on.
    HRESULT GetLimits(ULONG, float* upper, float* lower) override
    {
        *upper = m_upper;
        *lower = m_lower;
        return S_OK;
    }
    HRESULT GetPrefixFactor(double*) override { return E_NOTIMPL; }
    HRESULT GetCalibrationTexts(IAutoKelString**, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT IsActive(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT GetUnitName(ULONG, IUnitName**) override { return E_NOTIMPL; }
    HRESULT GetCalibrationValues(ULONG, double*, VARIANT_BOOL*) override { return E_NOTIMPL; }

private:
    float m_upper;
    float m_lower;
};

class CountingHost final : public IDrawChannelDataHost {
public:
    // Stores the column count first and the left column second, so a run of 200 from the left edge
    // becomes {200, 0}.
    void DrawGridColumns(TDC&, int count, int x) override { calls.push_back({count, x}); }
    std::vector<std::pair<int, int>> calls;
};

// A host that lays the background itself (in grey), or declines to.
class LayingHost final : public IDrawChannelDataHost {
public:
    static constexpr COLORREF kLaid = RGB(128, 128, 128);
    explicit LayingHost(bool lays) : lays(lays) {}
    void DrawGridColumns(TDC&, int count, int x) override { drawn.push_back({count, x}); }
    // Notes the question before answering, so a test can tell a host that was not asked from one
    // that declined. The fill runs down to row 1000 and the picture clips what lies below its own
    // height.
    bool LayGridColumns(TDC& dc, int count, int x) override
    {
        asked.push_back({count, x});
        if (lays)
            dc.FillRect(TRect(x, 0, x + count, 1000), TColor(kLaid));
        return lays;
    }
    bool lays;
    std::vector<std::pair<int, int>> asked;
    std::vector<std::pair<int, int>> drawn;
};

// A pane's picture: filled with a colour the painter never uses.
struct Pane {
    Pane(int width, int height) : dc(width, height), width(width), height(height)
    {
        dc.FillRect(TRect(0, 0, width, height), TBrush(TColor(kUntouched)));
    }
    // Counts exactly black pixels, so hatching, grey and white add nothing and 0 means the column
    // holds no trace.
    int InkInColumn(int x) const
    {
        int ink = 0;
        for (int y = 0; y < height; ++y)
            ink += dc.GetPixel(x, y) == kInk;
        return ink;
    }
    TMemoryDC dc;
    int width;
    int height;
};

// Looks at two neighbouring pixels of a column: one is button face and the other white. Either
// order will do, so the check does not depend on where the pattern starts.
bool IsBandHatch(COLORREF a, COLORREF b)
{
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    return (a == face && b == kWhite) || (a == kWhite && b == face);
}

// The expected row is (sample + scaling[1]) * scaling[0]. The constant 100 with {0.5, 20} lies on
// row 60. At column 5 the ramp lies on row 15 with {1, 10} and on 147.5 with {-0.5, -300}, where
// the negative factor turns the trace upside down.
TEST(ChannelTracePainter, ConstantAndRampChannelsLieOnTheirRows)
{
    struct Case {
        std::vector<int16_t> samples;
        double scaling[2];
    };
    std::vector<int16_t> constant(200, 100);
    std::vector<int16_t> ramp(200);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = static_cast<int16_t>(i);
    const Case cases[] = {{constant, {0.5, 20}}, {ramp, {1, 10}}, {ramp, {-0.5, -300}}};
    for (const Case& c : cases) {
        TraceRecording r;
        r.AddRecord(kBlockKind16Bit, c.samples);
        CountingHost host;
        Pane pane(200, 250);
        ChannelTracePainter painter(&host, 0, static_cast<IKymarData2*>(r.data));
        painter.SetSize(TSize(pane.width, pane.height));
        // One tick per pixel makes column x show sample x, which the row check below needs.
        painter.SetTicksPerPixel(1, 0);
        painter.BeginRecord(0, 0, c.scaling, nullptr);
        painter.AddBlock(r.data->Segments()[0].get(), true);
        painter.DrawColumns(pane.dc, pane.width, 0, true);
        EXPECT_FALSE(painter.HasEnumerator());
        ASSERT_EQ(host.calls.size(), 1u);
        EXPECT_EQ(host.calls[0], std::make_pair(200, 0));
        for (int x = 5; x < 195; x += 17) {
            const double row = (c.samples[static_cast<size_t>(x)] + c.scaling[1]) * c.scaling[0];
            // A row can fall between two pixels, as 147.5 does, so ink one row below the floor is
            // accepted too.
            const int y = static_cast<int>(std::floor(row));
            EXPECT_TRUE(pane.dc.GetPixel(x, y) == kInk || pane.dc.GetPixel(x, y + 1) == kInk)
                << "column " << x << " row " << row;
            // A pixel 40 rows away must be white, which catches ink smeared down the column. The
            // modulo would wrap a row past the bottom, though the largest here is 202 + 40 = 242
            // of 250.
            EXPECT_EQ(pane.dc.GetPixel(x, (y + 40) % pane.height), kWhite) << "column " << x;
        }
    }
}

// With scaling {1, 0} a raw value is its own row, so the limits 40 and 200 are the edges of the
// band. Rows 0 to 39 and 200 to 249 are hatched, and the trace at 120 runs between them.
TEST(ChannelTracePainter, RowsOutsideTheRawLimitsAreHatched)
{
    TraceRecording r;
    r.AddRecord(kBlockKind16Bit, std::vector<int16_t>(100, 120));
    LimitsConversion limits(200, 40);
    const double scaling[2] = {1, 0};
    Pane pane(100, 250);
    ChannelTracePainter painter(nullptr, 0, static_cast<IKymarData2*>(r.data));
    painter.SetSize(TSize(pane.width, pane.height));
    painter.BeginRecord(0, 0, scaling, &limits);
    EXPECT_EQ(painter.BandTop(), 40);
    EXPECT_EQ(painter.BandBottom(), 200);
    painter.AddBlock(r.data->Segments()[0].get(), true);
    painter.DrawColumns(pane.dc, pane.width, 0, true);
    const int x = 30;
    for (int y : {0, 20, 38, 200, 230, 248})
        EXPECT_TRUE(IsBandHatch(pane.dc.GetPixel(x, y), pane.dc.GetPixel(x, y + 1))) << "row " << y;
    // Row 40 is white, so this pair fails the hatch check only if row 39 is a white pixel of the
    // pattern. The result therefore hangs on the phase of the hatch in column 30.
    EXPECT_FALSE(IsBandHatch(pane.dc.GetPixel(x, 39), pane.dc.GetPixel(x, 40)));
    for (int y : {40, 100, 199})
        EXPECT_EQ(pane.dc.GetPixel(x, y), kWhite) << "row " << y;
    EXPECT_EQ(pane.dc.GetPixel(x, 120), kInk);

    // Limits beyond the pane, or not finite, hatch nothing.
    LimitsConversion wide(1000, -1000);
    // The same painter starts another record, so the hatching found for the earlier limits must
    // not linger. Raw 1000 and -1000 map to rows off the 250 row pane.
    painter.BeginRecord(0, 0, scaling, &wide);
    EXPECT_FALSE(painter.HatchAbove());
    EXPECT_FALSE(painter.HatchBelow());
    LimitsConversion unbounded(std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN());
    painter.BeginRecord(0, 0, scaling, &unbounded);
    EXPECT_FALSE(painter.HatchAbove());
    EXPECT_FALSE(painter.HatchBelow());
}

TEST(ChannelTracePainter, WithoutDataOnlyTheBandBrushIsDrawn)
{
    TraceRecording empty;
    TraceRecording oneChannel;
    oneChannel.AddRecord(kBlockKind16Bit, std::vector<int16_t>(50, 7));
    struct Case {
        IUnknown* recording;
        int32_t channel;
    };
    const Case cases[] = {
        {nullptr, 0},                                               // no data source at all
        {static_cast<IKymarData2*>(empty.data), 0},                 // a recording of 0 ticks
        {static_cast<IKymarData2*>(oneChannel.data), 5},            // a channel it does not have
    };
    const double scaling[2] = {1, 0};
    for (const Case& c : cases) {
        Pane pane(60, 40);
        ChannelTracePainter painter(nullptr, c.channel, c.recording);
        painter.SetSize(TSize(pane.width, pane.height));
        painter.BeginRecord(0, 0, scaling, nullptr);
        // Read before drawing, because DrawColumns can let the enumerator go, as the first test
        // shows. It decides the expected ground of columns 10 to 29: hatched without an
        // enumerator, white with one.
        const bool enumerator = painter.HasEnumerator();
        painter.DrawColumns(pane.dc, 20, 10, true);
        for (int x = 0; x < pane.width; ++x) {
            EXPECT_EQ(pane.InkInColumn(x), 0) << "column " << x;
            const bool requested = x >= 10 && x < 30;
            const COLORREF top = pane.dc.GetPixel(x, 0);
            if (requested && !enumerator)
                EXPECT_TRUE(IsBandHatch(top, pane.dc.GetPixel(x, 1))) << "column " << x;
            else if (requested)
                EXPECT_EQ(top, kWhite) << "column " << x;
            else
                EXPECT_EQ(top, kUntouched) << "column " << x;
        }
    }
}

// A host that lays its grid on white replaces the painter's white fill and the grid over
// it; rows hatched outside the raw limits, or a host that declines, keep both.
TEST(ChannelTracePainter, AHostMayLayTheWholeBackgroundInsteadOfTheWhiteFill)
{
    TraceRecording r;
    r.AddRecord(kBlockKind16Bit, std::vector<int16_t>(100, 50));
    LimitsConversion limits(80, 20);
    const double scaling[2] = {1, 0};
    // The field laid is the expected outcome: the host's ground stays only if the host agrees and
    // no row is hatched. Limits of 80 and 20 hatch the top and bottom 20 rows of this pane, so the
    // third host is willing but not asked.
    struct Case {
        bool lays;
        IUnitsConversion* conversion;
        bool laid;
    } cases[] = {{true, nullptr, true}, {false, nullptr, false}, {true, &limits, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.lays << (c.conversion ? " hatched" : ""));
        LayingHost host(c.lays);
        Pane pane(100, 100);
        ChannelTracePainter painter(&host, 0, static_cast<IKymarData2*>(r.data));
        painter.SetSize(TSize(pane.width, pane.height));
        painter.SetTicksPerPixel(1, 0);
        painter.BeginRecord(0, 0, scaling, c.conversion);
        painter.AddBlock(r.data->Segments()[0].get(), true);
        painter.DrawColumns(pane.dc, 40, 10, true);
        EXPECT_EQ(host.asked.size(), c.conversion ? 0u : 1u) << "not asked over hatched rows";
        EXPECT_EQ(host.drawn.size(), c.laid ? 0u : 1u);
        EXPECT_GT(pane.InkInColumn(20), 0) << "the trace over the background";
        // Row 40 is clear of the trace on row 50 and inside the limits, so it shows the ground
        // alone. Column 60 lies past the run of 10 to 49.
        EXPECT_EQ(pane.dc.GetPixel(20, 40), c.laid ? LayingHost::kLaid : kWhite);
        EXPECT_EQ(pane.dc.GetPixel(60, 40), kUntouched);
    }
}

// A run of 25 columns from 290 fills 290 to 299 of the 300 wide pane and goes on at 0 to 14. Row
// 10 is checked as well, to prove that no fill strayed into the other columns.
TEST(ChannelTracePainter, ARunWrapsAtTheRightEdge)
{
    TraceRecording r;
    r.AddRecord(kBlockKind16Bit, std::vector<int16_t>(100, 50));
    const double scaling[2] = {1, 0};
    Pane pane(300, 100);
    ChannelTracePainter painter(nullptr, 0, static_cast<IKymarData2*>(r.data));
    painter.SetSize(TSize(pane.width, pane.height));
    painter.BeginRecord(0, 0, scaling, nullptr);
    painter.AddBlock(r.data->Segments()[0].get(), true);
    painter.DrawColumns(pane.dc, 25, 290, true);
    for (int x = 0; x < pane.width; ++x) {
        const bool drawn = x >= 290 || x < 15;
        EXPECT_EQ(pane.dc.GetPixel(x, 50) == kInk, drawn) << "column " << x;
        if (!drawn) {
            EXPECT_EQ(pane.dc.GetPixel(x, 10), kUntouched) << "column " << x;
        }
    }
}

TEST(ChannelTracePainter, OwedColumnsAreDrawnOnceTheirDataArrive)
{
    TraceRecording r;
    r.AddRecord(kBlockKind16Bit, std::vector<int16_t>(100, 50));
    const double scaling[2] = {1, 0};
    Pane pane(300, 100);
    ChannelTracePainter painter(nullptr, 0, static_cast<IKymarData2*>(r.data));
    painter.SetSize(TSize(pane.width, pane.height));
    painter.SetTicksPerPixel(1, 0);
    painter.BeginRecord(0, 0, scaling, nullptr);
    painter.BeginSampling(0);
    // Five columns asked for before any segment came: they stay owed.
    painter.DrawPixels(pane.dc, 5, 295, false);
    EXPECT_EQ(painter.Backlog(), 5);
    for (int x = 295; x < 300; ++x)
        EXPECT_EQ(pane.InkInColumn(x), 0);
    painter.AddBlock(r.data->Segments()[0].get(), true);
    painter.DrawPixels(pane.dc, 3, 2, false);
    // The five owed columns go directly before the three new ones, not where they were first asked
    // for. Counting back from column 2 across the edge gives 297, 298, 299, 0 and 1, then 2 to 4
    // follow, so 295 and 296 stay empty.
    EXPECT_EQ(painter.Backlog(), 0);
    for (int x = 0; x < pane.width; ++x)
        EXPECT_EQ(pane.dc.GetPixel(x, 50) == kInk, x >= 297 || x < 5) << "column " << x;
    EXPECT_TRUE(painter.HasEnumerator());
    painter.EndSampling();
    EXPECT_FALSE(painter.HasEnumerator());
}

TEST(ChannelTracePainter, ANaNStretchLeavesItsColumnsWithoutTrace)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> samples(120, 30.0f);
    for (size_t i = 40; i < 80; ++i)
        samples[i] = nan;
    TraceRecording r;
    r.AddRecord(kBlockKindFloat, samples);
    const double scaling[2] = {1, 0};
    Pane pane(120, 60);
    ChannelTracePainter painter(nullptr, 0, static_cast<IKymarData2*>(r.data));
    painter.SetSize(TSize(pane.width, pane.height));
    painter.BeginRecord(0, 0, scaling, nullptr);
    painter.AddBlock(r.data->Segments()[0].get(), true);
    painter.DrawColumns(pane.dc, pane.width, 0, true);
    EXPECT_GT(pane.InkInColumn(20), 0);
    EXPECT_GT(pane.InkInColumn(100), 0);
    // Samples 40 to 79 are NaN. Two columns at either end of the stretch are left unchecked, so
    // the test does not depend on how the line stops and resumes there.
    for (int x = 42; x < 78; ++x)
        EXPECT_EQ(pane.InkInColumn(x), 0) << "column " << x;
}

} // namespace
