/*
 * Keeps the one shell that the base library talks to and supplies a default built on the window
 * layer's application object. GetAppShell picks the installed shell or the default at the time of
 * the call, so a reference kept across SetAppShell may point to the former shell. The default's
 * message box goes through AppMessageBox, with the platform's box passed as the function to call.
 */
#include "base/winops/AppShell.h"

#include "base/errors/Errors.h"
#include "platform/ui/Application.h"
#include "platform/ui/MessageBox.h"

namespace Kel {
namespace {

// The window layer's application object as the shell, until the real shell is installed.
class DefaultShell : public AppShell {
public:
    HWND GetMainWindow() override
    {
        TApplication* app = GetApplicationObject();
        TWindow* main = app ? app->GetMainWindow() : nullptr;
        return main ? main->GetHandle() : nullptr;
    }
    void BeginModalState(HWND owner) override
    {
        // Nested calls just count; the outermost one chooses the window to disable.
        if (depth_++ > 0)
            return;
        // Remembered so that EndModalState enables this same window, and none if nothing was
        // disabled here.
        disabled_ = GetMainWindow();
        // A main window that is the owner itself, or disabled already, is left alone.
        if (!disabled_ || disabled_ == owner || !IsWindowEnabled(disabled_)) {
            disabled_ = nullptr;
            return;
        }
        EnableWindow(disabled_, FALSE);
    }
    void EndModalState() override
    {
        // An end without a begin is ignored, which keeps the depth from going below zero.
        if (depth_ == 0 || --depth_ > 0)
            return;
        if (disabled_)
            EnableWindow(disabled_, TRUE);
        disabled_ = nullptr;
    }
    int ShowMessageBox(HWND owner, const String& text, const String& caption, UINT style) override
    {
        return ShowAppMessageBox(owner, text, caption, style);
    }

private:
    int depth_ = 0;
    HWND disabled_ = nullptr;
};

DefaultShell g_defaultShell;
AppShell* g_shell = nullptr;

int PlatformMessageBox(const MessageBoxCall& call)
{
    return ::MessageBox(static_cast<HWND>(call.owner), call.text.c_str(), call.caption.c_str(), call.style);
}

}  // namespace

int ShowAppMessageBox(HWND owner, const String& text, const String& caption, UINT style)
{
    MessageBoxCall call;
    call.owner = owner;
    call.text = text;
    call.caption = caption;
    call.style = style;
    call.defaultAnswer = IDOK;
    return AppMessageBox(call, PlatformMessageBox);
}

AppShell& GetAppShell() { return g_shell ? *g_shell : g_defaultShell; }

AppShell* SetAppShell(AppShell* shell)
{
    // Null here means the default was in use; passing it back later restores that.
    AppShell* previous = g_shell;
    g_shell = shell;
    return previous;
}

}  // namespace Kel
