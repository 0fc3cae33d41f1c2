// The digital filter enumerator: the type names, the expression texts the filter steps give,
// the graph kept or rebuilt with the sampling interval, and what the cascades do to sines.
#include <numbers>

#include "calc/filters/FilterEnum.h"
#include "calc/filters/tests/FilterTestSupport.h"

namespace {

using namespace filter_test;
using CalcEnums::FilterEnum;

// FilterTypeOf compares the whole word without regard to case. Type 0 doubles as the fallback, so
// a prefix such as "band", a longer word such as "Bandpassx" and an empty text all give 0, the
// same answer as "lowpass".
TEST(FilterEnum, TypeNamesMapBothWays)
{
    struct Case {
        const char16_t* word;
        int32_t type;
    };
    for (const Case c : {Case{u"lowpass", 0}, Case{u"HIGHPASS", 1}, Case{u"Notch", 2}, Case{u"narrowbandpass", 3},
                         Case{u"Bandpass", 4}, Case{u"bandSTOP", 5}, Case{u"band", 0}, Case{u"", 0},
                         Case{u"Bandpassx", 0}})
        EXPECT_EQ(CalcEnums::FilterTypeOf(c.word), c.type) << Kel::String(c.word).NarrowText();
    EXPECT_EQ(std::u16string(CalcEnums::FilterTypeName(3)), u"NarrowBandpass");
    EXPECT_EQ(std::u16string(CalcEnums::FilterTypeName(5)), u"Bandstop");
    // 0 is a real type here. The other three lie outside 0 to 5 and give the same name, so a
    // caller cannot tell a bad type from a low-pass by its name.
    for (const int32_t other : {0, -1, 6, 1000})
        EXPECT_EQ(std::u16string(CalcEnums::FilterTypeName(other)), u"Lowpass");
}

TEST(FilterEnum, ExpressionsFollowTheFilterSteps)
{
    struct Case {
        const char* params;
        double dt;
        const char* expression;
    };
    // The cut-off reaches Resample as a fraction of half the sample rate, 2 * fc * dt: 250 Hz at
    // 0.001 s gives 0.5. For 50 Hz it would be 0.1, so the source is first reduced by 5, the core
    // filters at 0.1 * 5 = 0.5, and a last stage raises the rate by 5 again. The notch reduces by
    // 3, which puts 50 Hz at 0.3 and the core's band from 0.285 to 0.315. At 500 Hz and above, the
    // fraction is 1 or more and the source passes unchanged.
    const Case cases[] = {
        {"Lowpass\t250", 0.001, "Resample($src1,1,1,0.5,77)"},
        {"Highpass\t250", 0.001, "$src1-Resample($src1,1,1,0.5,77)"},
        {"Lowpass\t50", 0.001, "Resample(Resample(Resample($src1,5,1,0.186,45),1,1,0.5,77),1,5,0.186,45)"},
        {"Notch\t50", 0.001,
         "$src1-Resample(Resample(Resample($src1,3,1,0.31,27),1,1,0.315,257,0.285),1,3,0.31,27)"},
        {"Lowpass\t600", 0.001, "$src1"},
        {"Highpass\t500", 0.001, "$src1"},
        // fc' = 0.2: w = 0.04, 192 taps made odd.
        {"Lowpass\t100", 0.001, "Resample($src1,1,1,0.2,193)"},
        // fc' = 0.01: the width is limited to 500 taps; stages of 9 and 3, a core of 19 taps.
        {"Lowpass\t5", 0.001,
         "Resample(Resample(Resample(Resample(Resample($src1,9,1,0.103333,81),3,1,0.31,27),1,1,0.27,19),1,3,0.31,"
         "27),1,9,0.103333,81)"},
        // No cut-off: 0.1 / dt.
        {"Lowpass", 0.001, "Resample($src1,1,1,0.2,193)"},
        // A band: a high-pass stage and then a low-pass stage over it.
        {"Bandpass\t100\t250", 0.001, "Resample($src1-Resample($src1,1,1,0.2,193),1,1,0.5,77)"},
        {"Bandstop\t100\t250", 0.001, "$src1-Resample($src1-Resample($src1,1,1,0.2,193),1,1,0.5,77)"},
    };
    // The texts are compared exactly, so rounding of the printed numbers, such as 0.103333, is
    // part of what is fixed here.
    for (const Case& c : cases)
        EXPECT_EQ(CalcEnums::FilterExpression(Kel::String(c.params), c.dt), c.expression) << c.params;
}

// Each part starts at phase zero on sample 0, so the same part sampled alone can serve as the
// in-phase reference for a filtered mixture.
struct Sines {
    std::vector<std::pair<double, double>> parts; // frequency in Hz, amplitude
};

std::vector<float> Sampled(const Sines& sines, int32_t n, double dt)
{
    std::vector<float> values(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
        // The sum is kept in double and rounded to float once per sample, so adding parts does not
        // pile up float rounding.
        double sum = 0;
        for (const auto& [f, a] : sines.parts)
            sum += a * std::sin(2 * std::numbers::pi * f * i * dt);
        values[static_cast<size_t>(i)] = static_cast<float>(sum);
    }
    return values;
}

// The amplitude of frequency f over [from, to), by projection on sine and cosine.
double Amplitude(const std::vector<float>& values, double f, double dt, size_t from, size_t to)
{
    double s = 0;
    double c = 0;
    for (size_t i = from; i < to; ++i) {
        s += values[i] * std::sin(2 * std::numbers::pi * f * static_cast<double>(i) * dt);
        c += values[i] * std::cos(2 * std::numbers::pi * f * static_cast<double>(i) * dt);
    }
    // A sine of amplitude a sums to a * N / 2 against its own frequency over N samples, hence the
    // factor 2 / N. hypot drops the phase, so a delayed output would still measure full amplitude;
    // delay has to be checked separately. The range should hold whole periods, or other
    // frequencies leak into the result.
    return 2 * std::hypot(s, c) / static_cast<double>(to - from);
}

std::vector<float> Filtered(const std::u16string& params, const std::vector<float>& input, double dt)
{
    auto recording = calc_test::MakeRecording();
    // The record gets the length and interval of the input, so that recording and source agree
    // when the filter starts.
    recording->AddRecord({static_cast<int32_t>(input.size())}, dt);
    auto made = MakeEnum(CalcEnumRow::FilterEnum, params, recording.get());
    EXPECT_EQ(made.flags, 0x40000002);
    auto source = calc_test::MakeArraySource(input);
    EXPECT_EQ(StartOn(made.calc.get(), source.source.get(), dt), S_OK);
    // Asking for 100 values more than the input holds lets a filter that yields too many show up
    // in the callers' size checks.
    return Pull(made.values.get(), static_cast<int64_t>(input.size()) + 100, 813);
}

TEST(FilterEnum, ALowpassKeepsTenHertzAndRemovesTwoHundred)
{
    const double dt = 0.001;
    const auto input = Sampled({{{10, 1.0}, {200, 1.0}}}, 20000, dt);
    const auto out = Filtered(u"Lowpass\t50", input, dt);
    ASSERT_EQ(out.size(), input.size());
    // Whole periods of both inside the steady state.
    const size_t from = 2000;
    // These 16000 samples hold 160 periods of 10 Hz (100 samples each) and 3200 periods of 200 Hz
    // (5 samples each).
    const size_t to = 18000;
    EXPECT_NEAR(Amplitude(out, 10, dt, from, to), 1.0, 0.01);
    EXPECT_LT(Amplitude(out, 200, dt, from, to), 0.01) << "at least 40 dB down";
    // In phase: the output follows the 10 Hz part sample by sample.
    const auto ten = Sampled({{{10, 1.0}}}, 20000, dt);
    // 97 has no common factor with the 100 samples of a 10 Hz period, so the checked points move
    // through all phases of the sine instead of hitting the same one.
    for (size_t i = from; i < to; i += 97)
        EXPECT_NEAR(out[i], ten[i], 0.02) << i;
}

TEST(FilterEnum, ABandstopRemovesFiftyHertzAndPassesFive)
{
    const double dt = 0.001;
    const auto input = Sampled({{{5, 1.0}, {50, 1.0}}}, 20000, dt);
    // 50 Hz is the middle of the stopped band and 5 Hz lies far below it. Both have whole periods
    // in the measured range, 800 and 80.
    const auto out = Filtered(u"Bandstop\t40\t60", input, dt);
    ASSERT_EQ(out.size(), input.size());
    const size_t from = 2000;
    const size_t to = 18000;
    EXPECT_NEAR(Amplitude(out, 5, dt, from, to), 1.0, 0.01);
    EXPECT_LT(Amplitude(out, 50, dt, from, to), 0.01);
}

TEST(FilterEnum, BlockBoundariesDoNotChangeTheCascade)
{
    const double dt = 0.001;
    const std::vector<float> input = RandomValues(5000, 23);
    std::vector<float> whole;
    // The first size is larger than the 6000 values asked for, so Pull reads everything in one
    // call. That run becomes the reference for the smaller blocks.
    for (const int32_t block : {100000, 1, 2, 13, 813}) {
        auto recording = calc_test::MakeRecording();
        recording->AddRecord({5000}, dt);
        auto made = MakeEnum(CalcEnumRow::FilterEnum, u"Notch\t50", recording.get());
        auto source = calc_test::MakeArraySource(input);
        ASSERT_EQ(StartOn(made.calc.get(), source.source.get(), dt), S_OK);
        const auto out = Pull(made.values.get(), 6000, block);
        if (whole.empty())
            whole = out;
        EXPECT_TRUE(SameBits(out, whole)) << block;
    }
    // 6000 values were asked for, so a size of 5000 shows that the cascade of rate changes ends
    // with exactly one output per input.
    EXPECT_EQ(whole.size(), input.size());
}

TEST(FilterEnum, TheGraphIsKeptAtOneIntervalAndRebuiltAtAnother)
{
    auto recording = calc_test::MakeRecording();
    recording->AddRecord({100}, 0.001);
    auto made = MakeEnum(CalcEnumRow::FilterEnum, u"Lowpass\t50", recording.get());
    auto& filter = *static_cast<FilterEnum*>(made.calc.get());
    auto source = calc_test::MakeArraySource(std::vector<float>(100, 1.0f));
    // SetParams alone builds no graph: before the first Start the interval reads -1.
    EXPECT_DOUBLE_EQ(filter.BuiltFor(), -1.0);
    ASSERT_EQ(StartOn(made.calc.get(), source.source.get(), 0.001), S_OK);
    // The second Start at an equal interval must reuse the graph, which is why the count stays at
    // 1 below.
    ASSERT_EQ(StartOn(made.calc.get(), source.source.get(), 0.001), S_OK);
    EXPECT_EQ(filter.Builds(), 1);
    EXPECT_EQ(filter.Expression(),
              "Resample(Resample(Resample($src1,5,1,0.186,45),1,1,0.5,77),1,5,0.186,45)");
    // The cut-off fraction depends on the interval, so the old graph would filter at the wrong
    // frequency. 2 * 50 * 0.0025 = 0.25 now needs no rate reduction, and the expression shrinks to
    // a single stage.
    ASSERT_EQ(StartOn(made.calc.get(), source.source.get(), 0.0025), S_OK);
    EXPECT_EQ(filter.Builds(), 2);
    EXPECT_EQ(filter.Expression(), "Resample($src1,1,1,0.25,155)");
    int32_t traits = 0;
    made.calc->GetTraits(&traits);
    EXPECT_EQ(traits, 0x18000000);
    Kel::COMPtr<IAutoKelString> text;
    made.calc->GetParams(text.ClearForOutput());
    EXPECT_EQ(Kel::String(text.get()), Kel::String(u"Lowpass\t50"));

    // A clone streams what the original streams.
    ASSERT_EQ(StartOn(made.calc.get(), source.source.get(), 0.001), S_OK);
    Kel::COMPtr<IEnumFloatEx> clone;
    ASSERT_EQ(made.values->Clone(clone.ClearForOutput()), S_OK);
    // The two Pull calls may run in either order, so this also requires the clone to keep a
    // position of its own; a shared one would leave nothing for the second call.
    EXPECT_TRUE(SameBits(Pull(clone.get(), 200, 13), Pull(made.values.get(), 200, 13)));
}

} // namespace

namespace {

using namespace filter_test;

TEST(EnergyEnum, ExpressionsAndWhatTheyMeasure)
{
    struct Case {
        const char* params;
        double dt;
        const char* expression;
    };
    // The last number is the smoothing length in samples, the third parameter divided by the
    // interval: 0.1 / 0.004 = 25 and 0.05 / 0.001 = 50. Empty parameters fall back to a band of 8
    // to 16 Hz.
    for (const Case& c : {Case{"4 12 0.1", 0.004, "Smooth(Abs(Differentiate(Bandpass(Ch1,4,12))),25)"},
                          Case{"20 40 0.05", 0.001, "Smooth(Abs(Differentiate(Bandpass(Ch1,20,40))),50)"},
                          Case{"", 0.0009765625, "Smooth(Abs(Differentiate(Bandpass(Ch1,8,16))),81)"}})
        EXPECT_EQ(CalcEnums::EnergyExpression(Kel::String(c.params), c.dt), c.expression) << c.params;

    // Bursts of equal amplitude at 30 Hz and at 5 Hz through the 20 to 40 Hz band.
    const double dt = 0.001;
    // The zeros before, between and after the bursts keep the response to one burst from running
    // into the other.
    std::vector<float> input(12000, 0.0f);
    for (int i = 2000; i < 4000; ++i)
        input[static_cast<size_t>(i)] = static_cast<float>(std::sin(2 * std::numbers::pi * 30 * i * dt));
    for (int i = 7000; i < 9000; ++i)
        input[static_cast<size_t>(i)] = static_cast<float>(std::sin(2 * std::numbers::pi * 5 * i * dt));
    const auto out = RunOver(CalcEnumRow::EnergyEnum, u"20 40 0.05", input, 813, dt);
    ASSERT_EQ(out.size(), input.size());
    double fast = 0;
    double slow = 0;
    // Both sums leave out 500 samples at each end of their burst, where the band-pass is still
    // settling and a sudden start would let the 5 Hz burst through.
    for (int i = 2500; i < 3500; ++i)
        fast += out[static_cast<size_t>(i)];
    for (int i = 7500; i < 8500; ++i)
        slow += out[static_cast<size_t>(i)];
    EXPECT_GT(fast, 10 * slow) << fast << " " << slow;
    // The mean absolute slope of a unit 30 Hz sine is 4 * 30 = 120 per second. A difference per
    // sample instead would average about 0.12, so the limit of 1 tells the two scales apart.
    EXPECT_GT(fast / 1000, 1.0) << "the derivative of a 30 Hz sine is of order 2 pi 30";
}

} // namespace
