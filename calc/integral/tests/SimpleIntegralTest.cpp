// The plain running integral: sums times the seconds per tick, its class, its cache.
#include "calc/integral/SimpleIntegral.h"
#include "calc/integral/tests/IntegralTestSupport.h"

namespace {

using namespace integral_test;

TEST(SimpleIntegral, SumsTheInputsTimesTheSecondsPerTickAndCarriesNoValues)
{
    auto recording = OneRecord(300, 0.25);
    auto made = MakeIntegral(1, u"", recording.get());
    std::vector<float> x(300);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = static_cast<float>(i % 7) - 3.0f;
    // One NaN stays in the sum for good, so outputs 200 to 299 must all be NaN.
    x[200] = std::numeric_limits<float>::quiet_NaN();
    // The same calculation is started again for each block size. A sum left over from the round
    // before, NaN by then, would fail at the first value.
    for (const int32_t step : {1, 31, 33, 300}) {
        auto source = calc_test::MakeArraySource(x);
        ASSERT_EQ(StartOn(made.calc.get(), {source.source.get()}, 0.25), S_OK);
        HRESULT result = S_OK;
        const auto out = Pull(made.values.get(), 400, step, &result);
        ASSERT_EQ(out.size(), 300u) << step;
        EXPECT_EQ(result, S_FALSE);
        // The inputs are whole numbers from -3 to 3, so each product with 0.25 is exact and the
        // outputs can be compared for equality: -0.75, -1.25, -1.5, -1.5, -1.25, -0.75, 0, then
        // the same again.
        double acc = 0;
        for (size_t i = 0; i < 200; ++i) {
            acc += double{x[i]} * 0.25;
            ASSERT_EQ(out[i], static_cast<float>(acc)) << step << " " << i;
        }
        EXPECT_TRUE(std::isnan(out[200]) && std::isnan(out[299]));
    }
}

TEST(SimpleIntegral, ItsClassIsCalledFromExpressionsWithOneSource)
{
    ICalcEnumClass2* object = CalcEnumIntegral::IntegralClassObjects()[1];
    Kel::COMPtr<IAutoKelString> name;
    object->GetName(name.ClearForOutput());
    EXPECT_EQ(Kel::String(name.get()), Kel::String(u"SimpleIntegral"));
    auto function = Kel::Query<ICalcNumericParamsFuncClass>(object);
    ASSERT_TRUE(function);
    int32_t minArgs = 0, maxArgs = 0;
    function->GetFunctionInfo(nullptr, nullptr, &maxArgs, &minArgs, nullptr);
    EXPECT_EQ(minArgs, 1);
    EXPECT_EQ(maxArgs, 1);
}

TEST(SimpleIntegral, AJumpBackRestartsFromTheSegmentsCachedSum)
{
    auto recording = calc_test::MakeRecording();
    recording->AddRecord({100, 100, 100, 100}, 0.01);
    auto made = MakeIntegral(1, u"", recording.get());
    std::vector<float> x(400);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = static_cast<float>(i % 13) * 0.5f - 2.0f;
    auto source = calc_test::MakeArraySource(x);
    ASSERT_EQ(StartOn(made.calc.get(), {source.source.get()}, 0.01), S_OK);
    // The uninterrupted run is the reference that both jumps below are compared with.
    const auto through = Pull(made.values.get(), 400, 50);
    ASSERT_EQ(through.size(), 400u);
    int32_t moved = 0;
    // From 400 back to 210, which lies in segment 2, ticks 200 to 299. Summing again from tick 0
    // would draw at least 220 values and break the bound below.
    ASSERT_EQ(made.values->Skip(-190, &moved), S_OK);
    const int64_t before = source.data->delivered;
    const auto again = Pull(made.values.get(), 10, 10);
    // Segment 2 from its start to tick 220, and one buffer ahead at most.
    EXPECT_LE(source.data->delivered - before, 20 + 10 + 32);
    for (size_t i = 0; i < again.size(); ++i)
        EXPECT_EQ(again[i], through[210 + i]) << i;

    // A short jump back to just after a segment start finds the start among the buffered values.
    ASSERT_EQ(StartOn(made.calc.get(), {source.source.get()}, 0.01), S_OK);
    // Goes back further than the data reaches, to value 0, so that 205 values read and 3 taken
    // back give position 202.
    ASSERT_EQ(made.values->Skip(-1000, &moved), S_OK);
    ASSERT_EQ(Pull(made.values.get(), 205, 5).size(), 205u);
    ASSERT_EQ(made.values->Skip(-3, &moved), S_OK);
    // An unchanged count shows that the source itself was not repositioned.
    const int64_t skipsBefore = source.data->skipCalls;
    const auto near = Pull(made.values.get(), 10, 5);
    EXPECT_EQ(source.data->skipCalls, skipsBefore);
    for (size_t i = 0; i < near.size(); ++i)
        EXPECT_EQ(near[i], through[202 + i]) << i;

    // One cached state must outlast the invalidation; the cast reaches the concrete class that
    // exposes the cache.
    made.calc->InvalidateFrom(kCalcChangeFromSource, 1, 0);
    EXPECT_EQ(dynamic_cast<SimpleIntegral::Enum*>(made.calc.get())->StateCache().Count(), 1);
}

} // namespace
