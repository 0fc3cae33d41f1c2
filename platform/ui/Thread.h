#pragma once
// OWL's thread: an object whose Run is the body of a thread of its own. The thread asks
// ShouldTerminate to learn that it was asked to end; it reaches the user-interface
// thread only by posting messages.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/kernel/Wait.h"

class TThread {
public:
    enum TStatus { Created, Running, Finished, Invalid };

    TThread();
    // A thread that still runs is asked to end and waited for: its body uses the object.
    virtual ~TThread();
    TThread(const TThread&) = delete;
    TThread& operator=(const TThread&) = delete;

    // Starts Run on a thread of its own; false when it ran already or cannot start.
    bool Start();
    // Asks the body to end (ShouldTerminate answers true from now on).
    void Terminate();
    // WAIT_OBJECT_0 once the body has returned, WAIT_TIMEOUT when it still runs after
    // the time, WAIT_FAILED for a thread never started (the last error is then
    // ERROR_INVALID_HANDLE). WAIT_ABANDONED does not happen here.
    DWORD WaitForExit(DWORD timeoutMs = INFINITE);
    DWORD TerminateAndWait(DWORD timeoutMs = INFINITE);

    TStatus GetStatus() const;
    // Run's answer (-1 when it ended with an exception); 0 until it returned.
    int GetExitCode() const;

    // THREAD_PRIORITY_* values. The request is kept and applied as far as the system
    // allows: an unprivileged process may lower its threads but not raise them above
    // normal; then the thread runs at normal priority and SetPriority answers false.
    int GetPriority() const;
    bool SetPriority(int priority);

protected:
    bool ShouldTerminate() const { return m_terminate.load(); }
    virtual int Run() = 0;

private:
    void Body();
    bool ApplyPriority();

    std::thread m_thread;
    std::mutex m_joinMutex;
    mutable std::mutex m_mutex;
    std::condition_variable m_finished;
    std::atomic<bool> m_terminate{false};
    TStatus m_status = Created;
    int m_exitCode = 0;
    int m_priority = THREAD_PRIORITY_NORMAL;
    long m_systemId = 0;  // the kernel's id of the running thread
};
