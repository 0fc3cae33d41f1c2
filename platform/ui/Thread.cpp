/*
 * Runs a subclass's Run on a std::thread and keeps its status, exit code and priority under
 * m_mutex. Start launches Body, which records the kernel's thread id, applies the wanted priority,
 * calls Run and then publishes Finished, waking those in WaitForExit. Joins are serialised by
 * m_joinMutex, apart from m_mutex, which Body needs to record its end. Ending is cooperative:
 * Terminate only sets a flag that Run has to look at.
 */
#include "platform/ui/Thread.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>

#include "platform/com/HResult.h"
#include "platform/kernel/FileSystem.h"

namespace {

// Nice values that stand for the Windows priorities (lower is more urgent).
int NiceOf(int priority)
{
    constexpr int kIdle = 19, kLowest = 10, kBelow = 5, kNormal = 0, kAbove = -5, kHighest = -10, kCritical = -20;
    if (priority <= THREAD_PRIORITY_IDLE)
        return kIdle;
    if (priority >= THREAD_PRIORITY_TIME_CRITICAL)
        return kCritical;
    // Values between the named ones count as normal.
    switch (priority) {
    case THREAD_PRIORITY_LOWEST:
        return kLowest;
    case THREAD_PRIORITY_BELOW_NORMAL:
        return kBelow;
    case THREAD_PRIORITY_ABOVE_NORMAL:
        return kAbove;
    case THREAD_PRIORITY_HIGHEST:
        return kHighest;
    default:
        return kNormal;
    }
}

}  // namespace

TThread::TThread() = default;

TThread::~TThread()
{
    // m_mutex must not be held during the join: Body takes it to record its end, and both threads
    // would wait for ever.
    std::lock_guard joining(m_joinMutex);
    if (!m_thread.joinable())
        return;
    Terminate();
    m_thread.join();
}

bool TThread::Start()
{
    // Held until the status is Running. Body takes the same mutex first, so even a very short Run
    // cannot set Finished before Running is written over it.
    std::lock_guard lock(m_mutex);
    if (m_status != Created)
        return false;
    try {
        m_thread = std::thread([this] { Body(); });
    } catch (const std::system_error&) {
        // A failed start is final: the status is no longer Created, so a later Start answers
        // false.
        m_status = Invalid;
        return false;
    }
    m_status = Running;
    return true;
}

void TThread::Body()
{
    {
        std::lock_guard lock(m_mutex);
        m_systemId = long(syscall(SYS_gettid));
    }
    // The answer is ignored, as a refused priority is no reason not to run.
    ApplyPriority();
    int code = -1;
    try {
        code = Run();
    } catch (...) {
        code = -1;  // an exception must not end the process from a worker thread
    }
    std::lock_guard lock(m_mutex);
    m_exitCode = code;
    m_status = Finished;
    // Cleared because the kernel may give the id to another thread, which a later SetPriority
    // would then change.
    m_systemId = 0;
    m_finished.notify_all();
}

void TThread::Terminate() { m_terminate = true; }

DWORD TThread::WaitForExit(DWORD timeoutMs)
{
    std::unique_lock lock(m_mutex);
    if (m_status == Created || m_status == Invalid) {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    auto done = [this] { return m_status == Finished; };
    if (timeoutMs == INFINITE)
        m_finished.wait(lock, done);
    else if (!m_finished.wait_for(lock, std::chrono::milliseconds(timeoutMs), done))
        return WAIT_TIMEOUT;
    lock.unlock();
    std::lock_guard joining(m_joinMutex);
    // The first waiter joins and later ones find nothing to join. The id check keeps the thread
    // from joining itself.
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
        m_thread.join();
    return WAIT_OBJECT_0;
}

DWORD TThread::TerminateAndWait(DWORD timeoutMs)
{
    Terminate();
    return WaitForExit(timeoutMs);
}

TThread::TStatus TThread::GetStatus() const
{
    std::lock_guard lock(m_mutex);
    return m_status;
}

int TThread::GetExitCode() const
{
    std::lock_guard lock(m_mutex);
    return m_exitCode;
}

int TThread::GetPriority() const
{
    std::lock_guard lock(m_mutex);
    return m_priority;
}

bool TThread::SetPriority(int priority)
{
    {
        std::lock_guard lock(m_mutex);
        m_priority = priority;
    }
    return ApplyPriority();
}

bool TThread::ApplyPriority()
{
    long id;
    int priority;
    {
        std::lock_guard lock(m_mutex);
        id = m_systemId;
        priority = m_priority;
        // There is no id before the start or after the end. Body records its id before it applies
        // the priority, so a request made while the thread starts is not lost.
        if (id == 0)
            return m_status != Invalid;  // applied when the thread starts
    }
    // On Linux PRIO_PROCESS with a thread's id changes the nice value of that thread alone.
    return setpriority(PRIO_PROCESS, id_t(id), NiceOf(priority)) == 0;
}
