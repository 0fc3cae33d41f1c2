// Input that a control asks to hear itself (TStdControl::ForwardsInput): its focus
// changes as WM_SETFOCUS/WM_KILLFOCUS with the other window, and its mouse buttons as
// messages before its widget acts on them. A button message that the program sends to
// such a control reaches its widget as a click, so that it lands (caret, drop-down, check).
#include <QApplication>
#include <QFocusEvent>
#include <QMouseEvent>
#include <QPointer>

#include "platform/ui/controls/Controls.h"
#include "platform/ui/internal/Native.h"

using namespace ui_detail;

namespace {

HWND g_lastFocusLoser = nullptr;  // the window that lost the focus last, for WM_SETFOCUS
int g_nativeButtonDepth = 0;      // a widget's own button event is being told to its control
int g_programClickDepth = 0;      // a program's button message is being played to a widget

UINT ButtonMessageOf(QEvent::Type type, Qt::MouseButton button)
{
    bool right = button == Qt::RightButton;
    if (button != Qt::LeftButton && !right)
        return 0;
    switch (type) {
    case QEvent::MouseButtonPress:
        return right ? WM_RBUTTONDOWN : WM_LBUTTONDOWN;
    case QEvent::MouseButtonRelease:
        return right ? WM_RBUTTONUP : WM_LBUTTONUP;
    case QEvent::MouseButtonDblClick:
        return right ? WM_RBUTTONDBLCLK : WM_LBUTTONDBLCLK;
    default:
        return 0;
    }
}

class ControlInputFilter : public QObject {
public:
    ControlInputFilter(QObject* parent, HWND control) : QObject(parent), m_control(control) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::FocusIn:
            if (static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason)
                GuardedSend(m_control, WM_SETFOCUS, reinterpret_cast<WPARAM>(g_lastFocusLoser), 0);
            break;
        case QEvent::FocusOut: {
            if (static_cast<QFocusEvent*>(event)->reason() == Qt::PopupFocusReason)
                break;
            g_lastFocusLoser = m_control;
            HWND gets = HandleOfWidget(QApplication::focusWidget());
            GuardedSend(m_control, WM_KILLFOCUS, reinterpret_cast<WPARAM>(gets), 0);
            break;
        }
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick: {
            if (g_programClickDepth > 0)
                break;
            auto* mouse = static_cast<QMouseEvent*>(event);
            UINT msg = ButtonMessageOf(event->type(), mouse->button());
            if (!msg)
                break;
            QPointer<QObject> alive = watched;
            QPoint at = mouse->position().toPoint();
            ++g_nativeButtonDepth;
            GuardedSend(m_control, msg, MouseKeyFlags(mouse->buttons(), mouse->modifiers()),
                        MAKELPARAM(WORD(int16_t(at.x())), WORD(int16_t(at.y()))));
            --g_nativeButtonDepth;
            return !alive || !ui_detail::Find(m_control);
        }
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    HWND m_control;
};

}  // namespace

void TStdControl::WatchInput(QWidget* widget)
{
    if (widget)
        widget->installEventFilter(new ControlInputFilter(widget, GetHandle()));
}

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
    UINT kind = right ? msg - WM_RBUTTONDOWN : msg - WM_LBUTTONDOWN;
    QEvent::Type type = kind == 0 ? QEvent::MouseButtonPress : kind == 1 ? QEvent::MouseButtonRelease : QEvent::MouseButtonDblClick;
    Qt::MouseButton button = right ? Qt::RightButton : Qt::LeftButton;
    Qt::MouseButtons held;
    if (keys & MK_LBUTTON)
        held |= Qt::LeftButton;
    if (keys & MK_RBUTTON)
        held |= Qt::RightButton;
    if (type != QEvent::MouseButtonRelease)
        held |= button;
    Qt::KeyboardModifiers modifiers;
    if (keys & MK_SHIFT)
        modifiers |= Qt::ShiftModifier;
    if (keys & MK_CONTROL)
        modifiers |= Qt::ControlModifier;
    QPointF local{double(int16_t(LOWORD(DWORD(point)))), double(int16_t(HIWORD(DWORD(point))))};
    QMouseEvent event(type, local, local, widget->mapToGlobal(local), button, held, modifiers);
    ++g_programClickDepth;
    QApplication::sendEvent(widget, &event);
    --g_programClickDepth;
    return true;
}
