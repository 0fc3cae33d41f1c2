/*
 * Maps execution-state flags onto one process-wide sleep inhibitor. A request that includes
 * ES_SYSTEM_REQUIRED acquires a file descriptor from the login manager, while a continuous one
 * without it closes that descriptor. One mutex covers both the remembered state and the change of
 * the lock, so the two stay in step when several threads call.
 */
#include "platform/dbus/SleepInhibitor.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>

#include <fcntl.h>
#include <unistd.h>

#include <mutex>

namespace dbus {

namespace {

// SetThreadExecutionState keeps its mutex during the blocking call, so other threads calling it
// may wait this long too.
constexpr int kCallTimeoutMs = 5000;
const char* const kLoginService = "org.freedesktop.login1";
const char* const kLoginPath = "/org/freedesktop/login1";
const char* const kLoginManager = "org.freedesktop.login1.Manager";

QString FromText(const std::u16string& text) { return QString::fromUtf16(text.data(), qsizetype(text.size())); }

} // namespace

bool SleepInhibitor::Acquire(const std::u16string& who, const std::u16string& why)
{
    // Asking again would overwrite m_fd and leak the open descriptor; the first who and why stay
    // in force.
    if (Held())
        return true;
    if (!QCoreApplication::instance()) {
        m_error = "the toolkit does not run";
        return false;
    }
    QDBusConnection system = QDBusConnection::systemBus();
    if (!system.isConnected()) {
        m_error = "no system bus: " + system.lastError().message().toStdString();
        return false;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(kLoginService), QLatin1String(kLoginPath),
                                                       QLatin1String(kLoginManager), QStringLiteral("Inhibit"));
    call << QStringLiteral("sleep") << FromText(who) << FromText(why) << QStringLiteral("block");
    const QDBusMessage reply = system.call(call, QDBus::Block, kCallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1 ||
        reply.arguments()[0].userType() != qMetaTypeId<QDBusUnixFileDescriptor>()) {
        m_error = "the login manager refused: " +
                  (reply.type() == QDBusMessage::ErrorMessage ? reply.errorMessage().toStdString()
                                                              : std::string("an answer of another kind"));
        return false;
    }
    // Close-on-exec stops a program started from this process inheriting the descriptor and
    // prolonging the lock past Release().
    const auto descriptor = qvariant_cast<QDBusUnixFileDescriptor>(reply.arguments()[0]);
    // The descriptor object closes its own copy; the inhibitor lasts while ours is open.
    m_fd = descriptor.isValid() ? ::fcntl(descriptor.fileDescriptor(), F_DUPFD_CLOEXEC, 0) : -1;
    if (m_fd < 0) {
        m_error = "the login manager gave no lock";
        return false;
    }
    m_error.clear();
    return true;
}

void SleepInhibitor::Release()
{
    if (m_fd >= 0)
        ::close(m_fd);
    // Makes a repeated Release(), or the destructor after it, do nothing.
    m_fd = -1;
}

} // namespace dbus

namespace {

std::mutex g_stateMutex;
EXECUTION_STATE g_state = ES_CONTINUOUS;

dbus::SleepInhibitor& ProcessInhibitor()
{
    // Lives for the process: a lock still held at exit is closed by the system.
    static auto* inhibitor = new dbus::SleepInhibitor;
    return *inhibitor;
}

} // namespace

EXECUTION_STATE SetThreadExecutionState(EXECUTION_STATE flags)
{
    std::lock_guard lock(g_stateMutex);
    // From 0x80000000, a call with 0x80000001 takes the lock and returns 0x80000000; a following
    // 0x80000000 drops it and returns 0x80000001.
    const EXECUTION_STATE previous = g_state;
    if (!(flags & ES_CONTINUOUS))
        return previous; // a one-off reset of the idle timer: nothing to hold
    if (flags & ES_SYSTEM_REQUIRED) {
        const QString program = QCoreApplication::applicationName();
        const std::u16string who(reinterpret_cast<const char16_t*>(program.utf16()), size_t(program.size()));
        // Failure leaves g_state untouched. Stored states carry ES_CONTINUOUS, so 0 can't be
        // mistaken for a previous state.
        if (!ProcessInhibitor().Acquire(who, u"The program needs the system awake"))
            return 0;
    } else {
        ProcessInhibitor().Release();
    }
    g_state = flags;
    return previous;
}

// A newly acquired lock empties this text; Release() leaves it alone.
std::string SleepInhibitorError() { return ProcessInhibitor().Error(); }
