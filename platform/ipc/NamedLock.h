#pragma once
// A lock known by name among the processes of one user: the first process to take it holds
// it until it lets go or ends (a killed holder leaves nothing behind), and every later one
// learns that the name is held. The lock lives in the user's runtime folder, closed to
// other users; the lock file is the user's alone (mode 0600).
#include <string>

namespace ipc {

class NamedLock {
public:
    // Takes the lock at once or learns that it is held; never waits.
    explicit NamedLock(const std::string& name);
    ~NamedLock();
    NamedLock(const NamedLock&) = delete;
    NamedLock& operator=(const NamedLock&) = delete;

    // This object holds the lock.
    bool Held() const { return m_fd >= 0; }
    // Another holder has it (another process, or another lock of this process).
    bool HeldElsewhere() const { return m_heldElsewhere; }
    // Why the lock could be neither taken nor found held; empty otherwise.
    const std::string& Error() const { return m_error; }
    const std::string& Path() const { return m_path; }

private:
    int m_fd = -1;
    bool m_heldElsewhere = false;
    std::string m_error;
    std::string m_path;
};

// The lock file of a name: characters other than letters, digits, '.', '_' and '-' become '_'.
std::string NamedLockPath(const std::string& folder, const std::string& name);

} // namespace ipc
