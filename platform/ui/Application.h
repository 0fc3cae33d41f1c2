#pragma once
// The application object: the process's module, its main window and its message loop,
// which runs on the one user-interface thread.
//
// Run: Start (InitApplication, InitInstance: InitMainWindow, then the main window is
// made and shown), MessageLoop, TermInstance. The loop gives idle time while nothing
// waits (IdleAction with a count that starts at 0 and grows while the loop stays idle),
// then waits and pumps what came (each message through ProcessMsg). Modal loops
// (BeginModal, TDialog::Execute) are the same loop, run until EndModal.
#include <exception>
#include <memory>
#include <vector>

#include "platform/ui/EventHandler.h"
#include "platform/ui/MessageQueue.h"
#include "platform/ui/Module.h"
#include "platform/ui/Window.h"

class TDocManager;

// The query that the application sends to its document manager's table before it ends:
// an answer of FALSE keeps it running.
inline constexpr UINT WM_OWLCANCLOSE = 0x7FF9;

namespace ui_detail {
void DocManagerGone(TDocManager* manager);
}  // namespace ui_detail

class TApplication : public TModule, virtual public TEventHandler {
public:
    // Makes the process's toolkit application when none exists yet; the one object
    // of the process (a second one is refused with std::logic_error).
    explicit TApplication(std::u16string name = u"");
    ~TApplication() override;

    // Start, then (when it gave 0) the message loop; TermInstance gives the exit code.
    virtual int Run();
    // InitApplication and InitInstance; 0 to go on, else the exit code.
    virtual int Start();
    virtual void InitApplication() {}
    // InitMainWindow, then creates and shows the main window (an exception when it
    // cannot be made).
    virtual void InitInstance();
    virtual void InitMainWindow() {}
    virtual int TermInstance(int status) { return status; }

    // Until WM_QUIT: idle time, waiting, pumping. Returns WM_QUIT's exit code. An
    // exception from a handler goes to Error; a non-zero status from it ends the loop.
    virtual int MessageLoop();
    // The idle work of the application: condemned windows are deleted, then the main
    // window and its children get their idle time; true while more idle work is wanted.
    virtual bool IdleAction(long idleCount);
    // A queued message: offered to the windows (PreProcessMsg, from its own window up)
    // and dispatched when none took it; true when one took it.
    virtual bool ProcessMsg(MSG& msg);
    // Lets the toolkit deliver its events (painting, timers), then handles the queued
    // messages that wait, without blocking; true when there were any. WM_QUIT ends the
    // current loop.
    bool PumpWaitingMessages();
    void PostQuitMessage(int exitCode);
    // Ends the running message loop (the innermost one) with the status.
    void BreakMessageLoop(int status);

    // A modal loop on the caller's stack: runs until EndModal and answers its result
    // (IDCANCEL when the window is destroyed without EndModal). With MB_TASKMODAL the other top-level windows are disabled meanwhile (the window
    // itself and its own popups are not).
    int BeginModal(TWindow* window, int flags = 0);
    void EndModal(int result);
    bool IsModalLoopRunning() const { return !m_loops.empty() && m_loops.back().modal; }

    // Whether the application may end: the main window's CanClose, then the document
    // manager's answer to WM_OWLCANCLOSE.
    virtual bool CanClose();
    // An exception that reached the message loop; the answer is the loop's status (0
    // goes on). Shows the text in a message box and answers -1.
    virtual int Error(const std::exception& error);

    // Windows whose objects are deleted at the next idle time (windows with
    // TWindow::wfDeleteOnClose, once their native window is gone).
    void Condemn(TWindow* window);
    void Uncondemn(TWindow* window);
    void DeleteCondemned();

    // The language of the running application (resource::SetApplicationLanguage), else
    // LANG_NEUTRAL: resources are then found in any language.
    LANGID GetLangId() const;

    TWindow* GetMainWindow() const { return mainWindow_; }
    // The application does not own the window.
    void SetMainWindow(TWindow* window);
    // The show command for the main window (SW_SHOWNORMAL unless set).
    int nCmdShow = SW_SHOWNORMAL;

    // The application's document manager, which it owns: a new one replaces (and
    // deletes) the previous one, and the application deletes its manager as it ends.
    // Commands and enablers that no window answers are looked up in the application's
    // table and then in the manager's.
    TDocManager* GetDocManager() const { return m_docManager; }
    void SetDocManager(TDocManager* manager);

    DECLARE_RESPONSE_TABLE(TApplication);

private:
    friend void ui_detail::DocManagerGone(TDocManager*);
    bool FindInDocManager(TEventInfo& info);

    struct Loop {
        bool modal = false;
        bool ended = false;
        int result = 0;
        HWND window = nullptr;  // the modal window, whose end ends the loop
    };
    int RunLoop(bool modal, HWND window = nullptr);
    bool HandleLoopError(const std::exception& error);

    TWindow* mainWindow_ = nullptr;
    TDocManager* m_docManager = nullptr;
    bool ownsToolkit_ = false;
    std::vector<Loop> m_loops;
    std::vector<TWindow*> m_condemned;
};

// The process's application object, or null.
TApplication* GetApplicationObject();
// Makes sure the toolkit application exists (for windows made before any TApplication).
void EnsureToolkit();
