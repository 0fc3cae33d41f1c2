/*
 * Turns a window's placement, show state and closing into framework messages, and turns matching
 * messages back into window changes. Window events build a record of message id, kind descriptor
 * and values, attach a settings key, and send it to the handler's target. Incoming messages reach
 * the event-table handlers, which act only when the payload kinds and both identifiers match this
 * window. A stored placement can be applied before the window has a handle, when it sets the
 * creation attributes, or afterwards, when it moves the window. The MDI child at the end leaves
 * the choice of messages to its view.
 */
#include "framework/windows/PersistantWnd.h"

#include <cstring>
#include <vector>

#include "base/winops/Drawing.h"
#include "base/winops/WindowPlacement.h"
#include "framework/client/QuonAccess.h"
#include "framework/windows/ApplicationVisible.h"
#include "platform/ui/Monitor.h"

namespace {

TQuonId PlacementId() { return Quon::kMsgWindowPlacement; }
TQuonId ShowStateId() { return Quon::kMsgWindowShowState; }
TQuonId ClosedId() { return Quon::kMsgWindowClosed; }

// Payload descriptors: four-bit kind codes, the first value lowest.
constexpr uint32_t kKindUint32 = 1;
constexpr uint32_t kKindQuonId = 4;
constexpr uint32_t kKindRect = 8;
// Worked out: 4 | 0x10 | 0x100 gives 0x114 for two identifiers and a word; with a rectangle as
// third value it is 4 | 0x10 | 0x800 = 0x814.
constexpr uint32_t kIdsAndWord = kKindQuonId | (kKindUint32 << 4) | (kKindUint32 << 8);
constexpr uint32_t kIdsAndRect = kKindQuonId | (kKindUint32 << 4) | (kKindRect << 8);

// What every window message carries first.
struct WindowIds {
    TQuonId id1 = 0;
    ULONG id2 = 0;
};

// The values of a window message whose payload has exactly the expected kinds; false for
// any other message with the same id (a damaged or foreign record).
template <typename Values>
bool ReadPayload(IMessage* message, uint32_t descriptor, Values& values)
{
    void* data = nullptr;
    if (!message || FAILED(message->GetMsgData(&data)) || !data)
        return false;
    uint32_t stored = 0;
    std::memcpy(&stored, data, sizeof stored);
    // The kinds fix how many bytes follow, so this comparison has to come before the copy into the
    // values.
    if (stored != descriptor)
        return false;
    std::memcpy(&values, static_cast<const unsigned char*>(data) + sizeof stored, sizeof values);
    return true;
}

#pragma pack(push, 1)
struct IdsAndWord {
    WindowIds ids;
    ULONG word = 0;
};
struct IdsAndRect {
    WindowIds ids;
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};
#pragma pack(pop)
// The structures are copied byte for byte to and from records, so padding would shift the values:
// 4 + 4 + 4 = 12, and 4 + 4 + 4 * 4 = 24.
static_assert(sizeof(IdsAndWord) == 12 && sizeof(IdsAndRect) == 24);

// Windows uses the low four bits of a WM_SYSCOMMAND command itself, so they must go before
// comparing: 0xF012 becomes 0xF010, which is SC_MOVE.
constexpr UINT kSystemCommandMask = 0xFFF0;

// The show command a replayed system command gives.
int ShowCommandFor(ULONG systemCommand)
{
    switch (systemCommand) {
    case SC_MINIMIZE:
        return SW_MINIMIZE;
    case SC_MAXIMIZE:
        return SW_SHOWMAXIMIZED;
    case SC_RESTORE:
        return SW_RESTORE;
    default:
        return SW_SHOW;
    }
}

bool IsShownNormally(DWORD showCommand)
{
    return showCommand == SW_SHOWNORMAL || showCommand == SW_SHOW || showCommand == SW_RESTORE ||
           showCommand == SW_SHOWDEFAULT;
}

} // namespace

// The result is empty both when there is no factory and when the key cannot be made, so callers
// test it before use.
Kel::COMPtr<ISettingsRegistrarKey> MakeWindowSettingsKey(TQuonId messageId, ULONG id1, ULONG id2)
{
    Kel::COMPtr<ISettingsRegistrarKey> key;
    ISRKeyClass* keys = GetSRKeyFactory();
    if (!keys)
        return key;
    Kel::COMPtr<ISettingsRegistrarKey_PersistIDPersistIDAndUint32> made;
    if (FAILED(keys->CreatePersistIDPersistIDAndUint32Key(messageId, id1, id2, &Quon::kWindowSettingsKeyKind,
                                                          made.ClearForOutput())))
        return key;
    key = made.get();
    return key;
}

QUON_BEGIN_EVENT_TABLE(PersistantWnd, AppMessageHandler)
Quon::MessageEntry<&PersistantWnd::OnPlacement>(&PlacementId),
Quon::MessageEntry<&PersistantWnd::OnShowState>(&ShowStateId),
Quon::MessageEntry<&PersistantWnd::OnClosed>(&ClosedId),
QUON_END_EVENT_TABLE(PersistantWnd, AppMessageHandler)

DEFINE_RESPONSE_TABLE1(PersistantWnd, TWindow)
    EV_WM_WINDOWPOSCHANGED,
    EV_WM_DESTROY,
    EV_WM_ENTERSIZEMOVE,
    EV_WM_EXITSIZEMOVE,
    EV_WM_SYSCOMMAND,
END_RESPONSE_TABLE;

PersistantWnd::PersistantWnd(TWindow* parent, IMessageHandler* parentHandler, ULONG id1, ULONG id2, ULONG flags)
    : PersistantWnd(NoVisibilityRule{}, parent, parentHandler, id1, id2, flags)
{
    SetFlag(wfDeleteOnClose);
    if (Kel::IsApplicationVisible()) {
        Attr.Style |= WS_VISIBLE;
        m_lastShowState = SW_SHOWNORMAL;
    } else {
        Attr.Style &= ~WS_VISIBLE;
        m_lastShowState = SW_HIDE;
    }
}

PersistantWnd::PersistantWnd(NoVisibilityRule, TWindow* parent, IMessageHandler* parentHandler, ULONG id1, ULONG id2,
                             ULONG flags)
    : TWindow(parent), AppMessageHandler(parentHandler), m_persistFlags(flags), m_id1(id1), m_id2(id2)
{
    // TWindow is a virtual base, so in a more derived class that class's own TWindow initialiser
    // replaces the one above; this call runs in either case.
    Init(parent, nullptr, nullptr);
}

PersistantWnd::~PersistantWnd() = default;

void PersistantWnd::GetWindowIds(ULONG& id1, ULONG& id2) const
{
    id1 = m_id1;
    id2 = m_id2;
}

bool PersistantWnd::SendsPlaceAndState() const
{
    ULONG id1 = 0, id2 = 0;
    GetWindowIds(id1, id2);
    // With the limit at 0xFFFF, 0x10000 is the first identifier that sends. The closed message
    // does not ask this and goes out for any identifier.
    return id1 > kLastSilentId;
}

HRESULT PersistantWnd::SendWindowMessage(TQuonId messageId, ULONG extraFlags, const void* values, size_t size,
                                         uint32_t descriptor)
{
    // Layout: message id, descriptor, values. A placement takes 4 + 4 + 24 = 32 bytes, a show
    // state or closed message 4 + 4 + 12 = 20.
    std::vector<unsigned char> record(sizeof messageId + sizeof descriptor + size);
    std::memcpy(record.data(), &messageId, sizeof messageId);
    std::memcpy(record.data() + sizeof messageId, &descriptor, sizeof descriptor);
    std::memcpy(record.data() + sizeof messageId + sizeof descriptor, values, size);
    ULONG id1 = 0, id2 = 0;
    GetWindowIds(id1, id2);
    Kel::COMPtr<ISettingsRegistrarKey> key = MakeWindowSettingsKey(messageId, id1, id2);
    Kel::COMPtr<IPersistObject> keyObject;
    if (key)
        key->QueryInterface(IPersistObject::iid, keyObject.ClearForOutputVoid());
    // Without a key the message is still sent, with an empty key object.
    return SendObjectMessage(Target(), record.data(), keyObject, Quon::kWindowMessageFlags | extraFlags);
}

TRect PersistantWnd::PlacementRect() const
{
    RECT screen;
    // With no window to measure, the creation attributes stand in for the rectangle.
    if (!::GetWindowRect(GetHandle(), &screen))
        return TRect(Attr.X, Attr.Y, Attr.X + Attr.W, Attr.Y + Attr.H);
    TRect rect(screen);
    // The rectangle is treated as two points, top left and bottom right, so both corners move into
    // the parent's client area in one call.
    if (m_persistFlags & kChildWindow)
        ::MapWindowPoints(nullptr, GetParentH(), reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

namespace {

// The window telling where it now lies, while it does: its report is for the settings and the
// macro recorder, not an order to the windows of other documents that have the same ids.
const PersistantWnd* g_reportingPlacement = nullptr;

} // namespace

void PersistantWnd::SendPlacement(bool explicitly)
{
    // A maximised or minimised rectangle is not the place to come back to, and sending it would
    // replace the normal one.
    if (!SendsPlaceAndState() || !GetHandle() || IsZoomed() || IsIconic())
        return;
    ULONG id1 = 0, id2 = 0;
    GetWindowIds(id1, id2);
    const TRect rect = PlacementRect();
    IdsAndRect values{{id1, id2}, rect.left, rect.top, rect.right, rect.bottom};
    // The previous reporter is put back afterwards, not null, so a report sent from within another
    // leaves the outer one marked.
    const PersistantWnd* outer = g_reportingPlacement;
    g_reportingPlacement = this;
    SendWindowMessage(Quon::kMsgWindowPlacement, explicitly ? 0 : Quon::kMsgFlagNoRecord, &values, sizeof values,
                      kIdsAndRect);
    g_reportingPlacement = outer;
}

void PersistantWnd::SendShowState(UINT systemCommand)
{
    if (!SendsPlaceAndState())
        return;
    ULONG id1 = 0, id2 = 0;
    GetWindowIds(id1, id2);
    IdsAndWord values{{id1, id2}, systemCommand};
    SendWindowMessage(Quon::kMsgWindowShowState, 0, &values, sizeof values, kIdsAndWord);
}

void PersistantWnd::SendClosed()
{
    ULONG id1 = 0, id2 = 0;
    GetWindowIds(id1, id2);
    IdsAndWord values{{id1, id2}, 0};
    // Set before sending, so that an EvClose reached during the dispatch does not send the message
    // again.
    m_closedSent = true;
    SendWindowMessage(Quon::kMsgWindowClosed, (m_persistFlags & kClosedNotRecorded) ? Quon::kMsgFlagNoRecord : 0,
                      &values, sizeof values, kIdsAndWord);
}

void PersistantWnd::Close()
{
    if (GetHandle())
        TWindow::SendMessage(WM_CLOSE);
}

void PersistantWnd::PositionWithoutMessages()
{
    // The earlier state is restored rather than simply switched on, so a caller that had already
    // turned sending off keeps it off.
    const bool wasSending = SendingEnabled();
    EnableSending(false);
    Kel::SetWindowLocationMode(*this, Kel::kCentreOnMainWindow);
    EnableSending(wasSending);
}

void PersistantWnd::EvClose()
{
    TWindow::EvClose();
    // Closing from the system menu has already sent the message in EvSysCommand; a plain WM_CLOSE,
    // as from Close, sends it here.
    if (!m_closedSent)
        SendClosed();
}

void PersistantWnd::EvWindowPosChanged(const WINDOWPOS& position)
{
    // Both flags together mean that neither place nor size changed, as when only the z-order does;
    // either one alone still means a change to report.
    if ((position.flags & (SWP_NOMOVE | SWP_NOSIZE)) != (SWP_NOMOVE | SWP_NOSIZE))
        SendPlacement(false);
    WINDOWPLACEMENT placement;
    if (!GetHandle() || !::GetWindowPlacement(GetHandle(), &placement))
        return;
    const DWORD now = placement.showCmd;
    // Only the step from maximised to normal is reported here. An unknown earlier state, as an MDI
    // child starts with, matches nothing and sends nothing.
    if (m_lastShowState == SW_SHOWMAXIMIZED && IsShownNormally(now))
        SendShowState(SC_RESTORE);
    m_lastShowState = now;
}

// The moves during a drag go out with the no-record flag; this one at the end goes without it, so
// a macro gets the final place only.
void PersistantWnd::EvExitSizeMove() { SendPlacement(true); }

void PersistantWnd::EvSysCommand(UINT command, const TPoint& point)
{
    const UINT masked = command & kSystemCommandMask;
    // Sent before default processing, while the window is still in its old state. For SC_CLOSE
    // this also marks the message sent before EvClose can run.
    if (masked == SC_MINIMIZE || masked == SC_MAXIMIZE || masked == SC_RESTORE)
        SendShowState(masked);
    else if (masked == SC_CLOSE)
        SendClosed();
    // The point is packed back into 16-bit halves, which keeps negative coordinates: x = -5
    // travels as 0xFFFB.
    DefaultProcessing(WM_SYSCOMMAND, command, MAKELPARAM(WORD(int16_t(point.x)), WORD(int16_t(point.y))));
}

long PersistantWnd::OnPlacement(IMessage* message)
{
    constexpr long kPassOn = 1; // other windows see the placement as well
    IdsAndRect values;
    ULONG id1 = 0, id2 = 0;
    GetWindowIds(id1, id2);
    if (!ReadPayload(message, kIdsAndRect, values) || values.ids.id1 != id1 || values.ids.id2 != id2)
        return kPassOn;
    // While another window reports its own place, one with the same identifiers stays where it is.
    // The reporting window itself goes on and stops at the equality test below.
    if (g_reportingPlacement && g_reportingPlacement != this)
        return kPassOn;
    TRect wanted(values.left, values.top, values.right, values.bottom);
    // Before creation the place goes into the attributes the window will be created with;
    // kKeepSize leaves width and height alone.
    if (!GetHandle()) {
        Attr.X = wanted.left;
        Attr.Y = wanted.top;
        if (!(m_persistFlags & kKeepSize)) {
            Attr.W = wanted.Width();
            Attr.H = wanted.Height();
        }
        return kPassOn;
    }
    if (wanted == PlacementRect())
        return kPassOn;
    // A place on a screen that is gone comes back on the nearest one, its size kept.
    const HWND parent = (m_persistFlags & kChildWindow) ? GetParentH() : nullptr;
    ::MapWindowPoints(parent, nullptr, reinterpret_cast<POINT*>(&wanted), 2);
    // The monitor check needs screen coordinates, hence the mapping before and after; with a null
    // parent both mappings leave the rectangle as it is.
    BringOntoMonitor(wanted);
    ::MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&wanted), 2);
    UINT how = SWP_NOZORDER | SWP_NOACTIVATE;
    if (m_persistFlags & kKeepSize)
        how |= SWP_NOSIZE;
    SetWindowPos(nullptr, wanted.left, wanted.top, wanted.Width(), wanted.Height(), how);
    return kPassOn;
}

long PersistantWnd::OnShowState(IMessage* message)
{
    constexpr long kConsumed = 0;
    constexpr long kPassOn = 1;
    IdsAndWord values;
    ULONG id1 = 0, id2 = 0;
    GetWindowIds(id1, id2);
    if (!ReadPayload(message, kIdsAndWord, values) || values.ids.id1 != id1 || values.ids.id2 != id2)
        return kPassOn;
    const bool visible = Kel::IsApplicationVisible();
    // While the application is hidden, a replayed command hides the window whatever the command
    // was.
    if (GetHandle()) {
        ::ShowWindow(GetHandle(), visible ? ShowCommandFor(values.word) : SW_HIDE);
        return kConsumed;
    }
    // Not created yet, so the state becomes a creation style; SC_RESTORE changes nothing here.
    if (!visible)
        Attr.Style &= ~WS_VISIBLE;
    else if (values.word == SC_MAXIMIZE)
        Attr.Style |= WS_MAXIMIZE;
    else if (values.word == SC_MINIMIZE)
        Attr.Style |= WS_MINIMIZE;
    return kConsumed;
}

long PersistantWnd::OnClosed(IMessage* message)
{
    constexpr long kConsumed = 0;
    constexpr long kPassOn = 1;
    IdsAndWord values;
    ULONG id1 = 0, id2 = 0;
    GetWindowIds(id1, id2);
    if (!ReadPayload(message, kIdsAndWord, values) || values.ids.id1 != id1 || values.ids.id2 != id2)
        return kPassOn;
    // A window with neither a parent object nor a parent handle is not closed by message.
    if (!GetParentO() && !GetParentH())
        return kPassOn;
    // SendClosed sends 0 as the closing value, and only that value closes the window.
    if (values.word != 0)
        return kPassOn;
    Close();
    return kConsumed;
}

bool ApplyStoredWindowSettings(PersistantWnd& window, ISettingsRegistrar* registrar)
{
    if (!registrar)
        return false;
    ULONG id1 = 0, id2 = 0;
    window.GetWindowIds(id1, id2);
    // Only the placement is looked up, not the show state.
    Kel::COMPtr<ISettingsRegistrarKey> key = MakeWindowSettingsKey(Quon::kMsgWindowPlacement, id1, id2);
    if (!key)
        return false;
    Kel::COMPtr<IPersistObject> stored;
    if (FAILED(registrar->GetData(key, stored.ClearForOutput())) || !stored)
        return false;
    Kel::COMPtr<IMessage> message;
    if (SUCCEEDED(stored->QueryInterface(IMessage::iid, message.ClearForOutputVoid())) && message)
        window.DispatchToEventTable(message);
    // True means that something was stored, even if it was not a message and nothing was
    // dispatched.
    return true;
}

// ---- MDIChildMessageHandler ----

DEFINE_RESPONSE_TABLE2(MDIChildMessageHandler, PersistantWnd, TMDIChild)
    EV_MESSAGE(WM_NCACTIVATE, EvNCActivate),
    EV_WM_MDIACTIVATE,
END_RESPONSE_TABLE;

// Both identifiers are 0, so no placement or show state is sent unless GetWindowIds is overridden.
// A client window that is not a view leaves m_view null.
MDIChildMessageHandler::MDIChildMessageHandler(TMDIClient& parent, const char16_t* title, TWindow* clientWnd,
                                               bool shrinkToClient, TModule* module, IMessageHandler* parentHandler)
    : TWindow(&parent, title, module),
      PersistantWnd(NoVisibilityRule{}, &parent, parentHandler, 0, 0, kMDIChildFlags),
      TMDIChild(parent, title, clientWnd, shrinkToClient, module),
      m_view(dynamic_cast<ViewMessageHandler*>(clientWnd))
{
    if (m_view)
        m_view->SetMDIChild(this);
}

MDIChildMessageHandler::~MDIChildMessageHandler()
{
    // The view does not own this window and may outlive it, so its pointer back is cleared.
    if (m_view)
        m_view->SetMDIChild(nullptr);
    DetachFromParent();
}

bool MDIChildMessageHandler::AcceptsMessage(IMessage* message) { return m_view && m_view->AcceptsMessage(message); }

void MDIChildMessageHandler::EvMDIActivate(HWND activated, HWND deactivated)
{
    TMDIChild::EvMDIActivate(activated, deactivated);
    // Windows sends WM_MDIACTIVATE to the child losing activation as well; the handle test lets
    // only the one gaining it activate its view.
    if (activated == GetHandle() && m_view)
        m_view->Activate();
}

LRESULT MDIChildMessageHandler::EvNCActivate(WPARAM wParam, LPARAM lParam)
{
    return TMDIChild::DefaultProcessing(WM_NCACTIVATE, wParam, lParam);
}
