// The polyphase resampler: its defaults and limits, its steady outputs against scipy's
// upfirdn of the same coefficients (aligned by the phase rule and scaled by the phase gains),
// block boundaries, skips, a constant kept through interpolation, and its parameters read
// back from what it answers.
#include "calc/filters/RateEnums.h"
#include "calc/filters/tests/FilterTestSupport.h"

namespace {

using namespace filter_test;
using RateEnums::Resampler;

// Valid only for a Made of the Resampler row, because the cast is not checked at run time. The
// reference lives as long as the Made.
Resampler& AsResampler(const Made& made) { return *static_cast<Resampler*>(made.calc.get()); }

TEST(Resampler, DefaultsAndTapCounts)
{
    auto recording = calc_test::MakeRecording();
    struct Case {
        const char16_t* params;
        double cutOff;
        int32_t taps;
        int32_t length;
    };
    // The parameters are decimation, interpolation, cut-off and taps. The default cut-off is 0.9
    // over the larger factor: 0.9 / 3 = 0.3 for both 1 to 3 and 3 to 2. Taps are raised to a
    // multiple of the interpolation so that the branches are equally long: 10 taps with a factor
    // of 3 become 12, and Length is 12 / 3 = 4.
    for (const Case& c : {Case{u"1\t1", 0.9, 39, 39}, Case{u"2\t1", 0.45, 79, 79}, Case{u"1\t3", 0.3, 117, 39},
                          Case{u"3\t2", 0.3, 118, 59}, Case{u"1\t3\t0.3\t10", 0.3, 12, 4},
                          Case{u"100\t100", 0.009, 4000, 40}, Case{u"", 0.9, 39, 39}}) {
        auto made = MakeEnum(CalcEnumRow::Resampler, c.params, recording.get());
        EXPECT_EQ(made.params, S_OK);
        EXPECT_EQ(made.flags, 0x20000002);
        const Resampler& r = AsResampler(made);
        EXPECT_NEAR(r.Key().cutOff, c.cutOff, 1e-15) << Kel::String(c.params).NarrowText();
        EXPECT_EQ(r.Key().taps, c.taps) << Kel::String(c.params).NarrowText();
        EXPECT_EQ(r.Length(), c.length) << Kel::String(c.params).NarrowText();
    }
}

// Both factors must lie in 1 to 100, while 2 taps are too few and 4001 too many. Refusal comes
// from SetParams, before any Start, and MakeEnum hands its answer on in params.
TEST(Resampler, FactorsAndTapsOutsideTheirRangesAreRefused)
{
    auto recording = calc_test::MakeRecording();
    for (const char16_t* params : {u"0\t1", u"1\t0", u"101\t1", u"1\t101", u"1\t1\t0.5\t2", u"1\t1\t0.5\t4001",
                                   u"-3\t1", u"1\t1\t0.5\t1e9"}) {
        auto made = MakeEnum(CalcEnumRow::Resampler, params, recording.get());
        EXPECT_EQ(made.params, E_INVALIDARG) << Kel::String(params).NarrowText();
    }
}

TEST(Resampler, SteadyOutputsEqualUpfirdnAlignedByThePhaseRule)
{
    auto recording = calc_test::MakeRecording();
    const std::vector<double> input = ReadFixture("resampler_input.txt");
    const std::vector<float> x(input.begin(), input.end());
    for (const auto& [d, u] : std::vector<std::pair<int32_t, int32_t>>{{2, 1}, {1, 3}, {3, 2}}) {
        const std::string name = "resampler_" + std::to_string(d) + "_" + std::to_string(u) + ".txt";
        const std::vector<double> z = ReadFixture(name);
        const std::u16string params(Kel::String((std::to_string(d) + "\t" + std::to_string(u)).c_str()).View());
        std::vector<float> whole;
        // The first run, one value at a time, is the reference that the larger blocks must match
        // bit for bit. The last size takes the whole output in one call.
        for (const int32_t block : {1, 2, 13, 813, 100000}) {
            auto made = MakeEnum(CalcEnumRow::Resampler, params, recording.get());
            auto source = calc_test::MakeArraySource(x);
            ASSERT_EQ(StartOn(made.calc.get(), source.source.get()), S_OK);
            const auto out = Pull(made.values.get(), 100000, block);
            if (whole.empty())
                whole = out;
            EXPECT_TRUE(SameBits(out, whole)) << name << " block " << block;
        }
        // This one is never started: the table, Length and LookBehind are ready once the
        // parameters are set.
        auto made = MakeEnum(CalcEnumRow::Resampler, params, recording.get());
        const Resampler& r = AsResampler(made);
        const int32_t length = r.Length();
        const int32_t lookBehind = r.LookBehind();
        const auto& h = r.Coefficients();
        // The gain of each branch of the table.
        std::vector<double> gain(static_cast<size_t>(u), 1.0);
        if (u > 1) {
            std::vector<double> sums(static_cast<size_t>(u), 0.0);
            double total = 0;
            for (int32_t k = 0; k < h.Count(); ++k) {
                // Coefficient k belongs to branch k % u. The branch sums differ slightly, which
                // would put a ripple of period u on a constant input; total / sum brings each
                // branch to the same weight.
                sums[static_cast<size_t>(k % u)] += h[k];
                total += h[k];
            }
            for (int32_t p = 0; p < u; ++p)
                gain[static_cast<size_t>(p)] = total / sums[static_cast<size_t>(p)];
        }
        int compared = 0;
        for (int64_t pos = 0; pos < static_cast<int64_t>(whole.size()); ++pos) {
            // m is the output's place on the grid of u steps per input, with half a step's offset
            // for rounding. For 3 to 2, output 1 has m = 3 + 1 = 4: input 2, phase 0.
            const int64_t m = d * pos + u / 2;
            const int64_t first = m / u - lookBehind;
            // Only outputs whose window lies fully inside the input are compared; near the edges
            // the plain convolution is no reference.
            if (first < 0 || first + length > static_cast<int64_t>(x.size()))
                continue;
            const int64_t p = m % u;
            // The fixture is indexed on the same fine grid, without decimation. A full convolution
            // reaches this sum when the newest input of the window arrives, length - 1 -
            // lookBehind inputs after m / u, hence the shift by that many times u. The branches
            // are numbered against the phase, so phase p uses the gain of branch u - 1 - p.
            const double expected = z[static_cast<size_t>(m + (length - 1 - lookBehind) * u)] *
                                    gain[static_cast<size_t>(u - 1 - p)];
            EXPECT_NEAR(whole[static_cast<size_t>(pos)], expected, 1e-5 * (1 + std::fabs(expected)))
                << name << " at " << pos;
            ++compared;
        }
        // Without this a fault in the phase or look-behind values could make the loop skip every
        // position and still pass.
        EXPECT_GT(compared, 100) << name;
        // About U/D outputs per input over the whole run.
        EXPECT_NEAR(static_cast<double>(whole.size()), static_cast<double>(x.size()) * u / d, u + 1.0) << name;
    }
}

TEST(Resampler, AConstantStaysThatConstantThroughInterpolation)
{
    auto recording = calc_test::MakeRecording();
    auto made = MakeEnum(CalcEnumRow::Resampler, u"1\t4", recording.get());
    auto source = calc_test::MakeArraySource(std::vector<float>(400, 2.5f));
    ASSERT_EQ(StartOn(made.calc.get(), source.source.get()), S_OK);
    const auto out = Pull(made.values.get(), 5000, 13);
    ASSERT_EQ(out.size(), 1600u);
    // The steady state exactly (per-phase gains); the edges from the unscaled branch sums.
    const size_t edge = 4 * 39;
    for (size_t i = 0; i < out.size(); ++i) {
        // Written as a sum because out.size() - edge would wrap for an output shorter than the
        // margin.
        const bool steady = i >= edge && i + edge < out.size();
        EXPECT_NEAR(out[i], 2.5f, steady ? 2e-6 : 1e-3) << i;
    }
    double secsPerTick = 0;
    made.calc->GetOutputInfo(&secsPerTick, nullptr);
    EXPECT_DOUBLE_EQ(secsPerTick, 0.00025);
}

TEST(Resampler, SkipsGiveWhatReadingThroughGives)
{
    auto recording = calc_test::MakeRecording();
    const std::vector<float> x = RandomValues(20000, 5);
    // A plain filter, a fractional ratio, a pure interpolation and a decimation by 5 each map
    // outputs to inputs in another way. The slowest still gives about 4000 outputs, enough for the
    // longest skip.
    for (const char16_t* params : {u"1\t1\t0.5\t77", u"3\t2", u"1\t3", u"5\t1\t0.186\t45"}) {
        auto through = MakeEnum(CalcEnumRow::Resampler, params, recording.get());
        auto all = calc_test::MakeArraySource(x);
        ASSERT_EQ(StartOn(through.calc.get(), all.source.get()), S_OK);
        const auto reference = Pull(through.values.get(), 100000, 813);
        // The distances run from a few outputs, less than a filter window, to far beyond it, so
        // both overlapping and separate windows are met.
        for (const int32_t distance : {5, 200, 1500}) {
            auto made = MakeEnum(CalcEnumRow::Resampler, params, recording.get());
            auto source = calc_test::MakeArraySource(x);
            ASSERT_EQ(StartOn(made.calc.get(), source.source.get()), S_OK);
            Pull(made.values.get(), 7, 7);
            int32_t skipped = 0;
            EXPECT_EQ(made.values->Skip(distance, &skipped), S_OK);
            EXPECT_EQ(skipped, distance);
            const auto after = Pull(made.values.get(), 20, 20);
            // The iterators below would run past the end of a shorter reference, so the test must
            // stop here instead of going on.
            ASSERT_GE(reference.size(), static_cast<size_t>(27 + distance));
            const std::vector<float> expected(reference.begin() + 7 + distance, reference.begin() + 27 + distance);
            EXPECT_EQ(after, expected) << Kel::String(params).NarrowText() << " skip " << distance;
            // 7 + distance + 20 outputs lie behind the position, so going back by distance lands
            // on output 27. Inputs already consumed have to be read again for this.
            EXPECT_EQ(made.values->Skip(-distance, &skipped), S_OK);
            EXPECT_EQ(Pull(made.values.get(), 20, 7),
                      std::vector<float>(reference.begin() + 27, reference.begin() + 47))
                << Kel::String(params).NarrowText() << " back " << distance;
        }
    }
}

TEST(Resampler, ItsParametersReadBackToTheSameTable)
{
    auto recording = calc_test::MakeRecording();
    // The long cut-off shows whether the text keeps enough digits: the keys are compared exactly
    // below, and one lost digit would make another key.
    auto made = MakeEnum(CalcEnumRow::Resampler, u"3\t2\t0.1234567890123\t31\t0.05", recording.get());
    Kel::COMPtr<IAutoKelString> text;
    ASSERT_EQ(made.calc->GetParams(text.ClearForOutput()), S_OK);
    const Kel::String params(text.get());
    auto again = MakeEnum(CalcEnumRow::Resampler, std::u16string(params.View()), recording.get());
    EXPECT_EQ(again.params, S_OK);
    EXPECT_EQ(AsResampler(again).Key(), AsResampler(made).Key()) << params.NarrowText();
    // Equal keys must lead to one shared coefficient table, not just to two tables with equal
    // contents.
    EXPECT_TRUE(AsResampler(again).Coefficients().SharesBlockWith(AsResampler(made).Coefficients()));
    EXPECT_EQ(AsResampler(again).Decimation(), 3);
    EXPECT_EQ(AsResampler(again).Interpolation(), 2);
}

} // namespace
