// Savitzky-Golay derivatives: the coefficients against their exact fractions and scipy's, the
// derivative of a parabola, the edges against scipy's "interp" fits, the width rules and the
// orders that cannot be fitted.
#include "calc/filters/Differential.h"
#include "calc/filters/tests/FilterTestSupport.h"

namespace {

using namespace filter_test;
using CalcEnumFilter::DifferentialEnum;

// The cast is unchecked, so made must come from the DifferentialEnum row. The reference is valid
// only while made holds its enumerator.
const DifferentialEnum& AsDifferential(const Made& made) { return *static_cast<DifferentialEnum*>(made.calc.get()); }

// Copies the table, so the result can outlive the enumerator it was read from.
std::vector<float> Coefficients(const Made& made)
{
    const auto& table = AsDifferential(made).Coefficients();
    return std::vector<float>(table.begin(), table.end());
}

TEST(Differential, SteadyCoefficientsAreTheFitsOwn)
{
    auto recording = calc_test::MakeRecording();
    struct Case {
        const char16_t* params;
        std::vector<double> expected;
    };
    // The parameters are width, derivative order and fit order. The table holds the fitted
    // coefficient of t^d without the factor d!/dt^d: for 7, 2, 2 the squares of -3 .. 3 weighted
    // by it give (2*5*9 - 2*3*1) / 84 = 1, where the second derivative is 2. The weights of order
    // 0 sum to 21/21 = 1.
    const Case cases[] = {
        {u"7\t2\t2", {5 / 84.0, 0, -3 / 84.0, -4 / 84.0, -3 / 84.0, 0, 5 / 84.0}},
        {u"7\t0\t2", {-2 / 21.0, 3 / 21.0, 6 / 21.0, 7 / 21.0, 6 / 21.0, 3 / 21.0, -2 / 21.0}},
        {u"5\t1\t1", {-0.2, -0.1, 0, 0.1, 0.2}},
    };
    for (const Case& c : cases) {
        const auto made = MakeEnum(CalcEnumRow::DifferentialEnum, c.params, recording.get());
        EXPECT_EQ(made.flags, 0x20000002);
        const auto h = Coefficients(made);
        ASSERT_EQ(h.size(), c.expected.size());
        for (size_t i = 0; i < h.size(); ++i)
            EXPECT_NEAR(h[i], c.expected[i], 1e-7) << Kel::String(c.params).NarrowText() << " at " << i;
    }
    // The fixture names give width, derivative order and fit order as the parameter text does;
    // scipy's own functions take the fit order before the derivative.
    for (const auto& [params, fixture] : std::vector<std::pair<std::u16string, std::string>>{
             {u"9\t1\t3", "savgol_coeffs_9_1_3.txt"}, {u"11\t2\t4", "savgol_coeffs_11_2_4.txt"}}) {
        const auto made = MakeEnum(CalcEnumRow::DifferentialEnum, params, recording.get());
        const auto expected = ReadFixture(fixture);
        const auto h = Coefficients(made);
        ASSERT_EQ(h.size(), expected.size());
        for (size_t i = 0; i < h.size(); ++i)
            EXPECT_NEAR(h[i], expected[i], 1e-6) << fixture << " at " << i;
    }
}

TEST(Differential, TheSecondDerivativeOfAParabolaIsTwoAndASmoothedOneIsItself)
{
    const double dt = 0.01;
    std::vector<float> parabola;
    for (int i = 0; i < 51; ++i) {
        // Time is centred on sample 25, so no value exceeds 0.25^2 = 0.0625. This matters because
        // the second derivative multiplies the samples' float rounding by 2!/dt^2 = 20000, which
        // has to stay within the tolerance of 1e-4.
        const double t = (i - 25) * dt;
        parabola.push_back(static_cast<float>(t * t));
    }
    // The outputs must not depend on how many samples each read asks for, so every block size
    // meets the same expectations.
    for (const int32_t block : kBlocks) {
        const auto second = RunOver(CalcEnumRow::DifferentialEnum, u"7\t2\t2", parabola, block, dt);
        ASSERT_EQ(second.size(), parabola.size());
        // A fit of order 2 is exact for a parabola, at the edges too.
        for (size_t i = 0; i < second.size(); ++i)
            EXPECT_NEAR(second[i], 2.0, 1e-4) << i << " block " << block;
        // For derivative order 0 the factor d!/dt^d is 1, so the interval drops out and the
        // tolerance can be tighter.
        const auto smoothed = RunOver(CalcEnumRow::DifferentialEnum, u"7\t0\t2", parabola, block, dt);
        for (size_t i = 0; i < smoothed.size(); ++i)
            EXPECT_NEAR(smoothed[i], parabola[i], 1e-6) << i;
    }
}

TEST(Differential, TheEdgesEqualScipysInterpolatedFits)
{
    const auto input = AsFloats(ReadFixture("savgol_input.txt"));
    struct Case {
        const char16_t* params;
        const char* fixture;
        // Half the width rounded down, 4 for 9 and 5 for 11: the number of outputs at each end
        // whose window is incomplete.
        size_t half;
    };
    for (const Case c : {Case{u"9\t1\t3", "savgol_9_1_3.txt", 4}, Case{u"11\t2\t4", "savgol_11_2_4.txt", 5}}) {
        const auto expected = ReadFixture(c.fixture);
        for (const int32_t block : kBlocks) {
            const auto out = RunOver(CalcEnumRow::DifferentialEnum, c.params, input, block, 0.01);
            ASSERT_EQ(out.size(), expected.size());
            // The edges within 1e-5; steady outputs carry the rounding of the coefficients to
            // floats, times d!/dt^d.
            for (size_t i = 0; i < out.size(); ++i) {
                // With half 4 and 100 outputs, this picks 0 .. 3 and 96 .. 99, the ones computed
                // from the edge fits.
                const bool edge = i < c.half || i + c.half >= out.size();
                // The factor 1 + |expected| makes the tolerance absolute near zero and relative
                // for large derivatives.
                EXPECT_NEAR(out[i], expected[i], (edge ? 1e-5 : 1e-4) * (1 + std::fabs(expected[i])))
                    << c.fixture << " at " << i;
            }
        }
    }
}

TEST(Differential, WidthAndOrderRules)
{
    auto recording = calc_test::MakeRecording();
    struct Case {
        const char16_t* params;
        int32_t width;
        uint32_t derivative;
        uint32_t fit;
    };
    // Fit order 4 needs 5 points, so width 3 becomes 5; an even 6 goes up to 7, 1 goes up to 3 and
    // 5000 comes down to 999. A fit order below the derivative is raised to it, as 9, 2, 1 shows.
    // An empty text gives 3, 1, 1.
    for (const Case c : {Case{u"3\t1\t4", 5, 1, 4}, Case{u"6\t1\t1", 7, 1, 1}, Case{u"5000\t1\t1", 999, 1, 1},
                         Case{u"9\t2\t1", 9, 2, 2}, Case{u"", 3, 1, 1}, Case{u"1\t0\t0", 3, 0, 0},
                         // The width stops at 999: the fit order is limited to 998.
                         Case{u"3\t1\t2000", 999, 1, 998}}) {
        const auto made = MakeEnum(CalcEnumRow::DifferentialEnum, c.params, recording.get());
        const auto& d = AsDifferential(made);
        EXPECT_EQ(d.Length(), c.width) << Kel::String(c.params).NarrowText();
        EXPECT_EQ(d.DerivativeOrder(), c.derivative) << Kel::String(c.params).NarrowText();
        EXPECT_EQ(d.FitOrder(), c.fit) << Kel::String(c.params).NarrowText();
        // The case of 999 points and fit order 998 is the hardest on the arithmetic; one infinite
        // or NaN coefficient would spoil every steady output.
        for (const float h : Coefficients(made))
            EXPECT_TRUE(std::isfinite(h)) << Kel::String(c.params).NarrowText();
    }
}

TEST(Differential, DataTooShortToFitAndOrdersBeyondTheTable)
{
    // Two samples cannot take a fit of order 2: 0 for a derivative, the mean for order 0.
    EXPECT_EQ(RunOver(CalcEnumRow::DifferentialEnum, u"7\t1\t2", {1.0f, 4.0f}), (std::vector<float>{0, 0}));
    // Both outputs are (1 + 4) / 2 = 2.5. With width 7 over two samples no window is ever
    // complete, so only the edge hooks are tried here.
    EXPECT_EQ(RunOver(CalcEnumRow::DifferentialEnum, u"7\t0\t2", {1.0f, 4.0f}), (std::vector<float>{2.5f, 2.5f}));
    // Order 12 has no factor: 0 everywhere.
    const auto out = RunOver(CalcEnumRow::DifferentialEnum, u"13\t12\t12", RandomValues(100, 3));
    // Without this an empty output would pass the loop below. Width 13 is just enough for fit
    // order 12, so the width rule changes nothing here.
    ASSERT_EQ(out.size(), 100u);
    for (const float value : out)
        EXPECT_EQ(value, 0.0f);
}

} // namespace
