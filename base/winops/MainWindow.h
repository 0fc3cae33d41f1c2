#pragma once
// The application's main window, and the list of this process's top-level windows.
#include <vector>

#include "platform/ui/Window.h"

namespace Kel {

// The top-level windows of this process that are not child windows, with their enabled
// state, in the order EnumWindows reports them, as they were at construction.
class TopmostWindow {
public:
    struct Entry {
        HWND handle;
        bool enabled;
    };
    TopmostWindow();
    const std::vector<Entry>& Entries() const { return entries_; }
    HWND GetLastHandle() const { return entries_.empty() ? nullptr : entries_.back().handle; }
    TWindow* GetLastWindow() const { return TWindow::FromHandle(GetLastHandle()); }

private:
    std::vector<Entry> entries_;
};

// The shell's main window; without one, the last window a new TopmostWindow lists.
HWND GetAppMainWindow();
TWindow* GetAppMainTWindow();

}  // namespace Kel
