// Thread hooks over the toolkit's input: the dispatcher's event filter offers every key
// and mouse event here before the widget gets it.
#include "platform/ui/Hooks.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>

#include <algorithm>
#include <vector>

#include "platform/ui/NonClientMouse.h"
#include "platform/ui/internal/Native.h"

namespace ui_detail {
namespace {

struct Hook {
    HHOOK handle;
    int kind;
    HOOKPROC proc;
};

// Newest last; called from the back.
std::vector<Hook>& Hooks()
{
    static std::vector<Hook> hooks;
    return hooks;
}

// Raised before it is used, so the first handle is 1 and not null.
uintptr_t g_nextHook = 0;

// The hook installed before `from` of the same kind (the newest one when from is null).
const Hook* Before(HHOOK from, int kind)
{
    auto& hooks = Hooks();
    // Walks from newest to oldest. With keyboard hook A, mouse hook B and keyboard hook C
    // installed in that order, a null `from` and WH_KEYBOARD give C, and C as `from` skips B and
    // gives A.
    auto it = hooks.rbegin();
    if (from) {
        // A hook that is no longer installed has no place in the list, so its chain ends here.
        it = std::find_if(hooks.rbegin(), hooks.rend(), [from](const Hook& h) { return h.handle == from; });
        if (it == hooks.rend())
            return nullptr;
        // The kind of the found hook replaces the argument, which is why CallNextHookEx can pass
        // 0.
        kind = it->kind;
        ++it;
    }
    for (; it != hooks.rend(); ++it)
        if (it->kind == kind)
            return &*it;
    return nullptr;
}

LRESULT Call(const Hook* hook, int code, WPARAM wParam, LPARAM lParam)
{
    if (!hook)
        return 0;
    // The copy keeps the callable alive when the list erases its entry or moves its entries during
    // the call.
    HOOKPROC proc = hook->proc;  // the procedure may unhook itself
    LRESULT result = 0;
    Guarded([&] { result = proc(code, wParam, lParam); });
    return result;
}

bool HasHooks(int kind) { return Before(nullptr, kind) != nullptr; }

UINT MouseMessage(const QMouseEvent& e)
{
    auto pick = [&](UINT left, UINT right, UINT middle) -> UINT {
        switch (e.button()) {
        case Qt::LeftButton:
            return left;
        case Qt::RightButton:
            return right;
        case Qt::MiddleButton:
            return middle;
        default:
            // Other buttons have no message here; MouseHooks takes 0 as nothing to offer.
            return 0;
        }
    };
    switch (e.type()) {
    case QEvent::MouseMove:
        return WM_MOUSEMOVE;
    case QEvent::MouseButtonPress:
        return pick(WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MBUTTONDOWN);
    case QEvent::MouseButtonRelease:
        return pick(WM_LBUTTONUP, WM_RBUTTONUP, WM_MBUTTONUP);
    case QEvent::MouseButtonDblClick:
        return pick(WM_LBUTTONDBLCLK, WM_RBUTTONDBLCLK, WM_MBUTTONDBLCLK);
    default:
        return 0;
    }
}

// A mouse event that a widget ignored travels on to its parents as copies; the hook sees
// it once.
struct LastMouse {
    QEvent::Type type = QEvent::None;
    Qt::MouseButton button = Qt::NoButton;
    QPointF global;
    quint64 timestamp = 0;
    bool Same(const QMouseEvent& e) const
    {
        return e.type() == type && e.button() == button && e.globalPosition() == global && e.timestamp() == timestamp;
    }
} g_lastMouse;

bool MouseHooks(QObject* watched, QMouseEvent* e)
{
    if (g_lastMouse.Same(*e))
        return false;
    // Stored before the hook runs, so the same event delivered again meanwhile is not offered a
    // second time.
    g_lastMouse = {e->type(), e->button(), e->globalPosition(), e->timestamp()};
    UINT message = MouseMessage(*e);
    if (message == 0)
        return false;
    // Lives only for the call below; a hook that needs the data later must copy it.
    MOUSEHOOKSTRUCT info;
    info.pt.x = LONG(e->globalPosition().x());
    info.pt.y = LONG(e->globalPosition().y());
    info.hwnd = HandleOfWidget(watched);
    return Call(Before(nullptr, WH_MOUSE), HC_ACTION, message, reinterpret_cast<LPARAM>(&info)) != 0;
}

bool KeyHooks(QKeyEvent* e)
{
    // Keys without a virtual key go straight to the widget, unseen by the hooks.
    UINT vk = VirtualKeyOf(e->key());
    if (vk == 0)
        return false;
    bool release = e->type() == QEvent::KeyRelease;
    // Bit 0 is a repeat count of 1. Releasing a key without Alt gives bits 0, 30 and 31, that is
    // 0xC0000001.
    LPARAM flags = 1;
    if (e->modifiers() & Qt::AltModifier)
        flags |= LPARAM(1) << 29;
    if (release || e->isAutoRepeat())
        flags |= LPARAM(1) << 30;
    if (release)
        flags |= LPARAM(1) << 31;
    return Call(Before(nullptr, WH_KEYBOARD), HC_ACTION, vk, flags) != 0;
}

}  // namespace

// True when a hook answered other than 0, which means that the widget must not get the event.
bool CallInputHooks(QObject* watched, QEvent* e)
{
    switch (e->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        // A key reaches its top-level window once, before any widget.
        if (!watched->isWindowType() || !HasHooks(WH_KEYBOARD))
            return false;
        return KeyHooks(static_cast<QKeyEvent*>(e));
    case QEvent::MouseMove:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
        // Mouse events also pass through the toolkit's window objects; only their arrival at a
        // widget counts, the reverse of the rule for keys.
        if (!watched->isWidgetType() || !HasHooks(WH_MOUSE))
            return false;
        return MouseHooks(watched, static_cast<QMouseEvent*>(e));
    default:
        return false;
    }
}

}  // namespace ui_detail

using namespace ui_detail;

HHOOK SetWindowsHookEx(int idHook, HOOKPROC proc)
{
    if ((idHook != WH_KEYBOARD && idHook != WH_MOUSE) || !proc)
        return nullptr;
    // The hooks are called from the dispatcher's event filter, so it has to be in place for them
    // to see anything.
    InstallDispatcher();
    HHOOK handle = reinterpret_cast<HHOOK>(++g_nextHook);
    Hooks().push_back({handle, idHook, std::move(proc)});
    return handle;
}

BOOL UnhookWindowsHookEx(HHOOK hook)
{
    auto& hooks = Hooks();
    auto it = std::find_if(hooks.begin(), hooks.end(), [hook](const Hook& h) { return h.handle == hook; });
    if (it == hooks.end())
        return FALSE;
    // A hook may do this from its own procedure, since Call runs a copy. From then on
    // CallNextHookEx with this handle returns 0, so the event must be passed on before unhooking.
    hooks.erase(it);
    return TRUE;
}

LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam)
{
    if (!hook)
        return 0;
    // The code and parameters go on as given, so a hook can hand changed ones to the older hooks.
    return Call(Before(hook, 0), code, wParam, lParam);
}
