/*
 * Builds the user's regional settings from POSIX locale data and formats dates with them.
 * ReadLocale starts from the defaults of UserLocale and overwrites what the system supplies,
 * deriving separators and the clock form from the strftime pictures. User hands out the override
 * if one is set, otherwise settings read from the environment on first use and kept. FormatDate
 * opens the locale again by the name stored in the settings.
 */
#include "platform/locale/UserLocale.h"

#include <langinfo.h>
#include <locale.h>

#include <ctime>
#include <mutex>
#include <optional>

#include "platform/com/CodePage.h"

namespace locale {

namespace {

std::u16string Wide(const char* text)
{
    return text ? Utf8ToUtf16(text) : std::u16string();
}

// The first character between the hour and the minute conversions of a time picture.
std::u16string SeparatorAfterFirstField(const std::string& picture)
{
    // In %H:%M:%S the first field is H at index 1, and the colon after it is the answer. Flags and
    // modifiers are stepped over, so %-d.%m gives a dot. Where two fields touch, as in %H%M:%S,
    // the search goes on to the next field and finds the colon.
    for (size_t i = 0; i + 1 < picture.size(); ++i) {
        if (picture[i] != '%')
            continue;
        size_t j = i + 1;
        while (j < picture.size() && (picture[j] == '-' || picture[j] == '_' || picture[j] == '0' ||
                                      picture[j] == 'E' || picture[j] == 'O'))
            ++j;
        if (j + 1 < picture.size() && picture[j + 1] != '%')
            return Utf8ToUtf16(picture.substr(j + 1, 1));
        i = j;
    }
    return {};
}

// These shorthands hide their fields and separators. They must be expanded before the separator
// search and the clock test, which look for the single conversions.
std::string ExpandTimePicture(std::string picture)
{
    if (picture == "%r")
        return "%I:%M:%S %p";
    if (picture == "%T")
        return "%H:%M:%S";
    if (picture == "%R")
        return "%H:%M";
    return picture;
}

bool UsesTwelveHourClock(const std::string& picture)
{
    return picture.find("%I") != std::string::npos || picture.find("%l") != std::string::npos ||
           picture.find("%p") != std::string::npos;
}

// Guards both stored settings below.
std::mutex g_mutex;
std::optional<UserLocale> g_override;
std::optional<UserLocale> g_fromEnvironment;

} // namespace

UserLocale ClassicLocale()
{
    return UserLocale{};
}

// The two categories load separately, so a failure in one leaves its fields at their defaults and
// still lets the other be read. The ok pointer may be null.
UserLocale ReadLocale(const char* name, bool* ok)
{
    UserLocale settings;
    locale_t numeric = newlocale(LC_NUMERIC_MASK, name, static_cast<locale_t>(nullptr));
    locale_t time = newlocale(LC_TIME_MASK, name, static_cast<locale_t>(nullptr));
    if (ok)
        *ok = numeric && time;
    if (!numeric || !time)
        settings.complete = false;

    if (numeric) {
        const std::u16string decimal = Wide(nl_langinfo_l(RADIXCHAR, numeric));
        if (!decimal.empty())
            settings.decimalSeparator = decimal;
        else
            settings.complete = false;
        // Empty is a valid answer here, meaning no grouping as in the C locale, so it replaces the
        // default comma. An empty decimal separator above counts as a failed read.
        settings.thousandsSeparator = Wide(nl_langinfo_l(THOUSEP, numeric));
        // The strings from nl_langinfo_l belong to the locale object, so they are copied before it
        // is freed.
        freelocale(numeric);
    }
    // POSIX has no list separator: the regional settings' rule is ';' beside a decimal comma.
    settings.listSeparator = settings.decimalSeparator == u"," ? u";" : u",";

    if (time) {
        const std::string timePicture = ExpandTimePicture(nl_langinfo_l(T_FMT, time));
        const std::u16string separator = SeparatorAfterFirstField(timePicture);
        if (!separator.empty())
            settings.timeSeparator = separator;
        settings.clock24 = !UsesTwelveHourClock(timePicture);
        const std::string datePicture = nl_langinfo_l(D_FMT, time);
        if (!datePicture.empty())
            settings.shortDatePicture = datePicture;
        const std::u16string dateSeparator = SeparatorAfterFirstField(datePicture);
        if (!dateSeparator.empty())
            settings.dateSeparator = dateSeparator;
        const std::u16string am = Wide(nl_langinfo_l(AM_STR, time));
        const std::u16string pm = Wide(nl_langinfo_l(PM_STR, time));
        // Locales with a 24-hour clock may have no designators; the defaults AM and PM then stay.
        if (!am.empty())
            settings.amDesignator = am;
        if (!pm.empty())
            settings.pmDesignator = pm;
        const char* used = setlocale(LC_TIME, nullptr);
        settings.timeLocaleName = (name && *name) ? name : (used ? used : "C");
        // FormatDate needs a name it can open later, so the empty name is resolved here. LC_ALL
        // comes before LC_TIME and that before LANG, with an empty variable treated as unset.
        if (!name || !*name) {
            // The environment's name for LC_TIME, as the C library resolves it.
            const char* env = getenv("LC_ALL");
            if (!env || !*env)
                env = getenv("LC_TIME");
            if (!env || !*env)
                env = getenv("LANG");
            settings.timeLocaleName = (env && *env) ? env : "C";
        }
        freelocale(time);
    }
    settings.oemCodePage = CP_UTF8;
    return settings;
}

// The returned reference outlives the lock. A reference to the override must not be used after
// ClearUserLocaleOverride, which destroys that object; the environment's settings stay in place
// once read.
const UserLocale& User()
{
    std::lock_guard lock(g_mutex);
    if (g_override)
        return *g_override;
    if (!g_fromEnvironment)
        g_fromEnvironment = ReadLocale("", nullptr);
    return *g_fromEnvironment;
}

void SetUserLocaleOverride(const UserLocale& settings)
{
    std::lock_guard lock(g_mutex);
    g_override = settings;
}

void ClearUserLocaleOverride()
{
    std::lock_guard lock(g_mutex);
    // The settings kept from the environment are not read again after this.
    g_override.reset();
}

std::u16string FormatDate(const UserLocale& settings, const std::string& picture, int year, int month, int day)
{
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = 12;
    // Day of the week by Zeller's congruence (mktime would bring in the time zone).
    int y = year, m = month;
    // The congruence counts January and February as months 13 and 14 of the year before.
    if (m < 3) {
        m += 12;
        --y;
    }
    const int k = y % 100, j = y / 100;
    // For 7 March 2004, k is 4 and j is 20: 7 + 10 + 4 + 1 + 5 + 100 = 127, and 127 % 7 = 1. The
    // next line turns that into 0, which is Sunday in tm_wday.
    const int h = (day + 13 * (m + 1) / 5 + k + k / 4 + j / 4 + 5 * j) % 7; // 0 = Saturday
    tm.tm_wday = (h + 6) % 7;
    locale_t names = newlocale(LC_TIME_MASK, settings.timeLocaleName.c_str(), static_cast<locale_t>(nullptr));
    // An unknown locale name falls back to the C locale's English names.
    if (!names)
        names = newlocale(LC_TIME_MASK, "C", static_cast<locale_t>(nullptr));
    char buffer[256];
    // A text that does not fit the buffer gives a length of 0, and so an empty result.
    const size_t n = strftime_l(buffer, sizeof buffer, picture.c_str(), &tm, names);
    freelocale(names);
    return Utf8ToUtf16(std::string_view(buffer, n));
}

} // namespace locale
