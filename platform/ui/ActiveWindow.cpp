// The active window: the top-level window that takes the user's input.
#include "platform/ui/Window.h"

#include <QApplication>
#include <QWidget>

#include "platform/ui/internal/Native.h"

using namespace ui_detail;

HWND GetActiveWindow()
{
    QWidget* active = QApplication::activeWindow();
    return active ? HandleOfWidget(active) : nullptr;
}

HWND SetActiveWindow(HWND hwnd)
{
    HWND previous = GetActiveWindow();
    WindowRec* rec = Find(hwnd);
    if (!rec || !rec->widget)
        return nullptr;
    QWidget* window = rec->widget->window();
    window->activateWindow();
#if QT_VERSION < QT_VERSION_CHECK(6, 5, 0)
    // Without a window system (offscreen) activation is not reported back: set it here.
    QApplication::setActiveWindow(window);
#endif
    return previous;
}
