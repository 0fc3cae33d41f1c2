#pragma once
// The kernel's clocks: milliseconds since the system started, wrapping after 49.7 days
// (GetTickCount), and the time of day in 100-nanosecond units since 1601 (UTC).
#include "platform/com/Types.h"

DWORD GetTickCount();

void GetSystemTimeAsFileTime(FILETIME* time);
