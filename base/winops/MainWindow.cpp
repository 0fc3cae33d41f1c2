/*
 * Finds the main window by asking the shell first and otherwise building a new window list, so the
 * answer follows windows that come and go between calls.
 */
#include "base/winops/MainWindow.h"

#include "base/winops/AppShell.h"

namespace Kel {

TopmostWindow::TopmostWindow()
{
    EnumWindows([this](HWND h) {
        if (!(GetWindowLong(h, GWL_STYLE) & WS_CHILD))
            entries_.push_back({h, IsWindowEnabled(h) != FALSE});
        // True keeps the enumeration going to the last window.
        return true;
    });
}

HWND GetAppMainWindow()
{
    if (HWND main = GetAppShell().GetMainWindow())
        return main;
    return TopmostWindow().GetLastHandle();
}

TWindow* GetAppMainTWindow() { return TWindow::FromHandle(GetAppMainWindow()); }

}  // namespace Kel
