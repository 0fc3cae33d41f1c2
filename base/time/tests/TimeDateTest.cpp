/*
 * Checks TimeDate, the day-number functions and Kel::LocalTime: dates on both sides of 1970, zone
 * arithmetic, locale text and ISO 8601 in both directions. A zone is UTC minus local, so places
 * east of Greenwich have negative zones here while their ISO text carries a plus sign. Tests that
 * depend on the process's time zone pin it with PinnedZone, and those that write locale text use
 * ClassicLocale; both undo their override afterwards.
 */
#include "base/time/TimeDate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "base/number/NumberText.h"
#include "platform/locale/UserLocale.h"

namespace {

// Sets TZ for the life of the object and puts the former state back. Objects in one scope may
// overlap, because they are destroyed in reverse order and the last one first restores the value
// set by the one before.
class PinnedZone {
public:
    explicit PinnedZone(const char* tz)
    {
        const char* old = getenv("TZ");
        // Tells an unset TZ from an empty one, so that the destructor knows whether to set or to
        // remove it.
        had = old != nullptr;
        if (had)
            saved = old;
        // The old value is copied before this call, since setenv may invalidate the pointer that
        // getenv returned.
        setenv("TZ", tz, 1);
        // Makes the C library read TZ again; the destructor needs the same after its change.
        tzset();
    }
    ~PinnedZone()
    {
        if (had)
            setenv("TZ", saved.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    bool had;
    std::string saved;
};

struct ClassicLocale : ::testing::Test {
    void SetUp() override
    {
        locale::SetUserLocaleOverride(locale::ClassicLocale());
        LocaleInfo::Rebuild();
    }
    void TearDown() override { locale::ClearUserLocaleOverride(); }
};

TEST(TimeDate, SetDateBeforeAndAfter1970)
{
    struct Case {
        int month, day, year;
        double seconds;
    } cases[] = {
        {1, 1, 1970, 0},
        {12, 31, 1969, -86400}, // the day before 1970 does not wrap to 2106
        {3, 7, 2004, 1078617600},
        {2, 7, 2106, 4294944000.0},
        {2, 8, 2106, 4295030400.0}, // past the end of unsigned seconds
        {7, 20, 1969, -14256000},
    };
    for (const auto& c : cases) {
        TimeDate t;
        t.SetDate(c.month, c.day, c.year);
        // Exact comparison is fine here: whole seconds of this size are held exactly in a double.
        EXPECT_EQ(t.GetSeconds(), c.seconds) << c.year;
        int m = 0, d = 0, y = 0;
        t.GetDate(false, &m, &d, &y);
        EXPECT_EQ(m, c.month);
        EXPECT_EQ(d, c.day);
        EXPECT_EQ(y, c.year);
    }
}

TEST(TimeDate, TimeOfDayBefore1970IsPositive)
{
    TimeDate t;
    // This is -29.5 s. The time of day must be counted from the start of that day, -86400, which
    // gives 86370.5 s or 23:59:30.5; a plain remainder would come out negative.
    t.FromDateTime(12, 31, 1969, 23, 59, 30.5);
    EXPECT_EQ(t.GetHour(false), 23);
    EXPECT_EQ(t.GetMinute(false), 59);
    EXPECT_DOUBLE_EQ(t.GetSecond(false), 30.5);
}

TEST(TimeDate, DayValidity)
{
    // 2000 is a leap year because 400 divides it; 1900 is divisible by 100 but not by 400.
    EXPECT_TRUE(IsValidDayOfMonth(2, 29, 2000));
    EXPECT_FALSE(IsValidDayOfMonth(2, 29, 1900));
    EXPECT_FALSE(IsValidDayOfMonth(13, 1, 2000));
    EXPECT_EQ(DateToJulianDay(1, 1, 99), 0);
    EXPECT_EQ(DateToJulianDay(1, 1, 1970), kJulianDay1970);
}

TEST(TimeDate, ZonesCompareAndConvert)
{
    const TimeDate known(3600, -3600); // 01:00 local, one hour east: 00:00 UTC
    const TimeDate unknown(1800, TimeDate::UnknownZone());
    EXPECT_FALSE(unknown.HasZone());
    EXPECT_TRUE(std::isnan(unknown.GetZone()));
    EXPECT_TRUE(unknown < known);   // local seconds: 1800 < 3600
    EXPECT_TRUE(known < unknown);   // UTC 0 against the other's local 1800
    // Shows that two known zones compare by UTC, 0 < 1; the local seconds, 3600 and 1, would give
    // the opposite answer.
    EXPECT_TRUE(known < TimeDate(1, 0));
    EXPECT_EQ(TimeDate::Difference(known, TimeDate(0, 0)), 0);
    EXPECT_EQ(TimeDate::Difference(known, unknown), 1800);

    TimeDate moved = known;
    // UTC stays at 0 and the local value becomes 0 - 18000 = -18000.
    moved.ConvertToZone(TimeDate(0, 18000)); // to UTC-5
    EXPECT_EQ(moved.GetSeconds(), 3600 - 3600 - 18000);
    EXPECT_EQ(moved.GetUTC(), known.GetUTC());
    TimeDate noZone = unknown;
    noZone.ConvertToZone(known);
    EXPECT_EQ(noZone.GetSeconds(), 1800); // no distance known: not shifted by NaN
    // 2209161600 s from the automation dates' day 0 to 1970, divided by 86400, is 25569 days.
    EXPECT_EQ(TimeDate(0, 0).ToOleDate(false), 25569.0);
}

TEST_F(ClassicLocale, FormatTimeClocks)
{
    TimeDate t;
    t.FromTimeOfDay(0, 5, 7.25);
    EXPECT_EQ(t.FormatTime(2, false, TimeDate::kClockTwelveHour), Kel::String(u"12:05:07.25 AM"));
    t.FromTimeOfDay(12, 0, 0);
    EXPECT_EQ(t.FormatTime(0, false, TimeDate::kClockTwelveHour), Kel::String(u"12:00:00 PM"));
    t.FromTimeOfDay(13, 5, 7);
    EXPECT_EQ(t.FormatTime(0, false, 0), Kel::String(u"13:05:07"));
    EXPECT_EQ(t.FormatTime(0, false, TimeDate::kClockLocale), Kel::String(u"13:05:07"));
    // At three decimals 59.9996 s rounds to 60.000 and has to carry into the minutes. The elapsed
    // clock also keeps 30 hours instead of wrapping to 6.
    t.FromSeconds(30 * 3600 + 59.9996);
    EXPECT_EQ(t.FormatTime(3, false, TimeDate::kClockElapsed), Kel::String(u"30:01:00.000"));
}

TEST_F(ClassicLocale, FormatDateIsEmptyUpTo1970)
{
    TimeDate t;
    t.SetDate(3, 7, 2004);
    EXPECT_EQ(t.FormatDate(false, false), Kel::String(u"03/07/04"));
    EXPECT_EQ(t.FormatDate(false, true), Kel::String(u"Sunday, March 07, 2004"));
    // The cut-off goes by year, not by the sign of the seconds: June 1970 is positive and still
    // gives no text.
    t.SetDate(6, 1, 1970);
    EXPECT_TRUE(t.FormatDate(false, false).IsEmpty());
}

TEST(TimeDate, ISO8601Writing)
{
    TimeDate t;
    // -37800 s is ten and a half hours east, so the text ends in +1030. Zone minutes are written
    // when they are not zero, hence plain -05 for 18000 below.
    t.FromDateTimeZone(3, 7, 2004, 9, 30, 5.25, -37800);
    EXPECT_EQ(t.FormatISO8601(false), Kel::String(u"20040307T093005.25+1030"));
    t.FromDateTimeZone(3, 7, 2004, 9, 30, 5, -19800);
    EXPECT_EQ(t.FormatISO8601(false), Kel::String(u"20040307T093005+0530"));
    t.FromDateTimeZone(3, 7, 2004, 9, 30, 5, 18000);
    EXPECT_EQ(t.FormatISO8601(false), Kel::String(u"20040307T093005-05"));
    // In UTC form the zone is added to the local time: 09:30:05 plus 5 h is 14:30:05.
    EXPECT_EQ(t.FormatISO8601(true), Kel::String(u"20040307T143005Z"));
    // The fraction rounds up and carries through minute, hour, day and year. FromDateTime also
    // drops the zone set above, so no zone follows the time.
    t.FromDateTime(12, 31, 1969, 23, 59, 59.9999996);
    EXPECT_EQ(t.FormatISO8601(false), Kel::String(u"19700101T000000"));
}

TEST(TimeDate, ISO8601RoundTrips)
{
    for (double zone : {-37800.0, -19800.0, 0.0, 18000.0, TimeDate::UnknownZone()}) {
        TimeDate t;
        // The fraction .125 is exact in binary, so the seconds can be compared for equality after
        // the round trip.
        t.FromDateTimeZone(7, 20, 1969, 20, 17, 40.125, zone);
        TimeDate back;
        const HRESULT hr = back.ParseISO8601(t.FormatISO8601(false));
        EXPECT_EQ(hr, std::isnan(zone) ? S_FALSE : S_OK);
        EXPECT_EQ(back.GetSeconds(), t.GetSeconds());
        EXPECT_EQ(back.HasZone(), t.HasZone());
        // An unknown zone is a NaN, which is not equal even to itself, so zones are compared just
        // when one is known.
        if (t.HasZone()) {
            EXPECT_EQ(back.GetZone(), zone);
        }
    }
}

TEST(TimeDate, ISO8601Parsing)
{
    TimeDate t;
    EXPECT_EQ(t.ParseISO8601(Kel::String(u"20040307T093005")), S_FALSE);
    EXPECT_FALSE(t.HasZone());
    EXPECT_EQ(t.GetHour(false), 9);
    EXPECT_EQ(t.ParseISO8601(Kel::String(u"20040307T093005Z")), S_OK);
    // Z gives S_OK but leaves the zone unknown, so S_OK alone does not promise a zone; ask
    // HasZone.
    EXPECT_FALSE(t.HasZone());
    EXPECT_EQ(t.ParseISO8601(Kel::String(u"20040307T093005.5-0130")), S_OK);
    // -0130 is west of Greenwich, so the stored zone is positive: 90 minutes, or 5400 s.
    EXPECT_EQ(t.GetZone(), 5400);
    EXPECT_DOUBLE_EQ(t.GetSecond(false), 5.5);
    for (const char16_t* bad : {u"", u"2004030T093005", u"20040307X093005", u"2004-03-07T09:30:05",
                                u"20041307T093005", u"20040230T093005", u"20040307T250000", u"20040307T0930xx",
                                u"20040307T0930.5", u"20040307T093005?", u"20040307T093005+", u"20040307T0930-1e5",
                                u"20040307T0930\uFFFF5"}) {
        // Starts with a nonzero value and a known zone, so the checks below prove that a failed
        // parse clears both.
        TimeDate r(12, 34);
        EXPECT_EQ(r.ParseISO8601(Kel::String(bad)), E_INVALIDARG) << Kel::String(bad).NarrowText();
        EXPECT_EQ(r.GetSeconds(), 0);
        EXPECT_FALSE(r.HasZone());
    }
}

TEST(LocalTime, ZoneTextDuringDaylightSaving)
{
    // In POSIX zone strings a positive number means west of Greenwich. The two rules start
    // daylight time on the second Sunday of March and end it on the first Sunday of November.
    PinnedZone zone("EST5EDT,M3.2.0,M11.1.0");
    Kel::LocalTime summer;
    // 04:00 UTC, which is midnight at -04:00. The offset field holds standard time, -5 h, so the
    // text must add the daylight hour.
    summer.Set(1089000000); // 5 July 2004
    ASSERT_TRUE(summer.valid);
    EXPECT_EQ(summer.ZoneText(), Kel::String(u"-04:00"));
    EXPECT_EQ(summer.Format(), Kel::String(u"2004-07-05 00:00:00.0-04:00"));
    Kel::LocalTime winter;
    winter.Set(1073000000); // 1 January 2004
    EXPECT_EQ(winter.ZoneText(), Kel::String(u"-05:00"));

    PinnedZone india("IST-5:30");
    Kel::LocalTime ist;
    ist.Set(0);
    EXPECT_EQ(ist.ZoneText(), Kel::String(u"+05:30"));
}

TEST(TimeDate, SetToNowFollowsTheSystemZone)
{
    // Three hours east with no daylight rule, so the expected -10800 holds on whatever day the
    // test runs.
    PinnedZone zone("UTC-3");
    TimeDate now;
    EXPECT_EQ(now.SetToNow(), -3 * 3600);
    EXPECT_EQ(now.GetZone(), -3 * 3600);
    TimeDate utc(1000, TimeDate::UnknownZone());
    // The value is taken as UTC and moved to local time: 1000 + 10800 = 11800.
    utc.ApplyLocalZone(true);
    EXPECT_EQ(utc.GetSeconds(), 1000 + 3 * 3600);
}

} // namespace
