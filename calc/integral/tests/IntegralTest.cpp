// The full integral: its parameter text, the kernel of each mode, the resets, the window,
// the per-segment cache and the leading no-value samples.
#include <numbers>

#include "calc/integral/Integral.h"
#include "calc/integral/tests/IntegralTestSupport.h"

namespace {

using namespace integral_test;
using CalcEnumIntegral::IntegralBase;

constexpr double kPi = std::numbers::pi;

// The source integrated with restarts before the given indices (plain standard mode).
std::vector<float> Restarted(const std::vector<float>& x, double dt, const std::vector<size_t>& resets)
{
    std::vector<float> out;
    double acc = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        // The total is cleared before sample i is added, so the sample at a reset belongs to the
        // new run. For ones at 0.1 s and a reset at 5, output 4 is 0.5 and output 5 is 0.1. A
        // reset at 0 changes nothing.
        for (size_t r : resets)
            if (r == i)
                acc = 0;
        // Summed in double and narrowed only for the output, so float rounding does not build up
        // in the reference.
        acc += double{x[i]} * dt;
        out.push_back(static_cast<float>(acc));
    }
    return out;
}

// Runs one integral over x from start to end, reading step values at a time. The default of 37
// does not divide the 128-value buffer, so reads end at varying places within it.
std::vector<float> Integrated(const std::u16string& params, const std::vector<float>& x, double dt, int32_t step = 37)
{
    auto recording = OneRecord(static_cast<int32_t>(x.size()), dt);
    auto made = MakeIntegral(0, params, recording.get());
    auto source = calc_test::MakeArraySource(x);
    EXPECT_EQ(StartOn(made.calc.get(), {source.source.get()}, dt), S_OK);
    return Pull(made.values.get(), static_cast<int64_t>(x.size()), step);
}

void ExpectNear(const std::vector<float>& got, const std::vector<float>& expected, double tolerance)
{
    // The size check guards the indexing below. A fatal assertion here leaves only this helper, so
    // the calling test goes on to its next statement.
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i)
        ASSERT_NEAR(got[i], expected[i], tolerance) << "at " << i;
}

// Covers the reader field by field: a timed text whose window of 0 to 0 stays off, an event text
// with every field present, a text cut short after the threshold, words in other cases and
// lengths, and texts that name no known mode.
TEST(IntegralParams, TextsGiveTheirFieldsAndWhatIsMissingKeepsItsDefault)
{
    const IntegralParams timed = ReadIntegralParams(Kel::String(u"abs\ttim\t2\t0\t0"));
    EXPECT_EQ(timed.mode, IntegralParams::kAbsolute);
    EXPECT_EQ(timed.resetType, IntegralParams::kResetTimed);
    EXPECT_EQ(timed.timeConstant, 2.0);
    EXPECT_FALSE(timed.windowActive);

    const IntegralParams event = ReadIntegralParams(Kel::String(u"neg\tevent\t-\t1.5\tmV\t0.2\t1\t3"));
    EXPECT_EQ(event.mode, IntegralParams::kNegative);
    EXPECT_EQ(event.resetType, IntegralParams::kResetEvent);
    EXPECT_FALSE(event.risingLogic);
    EXPECT_EQ(event.threshold, 1.5);
    EXPECT_EQ(event.thresholdUnits, Kel::String(u"mV"));
    EXPECT_EQ(event.retriggerDeadTime, 0.2);
    EXPECT_TRUE(event.windowActive);
    EXPECT_EQ(event.beginTime, 1.0);
    EXPECT_EQ(event.endTime, 3.0);

    // The threshold ends the text: no units at all, not the default.
    EXPECT_TRUE(ReadIntegralParams(Kel::String(u"sta\tevent\t+\t1.5")).thresholdUnits.IsEmpty());
    EXPECT_EQ(ReadIntegralParams(Kel::String(u"STANDARD\tDecay\t0.25")).resetType, IntegralParams::kResetDecay);

    // An unknown word selects the standard mode instead of failing, while an empty text returns
    // before any word is looked up; both must end with the same defaults.
    for (const char16_t* text : {u"xyz", u""}) {
        const IntegralParams fallback = ReadIntegralParams(Kel::String(text));
        EXPECT_EQ(fallback.mode, IntegralParams::kStandard);
        EXPECT_EQ(fallback.resetType, IntegralParams::kResetOff);
        EXPECT_EQ(fallback.timeConstant, 1.0);
        EXPECT_TRUE(fallback.risingLogic);
        EXPECT_EQ(fallback.thresholdUnits, Kel::String(u"V"));
        EXPECT_FALSE(fallback.windowActive);
    }
}

TEST(Integral, AConstantIntegratesToItsAreaAtEveryOutput)
{
    const std::vector<float> twos(500, 2.0f);
    // The steps lie below, at and above the 128-value buffer, and 499 leaves a single value for
    // the last read. Output k, counted from 1, includes its own sample and is therefore 0.02 * k.
    for (const int32_t step : {1, 3, 128, 499}) {
        const auto out = Integrated(u"sta", twos, 0.01, step);
        ASSERT_EQ(out.size(), twos.size());
        for (size_t k = 1; k <= out.size(); ++k)
            ASSERT_NEAR(out[k - 1], 0.02 * static_cast<double>(k), 1e-4) << k;
    }
}

TEST(Integral, ModesOverASineAndOverNoValueSamples)
{
    const double dt = 0.001;
    std::vector<float> sine(3000);
    // Using i + 1 puts the last sample of each 1000-sample period on the sine's zero, so the
    // record holds three whole periods and the standard integral returns to 0. The absolute one
    // gains 2 / pi per period of one second, about 1.91 in all.
    for (size_t i = 0; i < sine.size(); ++i)
        sine[i] = static_cast<float>(std::sin(2 * kPi * static_cast<double>(i + 1) / 1000.0));
    const auto standard = Integrated(u"sta", sine, dt);
    const auto absolute = Integrated(u"abs", sine, dt);
    EXPECT_NEAR(standard.back(), 0.0, 1e-5);
    EXPECT_NEAR(absolute.back(), 3 * 2 / kPi, 1e-3);
    // Compares the totals at the ends of successive periods: 1999 against 999, then 2999 against
    // 1999.
    for (size_t i = 1000; i < absolute.size(); i += 1000)
        EXPECT_GT(absolute[i + 999 < absolute.size() ? i + 999 : absolute.size() - 1], absolute[i - 1]);

    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The NaN comes after a number, so it is not a leading one. The positive mode adds nothing for
    // it and goes 1, 1, 3, 3; the negative mode takes only the -1. In the standard mode it enters
    // the sum, and every later output is NaN as well.
    const std::vector<float> x = {1, nan, 2, -1};
    const auto positive = Integrated(u"pos", x, 1.0);
    const auto negative = Integrated(u"neg", x, 1.0);
    const auto carried = Integrated(u"sta", x, 1.0);
    EXPECT_EQ(positive, (std::vector<float>{1, 1, 3, 3}));
    EXPECT_EQ(negative, (std::vector<float>{0, 0, 0, -1}));
    EXPECT_TRUE(std::isnan(carried[1]) && std::isnan(carried[3]));
}

// With a constant input of 3 and a time constant of 1 s the integral approaches 3. The 10000
// samples span ten time constants, enough to settle within the tolerance. After one, at index 999,
// it has reached only about 63 percent, near 1.9, which is below the limit of 2.1.
TEST(Integral, DecaySettlesAtTheTimeConstantTimesTheStep)
{
    const std::vector<float> step(10000, 3.0f);
    const auto out = Integrated(u"sta\tdecay\t1", step, 0.001);
    EXPECT_NEAR(out.back(), 1.0 * 3.0, 0.03);
    EXPECT_LT(out[999], 0.7 * 3.0);
}

TEST(Integral, LeadingNoValueSamplesGiveNoValueAndLeaveTheIntegralAtZero)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    // Infinity counts as no value just as NaN does. Reads of 2 split the three leading samples, so
    // the second read begins with a no-value sample and ends with a number. The first number then
    // gives 4 * 0.5 = 2, which shows that the total was still 0.
    const auto out = Integrated(u"sta", {nan, infinity, nan, 4.0f, 4.0f}, 0.5, 2);
    ASSERT_EQ(out.size(), 5u);
    EXPECT_TRUE(IsNoValue(out[0]) && IsNoValue(out[1]) && IsNoValue(out[2]));
    EXPECT_EQ(out[3], 2.0f);
    EXPECT_EQ(out[4], 4.0f);
}

TEST(IntegralResets, TimedRestartsOnItsIntervalOrAfterEverySample)
{
    // An interval of 0.5 s at 0.1 s per tick is 5 ticks, hence resets at 5, 10 and 15. An interval
    // of 0.05 s is shorter than one tick, so each output holds just its own sample, 0.1.
    const std::vector<float> ones(20, 1.0f);
    ExpectNear(Integrated(u"sta\ttimed\t0.5", ones, 0.1, 3), Restarted(ones, 0.1, {5, 10, 15}), 1e-6);
    ExpectNear(Integrated(u"sta\ttimed\t0.05", ones, 0.1, 7), std::vector<float>(20, 0.1f), 1e-6);
    // Long reads take the source's values straight into the output.
    const std::vector<float> many(1000, 1.0f);
    std::vector<size_t> resets;
    for (size_t at = 5; at < many.size(); at += 5)
        resets.push_back(at);
    for (const int32_t step : {128, 1000})
        ExpectNear(Integrated(u"sta\ttimed\t0.5", many, 0.1, step), Restarted(many, 0.1, resets), 1e-5);
}

TEST(IntegralResets, CycleRestartsAtEachUpwardCrossingAZeroSampleIncluded)
{
    // A reset needs a negative value followed by one that is zero or above. The zeros at 1 and 6
    // therefore reset, and the positive samples right after them do not reset again; 9 and 12 go
    // straight from negative to positive.
    const std::vector<float> x = {-1, 0, 1, 0.5, -1, -0.5, 0, 2, -1, 0.5, 1, -2, 3};
    ExpectNear(Integrated(u"sta\tcycle", x, 0.1, 2), Restarted(x, 0.1, {1, 6, 9, 12}), 1e-6);

    std::vector<float> sine(200);
    // The half-sample offset keeps every sample off zero, so each upward crossing falls between
    // two samples, such as 49 below and 50 above. Reads of 19 spread the crossings over several
    // calls; a read of 200 has them all in one.
    for (size_t i = 0; i < sine.size(); ++i)
        sine[i] = static_cast<float>(std::sin(2 * kPi * (static_cast<double>(i) + 0.5) / 50.0));
    // Upward crossings after samples 24.5, 74.5, ... : the first positive ones are 50, 100, 150.
    for (const int32_t step : {19, 200})
        ExpectNear(Integrated(u"sta\tcycle", sine, 0.01, step), Restarted(sine, 0.01, {50, 100, 150}), 1e-6);
}

// Each case integrates ones, so the outputs depend only on where the resets fall. A dead time of
// 0.5 s is 5 ticks: the pulse at 13 comes 3 ticks after the reset at 10 and is ignored, while the
// one at 30 counts. With no dead time all three count.
TEST(IntegralResets, AnEventChannelRestartsOnItsCrossingButNotWithinTheDeadTime)
{
    const double dt = 0.1;
    const std::vector<float> ones(60, 1.0f);
    std::vector<float> events(60, 0.0f);
    for (const size_t at : {10u, 13u, 30u})
        events[at] = 2.0f; // rising through 1.5 at 10, 13 (dead until 10 + 5) and 30
    struct Case {
        std::u16string params;
        std::u16string eventUnits;
        std::vector<size_t> resets;
        bool noValue;
    };
    const Case cases[] = {
        {u"sta\tevent\t+\t1.5\tmV\t0.5", u"mV", {10, 30}, false},
        {u"sta\tevent\t+\t1.5\tmV\t0", u"mV", {10, 13, 30}, false},
        // Falling through 1.5: right after each pulse.
        {u"sta\tevent\t-\t1.5\tmV\t0", u"mV", {11, 14, 31}, false},
        // Units that differ: no value anywhere.
        {u"sta\tevent\t+\t1.5\tmV\t0.5", u"V", {}, true},
        // No units given: the event source's do not matter.
        {u"sta\tevent\t+\t1.5", u"V", {10, 13, 30}, false},
    };
    for (const Case& c : cases) {
        auto recording = OneRecord(60, dt);
        auto made = MakeIntegral(0, c.params, recording.get());
        auto source = calc_test::MakeArraySource(ones);
        auto eventSource = calc_test::MakeArraySource(events);
        ASSERT_EQ(StartOn(made.calc.get(), {source.source.get(), eventSource.source.get()}, dt,
                          {u"V", c.eventUnits}),
                  S_OK);
        const auto out = Pull(made.values.get(), 60, 7);
        ASSERT_EQ(out.size(), 60u);
        if (c.noValue) {
            // With units that do not match, Start still succeeds and the full count is delivered,
            // but every output is a no-value sample. There is no reference to compare with, so the
            // case ends here.
            for (const float v : out)
                ASSERT_TRUE(IsNoValue(v));
            continue;
        }
        ExpectNear(out, Restarted(ones, dt, c.resets), 1e-6);
    }
}

TEST(IntegralWindow, HoldsZeroBeforeIntegratesInsideAndHoldsAfter)
{
    const std::vector<float> ones(50, 1.0f);
    // At 0.1 s per tick the window covers ticks 10 to 29. Reads of 6 meet its beginning in the
    // middle of a read, ticks 6 to 11, and its end at the start of one, tick 30; a read of 50
    // holds both edges.
    for (const int32_t step : {1, 6, 50}) {
        const auto out = Integrated(u"sta\toff\t1\t3", ones, 0.1, step);
        ASSERT_EQ(out.size(), 50u);
        for (size_t k = 0; k < 10; ++k)
            EXPECT_EQ(out[k], 0.0f) << k;
        // The sample at the window's first tick already counts, so output 10 is 0.1 and output 29
        // is 2.0, the value held from there on.
        for (size_t k = 10; k < 30; ++k)
            EXPECT_NEAR(out[k], 0.1 * static_cast<double>(k - 9), 1e-6) << k;
        for (size_t k = 30; k < 50; ++k)
            EXPECT_NEAR(out[k], 2.0, 1e-6) << k;
    }
    // A window that ends before it begins is none.
    ExpectNear(Integrated(u"sta\toff\t3\t1", ones, 0.1), Restarted(ones, 0.1, {}), 1e-6);
}

TEST(IntegralWindow, ResetsCountOnlyInsideTheWindow)
{
    const std::vector<float> ones(50, 1.0f);
    const auto out = Integrated(u"sta\ttimed\t0.7\t1\t3", ones, 0.1, 4);
    ASSERT_EQ(out.size(), 50u);
    EXPECT_EQ(out[9], 0.0f);
    // The timer starts with the window at tick 10: resets at 17 and 24.
    EXPECT_NEAR(out[16], 0.7, 1e-6);
    EXPECT_NEAR(out[17], 0.1, 1e-6);
    EXPECT_NEAR(out[23], 0.7, 1e-6);
    // Six samples, 24 to 29, follow the second reset. The next one would be due at 31, after the
    // window has ended, so the value is held instead of being cleared.
    EXPECT_NEAR(out[29], 0.6, 1e-6);
    EXPECT_NEAR(out[40], out[29], 1e-6);
}

// Two records: five segments of 100 ticks, then two of 100.
struct TwoRecords {
    Kel::COMPtr<calc_test::FakeRecording> recording = calc_test::MakeRecording();
    std::vector<float> first;
    std::vector<float> second;

    TwoRecords()
    {
        // Segments are numbered across the records: 0 to 4 belong to the first and 5 and 6 to the
        // second. The two signals differ, so a total carried from one record into the other shows
        // up in the outputs.
        recording->AddRecord({100, 100, 100, 100, 100}, 0.01);
        recording->AddRecord({100, 100}, 0.01);
        for (int i = 0; i < 500; ++i)
            first.push_back(static_cast<float>(std::sin(i * 0.05) + 0.3));
        for (int i = 0; i < 200; ++i)
            second.push_back(static_cast<float>(std::cos(i * 0.07) - 0.2));
    }
};

// Counts the values the source delivers to show how far back the integral goes after a jump, and
// compares the outputs exactly, since a restored state must carry on the very same sums.
TEST(IntegralCache, AJumpBackIntegratesOnlyFromTheCachedSegment)
{
    TwoRecords data;
    auto made = MakeIntegral(0, u"abs\tcycle", data.recording.get());
    auto source = calc_test::MakeArraySource(data.first);
    ASSERT_EQ(StartOn(made.calc.get(), {source.source.get()}, 0.01), S_OK);
    const auto through = Pull(made.values.get(), 500, 64);
    ASSERT_EQ(through.size(), 500u);

    int32_t moved = 0;
    // Moves from tick 500 to 350, inside segment 3, which starts at 300: 50 values to catch up and
    // then the 20 asked for.
    ASSERT_EQ(made.values->Skip(-150, &moved), S_OK);
    EXPECT_EQ(moved, -150);
    const int64_t before = source.data->delivered;
    const auto again = Pull(made.values.get(), 20, 20);
    // Only segment 3 from its start up to tick 370 was read again.
    EXPECT_EQ(source.data->delivered - before, 70);
    ASSERT_EQ(again.size(), 20u);
    for (size_t i = 0; i < again.size(); ++i)
        EXPECT_EQ(again[i], through[350 + i]) << i;

    auto* integral = dynamic_cast<IntegralBase*>(made.calc.get());
    ASSERT_NE(integral, nullptr);
    EXPECT_GE(integral->Cache().Count(), 5);
    // Drops the entries of segment 2 and later and keeps those of 0 and 1.
    made.calc->InvalidateFrom(kCalcChangeFromSource, 2, 0);
    EXPECT_EQ(integral->Cache().Count(), 2);
    // Without entries from 2 on, a jump into segment 2 starts again from segment 1's entry.
    ASSERT_EQ(made.values->Skip(-120, &moved), S_OK);
    const int64_t before2 = source.data->delivered;
    const auto late = Pull(made.values.get(), 5, 5);
    // The second jump goes from tick 370 to 250. The nearest entry left is segment 1's at tick
    // 100, so 150 values are read to catch up and 5 more for the output.
    EXPECT_EQ(source.data->delivered - before2, 250 - 100 + 5);
    for (size_t i = 0; i < late.size(); ++i)
        EXPECT_EQ(late[i], through[250 + i]) << i;
}

TEST(IntegralCache, TheSecondRecordNeverStartsFromTheFirstRecordsEntries)
{
    TwoRecords data;
    auto made = MakeIntegral(0, u"sta", data.recording.get());
    auto source = calc_test::MakeArraySource(data.first);
    ASSERT_EQ(StartOn(made.calc.get(), {source.source.get()}, 0.01), S_OK);
    ASSERT_EQ(Pull(made.values.get(), 500, 100).size(), 500u);

    const auto fresh = Restarted(data.second, 0.01, {});
    // Tick 50 lies in segment 5, the record's first, and tick 150 in segment 6.
    for (const int32_t at : {50, 150}) {
        // The same enumerator, shared cache, on the second record from tick at.
        auto second = calc_test::MakeArraySource(data.second);
        int32_t moved = 0;
        // The source already stands at this tick when Start is called, yet the outputs must
        // include everything from the second record's own tick 0 and nothing of the first record's
        // total.
        second.source->Skip(at, &moved);
        ASSERT_EQ(StartOn(made.calc.get(), {second.source.get()}, 0.01, {}, 0, 5), S_OK);
        const auto out = Pull(made.values.get(), 20, 20);
        ASSERT_EQ(out.size(), 20u);
        for (size_t i = 0; i < out.size(); ++i)
            EXPECT_NEAR(out[i], fresh[static_cast<size_t>(at) + i], 1e-5) << at << " " << i;
    }
}

TEST(IntegralCache, LiveDataCachesOnlyWhenAskedAndInStretchesOf16000)
{
    const std::vector<float> ones(40000, 1.0f);
    for (const int32_t flags : {kCalcLiveData, kCalcLiveDataCached}) {
        auto recording = OneRecord(10, 0.001); // live: the segment's length does not count
        auto made = MakeIntegral(0, u"sta", recording.get());
        auto source = calc_test::MakeArraySource(ones, false);
        ASSERT_EQ(StartOn(made.calc.get(), {source.source.get()}, 0.001, {}, flags), S_OK);
        ASSERT_EQ(Pull(made.values.get(), 40000, 1000).size(), 40000u);
        const auto& cache = dynamic_cast<IntegralBase*>(made.calc.get())->Cache();
        if (flags == kCalcLiveData) {
            EXPECT_EQ(cache.Count(), 0);
            continue;
        }
        // The stretches of 40000 values begin at ticks 0, 16000 and 32000, so there are three
        // entries. Each holds the total before its first tick: 16000 * 0.001 = 16, then 32. Totals
        // are kept in double, which allows a tolerance finer than float could hold at this size.
        ASSERT_EQ(cache.Count(), 3);
        EXPECT_NEAR(cache[1].acc, 16.0, 1e-9);
        EXPECT_NEAR(cache[2].acc, 32.0, 1e-9);
    }
}

TEST(IntegralCache, APositionTheRecordingCannotPlaceRestartsFromTheRecordsStart)
{
    // The source runs on past the record's two segments: tick 250 lies in no segment.
    auto recording = calc_test::MakeRecording();
    recording->AddRecord({100, 100}, 0.01);
    std::vector<float> x(300);
    // Each group of five sums to 10, so the 250 samples before the start add up to 5.0. The first
    // output must be that total, not 0.
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = static_cast<float>(i % 5);
    auto made = MakeIntegral(0, u"sta", recording.get());
    auto source = calc_test::MakeArraySource(x);
    int32_t moved = 0;
    source.source->Skip(250, &moved);
    ASSERT_EQ(StartOn(made.calc.get(), {source.source.get()}, 0.01), S_OK);
    const auto out = Pull(made.values.get(), 10, 10);
    const auto whole = Restarted(x, 0.01, {});
    ASSERT_EQ(out.size(), 10u);
    for (size_t i = 0; i < out.size(); ++i)
        EXPECT_NEAR(out[i], whole[250 + i], 1e-5) << i;
    // The position that no segment holds must not make the cache grow along with it.
    EXPECT_LE(dynamic_cast<IntegralBase*>(made.calc.get())->Cache().Count(), 8);
}

TEST(IntegralCache, GrowsByItsRuleAndGivesMemoryBack)
{
    // Access to an index past the end creates the entries up to it, all with the unset value. Nine
    // entries take 16 places and 41 take 48, the next multiples of 8. Cutting to 5 entries halves
    // the capacity to 24 and does not shrink it to the minimum in one go.
    CalcEnumIntegral::IntegralCache cache(CalcEnumIntegral::UnsetCacheData(), 8, 8);
    EXPECT_EQ(cache.Capacity(), 8);
    EXPECT_FALSE(CalcEnumIntegral::IsSet(cache.Access(8)));
    EXPECT_EQ(cache.Count(), 9);
    EXPECT_EQ(cache.Capacity(), 16);
    EXPECT_TRUE(cache[3].leadingNaN);
    cache.Access(40);
    EXPECT_EQ(cache.Capacity(), 48);
    cache.CutTo(5);
    EXPECT_EQ(cache.Count(), 5);
    EXPECT_EQ(cache.Capacity(), 24);
}

TEST(Integral, StartWithoutASourceFailsAndCloneReadsOnFromTheSamePlace)
{
    auto recording = OneRecord(300, 0.01);
    auto made = MakeIntegral(0, u"sta\tcycle", recording.get());
    // The failed Start leaves the enumerator usable: the same one is started with a source below.
    EXPECT_EQ(StartOn(made.calc.get(), {}, 0.01), E_FAIL);
    int32_t traits = 0;
    made.calc->GetTraits(&traits);
    EXPECT_EQ(traits, 0x20000000);

    std::vector<float> x(300);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = static_cast<float>(std::sin(static_cast<double>(i) * 0.3));
    auto source = calc_test::MakeArraySource(x);
    ASSERT_EQ(StartOn(made.calc.get(), {source.source.get()}, 0.01), S_OK);
    const auto head = Pull(made.values.get(), 100, 30);
    Kel::COMPtr<IEnumFloatEx> copy;
    // Cloned after 100 values, the copy has to take over the running total and the reset's
    // previous value as well as the position, or it would miss or misplace the next cycle reset.
    ASSERT_EQ(made.values->Clone(copy.ClearForOutput()), S_OK);
    const auto rest = Pull(copy.get(), 200, 30);
    const auto whole = Integrated(u"sta\tcycle", x, 0.01);
    ASSERT_EQ(rest.size(), 200u);
    // The reference is read in steps of 37 and the copy in steps of 30, so exact equality also
    // shows that the outputs do not depend on how the reads are divided.
    for (size_t i = 0; i < rest.size(); ++i)
        EXPECT_EQ(rest[i], whole[100 + i]) << i;
    EXPECT_EQ(head[99], whole[99]);
}

} // namespace
