/*
 * Checks locale reading, the override, date formatting and the zone functions against known
 * values. The locale tests use the C locale and a made-up name, so they do not depend on which
 * locales are installed. Tests that change process-wide state, the override or TZ, put it back at
 * the end.
 */
#include "platform/locale/SystemTime.h"
#include "platform/locale/UserLocale.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace {

TEST(UserLocale, ClassicHasPointAndTwentyFourHours)
{
    bool ok = false;
    const auto c = locale::ReadLocale("C", &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(c.decimalSeparator, u".");
    EXPECT_EQ(c.timeSeparator, u":");
    EXPECT_EQ(c.dateSeparator, u"/");
    EXPECT_EQ(c.listSeparator, u",");
    EXPECT_TRUE(c.clock24);
}

TEST(UserLocale, UnknownLocaleIsReportedIncomplete)
{
    // Starts as true, so a false result proves that ReadLocale wrote it.
    bool ok = true;
    const auto settings = locale::ReadLocale("xx_NOWHERE.UTF-8", &ok);
    EXPECT_FALSE(ok);
    EXPECT_FALSE(settings.complete);
    EXPECT_EQ(settings.decimalSeparator, u".");
}

TEST(UserLocale, OverrideWins)
{
    locale::UserLocale pinned;
    pinned.decimalSeparator = u",";
    locale::SetUserLocaleOverride(pinned);
    EXPECT_EQ(locale::User().decimalSeparator, u",");
    locale::ClearUserLocaleOverride();
}

TEST(UserLocale, FormatDateUsesThePicture)
{
    const auto c = locale::ClassicLocale();
    EXPECT_EQ(locale::FormatDate(c, "%Y%m%d", 2004, 3, 7), u"20040307");
    EXPECT_EQ(locale::FormatDate(c, c.longDatePicture, 2004, 3, 7), u"Sunday, March 07, 2004");
}

TEST(SystemTime, ZoneFollowsTz)
{
    const char* old = getenv("TZ");
    // Copied because setenv may invalidate the pointer that getenv returned.
    std::string saved = old ? old : "";
    setenv("TZ", "EST5EDT,M3.2.0,M11.1.0", 1);
    // EST5 means five hours west of UTC. The result is the standard offset even when daylight
    // saving is in force.
    EXPECT_EQ(timezone_info::StandardOffsetSeconds(), -5 * 3600);
    timezone_info::LocalBreakdown local;
    ASSERT_TRUE(timezone_info::LocalTimeOf(1089000000, &local)); // July 2004
    EXPECT_TRUE(local.daylightSaving);
    // The remainder is 14400 seconds, or 04:00 UTC. Daylight time is four hours behind, so the
    // local hour is 0.
    EXPECT_EQ(local.hour, (1089000000 % 86400) / 3600 - 4);
    if (old)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    // Makes the C library take up the restored TZ.
    tzset();
}

} // namespace
