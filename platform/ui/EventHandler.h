#pragma once
// Response tables: a static table per class maps window messages, command ids, command
// enablers and control notifications to member functions. A lookup searches the class's
// own table first, then its bases' tables in the order the definition names them, so a
// derived class's entry hides its base's entry for the same event.
//
//   class TMyWindow : public TWindow {
//       void CmOpen();
//       void CeOpen(TCommandEnabler& ce);
//       DECLARE_RESPONSE_TABLE(TMyWindow);
//   };
//   DEFINE_RESPONSE_TABLE1(TMyWindow, TWindow)
//       EV_COMMAND(CM_OPEN, CmOpen),
//       EV_COMMAND_ENABLE(CM_OPEN, CeOpen),
//       EV_WM_SIZE,
//   END_RESPONSE_TABLE;
#include "platform/ui/DropFiles.h"
#include "platform/ui/Geometry.h"

class TCommandEnabler;

// What kind of event an entry answers, and so which fields of the entry are matched.
enum class TEventKind : uint8_t {
    None,                 // the table's end
    Message,              // a window message (Msg)
    Registered,           // a registered window message, named
    Command,              // WM_COMMAND from a menu, an accelerator, or a button's click (Id)
    CommandEnable,        // WM_COMMAND_ENABLE (Id)
    ChildNotify,          // WM_COMMAND from a child control (Id and Code)
    ChildNotifyAllCodes,  // WM_COMMAND from a child control, any code (Id)
    NotifyAtChild,        // a control's own notification, searched in the control's table (Code)
    Notify,               // WM_NOTIFY (Id and Code)
    MessageAndId,         // a message with a number in its first parameter (Msg and Id), for
                          // notifications that carry their event that way
};

// One table entry. The dispatcher gets the object (of the class whose table holds the
// entry) and the message's parameters.
struct TResponseTableEntry {
    using TDispatcher = LRESULT (*)(void* object, WPARAM wParam, LPARAM lParam);
    using TMessageGetter = UINT (*)();

    TEventKind Kind = TEventKind::None;
    UINT Msg = 0;
    UINT Id = 0;
    UINT Code = 0;
    TMessageGetter Registered = nullptr;  // the number of a registered message
    TDispatcher Dispatcher = nullptr;
};

// The event looked for; Find fills in the object and the entry that answers it.
struct TEventInfo {
    TEventInfo(TEventKind kind, UINT msg, UINT id = 0, UINT code = 0) : Kind(kind), Msg(msg), Id(id), Code(code) {}
    static TEventInfo ForMessage(UINT msg) { return {TEventKind::Message, msg}; }
    static TEventInfo ForCommand(UINT id) { return {TEventKind::Command, 0, id}; }
    static TEventInfo ForEnable(UINT id) { return {TEventKind::CommandEnable, 0, id}; }

    TEventKind Kind;
    UINT Msg;
    UINT Id;
    UINT Code;
    void* Object = nullptr;
    const TResponseTableEntry* Entry = nullptr;
};

// The root of every class with a response table (windows, the application).
class TEventHandler {
public:
    virtual ~TEventHandler() = default;
    // Searches this object's tables for the event; true when an entry answers it.
    virtual bool Find(TEventInfo& info);
    // Runs the entry that Find found.
    static LRESULT Dispatch(const TEventInfo& info, WPARAM wParam = 0, LPARAM lParam = 0);
    // Find, then Dispatch; `handled` tells whether an entry answered.
    LRESULT FindAndDispatch(TEventInfo info, WPARAM wParam, LPARAM lParam, bool& handled);
};

namespace ui_detail {

bool Matches(const TResponseTableEntry& entry, const TEventInfo& info);
bool SearchTable(const TResponseTableEntry* entries, void* object, TEventInfo& info);

// Dispatchers for each kind of handler. T is the class whose table names the member.
template <class T, auto M>
LRESULT CommandThunk(void* o, WPARAM, LPARAM)
{
    (static_cast<T*>(o)->*M)();
    return 0;
}
template <class T, auto M>
LRESULT CommandAndIdThunk(void* o, WPARAM id, LPARAM)
{
    (static_cast<T*>(o)->*M)(static_cast<UINT>(id));
    return 0;
}
template <class T, auto M>
LRESULT EnableThunk(void* o, WPARAM, LPARAM l)
{
    (static_cast<T*>(o)->*M)(*reinterpret_cast<TCommandEnabler*>(l));
    return 0;
}
template <class T, auto M>
LRESULT CodeThunk(void* o, WPARAM code, LPARAM)
{
    (static_cast<T*>(o)->*M)(static_cast<UINT>(code));
    return 0;
}
template <class T, auto M>
LRESULT MessageThunk(void* o, WPARAM w, LPARAM l)
{
    return (static_cast<T*>(o)->*M)(w, l);
}
template <class T, auto M>
LRESULT NotifyThunk(void* o, WPARAM, LPARAM l)
{
    return (static_cast<T*>(o)->*M)(*reinterpret_cast<NMHDR*>(l));
}

inline TPoint PointOf(LPARAM l) { return TPoint(static_cast<int16_t>(LOWORD(l)), static_cast<int16_t>(HIWORD(l))); }

// Message crackers: each turns the parameters into the handler's arguments.
template <class T, auto M>
LRESULT VoidThunk(void* o, WPARAM, LPARAM)
{
    (static_cast<T*>(o)->*M)();
    return 0;
}
template <class T, auto M>
LRESULT SizeThunk(void* o, WPARAM w, LPARAM l)
{
    (static_cast<T*>(o)->*M)(static_cast<UINT>(w), TSize(LOWORD(l), HIWORD(l)));
    return 0;
}
template <class T, auto M>
LRESULT MoveThunk(void* o, WPARAM, LPARAM l)
{
    (static_cast<T*>(o)->*M)(PointOf(l));
    return 0;
}
template <class T, auto M>
LRESULT MouseThunk(void* o, WPARAM w, LPARAM l)
{
    (static_cast<T*>(o)->*M)(static_cast<UINT>(w), PointOf(l));
    return 0;
}
template <class T, auto M>
LRESULT WheelThunk(void* o, WPARAM w, LPARAM l)
{
    (static_cast<T*>(o)->*M)(static_cast<UINT>(LOWORD(w)), static_cast<int>(static_cast<int16_t>(HIWORD(w))), PointOf(l));
    return 0;
}
template <class T, auto M>
LRESULT KeyThunk(void* o, WPARAM w, LPARAM l)
{
    (static_cast<T*>(o)->*M)(static_cast<UINT>(w), static_cast<UINT>(l & 0xFFFF), static_cast<UINT>(HIWORD(l)));
    return 0;
}
template <class T, auto M>
LRESULT TimerThunk(void* o, WPARAM w, LPARAM)
{
    (static_cast<T*>(o)->*M)(static_cast<UINT>(w));
    return 0;
}
template <class T, auto M>
LRESULT FocusThunk(void* o, WPARAM w, LPARAM)
{
    (static_cast<T*>(o)->*M)(reinterpret_cast<HWND>(w));
    return 0;
}
template <class T, auto M>
LRESULT MinMaxThunk(void* o, WPARAM, LPARAM l)
{
    (static_cast<T*>(o)->*M)(*reinterpret_cast<MINMAXINFO*>(l));
    return 0;
}
template <class T, auto M>
LRESULT SizingThunk(void* o, WPARAM w, LPARAM l)
{
    (static_cast<T*>(o)->*M)(static_cast<UINT>(w), *reinterpret_cast<TRect*>(l));
    return TRUE;
}
template <class T, auto M>
LRESULT MdiActivateThunk(void* o, WPARAM w, LPARAM l)
{
    // The activated window is the second parameter, the deactivated one the first.
    (static_cast<T*>(o)->*M)(reinterpret_cast<HWND>(l), reinterpret_cast<HWND>(w));
    return 0;
}
template <class T, auto M>
LRESULT EnableWindowThunk(void* o, WPARAM w, LPARAM)
{
    (static_cast<T*>(o)->*M)(w != 0);
    return 0;
}
template <class T, auto M>
LRESULT SysCommandThunk(void* o, WPARAM w, LPARAM l)
{
    (static_cast<T*>(o)->*M)(static_cast<UINT>(w), PointOf(l));
    return 0;
}
template <class T, auto M>
LRESULT WindowPosThunk(void* o, WPARAM, LPARAM l)
{
    (static_cast<T*>(o)->*M)(*reinterpret_cast<const WINDOWPOS*>(l));
    return 0;
}
template <class T, auto M>
LRESULT HitTestThunk(void* o, WPARAM, LPARAM l)
{
    return static_cast<LRESULT>((static_cast<T*>(o)->*M)(PointOf(l)));
}
template <class T, auto M>
LRESULT InitMenuPopupThunk(void* o, WPARAM w, LPARAM l)
{
    (static_cast<T*>(o)->*M)(reinterpret_cast<HMENU>(w), static_cast<UINT>(LOWORD(l)), HIWORD(l) != 0);
    return 0;
}
template <class T, auto M>
LRESULT DropFilesThunk(void* o, WPARAM w, LPARAM)
{
    (static_cast<T*>(o)->*M)(TDropInfo(reinterpret_cast<HDROP>(w)));
    return 0;
}

}  // namespace ui_detail

// Put in the class's declaration (it leaves the access private).
#define DECLARE_RESPONSE_TABLE(cls)                     \
public:                                                 \
    bool Find(::TEventInfo& info) override;             \
                                                        \
private:                                                \
    using TMyClass = cls;                               \
    static const ::TResponseTableEntry kResponseTable_[]

#define KYMAR_RESPONSE_TABLE_FIND(cls, searchBases)                                                    \
    bool cls::Find(::TEventInfo& info)                                                                 \
    {                                                                                                  \
        return ::ui_detail::SearchTable(kResponseTable_, static_cast<void*>(this), info) searchBases; \
    }                                                                                                  \
    const ::TResponseTableEntry cls::kResponseTable_[] = {

#define DEFINE_RESPONSE_TABLE(cls) KYMAR_RESPONSE_TABLE_FIND(cls, )
#define DEFINE_RESPONSE_TABLE1(cls, b1) KYMAR_RESPONSE_TABLE_FIND(cls, || b1::Find(info))
#define DEFINE_RESPONSE_TABLE2(cls, b1, b2) KYMAR_RESPONSE_TABLE_FIND(cls, || b1::Find(info) || b2::Find(info))
#define DEFINE_RESPONSE_TABLE3(cls, b1, b2, b3) \
    KYMAR_RESPONSE_TABLE_FIND(cls, || b1::Find(info) || b2::Find(info) || b3::Find(info))
#define END_RESPONSE_TABLE \
    ::TResponseTableEntry {} \
    }

// An entry of any kind with any dispatcher template (thunk<TMyClass, &TMyClass::method>):
// the way to add entry macros for further kinds of handler.
#define KYMAR_RESPONSE_ENTRY(kind, msg, id, code, thunk, method) \
    ::TResponseTableEntry { ::TEventKind::kind, UINT(msg), UINT(id), UINT(code), nullptr, &thunk<TMyClass, &TMyClass::method> }
#define KYMAR_ENTRY(kind, msg, id, code, thunk, method) KYMAR_RESPONSE_ENTRY(kind, msg, id, code, ::ui_detail::thunk, method)

// void method()
#define EV_COMMAND(id, method) KYMAR_ENTRY(Command, 0, id, 0, CommandThunk, method)
// void method(UINT id)
#define EV_COMMAND_AND_ID(id, method) KYMAR_ENTRY(Command, 0, id, 0, CommandAndIdThunk, method)
// void method(TCommandEnabler&)
#define EV_COMMAND_ENABLE(id, method) KYMAR_ENTRY(CommandEnable, 0, id, 0, EnableThunk, method)
// void method(): the control `id` sent `code`.
#define EV_CHILD_NOTIFY(id, code, method) KYMAR_ENTRY(ChildNotify, 0, id, code, CommandThunk, method)
// void method(UINT code)
#define EV_CHILD_NOTIFY_AND_CODE(id, code, method) KYMAR_ENTRY(ChildNotify, 0, id, code, CodeThunk, method)
#define EV_CHILD_NOTIFY_ALL_CODES(id, method) KYMAR_ENTRY(ChildNotifyAllCodes, 0, id, 0, CodeThunk, method)
// void method(), in a control's own table: its parent did not answer the notification.
#define EV_NOTIFY_AT_CHILD(code, method) KYMAR_ENTRY(NotifyAtChild, 0, 0, code, CommandThunk, method)
// LRESULT method(NMHDR&)
#define EV_NOTIFY(id, code, method) KYMAR_ENTRY(Notify, WM_NOTIFY, id, code, NotifyThunk, method)
// LRESULT method(WPARAM, LPARAM)
#define EV_MESSAGE(msg, method) KYMAR_ENTRY(Message, msg, 0, 0, MessageThunk, method)
// LRESULT method(WPARAM, LPARAM) for the message with `id` as its first parameter; a window
// looks such entries up itself (TEventInfo{TEventKind::MessageAndId, msg, id}).
#define EV_MESSAGE_AND_ID(msg, id, method) KYMAR_ENTRY(MessageAndId, msg, id, 0, MessageThunk, method)
// LRESULT method(WPARAM, LPARAM) for the message registered under `name` (a UTF-16 literal).
#define EV_REGISTERED(name, method)                                                                    \
    ::TResponseTableEntry                                                                              \
    {                                                                                                  \
        ::TEventKind::Registered, 0, 0, 0, []() -> UINT {                                              \
            static const UINT registered = ::RegisterWindowMessage(name);                              \
            return registered;                                                                         \
        },                                                                                             \
            &::ui_detail::MessageThunk<TMyClass, &TMyClass::method>                                    \
    }

// Window messages, each to the handler of the usual name and arguments.
#define KYMAR_WM(msg, thunk, method) KYMAR_ENTRY(Message, msg, 0, 0, thunk, method)
#define EV_WM_CLOSE KYMAR_WM(WM_CLOSE, VoidThunk, EvClose)                          // void EvClose()
#define EV_WM_DESTROY KYMAR_WM(WM_DESTROY, VoidThunk, EvDestroy)                    // void EvDestroy()
#define EV_WM_SIZE KYMAR_WM(WM_SIZE, SizeThunk, EvSize)                             // void EvSize(UINT, const TSize&)
#define EV_WM_MOVE KYMAR_WM(WM_MOVE, MoveThunk, EvMove)                             // void EvMove(const TPoint&)
#define EV_WM_TIMER KYMAR_WM(WM_TIMER, TimerThunk, EvTimer)                         // void EvTimer(UINT)
#define EV_WM_SETFOCUS KYMAR_WM(WM_SETFOCUS, FocusThunk, EvSetFocus)                // void EvSetFocus(HWND lost)
#define EV_WM_KILLFOCUS KYMAR_WM(WM_KILLFOCUS, FocusThunk, EvKillFocus)             // void EvKillFocus(HWND gets)
#define EV_WM_ENABLE KYMAR_WM(WM_ENABLE, EnableWindowThunk, EvEnable)               // void EvEnable(bool)
#define EV_WM_GETMINMAXINFO KYMAR_WM(WM_GETMINMAXINFO, MinMaxThunk, EvGetMinMaxInfo) // void EvGetMinMaxInfo(MINMAXINFO&)
#define EV_WM_SIZING KYMAR_WM(WM_SIZING, SizingThunk, EvSizing)                     // void EvSizing(UINT edge, TRect&)
#define EV_WM_SYSCOMMAND KYMAR_WM(WM_SYSCOMMAND, SysCommandThunk, EvSysCommand)     // void EvSysCommand(UINT, const TPoint&)
#define EV_WM_WINDOWPOSCHANGED KYMAR_WM(WM_WINDOWPOSCHANGED, WindowPosThunk, EvWindowPosChanged)
// void EvWindowPosChanged(const WINDOWPOS&)
#define EV_WM_NCHITTEST KYMAR_WM(WM_NCHITTEST, HitTestThunk, EvNCHitTest)   // UINT EvNCHitTest(const TPoint& screen)
#define EV_WM_ENTERSIZEMOVE KYMAR_WM(WM_ENTERSIZEMOVE, VoidThunk, EvEnterSizeMove) // void EvEnterSizeMove()
#define EV_WM_EXITSIZEMOVE KYMAR_WM(WM_EXITSIZEMOVE, VoidThunk, EvExitSizeMove)    // void EvExitSizeMove()
#define EV_WM_INITMENUPOPUP KYMAR_WM(WM_INITMENUPOPUP, InitMenuPopupThunk, EvInitMenuPopup)
// void EvInitMenuPopup(HMENU, UINT index, bool sysMenu)
#define EV_WM_MDIACTIVATE KYMAR_WM(WM_MDIACTIVATE, MdiActivateThunk, EvMDIActivate)
// void EvMDIActivate(HWND activated, HWND deactivated)
#define EV_WM_DROPFILES KYMAR_WM(WM_DROPFILES, DropFilesThunk, EvDropFiles)         // void EvDropFiles(TDropInfo)
#define EV_WM_KEYDOWN KYMAR_WM(WM_KEYDOWN, KeyThunk, EvKeyDown)                     // void EvKeyDown(UINT key, UINT repeat, UINT flags)
#define EV_WM_KEYUP KYMAR_WM(WM_KEYUP, KeyThunk, EvKeyUp)
#define EV_WM_CHAR KYMAR_WM(WM_CHAR, KeyThunk, EvChar)
#define EV_WM_MOUSEMOVE KYMAR_WM(WM_MOUSEMOVE, MouseThunk, EvMouseMove)             // void EvMouseMove(UINT keys, const TPoint&)
#define EV_WM_LBUTTONDOWN KYMAR_WM(WM_LBUTTONDOWN, MouseThunk, EvLButtonDown)
#define EV_WM_LBUTTONUP KYMAR_WM(WM_LBUTTONUP, MouseThunk, EvLButtonUp)
#define EV_WM_LBUTTONDBLCLK KYMAR_WM(WM_LBUTTONDBLCLK, MouseThunk, EvLButtonDblClk)
#define EV_WM_RBUTTONDOWN KYMAR_WM(WM_RBUTTONDOWN, MouseThunk, EvRButtonDown)
#define EV_WM_RBUTTONUP KYMAR_WM(WM_RBUTTONUP, MouseThunk, EvRButtonUp)
#define EV_WM_MOUSEWHEEL KYMAR_WM(WM_MOUSEWHEEL, WheelThunk, EvMouseWheel)         // void EvMouseWheel(UINT keys, int delta, const TPoint& screen)

// The number of a registered message; the same name (without regard to case) gives the
// same number for the life of the process.
UINT RegisterWindowMessage(const char16_t* name);
