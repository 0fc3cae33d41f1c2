/*
 * Carries window messages between threads, the toolkit's event loop and the program's window
 * procedures. PostMessage appends to one locked queue and wakes the dispatcher object, which
 * drains the queue unless a peeking or waiting loop is active and takes the messages itself. The
 * same object filters the application's events for timers, Escape and accelerator keys, the last
 * of which PreTranslate offers to a window and its parents. Timer, key and queued messages are
 * handled under Guarded, which holds back an exception until RethrowPending raises it outside the
 * toolkit's event code.
 */
#include "platform/ui/MessageQueue.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QThread>
#include <QTimerEvent>
#include <QWindow>

#include <chrono>
#include <deque>
#include <optional>

#include "platform/ui/Application.h"
#include "platform/ui/internal/Native.h"

namespace ui_detail {
namespace {

// A wake-up for the queue, one at a time in the toolkit's event queue.
class WakeEvent : public QEvent {
public:
    static QEvent::Type EventType()
    {
        // Each registerEventType call hands out a new number, so it is made once; otherwise the
        // dispatcher would not recognise the events posted to it.
        static const int type = QEvent::registerEventType();
        return static_cast<QEvent::Type>(type);
    }
    WakeEvent() : QEvent(EventType()) {}
};

// The mutex guards all the other fields, because any thread may post. quitCode is optional so that
// exit code 0 differs from no request to quit.
struct Queue {
    std::mutex mutex;
    std::deque<MSG> messages;
    std::optional<int> quitCode;
    // True from the posting of a wake-up by Wake until the dispatcher receives it; a burst of a
    // hundred posts in between costs one toolkit event.
    bool wakePending = false;
};

Queue& TheQueue()
{
    static Queue* queue = new Queue;  // outlives every static window object
    return *queue;
}

// > 0 while a loop of ours waits or peeks: then the loop takes the messages itself.
int g_ownLoopDepth = 0;
Qt::KeyboardModifiers g_modifiers;
// Escape as the application saw it: held now, and pressed since the last query.
bool g_escapeDown = false;
// A release does not clear this, so a press and release between two polls is still noticed.
bool g_escapePressed = false;
// The first exception a guarded handler threw, kept until RethrowPending raises it.
std::exception_ptr g_pending;

class OwnLoopScope {
public:
    OwnLoopScope() { ++g_ownLoopDepth; }
    ~OwnLoopScope() { --g_ownLoopDepth; }
};

// Handlers that the toolkit calls may run a modal loop of the toolkit's own; inside it the
// queue must flow, whatever loop of ours is below.
class HandlerScope {
public:
    // Restoring the saved depth, rather than counting back, gives the outer loop its exact state
    // again: with depth 2, a handler runs at 0 and the loop goes on at 2.
    HandlerScope() : m_saved(g_ownLoopDepth) { g_ownLoopDepth = 0; }
    ~HandlerScope() { g_ownLoopDepth = m_saved; }

private:
    int m_saved;
};

// Milliseconds since the first call, from a clock that does not jump when the system time is set.
// A 32-bit DWORD wraps to 0 after about 49.7 days, so times are best compared by their difference.
DWORD Now()
{
    static const auto start = std::chrono::steady_clock::now();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    return static_cast<DWORD>(ms.count());
}

void Wake();

// Copies the message out under the lock and releases it before anyone handles the message, so a
// handler can post again without deadlocking on the mutex.
bool PopFront(MSG& msg)
{
    auto& queue = TheQueue();
    std::lock_guard lock(queue.mutex);
    if (queue.messages.empty())
        return false;
    msg = queue.messages.front();
    queue.messages.pop_front();
    return true;
}

size_t QueuedCount()
{
    auto& queue = TheQueue();
    std::lock_guard lock(queue.mutex);
    return queue.messages.size();
}

// The application object, when there is one, gets the whole message first; without one the message
// goes straight to its window.
void ProcessQueued(MSG& msg)
{
    if (TApplication* app = GetApplicationObject())
        app->ProcessMsg(msg);
    else
        DispatchMessage(&msg);
}

// The messages queued when the wake-up came; later ones wait for the next wake-up, so
// that a thread that posts without pause cannot starve painting and input.
void Drain()
{
    // The budget is fixed at the start: with three messages queued, a fourth that the first
    // handler posts is left for the wake-up that its own post requested.
    for (size_t budget = QueuedCount(); budget > 0; --budget) {
        MSG msg;
        // The queue can be shorter than the budget, since a handler may run a loop that takes
        // messages too.
        if (!PopFront(msg))
            return;
        if (QueuedCount() > 0)
            Wake();  // a modal loop that this message starts keeps the rest flowing
        Guarded([&] { ProcessQueued(msg); });
    }
}

bool IsInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
        return true;
    default:
        return false;
    }
}

// Receives the queue's wake-ups, the timers of every window, and every key before its
// widget does (accelerators).
class Dispatcher : public QObject {
public:
    bool event(QEvent* e) override
    {
        if (e->type() != WakeEvent::EventType())
            return QObject::event(e);
        {
            auto& queue = TheQueue();
            std::lock_guard lock(queue.mutex);
            // Cleared before draining: with the flag still set, a Wake from inside a handler would
            // return early, and a modal loop started there would get no more messages.
            queue.wakePending = false;
        }
        // Above 0, one of our loops is on the stack and fetches the messages itself; it calls
        // WakeIfQueued afterwards to replace the wake-up used up here.
        if (g_ownLoopDepth == 0)
            Drain();
        return true;
    }
    // Returning true keeps the event from its target. Modifiers and Escape are recorded before the
    // hooks run, so both are up to date even when a hook swallows the key.
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (e->type() == QEvent::Timer)
            return Timer(watched, static_cast<QTimerEvent*>(e));
        if (IsInput(e->type()))
            g_modifiers = static_cast<QInputEvent*>(e)->modifiers();
        if ((e->type() == QEvent::KeyPress || e->type() == QEvent::KeyRelease) && watched->isWindowType())
            NoteEscape(static_cast<QKeyEvent*>(e));
        if (CallInputHooks(watched, e))
            return true;
        if (e->type() == QEvent::KeyPress && watched->isWindowType())
            return PreTranslateKey(static_cast<QWindow*>(watched), static_cast<QKeyEvent*>(e));
        return false;
    }

private:
    // A key reaches the filter once per object it passes; its top-level window sees it once.
    static void NoteEscape(QKeyEvent* e)
    {
        if (e->key() != Qt::Key_Escape)
            return;
        if (e->type() == QEvent::KeyPress) {
            g_escapeDown = true;
            g_escapePressed = true;
        } else if (!e->isAutoRepeat()) {
            // Auto-repeat reports releases while the key is still held; only the real release ends
            // the held state.
            g_escapeDown = false;
        }
    }
    // Translates the toolkit's timer number into the id that WM_TIMER carries. Timers not listed
    // for a known window return false and go on to their object, so the toolkit's own timers keep
    // working.
    static bool Timer(QObject* watched, QTimerEvent* e)
    {
        WindowRec* rec = FindByWidget(watched);
        if (!rec)
            return false;
        auto found = rec->timers.find(e->timerId());
        if (found == rec->timers.end())
            return false;
        GuardedSend(rec->handle, WM_TIMER, found->second, 0);
        return true;
    }
    // A key reaches its top-level window once, before the window hands it to the focus
    // widget (and that to its parents).
    static bool PreTranslateKey(QWindow* window, QKeyEvent* e)
    {
        QWidget* top = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->windowHandle() == window)
                top = w;
        if (!top)
            return false;
        // The message is aimed at the focus widget, as PreTranslate climbs from there through the
        // parents; the top-level window stands in when nothing has the focus.
        HWND hwnd = HandleOfWidget(top->focusWidget() ? top->focusWidget() : top);
        if (!hwnd)
            return false;
        bool alt = e->modifiers() & Qt::AltModifier;
        MSG msg;
        msg.hwnd = hwnd;
        // Repeat count 1 in the low bits, bit 30 for a key that was already down, bit 29 for Alt.
        // An auto-repeated key with Alt held gives 0x60000001.
        msg.lParam = LPARAM(1 | (e->isAutoRepeat() ? (1u << 30) : 0u) | (alt ? (1u << 29) : 0u));
        msg.time = Now();
        bool taken = false;
        if (UINT vk = VirtualKeyOf(e->key()); vk != 0) {
            msg.message = alt ? WM_SYSKEYDOWN : WM_KEYDOWN;
            msg.wParam = vk;
            Guarded([&] { taken = PreTranslate(msg); });
        }
        // Character accelerators see the character the key types.
        if (!taken && !e->text().isEmpty() && Find(hwnd)) {
            // The handle is looked up again because the key-down handler may have destroyed the
            // window. Only the first UTF-16 unit of the text is offered.
            msg.message = WM_CHAR;
            msg.wParam = e->text().at(0).unicode();
            Guarded([&] { taken = PreTranslate(msg); });
        }
        return taken;
    }
};

// Built on first use, possibly by a posting worker thread. The toolkit must exist first, and the
// object moves to the application's thread before it becomes a filter, because a filter must live
// in the thread of the object it watches and its events must arrive there.
Dispatcher& TheDispatcher()
{
    static Dispatcher* dispatcher = [] {
        EnsureToolkit();
        auto* d = new Dispatcher;
        d->moveToThread(QCoreApplication::instance()->thread());
        QCoreApplication::instance()->installEventFilter(d);
        // The program's windows hear when it becomes or stops being the active application.
        QObject::connect(qApp, &QGuiApplication::applicationStateChanged, d, [](Qt::ApplicationState state) {
            static bool active = false;
            // Every state but active counts as inactive, so going from inactive to hidden sends
            // nothing.
            bool now = state == Qt::ApplicationActive;
            if (now == active)
                return;
            active = now;
            // Each handle is looked up just before its send, since an earlier WM_ACTIVATEAPP
            // handler may have destroyed that window. Child windows are left out.
            for (HWND hwnd : AllHandles())
                if (WindowRec* rec = Find(hwnd); rec && !(rec->style & WS_CHILD))
                    GuardedSend(hwnd, WM_ACTIVATEAPP, now ? TRUE : FALSE, 0);
        });
        return d;
    }();
    return *dispatcher;
}

void Wake()
{
    auto& queue = TheQueue();
    {
        std::lock_guard lock(queue.mutex);
        if (queue.wakePending)
            return;
        queue.wakePending = true;
    }
    // Posted after the lock is released, since the first use of TheDispatcher runs toolkit code
    // that should not hold up other posting threads. The toolkit owns and deletes the event.
    QCoreApplication::postEvent(&TheDispatcher(), new WakeEvent);
}

void WakeIfQueued()
{
    if (QueuedCount() > 0)
        Wake();
}

// A null hwnd accepts messages for any window. The range includes both ends: with 5 and 9,
// messages 5 to 9 pass.
bool InFilter(const MSG& msg, HWND hwnd, UINT filterMin, UINT filterMax)
{
    if (hwnd && msg.hwnd != hwnd && !IsChild(hwnd, msg.hwnd))
        return false;
    if (filterMin == 0 && filterMax == 0)
        return true;
    return msg.message >= filterMin && msg.message <= filterMax;
}

// Lets the toolkit deliver what it has: input becomes queued messages, windows paint,
// timers run, messages sent from other threads are handled.
bool ProcessToolkitEvents(bool wait)
{
    OwnLoopScope own;
    // The dispatcher is that of the application's thread; without one nothing is processed and
    // even a waiting call returns at once.
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(QCoreApplication::instance()->thread());
    if (!dispatcher)
        return false;
    return dispatcher->processEvents(wait ? QEventLoop::WaitForMoreEvents | QEventLoop::AllEvents : QEventLoop::AllEvents);
}

}  // namespace

// The wake-up is renewed before the exception is raised; in the other order a throw would leave
// queued messages without one.
bool ProcessToolkit(bool wait)
{
    bool any = ProcessToolkitEvents(wait);
    WakeIfQueued();
    RethrowPending();
    return any;
}

size_t QueuedMessages() { return QueuedCount(); }

// Hands out the quit request only when the queue is empty, and only once. Unlike PeekMessage it
// does not run the toolkit first.
bool TakeQueued(MSG& msg)
{
    auto& queue = TheQueue();
    std::lock_guard lock(queue.mutex);
    if (!queue.messages.empty()) {
        msg = queue.messages.front();
        queue.messages.pop_front();
        return true;
    }
    if (!queue.quitCode)
        return false;
    msg = MSG{};
    msg.message = WM_QUIT;
    msg.wParam = WPARAM(*queue.quitCode);
    queue.quitCode.reset();
    return true;
}

// Posts without looking at wakePending, so a blocked loop returns even when no message is queued.
void WakeLoop()
{
    if (QCoreApplication::instance())
        QCoreApplication::postEvent(&TheDispatcher(), new WakeEvent);
}

// Called for its side effect: the event filter is in place before the first post, so timers and
// accelerators work from the start.
void InstallDispatcher() { TheDispatcher(); }

void PostToQueue(const MSG& msg)
{
    auto& queue = TheQueue();
    {
        std::lock_guard lock(queue.mutex);
        queue.messages.push_back(msg);
        // Stamped under the lock, so the times follow the order of the queue whichever threads
        // post.
        queue.messages.back().time = Now();
    }
    Wake();
}

// Runs a handler that must not throw through the toolkit's event code. Only the first exception is
// kept until it is rethrown; later ones are dropped.
void Guarded(const std::function<void()>& call)
{
    HandlerScope handler;
    try {
        call();
    } catch (...) {
        if (!g_pending)
            g_pending = std::current_exception();
    }
}

void RethrowPending()
{
    if (!g_pending)
        return;
    std::exception_ptr pending = g_pending;
    // Cleared before the throw, so the same exception is not raised again by the next loop.
    g_pending = nullptr;
    std::rethrow_exception(pending);
}

// The result stays 0 when the window procedure throws.
LRESULT GuardedSend(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    LRESULT result = 0;
    Guarded([&] { result = ::SendMessage(hwnd, msg, wParam, lParam); });
    return result;
}

// Asks the target window first and then each parent; the first to return true ends the search and
// consumes the message. Windows without a handle are passed over.
bool PreTranslate(MSG& msg)
{
    TWindow* window = TWindow::FromHandle(msg.hwnd);
    for (; window; window = window->GetParentO())
        if (window->GetHandle() && window->PreProcessMsg(msg))
            return true;
    return false;
}

// As of the last key or mouse event that the filter saw, not a fresh query of the keyboard.
Qt::KeyboardModifiers CurrentModifiers() { return g_modifiers; }

bool EscapeDown() { return g_escapeDown; }

bool TakeEscapePressed()
{
    const bool pressed = g_escapePressed;
    g_escapePressed = false;
    return pressed;
}

// Letters, digits and function keys are computed from their offset: Qt::Key_C is 2 past Key_A and
// gives 'C'. An unlisted key gives 0, and PreTranslateKey then offers no key-down message for it.
UINT VirtualKeyOf(int key)
{
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return UINT('A' + (key - Qt::Key_A));
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return UINT('0' + (key - Qt::Key_0));
    if (key >= Qt::Key_F1 && key <= Qt::Key_F12)
        return VK_F1 + UINT(key - Qt::Key_F1);
    // Shifted digits arrive as their symbols: the key is still the digit's.
    static const std::map<int, UINT> keys = {
        {Qt::Key_Backspace, VK_BACK}, {Qt::Key_Tab, VK_TAB},      {Qt::Key_Backtab, VK_TAB},
        {Qt::Key_Return, VK_RETURN},  {Qt::Key_Enter, VK_RETURN}, {Qt::Key_Shift, VK_SHIFT},
        {Qt::Key_Control, VK_CONTROL}, {Qt::Key_Alt, VK_MENU},    {Qt::Key_Escape, VK_ESCAPE},
        {Qt::Key_Space, VK_SPACE},    {Qt::Key_PageUp, VK_PRIOR}, {Qt::Key_PageDown, VK_NEXT},
        {Qt::Key_End, VK_END},        {Qt::Key_Home, VK_HOME},    {Qt::Key_Left, VK_LEFT},
        {Qt::Key_Up, VK_UP},          {Qt::Key_Right, VK_RIGHT},  {Qt::Key_Down, VK_DOWN},
        {Qt::Key_Insert, VK_INSERT},  {Qt::Key_Delete, VK_DELETE}, {Qt::Key_Backslash, VK_OEM_5},
        {Qt::Key_Bar, VK_OEM_5},      {Qt::Key_Exclam, '1'},      {Qt::Key_At, '2'},
        {Qt::Key_NumberSign, '3'},    {Qt::Key_Dollar, '4'},      {Qt::Key_Percent, '5'},
        {Qt::Key_AsciiCircum, '6'},   {Qt::Key_Ampersand, '7'},   {Qt::Key_Asterisk, '8'},
        {Qt::Key_ParenLeft, '9'},     {Qt::Key_ParenRight, '0'},
    };
    auto found = keys.find(key);
    return found == keys.end() ? 0 : found->second;
}

// Left button with Shift gives MK_LBUTTON | MK_SHIFT; Alt and the extra buttons have no flag here.
WPARAM MouseKeyFlags(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers)
{
    WPARAM flags = 0;
    if (buttons & Qt::LeftButton)
        flags |= MK_LBUTTON;
    if (buttons & Qt::RightButton)
        flags |= MK_RBUTTON;
    if (buttons & Qt::MiddleButton)
        flags |= MK_MBUTTON;
    if (modifiers & Qt::ShiftModifier)
        flags |= MK_SHIFT;
    if (modifiers & Qt::ControlModifier)
        flags |= MK_CONTROL;
    return flags;
}

}  // namespace ui_detail

using namespace ui_detail;

LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (!IsGuiThread()) {
        // A send from another thread waits for the user-interface thread to handle it.
        LRESULT result = 0;
        // Capturing by reference works because the sender blocks until the lambda has run. If the
        // window procedure throws, the exception stays with the user-interface thread and the
        // sender gets 0.
        QMetaObject::invokeMethod(
            &TheDispatcher(), [&] { result = GuardedSend(hwnd, msg, wParam, lParam); }, Qt::BlockingQueuedConnection);
        return result;
    }
    WindowRec* rec = Find(hwnd);
    if (!rec)
        return 0;
    // A subclass procedure replaces the owner's; passing a message on to the owner is then its own
    // business.
    if (rec->subclass)
        return rec->subclass->WindowProc(msg, wParam, lParam);
    if (!rec->owner)
        return 0;
    return rec->owner->WindowProc(msg, wParam, lParam);
}

BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    // An unknown window is refused here, but it may still be destroyed while the message waits;
    // SendMessage then finds no record and returns 0.
    if (!QCoreApplication::instance() || !Find(hwnd))
        return FALSE;
    MSG queued;
    queued.hwnd = hwnd;
    queued.message = msg;
    queued.wParam = wParam;
    queued.lParam = lParam;
    PostToQueue(queued);
    return TRUE;
}

BOOL PeekMessage(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags)
{
    if (!msg || !IsGuiThread())
        return FALSE;
    // Pending input is turned into queued messages before the search, so a polling loop sees the
    // newest mouse messages.
    ProcessToolkitEvents(false);
    RethrowPending();
    bool found = false;
    auto& queue = TheQueue();
    {
        std::lock_guard lock(queue.mutex);
        for (auto it = queue.messages.begin(); it != queue.messages.end(); ++it) {
            if (!InFilter(*it, hwnd, filterMin, filterMax))
                continue;
            *msg = *it;
            if (removeFlags & PM_REMOVE)
                queue.messages.erase(it);
            found = true;
            break;
        }
        // The quit request ignores the window and the range, so a filtered loop can end too.
        // Without PM_REMOVE it stays for the next call.
        if (!found && queue.quitCode) {
            *msg = MSG{};
            msg->message = WM_QUIT;
            msg->wParam = WPARAM(*queue.quitCode);
            if (removeFlags & PM_REMOVE)
                queue.quitCode.reset();
            found = true;
        }
    }
    // The wake-ups that came while we peeked were not acted on.
    WakeIfQueued();
    return found ? TRUE : FALSE;
}

BOOL WaitMessage()
{
    if (!IsGuiThread())
        return FALSE;
    RethrowPending();
    auto& queue = TheQueue();
    {
        std::lock_guard lock(queue.mutex);
        // Checked before blocking: the wake-up of a message already queued may have been used up,
        // and the wait could then last until some other event.
        if (!queue.messages.empty() || queue.quitCode)
            return TRUE;
    }
    ProcessToolkitEvents(true);
    WakeIfQueued();
    RethrowPending();
    return TRUE;
}

BOOL GetMessage(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax)
{
    if (!msg)
        return FALSE;
    // A post from another thread ends the wait through its wake-up event; a message outside the
    // filter stays queued while the loop goes on waiting.
    while (!PeekMessage(msg, hwnd, filterMin, filterMax, PM_REMOVE))
        ProcessToolkitEvents(true);
    return msg->message == WM_QUIT ? FALSE : TRUE;
}

BOOL TranslateMessage(const MSG*) { return FALSE; }

LRESULT DispatchMessage(const MSG* msg)
{
    // Messages without a window, such as WM_QUIT, have no procedure to go to.
    if (!msg || !msg->hwnd)
        return 0;
    return SendMessage(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

void PostQuitMessage(int exitCode)
{
    auto& queue = TheQueue();
    {
        std::lock_guard lock(queue.mutex);
        // A second request before the first is taken replaces its exit code.
        queue.quitCode = exitCode;
    }
    if (QCoreApplication::instance())
        Wake();
}
