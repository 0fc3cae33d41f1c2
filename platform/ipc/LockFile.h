#pragma once
// A lock that several processes take in turn: an exclusive advisory lock on a lock file,
// held from construction until the object goes. The system drops it when the holder dies,
// so a killed process never leaves the others waiting. The lock file itself stays.
#include <string>

namespace ipc {

class LockFile {
public:
    // Creates the lock file when missing (readable and writable by everyone, as the umask
    // allows, so that all users who share the folder can lock it) and waits for the lock.
    explicit LockFile(const std::string& path);
    ~LockFile();
    LockFile(const LockFile&) = delete;
    LockFile& operator=(const LockFile&) = delete;

    // False when the file could not be opened or locked; nothing is held then.
    bool Held() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

} // namespace ipc
