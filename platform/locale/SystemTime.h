#pragma once
// Clock and time zone of the system: local and universal time, the zone offsets of the
// TZ setting (read again on every call, so a test can pin TZ with setenv and tzset).
#include <cstdint>

#include "platform/com/Types.h"

struct SYSTEMTIME {
    WORD wYear = 0;
    WORD wMonth = 0;
    WORD wDayOfWeek = 0;
    WORD wDay = 0;
    WORD wHour = 0;
    WORD wMinute = 0;
    WORD wSecond = 0;
    WORD wMilliseconds = 0;
};

void GetLocalTime(SYSTEMTIME* time);
void GetSystemTime(SYSTEMTIME* time);

namespace timezone_info {

// The offset of local standard time from UTC in seconds, east positive (minus the C
// run time's timezone), after re-reading TZ.
int32_t StandardOffsetSeconds();

struct LocalBreakdown {
    int year = 0;   // e.g. 2004
    int month = 0;  // 1..12
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    bool daylightSaving = false;
};

// Local time of an instant given in seconds since 1970 UTC; false when it cannot be
// converted.
bool LocalTimeOf(int64_t utcSeconds, LocalBreakdown* out);

} // namespace timezone_info
