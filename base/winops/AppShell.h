#pragma once
// What the base library asks of the application shell: its main window, its modal
// state and its message box. The shell installs its own implementation at start-up;
// until then the window layer's application object answers.
#include "base/string/KelString.h"
#include "platform/ui/Win.h"

namespace Kel {

class AppShell {
public:
    virtual ~AppShell() = default;
    // The main frame window, or null.
    virtual HWND GetMainWindow() = 0;
    // Disables the main frame while the owner window is up; nests.
    virtual void BeginModalState(HWND owner) = 0;
    virtual void EndModalState() = 0;
    // Shows a message box and gives the button pressed (IDOK ... IDNO).
    virtual int ShowMessageBox(HWND owner, const String& text, const String& caption, UINT style) = 0;
};

// The application message box (Kel::AppMessageBox) for a window-layer caller: while no
// hook is installed, the platform's message box shows. The default shell's box.
int ShowAppMessageBox(HWND owner, const String& text, const String& caption, UINT style);

// The installed shell, or the default one.
AppShell& GetAppShell();
// Installs a shell (null restores the default); the caller keeps it alive. Returns the previous one.
AppShell* SetAppShell(AppShell* shell);

}  // namespace Kel
