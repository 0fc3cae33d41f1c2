/*
 * Keeps the process-wide choice of clock in an atomic pointer, where null stands for the system
 * clock. The pointer does not own its clock, so an installed one must live until it is replaced.
 */
#include "hardware/driver/protocol/DriverClock.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/kernel/TickCount.h"

namespace {

class SystemDriverClock : public DriverClock {
public:
    uint32_t Milliseconds() override { return GetTickCount(); }
    void Sleep(uint32_t milliseconds) override { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }
};

SystemDriverClock& SystemClock()
{
    static SystemDriverClock clock;
    return clock;
}

std::atomic<DriverClock*> g_installedClock{nullptr};

// Taken during static initialisation, as the program starts.
const uint32_t g_driverStartTime = GetTickCount();

} // namespace

DriverClock& CurrentDriverClock()
{
    // Loaded once, so the null test and the dereference see the same pointer even if another
    // thread swaps it.
    DriverClock* clock = g_installedClock.load();
    return clock ? *clock : SystemClock();
}

DriverClock* SetDriverClock(DriverClock* clock) { return g_installedClock.exchange(clock); }

uint32_t DriverStartTime() { return g_driverStartTime; }
