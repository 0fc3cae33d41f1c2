#pragma once
// A point in time: local seconds since 1 January 1970 and the zone (UTC minus local, in
// seconds; a quiet NaN when unknown). Dates before 1970 are negative seconds.
#include <cstdint>

#include "base/string/KelString.h"
#include "platform/locale/SystemTime.h"

namespace Kel {
class WOStream;
}

// Tantzen's day numbers; 0 for years below 100 or invalid dates.
bool IsValidDayOfMonth(int month, int day, int year);
int32_t DateToJulianDay(int month, int day, int year);
void JulianDayToDate(int32_t julianDay, int* month, int* day, int* year);

inline constexpr int32_t kJulianDay1970 = 2440588;
inline constexpr double kSecondsFrom1899To1970 = 2209161600.0;

// The epochs of the date-time values, built at start-up.
struct TimeDateEpoch {
    FILETIME fileTime1970;   // 1 January 1970
    FILETIME fileTime1899;   // 30 December 1899, the automation dates' day 0
    double secondsFrom1899To1970;
    int32_t julianDay1970;
};
const TimeDateEpoch& TheTimeDateEpoch();

// The date-time constant that stands for no time: the smallest 32-bit integer.
inline constexpr int32_t kDateTimeNone = INT32_MIN;

class TimeDate {
public:
    static double UnknownZone();

    TimeDate();
    TimeDate(double seconds, double zone) : m_seconds(seconds), m_zone(zone) {}

    void FromSeconds(double seconds);
    void FromTimeOfDay(int hours, int minutes, double seconds);
    void SetDate(int month, int day, int year);
    void FromDateTime(int month, int day, int year, int hour, int minute, double seconds);
    void FromDateTimeZone(int month, int day, int year, int hour, int minute, double seconds, double zone);
    void SetFromSystemTime(const SYSTEMTIME& time);
    void SetToLocalTime();
    double SetToNow();
    void ApplyLocalZone(bool valueWasUtc);
    void ConvertToZone(const TimeDate& other);

    double GetSeconds() const { return m_seconds; }
    double GetZone() const { return m_zone; }
    bool HasZone() const;
    double GetUTC() const;
    double GetValue(bool utc) const { return utc ? GetUTC() : m_seconds; }
    double GetSecond(bool utc) const;
    int GetMinute(bool utc) const;
    int GetHour(bool utc) const;
    void GetTime(bool utc, int* hour, int* minute, double* second) const;
    void GetDate(bool utc, int* month, int* day, int* year) const;
    double ToOleDate(bool utc) const;
    bool operator<(const TimeDate& other) const;
    bool operator>(const TimeDate& other) const;
    static double Difference(const TimeDate& a, const TimeDate& b);

    // The date by the user's locale (long or short form); empty for years up to 1970.
    Kel::String FormatDate(bool utc, bool longForm) const;
    // clock: 1 twelve-hour, 4 elapsed hours, 8 the locale's clock, else 24-hour.
    Kel::String FormatTime(int decimals, bool utc, int clock) const;
    Kel::String FormatDateTime(bool utc, int decimals, bool longForm) const;
    Kel::String FormatISO8601(bool utc) const;
    // S_OK with a zone or "Z", S_FALSE without a zone character, E_INVALIDARG (value 0)
    // for malformed text.
    HRESULT ParseISO8601(const Kel::String& text);

    static constexpr int kClockTwelveHour = 1;
    static constexpr int kClockElapsed = 4;
    static constexpr int kClockLocale = 8;

private:
    double m_seconds = 0;
    double m_zone;
};

// The date in the short form; nothing for years before 1971.
Kel::WOStream& operator<<(Kel::WOStream& stream, const TimeDate& time);

namespace Kel {

// A time stamp of an action description: local time with the standard zone offset.
class LocalTime {
public:
    void Set(int64_t utcSeconds);
    Kel::String ZoneText() const;
    Kel::String Format() const;
    std::string FormatLocale() const;

    int32_t offset = 0; // local standard time minus UTC, seconds (east positive)
    timezone_info::LocalBreakdown local;
    bool valid = false;
};

} // namespace Kel
