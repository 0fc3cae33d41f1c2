/*
 * Checks the rate adjuster, which holds a period in seconds and shows it as hertz, pulses per
 * minute or the period itself. The limits and the resolution are periods too, so in the two rate
 * modes the largest shown value belongs to the shortest period. The tests set values by number,
 * text, slider fraction and step, then compare the stored period with what is shown. The shared
 * fixture installs the event framework and a fixed locale before it makes the adjuster.
 */
#include "hardware/frontends/stimulator/FrequencyAdjuster.h"

#include <gtest/gtest.h>

#include "base/number/NumberText.h"
#include "controls/adjusters/tests/EventFramework.h"
#include "platform/locale/UserLocale.h"

namespace {

constexpr TQuonId kRateEvent = 0x80110002;
using Mode = FrequencyAdjuster::Mode;

class FrequencyAdjusters : public testing::Test {
protected:
    static bool Prepare()
    {
        // The adjuster announces its first resolution while it is made: its event map must
        // be there before it.
        adjuster_test::EventFramework::Install();
        // The expected texts, such as "4.0000 Hz", need a decimal point whatever the machine's own
        // locale is.
        locale::SetUserLocaleOverride(locale::ClassicLocale());
        LocaleInfo::Rebuild();
        return true;
    }

    // Members are initialized in the order of their declaration, so this one must stay above the
    // adjuster for the preparation to run first.
    const bool m_prepared = Prepare();
    FrequencyAdjuster rate{0x80100000, kRateEvent};
};

// The starting period equals the upper limit, so a new adjuster stands at its slowest rate. Its
// changed flag is clear and its label empty until texts are set.
TEST_F(FrequencyAdjusters, StartsAsOneHertzBetweenAMillisecondAndASecond)
{
    EXPECT_EQ(rate.GetMode(), FrequencyAdjuster::kHertz);
    EXPECT_DOUBLE_EQ(rate.GetPeriod(), 1.0);
    EXPECT_DOUBLE_EQ(rate.Lower(), 0.001);
    EXPECT_DOUBLE_EQ(rate.Upper(), 1.0);
    EXPECT_DOUBLE_EQ(rate.Quantum(), 0.0001);
    EXPECT_TRUE(rate.StepFixed());
    EXPECT_FALSE(rate.Changed());
    EXPECT_TRUE(rate.Text().IsEmpty());
}

TEST_F(FrequencyAdjusters, TheDisplayValueIsARateOrThePeriodByMode)
{
    // Periods from 0.0005 s to 10 s mean 2000 Hz down to 0.1 Hz, or 120000 down to 6 per minute.
    ASSERT_EQ(rate.SetLimits(0.0005, 10, 0.0001), S_OK);
    struct Case {
        Mode mode;
        double set;
        double period;
        double shown;
    };
    // Each value is turned into a period, clamped, and turned back for display. In hertz 0.02 asks
    // for 50 s, is held at 10 s and shows 0.1; 3 per minute asks for 20 s, is held at 10 s and
    // shows 6. Zero has no period and takes the longest one.
    const Case cases[] = {
        {FrequencyAdjuster::kHertz, 0.02, 10, 0.1},        // slower than the longest period
        {FrequencyAdjuster::kHertz, 5000, 0.0005, 2000},   // faster than the shortest
        {FrequencyAdjuster::kHertz, 0, 10, 0.1},
        {FrequencyAdjuster::kHertz, 4, 0.25, 4},
        {FrequencyAdjuster::kPerMinute, 120, 0.5, 120},
        {FrequencyAdjuster::kPerMinute, 3, 10, 6},
        {FrequencyAdjuster::kPeriod, 0.25, 0.25, 0.25},
        {FrequencyAdjuster::kPeriod, 20, 10, 10},
    };
    for (const Case& c : cases) {
        rate.SetMode(c.mode);
        rate.SetValue(c.set, 0);
        EXPECT_NEAR(rate.GetPeriod(), c.period, 1e-12) << c.mode << " " << c.set;
        EXPECT_NEAR(rate.GetValue(), c.shown, 1e-9) << c.mode << " " << c.set;
    }
    // A frequency of 0 or less is the slowest rate.
    rate.SetFrequency(-3, 0);
    EXPECT_DOUBLE_EQ(rate.GetPeriod(), 10);
    rate.SetFrequency(8, 0);
    EXPECT_DOUBLE_EQ(rate.GetPeriod(), 0.125);
    EXPECT_DOUBLE_EQ(rate.GetFrequency(), 8);

    // Text is read in the mode's units.
    rate.SetMode(FrequencyAdjuster::kPerMinute);
    // 30 per minute is 60 / 30 = 2 s; below, 20 Hz is 1 / 20 = 0.05 s.
    rate.SetFromText(Kel::String(u"30"), 0);
    EXPECT_DOUBLE_EQ(rate.GetPeriod(), 2);
    rate.SetMode(FrequencyAdjuster::kHertz);
    rate.SetFromText(Kel::String(u"20"), 0);
    EXPECT_DOUBLE_EQ(rate.GetPeriod(), 0.05);
    rate.SetMode(FrequencyAdjuster::kPeriod);
    rate.SetFromText(Kel::String(u"3"), 0);
    EXPECT_DOUBLE_EQ(rate.GetPeriod(), 3);
}

TEST_F(FrequencyAdjusters, TextsUnitsAndFractionsFollowTheMode)
{
    rate.SetLimits(0.0005, 10, 0.0001);
    rate.SetFrequency(4, 0);
    EXPECT_EQ(rate.GetText(), Kel::String(u"4.0000 Hz"));
    rate.SetMode(FrequencyAdjuster::kPerMinute);
    EXPECT_EQ(rate.UnitsText(), Kel::String(u"PPM"));
    EXPECT_EQ(rate.GetText(), Kel::String(u"240.0000 PPM"));
    rate.SetMode(FrequencyAdjuster::kPeriod);
    EXPECT_EQ(rate.UnitsText(), Kel::String(u"s"));

    // The slider runs toward higher frequencies in every mode.
    for (Mode mode : {FrequencyAdjuster::kPerMinute, FrequencyAdjuster::kHertz}) {
        rate.SetMode(mode);
        // The argument is a period in seconds in every mode, not the displayed value. In the rate
        // modes the longest period is the slider's low end.
        EXPECT_DOUBLE_EQ(rate.GetFraction(10), 0.0);
        EXPECT_DOUBLE_EQ(rate.GetFraction(0.0005), 1.0);
        rate.SetFraction(1.0, 0, false);
        EXPECT_NEAR(rate.GetPeriod(), 0.0005, 1e-12);
    }
    rate.SetMode(FrequencyAdjuster::kPeriod);
    // In period mode the ends are swapped: fraction 1 is the longest period, 10 s.
    EXPECT_DOUBLE_EQ(rate.GetFraction(10), 1.0);
    rate.SetFraction(1.0, 0, false);
    EXPECT_DOUBLE_EQ(rate.GetPeriod(), 10);
    EXPECT_FALSE(rate.CanStepUp());
    EXPECT_TRUE(rate.CanStepDown());
    // The period is still 10 s, but in hertz that is the lowest rate, so the directions that are
    // open change over with the mode.
    rate.SetMode(FrequencyAdjuster::kHertz);
    EXPECT_TRUE(rate.CanStepUp());
    EXPECT_FALSE(rate.CanStepDown());

    // Both labels are kept, and the mode picks one: the second in period mode, the first in hertz.
    rate.SetTexts(Kel::String(u"Frequency"), Kel::String(u"Interval"));
    EXPECT_EQ(rate.Text(), Kel::String(u"Frequency"));
    rate.SetMode(FrequencyAdjuster::kPeriod);
    EXPECT_EQ(rate.Text(), Kel::String(u"Interval"));
}

TEST_F(FrequencyAdjusters, EveryStepMovesAtLeastOneResolutionTowardHigherFrequencies)
{
    rate.SetLimits(0.0005, 10, 0.0001);
    rate.SetValueClamped(1.0, 0, false);
    // The step asked for is far below the resolution of 0.0001 s, so the period moves by one whole
    // resolution, from 1.0 to 0.9999.
    rate.StepUp(1e-9, 0);
    EXPECT_NEAR(rate.GetPeriod(), 0.9999, 1e-12) << "hertz: a shorter period";
    rate.StepDown(1e-9, 0);
    EXPECT_NEAR(rate.GetPeriod(), 1.0, 1e-12);
    rate.SetMode(FrequencyAdjuster::kPeriod);
    rate.StepUp(1e-9, 0);
    EXPECT_NEAR(rate.GetPeriod(), 1.0001, 1e-12) << "period: a longer one";
    rate.StepUp(10, 0);
    EXPECT_DOUBLE_EQ(rate.GetPeriod(), 10) << "kept inside the limits";
    // At the upper limit a step of 0 leaves the period where it is.
    rate.StepUp(0, 0);
    EXPECT_DOUBLE_EQ(rate.GetPeriod(), 10);

    // Clamping a new period leaves the changed flag alone.
    rate.ResetChanged();
    rate.SetValueClamped(2, 0, false);
    EXPECT_DOUBLE_EQ(rate.GetPeriod(), 2);
    EXPECT_FALSE(rate.Changed());
}

TEST_F(FrequencyAdjusters, ACopyKeepsModeTextsAndValue)
{
    rate.SetLimits(0.0005, 10, 0.0001);
    rate.SetTexts(Kel::String(u"Frequency"), Kel::String(u"Interval"));
    rate.SetMode(FrequencyAdjuster::kPerMinute);
    rate.SetValue(30, 0);
    // The copy takes over the mode, limits, value and both labels. Changing its mode afterwards
    // must leave the original's mode and label alone, which the last two checks confirm.
    FrequencyAdjuster copy(rate);
    EXPECT_EQ(copy.GetMode(), FrequencyAdjuster::kPerMinute);
    EXPECT_DOUBLE_EQ(copy.GetValue(), 30);
    EXPECT_DOUBLE_EQ(copy.Upper(), 10);
    copy.SetMode(FrequencyAdjuster::kPeriod);
    EXPECT_EQ(copy.Text(), Kel::String(u"Interval"));
    EXPECT_EQ(rate.GetMode(), FrequencyAdjuster::kPerMinute);
    EXPECT_EQ(rate.Text(), Kel::String(u"Frequency"));
}

} // namespace
