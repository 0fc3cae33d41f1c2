/*
 * Runs the program's life: it sets up the toolkit, starts the main window, pumps messages and
 * tears down in order. Each running loop has a record in m_loops, the innermost last, and modal
 * calls enter the same RunLoop further down the caller's stack. WM_QUIT, BreakMessageLoop and
 * EndModal only mark a record as ended; RunLoop sees the mark when control comes back to it.
 * Window objects given to Condemn wait in a list that is emptied in idle time and once more in the
 * destructor.
 */
#include "platform/ui/Application.h"

#include <QApplication>

#include <algorithm>
#include <stdexcept>

#include "platform/resource/Resource.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/internal/DocManagerLink.h"
#include "platform/ui/internal/Native.h"

namespace {

TApplication* g_application = nullptr;

// QApplication keeps references to argc and argv, so they must live as long as it does and cannot
// be locals.
int g_argc = 1;
char g_programName[] = "kymar";
char* g_argv[] = {g_programName, nullptr};

void FlushDeferredDeletes()
{
    if (QCoreApplication::instance())
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

constexpr int kModalEndedByQuit = -1;

// Null until SetDocManagerLink is called; DocManagerHandler then answers null, and lookups go on
// as if there were no manager.
ui_detail::DocManagerHandlerOf g_docManagerHandlerOf = nullptr;

}  // namespace

void ui_detail::SetDocManagerLink(DocManagerHandlerOf handlerOf) { g_docManagerHandlerOf = handlerOf; }

TEventHandler* ui_detail::DocManagerHandler(TDocManager* manager)
{
    return manager && g_docManagerHandlerOf ? g_docManagerHandlerOf(manager) : nullptr;
}

// Forgets a manager without deleting it, so that SetDocManager and the destructor do not delete it
// a second time.
void ui_detail::DocManagerGone(TDocManager* manager)
{
    if (g_application && g_application->m_docManager == manager)
        g_application->m_docManager = nullptr;
}

void EnsureToolkit()
{
    if (!QCoreApplication::instance())
        new QApplication(g_argc, g_argv);  // lives for the process unless a TApplication owns it
}

TApplication* GetApplicationObject() { return g_application; }

KYMAR_RESPONSE_TABLE_FIND(TApplication, || FindInDocManager(info))
END_RESPONSE_TABLE;

bool TApplication::FindInDocManager(TEventInfo& info)
{
    TEventHandler* manager = ui_detail::DocManagerHandler(m_docManager);
    return manager && manager->Find(info);
}

void TApplication::SetDocManager(TDocManager* manager)
{
    TDocManager* previous = m_docManager;
    // The new manager is stored before the old one is deleted, so a DocManagerGone call for the
    // old one no longer matches and leaves the new pointer alone. Setting the same manager again
    // deletes nothing.
    m_docManager = manager;
    if (previous != manager)
        delete ui_detail::DocManagerHandler(previous);
}

TApplication::TApplication(std::u16string name) : TModule(std::move(name), u"")
{
    // Throwing this early leaves g_application with the first object, since the destructor of a
    // half-made one does not run.
    if (g_application)
        throw std::logic_error("one application object per process");
    if (!QCoreApplication::instance()) {
        new QApplication(g_argc, g_argv);
        ownsToolkit_ = true;
    }
    g_application = this;
    ui_detail::InstallDispatcher();
}

TApplication::~TApplication()
{
    // The order matters: the manager and the condemned windows go while GetApplicationObject still
    // answers this object, and the toolkit goes last because widgets need a live QApplication. One
    // made by EnsureToolkit is left alone.
    SetDocManager(nullptr);
    DeleteCondemned();
    g_application = nullptr;
    FlushDeferredDeletes();
    if (ownsToolkit_)
        delete QCoreApplication::instance();
}

void TApplication::SetMainWindow(TWindow* window)
{
    if (mainWindow_)
        mainWindow_->ClearFlag(TWindow::wfMainWindow);
    mainWindow_ = window;
    if (mainWindow_)
        mainWindow_->SetFlag(TWindow::wfMainWindow);
}

int TApplication::Run()
{
    // A main window that already has a handle means the start was done before, so it is not
    // repeated. TermInstance is reached even when Start fails, with its status.
    int status = mainWindow_ && mainWindow_->GetHandle() ? 0 : Start();
    if (status == 0)
        status = MessageLoop();
    FlushDeferredDeletes();
    return TermInstance(status);
}

int TApplication::Start()
{
    try {
        InitApplication();
        InitInstance();
    } catch (const std::exception& error) {
        int status = Error(error);
        // Nothing is there to go on with after a failed start, so an Error answer of 0 becomes -1.
        return status != 0 ? status : -1;
    }
    return 0;
}

void TApplication::InitInstance()
{
    InitMainWindow();
    if (!mainWindow_ || mainWindow_->GetHandle())
        return;
    if (!mainWindow_->Create())
        throw std::runtime_error("The main window could not be made.");
    mainWindow_->Show(nCmdShow);
}

int TApplication::MessageLoop() { return RunLoop(false); }

int TApplication::RunLoop(bool modal, HWND window)
{
    m_loops.push_back(Loop{modal});
    m_loops.back().window = window;
    // The record is reached by index because a nested loop pushes onto m_loops, which may move its
    // elements and leave a reference dangling.
    const size_t index = m_loops.size() - 1;
    long idleCount = 0;
    while (!m_loops[index].ended) {
        try {
            // A modal window destroyed without EndModal (a frame that closed) ends its loop.
            if (HWND window = m_loops[index].window; window && !::IsWindow(window)) {
                m_loops[index].ended = true;
                m_loops[index].result = IDCANCEL;
                break;
            }
            bool more = IdleAction(idleCount++);
            // Idle work may itself have ended the loop; waiting then could block although nothing
            // more is to come.
            if (!more && !m_loops[index].ended)
                WaitMessage();
            if (PumpWaitingMessages())
                idleCount = 0;
        } catch (const std::exception& error) {
            HandleLoopError(error);
        } catch (...) {
            HandleLoopError(std::runtime_error("An unknown error ended a step of the program."));
        }
    }
    int result = m_loops[index].result;
    // Records above this one go too, so m_loops is left as it was when this loop began.
    m_loops.erase(m_loops.begin() + long(index), m_loops.end());
    return result;
}

// A non-zero status posts a quit message, so the loop ends when a later pump takes it, not here.
// Error as written here answers -1, so an exception ends the program unless an override answers 0.
bool TApplication::HandleLoopError(const std::exception& error)
{
    int status = Error(error);
    if (status == 0)
        return false;
    ::PostQuitMessage(status);
    return true;
}

bool TApplication::IdleAction(long idleCount)
{
    DeleteCondemned();
    if (!mainWindow_ || !mainWindow_->GetHandle())
        return false;
    return mainWindow_->IdleAction(idleCount);
}

bool TApplication::ProcessMsg(MSG& msg)
{
    if (ui_detail::PreTranslate(msg))
        return true;
    TranslateMessage(&msg);
    DispatchMessage(&msg);
    return false;
}

bool TApplication::PumpWaitingMessages()
{
    // Only queued messages count: the toolkit's own events (painting, timers) do not.
    ui_detail::ProcessToolkit(false);
    bool any = false;
    MSG msg;
    // The budget keeps handlers that post new messages from holding off idle time and painting:
    // with 3 messages waiting, at most 4 are taken in one pass.
    for (size_t budget = ui_detail::QueuedMessages() + 1; budget > 0 && ui_detail::TakeQueued(msg); --budget) {
        any = true;
        if (msg.message == WM_QUIT) {
            int code = int(msg.wParam);
            if (m_loops.empty()) {
                ::PostQuitMessage(code);  // for the loop that is still to run
                break;
            }
            Loop& loop = m_loops.back();
            loop.ended = true;
            // With a modal loop above the main one, quit code 3 makes the modal loop return -1;
            // the message is posted again and the main loop returns 3.
            loop.result = loop.modal ? kModalEndedByQuit : code;
            if (loop.modal)
                ::PostQuitMessage(code);  // the loops below end too
            break;
        }
        ProcessMsg(msg);
    }
    FlushDeferredDeletes();
    return any;
}

void TApplication::PostQuitMessage(int exitCode) { ::PostQuitMessage(exitCode); }

void TApplication::BreakMessageLoop(int status)
{
    if (m_loops.empty())
        return;
    m_loops.back().ended = true;
    m_loops.back().result = status;
    // The mark alone would go unseen while the loop sleeps in WaitMessage.
    ui_detail::WakeLoop();
}

int TApplication::BeginModal(TWindow* window, int flags)
{
    std::vector<HWND> disabled;
    if (flags & MB_TASKMODAL) {
        HWND self = window ? window->GetHandle() : nullptr;
        EnumWindows([&](HWND h) {
            // Only windows that were enabled are disabled and remembered, so those an outer modal
            // call had disabled stay so when this one ends.
            if (h != self && GetParent(h) != self && IsWindowVisible(h) && IsWindowEnabled(h)) {
                EnableWindow(h, FALSE);
                disabled.push_back(h);
            }
            return true;
        });
    }
    if (window)
        window->SetFlag(TWindow::wfModalWindow);
    int result = RunLoop(true, window ? window->GetHandle() : nullptr);
    if (window)
        window->ClearFlag(TWindow::wfModalWindow);
    for (HWND h : disabled)
        EnableWindow(h, TRUE);
    return result;
}

void TApplication::EndModal(int result)
{
    // Looks from the innermost loop outward and skips those already ended, so two calls in a row
    // end two nested modal loops. Without an open modal loop nothing happens.
    for (auto it = m_loops.rbegin(); it != m_loops.rend(); ++it) {
        if (!it->modal || it->ended)
            continue;
        it->ended = true;
        it->result = result;
        ui_detail::WakeLoop();
        return;
    }
}

bool TApplication::CanClose()
{
    if (mainWindow_ && mainWindow_->GetHandle() && !mainWindow_->CanClose())
        return false;
    TEventInfo query = TEventInfo::ForMessage(WM_OWLCANCLOSE);
    TEventHandler* manager = ui_detail::DocManagerHandler(m_docManager);
    // No manager, or one without an entry for the query, counts as consent. A refusal by the main
    // window returns earlier, before the manager is asked.
    return !manager || !manager->Find(query) || TEventHandler::Dispatch(query) != FALSE;
}

int TApplication::Error(const std::exception& error)
{
    QString text = QString::fromUtf8(error.what());
    HWND owner = mainWindow_ ? mainWindow_->GetHandle() : nullptr;
    std::u16string caption = GetName().empty() ? std::u16string(u"Error") : GetName();
    MessageBox(owner, ui_detail::FromQString(text).c_str(), caption.c_str(), MB_OK | MB_ICONSTOP | MB_TASKMODAL);
    return -1;
}

void TApplication::Condemn(TWindow* window)
{
    // A window listed twice would be deleted twice.
    if (window && std::find(m_condemned.begin(), m_condemned.end(), window) == m_condemned.end())
        m_condemned.push_back(window);
}

void TApplication::Uncondemn(TWindow* window) { std::erase(m_condemned, window); }

void TApplication::DeleteCondemned()
{
    while (!m_condemned.empty()) {
        TWindow* window = m_condemned.back();
        // Taken off the list before the delete, because the destructor may call Condemn or
        // Uncondemn and change it. Windows condemned on the way are deleted in the same run.
        m_condemned.pop_back();
        delete window;
    }
}

LANGID TApplication::GetLangId() const
{
    LANGID language = 0;
    return resource::GetApplicationLanguage(&language) ? language : LANGID(0);
}
