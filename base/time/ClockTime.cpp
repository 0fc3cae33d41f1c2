/*
 * Splits signed seconds into hours, minutes and seconds and writes them as clock text for a time
 * of day or a span. The setters go through SetSeconds, which stores the magnitude in three fields
 * and the sign in negative; TotalSeconds joins them again. Format builds the text from two
 * separate words, modeWord and a flags argument, and the other text methods add marks or flags
 * around it. The two words use the same bits for different meanings (0x80000000 is kSecondsOnly in
 * one and kLabelT in the other), so they must not be mixed.
 */
#include "base/time/ClockTime.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/number/NumberText.h"
#include "base/text/MemStreamBuf.h"
#include "platform/crt/WideChar.h"

namespace {

// Seconds closer than this to 60 are carried into the minutes, and seconds this close to 0 are
// shown as 0.
constexpr double kCarryTolerance = 1e-6;

// The seconds text with trailing zeros of the fraction removed by the display rules.
std::u16string TrimSeconds(std::u16string text, std::u16string_view separator, uint32_t flags)
{
    if (flags & ClockTime::kKeepTrailingZeros)
        return text;
    const size_t point = text.find(separator);
    // An empty separator would be found at position 0, and the trimming would then cut into the
    // whole digits.
    if (separator.empty() || point == std::u16string::npos)
        return text;
    const size_t firstDecimal = point + separator.size();
    // One decimal is left standing: 12.500 becomes 12.5 and 12.000 becomes 12.0. The step below
    // then shortens 12.0 to 12, unless kAlwaysHoursMinutes keeps it.
    while (text.size() > firstDecimal + 1 && text.back() == u'0')
        text.pop_back();
    if (text.size() == firstDecimal + 1 && text.back() == u'0' && !(flags & ClockTime::kAlwaysHoursMinutes))
        text.erase(point);
    return text;
}

} // namespace

void ClockTime::SetSeconds(double x)
{
    negative = x < 0;
    // NaN counts as 0. The sign was taken in the line before because fabs drops it.
    x = std::isnan(x) ? 0 : std::fabs(x);
    seconds = std::fmod(x, 60.0);
    // Avoids a display of 60 seconds. For 59.9999999 the seconds become 0, and the added 0.5 lifts
    // x safely past 60, so the floor below gives 1 minute; 3599.9999999 likewise gives 1 hour and
    // 0 minutes.
    if (60 - seconds < kCarryTolerance) {
        seconds = 0;
        x += 0.5;
    }
    minutes = static_cast<int32_t>(std::floor(std::fmod(x / 60, 60.0)));
    // Hours are 32-bit: larger spans are held at the limit rather than wrapped.
    hours = static_cast<int32_t>(std::min(std::floor(x / 3600), 2147483647.0));
    if (!std::isfinite(x))
        seconds = 0, minutes = 0;
}

void ClockTime::SetSecondsOnly(bool secondsOnly, double x)
{
    if (secondsOnly)
        modeWord |= kSecondsOnly;
    else
        modeWord &= ~kSecondsOnly;
    SetSeconds(x);
}

double ClockTime::TotalSeconds(uint32_t flags) const
{
    // kModulo24 drops whole days: 25 hours count as 1.
    const double h = (flags & kModulo24) ? hours % 24 : hours;
    const double total = h * 3600 + minutes * 60.0 + seconds;
    return negative ? -total : total;
}

void ClockTime::AddSeconds(double x)
{
    // The flags are 0 so that whole days survive the sum. The sign is worked out anew: -5 plus 8
    // gives 3 with negative false.
    SetSeconds(TotalSeconds(0) + x);
}

int ClockTime::SetRelative(uint32_t mode, double offset, const TimeDate& positionTime, const TimeDate& recordStart)
{
    const uint32_t kind = mode & 0xFF;
    switch (kind) {
    case kFromRecordStart:
        modeWord = mode;
        SetSeconds(TimeDate::Difference(positionTime, recordStart) + offset);
        displayFlags |= kSpan;
        return 0;
    case kPlainSeconds:
        modeWord = mode;
        SetSeconds(offset);
        displayFlags |= kSpan;
        return 0;
    case kTimeOfDay: {
        modeWord = mode;
        const bool utc = (mode & kUniversalTime) != 0;
        // The double fmod brings times before 1970 into the day: -3600 becomes 82800, which is
        // 23:00. The offset is added afterwards, so the sum may leave the day; Format reduces the
        // hours again.
        SetSeconds(std::fmod(std::fmod(positionTime.GetValue(utc), 86400.0) + 86400.0, 86400.0) + offset);
        displayFlags &= ~kSpan;
        if (!LocaleInfo::EnsureInstance().clock24 && !utc)
            displayFlags |= kTwelveHour;
        return 0;
    }
    default:
        return static_cast<int>(kind) - 3;
    }
}

int ClockTime::SetTimeOfDay(uint32_t mode, const TimeDate& time)
{
    // Only the low byte is replaced, so bits such as kUniversalTime pass through. The second time
    // argument merely fills a place that this mode does not read.
    return SetRelative((mode & ~0xFFu) | kTimeOfDay, 0, time, time);
}

void ClockTime::Format(Kel::WOStream& stream, uint32_t flags) const
{
    const LocaleInfo& info = LocaleInfo::EnsureInstance();
    // A span can exceed a day and has no am or pm, so it loses both flags; other times are always
    // reduced to one day.
    const bool span = (flags & kSpan) != 0;
    if (span)
        flags &= ~(kTwelveHour | kModulo24);
    else
        flags |= kModulo24;
    const bool timeOfDay = !span && (modeWord & 0xFF) == kTimeOfDay;
    const bool twelve = (flags & kTwelveHour) && timeOfDay;
    const std::u16string_view separator = info.timeSeparator.View();
    const std::u16string_view point = info.decimalSeparator.View();

    std::u16string prefix;
    bool shownHoursMinutes = false;
    std::u16string secondsText;
    if (modeWord & kSecondsOnly) {
        secondsText = Kel::FormatDouble(TotalSeconds(flags), std::ios_base::fixed, decimals, point);
    } else {
        // Keeps a minus sign off a value that shows as zero, such as -0.0000005.
        const bool nonZero = seconds > kCarryTolerance || minutes != 0 || hours != 0;
        if (negative && nonZero)
            prefix += u'-';
        int h = (flags & kModulo24) ? hours % 24 : hours;
        if (twelve) {
            if (h == 0)
                h = 12;
            else if (h > 12)
                h -= 12;
        }
        bool minutesShown = false;
        if ((flags & kAlwaysHoursMinutes) || !span) {
            prefix += Kel::FormatDouble(h, std::ios_base::fixed, 0, point);
            prefix += separator;
            if (minutes < 10)
                prefix += u'0';
            prefix += Kel::FormatDouble(minutes, std::ios_base::fixed, 0, point);
            prefix += separator;
            minutesShown = shownHoursMinutes = true;
        } else {
            // Spans leave out leading units that are zero: 65 seconds give 1:05, and 3661 seconds
            // give 1:01:01, or 1h01m01s with letters.
            const bool letters = (flags & kUnitLetters) != 0;
            const std::u16string hourMark = letters ? u"h" : std::u16string(separator);
            const std::u16string minuteMark = letters ? u"m" : std::u16string(separator);
            if (hours != 0) {
                prefix += Kel::FormatDouble(hours, std::ios_base::fixed, 0, point) + hourMark;
                shownHoursMinutes = true;
            }
            if (minutes != 0 || hours != 0) {
                if (hours != 0 && minutes < 10)
                    prefix += u'0';
                prefix += Kel::FormatDouble(minutes, std::ios_base::fixed, 0, point) + minuteMark;
                minutesShown = shownHoursMinutes = true;
            }
        }
        if (minutesShown && seconds < 9.999999)
            prefix += u'0';
        secondsText = Kel::FormatDouble(seconds <= kCarryTolerance ? 0.0 : seconds, std::ios_base::fixed,
                                        seconds <= kCarryTolerance ? 0 : decimals, point);
    }
    // Trimming has to come before the unit is appended, because it only looks at zeros at the very
    // end.
    secondsText = TrimSeconds(secondsText, point, flags);

    std::u16string text = prefix + secondsText;
    if ((flags & kUnitLetters) && span && !(modeWord & kSecondsOnly))
        text += u's';
    if (twelve) {
        text += u' ';
        // Uses hours rather than h, which has already been reduced to 1 to 12.
        text += (hours % 24 >= 12 ? info.pmDesignator : info.amDesignator).View();
    }
    if ((flags & kSecondsSuffix) && ((span && !shownHoursMinutes) || (modeWord & kSecondsOnly)))
        text += u" s";
    if ((flags & kAppendUT) && (modeWord & kUniversalTime) && timeOfDay)
        text += u" UT";
    // Written in one piece, so that a width set on the stream pads the whole text.
    stream << std::u16string_view(text);
}

void ClockTime::FormatLabelled(Kel::WOStream& stream, uint32_t flags) const
{
    // The stored flags are added to the caller's, so a caller can switch a mark on but not off.
    flags |= displayFlags;
    if ((flags & kSpan) && !(flags & kNoDifferenceMark))
        stream << u'd';
    if (flags & kLabelT)
        stream << u"t=";
    Format(stream, flags);
}

void ClockTime::FormatDifference(Kel::WOStream& stream) const
{
    stream << u'\u0394';
    // kSpan is forced, so even a value in time-of-day mode is written as a span here.
    Format(stream, displayFlags | kSecondsSuffix | kSpan);
}

void ClockTime::FormatInto(char16_t* buffer) const
{
    Kel::OStringStream s;
    Format(s, displayFlags | kSecondsSuffix);
    const Kel::String text = s.str();
    const size_t n = std::min<size_t>(static_cast<size_t>(text.Length()), 31);
    std::memcpy(buffer, text.c_str(), n * sizeof(char16_t));
    buffer[n] = 0;
}

const char16_t* ClockTime::ToText() const
{
    static char16_t buffer[31];
    Kel::OStringStream s;
    Format(s, displayFlags);
    const Kel::String text = s.str();
    const size_t n = std::min<size_t>(static_cast<size_t>(text.Length()), 30);
    std::memcpy(buffer, text.c_str(), n * sizeof(char16_t));
    buffer[n] = 0;
    return buffer;
}

int32_t DecimalsForInterval(double secondsPerTick)
{
    constexpr int32_t kUnknown = 3;
    constexpr int32_t kMost = 9;
    constexpr double kTolerance = 1e-9;
    if (!(secondsPerTick > 0) || !std::isfinite(secondsPerTick))
        return kUnknown;
    // 0.001 gives 3 and 0.0005 gives 4, as its logarithm is about 3.3. The tolerance keeps a
    // rounding error just above 3 from asking for a fourth decimal; intervals of a second or more
    // are clamped to 0.
    const double needed = std::ceil(-std::log10(secondsPerTick) - kTolerance);
    return static_cast<int32_t>(std::clamp(needed, 0.0, static_cast<double>(kMost)));
}
