/*
 * Takes a per-user lock without waiting: the name becomes a file in the user's runtime folder, and
 * a non-blocking flock on it tells whether this object holds the lock, another one does, or
 * something failed. The open descriptor is the lock, so the destructor need only close it.
 */
#include "platform/ipc/NamedLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/ipc/RuntimeFolder.h"

namespace ipc {

namespace {

constexpr mode_t kOwnerOnlyLock = 0600;

bool SafeLockChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-';
}

std::string LockErrnoText(const std::string& what) { return what + ": " + std::strerror(errno); }

} // namespace

std::string NamedLockPath(const std::string& folder, const std::string& name)
{
    std::string file;
    for (const char c : name)
        file += SafeLockChar(c) ? c : '_';
    return folder + "/" + file + ".lock";
}

NamedLock::NamedLock(const std::string& name)
{
    const std::string folder = UserRuntimeFolder("kymar", m_error);
    if (folder.empty())
        return;
    // The folder search can succeed through its fallback and still have left a reason here.
    m_error.clear();
    m_path = NamedLockPath(folder, name);
    // Not inherited: a program the holder starts must not keep the lock after it.
    const int fd = ::open(m_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, kOwnerOnlyLock);
    if (fd < 0) {
        m_error = LockErrnoText(m_path);
        return;
    }
    // Checked on the open descriptor, so the file examined is the very one that gets locked.
    struct stat info{};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::getuid()) {
        m_error = m_path + " is not a lock file of this user";
        ::close(fd);
        return;
    }
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            m_fd = fd;
            return;
        }
        if (errno == EINTR)
            continue;
        // The lock belongs to this opening of the file, so a second NamedLock in the same process
        // also ends up here.
        if (errno == EWOULDBLOCK)
            m_heldElsewhere = true;
        else
            m_error = LockErrnoText(m_path);
        ::close(fd);
        return;
    }
}

NamedLock::~NamedLock()
{
    if (m_fd >= 0)
        ::close(m_fd); // closing drops the lock
}

} // namespace ipc
