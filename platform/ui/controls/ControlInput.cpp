// Input that a control asks to hear itself (TStdControl::ForwardsInput): its focus
// changes as WM_SETFOCUS/WM_KILLFOCUS with the other window, and its mouse buttons as
// messages before its widget acts on them. A button message that the program sends to
// such a control reaches its widget as a click, so that it lands (caret, drop-down, check).
#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>

#include "platform/ui/controls/Controls.h"
#include "platform/ui/MouseTracking.h"
#include "platform/ui/internal/Native.h"

using namespace ui_detail;

namespace {

HWND g_lastFocusLoser = nullptr;  // the window that lost the focus last, for WM_SETFOCUS
int g_nativeButtonDepth = 0;      // a widget's own button event is being told to its control
int g_programClickDepth = 0;      // a program's button message is being played to a widget
bool g_buttonTaken = false;       // the control took the widget's button event for itself

// The three events of a button map onto three consecutive message numbers, so a right release
// (0x0204 + 1) gives 0x0205, WM_RBUTTONUP. A result of 0 means there is nothing to tell, as for
// the side buttons.
UINT ButtonMessageOf(QEvent::Type type, Qt::MouseButton button)
{
    UINT first = button == Qt::LeftButton ? WM_LBUTTONDOWN
                 : button == Qt::RightButton ? WM_RBUTTONDOWN
                 : button == Qt::MiddleButton ? WM_MBUTTONDOWN
                                              : 0;
    if (first == 0)
        return 0;
    switch (type) {
    case QEvent::MouseButtonPress:
        return first;
    case QEvent::MouseButtonRelease:
        return first + 1;
    case QEvent::MouseButtonDblClick:
        return first + 2;
    default:
        return 0;
    }
}

// Packs the position relative to the widget as two signed 16-bit halves, x low and y high: (-3, 5)
// becomes 0x0005FFFD. PlayButtonMessage reads it back through int16_t, so coordinates left of or
// above the widget survive.
LPARAM PointParamOf(const QMouseEvent& mouse)
{
    QPoint at = mouse.position().toPoint();
    return MAKELPARAM(WORD(int16_t(at.x())), WORD(int16_t(at.y())));
}

class ControlInputFilter : public QObject {
public:
    ControlInputFilter(QObject* parent, HWND control, bool moves) : QObject(parent), m_control(control), m_moves(moves) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::FocusIn:
            // A popup that opens or closes borrows the focus for a while; the control is not told,
            // so its state stays as if it still had it.
            if (static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason)
                GuardedSend(m_control, WM_SETFOCUS, reinterpret_cast<WPARAM>(g_lastFocusLoser), 0);
            break;
        case QEvent::FocusOut: {
            if (static_cast<QFocusEvent*>(event)->reason() == Qt::PopupFocusReason)
                break;
            // Stored before the message goes out, so that a focus-in set off by the handler
            // already finds this control as the loser.
            g_lastFocusLoser = m_control;
            HWND gets = HandleOfWidget(QApplication::focusWidget());
            GuardedSend(m_control, WM_KILLFOCUS, reinterpret_cast<WPARAM>(gets), 0);
            break;
        }
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick: {
            // This event was made from a message the control has already handled; telling it again
            // would send the message round in a circle.
            if (g_programClickDepth > 0)
                break;
            auto* mouse = static_cast<QMouseEvent*>(event);
            UINT msg = ButtonMessageOf(event->type(), mouse->button());
            if (!msg)
                break;
            QPointer<QObject> alive = watched;
            // A handler can run a nested event loop in which another button event arrives, so the
            // outer answer is set aside and put back.
            bool outerTaken = g_buttonTaken;
            g_buttonTaken = false;
            // While the depth is above zero, default processing of this message does not play a
            // second click to the widget, and TakeButtonMessage counts.
            ++g_nativeButtonDepth;
            GuardedSend(m_control, msg, MouseKeyFlags(mouse->buttons(), mouse->modifiers()), PointParamOf(*mouse));
            --g_nativeButtonDepth;
            bool taken = g_buttonTaken;
            g_buttonTaken = outerTaken;
            // True keeps the event from the widget: the control took it, or the handler destroyed
            // the widget or the control.
            return taken || !alive || !ui_detail::Find(m_control);
        }
        case QEvent::MouseMove:
            if (m_moves) {
                auto* mouse = static_cast<QMouseEvent*>(event);
                GuardedSend(m_control, WM_MOUSEMOVE, MouseKeyFlags(mouse->buttons(), mouse->modifiers()), PointParamOf(*mouse));
            }
            break;
        case QEvent::Leave:
            if (WindowRec* rec = ui_detail::Find(m_control); m_moves && rec && rec->trackLeave) {
                // One request gives one WM_MOUSELEAVE. The flag falls before the message, so a
                // handler that asks for tracking again keeps its new request.
                rec->trackLeave = false;
                GuardedSend(m_control, WM_MOUSELEAVE, 0, 0);
            }
            break;
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    HWND m_control;
    bool m_moves;
};

// The keys of a control that takes them itself (TStdControl::ForwardsKeys).
class ControlKeyFilter : public QObject {
public:
    ControlKeyFilter(QObject* parent, HWND control) : QObject(parent), m_control(control) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if (type == QEvent::ContextMenu)
            return true;
        if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride)
            return QObject::eventFilter(watched, event);
        auto* key = static_cast<QKeyEvent*>(event);
        // These keys pass on to the dialog key filter, which Create installs earlier and which
        // therefore runs after this one.
        switch (key->key()) {
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Escape:
            return QObject::eventFilter(watched, event);
        default:
            break;
        }
        if (type == QEvent::ShortcutOverride) {
            // The control takes the key before any shortcut does.
            event->accept();
            return true;
        }
        const UINT vk = VirtualKeyOf(key->key());
        // A key without a virtual code is not sent, yet it is still kept from the widget. Bit 30
        // marks a repeat, as the key was down already.
        if (vk != 0)
            GuardedSend(m_control, type == QEvent::KeyPress ? WM_KEYDOWN : WM_KEYUP, vk,
                        key->isAutoRepeat() ? LPARAM(0x40000000) : 0);
        return true;
    }

private:
    HWND m_control;
};

}  // namespace

void TStdControl::WatchKeys(QWidget* widget)
{
    if (widget)
        widget->installEventFilter(new ControlKeyFilter(widget, GetHandle()));
}

void TStdControl::WatchInput(QWidget* widget)
{
    if (!widget)
        return;
    // The widget owns the filter, which ends with it. The handle must exist by now, since it is
    // copied here.
    widget->installEventFilter(new ControlInputFilter(widget, GetHandle(), ForwardsMouseMoves()));
    if (ForwardsMouseMoves())
        widget->setMouseTracking(true);
}

void TStdControl::TakeButtonMessage()
{
    if (g_nativeButtonDepth > 0)
        g_buttonTaken = true;
}

// Returning true tells DefaultProcessing that the message is done, even when there is no widget to
// click.
bool TStdControl::PlayButtonMessage(UINT msg, WPARAM keys, LPARAM point)
{
    if (msg < WM_LBUTTONDOWN || msg > WM_RBUTTONDBLCLK || msg == WM_MOUSEMOVE)
        return false;
    if (g_nativeButtonDepth > 0)
        return true;  // the widget acts on its own event once its control has heard it
    WindowRec* rec = ui_detail::Find(GetHandle());
    QWidget* widget = rec ? rec->widget.data() : nullptr;
    if (!widget)
        return true;
    bool right = msg >= WM_RBUTTONDOWN;
    // Counted from the button's first message: WM_RBUTTONUP gives 0x0205 - 0x0204 = 1, a release.
    UINT kind = right ? msg - WM_RBUTTONDOWN : msg - WM_LBUTTONDOWN;
    QEvent::Type type = kind == 0 ? QEvent::MouseButtonPress : kind == 1 ? QEvent::MouseButtonRelease : QEvent::MouseButtonDblClick;
    Qt::MouseButton button = right ? Qt::RightButton : Qt::LeftButton;
    Qt::MouseButtons held;
    if (keys & MK_LBUTTON)
        held |= Qt::LeftButton;
    if (keys & MK_RBUTTON)
        held |= Qt::RightButton;
    // Qt counts the button being pressed among the held ones, but not the one just released.
    if (type != QEvent::MouseButtonRelease)
        held |= button;
    Qt::KeyboardModifiers modifiers;
    if (keys & MK_SHIFT)
        modifiers |= Qt::ShiftModifier;
    if (keys & MK_CONTROL)
        modifiers |= Qt::ControlModifier;
    QPointF local{double(int16_t(LOWORD(DWORD(point)))), double(int16_t(HIWORD(DWORD(point))))};
    QMouseEvent event(type, local, local, widget->mapToGlobal(local), button, held, modifiers);
    // Raised so that ControlInputFilter lets this event straight through to the widget.
    ++g_programClickDepth;
    QApplication::sendEvent(widget, &event);
    --g_programClickDepth;
    return true;
}
