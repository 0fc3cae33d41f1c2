#pragma once
// Windows whose placement, show state and closing travel as framework messages: the
// settings registrar stores them and the macro recorder records them like any other
// message, so that a window reopened later gets its old place back and a macro replays
// moves, minimising, maximising and closing.
#include "base/containers/SmartPtr.h"
#include "framework/interfaces/SettingsRegistrar.h"
#include "framework/windows/MessageHandlers.h"
#include "platform/ui/Window.h"
#include "platform/ui/frames/Mdi.h"

namespace Quon {
// Payloads start with the window's two identifiers (a framework id, a 32-bit word).
inline constexpr TQuonId kMsgWindowPlacement = 0x80010005; // then the window rectangle
inline constexpr TQuonId kMsgWindowShowState = 0x80010015; // then the system command
inline constexpr TQuonId kMsgWindowClosed = 0x80010016;    // then the closing value
// Recorded, echo-checked, carrying their settings key.
inline constexpr ULONG kWindowMessageFlags = 0x100028;
// Kept out of a macro.
inline constexpr ULONG kMsgFlagNoRecord = 0x1;
// The key kind of window settings.
inline constexpr GUID kWindowSettingsKeyKind = MakeGuid("43059510-E8DD-11D3-80EB-005004AD3C53");
} // namespace Quon

// The settings-registrar key under which a window's message is stored; none without the
// framework's key factory.
Kel::COMPtr<ISettingsRegistrarKey> MakeWindowSettingsKey(TQuonId messageId, ULONG id1, ULONG id2);

class PersistantWnd : virtual public TWindow, public AppMessageHandler {
    QUON_DECLARE_EVENT_TABLE()
public:
    // Flag bits.
    static constexpr ULONG kKeepSize = 0x1;          // a stored placement moves, never sizes
    static constexpr ULONG kChildWindow = 0x2;       // the rectangle is in the parent's client area
    static constexpr ULONG kClosedNotRecorded = 0x8; // the closed message carries flag 0x1
    // Identifiers up to this one send no placement or show state.
    static constexpr ULONG kLastSilentId = 0xFFFF;
    static constexpr DWORD kShowStateUnknown = 0xFFFFFFFF;

    // A top-level window or dialog: deleted once closed, and made visible only while the
    // application is.
    PersistantWnd(TWindow* parent, IMessageHandler* parentHandler, ULONG id1, ULONG id2, ULONG flags);
    // MDI children and torn-off windows: no visibility rule, show state not known yet.
    struct NoVisibilityRule {};
    PersistantWnd(NoVisibilityRule, TWindow* parent, IMessageHandler* parentHandler, ULONG id1, ULONG id2,
                  ULONG flags);
    ~PersistantWnd() override;

    using TWindow::SendMessage;
    using AppMessageHandler::SendMessage;

    // Sends the closed message (once) and marks it sent.
    virtual void SendClosed();
    // Sends the window WM_CLOSE.
    virtual void Close();
    virtual void GetWindowIds(ULONG& id1, ULONG& id2) const;

    // The window's rectangle (screen, or the parent's client area with kChildWindow);
    // none while it is maximised or minimised; flag 0x1 unless sent explicitly.
    void SendPlacement(bool explicitly);
    void SendShowState(UINT systemCommand);
    // Places the window by the window-location rule without sending its placement.
    void PositionWithoutMessages();

    ULONG PersistFlags() const { return m_persistFlags; }
    bool ClosedSent() const { return m_closedSent; }
    DWORD LastShowState() const { return m_lastShowState; }

    // The event-table handlers (0 consumes the message).
    long OnPlacement(IMessage* message);
    long OnShowState(IMessage* message);
    long OnClosed(IMessage* message);

protected:
    void EvClose() override;
    void EvWindowPosChanged(const WINDOWPOS& position);
    void EvDestroy() {}
    void EvEnterSizeMove() {}
    void EvExitSizeMove();
    void EvSysCommand(UINT command, const TPoint& point);

    DECLARE_RESPONSE_TABLE(PersistantWnd);

private:
    bool SendsPlaceAndState() const;
    // The window rectangle as its placement message carries it.
    TRect PlacementRect() const;
    HRESULT SendWindowMessage(TQuonId messageId, ULONG extraFlags, const void* values, size_t size,
                              uint32_t descriptor);

    ULONG m_persistFlags = 0;
    bool m_closedSent = false;
    DWORD m_lastShowState = kShowStateUnknown;
    ULONG m_id1 = 0;
    ULONG m_id2 = 0;
};

// Dispatches the placement stored for the window to its own event table; false when
// nothing was stored.
bool ApplyStoredWindowSettings(PersistantWnd& window, ISettingsRegistrar* registrar);

// The persistent MDI child that shows a view and lets the view answer for it.
class MDIChildMessageHandler : public PersistantWnd, public TMDIChild {
public:
    // A child window, the rectangle in the MDI client's client area.
    static constexpr ULONG kMDIChildFlags = 0x6;

    // The client window is the view when it is one.
    MDIChildMessageHandler(TMDIClient& parent, const char16_t* title, TWindow* clientWnd, bool shrinkToClient,
                           TModule* module, IMessageHandler* parentHandler);
    ~MDIChildMessageHandler() override;

    // Only what the view accepts; nothing without a view.
    bool AcceptsMessage(IMessage* message) override;
    ViewMessageHandler* View() const { return m_view; }
    // The view went.
    void ForgetView() { m_view = nullptr; }

protected:
    void EvMDIActivate(HWND activated, HWND deactivated) override;
    LRESULT EvNCActivate(WPARAM wParam, LPARAM lParam);

    DECLARE_RESPONSE_TABLE(MDIChildMessageHandler);

private:
    ViewMessageHandler* m_view = nullptr; // not owned
};
