/*
 * Turns the system clock and the C library's time zone data into the program's own time
 * structures. The two clock functions share Fill, while the timezone_info functions answer for a
 * given instant or for the zone itself. Functions that depend on the zone call tzset first, so a
 * changed TZ takes effect.
 */
#include "platform/locale/SystemTime.h"

#include <sys/time.h>

#include <ctime>

namespace {

void Fill(const std::tm& tm, long microseconds, SYSTEMTIME* out)
{
    out->wYear = static_cast<WORD>(tm.tm_year + 1900);
    out->wMonth = static_cast<WORD>(tm.tm_mon + 1);
    out->wDayOfWeek = static_cast<WORD>(tm.tm_wday);
    out->wDay = static_cast<WORD>(tm.tm_mday);
    out->wHour = static_cast<WORD>(tm.tm_hour);
    out->wMinute = static_cast<WORD>(tm.tm_min);
    out->wSecond = static_cast<WORD>(tm.tm_sec);
    // Truncates and does not round, so 999999 microseconds give 999 and never 1000.
    out->wMilliseconds = static_cast<WORD>(microseconds / 1000);
}

} // namespace

void GetLocalTime(SYSTEMTIME* time)
{
    timeval now{};
    gettimeofday(&now, nullptr);
    std::tm tm{};
    // POSIX does not require localtime_r to read TZ again, as localtime does.
    tzset();
    localtime_r(&now.tv_sec, &tm);
    Fill(tm, now.tv_usec, time);
}

void GetSystemTime(SYSTEMTIME* time)
{
    timeval now{};
    gettimeofday(&now, nullptr);
    std::tm tm{};
    gmtime_r(&now.tv_sec, &tm);
    Fill(tm, now.tv_usec, time);
}

namespace timezone_info {

int32_t StandardOffsetSeconds()
{
    tzset();
    // The C library counts seconds west of UTC, so the sign is turned: 18000 for EST becomes
    // -18000.
    return static_cast<int32_t>(-::timezone);
}

bool LocalTimeOf(int64_t utcSeconds, LocalBreakdown* out)
{
    tzset();
    const time_t t = static_cast<time_t>(utcSeconds);
    std::tm tm{};
    if (!localtime_r(&t, &tm))
        return false;
    out->year = tm.tm_year + 1900;
    out->month = tm.tm_mon + 1;
    out->day = tm.tm_mday;
    out->hour = tm.tm_hour;
    out->minute = tm.tm_min;
    out->second = tm.tm_sec;
    // A negative tm_isdst means that the library does not know, which counts as no daylight
    // saving.
    out->daylightSaving = tm.tm_isdst > 0;
    return true;
}

} // namespace timezone_info
