#pragma once
// The application object: the process's module, its main window and its message loop,
// which runs on the one user-interface thread.
#include <memory>

#include "platform/ui/Module.h"
#include "platform/ui/Window.h"

class TApplication : public TModule {
public:
    // Makes the process's toolkit application when none exists yet; the one object
    // of the process (a second one is refused with std::logic_error).
    explicit TApplication(std::u16string name = u"");
    ~TApplication() override;

    // InitMainWindow, then the message loop until PostQuitMessage; returns its exit code.
    virtual int Run();
    virtual void InitMainWindow() {}
    // Handles the messages that wait, without blocking, and returns.
    void PumpWaitingMessages();
    int MessageLoop();
    void PostQuitMessage(int exitCode);

    TWindow* GetMainWindow() const { return mainWindow_; }
    // The application does not own the window.
    void SetMainWindow(TWindow* window) { mainWindow_ = window; }

private:
    TWindow* mainWindow_ = nullptr;
    bool ownsToolkit_ = false;
};

// The process's application object, or null.
TApplication* GetApplicationObject();
// Makes sure the toolkit application exists (for windows made before any TApplication).
void EnsureToolkit();
