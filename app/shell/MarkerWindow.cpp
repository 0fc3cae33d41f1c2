/*
 * Runs a small child window from which a marker is dragged onto other windows of the same
 * application. Pressing the left button starts the drag and captures the mouse; each move finds
 * the window under the pointer, sets the cursor and shows feedback for the event hit there;
 * releasing the button takes position and channel from the target. Drops, cancels and parking all
 * finish in EndDrag, which sends the marker out as a message, so callers set the marker's flag
 * first. An incoming marker message overwrites the marker held here and repaints the box.
 */
#include "app/shell/MarkerWindow.h"

#include "app/data/comments/IKymarComment.h"
#include "platform/resource/Module.h"
#include "platform/ui/Application.h"
#include "platform/ui/Module.h"
#include "platform/ui/gdi/WindowDc.h"

namespace {

TQuonId MarkerMessageId() { return KymarMsgIds::kMarker; }

const resource::PlainPicture kMarkerCursors[] = {
    {MarkerBox::kCursorOverTarget, 32, 32, RGB(255, 255, 255), RGB(255, 0, 0), {1, 1}},
    {MarkerBox::kCursorSpare, 32, 32, RGB(255, 255, 255), RGB(0, 0, 255), {1, 1}},
    {MarkerBox::kCursorNoTarget, 32, 32, RGB(255, 255, 255), RGB(0, 0, 0), {1, 1}},
};
const resource::PictureRegistration kCursorRegistration(resource::ProgramModule(), RT_GROUP_CURSOR_ID,
                                                        kMarkerCursors);

// Null when there is no owner or the owner is not a MessageHandler as well, because the
// dynamic_cast then yields null.
IMessageHandler* HandlerOf(TWindow* owner)
{
    auto* handler = dynamic_cast<MessageHandler*>(owner);
    return handler ? handler->HandlerFace() : nullptr;
}

HMODULE ModuleHandle(TModule* module) { return module ? module->GetHandle() : resource::ProgramModule(); }

// Start value handed to a target in DropMarker; a channel still at -1 afterwards means the target
// named none.
constexpr int32_t kNoChannel = -1;

} // namespace

QUON_BEGIN_EVENT_TABLE(MarkerWindow, AppMessageHandler)
Quon::MessageEntry<&MarkerWindow::OnMarkerMessage>(&MarkerMessageId),
QUON_END_EVENT_TABLE(MarkerWindow, AppMessageHandler)

DEFINE_RESPONSE_TABLE1(MarkerWindow, TWindow)
    EV_WM_LBUTTONDOWN,
    EV_WM_LBUTTONDBLCLK,
    EV_WM_MOUSEMOVE,
    EV_WM_LBUTTONUP,
    EV_WM_RBUTTONDOWN,
    EV_MESSAGE(WM_SYSCOLORCHANGE, EvSysColorChange),
END_RESPONSE_TABLE;

MarkerWindow::MarkerWindow(Kymar::Marker& marker, TWindow* owner, const char16_t* title, TModule* module)
    : AppMessageHandler(HandlerOf(owner)),
      TWindow(owner, title, module),
      m_marker(marker),
      m_background(GetSysColor(COLOR_BTNFACE))
{
    Attr.Style = WS_CHILD | WS_VISIBLE;
    SetHandler(HandlerOf(owner), false);
    const HMODULE instance = ModuleHandle(module);
    m_marker.LoadBitmaps(instance);
    // The cursors are the program's own whatever module holds the box.
    m_cursorOverTarget = LoadCursor(resource::ProgramModule(), MAKEINTRESOURCEW(MarkerBox::kCursorOverTarget));
    m_cursorSpare = LoadCursor(resource::ProgramModule(), MAKEINTRESOURCEW(MarkerBox::kCursorSpare));
    m_cursorNoTarget = LoadCursor(resource::ProgramModule(), MAKEINTRESOURCEW(MarkerBox::kCursorNoTarget));
}

MarkerWindow::~MarkerWindow()
{
    // A box that goes mid-drag gives the pointer back; it announces nothing any more.
    if (m_dragging) {
        ::SetCursor(m_previousCursor);
        // Capture is released only while this window still holds it, so a capture taken meanwhile
        // by another window of the thread is left alone.
        if (GetHandle() && ::GetCapture() == GetHandle())
            ::ReleaseCapture();
    }
    m_feedback = nullptr;
}

void MarkerWindow::SetupWindow()
{
    // The base class goes first; ParkInBox returns at once without a window handle.
    TWindow::SetupWindow();
    ParkInBox();
}

void MarkerWindow::ParkInBox()
{
    if (!GetHandle())
        return;
    const TRect client = GetClientRect();
    // Centre of the client area: one of 40 by 30 pixels parks the marker at (20, 15).
    m_parkedPoint = TPoint((client.left + client.right) / 2, (client.top + client.bottom) / 2);
    Invalidate(true);
}

void MarkerWindow::Paint(TDC& dc, bool erase, TRect& rect)
{
    TWindow::Paint(dc, erase, rect);
    dc.FillRect(GetClientRect(), m_background);
    // The marker shows in the box only while it is neither placed nor being dragged.
    if (!m_marker.IsPlaced() && !m_dragging)
        m_marker.DrawMarker(dc, m_parkedPoint);
}

void MarkerWindow::ParkMarker()
{
    m_marker.flag = 0;
    EndDrag();
}

long MarkerWindow::OnMarkerMessage(IMessage* message)
{
    constexpr long kPassOn = 1; // the displays and read-outs follow the marker as well
    if (auto* marker = dynamic_cast<MarkerMessage*>(message)) {
        // The cast limits the assignment to the MarkerInfo part, so whatever else m_marker holds,
        // such as its loaded bitmaps, stays.
        static_cast<MarkerInfo&>(m_marker) = marker->Marker();
        ParkInBox();
    }
    return kPassOn;
}

// ---- mouse --------------------------------------------------------------------------------

void MarkerWindow::EvLButtonDown(UINT, const TPoint&)
{
    if (m_dragging)
        return;
    m_lastWindow = nullptr;
    m_targetWindow = nullptr;
    BeginDrag();
}

// The first click of the pair has already begun and ended a drag. The button release that follows
// this message finds m_dragging false and does nothing.
void MarkerWindow::EvLButtonDblClk(UINT, const TPoint&)
{
    m_marker.flag = 0;
    EndDrag();
}

void MarkerWindow::EvMouseMove(UINT, const TPoint& point) { TrackDrag(point); }

void MarkerWindow::EvLButtonUp(UINT, const TPoint& point) { DropMarker(point); }

void MarkerWindow::EvRButtonDown(UINT, const TPoint&)
{
    if (!m_dragging)
        return;
    m_marker.flag = 0;
    EndDrag();
}

LRESULT MarkerWindow::EvSysColorChange(WPARAM wParam, LPARAM lParam)
{
    const LRESULT result = DefaultProcessing(WM_SYSCOLORCHANGE, wParam, lParam);
    // The colour is cached for Paint, so it has to be read again before the repaint.
    m_background = GetSysColor(COLOR_BTNFACE);
    if (GetHandle())
        Invalidate(true);
    return result;
}

// ---- the drag -----------------------------------------------------------------------------

void MarkerWindow::ShowCursor(UINT id)
{
    const HCURSOR cursor = id == MarkerBox::kCursorOverTarget ? m_cursorOverTarget : m_cursorNoTarget;
    ::SetCursor(cursor);
    m_overTargetShown = id == MarkerBox::kCursorOverTarget;
}

void MarkerWindow::SendMarkerMessage()
{
    Kel::COMPtr<IMessage> message((new MarkerMessage(m_marker))->AsMessage());
    SendMessage(message);
}

void MarkerWindow::BeginDrag()
{
    if (m_dragging)
        return;
    // Taken before the flag is cleared, because DropMarker may need the earlier flag and channel.
    m_saved = m_marker;
    m_dragging = true;
    m_marker.flag = 0;
    // flag2 is 0 in the message that opens a drag and 1 in the one EndDrag sends, which lets
    // receivers tell the two apart.
    m_marker.flag2 = 0;
    SendMarkerMessage();
    m_previousCursor = ::SetCursor(m_cursorOverTarget);
    m_overTargetShown = true;
    if (GetHandle()) {
        ::SetCapture(GetHandle());
        Invalidate(true);
    }
}

// Only the handle is kept between moves; the object is looked up again on each call and may come
// back null, which callers must handle.
KymarWndMarkerTarget* MarkerWindow::Target() const
{
    if (!m_targetWindow)
        return nullptr;
    return dynamic_cast<KymarWndMarkerTarget*>(TWindow::FromHandle(m_targetWindow));
}

// Mouse points arrive relative to the box even when the pointer is far outside it, because the box
// holds the capture. They go through screen coordinates to reach the target's own.
TPoint MarkerWindow::InTargetClient(const TPoint& boxPoint) const
{
    POINT point{boxPoint.x, boxPoint.y};
    ::ClientToScreen(GetHandle(), &point);
    ::ScreenToClient(m_targetWindow, &point);
    return TPoint(point.x, point.y);
}

void MarkerWindow::HitTest(const TPoint& boxPoint)
{
    POINT screen{boxPoint.x, boxPoint.y};
    ::ClientToScreen(GetHandle(), &screen);
    const HWND under = ::WindowFromPoint(screen);
    // While the pointer stays in one window the cursor and target stand, and the target is just
    // told the new point.
    if (under == m_lastWindow) {
        if (KymarWndMarkerTarget* target = Target())
            target->TrackMarker(InTargetClient(boxPoint));
        return;
    }
    m_lastWindow = under;
    m_targetWindow = nullptr;
    // Over the box itself the cursor stays the permitted one, but there is no target, so a release
    // here parks the marker.
    if (under == GetHandle()) {
        ShowCursor(MarkerBox::kCursorOverTarget);
        return;
    }
    TWindow* window = TWindow::FromHandle(under);
    if (window && window->GetApplication() == GetApplication() && dynamic_cast<KymarWndMarkerTarget*>(window)) {
        m_targetWindow = under;
        if (!m_overTargetShown)
            ShowCursor(MarkerBox::kCursorOverTarget);
    } else if (m_overTargetShown) {
        ShowCursor(MarkerBox::kCursorNoTarget);
    }
}

void MarkerWindow::DrawFeedback(uint32_t flags)
{
    // The target window can be destroyed while its feedback is still remembered.
    if (!m_feedback || !::IsWindow(m_feedbackWindow))
        return;
    TClientDC dc(m_feedbackWindow);
    CommentDrawContext context;
    context.x = m_feedbackX;
    context.bottom = m_feedbackHeight;
    context.flags = flags;
    CommentDrawResult result;
    m_feedback->Draw(&dc, &dc, &context, &result, 0);
}

void MarkerWindow::EraseFeedback()
{
    if (!m_feedback)
        return;
    // Erasing draws the same event again at the stored place with other flags, so the event,
    // window, x and height must stay unchanged until this call is done.
    DrawFeedback(MarkerBox::kEraseFeedback);
    m_feedback = nullptr;
    m_feedbackWindow = nullptr;
}

void MarkerWindow::TrackDrag(const TPoint& point)
{
    if (!m_dragging)
        return;
    HitTest(point);
    KymarWndMarkerTarget* target = Target();
    if (!target) {
        EraseFeedback();
        return;
    }
    Kel::COMPtr<IKymarComment> event;
    int32_t x = 0;
    int32_t height = 0;
    // A failed hit test counts as no event, whatever was written to the output.
    if (!target->HitTestEvent(InTargetClient(point), event.ClearForOutput(), x, height))
        event = nullptr;
    // Staying on the same event, or on none, needs no redraw.
    if (event.get() == m_feedback.get())
        return;
    EraseFeedback();
    if (!event)
        return;
    m_feedback = event;
    m_feedbackWindow = m_targetWindow;
    m_feedbackX = x;
    m_feedbackHeight = height;
    DrawFeedback(MarkerBox::kDrawFeedback);
}

void MarkerWindow::DropMarker(const TPoint& point)
{
    if (!m_dragging)
        return;
    HitTest(point);
    KymarWndMarkerTarget* target = Target();
    if (!target) {
        m_marker.flag = 0;
        EndDrag();
        return;
    }
    uint32_t position = MarkerInfo::kNoPosition;
    int32_t channel = kNoChannel;
    const bool placed = target->GetMarkerPosition(InTargetClient(point), position, channel);
    // Without a channel the drop counts only if an event is showing feedback. The channel then
    // comes from the state before the drag: a marker placed on channel 5 keeps 5, an unplaced one
    // gets 0.
    if (channel == kNoChannel) {
        if (!m_feedback) {
            m_marker.flag = 0;
            EndDrag();
            return;
        }
        // An event across all channels: the marker stays on its channel.
        channel = m_saved.flag ? m_saved.channel : 0;
    }
    int32_t tickAndSegment[2] = {0, 0};
    // An event under the pointer overrides the position the target gave. Element 1 fills the upper
    // 16 bits and element 0 the lower: 3 and 480 give 3 * 65536 + 480 = 197088.
    if (m_feedback && SUCCEEDED(m_feedback->GetSegmentAndTick(tickAndSegment)))
        position = static_cast<uint32_t>(tickAndSegment[1]) << 16 | (static_cast<uint32_t>(tickAndSegment[0]) & 0xFFFF);
    m_marker.flag = placed ? 1 : 0;
    // When the target refuses the point, the marker keeps its old position and channel and just
    // loses its flag.
    if (placed) {
        m_marker.position = position;
        m_marker.channel = static_cast<SHORT>(channel);
    }
    EndDrag();
}

// Also reached with no drag running, from ParkMarker or a double click; cursor and capture are
// then left alone, but the message still goes out.
void MarkerWindow::EndDrag()
{
    if (m_dragging) {
        ::SetCursor(m_previousCursor);
        if (GetHandle() && ::GetCapture() == GetHandle())
            ::ReleaseCapture();
        m_dragging = false;
    }
    EraseFeedback();
    m_marker.flag2 = 1;
    SendMarkerMessage();
    if (GetHandle())
        Invalidate(true);
}
