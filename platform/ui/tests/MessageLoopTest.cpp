/*
 * Drives the application's message loops, modal loops and idle processing through windows whose
 * behaviour each test supplies as a function, and checks a worker thread's start, stop and
 * priority. A test usually posts a message first and then enters a loop, so the handler runs
 * inside that loop and decides how it ends: by a quit, a modal result, a closed window or an
 * exception. The application object is shared by the tests, so whatever a test sets on it, such as
 * the main window, is put back before the locals it refers to are destroyed.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/com/HResult.h"
#include "platform/kernel/FileSystem.h"
#include "platform/ui/Accelerator.h"
#include "platform/ui/Application.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Thread.h"
#include "platform/ui/UiTesting.h"

namespace {

// Numbers from WM_USER up are passed on by Receiver, and these two differ so that a handler can
// tell them apart.
constexpr UINT kCounted = WM_USER + 20;
constexpr UINT kOther = WM_USER + 21;

TApplication& App() { return *GetApplicationObject(); }

// Replaces the function that answers message boxes and puts the former one back at the end of the
// scope, even when a failed ASSERT leaves the test early.
class ScopedAnswerer {
public:
    explicit ScopedAnswerer(MessageBoxAnswerer answerer) : m_previous(SetMessageBoxAnswerer(std::move(answerer))) {}
    ~ScopedAnswerer() { SetMessageBoxAnswerer(std::move(m_previous)); }

private:
    MessageBoxAnswerer m_previous;
};

// A window that hands its messages to a function.
class Receiver : public TWindow {
public:
    Receiver() : TWindow(static_cast<TWindow*>(nullptr)) {}
    std::function<LRESULT(UINT, WPARAM, LPARAM)> onMessage;
    int paints = 0;

    LRESULT WindowProc(UINT msg, WPARAM w, LPARAM l) override
    {
        // Only messages from WM_USER up, the left button's and commands go to the function;
        // creation, painting and closing stay with TWindow. The function also replaces the default
        // handling, so it must return a result for messages it does not care about.
        if (onMessage && (msg >= WM_USER || msg == WM_LBUTTONDOWN || msg == WM_LBUTTONUP || msg == WM_COMMAND))
            return onMessage(msg, w, l);
        return TWindow::WindowProc(msg, w, l);
    }

protected:
    void Paint(TDC&, bool, TRect&) override { ++paints; }
};

DialogTemplate LoopDialogTemplate()
{
    DialogTemplate t;
    t.caption = u"Waiting";
    t.cx = 120;
    t.cy = 40;
    t.items = {{kButtonClass, IDCANCEL, u"Cancel", 35, 20, 50, 14}};
    return t;
}

class SetupCallingDialog : public TDialog {
public:
    SetupCallingDialog(std::function<void()> onSetup) : TDialog(nullptr, u"LoopDialog"), m_onSetup(std::move(onSetup))
    {
        Init(nullptr, nullptr, nullptr);
    }

protected:
    void SetupWindow() override
    {
        // The base class goes first, so the dialog's own setup is finished when the callback runs.
        TDialog::SetupWindow();
        m_onSetup();
    }

private:
    std::function<void()> m_onSetup;
};

TEST(MessageLoopTest, TenThousandMessagesFromAWorkerArriveInOrderWhileAModalDialogIsUp)
{
    constexpr size_t kCount = 10000;
    App().AddDialog(u"LoopDialog", LoopDialogTemplate());
    Receiver receiver;
    ASSERT_TRUE(receiver.Create());
    HWND target = receiver;
    std::vector<WPARAM> got;
    bool allWhileModal = true;
    std::thread worker;
    // The worker starts from the dialog's setup and not before Execute; messages sent earlier
    // could arrive with no dialog up and clear allWhileModal.
    SetupCallingDialog dialog([&] {
        // The window handle is captured by value, so the worker does not touch the Receiver
        // object, which belongs to this thread.
        worker = std::thread([target] {
            for (size_t i = 0; i < kCount; ++i)
                PostMessage(target, kCounted, WPARAM(i), 0);
        });
    });
    receiver.onMessage = [&](UINT msg, WPARAM w, LPARAM) -> LRESULT {
        if (msg != kCounted)
            return 0;
        got.push_back(w);
        // Once false it stays false, so a single message handled outside the modal state fails the
        // test.
        allWhileModal = allWhileModal && dialog.IsModal() && dialog.GetHandle();
        // The last message closes the dialog. Execute therefore returns only after all 10000 have
        // been handled.
        if (got.size() == kCount)
            dialog.CloseWindow(IDOK);
        return 0;
    };
    EXPECT_EQ(dialog.Execute(), IDOK);
    worker.join();
    ASSERT_EQ(got.size(), kCount);
    // Each message carries its index, so a lost, doubled or swapped one shows at the first
    // position that differs.
    for (size_t i = 0; i < kCount; ++i)
        ASSERT_EQ(got[i], WPARAM(i)) << "at " << i;
    EXPECT_TRUE(allWhileModal);
}

TEST(MessageLoopTest, APeekingDragLoopKeepsPaintingAndPostedMessagesAndLeavesTheButtonUpQueued)
{
    constexpr int kPosted = 50;
    Receiver window;
    window.Attr.Style |= WS_VISIBLE;
    ASSERT_TRUE(window.Create());
    HWND hwnd = window;
    std::vector<std::string> log;
    int paintsWhenLoopEnded = -1;
    std::thread worker;
    window.onMessage = [&](UINT msg, WPARAM w, LPARAM l) -> LRESULT {
        if (msg == kOther) {
            log.push_back("posted " + std::to_string(w));
            return 0;
        }
        if (msg == WM_LBUTTONUP) {
            log.push_back("up at " + std::to_string(LOWORD(uintptr_t(l))));
            return 0;
        }
        if (msg != WM_LBUTTONDOWN)
            return 0;
        log.push_back("down");
        int paintsBefore = window.paints;
        // Makes a repaint due while the button handler is still running, so only the inner loop
        // can carry it out before the count is taken.
        window.Invalidate();
        worker = std::thread([hwnd] {
            for (int i = 0; i < kPosted; ++i)
                PostMessage(hwnd, kOther, WPARAM(i), 0);
            // Posted by the same thread after the numbered messages, so it comes behind them. The
            // low word of lParam is x, which gives "up at 33".
            PostMessage(hwnd, WM_LBUTTONUP, 0, MAKELPARAM(33, 44));
        });
        // The drag: dispatch what comes until the button-up, which stays for the loop behind.
        for (;;) {
            MSG peeked;
            // An empty queue does not end the drag; the loop asks again until the worker has
            // posted more.
            if (!PeekMessage(&peeked, nullptr, 0, 0, PM_NOREMOVE))
                continue;
            // The button-up was only looked at, not removed, so the pump outside the handler
            // delivers it after "loop ended" is logged.
            if (peeked.message == WM_LBUTTONUP)
                break;
            PeekMessage(&peeked, nullptr, 0, 0, PM_REMOVE);
            // Dispatching a posted message calls this same function again, nested inside the
            // handling of the button-down.
            DispatchMessage(&peeked);
        }
        paintsWhenLoopEnded = window.paints - paintsBefore;
        log.push_back("loop ended");
        return 0;
    };
    ASSERT_TRUE(SimulateMouse(window, WM_LBUTTONDOWN, TPoint(10, 12), MK_LBUTTON));
    // Pumps until the last line begins with "up", since the worker may still be posting when one
    // round finds nothing more.
    while (log.empty() || log.back().rfind("up", 0) != 0)
        App().PumpWaitingMessages();
    worker.join();
    // 50 posted lines plus "down", "loop ended" and the button-up make 53.
    ASSERT_EQ(log.size(), size_t(kPosted + 3));
    EXPECT_EQ(log.front(), "down");
    for (int i = 0; i < kPosted; ++i)
        EXPECT_EQ(log[size_t(i + 1)], "posted " + std::to_string(i));
    EXPECT_EQ(log[size_t(kPosted + 1)], "loop ended");
    EXPECT_EQ(log.back(), "up at 33");
    EXPECT_GT(paintsWhenLoopEnded, 0);
}

class IdleWindow : public Receiver {
public:
    std::vector<std::string> log;
    // Returning true asks for another idle call with a higher count. Counts 0 and 1 do so; at 2 a
    // message is posted and idling stops. Handling that message starts the count again at 0, where
    // m_posted being set leads to the quit.
    bool IdleAction(long count) override
    {
        log.push_back(std::to_string(count));
        if (count == 2 && !m_posted) {
            m_posted = true;
            PostMessage(kOther);
        } else if (count == 0 && m_posted) {
            ::PostQuitMessage(7);
        }
        return count < 2;
    }

private:
    bool m_posted = false;
};

TEST(MessageLoopTest, IdleCountsGrowWhileIdleAndStartAgainAfterMessages)
{
    IdleWindow window;
    ASSERT_TRUE(window.Create());
    window.onMessage = [&](UINT msg, WPARAM, LPARAM) -> LRESULT {
        if (msg == kOther)
            window.log.push_back("message");
        return 0;
    };
    // Idle calls reach the window through its role as main window, which is taken back after the
    // loop.
    App().SetMainWindow(&window);
    int status = App().MessageLoop();
    App().SetMainWindow(nullptr);
    EXPECT_EQ(status, 7);
    EXPECT_EQ(window.log, (std::vector<std::string>{"0", "1", "2", "message", "0"}));
}

TEST(MessageLoopTest, AQuitInsideAModalLoopEndsItAndTheLoopBelow)
{
    Receiver window;
    ASSERT_TRUE(window.Create());
    int modalResult = 0;
    window.onMessage = [&](UINT msg, WPARAM, LPARAM) -> LRESULT {
        if (msg == kCounted) {
            // Posted before the modal loop starts, so it is that loop which takes the message and
            // meets the quit.
            window.PostMessage(kOther);
            modalResult = App().BeginModal(&window);
        } else if (msg == kOther) {
            ::PostQuitMessage(3);
        }
        return 0;
    };
    window.PostMessage(kCounted);
    // The quit code 3 comes out of the outer loop, while the modal loop it interrupted returns -1
    // in place of a result.
    EXPECT_EQ(App().MessageLoop(), 3);
    EXPECT_EQ(modalResult, -1);
    EXPECT_FALSE(App().IsModalLoopRunning());
}

TEST(MessageLoopTest, EndModalGivesTheModalLoopsResult)
{
    Receiver window;
    ASSERT_TRUE(window.Create());
    window.onMessage = [&](UINT msg, WPARAM, LPARAM) -> LRESULT {
        if (msg == kOther)
            App().EndModal(12);
        return 0;
    };
    // Has to be queued beforehand: BeginModal does not return until a handler calls EndModal.
    window.PostMessage(kOther);
    EXPECT_EQ(App().BeginModal(&window, MB_TASKMODAL), 12);
    // The modal mark on the window lasts only as long as the loop.
    EXPECT_FALSE(window.IsFlagSet(TWindow::wfModalWindow));
}

TEST(MessageLoopTest, HandlerExceptionsReachErrorAndItsStatusEndsTheLoop)
{
    std::vector<std::u16string> shown;
    // Stands in for the user: it keeps the text of each error box and answers OK, so the test does
    // not wait.
    ScopedAnswerer answerer([&](const MessageBoxRequest& r) {
        shown.push_back(r.text);
        return IDOK;
    });
    // Thrown from a queued message, and from an accelerator that the toolkit's key delivered.
    Receiver window;
    window.Attr.Style |= WS_VISIBLE;
    ASSERT_TRUE(window.Create());
    window.onMessage = [&](UINT msg, WPARAM w, LPARAM) -> LRESULT {
        if (msg == kOther)
            throw std::runtime_error("queued failure");
        if (msg == WM_COMMAND && LOWORD(w) == 77)
            throw std::runtime_error("key failure");
        return 0;
    };
    window.PostMessage(kOther);
    // The exception does not leave MessageLoop; its text is shown and the loop returns -1.
    EXPECT_EQ(App().MessageLoop(), -1);

    ACCEL entry{FVIRTKEY | FCONTROL, WORD('K'), 77};
    HACCEL table = CreateAcceleratorTable(&entry, 1);
    window.SetAcceleratorTable(table);
    // The handler throws while the key is being simulated, yet this call still returns true. The
    // failure comes out in the next MessageLoop.
    ASSERT_TRUE(SimulateKey(window, 'K', FCONTROL));
    EXPECT_EQ(App().MessageLoop(), -1);
    EXPECT_EQ(shown, (std::vector<std::u16string>{u"queued failure", u"key failure"}));
    window.SetAcceleratorTable(nullptr);
    DestroyAcceleratorTable(table);
}

// Counts the objects of it that are alive.
class CountedWindow : public TWindow {
public:
    // The counter is held by reference and changed again in the destructor, so it must be declared
    // before the window and outlive it.
    explicit CountedWindow(int& alive) : TWindow(static_cast<TWindow*>(nullptr)), m_alive(alive) { ++m_alive; }
    ~CountedWindow() override { --m_alive; }
    bool refuse = false;
    bool CanClose() override { return !refuse; }

private:
    int& m_alive;
};

TEST(MessageLoopTest, ClosingTheMainWindowAsksTheApplicationAndEndsTheLoop)
{
    int alive = 0;
    CountedWindow main(alive);
    ASSERT_TRUE(main.Create());
    App().SetMainWindow(&main);
    main.refuse = true;
    // Sent, not posted, so the refusal has taken effect by the time the handle is checked.
    SendMessage(main, WM_CLOSE, 0, 0);
    EXPECT_TRUE(main.GetHandle());  // the application did not agree
    main.refuse = false;
    // Posted this time, so that the close happens inside MessageLoop and can end it with status 0.
    main.PostMessage(WM_CLOSE);
    EXPECT_EQ(App().MessageLoop(), 0);
    EXPECT_FALSE(main.GetHandle());
    App().SetMainWindow(nullptr);
}

TEST(MessageLoopTest, AWindowThatDeletesItselfOnCloseGoesAtTheNextIdleTime)
{
    int alive = 0;
    // Allocated with new because wfDeleteOnClose has the toolkit delete it; the test must not
    // delete it or use the pointer after the idle call.
    auto* window = new CountedWindow(alive);
    window->SetFlag(TWindow::wfDeleteOnClose);
    ASSERT_TRUE(window->Create());
    SendMessage(*window, WM_CLOSE, 0, 0);
    EXPECT_EQ(alive, 1);  // the object outlives the message that closed it
    App().IdleAction(0);
    EXPECT_EQ(alive, 0);
}

// A worker that runs until asked to end, or until it is let go.
class WorkerThread : public TThread {
public:
    std::atomic<bool> blocked{false};
    std::atomic<int> niceSeen{1000};
    std::mutex mutex;
    std::condition_variable wake;
    bool letGo = false;

protected:
    int Run() override
    {
        std::unique_lock lock(mutex);
        // A blocked worker waits for letGo alone and ignores the request to terminate, which is
        // how the test brings about a timeout.
        if (blocked)
            wake.wait(lock, [this] { return letGo; });
        // Wakes every millisecond to look at ShouldTerminate again, so the request needs no
        // notification. The mutex is released during each wait.
        while (!ShouldTerminate() && !letGo)
            wake.wait_for(lock, std::chrono::milliseconds(1));
        // Read on the worker itself, to show that the priority set before Start reached the
        // running thread. A positive nice value means lowered.
        niceSeen = getpriority(PRIO_PROCESS, 0);
        return 5;
    }
};

TEST(ThreadTest, TerminateAndWaitAnswersAsTheSamplingCodeExpects)
{
    WorkerThread never;
    // Cleared first, so the error code checked below can only come from the call on the thread
    // that was never started.
    SetLastError(0);
    EXPECT_EQ(never.TerminateAndWait(0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

    WorkerThread worker;
    EXPECT_TRUE(worker.SetPriority(THREAD_PRIORITY_LOWEST));  // lowering is always allowed
    ASSERT_TRUE(worker.Start());
    EXPECT_FALSE(worker.Start());
    EXPECT_EQ(worker.TerminateAndWait(INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(worker.GetStatus(), TThread::Finished);
    EXPECT_EQ(worker.GetExitCode(), 5);
    EXPECT_EQ(worker.GetPriority(), THREAD_PRIORITY_LOWEST);
    EXPECT_GT(worker.niceSeen.load(), 0);

    WorkerThread stuck;
    stuck.blocked = true;
    ASSERT_TRUE(stuck.Start());
    // One millisecond runs out because the worker is still held. The thread goes on running and
    // has to be released below.
    EXPECT_EQ(stuck.TerminateAndWait(1), WAIT_TIMEOUT);
    {
        // letGo changes under the mutex the worker waits with; otherwise the notification could
        // fall between its check and its wait and be lost.
        std::lock_guard lock(stuck.mutex);
        stuck.letGo = true;
    }
    stuck.wake.notify_all();
    EXPECT_EQ(stuck.WaitForExit(INFINITE), WAIT_OBJECT_0);
}

}  // namespace
