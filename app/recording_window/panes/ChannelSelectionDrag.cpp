/*
 * Turns a mouse press in a channel data pane into a new selection message for the document. Drag
 * and DragFixedDuration first let WaitForDragStart tell click, hold and drag apart, then run their
 * own message loop in which TakeMessages, ClampAndScroll and ShowTracker follow the pointer until
 * the button comes up. The time span is kept in global pixels (m_anchorPixel, m_movingPixel) and
 * the value band in raw units (m_value), and both become data positions and a channel extent after
 * the loop. m_buttonDown ends the loops, and the button-up itself is left in the queue for the
 * pane.
 */
#include "app/recording_window/panes/ChannelSelectionDrag.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "app/data/recording/KymarMemData.h"
#include "app/recording_window/panes/ChannelDataPane.h"
#include "app/recording_window/panes/KymarWindowFace.h"
#include "app/recording_window/panes/TimeScalePane.h"
#include "framework/client/messages/DocumentMessages.h"
#include "platform/kernel/TickCount.h"
#include "platform/ui/Accelerator.h"
#include "platform/ui/MessageQueue.h"
#include "platform/ui/Window.h"

namespace Kymar {

namespace {

// One clock serves every drag in the process; while the function is empty, Now falls back to
// GetTickCount.
std::function<DWORD()>& TickSource()
{
    static std::function<DWORD()> source;
    return source;
}

// Callers must compare times by unsigned subtraction, which stays right when the counter wraps:
// from 0xFFFFFF00 to 0x00000100 is 0x200, or 512 ms.
DWORD Now() { return TickSource() ? TickSource()() : GetTickCount(); }

bool IsPointSelection(IAutoKymarSelection* selection)
{
    VARIANT_BOOL point = VARIANT_FALSE;
    return selection && SUCCEEDED(selection->IsPoint(&point)) && point;
}

// The mouse messages whose point is in client coordinates.
bool IsMouseMessage(UINT message) { return message >= WM_MOUSEMOVE && message <= WM_MBUTTONDBLCLK; }

// A selection message the drag fills in; null when it cannot be made.
struct NewSelection {
    // message points into the object that held keeps, so it must not outlive held. It is set in
    // the body because held has to exist first.
    NewSelection() : held((new SelectionMessage())->AsMessage())
    {
        message = dynamic_cast<SelectionMessage*>(static_cast<ISettingsMessage*>(held.get()));
    }
    Kel::COMPtr<IMessage> held;
    SelectionMessage* message = nullptr;
};

} // namespace

// Both outputs are cleared before anything can fail, so on each early return the caller reads 0
// ticks and 0 seconds per tick. The rate comes from the segment of the start alone, even if the
// end lies in another one.
double GetSelectionDuration(KymarMemData* recording, IAutoKymarSelection* selection, int64_t& ticks,
                            double& secondsPerTick)
{
    ticks = 0;
    secondsPerTick = 0;
    ULONG start = 0;
    ULONG end = 0;
    if (!recording || !selection || FAILED(selection->GetRange(&start, &end)))
        return 0;
    int32_t first = 0;
    int32_t last = 0;
    if (FAILED(recording->PositionToTick(start, &first)) || FAILED(recording->PositionToTick(end, &last)))
        return 0;
    // Widened before subtracting, since the difference of two 32-bit ticks may not fit in 32 bits.
    ticks = int64_t{last} - first;
    recording->GetSegmentSecsPerTick(static_cast<int32_t>(SegmentOf(start)), &secondsPerTick);
    return static_cast<double>(ticks) * secondsPerTick;
}

// Where the pointer is, as the messages the drag takes report it (pane coordinates).
struct ChannelSelectionDrag::Pointer {
    TPoint at;
    bool moved = false;
};

void ChannelSelectionDrag::SetTickSource(std::function<DWORD()> ticks) { TickSource() = std::move(ticks); }

ChannelSelectionDrag::ChannelSelectionDrag(KymarWindowFace& view, TKymarChannelDataPane& pane, TimeScalePane& section,
                                           int32_t channel)
    : m_view(view), m_pane(pane), m_section(section), m_channel(channel)
{
}

IAutoKymarSelection* ChannelSelectionDrag::Selection() const { return m_view.CurrentSelection(); }

KymarMemData* ChannelSelectionDrag::Recording() const { return m_view.Recording(); }

bool ChannelSelectionDrag::IsSetSelectionDialogActive() const
{
    return m_view.WindowDocument().IsSetSelectionDialogActive();
}

// A missing selection or a failed query counts as not selected, so callers need no null check
// before using Selection() once this returns true.
bool ChannelSelectionDrag::SelectionHoldsChannel() const
{
    VARIANT_BOOL selected = VARIANT_FALSE;
    IAutoKymarSelection* selection = Selection();
    return selection && SUCCEEDED(selection->IsChannelSelected(m_channel, &selected)) && selected;
}

// Pane columns count from the left edge, global pixels from the start of the recording. With the
// right edge at 1000 and a width of 400, pane column 50 is global pixel 650. The result changes
// with every scroll, so it has to be computed after ClampAndScroll.
int32_t ChannelSelectionDrag::GlobalPixel(int32_t x) const { return m_section.RightEdge() + x - m_section.Width(); }

// The factor is negative when values grow upwards: at -2 pixels per raw unit and 100 at the top,
// row 20 is 20 / -2 + 100 = 90. A zero factor would divide by zero, so each row then gives the top
// value.
double ChannelSelectionDrag::RawAtRow(int32_t row) const
{
    const double factor = m_pane.PixelsPerRawUnit();
    return factor != 0 ? row / factor + m_pane.RawAtTop() : m_pane.RawAtTop();
}

int32_t ChannelSelectionDrag::RowOfRaw(double raw) const { return m_pane.RowOf(raw); }

// ---- band and pixels ------------------------------------------------------------------------

void ChannelSelectionDrag::SetValueRangeFromRows(int32_t anchorRow, int32_t movingRow)
{
    m_anchorRow = anchorRow;
    m_movingRow = movingRow;
    // Remembers which end of m_value belongs to the anchor: index 0 holds the upper row, so with
    // the pointer above the anchor the anchor's value is at index 1. Drag needs this to put back
    // the exact value of a kept edge.
    m_rowsInverted = movingRow < anchorRow;
    // The band covers the rows the pointer travelled, the lower one included: a level
    // drag selects the row it ran along, not an empty band.
    m_value[0] = RawAtRow(std::min(anchorRow, movingRow));
    m_value[1] = RawAtRow(std::max(anchorRow, movingRow) + 1);
}

// Keeps the upper row's value first, as SetValueRangeFromRows does: with values growing upwards
// the band is 32000 to -32000, otherwise -32000 to 32000.
void ChannelSelectionDrag::SetFullValueRange()
{
    const bool growsUpwards = m_pane.PixelsPerRawUnit() < 0;
    SetValueRange(growsUpwards ? kWholeRange : -kWholeRange, growsUpwards ? -kWholeRange : kWholeRange);
}

void ChannelSelectionDrag::SetValueRange(double first, double second)
{
    m_value[0] = first;
    m_value[1] = second;
}

void ChannelSelectionDrag::TakePaneValueRange() { m_pane.GetValueRange(m_value); }

// Zeroed first, so a pane whose channel is not selected ends with two equal values and HasBand is
// false.
void ChannelSelectionDrag::TakeSelectionValueRange()
{
    m_value[0] = m_value[1] = 0;
    if (SelectionHoldsChannel())
        Selection()->GetChannelInfo(m_channel, &m_value[0], &m_value[1]);
}

void ChannelSelectionDrag::SetStartPixel(int32_t pixel) { m_anchorPixel = m_movingPixel = pixel; }

// Stores the length in seconds, not ticks, because the selection may be moved to a segment with
// another tick rate. DragFixedDuration calls it before its loop and reads m_duration after it.
void ChannelSelectionDrag::MeasureSelection()
{
    int64_t ticks = 0;
    double secondsPerTick = 0;
    m_duration = GetSelectionDuration(Recording(), Selection(), ticks, secondsPerTick);
}

// Computes how wide the current selection would be in another segment. It fails when the segment's
// record is shorter than the selection or its tick rate is not positive, and width then keeps the
// caller's value.
HRESULT ChannelSelectionDrag::FitDurationInSegment(uint32_t segment, int32_t& width)
{
    KymarMemData* recording = Recording();
    if (!recording || segment >= recording->Segments().size())
        return E_FAIL;
    int64_t n = 0;
    double startSeconds = 0;
    const double duration = GetSelectionDuration(recording, Selection(), n, startSeconds);
    int32_t record = 0;
    recording->GetSegmentRecordNumber(static_cast<int32_t>(segment), &record);
    const int32_t length = recording->RecordLength(record);
    double seconds = 0;
    recording->GetSegmentSecsPerTick(static_cast<int32_t>(segment), &seconds);
    if (!(seconds > 0) || length * seconds < duration)
        return E_FAIL;
    // Time is converted with the target segment's rate and truncated, but a selection of at least
    // one tick never shrinks to none.
    int64_t ticks = static_cast<int64_t>(duration / seconds);
    if (ticks == 0 && n >= 1)
        ticks = 1;
    // Adding 0.5 rounds to the nearest pixel: 100 ticks at 8 per pixel give 12.5, which becomes
    // 13.
    width = static_cast<int32_t>(static_cast<double>(ticks) / m_section.TicksPerPixel() + 0.5);
    return S_OK;
}

// Both spans are half open: the left and top edges hit, the right and bottom ones do not. Minimum
// and maximum are taken because the stored range and band may run in either direction.
bool ChannelSelectionDrag::HitTestSelection(const TPoint& point) const
{
    IAutoKymarSelection* selection = Selection();
    VARIANT_BOOL any = VARIANT_FALSE;
    if (!selection || FAILED(selection->HasSelectedChannels(&any)) || !any || !SelectionHoldsChannel())
        return false;
    double band[2] = {0, 0};
    ULONG start = 0;
    ULONG end = 0;
    selection->GetChannelInfo(m_channel, &band[0], &band[1]);
    selection->GetRange(&start, &end);
    const int32_t y0 = RowOfRaw(band[0]);
    const int32_t y1 = RowOfRaw(band[1]);
    const int32_t x0 = m_section.PositionToPixel(start);
    const int32_t x1 = m_section.PositionToPixel(end);
    const int32_t x = GlobalPixel(point.x);
    return x >= std::min(x0, x1) && x < std::max(x0, x1) && point.y >= std::min(y0, y1) && point.y < std::max(y0, y1);
}

void ChannelSelectionDrag::ShowTracker(int32_t x0, int32_t x1, bool always)
{
    if (!always && !SelectionHoldsChannel())
        return;
    // Limited before the rectangle is built, since a whole-range band at high magnification can
    // map to rows far outside the pane.
    const int32_t y0 = std::clamp(RowOfRaw(m_value[0]), -kRowLimit, kRowLimit);
    const int32_t y1 = std::clamp(RowOfRaw(m_value[1]), -kRowLimit, kRowLimit);
    const int32_t right = m_section.EffectiveRightEdge();
    const int32_t left = right - m_section.Width();
    // Clipping is done in global pixels against the visible part of the section, and only then is
    // the rectangle moved to pane columns. With left at 600, pixels 650 to 700 become columns 50
    // to 100.
    TRect rect(std::max(std::min(x0, x1), left), std::max(std::min(y0, y1), m_bounds.top),
               std::min(std::max(x0, x1), right), std::min(std::max(y0, y1), m_bounds.bottom));
    // Nothing is visible, for example after scrolling past the span or with equal x0 and x1, so an
    // empty rectangle replaces the one shown before.
    if (rect.left >= rect.right || rect.top >= rect.bottom) {
        m_pane.MoveTracker(TRect(0, 0, 0, 0));
        return;
    }
    rect.left -= left;
    rect.right -= left;
    m_pane.MoveTracker(rect);
}

// ---- the message loops ----------------------------------------------------------------------

bool ChannelSelectionDrag::WaitForDragStart(const TPoint& point)
{
    const int dx = GetSystemMetrics(SM_CXDRAG);
    const int dy = GetSystemMetrics(SM_CYDRAG);
    const DWORD start = Now();
    m_lastPoint = point;
    bool drag = false;
    // What was queued before the press counts as well: a gesture that arrived whole is
    // told apart as one that arrives move by move.
    bool draining = true;
    MSG msg;
    while (m_buttonDown && !drag) {
        if (!PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
            draining = false;
            if (Now() - start >= kHoldMilliseconds)
                break;
            continue;
        }
        // The hold time is not checked until the queue has been empty once; otherwise a slow start
        // could turn an already queued drag into a hold.
        if (!draining && Now() - start >= kHoldMilliseconds)
            break;
        // A quit message ends the wait like a release and also stays queued, so that the outer
        // message loop still receives it.
        if (msg.message == WM_LBUTTONUP || msg.message == WM_QUIT) {
            m_buttonDown = false;
            break;
        }
        PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE);
        if (msg.message == WM_MOUSEMOVE && msg.hwnd == m_pane.GetHandle()) {
            // The coordinates are signed 16-bit values; without the cast a pointer left of or
            // above the pane would read as a large positive number.
            const int x = static_cast<short>(LOWORD(static_cast<DWORD>(msg.lParam)));
            const int y = static_cast<short>(HIWORD(static_cast<DWORD>(msg.lParam)));
            // The distance must exceed the threshold: with a system value of 4, a move of 4 pixels
            // is still a click and 5 is a drag.
            drag = std::abs(x - point.x) > dx || std::abs(y - point.y) > dy;
            m_lastPoint = TPoint(x, y);
        }
        if (msg.message != WM_MOVE) {
            TranslateMessage(&msg);
            DispatchMessage(&msg);
        }
    }
    return drag;
}

// Empties the queue without waiting, so the drag loops keep running while the pointer rests.
// pointer.at keeps its last value when no move arrives, and pointer.moved tells about this call
// only.
bool ChannelSelectionDrag::TakeMessages(Pointer& pointer)
{
    bool moved = false;
    MSG msg;
    auto follow = [&](const MSG& message) {
        if (!IsMouseMessage(message.message))
            return;
        if (message.hwnd == m_pane.GetHandle()) {
            pointer.at = TPoint(static_cast<short>(LOWORD(static_cast<DWORD>(message.lParam))),
                                static_cast<short>(HIWORD(static_cast<DWORD>(message.lParam))));
        } else {
            // A message for another window has client coordinates of that window, so its screen
            // point is converted to this pane instead.
            POINT at = message.pt;
            ScreenToClient(m_pane.GetHandle(), &at);
            pointer.at = TPoint(at.x, at.y);
        }
    };
    while (PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
        if (msg.message == WM_LBUTTONUP || msg.message == WM_QUIT) {
            // The release stays for the pane's button-up; where it happened ends the drag.
            if (msg.message == WM_LBUTTONUP)
                follow(msg);
            m_buttonDown = false;
            break;
        }
        PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE);
        if (msg.message == WM_MOUSEMOVE) {
            moved = true;
            follow(msg);
        }
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
    pointer.moved = moved;
    return moved;
}

// Called on every pass of a loop, so the section goes on scrolling while the pointer is held
// outside the bounds, faster the further out it is: 12 columns past the right edge move the view
// by 12 pixels per pass.
TPoint ChannelSelectionDrag::ClampAndScroll(const Pointer& pointer)
{
    TPoint at = pointer.at;
    if (at.x < m_bounds.left) {
        m_section.MoveRightEdge(at.x - m_bounds.left, true);
        at.x = m_bounds.left;
    } else if (at.x > m_bounds.right) {
        m_section.MoveRightEdge(at.x - m_bounds.right, true);
        at.x = m_bounds.right;
    }
    // The last row allowed is bottom - 1 because SetValueRangeFromRows adds one row below. The
    // inner maximum keeps the limits in order when the bounds are empty, as std::clamp requires.
    at.y = std::clamp<int>(at.y, m_bounds.top, std::max(m_bounds.top, m_bounds.bottom - 1));
    return at;
}

// Any pixel maps to a usable position: those left of the start count as pixel 0, and those at or
// past the end, or where the section finds no position, give the end of the recording.
uint32_t ChannelSelectionDrag::PixelToDataPosition(int32_t pixel) const
{
    KymarMemData* recording = Recording();
    if (!recording)
        return 0;
    if (pixel >= m_section.EndPixel())
        return recording->EndPosition();
    uint32_t position = ViewPosInfo::kNoPositionValue;
    m_section.PixelToPositionAndTick(std::max(0, pixel), position);
    return position == ViewPosInfo::kNoPositionValue ? recording->EndPosition() : position;
}

bool ChannelSelectionDrag::EndLoopWithoutSpan(IMessage* held)
{
    if (m_pane.GetHandle() && GetCapture() == m_pane.GetHandle())
        ReleaseCapture();
    // Only a span that lies wholly before the start of the recording is dropped: anchor -20 with
    // moving 0 ends here, while anchor -20 with moving 5 goes on and is cut at 0 later. The
    // message is then sent as it stands, without a new range or channel.
    if (m_anchorPixel >= 0 || m_movingPixel >= 1)
        return false;
    m_pane.HideTracker();
    SendSelection(held);
    return true;
}

void ChannelSelectionDrag::SendSelection(IMessage* message) { m_view.SendToDocument(message); }

// A return of true means the press is dealt with, even when nothing was sent. After a quick click
// the button is already up, so the tracking loop is skipped and the steps behind it make the
// selection.
bool ChannelSelectionDrag::Drag(UINT keys, const TPoint& point)
{
    m_buttonDown = true;
    if (IsSetSelectionDialogActive())
        return DragFixedDuration(keys, point);
    double shown[2] = {0, 0};
    m_pane.GetValueRange(shown);
    if (!m_bounds.Contains(point))
        return true;
    const bool dragStarted = WaitForDragStart(point);
    // The button is still down without a drag, so this is a hold: leave before the tracker is
    // hidden or the mouse captured.
    if (!dragStarted && m_buttonDown)
        return false;

    IAutoKymarSelection* current = Selection();
    const bool wasPoint = IsPointSelection(current);
    NewSelection next;
    if (!next.message)
        return true;
    m_pane.HideTracker();

    LONG selectedCount = 0;
    if (current)
        current->GetSelectedChannelCount(&selectedCount);
    ULONG currentStart = 0;
    ULONG currentEnd = 0;
    if (current)
        current->GetRange(&currentStart, &currentEnd);
    // Shift extends only when this channel is the sole one selected. Shift in other cases, or
    // Control, adds the channel to the existing time span, unless that selection is a point, which
    // has no span to share; then a new selection starts.
    Mode mode = Mode::New;
    if ((keys & MK_SHIFT) && SelectionHoldsChannel() && selectedCount == 1)
        mode = Mode::Extend;
    else if ((keys & (MK_SHIFT | MK_CONTROL)) && current && !wasPoint)
        mode = Mode::AddChannel;

    bool startAnchored = false;
    double keptRaw = 0;
    m_anchorRow = point.y;
    if (mode == Mode::Extend || mode == Mode::AddChannel) {
        next.message->CopyFrom(current);
        const int32_t startPixel = m_section.PositionToPixel(currentStart);
        const int32_t endPixel = m_section.PositionToPixel(currentEnd);
        if (mode == Mode::AddChannel) {
            m_anchorPixel = startPixel;
            m_movingPixel = endPixel;
        } else {
            // The edge nearer the pointer moves: with a selection from pixel 100 to 200, a press
            // at 170 keeps the start and moves the end, a press at 120 does the opposite.
            startAnchored = GlobalPixel(point.x) > (startPixel + endPixel) / 2;
            m_anchorPixel = startAnchored ? startPixel : endPixel;
            m_movingPixel = startAnchored ? endPixel : startPixel;
            double band[2] = {0, 0};
            current->GetChannelInfo(m_channel, &band[0], &band[1]);
            const int32_t rows[2] = {RowOfRaw(band[0]), RowOfRaw(band[1])};
            const bool firstIsUpper = rows[0] <= rows[1];
            const int32_t upper = firstIsUpper ? 0 : 1;
            // The edge away from the pointer stays where it is.
            const int32_t anchor = point.y <= (rows[0] + rows[1]) / 2 ? 1 - upper : upper;
            // The exact raw value is kept beside its row, because going from value to row and back
            // would shift the edge that should not move.
            keptRaw = band[anchor];
            m_anchorRow = rows[anchor];
        }
    } else {
        m_section.FinishSelectionChange();
        m_anchorPixel = m_movingPixel = GlobalPixel(point.x);
    }

    Pointer pointer{m_lastPoint, false};
    bool moved = dragStarted;
    bool alt = false;
    SetCapture(m_pane.GetHandle());
    while (m_buttonDown) {
        moved = TakeMessages(pointer) || moved;
        alt = GetKeyState(VK_MENU) < 0;
        const TPoint at = ClampAndScroll(pointer);
        // When a channel is added, only the rows follow the pointer. The end is looked up again on
        // each pass and stays at the copied selection's end.
        m_movingPixel = mode == Mode::AddChannel ? m_section.PositionToPixel(currentEnd) : GlobalPixel(at.x);
        // With Alt held the band is the value range the pane showed at the press, whatever rows
        // the pointer crosses. The key is read on each pass, so it can be pressed or let go during
        // the drag.
        if (alt)
            SetValueRange(shown[0], shown[1]);
        else
            SetValueRangeFromRows(m_anchorRow, at.y);
        ShowTracker(m_anchorPixel, m_movingPixel, true);
        if (pointer.moved)
            m_section.TrackCursor(at.x);
    }
    if (EndLoopWithoutSpan(next.held.get()))
        return true;
    // A click makes a point. The pixels are made equal here so that the next test gives it the
    // channel's whole range instead of a band one row high.
    if (mode == Mode::New && !moved)
        m_movingPixel = m_anchorPixel;
    if (m_anchorPixel == m_movingPixel)
        SetFullValueRange();
    const uint32_t anchorPosition = PixelToDataPosition(m_anchorPixel);
    const uint32_t movingPosition = PixelToDataPosition(m_movingPixel);
    if (mode == Mode::Extend) {
        // The edge that stays is passed as its original position, not as one read back from a
        // pixel, so extending repeatedly does not make it drift.
        if (startAnchored)
            next.message->SetRange(currentStart, movingPosition);
        else
            next.message->SetRange(movingPosition, currentEnd);
        if (alt)
            SetValueRange(shown[0], shown[1]);
        else
            m_value[m_rowsInverted ? 1 : 0] = keptRaw;
    } else if (mode == Mode::New) {
        // The anchor goes first, so a drag to the left passes the later position first.
        next.message->SetRange(anchorPosition, movingPosition);
    }
    // Adding a channel keeps the copied range as it is: going through pixels would round
    // it to the compression.
    const ChannelExtent extent{m_value[0], m_value[1]};
    next.message->SelectChannel(m_channel, &extent);
    SendSelection(next.held.get());
    return true;
}

// With a channel already selected, the drag moves that selection along at constant duration;
// without one it behaves like a plain new selection. Shift and Control have no effect here.
bool ChannelSelectionDrag::DragFixedDuration(UINT, const TPoint& point)
{
    m_buttonDown = true;
    // Each pane holding a selected channel loads its own band first, since the loop moves the
    // trackers of all of them and each draws from its own m_value.
    for (int i = 0; i < m_section.ChannelPaneCount(); ++i) {
        TKymarChannelDataPane* pane = m_section.ChannelPane(i);
        if (pane && pane->SelectionDrag().SelectionHoldsChannel())
            pane->SelectionDrag().TakeSelectionValueRange();
    }
    double shown[2] = {0, 0};
    m_pane.GetValueRange(shown);
    if (!m_bounds.Contains(point))
        return true;
    const bool dragStarted = WaitForDragStart(point);
    if (!dragStarted && m_buttonDown)
        return false;

    IAutoKymarSelection* current = Selection();
    KymarMemData* recording = Recording();
    const bool wasPoint = IsPointSelection(current);
    NewSelection next;
    if (!next.message || !recording)
        return true;
    m_pane.HideTracker();

    VARIANT_BOOL any = VARIANT_FALSE;
    const bool fixed = current && SUCCEEDED(current->HasSelectedChannels(&any)) && any;
    ULONG currentStart = 0;
    ULONG currentEnd = 0;
    bool grabbed = false;
    int32_t grab = 0;
    int32_t width = 0;
    int32_t spanStart = 0;
    int32_t spanEnd = 0;
    uint32_t spanSegment = ViewPosInfo::kNoSegmentIndex;
    bool fits = true;
    // Finds the pixels between which the selection may move, those of the record around the
    // segment. If the lookup fails, the previous limits stay.
    auto takeRecordSpan = [&](uint32_t segment) {
        uint32_t first = 0;
        uint32_t last = 0;
        if (!recording->RecordRangeOfSegment(segment, first, last))
            return false;
        spanStart = m_section.PositionToPixel(first);
        spanEnd = m_section.PositionToPixel(last);
        return true;
    };
    if (fixed) {
        current->GetRange(&currentStart, &currentEnd);
        m_anchorPixel = m_section.PositionToPixel(currentStart);
        m_movingPixel = m_section.PositionToPixel(currentEnd);
        grabbed = HitTestSelection(point);
        // The distance from the selection's left edge to the pointer, so that a grabbed selection
        // does not jump. A press outside it gives 0, and the left edge goes to the pointer.
        grab = grabbed ? GlobalPixel(point.x) - m_anchorPixel : 0;
        spanSegment = SegmentOf(currentStart);
        takeRecordSpan(spanSegment);
        MeasureSelection();
        width = m_movingPixel - m_anchorPixel;
        next.message->CopyFrom(current);
    } else {
        m_section.FinishSelectionChange();
        m_anchorPixel = m_movingPixel = GlobalPixel(point.x);
    }
    m_anchorRow = point.y;

    Pointer pointer{m_lastPoint, false};
    bool moved = dragStarted;
    SetCapture(m_pane.GetHandle());
    while (m_buttonDown) {
        moved = TakeMessages(pointer) || moved;
        const bool alt = !grabbed && GetKeyState(VK_MENU) < 0;
        const TPoint at = ClampAndScroll(pointer);
        const int32_t p = GlobalPixel(at.x);
        if (fixed) {
            // Limits and width are worked out again only when the pointer leaves the current
            // record. If the duration does not fit in the new segment, the selection stays at its
            // last place until a segment is reached where it does.
            if (p < spanStart || p >= spanEnd) {
                const uint32_t segment = m_section.SegmentAtPixel(p);
                if (segment != ViewPosInfo::kNoSegmentIndex && takeRecordSpan(segment) && segment != spanSegment) {
                    spanSegment = segment;
                    fits = SUCCEEDED(FitDurationInSegment(segment, width));
                }
            }
            if (fits) {
                // Keeps the whole width inside the record. With limits 100 to 500, width 80 and
                // grab 30, a pointer at 490 wants left 460, but 540 is past the end, so left
                // becomes 420.
                int32_t left = std::max(spanStart, p - grab);
                bool clamped = left != p - grab;
                if (left + width > spanEnd) {
                    left = spanEnd - width;
                    clamped = true;
                }
                if (spanEnd - spanStart >= width) {
                    m_anchorPixel = left;
                    m_movingPixel = left + width;
                }
                // The grab point slides along the selection while it is held at a limit, so that
                // it follows at once when the pointer turns back. In the example above grab
                // becomes 490 - 420 = 70, and a pointer at 480 gives left 410.
                if (clamped)
                    grab = std::clamp(p - left, 0, std::max(0, width));
            }
        } else {
            m_movingPixel = p;
        }
        // A grabbed selection moves in time only; its bands keep the values loaded at the press.
        if (!grabbed) {
            if (alt)
                SetValueRange(shown[0], shown[1]);
            else
                SetValueRangeFromRows(m_anchorRow, at.y);
        }
        if (fixed) {
            for (int i = 0; i < m_section.ChannelPaneCount(); ++i)
                if (TKymarChannelDataPane* pane = m_section.ChannelPane(i))
                    pane->SelectionDrag().ShowTracker(m_anchorPixel, m_movingPixel, false);
        } else {
            ShowTracker(m_anchorPixel, m_movingPixel, true);
        }
        if (pointer.moved)
            m_section.TrackCursor(at.x);
    }
    if (EndLoopWithoutSpan(next.held.get()))
        return true;
    if (!fixed && !moved)
        m_movingPixel = m_anchorPixel;
    if (!fixed && m_anchorPixel == m_movingPixel)
        SetFullValueRange();
    const uint32_t start = PixelToDataPosition(m_anchorPixel);
    uint32_t end = PixelToDataPosition(m_movingPixel);
    if (fixed) {
        // The end is computed from the stored duration, not from m_movingPixel, whose rounding to
        // a pixel would change the length with each move. The start's segment gives the rate, and
        // a selection that was not a point keeps at least one tick.
        double seconds = 0;
        recording->GetSegmentSecsPerTick(static_cast<int32_t>(SegmentOf(start)), &seconds);
        int64_t ticks = seconds > 0 ? std::llround(m_duration / seconds) : 0;
        if (ticks < 1 && !wasPoint)
            ticks = 1;
        RecordTick at;
        if (SUCCEEDED(recording->PositionToRecordAndTick(start, &at))) {
            // Added in 64 bits and capped, so a long duration cannot overflow the tick. If either
            // conversion fails, the end taken from the pixel stands.
            const int64_t tick = std::min<int64_t>(int64_t{at.tick} + ticks, INT32_MAX);
            uint32_t position = 0;
            if (recording->RecordAndTickToPosition(at.record, static_cast<int32_t>(tick), position))
                end = position;
        }
    }
    next.message->SetRange(start, end);
    const ChannelExtent extent{m_value[0], m_value[1]};
    next.message->SelectChannel(m_channel, &extent);
    SendSelection(next.held.get());
    return true;
}

} // namespace Kymar
