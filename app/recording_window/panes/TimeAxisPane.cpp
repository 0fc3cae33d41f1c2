/*
 * Draws the time axis with its ticks, labels and comment marks, and turns mouse input on it into
 * selection drags. Stored data is painted straight into the window. Live data goes into a ring
 * bitmap whose write column moves on as columns arrive, and Paint copies the ring to the window.
 * The tick iterator is kept between calls, so each batch of columns continues the tick spacing of
 * the one before. Mapping, selection and redraw requests belong to the enclosing section, which
 * this pane asks for them.
 */
#include "app/recording_window/panes/TimeAxisPane.h"

#include <algorithm>
#include <climits>
#include <string>

#include "app/data/comments/IKymarComment.h"
#include "app/data/recording/KymarMemData.h"
#include "app/data/segments/AllChan.h"
#include "app/documents/settings/DisplayInfo.h"
#include "app/recording_window/panes/ChannelDataPane.h"
#include "app/recording_window/panes/KymarWindowFace.h"
#include "app/recording_window/panes/SegmentComments.h"
#include "app/recording_window/panes/TimeScalePane.h"
#include "app/recording_window/panes/TopPane.h"
#include "framework/client/messages/Selection.h"
#include "platform/ui/Cursor.h"
#include "platform/ui/gdi/Pictures.h"

namespace Kymar {

namespace {

// Record number 0 is left out, so the first record gets no gap in front of it.
bool AxisRecordStart(const AllChan* segment)
{
    return segment && (segment->m_info.flags & kRecordStart) && segment->m_info.recordNumber != 0;
}

HCURSOR SizeCursor()
{
    static const HCURSOR cursor = LoadCursor(nullptr, IDC_SIZEWE);
    return cursor;
}

} // namespace

TimeAxisPane::TimeAxisPane(TimeScalePane& section) : TWindow(&section, nullptr, section.GetModule()), m_section(section)
{
    Attr.Style = WS_CHILD | WS_VISIBLE;
}

TimeAxisPane::~TimeAxisPane() = default;

// A ring alone is not enough: when the section stops following, the ring stays but Paint and the
// mouse handling treat the pane as stored.
bool TimeAxisPane::IsLive() const { return m_ring && m_section.Following(); }

void TimeAxisPane::SetLabelMargin(int margin)
{
    // StoredPaint uses the margin when it fills the ring, so an existing ring has to be made and
    // drawn again.
    m_margin = margin;
    if (m_ring)
        MakeRing();
}

void TimeAxisPane::SetupWindow()
{
    TWindow::SetupWindow();
    SizeCursor();
}

void TimeAxisPane::EvSize(UINT sizeType, const TSize& size)
{
    TWindow::EvSize(sizeType, size);
    m_size = size;
    // At least 1, because the ring arithmetic takes remainders by this width.
    m_ringWidth = std::max(1, size.cx);
    if (m_ring)
        MakeRing();
}

// Only a blank bitmap is made here; the request flag makes the next live Paint fill it through
// FullLiveRedraw. The new DC has none of the old one's settings, so it is prepared again.
void TimeAxisPane::MakeRing()
{
    const int width = std::max(1, m_size.cx);
    const int height = std::max(1, m_size.cy);
    m_ringWidth = width;
    m_ring = std::make_unique<Kel::ScreenBitMapDC>(width, height);
    m_ring->FillRect(TRect(0, 0, width, height), TColor::White);
    PrepareDc(*m_ring);
    m_section.AxisRedrawRequested() = true;
}

void TimeAxisPane::PrepareDc(TDC& dc) const
{
    dc.SelectObject(m_section.Font());
    // With centred alignment the x given to TextOut is the middle of the label, so a label and its
    // tick share one column.
    dc.SetTextAlign(TA_CENTER | TA_TOP);
    dc.SetTextColor(TColor::Black);
    dc.SetBkColor(TColor::White);
    dc.SelectObject(TPen(TColor::Black, 1));
}

void TimeAxisPane::StoredPaint(TDC& dc, const TRect& rect, bool intoRing)
{
    PrepareDc(dc);
    dc.FillRect(rect, TColor::White);
    PaneSpan span;
    // The span is widened so that labels centred just outside the rectangle still draw the part
    // that falls inside: columns 100 to 200 with margin 30 are walked from 70 to 230. Into the
    // ring the walk stops at the right edge, because the iterator left behind must continue
    // exactly there.
    const int to = rect.right + (intoRing ? 0 : m_margin);
    if (!m_section.PixelSpanToPositions(rect.left - m_margin, to, span))
        return;
    DrawTicks(dc, span, to, intoRing);
    const int band = m_section.CommentBandHalfWidth();
    DrawComments(dc, rect.left - band, rect.right + band);
}

void TimeAxisPane::DrawTicks(TDC& dc, PaneSpan& span, int endColumn, bool intoRing)
{
    KymarMemData* recording = m_section.Recording();
    if (!recording)
        return;
    const auto& segments = recording->Segments();
    TimeDivisionIterator iterator = span.iterator;
    int x = span.startColumn;
    int gapPart = span.gapPart;
    double offset = span.startPixel;
    // The countdown counts from 1: a value of 1 puts the next tick on column x itself.
    double tick = x + iterator.Countdown() - 1;
    for (uint32_t m = span.firstSegment; m <= span.lastSegment && m < segments.size(); ++m) {
        const AllChan* segment = segments[m].get();
        if (AxisRecordStart(segment) && offset == 0) {
            // A gap part of -1 means the whole gap lies ahead, so the iterator restarts at this
            // segment and x skips the full gap: x 100, gap 12 and countdown 5 give x 112 and a
            // tick at 116. Another nonzero part is added as it stands, and the span's iterator is
            // kept.
            if (gapPart == -1) {
                iterator = TimeDivisionIterator();
                iterator.Position(m_section.AxisContext(), m, 0);
            }
            if (gapPart != 0)
                x += gapPart == -1 ? m_section.GapOf(m) : gapPart;
            tick = x + iterator.Countdown() - 1;
        }
        const int segmentEnd = m_section.ToPaneX(m_section.SegmentEndPixel(m));
        // Finds the last segment of the same record, since a label may run across segments within
        // a record but not beyond the record's end.
        uint32_t k = m;
        while (k + 1 < segments.size() && !(segments[k + 1]->m_info.flags & kRecordStart))
            ++k;
        int recordEnd = m_section.ToPaneX(m_section.SegmentEndPixel(k));
        if (intoRing)
            recordEnd = std::min(recordEnd, endColumn);
        while (tick < segmentEnd && tick < endColumn) {
            bool longTick = false;
            const int column = static_cast<int>(tick);
            if (const char16_t* text = iterator.Next(longTick)) {
                const int length = static_cast<int>(std::char_traits<char16_t>::length(text));
                const int width = dc.GetTextExtent(text, length).cx;
                // A label is dropped when its whole width does not fit between the tick and the
                // record's end: 30 pixels at column 80 with the end at 100 is left out. The tick
                // line is drawn all the same.
                if (width < recordEnd - column)
                    dc.TextOut(column, kLabelRow, text, length);
            }
            dc.MoveTo(column, 0);
            dc.LineTo(column, longTick ? kLongTick : kShortTick);
            tick += iterator.Spacing();
        }
        // The next segment starts where this one ends, and a record start there takes its full
        // gap.
        x = segmentEnd;
        gapPart = -1;
        offset = 0;
    }
    const int spacing = std::max(1, iterator.Spacing());
    // Turns the first tick not drawn into a countdown for the columns that follow: tick 205, end
    // 200 and spacing 10 give 6, so five columns pass before the next tick.
    iterator.SetCountdown((static_cast<int>(tick) - endColumn) % spacing + 1);
    m_iterator = iterator;
}

void TimeAxisPane::DrawComments(TDC& dc, int from, int to)
{
    KymarMemData* recording = m_section.Recording();
    if (!recording)
        return;
    PaneSpan span;
    if (!m_section.PixelSpanToPositions(from, to, span))
        return;
    const bool showHidden = (m_section.CommentOptions() & 0x80000000u) != 0;
    m_drawnComments.clear();
    TEXTMETRICW metrics{};
    dc.GetTextMetrics(metrics);
    for (uint32_t segment = span.firstSegment; segment <= span.lastSegment; ++segment) {
        VisitSegmentComments(*recording, static_cast<int32_t>(segment), [&](const SegmentComment& entry) {
            // Comments tied to a channel are not for the axis, and the hidden kind shows only when
            // the top option bit is set. Returning true skips the comment and lets the walk go on.
            if (entry.channel != -1 || ((entry.flags & TKymarChannelDataPane::kCommentHiddenKind) && !showHidden))
                return true;
            const int x = m_section.PositionToPaneX(entry.position);
            // This relies on comments coming in order of position. Returning false ends the walk
            // of this segment only; the loop still visits the next one.
            if (x > to)
                return false;
            m_drawnComments[entry.number] = x;
            CommentDrawContext context;
            context.x = x;
            context.top = 0;
            context.bottom = m_size.cy;
            context.altBottom = metrics.tmHeight - 3;
            context.flags = kAxisCommentFlags;
            CommentDrawResult result;
            entry.comment->Draw(&dc, &dc, &context, &result, 0);
            return true;
        });
    }
}

void TimeAxisPane::Paint(TDC& dc, bool, TRect& rect)
{
    if (!IsLive()) {
        StoredPaint(dc, rect, false);
        return;
    }
    // Has to run before the copying below, because a full redraw moves the write column back to 0.
    if (m_section.AxisRedrawRequested())
        FullLiveRedraw();
    const int width = m_size.cx;
    const int height = m_size.cy;
    // In sweep mode 1 ring and window columns are the same. Otherwise the oldest column is the
    // write column, so the ring is unrolled in two pieces: with width 300 and write column 100,
    // ring columns 100 to 299 go to 0 to 199, and 0 to 99 go to 200 to 299.
    if (m_section.SweepMode() == 1) {
        dc.BitBlt(0, 0, width, height, *m_ring, 0, 0, SRCCOPY);
    } else {
        dc.BitBlt(0, 0, width - m_writeColumn, height, *m_ring, m_writeColumn, 0, SRCCOPY);
        if (m_writeColumn > 0)
            dc.BitBlt(width - m_writeColumn, 0, m_writeColumn, height, *m_ring, 0, 0, SRCCOPY);
    }
}

// ---- live -----------------------------------------------------------------------------------

void TimeAxisPane::FullLiveRedraw()
{
    m_section.AxisRedrawRequested() = false;
    if (!m_ring)
        return;
    // The stored picture is drawn with ring column equal to window column, so writing starts over
    // at 0.
    m_writeColumn = 0;
    m_sweepOffset = 0;
    m_lead = 0;
    m_sweepStart = m_size.cx;
    StoredPaint(*m_ring, TRect(0, 0, m_size.cx, m_size.cy), true);
    // StoredPaint leaves an iterator for stored segments. While a live record shows, it is
    // replaced by one placed at the live record's present length in pixels, from which
    // DrawNewColumns goes on.
    if (m_section.ShowsLiveRecord()) {
        m_iterator = TimeDivisionIterator();
        m_iterator.Position(m_section.AxisContext(), TimeDivisionIterator::kLiveSegment,
                            m_section.LiveTicks() / m_section.TicksPerPixel());
    }
}

void TimeAxisPane::OnSamplingStarted()
{
    // The ring comes first because IsLive is false without one.
    MakeRing();
    m_writeColumn = 0;
    m_sweepOffset = 0;
    m_sweepStart = m_size.cx;
    m_pendingComments.clear();
    if (IsLive()) {
        m_lead = 0;
        FullLiveRedraw();
        if (GetHandle())
            Invalidate(false);
    }
}

void TimeAxisPane::OnRecordStarted(bool recordStartedFlag)
{
    // Only notes the start. The gap and the new tick count wait for OnBlockAdded, which receives
    // the segment they depend on.
    m_keepLiveSegment = !recordStartedFlag;
    m_firstBlockPending = true;
}

void TimeAxisPane::ClearRingColumns(int from, int count)
{
    const int width = m_ringWidth;
    if (!m_ring || width <= 0 || count <= 0)
        return;
    count = std::min(count, width);
    // Brings any column into the ring, negative ones too: with width 300, -20 becomes 280.
    // Clearing 50 columns from there fills 280 to 299 and then 0 to 29.
    from = ((from % width) + width) % width;
    const int first = std::min(count, width - from);
    m_ring->FillRect(TRect(from, 0, from + first, m_size.cy), TColor::White);
    if (count > first)
        m_ring->FillRect(TRect(0, 0, count - first, m_size.cy), TColor::White);
}

void TimeAxisPane::DrawRecordStart(IAllChan* live)
{
    KymarMemData* recording = m_section.Recording();
    const AllChan* segment = dynamic_cast<AllChan*>(live);
    // If the interface is null or not an AllChan, the recording's template supplies the record
    // facts instead.
    if (!segment && recording)
        segment = &recording->Template();
    if (!AxisRecordStart(segment) || m_ringWidth <= 0)
        return;
    const int gap = segment->m_info.changedChannels ? m_section.ScaleGap() : m_section.RecordGap();
    // The gap is cleared and left without ticks, and the write column wraps: 295 plus a gap of 12
    // in a ring of 300 becomes 7.
    ClearRingColumns(m_writeColumn, gap);
    m_writeColumn = (m_writeColumn + gap) % m_ringWidth;
}

void TimeAxisPane::OnBlockAdded(IAllChan* segment)
{
    // Acts on the first block after a record start only. The gap is written before the iterator
    // restarts at 0, so ticks count from the record's beginning and not from the gap. A held
    // segment stays until OnRecordEnded.
    if (m_firstBlockPending) {
        if (m_keepLiveSegment)
            m_heldSegment = segment;
        if (IsLive()) {
            DrawRecordStart(segment);
            m_iterator = TimeDivisionIterator();
            m_iterator.Position(m_section.AxisContext(), TimeDivisionIterator::kLiveSegment, 0);
        }
    }
    m_firstBlockPending = false;
}

void TimeAxisPane::DrawNewColumns(int32_t columns, bool)
{
    const int width = m_ringWidth;
    if (!m_ring || width <= 0 || columns <= 0)
        return;
    // Columns beyond one full turn would be overwritten at once, so 1000 columns in a ring of 300
    // skip 700. The iterator skips the same number to keep the ticks in place.
    if (columns > width) {
        const int skipped = columns - width;
        m_iterator.SkipPixels(skipped);
        m_writeColumn = (m_writeColumn + skipped) % width;
        columns = width;
    }
    ClearRingColumns(m_writeColumn, columns);
    PrepareDc(*m_ring);
    // Here c is the next tick's offset within this batch. With countdown 6, spacing 8 and 20
    // columns, ticks fall at 5 and 13, and c ends at 21. The countdown then becomes 2, which puts
    // the next tick at offset 1 of the next batch.
    int c = m_iterator.Countdown() - 1;
    while (c < columns) {
        bool longTick = false;
        const int column = (m_writeColumn + c) % width;
        if (const char16_t* text = m_iterator.Next(longTick))
            m_ring->TextOut(column, kLabelRow, text);
        m_ring->MoveTo(column, 0);
        m_ring->LineTo(column, longTick ? kLongTick : kShortTick);
        c += std::max(1, m_iterator.Spacing());
    }
    m_iterator.SetCountdown(c - columns + 1);
    m_writeColumn = (m_writeColumn + columns) % width;
    // The count is taken beforehand, so each waiting comment is looked at once even though those
    // still beyond the right edge go back into the queue, in their old order. Comments wholly past
    // the left edge are dropped. The write column has already moved on, as DrawCommentIntoRing
    // needs.
    for (size_t i = m_pendingComments.size(); i > 0; --i) {
        Kel::COMPtr<IKymarComment> comment = m_pendingComments.front();
        m_pendingComments.pop_front();
        uint32_t position = 0;
        comment->GetPosition(&position);
        const int x = m_section.PositionToPaneX(position);
        if (x - m_section.CommentBandHalfWidth() > m_size.cx)
            m_pendingComments.push_back(comment);
        else if (x + m_section.CommentBandHalfWidth() >= 0)
            DrawCommentIntoRing(comment.get(), x);
    }
}

void TimeAxisPane::OnTicksAdded(int32_t columns)
{
    if (m_section.SweepMode() == 1 && m_size.cx > 0)
        m_sweepOffset = (m_sweepOffset + columns) % m_size.cx;
    DrawNewColumns(columns, false);
}

void TimeAxisPane::OnRecordEnded(int32_t columns)
{
    if (IsLive())
        DrawNewColumns(columns, false);
    m_keepLiveSegment = false;
    m_heldSegment = nullptr;
}

void TimeAxisPane::EndLiveDrawing(bool noFinalBlit)
{
    if (!noFinalBlit && IsLive())
        CopyRingToWindow();
    // Without a ring IsLive is false, so the repaint requested below comes from stored data.
    m_ring.reset();
    m_pendingComments.clear();
    if (GetHandle())
        Invalidate(false);
}

void TimeAxisPane::CopyRingToWindow()
{
    // Nothing is copied here; the invalidated window gets the ring in its next Paint.
    if (m_ring && GetHandle())
        Invalidate(false);
}

void TimeAxisPane::DrawCommentAt(IKymarComment* comment, int32_t x, uint32_t)
{
    if (!comment || !m_ring)
        return;
    // While others wait, a visible comment queues behind them too, which keeps the drawing order.
    // DrawNewColumns empties the queue.
    if (!m_pendingComments.empty() || x - m_section.CommentBandHalfWidth() > m_size.cx) {
        m_pendingComments.emplace_back(comment);
        return;
    }
    DrawCommentIntoRing(comment, x);
}

void TimeAxisPane::DrawCommentIntoRing(IKymarComment* comment, int32_t x)
{
    const int width = m_ringWidth;
    CommentDrawContext context;
    context.top = 0;
    context.bottom = m_size.cy;
    context.flags = kAxisCommentFlags;
    CommentDrawResult result;
    // Draws at the ring column and again one turn to the left, so a mark across the seam gets both
    // parts. With width 300, write column 100 and a band of 10, x 198 is drawn at 298 and -2,
    // while x 250 is drawn at 50 only.
    for (const int shift : {m_writeColumn, m_writeColumn - width}) {
        context.x = x + shift;
        if (context.x + m_section.CommentBandHalfWidth() < 0 || context.x - m_section.CommentBandHalfWidth() > width)
            continue;
        comment->Draw(m_ring.get(), m_ring.get(), &context, &result, 0);
    }
    // Comments draw with the ring's own DC and may change its settings, so the axis font, pen and
    // alignment are selected again.
    PrepareDc(*m_ring);
}

// ---- pointer --------------------------------------------------------------------------------

LRESULT TimeAxisPane::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam)
{
    // The casts to short keep the sign: under mouse capture a point left of the pane arrives as
    // 0xFFFB and has to become -5.
    const TPoint point(static_cast<short>(LOWORD(static_cast<DWORD>(lParam))),
                       static_cast<short>(HIWORD(static_cast<DWORD>(lParam))));
    KymarWindowFace& view = m_section.View();
    switch (msg) {
    case WM_ERASEBKGND:
        // Reports the background as erased, since Paint covers it itself and a separate erase
        // would flicker.
        return 1;
    case WM_LBUTTONDOWN:
        LButtonDown(point, static_cast<UINT>(wParam));
        return 0;
    case WM_LBUTTONUP:
        LButtonUp(point);
        return 0;
    case WM_MOUSEMOVE:
        MouseMove(point);
        return 0;
    case WM_LBUTTONDBLCLK:
        if (!view.WindowDocument().IsSetSelectionDialogActive() && !IsLive())
            m_section.SelectRecordAt(point.x);
        return 0;
    case WM_SETCURSOR:
        if (IsLive() || LOWORD(static_cast<DWORD>(lParam)) != HTCLIENT)
            break;
        {
            // WM_SETCURSOR carries no position, so the pointer is read from the screen and
            // converted.
            POINT at{0, 0};
            GetCursorPos(&at);
            ScreenToClient(GetHandle(), &at);
            m_section.UpdateMouseCursor(TPoint(at.x, at.y), SizeCursor(), -1);
        }
        return 1;
    default:
        break;
    }
    return TWindow::WindowProc(msg, wParam, lParam);
}

void TimeAxisPane::LButtonDown(const TPoint& point, UINT keys)
{
    KymarWindowFace& view = m_section.View();
    if (IsLive()) {
        if (KymarWinTopPane* top = view.TopPane())
            top->SetChannelChoice(0);
        return;
    }
    SetFocus();
    m_section.EraseCursorPoints();
    m_section.ReleaseEventTip();
    // A shown tip takes the mouse capture and no drag starts; LButtonUp then closes the tip.
    if (m_section.ShowEventTip(point, -1, true)) {
        SetCapture(GetHandle());
        return;
    }
    KymarMemData* recording = m_section.Recording();
    IAutoKymarSelection* selection = m_section.Selection();
    const bool dialog = view.WindowDocument().IsSetSelectionDialogActive();
    ULONG start = 0;
    ULONG end = 0;
    VARIANT_BOOL any = VARIANT_FALSE;
    if (selection) {
        selection->HasSelection(&any);
        selection->GetRange(&start, &end);
    }
    // Kind 0 starts a new selection, 1 moves the start of the present one and 2 its end, whichever
    // side of the middle was pressed. For ticks 1000 to 2000 the middle is 1500, so a press at
    // 1600 gives 2. With the selection dialog open, 4 and 5 stand for these two.
    int kind = 0;
    if (((keys & MK_SHIFT) || dialog) && any && recording) {
        int32_t x = point.x;
        uint32_t segment = 0;
        int32_t tick = 0;
        uint32_t position = 0;
        m_section.PaneXToPosition(x, segment, tick, position);
        const int64_t middle = (recording->PositionToGlobalTick(start) + recording->PositionToGlobalTick(end)) / 2;
        kind = recording->PositionToGlobalTick(position) > middle ? 2 : 1;
    }
    if (dialog && any)
        kind = kind == 2 ? 5 : 4;
    // The anchor is the edge that stays put: the end for kind 1, the start for kind 2. For the
    // other kinds it is the pressed column.
    int anchor = point.x;
    if (kind == 1)
        anchor = m_section.ToPaneX(m_section.SelectionEndPixel());
    else if (kind == 2)
        anchor = m_section.ToPaneX(m_section.SelectionStartPixel());
    m_section.BeginSelectionDrag(anchor, false);
    // The inner max keeps the upper bound from falling below the lower one at zero width, which
    // std::clamp does not allow.
    m_section.DragSelectionTo(std::clamp(point.x, 0, std::max(0, m_size.cx - 1)));
    m_dragKind = kind;
    m_dragging = true;
    SetCapture(GetHandle());
}

void TimeAxisPane::MouseMove(const TPoint& point)
{
    KymarWindowFace& view = m_section.View();
    if (!m_dragging) {
        if (view.CursorReadoutOn() && !IsLive() && !view.PaintPending())
            m_section.TrackCursor(point.x);
        return;
    }
    const int width = m_size.cx;
    // Outside the pane the view scrolls by the overshoot: at width 300, x 310 moves it by 11 and x
    // -5 by -5. The drag itself then stays on the nearest column inside.
    if (point.x >= width)
        m_section.MoveRightEdge(point.x - width + 1, true);
    else if (point.x < 0)
        m_section.MoveRightEdge(point.x, true);
    const int x = std::clamp(point.x, 0, std::max(0, width - 1));
    m_section.DragSelectionTo(x);
    m_section.TrackCursor(x);
}

void TimeAxisPane::LButtonUp(const TPoint&)
{
    if (m_section.EventTipShown() && !IsLive()) {
        m_section.ReleaseEventTip();
        ReleaseCapture();
        return;
    }
    if (!m_dragging)
        return;
    m_dragging = false;
    ReleaseCapture();
    // Sends the kind chosen at the press, so releasing Shift during the drag changes nothing.
    m_section.SendSelectionChange(m_dragKind);
    m_section.TrackCursorAtMouse(true);
}

// ---- marker target --------------------------------------------------------------------------

bool TimeAxisPane::HitTestEvent(const TPoint& point, IKymarComment** event, int32_t& x, int32_t& height)
{
    return m_section.HitTestEvent(point, -1, event, x, height);
}

bool TimeAxisPane::GetMarkerPosition(const TPoint&, uint32_t&, int32_t& channel)
{
    // The axis belongs to no single channel, so it answers -1, the channel value DrawComments
    // looks for. The position argument is left untouched.
    channel = -1;
    return true;
}

bool TimeAxisPane::TrackMarker(const TPoint& point)
{
    m_section.TrackCursor(point.x);
    return true;
}

} // namespace Kymar
