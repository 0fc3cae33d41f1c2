/*
 * Reads the POSIX monotonic and real-time clocks and returns them in Windows units.
 */
#include "platform/kernel/TickCount.h"

#include <time.h>

#include "platform/kernel/internal/FileHelpers.h"

DWORD GetTickCount()
{
    timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    uint64_t milliseconds = static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
    // Keeps the low 32 bits, so 4294967296 ms reads as 0 again.
    return static_cast<DWORD>(milliseconds);
}

void GetSystemTimeAsFileTime(FILETIME* time)
{
    if (!time)
        return;
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    *time = kernel::ToFileTime(now);
}
