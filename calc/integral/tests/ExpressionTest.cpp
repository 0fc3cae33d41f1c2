// The integral, shift and no-value remover functions reached from an expression: each gives
// through the composite what its enumerator gives when made directly.
#include <limits>

#include "calc/composite/CompositeCalcEnum.h"
#include "calc/enums/ArithEnums.h"
#include "calc/integral/tests/IntegralTestSupport.h"
#include "calc/shift/ShiftClasses.h"

namespace {

using namespace integral_test;

constexpr double kDt = 0.01;

std::vector<float> ThroughExpression(const char16_t* expression, const std::vector<float>& a,
                                     const std::vector<float>& b)
{
    // The returned lists are dropped; the calls are made before the composite is given any
    // expression.
    ArithEnums::ArithEnumClasses();
    CalcEnumIntegral::IntegralClassObjects();
    CalcEnumShift::ShiftClassObjects();
    calc_test::CalcTestFramework::Get();
    auto recording = OneRecord(static_cast<int32_t>(a.size()), kDt);
    Kel::COMPtr<ICalcEnum> made;
    EXPECT_EQ(CalcEnums::CompositeCalcEnumClass()->CreateEnum(recording.get(), made.ClearForOutput()), S_OK);
    int32_t flags = 0;
    EXPECT_EQ(made->SetParams(Kel::String(expression).Interface(), &flags), S_OK) << Kel::String(expression).NarrowText();
    auto first = calc_test::MakeArraySource(a);
    // Both channels are always supplied, so an expression that names only Ch1 runs with a second
    // source it does not use.
    auto second = calc_test::MakeArraySource(b);
    Kel::String volts(u"V");
    IUnknown* sources[2] = {first.source.get(), second.source.get()};
    IAutoKelString* units[2] = {volts.Interface(), volts.Interface()};
    EXPECT_EQ(made->Start(0, 2, sources, units, kDt, 0), S_OK) << Kel::String(expression).NarrowText();
    auto out = Kel::Query<IEnumFloatEx>(made.get());
    // Steps of 301 exceed the integral's 128-value buffer and do not divide 2000: six full reads
    // give 1806 values and a last one gives 194. Direct pulls in the same steps.
    return Pull(out.get(), static_cast<int64_t>(a.size()), 301);
}

// The enumerator of the class made directly: 0 and 1 the integrals, 2 and 3 the shift classes.
std::vector<float> Direct(int index, const std::u16string& params, const std::vector<float>& a,
                          const std::vector<float>& b)
{
    auto recording = OneRecord(static_cast<int32_t>(a.size()), kDt);
    // The two lists are numbered as one, so the shift classes start at 2: index 3 is entry 1 of
    // the shift list.
    ICalcEnumClass2* object = index < 2 ? CalcEnumIntegral::IntegralClassObjects()[static_cast<size_t>(index)]
                                        : CalcEnumShift::ShiftClassObjects()[static_cast<size_t>(index - 2)];
    Kel::COMPtr<ICalcEnum> made;
    EXPECT_EQ(object->CreateEnum(recording.get(), made.ClearForOutput()), S_OK);
    int32_t flags = 0;
    made->SetParams(Kel::String(std::u16string_view(params)).Interface(), &flags);
    auto first = calc_test::MakeArraySource(a);
    auto second = calc_test::MakeArraySource(b);
    // The remover takes exactly its one source.
    std::vector<IEnumFloatEx*> sources = {first.source.get(), second.source.get()};
    if (index == 3)
        sources.pop_back();
    EXPECT_EQ(StartOn(made.get(), sources, kDt, {u"V", u"V"}), S_OK);
    return Pull(Kel::Query<IEnumFloatEx>(made.get()).get(), static_cast<int64_t>(a.size()), 301);
}

// Runs each case twice over the same two signals, once through the composite and once on the bare
// enumerator, and requires identical outputs.
TEST(IntegralExpressions, ReachTheirEnumerators)
{
    std::vector<float> a(2000), b(2000);
    for (size_t i = 0; i < a.size(); ++i) {
        // The first signal swings between about -0.9 and 1.1 with a period near 203 samples, so
        // the positive, negative and cycle cases all have work to do. The second swings between -2
        // and 2 and rises through 1.5 near samples 506, 1077 and 1648, which gives the event case
        // three resets, far more than its dead time of 30 ticks apart.
        a[i] = static_cast<float>(std::sin(static_cast<double>(i) * 0.031) + 0.1);
        b[i] = static_cast<float>(std::cos(static_cast<double>(i) * 0.011) * 2);
    }
    a[0] = a[1] = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char16_t* expression;
        int index;
        const char16_t* params;
    };
    // At 0.01 s per tick the timed case resets every 50 ticks inside a window from tick 100 to
    // tick 1500, so both window edges lie within the 2000 samples.
    const Case cases[] = {
        {u"Integrate(Ch1)", 0, u"sta"},
        {u"IntegrateAbs(Ch1,\"timed\",0.5,1,15)", 0, u"abs\ttimed\t0.5\t1\t15"},
        {u"IntegratePos(Ch1,\"cycle\")", 0, u"pos\tcycle"},
        {u"IntegrateNeg(Ch1,\"decay\",2)", 0, u"neg\tdecay\t2"},
        {u"Integrate(Ch1,\"event\",Ch2,\"+\",1.5,\"V\",0.3)", 0, u"sta\tevent\t+\t1.5\tV\t0.3"},
        {u"SimpleIntegral(Ch1)", 1, u""},
        {u"Shift(Ch1,0.25)", 2, u"0.25"},
        {u"Shift(Ch1,-0.125)", 2, u"-0.125"},
        {u"nanremover(Ch1)", 3, u""},
    };
    for (const Case& c : cases) {
        const auto expected = Direct(c.index, c.params, a, b);
        const auto got = ThroughExpression(c.expression, a, b);
        // Both sizes are asserted before the loop, which indexes the two vectors together.
        ASSERT_EQ(got.size(), a.size()) << Kel::String(c.expression).NarrowText();
        ASSERT_EQ(expected.size(), a.size()) << Kel::String(c.expression).NarrowText();
        // Bit patterns are compared because the outputs can hold NaN, which is unequal even to
        // itself; this also tells 0 from -0.
        for (size_t i = 0; i < got.size(); ++i)
            ASSERT_EQ(std::bit_cast<uint32_t>(got[i]), std::bit_cast<uint32_t>(expected[i]))
                << Kel::String(c.expression).NarrowText() << " at " << i;
    }
}

} // namespace
