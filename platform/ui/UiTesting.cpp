/*
 * Turns input described in Win32 terms into Qt events and delivers them at once to the widget
 * behind a window handle, so that they pass through the same event handlers as real input. The
 * helpers at the top translate keys, modifiers and buttons. Key events go to the top-level
 * QWindow, which routes them by focus, while mouse, wheel, leave and drop events go straight to
 * the client widget. A simulated drag is a series of simulated resizes between two messages. The
 * input functions answer false when the handle has no widget to receive the event.
 */
#include "platform/ui/UiTesting.h"

#include <QApplication>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>
#include <QWheelEvent>
#include <QWindow>

#include "platform/ui/Accelerator.h"
#include "platform/ui/internal/Native.h"

using namespace ui_detail;

namespace {

int QtKeyOf(UINT vk)
{
    // Letters, digits and F1 to F12 are unbroken runs in both numberings, so an offset is enough:
    // 'C' is 'A' + 2 and becomes Qt::Key_A + 2. Other keys need an entry in the table; 0 means
    // there is none, and SendKey then refuses the key.
    if (vk >= 'A' && vk <= 'Z')
        return Qt::Key_A + int(vk - 'A');
    if (vk >= '0' && vk <= '9')
        return Qt::Key_0 + int(vk - '0');
    if (vk >= VK_F1 && vk <= VK_F12)
        return Qt::Key_F1 + int(vk - VK_F1);
    static const std::map<UINT, int> keys = {
        {VK_BACK, Qt::Key_Backspace}, {VK_TAB, Qt::Key_Tab},      {VK_RETURN, Qt::Key_Return}, {VK_ESCAPE, Qt::Key_Escape},
        {VK_SPACE, Qt::Key_Space},    {VK_PRIOR, Qt::Key_PageUp}, {VK_NEXT, Qt::Key_PageDown}, {VK_END, Qt::Key_End},
        {VK_HOME, Qt::Key_Home},      {VK_LEFT, Qt::Key_Left},    {VK_UP, Qt::Key_Up},         {VK_RIGHT, Qt::Key_Right},
        {VK_DOWN, Qt::Key_Down},      {VK_INSERT, Qt::Key_Insert}, {VK_DELETE, Qt::Key_Delete}, {VK_OEM_5, Qt::Key_Backslash},
        {VK_SHIFT, Qt::Key_Shift},    {VK_CONTROL, Qt::Key_Control}, {VK_MENU, Qt::Key_Alt},
        {VK_OEM_COMMA, Qt::Key_Comma}, {VK_OEM_MINUS, Qt::Key_Minus}, {VK_OEM_PERIOD, Qt::Key_Period},
    };
    auto found = keys.find(vk);
    return found == keys.end() ? 0 : found->second;
}

QString TextOf(UINT vk, BYTE modifiers)
{
    // A key held with Control or Alt is a command and carries no text, so an edit field does not
    // insert a character.
    if (modifiers & (FCONTROL | FALT))
        return {};
    // Virtual keys of letters are the capitals, so without Shift 'C' becomes 'C' - 'A' + 'a' =
    // 'c'. Shift affects letters only; '1' carries "1" either way.
    if (vk >= 'A' && vk <= 'Z')
        return QString(QChar((modifiers & FSHIFT) ? char16_t(vk) : char16_t(vk - 'A' + 'a')));
    if ((vk >= '0' && vk <= '9') || vk == VK_SPACE)
        return QString(QChar(char16_t(vk)));
    if (vk == VK_OEM_COMMA)
        return QStringLiteral(",");
    if (vk == VK_OEM_MINUS)
        return QStringLiteral("-");
    if (vk == VK_OEM_PERIOD)
        return QStringLiteral(".");
    return {};
}

Qt::KeyboardModifiers ModifiersOf(BYTE modifiers)
{
    Qt::KeyboardModifiers m;
    if (modifiers & FSHIFT)
        m |= Qt::ShiftModifier;
    if (modifiers & FCONTROL)
        m |= Qt::ControlModifier;
    if (modifiers & FALT)
        m |= Qt::AltModifier;
    return m;
}

Qt::KeyboardModifiers ModifiersOfKeys(WPARAM keys)
{
    // The MK_ flags have none for Alt, so a simulated mouse event cannot carry it.
    Qt::KeyboardModifiers m;
    if (keys & MK_SHIFT)
        m |= Qt::ShiftModifier;
    if (keys & MK_CONTROL)
        m |= Qt::ControlModifier;
    return m;
}

Qt::MouseButtons ButtonsOfKeys(WPARAM keys)
{
    Qt::MouseButtons b;
    if (keys & MK_LBUTTON)
        b |= Qt::LeftButton;
    if (keys & MK_RBUTTON)
        b |= Qt::RightButton;
    if (keys & MK_MBUTTON)
        b |= Qt::MiddleButton;
    return b;
}

}  // namespace

namespace {

// As a real key does: to the window, which hands it to its focus widget.
bool SendKey(HWND hwnd, UINT virtualKey, BYTE modifiers, bool press, bool release)
{
    WindowRec* rec = Find(hwnd);
    int key = QtKeyOf(virtualKey);
    // Checked before anything is shown or focused, so a refused key leaves the window as it was.
    if (!rec || !rec->ClientWidget() || key == 0)
        return false;
    QWidget* target = rec->ClientWidget();
    QWidget* top = target->window();
    // Showing comes first, because windowHandle() is null until the native window exists. The
    // focus set next decides which widget the window hands the key to.
    top->show();
    target->setFocus(Qt::OtherFocusReason);
    QWindow* window = top->windowHandle();
    if (!window)
        return false;
    if (press) {
        // Press and release are separate events with the same key, modifiers and text;
        // SimulateKeyDown and SimulateKeyUp send just one of them, to hold a key across other
        // steps.
        QKeyEvent event(QEvent::KeyPress, key, ModifiersOf(modifiers), TextOf(virtualKey, modifiers));
        QApplication::sendEvent(window, &event);
    }
    if (release) {
        QKeyEvent event(QEvent::KeyRelease, key, ModifiersOf(modifiers), TextOf(virtualKey, modifiers));
        QApplication::sendEvent(window, &event);
    }
    return true;
}

}  // namespace

bool SimulateKey(HWND hwnd, UINT virtualKey, BYTE modifiers) { return SendKey(hwnd, virtualKey, modifiers, true, true); }
bool SimulateKeyDown(HWND hwnd, UINT virtualKey, BYTE modifiers)
{
    return SendKey(hwnd, virtualKey, modifiers, true, false);
}
bool SimulateKeyUp(HWND hwnd, UINT virtualKey, BYTE modifiers) { return SendKey(hwnd, virtualKey, modifiers, false, true); }

bool SimulateMouse(HWND hwnd, UINT mouseMessage, const TPoint& point, WPARAM keys)
{
    WindowRec* rec = Find(hwnd);
    if (!rec || !rec->ClientWidget())
        return false;
    QWidget* target = rec->ClientWidget();
    QEvent::Type type;
    Qt::MouseButton button = Qt::NoButton;
    switch (mouseMessage) {
    case WM_MOUSEMOVE:
        type = QEvent::MouseMove;
        break;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
        type = QEvent::MouseButtonPress;
        break;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP:
        type = QEvent::MouseButtonRelease;
        break;
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDBLCLK:
        type = QEvent::MouseButtonDblClick;
        break;
    default:
        // Wheel and non-client messages end here too; the wheel has SimulateWheel.
        return false;
    }
    // Qt wants the one button that caused the event, which a move does not have. The buttons held
    // come from `keys` alone, so a caller whose handler looks at them passes MK_LBUTTON along with
    // WM_LBUTTONDOWN.
    if (mouseMessage == WM_LBUTTONDOWN || mouseMessage == WM_LBUTTONUP || mouseMessage == WM_LBUTTONDBLCLK)
        button = Qt::LeftButton;
    else if (mouseMessage == WM_RBUTTONDOWN || mouseMessage == WM_RBUTTONUP || mouseMessage == WM_RBUTTONDBLCLK)
        button = Qt::RightButton;
    else if (mouseMessage != WM_MOUSEMOVE)
        button = Qt::MiddleButton;
    QPointF local(point.x, point.y);
    // Handlers may read either position, so the screen position is derived from the client point
    // and the two agree.
    QPointF global = target->mapToGlobal(local);
    QMouseEvent event(type, local, local, global, button, ButtonsOfKeys(keys), ModifiersOfKeys(keys));
    QApplication::sendEvent(target, &event);
    return true;
}

bool SimulateWheel(HWND hwnd, const TPoint& point, int delta, WPARAM keys)
{
    WindowRec* rec = Find(hwnd);
    if (!rec || !rec->ClientWidget())
        return false;
    QWidget* target = rec->ClientWidget();
    QPointF local(point.x, point.y);
    // Qt's angle delta also counts 120 a notch, positive away from the user, so `delta` passes
    // unscaled: 240 is two notches. The pixel delta stays empty, as with an ordinary wheel.
    QWheelEvent event(local, target->mapToGlobal(local), QPoint(), QPoint(0, delta), ButtonsOfKeys(keys),
                      ModifiersOfKeys(keys), Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &event);
    return true;
}

bool SimulateMouseLeave(HWND hwnd)
{
    WindowRec* rec = Find(hwnd);
    if (!rec || !rec->ClientWidget())
        return false;
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(rec->ClientWidget(), &leave);
    // True tells that the event was delivered, not that the window did something with it.
    return true;
}

bool SimulateFileDrop(HWND hwnd, const std::vector<std::u16string>& files, const TPoint& point)
{
    WindowRec* rec = Find(hwnd);
    if (!rec || !rec->ClientWidget())
        return false;
    QList<QUrl> urls;
    for (const std::u16string& file : files)
        urls.push_back(QUrl::fromLocalFile(ToQString(file)));
    // Both events only point to this data, so it has to live until the drop has been handled.
    QMimeData data;
    data.setUrls(urls);
    QPointF at(point.x, point.y);
    QWidget* target = rec->ClientWidget();
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    // As in a real drag, a target that does not accept the entering files is never offered the
    // drop.
    if (!enter.isAccepted())
        return false;
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    // The answer is the target's own: false when its handler left the drop unaccepted.
    return drop.isAccepted();
}

bool SimulateUserResize(HWND hwnd, const TRect& rect)
{
    WindowRec* rec = Find(hwnd);
    if (!rec || !rec->widget)
        return false;
    QWidget* w = rec->widget;
    // Both edges at once, as the desktop reports a drag.
    TRect screenRect = rect;
    // A child's rectangle is relative to its parent, but the geometry is set in screen
    // coordinates. With the parent's origin at (100, 50) on the screen, a rectangle at (10, 20)
    // moves to (110, 70) and keeps its size.
    if (!w->isWindow() && w->parentWidget()) {
        QPoint origin = w->parentWidget()->mapToGlobal(QPoint(rect.left, rect.top));
        screenRect.MoveTo(origin.x(), origin.y());
    }
    SetWindowGeometry(w, screenRect);
    // A top-level window hears of its new geometry from the desktop, later.
    ProcessToolkit(false);
    // Handling the pending events here lets the caller see the new size as soon as this function
    // returns.
    return true;
}

bool SimulateUserDrag(HWND hwnd, const std::vector<TRect>& steps)
{
    if (!Find(hwnd))
        return false;
    GuardedSend(hwnd, WM_ENTERSIZEMOVE, 0, 0);
    // Each step looks the handle up again, because a handler run by an earlier step may have
    // destroyed the window; the drag then stops with false.
    for (const TRect& step : steps)
        if (!SimulateUserResize(hwnd, step))
            return false;
    // The last step may have destroyed the window as well. The closing message is then left out,
    // but the answer is still true, as every step was carried out.
    if (Find(hwnd))
        GuardedSend(hwnd, WM_EXITSIZEMOVE, 0, 0);
    return true;
}

bool SaveWindowPicture(HWND hwnd, const std::u16string& path)
{
    WindowRec* rec = ui_detail::Find(hwnd);
    if (!rec || !rec->widget)
        return false;
    // grab() renders the widget with its children, so other windows lying over it do not show. The
    // format is given outright, so the path's extension does not matter.
    return rec->widget->grab().save(ui_detail::ToQString(path), "PNG");
}
