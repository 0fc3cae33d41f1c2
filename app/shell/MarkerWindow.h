#pragma once
// The marker box of a recording window: while the document's marker is not placed in the
// data it sits here as its symbol. The user drags it out onto a channel of a data display
// (a KymarWndMarkerTarget); a right click during the drag, or a double click on the box,
// parks it again. Every change goes out as a marker message, and a marker message from
// elsewhere (a macro, another view) is taken over.
#include "app/data/segments/Marker.h"
#include "app/shell/RecordingWindowFaces.h"
#include "base/containers/SmartPtr.h"
#include "framework/windows/MessageHandlers.h"
#include "platform/ui/Window.h"
#include "platform/ui/gdi/Pictures.h"

class KymarWndMarkerTarget;

namespace MarkerBox {
// Over a drop target or over the box; over anything else.
inline constexpr UINT kCursorOverTarget = 6015;
inline constexpr UINT kCursorSpare = 6010;
inline constexpr UINT kCursorNoTarget = 6014;
// The feedback's draw record flags.
inline constexpr uint32_t kDrawFeedback = 0x09000000;
inline constexpr uint32_t kEraseFeedback = 0x08000000;
} // namespace MarkerBox

class MarkerWindow : public AppMessageHandler, public TWindow {
    QUON_DECLARE_EVENT_TABLE()
public:
    // A child of the owner, whose message handler (when it has one) is the parent handler
    // and the one marker messages are sent to.
    MarkerWindow(Kymar::Marker& marker, TWindow* owner, const char16_t* title = nullptr, TModule* module = nullptr);
    ~MarkerWindow() override;

    using TWindow::SendMessage;
    using AppMessageHandler::SendMessage;

    // The marker leaves the data and any drag ends.
    void ParkMarker();
    // The parked marker stands at the centre of the box.
    void ParkInBox();
    // The marker leaves where it stands and follows the pointer (a press on it in a display).
    void BeginDrag();
    // The cursor of a marker being dragged over a target.
    HCURSOR DragCursor() const { return m_cursorOverTarget; }
    bool IsDragging() const { return m_dragging; }
    // The point (box client coordinates) the parked marker stands at.
    TPoint ParkedPoint() const { return m_parkedPoint; }
    Kymar::Marker& Marker() const { return m_marker; }
    const MarkerInfo& SavedInfo() const { return m_saved; }
    IKymarComment* Feedback() const { return m_feedback.get(); }
    TColor Background() const { return m_background; }

    // Framework message handler: takes over the message's marker.
    long OnMarkerMessage(IMessage* message);

protected:
    void SetupWindow() override;
    void Paint(TDC& dc, bool erase, TRect& rect) override;

    void EvLButtonDown(UINT keys, const TPoint& point);
    void EvLButtonDblClk(UINT keys, const TPoint& point);
    void EvMouseMove(UINT keys, const TPoint& point);
    void EvLButtonUp(UINT keys, const TPoint& point);
    void EvRButtonDown(UINT keys, const TPoint& point);
    LRESULT EvSysColorChange(WPARAM wParam, LPARAM lParam);

    // Finds the target under the point (box client coordinates) and sets the cursor.
    void HitTest(const TPoint& point);
    void TrackDrag(const TPoint& point);
    void DropMarker(const TPoint& point);
    void EndDrag();

    DECLARE_RESPONSE_TABLE(MarkerWindow);

private:
    // The target is looked up again from its handle at each use: the display may go away
    // during the drag.
    KymarWndMarkerTarget* Target() const;
    TPoint InTargetClient(const TPoint& boxPoint) const;
    void DrawFeedback(uint32_t flags);
    void EraseFeedback();
    void ShowCursor(UINT id);
    void SendMarkerMessage();

    Kymar::Marker& m_marker;
    MarkerInfo m_saved;
    HCURSOR m_previousCursor = nullptr;
    HCURSOR m_cursorOverTarget = nullptr;
    HCURSOR m_cursorSpare = nullptr;
    HCURSOR m_cursorNoTarget = nullptr;
    HWND m_targetWindow = nullptr;
    Kel::COMPtr<IKymarComment> m_feedback;
    HWND m_feedbackWindow = nullptr;
    int32_t m_feedbackX = 0;
    int32_t m_feedbackHeight = 0;
    bool m_dragging = false;
    bool m_overTargetShown = false;
    HWND m_lastWindow = nullptr;
    TPoint m_parkedPoint;
    TColor m_background;
};
