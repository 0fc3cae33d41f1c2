// The running-sum smoothers: exact small cases, a long random run against the numpy means for
// a short and a very long window, bad samples kept out of the sums (or not, for the plain
// average), the normaliser's delay, suppression and seconds, and the length rules.
#include <numeric>

#include "calc/filters/Smoothing.h"
#include "calc/filters/tests/FilterTestSupport.h"

namespace {

using namespace filter_test;
using CalcEnumFilter::Normaliser;

// Near the ends, where a centred window doesn't fit, the expected output repeats the nearest
// full-window result, so every input sample still gets one output.
TEST(Smoothing, SmallCasesAtTheStartOfARecord)
{
    for (const int32_t block : kBlocks) {
        EXPECT_EQ(RunOver(CalcEnumRow::CombFilter1, u"3", {2, 4, 6, 8, 10}, block),
                  (std::vector<float>{4, 4, 6, 8, 8}));
        // With length 5 the first two and last two outputs have no centred window: they repeat
        // (1+2+3+4+5)/5 = 3 and (3+4+5+6+7)/5 = 5.
        EXPECT_EQ(RunOver(CalcEnumRow::CombFilter1, u"5", {1, 2, 3, 4, 5, 6, 7}, block),
                  (std::vector<float>{3, 3, 3, 4, 5, 5, 5}));
        // The impulse sits 20 samples from either end, so the output around it shows the filter's
        // weights without any edge handling mixed in.
        std::vector<float> impulse(41, 0.0f);
        impulse[20] = 1;
        // Length 3 weighs its samples 1, 2, 1 over 4; these quarters are exact in a float, which
        // is why exact comparison works here.
        const auto tri = RunOver(CalcEnumRow::CombFilter2, u"3", impulse, block);
        ASSERT_EQ(tri.size(), impulse.size());
        EXPECT_EQ(std::vector<float>(tri.begin() + 19, tri.begin() + 22), (std::vector<float>{0.25f, 0.5f, 0.25f}));
        // The weights must total one, and with the three above already adding up to it the
        // remaining outputs have to cancel to zero.
        EXPECT_EQ(std::accumulate(tri.begin(), tri.end(), 0.0), 1.0);
        const auto five = RunOver(CalcEnumRow::CombFilter2, u"5", impulse, block);
        // Length 5 gives 1, 2, 3, 2, 1 over 9 at positions 18 to 22. Ninths have no exact binary
        // form, hence the tolerance.
        for (int i = 0; i < 5; ++i)
            EXPECT_NEAR(five[static_cast<size_t>(18 + i)], (3 - std::abs(i - 2)) / 9.0, 1e-7);
    }
    // A constant must come back unchanged at the edges too, so the edge outputs need weights that
    // total one as well.
    const auto constant = RunOver(CalcEnumRow::CombFilter2, u"7", std::vector<float>(50, 3.25f));
    EXPECT_EQ(constant, std::vector<float>(50, 3.25f));
}

TEST(Smoothing, LongRunsEqualTheRunningMeansForShortAndLongWindows)
{
    const std::vector<float> x = LcgValues(size_t{1} << 20, 1);
    struct Case {
        CalcEnumRow row;
        const char16_t* params;
        const char* fixture;
    };
    for (const Case c : {Case{CalcEnumRow::CombFilter1, u"101", "running_rect_101.txt"},
                         Case{CalcEnumRow::CombFilter1, u"100001", "running_rect_100001.txt"},
                         Case{CalcEnumRow::CombFilter2, u"101", "running_tri_101.txt"},
                         Case{CalcEnumRow::CombFilter2, u"100001", "running_tri_100001.txt"}}) {
        // Blocks of 16000 are much shorter than the 100001 window, so the sums have to carry over
        // several calls.
        const auto out = RunOver(c.row, c.params, x, 16000);
        ASSERT_EQ(out.size(), x.size()) << c.fixture;
        // The tolerance is absolute near zero and relative for large means: 1e-5 for an expected
        // 0, 4e-5 for an expected 3.
        for (const auto& [index, expected] : ReadPairs(c.fixture))
            EXPECT_NEAR(out[index], expected, 1e-5 * (1 + std::fabs(expected))) << c.fixture << " at " << index;
    }
    // Block boundaries do not move the sums.
    const std::vector<float> part(x.begin(), x.begin() + 3000);
    // One request of 5000 covers all 3000 samples, which makes this the unsplit reference. The
    // comparison is by bits, so even the rounding may not depend on the block size.
    const auto whole = RunOver(CalcEnumRow::CombFilter2, u"101", part, 5000);
    for (const int32_t block : kBlocks)
        EXPECT_TRUE(SameBits(RunOver(CalcEnumRow::CombFilter2, u"101", part, block), whole)) << block;
}

TEST(Smoothing, BadSamplesGiveNoValueAroundThemAndTheSumsRecover)
{
    std::vector<float> x = RandomValues(400, 9);
    std::vector<float> bad = x;
    // A centred window of 7 reaches three samples to each side, so the bad sample at 200 touches
    // outputs 197 to 203 and no others.
    bad[200] = std::numeric_limits<float>::infinity();
    for (const auto& [row, params] : std::vector<std::pair<CalcEnumRow, std::u16string>>{
             {CalcEnumRow::CombFilter2, u"7"}, {CalcEnumRow::Normaliser, u"7\t3"}}) {
        const auto clean = RunOver(row, params, x);
        const auto out = RunOver(row, params, bad);
        ASSERT_EQ(out.size(), x.size());
        int32_t missing = 0;
        for (size_t i = 0; i < out.size(); ++i) {
            if (i >= 197 && i <= 203) {
                EXPECT_TRUE(IsNoValue(out[i])) << i;
                ++missing;
            } else {
                // Outputs past the bad sample are compared with the run over clean data; a sum
                // that had absorbed the infinity could never return to these values.
                EXPECT_NEAR(out[i], clean[i], 1e-5) << i;
            }
        }
        EXPECT_EQ(missing, 7);
    }
    // The plain average keeps the infinity in its sum: NaN once it has left the window.
    const auto average = RunOver(CalcEnumRow::CombFilter1, u"7", bad);
    for (size_t i = 197; i < average.size(); ++i)
        EXPECT_FALSE(std::isfinite(average[i])) << i;
    // Taking the infinity out of an infinite sum is infinity minus infinity, which is NaN, and
    // adding further samples cannot clear it.
    EXPECT_TRUE(std::isnan(average.back()));
    // The window of output 196 ends at sample 199, so it is the last one that misses the infinity.
    EXPECT_TRUE(std::isfinite(average[196]));
}

TEST(Smoothing, LengthRules)
{
    auto recording = calc_test::MakeRecording();
    struct Case {
        const char16_t* params;
        int32_t length;
    };
    // An even length goes up to the next odd one (6 becomes 7), too small a length becomes 3, and
    // 5000000 is held at 2000001.
    for (const Case c : {Case{u"6", 7}, Case{u"0", 3}, Case{u"", 3}, Case{u"5000000", 2000001}, Case{u"-8", 3}}) {
        for (const CalcEnumRow row : {CalcEnumRow::CombFilter1, CalcEnumRow::CombFilter2, CalcEnumRow::Normaliser}) {
            const auto made = MakeEnum(row, c.params, recording.get());
            EXPECT_EQ(made.flags, 0x20000000);
            EXPECT_EQ(static_cast<CalcEnumFilter::FIRFilterEnumBase*>(made.calc.get())->Length(), c.length)
                << Kel::String(c.params).NarrowText();
        }
    }
    // The weights of length 9 rise 1, 2, 3, 4, 5 to the centre, so the half width is (9 + 1) / 2 =
    // 5.
    const auto made = MakeEnum(CalcEnumRow::CombFilter2, u"9", recording.get());
    EXPECT_EQ(static_cast<CalcEnumFilter::CombFilter2*>(made.calc.get())->HalfWidth(), 5);
}

TEST(Normaliser, DelaySuppressionAndConstants)
{
    auto recording = calc_test::MakeRecording();
    const auto seven = MakeEnum(CalcEnumRow::Normaliser, u"7", recording.get());
    const auto& n7 = *static_cast<Normaliser*>(seven.calc.get());
    // Delay and look-behind share the window around the current sample: 4 + 2 = 7 - 1.
    EXPECT_EQ(n7.Delay(), 4);
    EXPECT_EQ(n7.LookBehind(), 2);
    // A delay of 12 does not fit a window of 7, so it is held at 6, which leaves nothing to look
    // behind.
    const auto clamped = MakeEnum(CalcEnumRow::Normaliser, u"7\t12", recording.get());
    EXPECT_EQ(static_cast<Normaliser*>(clamped.calc.get())->Delay(), 6);
    EXPECT_EQ(static_cast<Normaliser*>(clamped.calc.get())->LookBehind(), 0);

    // Constant data has no spread to divide by; the answer must be 0 at all 60 positions, not a
    // missing value.
    EXPECT_EQ(RunOver(CalcEnumRow::Normaliser, u"7", std::vector<float>(60, 2.0f)), std::vector<float>(60, 0.0f));

    std::vector<float> noise = RandomValues(2000, 31);
    // Values spread evenly over -1 to 1 have a deviation of 1/√3, which the factor 1.7320508
    // cancels.
    for (float& v : noise)
        v *= 0.001f * 1.7320508f;  // standard deviation 0.001
    // The two runs differ only in the third parameter, so the gap between their peaks comes from
    // suppression alone.
    const auto suppressed = RunOver(CalcEnumRow::Normaliser, u"101\t50\t1", noise);
    const auto plain = RunOver(CalcEnumRow::Normaliser, u"101\t50\t0", noise);
    float largest = 0;
    float largestPlain = 0;
    for (size_t i = 0; i < noise.size(); ++i) {
        largest = std::max(largest, std::fabs(suppressed[i]));
        largestPlain = std::max(largestPlain, std::fabs(plain[i]));
    }
    EXPECT_LT(largest, 0.01f);
    EXPECT_GT(largestPlain, 1.0f);
}

TEST(Normaliser, SecondsConvertAtStartAndAgainWhenTheIntervalChanges)
{
    auto recording = calc_test::MakeRecording();
    recording->AddRecord({1000}, 0.01);
    auto made = MakeEnum(CalcEnumRow::NormaliserSec, u"2", recording.get());
    auto& n = *static_cast<Normaliser*>(made.calc.get());
    auto source = calc_test::MakeArraySource(RandomValues(1000, 2));
    // Two seconds at 0.01 are 200 intervals, and counting both end points gives 201 samples.
    ASSERT_EQ(StartOn(made.calc.get(), source.source.get(), 0.01), S_OK);
    EXPECT_EQ(n.Length(), 201);
    EXPECT_EQ(n.Delay(), 100);
    EXPECT_EQ(n.LookBehind(), 100);
    // The same object is started again: the length must be worked out anew from the 2 seconds, not
    // from the 201 samples of the first start.
    ASSERT_EQ(StartOn(made.calc.get(), source.source.get(), 0.001), S_OK);
    EXPECT_EQ(n.Length(), 2001);
    EXPECT_EQ(n.Delay(), 1000);

    // The recording's own interval is 0.01, but the one passed to the start decides: 0.05 / 0.001
    // = 50 intervals, so 51 samples.
    auto sec = MakeEnum(CalcEnumRow::CombFilter2Secs, u"0.05", recording.get());
    ASSERT_EQ(StartOn(sec.calc.get(), source.source.get(), 0.001), S_OK);
    EXPECT_EQ(static_cast<CalcEnumFilter::FIRFilterEnumBase*>(sec.calc.get())->Length(), 51);
    auto average = MakeEnum(CalcEnumRow::CombFilter1Secs, u"0.01", recording.get());
    ASSERT_EQ(StartOn(average.calc.get(), source.source.get(), 0.001), S_OK);
    EXPECT_EQ(static_cast<CalcEnumFilter::FIRFilterEnumBase*>(average.calc.get())->Length(), 11);
}

} // namespace
