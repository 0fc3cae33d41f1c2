/*
 * Draws one channel's trace, with its time and value grid beneath and its comments on top.
 * ChannelData::Paint() turns the pixel range into a stretch of segments and ticks, then joins
 * single samples or, when several ticks share a pixel, draws a vertical line per column from low
 * to high. DataGraticle goes through the same segments record by record, using TimeGridSpacing to
 * place time lines and its own scale for value lines. Rectangle, channel and data flags are passed
 * from the trace to the graticle, and the pixel scaling follows just before the grid is drawn.
 * Segments of one record join up, while a later record starts anew after a gap.
 */
#include "app/recording_window/drawing/ChannelData.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>

#include "app/data/interfaces/IBlockData.h"
#include "app/data/recording/KymarMemData.h"
#include "app/data/trace/ColumnRange.h"
#include "app/editing/BufferedFloatReader.h"
#include "app/recording_window/drawing/CommentMarks.h"
#include "app/recording_window/drawing/FloatingViewPos.h"

namespace Kymar {

namespace {

// Multiplied by dots per inch this gives pixels per millimetre: at 96 dpi about 3.78.
constexpr double kGridMillimetresPerInch = 0.03937008;
constexpr int kMajorSpacingMillimetres = 15;
constexpr int kMinSpacingMillimetres = 5;
constexpr int32_t kTraceYLimit = 16000;
constexpr int kScreenDpi = 96;
constexpr int kGridDotted = 0;
constexpr int kGridDots = 1;
constexpr int kDrawStyleLines = 1;

// The low bit of TECHNOLOGY is set for a raster display (1) and clear for a raster printer (2). A
// preview does not count as a display, even though it is seen on one.
bool DrawsOnDisplay(TDC& dc) { return !IsPreview(dc) && (dc.GetDeviceCaps(TECHNOLOGY) & 1) != 0; }

// The decimals a label of a time grid needs to tell its major steps apart.
int32_t DecimalsForStep(double step)
{
    // A step of 0.05 has its last digit at exponent -2 and needs two decimals; a step of 20 gives
    // exponent 1 and needs none.
    const int e = LeastDigitExponent(step);
    return e < 0 ? -e : 0;
}

// A scale laid into a record's gap, anchored where the caller says.
class GapScale : public KymarScale {
public:
    GapScale() : KymarScale(true, 0, 0, 0, 2, kScaleVertical, kScaleMaxPixelsPerRawUnit) {}
    void AnchorAt(int32_t left, int32_t top)
    {
        m_left = left;
        m_top = top;
    }
};

// A grid pen: hairline on displays, a tenth of a millimetre elsewhere.
TPen GridPen(TDC& dc, const FloatingViewPos& view, int style, COLORREF colour)
{
    // The cast cuts off the fraction: 24 pixels per millimetre give a width of 2, while 8 give 0,
    // which is a hairline again.
    const int width = DrawsOnDisplay(dc) ? 0 : static_cast<int>(view.PixelsPerMillimetre() * 0.1);
    // A simple GDI pen loses its dots once it is wider than one pixel, so wider dotted lines need
    // a geometric pen.
    if (style == kGridDotted && width > 1) {
        LOGBRUSH brush{};
        brush.lbStyle = BS_SOLID;
        brush.lbColor = colour;
        return TPen(PS_GEOMETRIC | PS_DOT | PS_ENDCAP_FLAT, width, brush);
    }
    return TPen(TColor(colour), width, style == kGridDotted ? PS_DOT : PS_SOLID);
}

} // namespace

// Rounds up to 1, 2, 5 or 10 times a power of ten, so a positive result is not smaller than x. For
// 12 the power is 10 and c is 1.7, giving 20; for 42 c is 4.7, giving 50; for 46 c is 5.1, giving
// 100. Zero, negative, infinite or NaN input returns 0 with a multiplier of 1, and callers must be
// ready for that 0.
double NiceStep(double x, int* multiplier)
{
    if (multiplier)
        *multiplier = 1;
    // Written as a negation so that NaN, which fails any comparison, is caught too.
    if (!(x > 0) || !std::isfinite(x))
        return 0;
    const double p = std::pow(10.0, std::floor(std::log10(x)));
    const double c = x / p + 0.5;
    int m = 10;
    if (c <= 1)
        m = 1;
    else if (c <= 2)
        m = 2;
    else if (c <= 5)
        m = 5;
    if (multiplier)
        *multiplier = m;
    return m * p;
}

int LeastDigitExponent(double value)
{
    value = std::fabs(value);
    if (!(value > 0) || !std::isfinite(value))
        return 0;
    // Whole numbers: the trailing zeros.
    if (std::fabs(value - std::round(value)) <= 1e-9 * value) {
        int e = 0;
        double v = std::round(value);
        while (e < 308 && v >= 10 && std::fmod(v, 10.0) == 0) {
            v /= 10;
            ++e;
        }
        return e;
    }
    for (int d = 1; d <= 15; ++d) {
        const double scaled = value * std::pow(10.0, d);
        // The tolerance grows with the value, so a rounding error in the last binary digits does
        // not add decimals: 0.30000000000000004 still counts as one decimal.
        if (std::fabs(scaled - std::round(scaled)) <= 1e-9 * scaled)
            return -d;
    }
    // No match within 15 decimals, as for a third, ends at the limit.
    return -15;
}

// Chooses steps that are wide enough to read. At 96 dpi the target is 56 pixels and the least
// minor spacing 18. With 0.01 seconds per pixel, 0.56 s rounds up to a major step of 1 s, or 100
// pixels, and five parts of 20 pixels fit. With 0.008 the step is 0.5 s, or 62.5 pixels; five
// parts would be 12.5 pixels each, so it is halved instead.
void TimeGridSpacing::Measure(const TDC& dc, double secondsPerTick, double ticksPerPixel)
{
    const double p = dc.GetDeviceCaps(LOGPIXELSX) * kGridMillimetresPerInch;
    const auto minSpacing = static_cast<int32_t>(kMinSpacingMillimetres * p);
    secondsPerPixel = ticksPerPixel * secondsPerTick;
    int multiplier = 1;
    majorStep = NiceStep(static_cast<int32_t>(kMajorSpacingMillimetres * p) * secondsPerPixel, &multiplier);
    // With no usable step the spacing becomes 0, which also avoids dividing by a zero
    // secondsPerPixel.
    pixelsPerMajor = majorStep > 0 ? majorStep / secondsPerPixel : 0;
    // A step of 2 splits into four, so that its parts are round numbers (0.5); steps of 5 and 10
    // split into five.
    subdivisions = multiplier == 2 ? 4 : 5;
    if (pixelsPerMajor / subdivisions < minSpacing)
        subdivisions = 2;
    minorStep = majorStep / subdivisions;
    pixelsPerMinor = pixelsPerMajor / subdivisions;
    time.decimals = DecimalsForStep(majorStep);
}

// Finds the grid line at or just before x and the time of the major line there or next. It relies
// on the steps and decimals from Measure(), so that must run first.
void TimeGridSpacing::Position(const KymarMemData& recording, uint32_t position, double x, uint32_t timeSettings,
                               double timeOffset)
{
    // The clock is rebuilt from nothing for each record; the decimals belong to the step and have
    // to survive that.
    const int32_t decimals = time.decimals;
    time = ClockTime();
    time.decimals = decimals;
    time.modeWord = timeSettings;
    recording.FormatPositionTime(position, time);
    time.AddSeconds(timeOffset);
    nextX = x;
    minorLeft = 0;
    if (!(majorStep > 0))
        return;
    // fmod keeps the sign of the time, and an offset can make the time negative: -0.3 s with a
    // step of 1 s becomes 0.7 s after the last major line.
    double t = std::fmod(time.TotalSeconds(0), majorStep);
    if (t < 0)
        t += majorStep;
    // A time a rounding error short of a major line lies on it.
    if (t < majorStep * 1e-9 || majorStep - t < majorStep * 1e-9)
        t = 0;
    if (t == 0) {
        // Moves the time onto the exact multiple, so that the error is not carried into the labels
        // that Advance() derives from it.
        if (time.TotalSeconds(0) != std::round(time.TotalSeconds(0) / majorStep) * majorStep)
            time.SetSeconds(std::round(time.TotalSeconds(0) / majorStep) * majorStep);
        return;
    }
    // The time now names the next major line, while nextX goes back to the minor line before x.
    // With a 1 s step of 100 pixels in five parts and t at 0.5 s, two parts are complete,
    // minorLeft is 3 and nextX is x - 50 + 40, ten pixels left of x. The caller therefore has to
    // skip lines that lie before the record.
    time.AddSeconds(majorStep - t);
    const auto before = static_cast<int32_t>(t / minorStep);
    minorLeft = subdivisions - std::clamp(before, 0, subdivisions - 1);
    nextX = x - t / secondsPerPixel + pixelsPerMinor * (subdivisions - minorLeft);
}

// minorLeft counts the minor steps from nextX to the next major line and is 0 on a major line.
// Leaving one moves the time on to the next major line and starts a new count.
void TimeGridSpacing::Advance()
{
    if (minorLeft == 0) {
        time.AddSeconds(majorStep);
        minorLeft = subdivisions;
    }
    --minorLeft;
    nextX += pixelsPerMinor;
}

DataGraticle::DataGraticle(FloatingViewPos* view, KymarDisplayInfo* display, int32_t channel)
    : m_view(view), m_scale(true, 0, 0, 0, 2, kScaleVertical, kScaleMaxPixelsPerRawUnit), m_display(display),
      m_channel(channel)
{
}

// Draws the value lines of one finished stretch with the ticks that m_scale holds at this moment,
// so it must run before the scale is set up for another record. fromX moves on to toX even when
// the style or an empty stretch leaves nothing to draw.
void DataGraticle::DrawHorizontal(TDC& dc, const TPen& pen, double& fromX, double toX)
{
    if (m_display && m_display->GraticuleStyle() == kGridDotted && toX > fromX) {
        PenSelection selected(dc, pen);
        const auto x0 = static_cast<int32_t>(fromX);
        const auto x1 = static_cast<int32_t>(std::min<double>(toX, m_rect.right));
        const auto& ticks = m_scale.AllTicks();
        // Starts at 1: the first entry of the tick list gets no line, and the dotted crossings in
        // DrawGrid() leave it out too.
        for (size_t i = 1; i < ticks.size(); ++i) {
            dc.MoveTo(x0, m_rect.top + ticks[i]);
            dc.LineTo(x1, m_rect.top + ticks[i]);
        }
    }
    fromX = toX;
    m_horizontalEnd = toX;
}

// Vertical lines or dots are drawn as soon as a record begins, since its whole extent is known.
// Its horizontal lines wait until the next record with data is met or the loop ends.
void DataGraticle::DrawGrid(TDC& dc, int32_t startPixel, int32_t endPixel)
{
    if (!m_view || !m_view->HasTable() || !m_display)
        return;
    KymarMemData* recording = m_view->Recording();
    const int style = m_display->GraticuleStyle();
    const TPen pen = GridPen(dc, *m_view, style, m_display->GridColour());
    const double width = m_rect.Width();
    // An end pixel of -1, or one beyond the area's width, means the right edge.
    const double stretchEnd = endPixel == -1 || endPixel - startPixel >= width
                                  ? m_rect.right
                                  : m_rect.left + static_cast<double>(endPixel - startPixel);
    uint32_t first = 0;
    m_view->PixelToPositionEx(startPixel, first);
    const TDC& attributes = AttributeDC(dc);
    TimeGridSpacing spacing;
    double currentX = m_rect.left;
    double recordEnd = m_rect.left;
    m_recordStarted = false;
    for (uint32_t s = SegmentOf(first); s <= m_view->EndSegment(); ++s) {
        const AllChan* segment = m_view->Segment(s);
        if (!segment)
            break;
        short has = 0;
        recording->HasBlock(m_dataFlags, static_cast<int32_t>(s), m_channel, &has);
        if (!has)
            continue;
        // A later segment of the same record needs no work, because its grid already reaches to
        // the record's end.
        if (m_recordStarted && !segment->StartsLaterRecord()) {
            if (currentX > m_rect.right)
                break;
            continue;
        }
        // Finishes the record before while the scale still has that record's ticks; further down
        // they are replaced.
        if (m_recordStarted)
            DrawHorizontal(dc, pen, currentX, recordEnd);
        if (currentX > m_rect.right)
            break;
        // The first record starts at the first visible position, which may lie within the segment;
        // later ones start at their first tick.
        const uint32_t position = m_recordStarted ? PackPosition(s, 0) : std::max(first, PackPosition(s, 0));
        const double recordStart = m_rect.left + m_view->PositionToPixel(position) - startPixel;
        currentX = recordStart;
        recordEnd = m_rect.left + m_view->RecordEndPixel(s) - startPixel;
        m_recordStarted = true;
        spacing.Measure(attributes, segment->m_info.secsPerTick, m_view->TicksPerPixel());
        spacing.Position(*recording, position, recordStart, static_cast<uint32_t>(*m_display->TimeDisplay()),
                         m_timeOffset);
        Kel::COMPtr<IUnitsConversion> conversion;
        recording->GetUnitsConversion(m_dataFlags, static_cast<int32_t>(s), m_channel, conversion.ClearForOutput());
        m_scale.SetPixelScaleAndChannelScaling(m_factor, m_rawStart, conversion.get(), m_rect.Height());
        m_scale.ComputeTicks();
        if (!spacing.Drawable() || (style != kGridDotted && style != kGridDots))
            continue;
        // The extra pixel lets a line that falls on the last pixel of the stretch be drawn.
        const double limit = std::min({recordEnd, static_cast<double>(m_rect.right), stretchEnd + 1});
        PenSelection selected(dc, pen);
        const auto& ticks = m_scale.AllTicks();
        for (; spacing.nextX < limit; spacing.Advance()) {
            // The grid belongs to the record's data, never to the gap before it.
            if (spacing.nextX < recordStart)
                continue;
            const auto x = static_cast<int32_t>(spacing.nextX);
            if (style == kGridDotted) {
                dc.MoveTo(x, m_rect.top);
                dc.LineTo(x, m_rect.bottom);
            } else {
                for (size_t i = 1; i < ticks.size(); ++i) {
                    dc.MoveTo(x, m_rect.top + ticks[i]);
                    // LineTo() leaves out its end point, so this one-pixel line makes a single
                    // dot.
                    dc.LineTo(x, m_rect.top + ticks[i] + 1);
                }
            }
        }
    }
    // The last record has no successor to trigger its value lines, so they are drawn here.
    if (m_recordStarted)
        DrawHorizontal(dc, pen, currentX, std::min(recordEnd, stretchEnd + 1));
}

ChannelData::ChannelData(FloatingViewPos* view, int32_t channel, KymarDisplayInfo* display,
                         const ChannelDisplayOptions* options)
    : ViewPosDependentObject(view), m_display(display), m_recording(view ? view->Recording() : nullptr),
      m_options(options), m_graticle(view, display, channel), m_channel(channel)
{
}

// The graticle keeps its own rectangle; if the two differed, grid lines would no longer match the
// trace.
void ChannelData::SetRect(const TRect& rect)
{
    KymarDrawingObj::SetRect(rect);
    m_graticle.SetRect(rect);
}

// The graticle looks up blocks and units by itself, so the channel and, below, the data flags must
// change in both places.
void ChannelData::SetChannel(int32_t channel)
{
    m_channel = channel;
    m_graticle.SetChannel(channel);
}

void ChannelData::SetDataFlags(uint32_t flags)
{
    m_dataFlags = flags;
    m_graticle.SetDataFlags(flags);
}

// Option widths are meant for 96 dpi. On a display, widths up to 1 become a hairline; at 600 dpi a
// width of 1 becomes 6 (6.25 cut off). The factor does not drop below 1 on coarser devices.
int ChannelData::TraceLineWidth(TDC& dc, int32_t width)
{
    if (DrawsOnDisplay(dc) && width <= 1)
        return 0;
    const double scale = std::max(1.0, AttributeDC(dc).GetDeviceCaps(LOGPIXELSX) / static_cast<double>(kScreenDpi));
    return std::max(0, static_cast<int>(width * scale));
}

bool ChannelData::HasBlock(uint32_t segment) const
{
    short has = 0;
    m_recording->HasBlock(m_dataFlags, static_cast<int32_t>(segment), m_channel, &has);
    return has != 0;
}

int32_t ChannelData::YOf(float value) const
{
    // The sum is made in 64 bits so that top plus a very large row cannot overflow before it is
    // limited to 16000 either way.
    const int64_t y = int64_t{m_rect.top} + ValueToRowClamped(m_pixelFactor, m_pixelOffset, value);
    return static_cast<int32_t>(std::clamp<int64_t>(y, -kTraceYLimit, kTraceYLimit));
}

// Where a paint's trace starts and ends, and the segments it covers.
struct ChannelData::Stretch {
    uint32_t start = 0;
    double startX = 0;
    double endX = 0;
    uint32_t lastSegment = 0;
    uint32_t lastTick = 0;

    // The tick after the last one to read in the segment (to its end but in the last one).
    int32_t EndTick(const FloatingViewPos& view, uint32_t segment) const
    {
        // Segments before the last are read to their end. In the last one the end is exclusive and
        // held to the segment's length: lastTick 99 with 80 samples gives 80.
        if (segment != lastSegment)
            return BufferedFloatReader::kToSegmentEnd;
        return static_cast<int32_t>(std::min(lastTick + 1, view.SegmentLength(segment)));
    }
};

// Paints from back to front: grid, trace, comments. Without a view, its table or a recording
// nothing is drawn, which also lets the helpers use those pointers without checking them.
void ChannelData::Paint(TDC& dc, int32_t flags)
{
    if (!m_view || !m_view->HasTable() || !m_recording)
        return;
    const int32_t optionWidth = m_options ? m_options->SecondOption() : 1;
    const int width = TraceLineWidth(dc, optionWidth);
    ClipSelection clip(dc, m_rect);
    if (m_display && m_display->GridShown() && m_grid) {
        // The graticle expects the start value, which is the negative of the trace's offset.
        m_graticle.SetPixelScaling(m_pixelFactor, -m_pixelOffset);
        m_graticle.DrawGrid(dc, m_startPixel, m_endPixel);
    }
    {
        Stretch stretch;
        const double distance = m_view->PixelToPositionEx(m_startPixel, stretch.start);
        // Taken from the position found and not from the pixel asked for, so the first sample lies
        // at its true x, which may be a fraction or right of the edge.
        stretch.startX = m_rect.left + m_view->PositionToPixel(stretch.start) - m_startPixel;
        if (m_endPixel == -1 || m_endPixel - m_startPixel >= m_rect.Width())
            stretch.endX = m_rect.right;
        else
            stretch.endX = m_rect.left + static_cast<double>(m_endPixel - m_startPixel);
        const uint32_t end = m_view->EndPosition();
        stretch.lastSegment = SegmentOf(end);
        stretch.lastTick = TickOf(end);
        // A range that ends at a segment's first tick ends with the segment before.
        if (stretch.lastTick == 0 && stretch.lastSegment > SegmentOf(stretch.start)) {
            --stretch.lastSegment;
            // The limit of 1 stops an empty segment's length from wrapping round when 1 is
            // subtracted.
            stretch.lastTick = std::max<uint32_t>(m_view->SegmentLength(stretch.lastSegment), 1) - 1;
        }
        const uint32_t firstSegment = SegmentOf(stretch.start);
        const AllChan* segment = m_view->Segment(firstSegment);
        // The drawing loops mark records from the second segment on, so a first segment that
        // begins a later record gets its mark here. The gap is subtracted because the mark is
        // placed from the gap's left edge.
        if (m_startPixel > 0 && distance > 0 && segment && segment->StartsLaterRecord())
            DrawRecordStartMark(dc, stretch.startX - m_view->GapBefore(firstSegment), firstSegment);
        const COLORREF colour = m_options ? static_cast<COLORREF>(m_options->Colour()) : COLORREF{0};
        PenSelection pen(dc, TPen(TColor(colour), width));
        const int32_t style = m_options ? m_options->FirstOption() : kDrawStyleLines;
        // With more than one tick per pixel, lines are drawn as column extremes, so short peaks
        // still show. At a larger zoom, or in another style, the samples are drawn singly.
        if (m_view->TicksPerPixel() > 1 && style == kDrawStyleLines)
            DrawEnvelope(dc, stretch);
        else
            DrawSamples(dc, stretch);
    }
    ChannelCommentsOverlay overlay(m_view, m_channel, m_display, true, m_commentTexts);
    overlay.SetStretch(m_startPixel, m_endPixel);
    overlay.SetRect(m_rect);
    overlay.Paint(dc, flags);
}

// Goes from sample to sample with an x that may be fractional. The restart flag makes the next
// value a move instead of a line; it is set at the start, at a later record, at a missing block
// and at a NaN.
void ChannelData::DrawSamples(TDC& dc, const Stretch& stretch)
{
    const double pixelsPerTick = 1.0 / m_view->TicksPerPixel();
    const bool lines = (m_options ? m_options->FirstOption() : kDrawStyleLines) == kDrawStyleLines;
    bool restart = true;
    double x = stretch.startX;
    for (uint32_t s = SegmentOf(stretch.start); s <= stretch.lastSegment; ++s) {
        const AllChan* segment = m_view->Segment(s);
        if (!segment)
            break;
        if (s != SegmentOf(stretch.start)) {
            const double gapX = m_rect.left + m_view->SegmentStartPixel(s) - m_startPixel;
            if (gapX >= stretch.endX)
                break;
            if (segment->StartsLaterRecord()) {
                DrawRecordStartMark(dc, gapX, s);
                restart = true;
            }
            // Takes x afresh from the view at each segment, which skips the gap and drops the
            // rounding error built up by adding pixelsPerTick.
            x = gapX + m_view->GapBefore(s);
        }
        const uint32_t from = s == SegmentOf(stretch.start) ? stretch.start : PackPosition(s, 0);
        BufferedFloatReader reader(m_recording, m_channel, from, stretch.EndTick(*m_view, s), m_dataFlags, nullptr);
        if (!reader.HasValue()) {
            // No data in this segment: the line must not run across it to the next one.
            restart = true;
            continue;
        }
        do {
            if (x >= stretch.endX)
                return;
            const float value = reader.Value();
            const auto column = static_cast<int32_t>(std::floor(x));
            if (std::isnan(value)) {
                restart = true;
            } else if (!lines) {
                const int32_t y = YOf(value);
                dc.MoveTo(column, y);
                dc.LineTo(column, y + 1);
            } else if (restart) {
                dc.MoveTo(column, YOf(value));
                restart = false;
            } else {
                dc.LineTo(column, YOf(value));
            }
            // Missing samples move x on too, so the values after them keep their place in time.
            x += pixelsPerTick;
        } while (reader.Next());
    }
}

// Folds the samples due for each pixel column into a low and a high and draws them as one vertical
// line. A column can take samples from several reader runs, and from two segments when the record
// continues without a gap. The lambdas share the column, the sample count and the restart flag, so
// the order of their steps matters.
void ChannelData::DrawEnvelope(TDC& dc, const Stretch& stretch)
{
    const double ticksPerPixel = m_view->TicksPerPixel();
    const double pixelsPerTick = 1.0 / ticksPerPixel;
    const bool upward = m_pixelFactor >= 0;
    KymarBlockData::ColumnRange<float> range;
    int32_t taken = 0;
    bool restart = true;
    int32_t lastY = 0;
    float lastValue = 0;
    // The next sample's x, counted from the last restart so that no error builds up.
    double restartX = stretch.startX;
    int64_t sinceRestart = 0;
    auto sampleX = [&] { return restartX + static_cast<double>(sinceRestart) * pixelsPerTick; };
    // A column stands one pixel right of its first sample: with startX at 10.0 the first line is
    // at x 11 and covers the samples from 10 up to 11.
    auto column = static_cast<int32_t>(std::floor(stretch.startX)) + 1;
    const auto endColumn = static_cast<int32_t>(std::floor(stretch.endX));
    auto resetRange = [&] {
        range.Reset();
        taken = 0;
    };

    // A column's vertical line, joined to the one before; a missing sample makes a gap.
    auto finishColumn = [&](int32_t x) {
        float low = 0;
        float high = 0;
        // A range without a usable low and high draws nothing, and the next column starts with a
        // move, which leaves the gap visible.
        if (!range.Close(low, high)) {
            restart = true;
            taken = 0;
            return;
        }
        const int32_t yLow = YOf(low);
        const int32_t yHigh = YOf(high);
        const int32_t a = upward ? yLow : yHigh;
        const int32_t b = upward ? yHigh : yLow;
        if (restart) {
            dc.MoveTo(x, a);
        } else {
            // Carries the last sample's height across to this column before going up or down, so
            // neighbouring columns join where the signal left off and not at an extreme.
            dc.LineTo(x - 1, lastY);
            dc.LineTo(x, lastY);
        }
        dc.LineTo(x, a);
        dc.LineTo(x, b);
        lastY = YOf(lastValue);
        restart = false;
        taken = 0;
    };
    // The data stop within a column: what it holds stands as a line, and the trace restarts.
    auto finishPartial = [&](int32_t x) {
        if (taken > 0 && !range.IsGap()) {
            if (restart)
                dc.MoveTo(x, YOf(range.Low()));
            else
                dc.LineTo(x, YOf(range.Low()));
            dc.LineTo(x + 1, YOf(range.High()));
        }
        resetRange();
        restart = true;
    };

    BufferedFloatReader reader;
    uint32_t s = SegmentOf(stretch.start);
    bool hadData = reader.Open(m_recording, m_channel, stretch.start, stretch.EndTick(*m_view, s), m_dataFlags,
                               nullptr);
    enum class Next { kEnd, kContinued, kRestarted };
    // The current segment has no more samples: the next one joins on when it continues the
    // record with data, else the trace restarts after its gap.
    auto nextSegment = [&]() -> Next {
        // Passes over segments without data, marking new records on the way, until one opens or
        // the stretch ends.
        for (;;) {
            if (s >= stretch.lastSegment || !m_view->Segment(s + 1)) {
                finishPartial(column);
                return Next::kEnd;
            }
            ++s;
            const AllChan* segment = m_view->Segment(s);
            const double gapX = m_rect.left + m_view->SegmentStartPixel(s) - m_startPixel;
            if (gapX >= stretch.endX) {
                finishPartial(column);
                return Next::kEnd;
            }
            const bool opened = reader.Open(m_recording, m_channel, PackPosition(s, 0), stretch.EndTick(*m_view, s),
                                            m_dataFlags, nullptr);
            const int32_t gap = m_view->GapBefore(s);
            // The samples go on in the same column and the count since the last restart stays
            // valid, so a segment boundary inside a record does not show.
            if (gap == 0 && hadData && opened)
                return Next::kContinued;
            finishPartial(column);
            if (segment->StartsLaterRecord())
                DrawRecordStartMark(dc, gapX + 1, s);
            restartX = gapX + gap;
            sinceRestart = 0;
            // Jumps over the gap but does not go back: a column that has been passed is not drawn
            // twice.
            column = std::max(column, static_cast<int32_t>(std::floor(restartX)) + 1);
            hadData = opened;
            if (opened)
                return Next::kRestarted;
        }
    };
    // The number of samples between the next one's x and the column, rounded. At 2.5 ticks per
    // pixel the columns take 3, 2, 3, 2 and so on, because each surplus moves sampleX() on and
    // lowers the next count. It is held at 0 when the next sample lies beyond the column.
    auto due = [&] { return std::max(0, static_cast<int32_t>((column - sampleX()) * ticksPerPixel + 0.5)); };

    while (column <= endColumn) {
        int32_t need = due();
        while (need > 0) {
            if (!reader.HasValue()) {
                const Next next = nextSegment();
                if (next == Next::kEnd)
                    return;
                // A restart moves both the column and the sample positions, so the number still
                // needed is worked out again. When the record merely continues, the rest of the
                // old number stands.
                if (next == Next::kRestarted) {
                    if (column > endColumn)
                        return;
                    need = due();
                }
                continue;
            }
            // The column's share of the buffered values, taken as one run.
            int32_t count = 0;
            const float* run = reader.Run(count);
            // Takes no more than this column needs, leaving the rest of the run for the next. The
            // index count - 1 below needs at least one value: need is above 0, and HasValue() has
            // just held.
            count = std::min(count, need);
            range.Fold(run, run + count);
            lastValue = run[count - 1];
            taken += count;
            need -= count;
            sinceRestart += count;
            reader.Skip(count);
        }
        // A column for which no sample was due is left out, and the next one joins on to the last
        // height drawn.
        if (taken > 0)
            finishColumn(column);
        ++column;
    }
}

// Marks where a later record begins, with x at the left edge of the gap before it. A channel whose
// settings bit is not set gets a thick bar, if the display asks for bars; one whose bit is set
// gets a new value scale inside the gap.
void ChannelData::DrawRecordStartMark(TDC& dc, double x, uint32_t segmentIndex)
{
    const AllChan* segment = m_view->Segment(segmentIndex);
    if (!segment)
        return;
    const int32_t gap = m_view->GapBefore(segmentIndex);
    const int32_t millimetre = m_view->PixelsPerMillimetre();
    // Channel 3 reads bit 3. The range check comes first because shifting by a negative count or
    // by 32 and more is undefined.
    const bool changed = m_channel >= 0 && m_channel < 32 && ((segment->m_info.changedChannels >> m_channel) & 1) != 0;
    if (!changed) {
        if (!m_display || !m_display->LinesBetweenBlocks())
            return;
        const double before = 1.5 * millimetre;
        // With a gap of 40 and 4 pixels per millimetre, the bar stands at x + 34 if some channel
        // changed, leaving the left of the gap free, and at x + 6 otherwise.
        const auto barX = static_cast<int32_t>(segment->HasChangedChannels() ? x + gap - before : x + before);
        PenSelection pen(dc, TPen(TColor::Black, std::max(1, millimetre)));
        dc.MoveTo(barX, m_rect.top);
        dc.LineTo(barX, m_rect.bottom);
        return;
    }
    // A scale needs the block's units, so a segment without data for this channel gets none.
    if (!m_recordStartScales || !HasBlock(segmentIndex))
        return;
    Kel::COMPtr<IUnitsConversion> conversion;
    m_recording->GetUnitsConversion(m_dataFlags, static_cast<int32_t>(segmentIndex), m_channel, conversion.ClearForOutput());
    GapScale scale;
    const int32_t height = m_rect.Height();
    scale.SetPixelScaleAndChannelScaling(m_pixelFactor, -m_pixelOffset, conversion.get(), height);
    // The last pixel of the gap: x at 100 and a gap of 40 give 139, right beside the data at 140.
    const auto lineX = static_cast<int32_t>(x) + gap - 1;
    {
        PenSelection pen(dc, TPen(TColor::Black, 1));
        dc.MoveTo(lineX, m_rect.top);
        dc.LineTo(lineX, m_rect.bottom);
    }
    scale.Layout(TSize(gap, height));
    // The trace's own factor and offset are set once more after Layout(), so the scale is drawn
    // with the same value-to-row mapping as the samples beside it.
    scale.SetPixelScale(m_pixelFactor, -m_pixelOffset, height);
    scale.AnchorAt(lineX, m_rect.top);
    scale.CreateFonts(dc);
    scale.Draw(&dc, false);
}

} // namespace Kymar
