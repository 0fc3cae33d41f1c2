/*
 * Checks how ClockTime splits seconds into a sign, hours, minutes and seconds, and how flags shape
 * the text it writes. The fixture fixes the separator and the AM and PM words before a test runs,
 * so the expected strings do not depend on the machine's settings. Span cases build a value with
 * Span and read it with Text; the others start from a time of day or two dates, or write to a
 * stream or a fixed buffer.
 */
#include "base/time/ClockTime.h"

#include <gtest/gtest.h>

#include "base/number/NumberText.h"
#include "base/text/MemStreamBuf.h"
#include "platform/locale/UserLocale.h"

namespace {

struct ClockTimeTest : ::testing::Test {
    void SetUp() override
    {
        locale::UserLocale settings;
        settings.timeSeparator = u":";
        settings.amDesignator = u"AM";
        settings.pmDesignator = u"PM";
        // The override goes in before the rebuild, so that LocaleInfo can pick up these settings.
        locale::SetUserLocaleOverride(settings);
        LocaleInfo::Rebuild();
    }
    void TearDown() override { locale::ClearUserLocaleOverride(); }

    static std::u16string Text(const ClockTime& t, uint32_t flags)
    {
        Kel::OStringStream s;
        t.Format(s, flags);
        return std::u16string(s.str().View());
    }
    static ClockTime Span(double x, int decimals)
    {
        ClockTime t;
        t.decimals = decimals;
        t.SetSeconds(x);
        return t;
    }
};

TEST_F(ClockTimeTest, SplittingCarriesAndKeepsTheSign)
{
    ClockTime t;
    // Less than a microsecond short of a minute, so the split must carry: 0 min 60 s would be an
    // invalid pair.
    t.SetSeconds(59.9999995);
    EXPECT_EQ(t.minutes, 1);
    EXPECT_EQ(t.seconds, 0);
    // The sign is held apart from the parts: -61.5 becomes negative, 1 min, 1.5 s. TotalSeconds
    // puts it back, and adding 100 crosses zero to 38.5, which must clear it.
    t.SetSeconds(-61.5);
    EXPECT_TRUE(t.negative);
    EXPECT_EQ(t.minutes, 1);
    EXPECT_DOUBLE_EQ(t.seconds, 1.5);
    EXPECT_DOUBLE_EQ(t.TotalSeconds(0), -61.5);
    t.AddSeconds(100);
    EXPECT_FALSE(t.negative);
    EXPECT_DOUBLE_EQ(t.TotalSeconds(0), 38.5);
    // 266400 s is 74 hours: the hours do not roll over into days. kModulo24 drops three whole days
    // and leaves 2 h, or 7200 s.
    t.SetSeconds(3 * 86400 + 7200);
    EXPECT_EQ(t.hours, 74);
    EXPECT_DOUBLE_EQ(t.TotalSeconds(ClockTime::kModulo24), 7200);
}

TEST_F(ClockTimeTest, SpanTexts)
{
    const uint32_t span = ClockTime::kSpan;
    EXPECT_EQ(Text(Span(5.25, 3), span), u"5.25");
    EXPECT_EQ(Text(Span(5.25, 3), span | ClockTime::kKeepTrailingZeros), u"5.250");
    EXPECT_EQ(Text(Span(10, 0), span), u"10");
    // When the fraction is all zeros the decimal point goes with it.
    EXPECT_EQ(Text(Span(5.0, 2), span), u"5");
    EXPECT_EQ(Text(Span(3725, 0), span | ClockTime::kUnitLetters), u"1h02m05s");
    EXPECT_EQ(Text(Span(3725.5, 1), span), u"1:02:05.5");
    EXPECT_EQ(Text(Span(65, 0), span), u"1:05");
    // Negative zero compares equal to zero, so it must not print a minus sign.
    EXPECT_EQ(Text(Span(-0.0, 2), span), u"0");
    EXPECT_EQ(Text(Span(-61.5, 1), span), u"-1:01.5");
    EXPECT_EQ(Text(Span(7.5, 1), span | ClockTime::kSecondsSuffix), u"7.5 s");
    // The suffix belongs to plain seconds; once minutes show, the text leaves it out.
    EXPECT_EQ(Text(Span(65, 0), span | ClockTime::kSecondsSuffix), u"1:05");
    EXPECT_EQ(Text(Span(5, 1), span | ClockTime::kAlwaysHoursMinutes), u"0:00:05.0");
    ClockTime only = Span(3725.25, 2);
    only.SetSecondsOnly(true, 3725.25);
    EXPECT_EQ(Text(only, span | ClockTime::kSecondsSuffix), u"3725.25 s");
}

TEST_F(ClockTimeTest, TimeOfDayTexts)
{
    ClockTime t;
    TimeDate time;
    time.FromTimeOfDay(13, 5, 7);
    EXPECT_EQ(t.SetTimeOfDay(0, time), 0);
    EXPECT_EQ(Text(t, t.displayFlags | ClockTime::kTwelveHour), u"1:05:07 PM");
    EXPECT_EQ(Text(t, t.displayFlags), u"13:05:07");
    // Hour 0 is written as 12 on the twelve-hour clock, with AM.
    time.FromTimeOfDay(0, 0, 9);
    t.SetTimeOfDay(ClockTime::kUniversalTime, time);
    EXPECT_EQ(Text(t, ClockTime::kTwelveHour | ClockTime::kAppendUT), u"12:00:09 AM UT");
    // A mode that SetRelative does not accept gives a nonzero result.
    EXPECT_NE(t.SetRelative(7, 0, time, time), 0);
}

TEST_F(ClockTimeTest, LabelsAndBuffers)
{
    ClockTime t = Span(2.5, 1);
    Kel::OStringStream labelled;
    t.FormatLabelled(labelled, ClockTime::kLabelT);
    EXPECT_EQ(labelled.str(), Kel::String(u"dt=2.5"));
    Kel::OStringStream plain;
    t.FormatLabelled(plain, ClockTime::kNoDifferenceMark);
    EXPECT_EQ(plain.str(), Kel::String(u"2.5"));
    Kel::OStringStream difference;
    t.FormatDifference(difference);
    EXPECT_EQ(difference.str(), Kel::String(u"\u03942.5 s"));
    char16_t buffer[32];
    t.FormatInto(buffer);
    EXPECT_EQ(std::u16string(buffer), u"2.5 s");
    EXPECT_EQ(std::u16string(t.ToText()), u"2.5");
    ClockTime huge = Span(1e30, 20); // hours held at the 32-bit limit, text cut
    // Keeping the zeros of the 20 decimals makes the text long enough to be cut; the 32-unit
    // buffer then holds 31 characters and the terminator.
    huge.displayFlags |= ClockTime::kKeepTrailingZeros;
    huge.FormatInto(buffer);
    EXPECT_EQ(std::u16string(buffer).size(), 31u);
}

TEST_F(ClockTimeTest, RelativeToTheRecordStart)
{
    TimeDate start, position;
    start.FromDateTime(3, 7, 2004, 9, 0, 0);
    position.FromDateTime(3, 7, 2004, 9, 1, 30);
    ClockTime t;
    // The dates lie 90 s apart and the 0.5 is added to that, giving 90.5 s. With no decimals this
    // shows as 1:30; one decimal brings out the half second.
    EXPECT_EQ(t.SetRelative(ClockTime::kFromRecordStart, 0.5, position, start), 0);
    EXPECT_EQ(Text(t, t.displayFlags), u"1:30");
    t.decimals = 1;
    EXPECT_EQ(Text(t, t.displayFlags), u"1:30.5");
}

} // namespace
