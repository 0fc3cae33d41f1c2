#pragma once
// The driver's milliseconds and pauses. Every wait of the driver goes through the current
// clock, so that tests replace it with one that advances on every sleep.
#include <cstdint>

class DriverClock {
public:
    virtual ~DriverClock() = default;
    // Milliseconds of a free-running counter that wraps after 49.7 days.
    virtual uint32_t Milliseconds() = 0;
    virtual void Sleep(uint32_t milliseconds) = 0;
};

// The clock the driver uses now: the system's unless a test installed another.
DriverClock& CurrentDriverClock();
// Installs a clock (null restores the system's) and returns the one installed before.
DriverClock* SetDriverClock(DriverClock* clock);

// The system clock's milliseconds when the program started, taken once at start-up.
uint32_t DriverStartTime();
