// "peakcyc" reached from an expression: the parser's parameter text, and the cyclic measures
// computed from its events through the composite.
#include <gtest/gtest.h>

#include <cmath>

#include "calc/composite/CompositeCalcEnum.h"
#include "calc/enums/ArithEnums.h"
#include "calc/events/EventClasses.h"
#include "calc/peaks/tests/PeakTestSupport.h"

namespace {

using namespace peak_test;

Kel::COMPtr<ICalcEnum> Composite(IKymarData2* recording, const char16_t* expression)
{
    ArithEnums::ArithEnumClasses();
    EventEnums::EventClassObjects();
    PeakCycEnum::PeakClassObjects();
    calc_test::CalcTestFramework::Get();
    Kel::COMPtr<ICalcEnum> made;
    // EXPECT is used because the ASSERT macros return without a value and don't compile in a
    // function that returns one.
    EXPECT_EQ(CalcEnums::CompositeCalcEnumClass()->CreateEnum(recording, made.ClearForOutput()), S_OK);
    int32_t flags = 0;
    EXPECT_EQ(made->SetParams(Kel::String(expression).Interface(), &flags), S_OK);
    return made;
}

TEST(PeakExpressions, ThePeriodOfA2HzSineIsHalfASecondFromItsFirstPeak)
{
    const int32_t n = 5000;
    auto recording = Recording(n);
    auto made = Composite(recording.get(), u"EvInterp(EventPeriod(peakcyc(Ch1,0.5)))");
    // 500 samples per cycle at 0.001 s per tick make 0.5 s, with crests at ticks 125, 625 and so
    // on.
    auto source = calc_test::MakeArraySource(Sine(n, 500));
    IUnknown* sources[1] = {source.source.get()};
    IAutoKelString* units[1] = {nullptr};
    ASSERT_EQ(made->Start(0, 1, sources, units, 0.001, 0), S_OK);
    auto values = Kel::Query<IEnumFloatEx>(made.get());
    ASSERT_TRUE(values);
    std::vector<float> out(static_cast<size_t>(n));
    int32_t fetched = 0;
    values->Next(n, out.data(), &fetched);
    ASSERT_EQ(fetched, n);
    // The first peak is at tick 125; before it there is no value.
    EXPECT_TRUE(std::isnan(out[124]));
    // Tick 125 already has a value although no peak comes before it: the first period is known
    // from the peaks at 125 and 625. The tolerance of 1e-4 s is a tenth of a tick.
    for (int32_t t : {125, 300, 1000, 4000})
        EXPECT_NEAR(out[static_cast<size_t>(t)], 0.5f, 1e-4) << t;
}

TEST(PeakExpressions, TheParserHandsTheFinderTheSourceTextCallIndexAndNumbers)
{
    const int32_t n = 2000;
    auto recording = Recording(n);
    auto made = Composite(recording.get(), u"peakcyc(Ch1*2,0.5,0.25)");
    auto source = calc_test::MakeArraySource(Sine(n, 500));
    IUnknown* sources[1] = {source.source.get()};
    IAutoKelString* units[1] = {nullptr};
    ASSERT_EQ(made->Start(0, 1, sources, units, 0.001, 0), S_OK);
    auto events = Kel::Query<IEnumEventEx>(made.get());
    ASSERT_TRUE(events);
    const auto found = ReadAll(events.get(), n);
    // The crests are at 125, 625, 1125 and 1625, and neither number in the expression drops one of
    // them.
    ASSERT_EQ(found.size(), 4u);
    EXPECT_EQ(found[0].tick, 125);
    // The height is 2 and not 1, which shows that the finder read the computed Ch1*2 and not the
    // channel itself.
    EXPECT_FLOAT_EQ(static_cast<float>(found[0].value), 2.0f);
}

} // namespace
