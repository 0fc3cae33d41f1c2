#pragma once
// The user's regional settings as the program reads them: separators, AM/PM designators,
// the clock and the date pictures. Read once from the POSIX locale of the environment
// (LC_ALL, LC_NUMERIC, LC_TIME, LANG); tests pin them with an override.
#include <string>

#include "platform/com/Types.h"

namespace locale {

struct UserLocale {
    std::u16string decimalSeparator = u".";
    std::u16string thousandsSeparator = u",";
    std::u16string timeSeparator = u":";
    std::u16string dateSeparator = u"/";
    std::u16string listSeparator = u",";
    std::u16string amDesignator = u"AM";
    std::u16string pmDesignator = u"PM";
    UINT oemCodePage = 65001;
    bool clock24 = true;
    // strftime pictures of the short and long date forms.
    std::string shortDatePicture = "%m/%d/%y";
    std::string longDatePicture = "%A, %B %d, %Y";
    // The POSIX name whose month and day names the date texts use.
    std::string timeLocaleName = "C";
    // False when some field could not be read from the system (the rest are defaults).
    bool complete = true;
};

// The settings of the C locale.
UserLocale ClassicLocale();

// Reads the settings of a named POSIX locale ("" = from the environment). ok tells
// whether the locale exists.
UserLocale ReadLocale(const char* name, bool* ok);

// The user's settings: the override when one is set, else read once from the environment.
const UserLocale& User();

// Pins the user's settings (tests), or returns to the environment's.
void SetUserLocaleOverride(const UserLocale& settings);
void ClearUserLocaleOverride();

// A date written with a strftime picture in the names of the user's time locale.
std::u16string FormatDate(const UserLocale& settings, const std::string& picture, int year, int month, int day);

} // namespace locale
