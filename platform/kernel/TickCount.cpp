#include "platform/kernel/TickCount.h"

#include <time.h>

DWORD GetTickCount()
{
    timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    uint64_t milliseconds = static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
    return static_cast<DWORD>(milliseconds);
}

void GetSystemTimeAsFileTime(FILETIME* time)
{
    if (!time)
        return;
    // Seconds from 1601-01-01 to 1970-01-01.
    constexpr uint64_t kEpochDifference = 11644473600u;
    constexpr uint64_t kUnitsPerSecond = 10000000u;
    constexpr uint64_t kNanosecondsPerUnit = 100u;
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const uint64_t units = (static_cast<uint64_t>(now.tv_sec) + kEpochDifference) * kUnitsPerSecond +
                           static_cast<uint64_t>(now.tv_nsec) / kNanosecondsPerUnit;
    time->dwLowDateTime = static_cast<DWORD>(units);
    time->dwHighDateTime = static_cast<DWORD>(units >> 32);
}
