// The filter, rate and smoothing functions reached from an expression: each expression through
// the composite gives what its enumerator gives when made directly.
#include "calc/composite/CompositeCalcEnum.h"
#include "calc/enums/ArithEnums.h"
#include "calc/filters/tests/FilterTestSupport.h"

namespace {

using namespace filter_test;

// Runs the expression over values as its one source and returns at most as many outputs as there
// are values. A function that raises the rate is therefore cut short, and one that lowers it
// returns fewer.
std::vector<float> ThroughExpression(const char16_t* expression, const std::vector<float>& values)
{
    ArithEnums::ArithEnumClasses();
    CalcEnumFilter::StartFilterClasses();
    calc_test::CalcTestFramework::Get();
    auto recording = calc_test::MakeRecording();
    // The record is as long as the source, with an interval of 0.001 s.
    recording->AddRecord({static_cast<int32_t>(values.size())}, 0.001);
    Kel::COMPtr<ICalcEnum> made;
    EXPECT_EQ(CalcEnums::CompositeCalcEnumClass()->CreateEnum(recording.get(), made.ClearForOutput()), S_OK);
    int32_t flags = 0;
    // The checks here are EXPECT because googletest's ASSERT returns without a value, which a
    // function returning a vector cannot do. A failure is recorded and the run goes on.
    EXPECT_EQ(made->SetParams(Kel::String(expression).Interface(), &flags), S_OK) << Kel::String(expression).NarrowText();
    auto source = calc_test::MakeArraySource(values);
    EXPECT_EQ(StartOn(made.get(), source.source.get()), S_OK) << Kel::String(expression).NarrowText();
    auto out = Kel::Query<IEnumFloatEx>(made.get());
    return Pull(out.get(), static_cast<int64_t>(values.size()), 813);
}

TEST(Expressions, ReachTheirEnumerators)
{
    const std::vector<float> x = RandomValues(3000, 41);
    struct Case {
        const char16_t* expression;
        CalcEnumRow row;
        const char16_t* params;
    };
    // Each row pairs an expression with the enumerator and the tab-separated text that should
    // equal it. The arguments after Ch1 become that text; Lowpass also puts its own name first,
    // and Differentiate passes nothing, leaving the defaults.
    const Case cases[] = {
        {u"Smooth(Ch1,5)", CalcEnumRow::CombFilter2, u"5"},
        {u"Average(Ch1,9)", CalcEnumRow::CombFilter1, u"9"},
        {u"MedianFilter(Ch1,7)", CalcEnumRow::MedianFilter, u"7"},
        {u"Normalise(Ch1,101,20,0.5)", CalcEnumRow::Normaliser, u"101\t20\t0.5"},
        {u"Diff(Ch1,7,2,2)", CalcEnumRow::DifferentialEnum, u"7\t2\t2"},
        {u"Differentiate(Ch1)", CalcEnumRow::DifferentialEnum, u""},
        {u"SmoothSec(Ch1,0.02)", CalcEnumRow::CombFilter2Secs, u"0.02"},
        {u"NormaliseSec(Ch1,0.5)", CalcEnumRow::NormaliserSec, u"0.5"},
        {u"Resample(Ch1,3,2)", CalcEnumRow::Resampler, u"3\t2"},
        {u"Decimate(Ch1,2.5)", CalcEnumRow::BoxCarDecimator, u"2.5"},
        {u"Lowpass(Ch1,50)", CalcEnumRow::FilterEnum, u"Lowpass\t50"},
        {u"Energy(Ch1,20,40,0.05)", CalcEnumRow::EnergyEnum, u"20\t40\t0.05"},
    };
    for (const Case& c : cases) {
        const auto expected = RunOver(c.row, c.params, x);
        const auto got = ThroughExpression(c.expression, x);
        ASSERT_FALSE(got.empty()) << Kel::String(c.expression).NarrowText();
        // Only the common beginning is compared, since the two sides may stop at different lengths
        // when the rate changes.
        const size_t n = std::min(got.size(), expected.size());
        // Bits are compared, with no tolerance: the same enumerator with the same parameters has
        // to do the same arithmetic.
        EXPECT_TRUE(SameBits(std::vector<float>(got.begin(), got.begin() + n),
                             std::vector<float>(expected.begin(), expected.begin() + n)))
            << Kel::String(c.expression).NarrowText();
        // Keeps a short output from passing on a few samples. The limit leaves room for Decimate
        // by 2.5, which makes about 3000 / 2.5 = 1200.
        EXPECT_GT(n, 1000u) << Kel::String(c.expression).NarrowText();
    }
}

TEST(Expressions, DecimateAndInterpByZeroCopyTheSource)
{
    const std::vector<float> x = RandomValues(500, 43);
    // A factor of 0 gives no usable rate, so the expected output is the source itself and no
    // enumerator is run for comparison.
    EXPECT_TRUE(SameBits(ThroughExpression(u"Decimate(Ch1,0)", x), x));
    EXPECT_TRUE(SameBits(ThroughExpression(u"Interp(Ch1,0)", x), x));
}

} // namespace
