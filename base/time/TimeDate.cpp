/*
 * Keeps a moment as seconds since 1 January 1970 plus a zone, and converts it to and from calendar
 * fields, system clocks and text. The zone is UTC minus local time in seconds, so a place one hour
 * ahead of UTC has -3600; a NaN stands for an unknown zone. Dates pass through a day number, made
 * by DateToJulianDay and split by JulianDayToDate. FormatTime and FormatISO8601 round first and
 * split afterwards, so that a carry reaches the higher fields. Kel::LocalTime at the end relies on
 * the time zone helpers instead and uses the opposite sign, positive ahead of UTC.
 */
#include "base/time/TimeDate.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "base/number/NumberText.h"
#include "base/text/WideStream.h"
#include "platform/com/CodePage.h"
#include "platform/locale/UserLocale.h"

namespace {

constexpr double kSecondsPerDay = 86400.0;

// The remainder that stays positive for values before 1970.
double PositiveMod(double value, double modulus)
{
    // For -30 and 60 the floor is -1, so the result is 30, where fmod would give -30.
    return value - std::floor(value / modulus) * modulus;
}

double SystemTimeSeconds(const SYSTEMTIME& t)
{
    TimeDate d;
    d.FromDateTime(t.wMonth, t.wDay, t.wYear, t.wHour, t.wMinute, t.wSecond + t.wMilliseconds * 0.001);
    return d.GetSeconds();
}

// UTC minus local, in whole minutes, until two readings agree (at most four).
double ReadCurrentZone(double* localSeconds)
{
    // NaN equals nothing, so the first reading can never end the loop and at least two are taken.
    double previous = NAN, zone = 0, local = 0;
    for (int reading = 0; reading < 4; ++reading) {
        SYSTEMTIME l, u;
        GetLocalTime(&l);
        GetSystemTime(&u);
        local = SystemTimeSeconds(l);
        // The two clocks are read one after the other; rounding to the nearest minute removes the
        // few milliseconds between them. Readings that straddle a zone change disagree with the
        // next one, which repeats the loop.
        const double minutes = std::floor((SystemTimeSeconds(u) - local) / 60 + 0.5);
        zone = minutes * 60;
        if (zone == previous)
            break;
        previous = zone;
    }
    if (localSeconds)
        *localSeconds = local;
    return zone;
}

std::u16string Digits(int value, int width)
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%0*d", width, value);
    return Utf8ToUtf16(buffer);
}

// Seconds with the given decimals and at least two integer digits.
std::u16string SecondsText(double seconds, int decimals, std::u16string_view separator)
{
    std::u16string text = Kel::FormatDouble(seconds, std::ios_base::fixed, decimals, separator);
    // Searching for an empty separator would match at position 0, hence the replacement. With the
    // point at index 1, as in 5.25, a zero is put in front: 05.25.
    const size_t point = text.find(separator.empty() ? u"." : separator);
    if ((point == std::u16string::npos ? text.size() : point) < 2)
        text.insert(0, u"0");
    return text;
}

} // namespace

bool IsValidDayOfMonth(int month, int day, int year)
{
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12 || day < 1)
        return false;
    // Century years are leap years only when divisible by 400: 2000 is one, 1900 is not.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return day <= kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

int32_t DateToJulianDay(int month, int day, int year)
{
    // 0 stands for no valid date, and years below 100 are refused as well. Callers that need to
    // tell the user must check before, as ParseISO8601 does.
    if (year < 100 || !IsValidDayOfMonth(month, day, year))
        return 0;
    int64_t m = month, y = year;
    // Counts years from March, so that the leap day falls at the end of the year and the month
    // lengths follow one formula. January 1970 becomes month 10 of 1969.
    if (m > 2) {
        m -= 3;
    } else {
        m += 9;
        --y;
    }
    const int64_t c = y / 100, ya = y - 100 * c;
    // The terms are the days of whole centuries, of the years left, and of the months since March.
    // For 1 January 1970 they are 693960 + 25202 + 306, and with day 1 and the base the result is
    // 2440588.
    return static_cast<int32_t>((146097 * c) / 4 + (1461 * ya) / 4 + (153 * m + 2) / 5 + day + 1721119);
}

namespace {

// 100-nanosecond intervals since 1 January 1601, the file time of a date's midnight.
FILETIME FileTimeOfDate(int month, int day, int year)
{
    constexpr uint64_t kTicksPerDay = 86400ull * 10000000ull;
    // The difference is stored unsigned, so the date must not lie before 1601.
    const auto days = static_cast<uint64_t>(DateToJulianDay(month, day, year) - DateToJulianDay(1, 1, 1601));
    const uint64_t ticks = days * kTicksPerDay;
    return FILETIME{static_cast<DWORD>(ticks & 0xFFFFFFFFu), static_cast<DWORD>(ticks >> 32)};
}

} // namespace

const TimeDateEpoch& TheTimeDateEpoch()
{
    static const TimeDateEpoch epoch = [] {
        TimeDateEpoch e{};
        e.fileTime1970 = FileTimeOfDate(1, 1, 1970);
        e.fileTime1899 = FileTimeOfDate(12, 30, 1899);
        e.julianDay1970 = DateToJulianDay(1, 1, 1970);
        // The day numbers 2440588 and 2415019 lie 25569 days apart, which makes 2209161600
        // seconds.
        e.secondsFrom1899To1970 = static_cast<double>(e.julianDay1970 - DateToJulianDay(12, 30, 1899)) * 86400.0;
        return e;
    }();
    return epoch;
}

void JulianDayToDate(int32_t julianDay, int* month, int* day, int* year)
{
    // Undoes DateToJulianDay by peeling off centuries, years and months, again counted from March.
    // For 2440588 it finds year 1969, month 10 and day 1, and the last step turns this into
    // January 1970.
    int64_t j = static_cast<int64_t>(julianDay) - 1721119;
    int64_t y = (4 * j - 1) / 146097;
    j = 4 * j - 1 - 146097 * y;
    int64_t d = j / 4;
    j = (4 * d + 3) / 1461;
    d = 4 * d + 3 - 1461 * j;
    d = (d + 4) / 4;
    int64_t m = (5 * d - 3) / 153;
    d = 5 * d - 3 - 153 * m;
    d = (d + 5) / 5;
    y = 100 * y + j;
    if (m < 10) {
        m += 3;
    } else {
        m -= 9;
        ++y;
    }
    *month = static_cast<int>(m);
    *day = static_cast<int>(d);
    *year = static_cast<int>(y);
}

double TimeDate::UnknownZone()
{
    return std::bit_cast<double>(uint64_t{0x7FF8700000000000});
}

TimeDate::TimeDate() : m_zone(UnknownZone()) {}

bool TimeDate::HasZone() const
{
    // An exponent of all ones means NaN or infinity, so either counts as no zone. Testing the bits
    // does not depend on how the compiler treats NaN comparisons.
    return (std::bit_cast<uint64_t>(m_zone) & 0x7FF0000000000000ull) != 0x7FF0000000000000ull;
}

void TimeDate::FromSeconds(double seconds)
{
    m_seconds = seconds;
    m_zone = UnknownZone();
}

void TimeDate::FromTimeOfDay(int hours, int minutes, double seconds)
{
    FromSeconds(hours * 3600.0 + minutes * 60.0 + seconds);
}

void TimeDate::SetDate(int month, int day, int year)
{
    // Whole days in 64-bit arithmetic: dates before 1970 stay before 1970.
    m_seconds = static_cast<double>(static_cast<int64_t>(DateToJulianDay(month, day, year)) - kJulianDay1970) *
                kSecondsPerDay;
}

void TimeDate::FromDateTime(int month, int day, int year, int hour, int minute, double seconds)
{
    // SetDate overwrites the seconds, so it must run before the time of day is added.
    SetDate(month, day, year);
    m_seconds += hour * 3600.0 + minute * 60.0 + seconds;
    m_zone = UnknownZone();
}

void TimeDate::FromDateTimeZone(int month, int day, int year, int hour, int minute, double seconds, double zone)
{
    // FromDateTime resets the zone to unknown, so the zone can only be stored after it.
    FromDateTime(month, day, year, hour, minute, seconds);
    m_zone = zone;
}

void TimeDate::SetFromSystemTime(const SYSTEMTIME& time)
{
    // The zone stays as it was; only the seconds are replaced.
    m_seconds = SystemTimeSeconds(time);
}

void TimeDate::SetToLocalTime()
{
    SYSTEMTIME local;
    GetLocalTime(&local);
    SetFromSystemTime(local);
}

double TimeDate::SetToNow()
{
    m_zone = ReadCurrentZone(&m_seconds);
    return m_zone;
}

void TimeDate::ApplyLocalZone(bool valueWasUtc)
{
    // This is the zone in force now, not the one at the stored date. Since it is UTC minus local,
    // subtracting it turns UTC into local time: with -3600, 10:00 becomes 11:00.
    m_zone = ReadCurrentZone(nullptr);
    if (valueWasUtc)
        m_seconds -= m_zone;
}

void TimeDate::ConvertToZone(const TimeDate& other)
{
    // Without both zones there is no distance to apply; shifting by NaN would lose the time.
    if (HasZone() && other.HasZone())
        m_seconds += m_zone - other.m_zone;
    m_zone = other.m_zone;
}

double TimeDate::GetUTC() const
{
    // Without a zone the seconds are returned as they are.
    return HasZone() ? m_seconds + m_zone : m_seconds;
}

double TimeDate::GetSecond(bool utc) const
{
    return PositiveMod(GetValue(utc), 60);
}

int TimeDate::GetMinute(bool utc) const
{
    // The floor comes before the remainder, so times before 1970 split correctly: -30 seconds give
    // 23:59:30.
    return static_cast<int>(PositiveMod(std::floor(GetValue(utc) / 60), 60));
}

int TimeDate::GetHour(bool utc) const
{
    return static_cast<int>(PositiveMod(std::floor(GetValue(utc) / 3600), 24));
}

void TimeDate::GetTime(bool utc, int* hour, int* minute, double* second) const
{
    *hour = GetHour(utc);
    *minute = GetMinute(utc);
    *second = GetSecond(utc);
}

void TimeDate::GetDate(bool utc, int* month, int* day, int* year) const
{
    // Rounds down rather than towards 0, so -30 seconds fall on 31 December 1969.
    const double days = std::floor(GetValue(utc) / kSecondsPerDay);
    JulianDayToDate(static_cast<int32_t>(kJulianDay1970 + days), month, day, year);
}

double TimeDate::ToOleDate(bool utc) const
{
    return (GetValue(utc) + kSecondsFrom1899To1970) / kSecondsPerDay;
}

bool TimeDate::operator<(const TimeDate& other) const
{
    if (!HasZone())
        return m_seconds < other.m_seconds;
    return GetUTC() < other.GetUTC();
}

bool TimeDate::operator>(const TimeDate& other) const
{
    if (!HasZone())
        return m_seconds > other.m_seconds;
    return GetUTC() > other.GetUTC();
}

double TimeDate::Difference(const TimeDate& a, const TimeDate& b)
{
    // UTC is used only when both sides know their zone; otherwise the plain seconds are
    // subtracted, as shifting one side alone would distort the distance.
    if (a.HasZone() && b.HasZone())
        return a.GetUTC() - b.GetUTC();
    return a.m_seconds - b.m_seconds;
}

Kel::String TimeDate::FormatDate(bool utc, bool longForm) const
{
    int month = 0, day = 0, year = 0;
    GetDate(utc, &month, &day, &year);
    // Times without a date count from 0 and so fall in 1970; they give an empty text.
    if (year <= 1970)
        return Kel::String();
    const locale::UserLocale& user = locale::User();
    return Kel::String(std::u16string_view(
        locale::FormatDate(user, longForm ? user.longDatePicture : user.shortDatePicture, year, month, day)));
}

Kel::String TimeDate::FormatTime(int decimals, bool utc, int clock) const
{
    decimals = std::clamp(decimals, 0, 9);
    const LocaleInfo& info = LocaleInfo::EnsureInstance();
    // Rounded to the decimals first, so 59.9996 s never shows as 60.
    const double scale = std::pow(10.0, decimals);
    // The zone goes along, so that a UTC request can still be answered from the rounded value.
    const TimeDate rounded(std::round(m_seconds * scale) / scale, m_zone);
    int hour = 0, minute = 0;
    double second = 0;
    rounded.GetTime(utc, &hour, &minute, &second);
    // Elapsed time does not wrap at midnight: 90000 seconds give hour 25 instead of 1.
    if (clock == kClockElapsed)
        hour = static_cast<int>(std::floor(rounded.m_seconds / 3600));
    const bool twelve = clock == kClockTwelveHour || (clock == kClockLocale && !info.clock24);
    // Taken before the hour is reduced to 12-hour form, which no longer tells 13 from 1.
    const bool afternoon = hour >= 12;
    if (twelve) {
        if (hour > 12)
            hour -= 12;
        else if (hour == 0)
            hour = 12;
    }
    // Clears the tiny remainder that floating-point arithmetic can leave after the rounding.
    if (second < 0.000005)
        second = 0;
    std::u16string text = Utf8ToUtf16(std::to_string(hour));
    text += info.timeSeparator.View();
    text += Digits(minute, 2);
    text += info.timeSeparator.View();
    text += SecondsText(second, decimals, info.decimalSeparator.View());
    if (twelve) {
        text += u' ';
        text += (afternoon ? info.pmDesignator : info.amDesignator).View();
    }
    if (text.size() > 127)
        text.resize(127);
    return Kel::String(std::u16string_view(text));
}

Kel::String TimeDate::FormatDateTime(bool utc, int decimals, bool longForm) const
{
    Kel::String text = FormatDate(utc, longForm);
    text += u' ';
    text += FormatTime(decimals, utc, kClockLocale);
    return text;
}

Kel::String TimeDate::FormatISO8601(bool utc) const
{
    // Microseconds are the finest the text keeps: round first so the fields agree.
    const TimeDate value(std::round(GetValue(utc) * 1e6) / 1e6, UnknownZone());
    int month = 0, day = 0, year = 0, hour = 0, minute = 0;
    double second = 0;
    value.GetDate(false, &month, &day, &year);
    value.GetTime(false, &hour, &minute, &second);
    std::u16string text = Digits(year, 4) + Digits(month, 2) + Digits(day, 2) + u"T" + Digits(hour, 2) +
                          Digits(minute, 2) + SecondsText(second, 6, u".");
    // Six decimals guarantee a point, which stops the loop before the whole seconds: 00.000000
    // shrinks to 00. and then to 00.
    while (text.back() == u'0')
        text.pop_back();
    if (text.back() == u'.')
        text.pop_back();
    if (utc) {
        text += u'Z';
    } else if (HasZone()) {
        const double magnitude = std::fabs(m_zone);
        const int hours = static_cast<int>(magnitude / 3600);
        const int minutes = static_cast<int>(std::lround((magnitude - hours * 3600.0) / 60));
        // The text counts local minus UTC, the reverse of m_zone, so the sign flips: a zone of
        // -19800 is written +0530.
        text += m_zone < 0 ? u'+' : u'-';
        text += Digits(hours, 2);
        if (minutes != 0)
            text += Digits(minutes, 2);
    }
    return Kel::String(std::u16string_view(text));
}

namespace {

bool ReadFixedDigits(std::u16string_view text, size_t& at, int count, int* value)
{
    int v = 0;
    for (int i = 0; i < count; ++i, ++at) {
        // On a wrong character or the end of the text, value stays untouched but at may have
        // moved, so callers give up then.
        if (at >= text.size() || text[at] < u'0' || text[at] > u'9')
            return false;
        v = v * 10 + (text[at] - u'0');
    }
    *value = v;
    return true;
}

// One or two digits.
bool ReadShortNumber(std::u16string_view text, size_t& at, int* value)
{
    if (at >= text.size() || text[at] < u'0' || text[at] > u'9')
        return false;
    *value = text[at++] - u'0';
    if (at < text.size() && text[at] >= u'0' && text[at] <= u'9')
        *value = *value * 10 + (text[at++] - u'0');
    return true;
}

} // namespace

HRESULT TimeDate::ParseISO8601(const Kel::String& input)
{
    const std::u16string_view text = input.View();
    const auto refuse = [this] {
        *this = TimeDate();
        return E_INVALIDARG;
    };
    // Eight date digits, the T and at least six more characters. This also makes the unchecked
    // access to the T valid.
    if (text.size() < 15)
        return refuse();
    size_t at = 0;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0;
    if (!ReadFixedDigits(text, at, 4, &year) || !ReadFixedDigits(text, at, 2, &month) ||
        !ReadFixedDigits(text, at, 2, &day) || text[at++] != u'T' || !ReadFixedDigits(text, at, 2, &hour) ||
        !ReadFixedDigits(text, at, 2, &minute))
        return refuse();
    // Seconds: digits and an optional fraction, in the classic form.
    const size_t start = at;
    while (at < text.size() && ((text[at] >= u'0' && text[at] <= u'9') || text[at] == u'.'))
        ++at;
    const std::string number(text.begin() + static_cast<std::ptrdiff_t>(start),
                             text.begin() + static_cast<std::ptrdiff_t>(at));
    double second = 0;
    const auto r = std::from_chars(number.data(), number.data() + number.size(), second);
    // The whole run must be read as one number, so 30.5.1 is refused because reading stops at the
    // second point.
    if (number.empty() || number[0] == '.' || r.ec != std::errc() || r.ptr != number.data() + number.size())
        return refuse();
    // Fields that read but name no moment are refused too (the day number would be 0).
    if (!IsValidDayOfMonth(month, day, year) || hour > 23 || minute > 59 || second >= 61)
        return refuse();

    double zone = UnknownZone();
    // S_FALSE tells the caller that the text was read but names no zone.
    HRESULT result = S_FALSE;
    if (at < text.size()) {
        const char16_t mark = text[at++];
        // The zone stays unknown for Z; the seconds are UTC already, and GetUTC returns them
        // unchanged.
        if (mark == u'Z') {
            result = S_OK;
        } else if (mark == u'+' || mark == u'-') {
            int zoneHours = 0, zoneMinutes = 0;
            if (!ReadShortNumber(text, at, &zoneHours))
                return refuse();
            // The result is not checked because minutes are optional: without a digit, zoneMinutes
            // keeps its 0.
            ReadShortNumber(text, at, &zoneMinutes);
            if (zoneHours > 23 || zoneMinutes > 59)
                return refuse();
            const double distance = zoneHours * 3600.0 + zoneMinutes * 60.0;
            // Mirrors the sign rule of FormatISO8601: +0100 is stored as -3600, which GetUTC adds
            // to the local seconds.
            zone = mark == u'+' ? -distance : distance;
            result = S_OK;
        } else {
            return refuse();
        }
    }
    FromDateTimeZone(month, day, year, hour, minute, second, zone);
    return result;
}

Kel::WOStream& operator<<(Kel::WOStream& stream, const TimeDate& time)
{
    int month = 0, day = 0, year = 0;
    time.GetDate(false, &month, &day, &year);
    // Writes nothing for a date before 1971, the same limit as in FormatDate.
    if (year < 1971)
        return stream;
    const locale::UserLocale& user = locale::User();
    return stream << locale::FormatDate(user, user.shortDatePicture, year, month, day);
}

namespace Kel {

void LocalTime::Set(int64_t utcSeconds)
{
    // This is the standard offset without daylight saving, which ZoneText adds from local.
    offset = timezone_info::StandardOffsetSeconds();
    valid = timezone_info::LocalTimeOf(utcSeconds, &local);
}

Kel::String LocalTime::ZoneText() const
{
    // The daylight hour is added before the sign is dropped: -18000 gives -5 + 1, shown as -04:00,
    // and 3600 gives +02:00.
    const int hours = std::abs(offset / 3600 + (local.daylightSaving ? 1 : 0));
    const int minutes = std::abs((offset % 3600) / 60);
    std::u16string text(1, offset < 0 ? u'-' : u'+');
    text += Digits(hours, 2) + u":" + Digits(minutes, 2);
    return Kel::String(std::u16string_view(text));
}

Kel::String LocalTime::Format() const
{
    std::u16string text = Utf8ToUtf16(std::to_string(local.year)) + u"-" + Digits(local.month, 2) + u"-" +
                          Digits(local.day, 2) + u" " + Digits(local.hour, 2) + u":" + Digits(local.minute, 2) +
                          u":" + Digits(local.second, 2) + u".0";
    Kel::String result{std::u16string_view(text)};
    result += ZoneText();
    return result;
}

std::string LocalTime::FormatLocale() const
{
    const locale::UserLocale& user = locale::User();
    std::string text = Utf16ToUtf8(locale::FormatDate(user, user.shortDatePicture, local.year, local.month, local.day));
    // The fields are wall-clock time already, so they go through a TimeDate without a zone, used
    // only to get the user's clock format.
    TimeDate time;
    time.FromDateTime(local.month, local.day, local.year, local.hour, local.minute, local.second);
    text += ' ';
    text += time.FormatTime(0, false, TimeDate::kClockLocale).NarrowText();
    return text;
}

} // namespace Kel
