/*
 * Opens a lock file and waits in flock until the lock is exclusive; the open descriptor is what
 * holds it.
 */
#include "platform/ipc/LockFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace ipc {

namespace {
constexpr mode_t kSharedByAll = 0666;
}

LockFile::LockFile(const std::string& path)
{
    m_fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, kSharedByAll);
    if (m_fd < 0)
        return;
    // A signal can interrupt the wait, which is then resumed.
    while (::flock(m_fd, LOCK_EX) != 0) {
        if (errno == EINTR)
            continue;
        ::close(m_fd);
        m_fd = -1;
        return;
    }
}

LockFile::~LockFile()
{
    if (m_fd >= 0)
        ::close(m_fd); // closing drops the lock
}

} // namespace ipc
