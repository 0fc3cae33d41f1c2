/*
 * Checks the rounding and 1-2-5 stepping functions on plain numbers, then ValueText, which derives
 * a step, formats with it and parses typed text. The ValueText tests share a fixture that fixes
 * the locale, because they compare exact strings with a decimal point. Most tests run a table of
 * cases through one loop and name the failing input in the message.
 */
#include "controls/edits/NumberSteps.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/errors/Errors.h"
#include "base/number/NumberText.h"
#include "controls/edits/ValueText.h"
#include "platform/locale/UserLocale.h"

namespace {

TEST(NumberStepsTest, RoundsHalfAwayFromZero)
{
    // Halves of either sign move away from zero. The last case needs a result wider than 32 bits.
    struct Case {
        double x;
        int64_t rounded;
    } const cases[] = {{2.5, 3}, {-2.5, -3}, {2.4999, 2}, {-0.5, -1}, {0.0, 0}, {1e12 + 0.5, 1000000000001}};
    for (const Case& c : cases)
        EXPECT_EQ(Kel::RoundHalfAwayFromZero(c.x), c.rounded) << c.x;
}

TEST(NumberStepsTest, StepsThroughOneTwoFive)
{
    // A start on a step moves to its neighbour, while one between steps moves to the nearest step
    // in that direction: 60 goes up to 100 and down to 50.
    struct Case {
        double from;
        double up;
        double down;
    } const cases[] = {
        {1, 2, 0.5}, {2, 5, 1}, {5, 10, 2}, {3, 5, 2}, {7, 10, 5}, {10, 20, 5},
        {0.3, 0.5, 0.2}, {60, 100, 50}, {300, 500, 200}, {100, 200, 50}, {9.9, 10, 5}, {1.4, 2, 0.5},
    };
    for (const Case& c : cases) {
        double v = c.from;
        EXPECT_DOUBLE_EQ(Kel::StepUp125(v), c.up) << c.from;
        EXPECT_DOUBLE_EQ(v, c.up);  // stored back
        // StepUp125() has changed v, so the way down needs the starting value again.
        v = c.from;
        EXPECT_DOUBLE_EQ(Kel::StepDown125(v), c.down) << c.from;
        EXPECT_DOUBLE_EQ(v, c.down);
    }
}

// Runs each test under the classic locale and rebuilds LocaleInfo after every change of the
// override, on the way in and on the way out, so that later tests do not inherit it.
class ValueTextTest : public testing::Test {
protected:
    void SetUp() override
    {
        locale::SetUserLocaleOverride(locale::ClassicLocale());
        LocaleInfo::Rebuild();
    }
    void TearDown() override
    {
        locale::ClearUserLocaleOverride();
        LocaleInfo::Rebuild();
    }
};

TEST_F(ValueTextTest, StepFromRangeTakesOneTwoOrFiveOfTheEngineeringScale)
{
    // The scale moves in powers of 1000, so 40 is 40 units of 1 and 0.7 is 700 units of 0.001;
    // both are past 3.5 and take the 5.
    struct Case {
        double range;
        double step;
    } const cases[] = {{7000, 5000}, {0.0012, 0.001}, {1.2, 1}, {3, 2}, {40, 5}, {2000, 2000}, {0.7, 0.005}, {0.2, 0.005},
                       {-3, -2}};
    for (const Case& c : cases) {
        Kel::ValueText text;
        text.SetStepFromRange(c.range);
        EXPECT_NEAR(text.GetStep(), c.step, std::fabs(c.step) * 1e-12) << c.range;
        EXPECT_EQ(text.Mode(), Kel::ValueText::kStepFromRange);
    }
    // The default step counts only while none was derived.
    Kel::ValueText text;
    text.SetDefaultStep(40);
    EXPECT_EQ(text.GetStep(), 5);
    text.SetStepFromRange(3);
    // 7000 alone would give 5000, but the step of 2 derived from 3 stands.
    text.SetDefaultStep(7000);
    EXPECT_EQ(text.GetStep(), 2);
}

TEST_F(ValueTextTest, FormatsToTheStepWithPrefixAndUnits)
{
    Kel::ValueText text;
    text.SetUnits(Kel::String(u"V"));
    text.SetStepFromRange(0.0012);  // step 1 m
    // 0.01234 is 12 steps of 0.001. Without a prefix that needs three decimals, with milli none.
    text.SetValue(0.01234);
    EXPECT_EQ(text.Format().ToU16String(), u"0.012 V");
    text.SetAutomaticPrefixes(true);
    EXPECT_EQ(text.Format().ToU16String(), u"12 mV");
    text.SetAutomaticPrefixes(false);
    text.SetFixedPrefix(u'm');
    text.SetValue(0.5);
    EXPECT_EQ(text.Format().ToU16String(), u"500 mV");
    // From here the decimals count after scaling by the prefix, and the step no longer rounds the
    // value.
    text.SetDecimals(1);
    EXPECT_EQ(text.Format().ToU16String(), u"500.0 mV");
    text.SetValue(std::numeric_limits<double>::infinity());
    EXPECT_THROW(text.Format(), BadArithmetic);
}

TEST_F(ValueTextTest, ParseReadsNumberPrefixAndUnits)
{
    // In "1,5 k Hz" the blanks go and the comma becomes a point, which leaves 1.5, the prefix k
    // and the units Hz.
    struct Case {
        const char16_t* typed;
        bool keep;
        double value;
        const char16_t* units;
    } const cases[] = {
        {u"12 mV", false, 0.012, u"V"},
        {u"1,5 k Hz", false, 1500, u"Hz"},
        {u"2.5uV", false, 2.5e-6, u"V"},
        {u"3 V", true, 3, u"mm"},  // kept units; the typed ones are only cut
        {u"abc", false, 0, u"abc"},
    };
    for (const Case& c : cases) {
        Kel::ValueText text;
        text.SetUnits(Kel::String(u"mm"));
        ASSERT_TRUE(text.Parse(Kel::String(c.typed), c.keep));
        EXPECT_NEAR(text.GetValue(), c.value, std::fabs(c.value) * 1e-12) << std::u16string(c.typed).size();
        EXPECT_EQ(text.GetUnits().ToU16String(), c.units);
    }
    // A fixed prefix scales a bare number.
    Kel::ValueText text;
    text.SetFixedPrefix(u'k');
    text.Parse(Kel::String(u"2"), true);
    EXPECT_EQ(text.GetValue(), 2000);
}

}  // namespace
