#pragma once
// Keeping the system awake: the login manager's sleep inhibitor on the system bus
// (org.freedesktop.login1 Inhibit), held as the file descriptor it hands out; closing it
// lets the system sleep again. SetThreadExecutionState takes the Windows program's calls.
#include <cstdint>
#include <string>

namespace dbus {

class SleepInhibitor {
public:
    SleepInhibitor() = default;
    ~SleepInhibitor() { Release(); }
    SleepInhibitor(const SleepInhibitor&) = delete;
    SleepInhibitor& operator=(const SleepInhibitor&) = delete;

    // Asks the login manager to block sleep (the toolkit's application object must exist).
    // False, with the reason in Error(), when there is no system bus or the manager refuses.
    bool Acquire(const std::u16string& who, const std::u16string& why);
    void Release();
    bool Held() const { return m_fd >= 0; }
    const std::string& Error() const { return m_error; }

private:
    int m_fd = -1;
    std::string m_error;
};

} // namespace dbus

using EXECUTION_STATE = uint32_t;
inline constexpr EXECUTION_STATE ES_SYSTEM_REQUIRED = 0x00000001;
inline constexpr EXECUTION_STATE ES_DISPLAY_REQUIRED = 0x00000002;
inline constexpr EXECUTION_STATE ES_CONTINUOUS = 0x80000000;

// ES_CONTINUOUS | ES_SYSTEM_REQUIRED keeps the system awake until ES_CONTINUOUS alone is
// set (or the process ends); the display is not held. The state before the call, or 0 when
// the request could not be met (SleepInhibitorError() tells why).
EXECUTION_STATE SetThreadExecutionState(EXECUTION_STATE flags);
std::string SleepInhibitorError();
