/*
 * Turns recording positions into clock times and paints the horizontal time axis with its ticks,
 * labels and comments. Position queries go through HoldsPosition first, then let the recording
 * fill a ClockTime in the display's time mode and add m_timeOffset. Painting measures the tick and
 * text sizes for the device, converts the visible pixel span to positions through the view, and
 * walks the segments record by record. View pixels become axis pixels by subtracting m_startPixel,
 * so the queries need only a recording while the drawing also needs a view with a table.
 */
#include "app/recording_window/drawing/TimeScale.h"

#include <algorithm>

#include "app/data/recording/KymarMemData.h"
#include "app/documents/settings/DisplayInfo.h"
#include "app/recording_window/drawing/ChannelData.h"
#include "app/recording_window/drawing/CommentMarks.h"
#include "app/recording_window/drawing/FloatingViewPos.h"
#include "base/text/MemStreamBuf.h"
#include "base/time/ClockTime.h"

namespace Kymar {

namespace {

constexpr double kAxisMillimetresPerInch = 0.03937008;
constexpr int kLabelPoints = 10;

} // namespace

TimeAxisMetrics MeasureTimeAxis(const TDC* dc)
{
    TScreenDC screen;
    const TDC& device = dc ? AttributeDC(const_cast<TDC&>(*dc)) : static_cast<const TDC&>(screen);
    TimeAxisMetrics m;
    const auto p = static_cast<int32_t>(device.GetDeviceCaps(LOGPIXELSY) * kAxisMillimetresPerInch);
    m.majorTick = std::max(p, 3);
    m.minorTick = std::max(static_cast<int32_t>(0.375 * p), 2);
    m.labelTop = static_cast<int32_t>(0.5 * p) + m.majorTick;
    int height = 0;
    MakeGuiFont(device, kLabelPoints, 0, &height);
    m.textHeight = height;
    m.twoMillimetres = 2 * p;
    m.totalHeight = m.textHeight + m.twoMillimetres + m.majorTick;
    return m;
}

// The caller sets metrics->size to the bytes it has room for; it limits the copy, so a shorter
// structure gets only the fields that fit.
HRESULT GetTimeAxisMetrics(const TDC* dc, TimeAxisMetrics* metrics)
{
    if (!metrics)
        return E_POINTER;
    // Must precede the cast to size_t, where a negative size would become huge and pass as full
    // room.
    if (metrics->size < 0)
        return E_INVALIDARG;
    const TimeAxisMetrics measured = MeasureTimeAxis(dc);
    constexpr size_t kHead = offsetof(TimeAxisMetrics, majorTick);
    const size_t room = std::min(static_cast<size_t>(metrics->size), sizeof(TimeAxisMetrics));
    // Fields before majorTick, size among them, keep the caller's values. A size that ends there
    // still returns S_OK with nothing written.
    if (room > kHead) {
        std::memcpy(reinterpret_cast<char*>(metrics) + kHead, reinterpret_cast<const char*>(&measured) + kHead,
                    room - kHead);
    }
    return S_OK;
}

// The recording is fetched from the view only here; with no view it is null and HoldsPosition
// refuses every position.
KymarTimeScale::KymarTimeScale(KymarDisplayInfo* display, FloatingViewPos* view)
    : ViewPosDependentObject(view), m_display(display), m_recording(view ? view->Recording() : nullptr)
{
}

bool KymarTimeScale::HoldsPosition(uint32_t position) const
{
    if (!m_recording || SegmentOf(position) >= m_recording->Segments().size())
        return false;
    // The comparison is inclusive, so the position just after a segment's last tick still counts:
    // with length 1000, tick 1000 is accepted and 1001 is not.
    return TickOf(position) <= m_recording->Segments()[SegmentOf(position)]->m_info.length;
}

// On false, seconds is left unchanged.
bool KymarTimeScale::PositionToTime(uint32_t position, double& seconds) const
{
    if (!HoldsPosition(position))
        return false;
    ClockTime clock;
    clock.modeWord = m_display ? static_cast<uint32_t>(*m_display->TimeDisplay()) : ClockTime::kFromRecordStart;
    if (!m_recording->FormatPositionTime(position, clock))
        return false;
    clock.AddSeconds(m_timeOffset);
    seconds = clock.TotalSeconds(0);
    return true;
}

bool KymarTimeScale::FormatTime(uint32_t position, uint32_t flags, Kel::String& text) const
{
    if (!HoldsPosition(position))
        return false;
    ClockTime clock;
    clock.modeWord = m_display ? static_cast<uint32_t>(*m_display->TimeDisplay()) : ClockTime::kFromRecordStart;
    // Shows as many decimals as the segment's tick duration calls for: an exponent of -3 gives 3
    // decimals, zero or above gives none.
    const int e = LeastDigitExponent(m_recording->Segments()[SegmentOf(position)]->m_info.secsPerTick);
    clock.decimals = e < 0 ? -e : 0;
    if (!m_recording->FormatPositionTime(position, clock))
        return false;
    clock.AddSeconds(m_timeOffset);
    Kel::OStringStream out;
    clock.Format(out, clock.displayFlags | flags);
    text = out.str();
    return true;
}

// x0 and x1 count from m_startPixel, and the lines are drawn in those same coordinates, without
// the m_rect.left that Paint adds.
void KymarTimeScale::DrawCommentLines(TDC& dc, int32_t x0, int32_t x1, int32_t y0, int32_t y1)
{
    if (!m_showComments || !m_view || !m_view->HasTable())
        return;
    uint32_t first = 0;
    uint32_t last = 0;
    m_view->PixelToPositionEx(static_cast<double>(m_startPixel) + x0, first);
    m_view->PixelToPositionEx(static_cast<double>(m_startPixel) + x1, last);
    CommentWalker walker;
    if (!walker.Start(m_recording, m_view, first, last, -1, true))
        return;
    PenSelection pen(dc, TPen(TColor::Black, 1, PS_DOT));
    // Start has already found the first comment, so it is drawn before Next is asked for another.
    do {
        const auto x = static_cast<int32_t>(walker.CurrentPixel() - m_startPixel);
        dc.MoveTo(x, y0);
        dc.LineTo(x, y1);
    } while (walker.Next());
}

void KymarTimeScale::Paint(TDC& dc, int32_t flags)
{
    if (!m_view || !m_view->HasTable() || !m_recording)
        return;
    const TimeAxisMetrics metrics = MeasureTimeAxis(&dc);
    const int32_t width = m_rect.Width();
    // An end pixel of -1 means no limit. With start 100 and width 500, an end of 400 gives 300,
    // while 700 is cut to 500.
    const int32_t rightEnd =
        m_endPixel == -1 || m_endPixel - m_startPixel >= width ? width : m_endPixel - m_startPixel;
    uint32_t first = 0;
    uint32_t last = 0;
    m_view->PixelToPositionEx(m_startPixel, first);
    m_view->PixelToPositionEx(static_cast<double>(m_startPixel) + rightEnd, last);
    const double right = std::min<double>(m_rect.right, m_rect.left + static_cast<double>(rightEnd));
    {
        PenSelection pen(dc, TPen(TColor::Black, 1));
        ClipSelection clip(dc, m_rect);
        const auto font = MakeGuiFont(AttributeDC(dc), kLabelPoints, 0);
        FontSelection selectedFont(dc, *font);
        TextAlignSelection align(dc, TA_TOP | TA_CENTER);
        const int previousMode = dc.SetBkMode(TRANSPARENT);
        const TDC& attributes = AttributeDC(dc);
        const uint32_t timeSettings =
            m_display ? static_cast<uint32_t>(*m_display->TimeDisplay()) : ClockTime::kFromRecordStart;
        TimeGridSpacing spacing;
        bool started = false;
        for (uint32_t s = SegmentOf(first); s <= SegmentOf(last); ++s) {
            const AllChan* segment = m_view->Segment(s);
            if (!segment)
                break;
            // Segments that continue a record are passed over, since the tick loop below already
            // runs to that record's end.
            if (started && !segment->StartsLaterRecord())
                continue;
            // The first record starts at the left edge's position, perhaps midway through; later
            // ones start at tick 0 of their segment.
            const uint32_t position = started ? PackPosition(s, 0) : first;
            started = true;
            const double recordStart = m_rect.left + m_view->PositionToPixel(position) - m_startPixel;
            if (recordStart >= right)
                break;
            const double recordEnd = m_rect.left + m_view->RecordEndPixel(s) - m_startPixel;
            // Measured anew for each record, because the tick duration comes from its segment.
            spacing.Measure(attributes, segment->m_info.secsPerTick, m_view->TicksPerPixel());
            spacing.Position(*m_recording, position, recordStart, timeSettings, m_timeOffset);
            if (!spacing.Drawable())
                continue;
            // Skipped ticks still pass through Advance, which keeps the stepping in order.
            for (; spacing.nextX < right && spacing.nextX < recordEnd; spacing.Advance()) {
                // The record's ticks begin with its data, never in the gap before it.
                if (spacing.nextX < recordStart)
                    continue;
                const auto x = static_cast<int32_t>(spacing.nextX);
                int32_t length = metrics.minorTick;
                if (spacing.StepIsMajor()) {
                    const char16_t* label = spacing.time.ToText();
                    dc.TextOut(x, m_rect.top + metrics.labelTop, label);
                    length = metrics.majorTick;
                }
                dc.MoveTo(x, m_rect.top);
                dc.LineTo(x, m_rect.top + length);
            }
        }
        dc.SetBkMode(previousMode);
    }
    // Comments go on after the ticks, once the block above has released its pen, font and clip
    // selections.
    if (m_display && m_display->ShowComments() && m_showComments) {
        ChannelCommentsOverlay overlay(m_view, -1, m_display, true, false);
        overlay.SetStretch(m_startPixel, m_endPixel);
        overlay.SetRect(m_rect);
        ClipSelection clip(dc, m_rect);
        overlay.Paint(dc, flags);
    }
}

} // namespace Kymar
