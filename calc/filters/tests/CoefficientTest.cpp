// The resampler's coefficient design against the fixture computed from the same formula, the
// gains it is normalised to, and the process-wide cache that shares one table per key.
#include <complex>

#include "calc/filters/Coefficients.h"
#include "calc/filters/RateEnums.h"
#include "calc/filters/tests/FilterTestSupport.h"

namespace {

using namespace filter_test;
using CalcEnumFilter::CoefficientKey;

TEST(Coefficients, EqualTheFixtureOfTheFormula)
{
    struct Case {
        CoefficientKey key;
        const char* fixture;
    };
    // The third number of a key is its tap count and the length of the table. The cases take a
    // second number of 0 and of 0.2, and both odd and even tap counts, as an even table has no
    // single middle tap.
    for (const Case& c : {Case{{0.45, 0, 79}, "coefficients_0.45_0_79.txt"},
                          Case{{0.3, 0, 40}, "coefficients_0.3_0_40.txt"},
                          Case{{0.6, 0.2, 61}, "coefficients_0.6_0.2_61.txt"}}) {
        const std::vector<double> expected = ReadFixture(c.fixture);
        const auto table = CalcEnumFilter::SharedCoefficients(c.key);
        ASSERT_EQ(table.Count(), c.key.taps) << c.fixture;
        // Checked before the loop, which runs to the table's count and would read past the end of
        // a shorter fixture.
        ASSERT_EQ(expected.size(), static_cast<size_t>(c.key.taps)) << c.fixture;
        for (int32_t i = 0; i < table.Count(); ++i)
            EXPECT_NEAR(table[i], expected[static_cast<size_t>(i)], 1e-6) << c.fixture << " at " << i;
    }
}

TEST(Coefficients, LowPassHasGainOneAtZeroAndBandPassAtItsCentre)
{
    const auto low = CalcEnumFilter::DesignCoefficients(0.2, 0, 101);
    // The plain sum of the taps is the response at frequency zero, where every phase factor is 1.
    double sum = 0;
    for (const double h : low)
        sum += h;
    EXPECT_NEAR(sum, 1.0, 1e-12);

    const auto band = CalcEnumFilter::DesignCoefficients(0.5, 0.3, 101);
    std::complex<double> response = 0;
    // The centre of the band 0.3 to 0.5 is 0.4, in units where 1 is pi radians a sample. Phases
    // count from tap 50, the middle of 101; the magnitude would be the same from another tap.
    for (size_t i = 0; i < band.size(); ++i)
        response += band[i] * std::polar(1.0, -3.14159265358979323846 * 0.4 * (static_cast<double>(i) - 50));
    EXPECT_NEAR(std::abs(response), 1.0, 1e-12);

    EXPECT_NEAR(CalcEnumFilter::BesselI0(0), 1.0, 1e-15);
    EXPECT_NEAR(CalcEnumFilter::BesselI0(6), 67.23440697647797, 1e-10);
    // Odd windows peak at 1 in the middle and fall to 1/I0(6) at the ends.
    const auto w = CalcEnumFilter::KaiserWindow(9, 6);
    EXPECT_EQ(w[4], 1.0);
    EXPECT_NEAR(w[0], 1 / 67.23440697647797, 1e-12);
    EXPECT_EQ(w[0], w[8]);
}

TEST(Coefficients, ResamplersOfOneKeyShareOneTableUntilTheLastGoes)
{
    auto recording = calc_test::MakeRecording();
    // The cache is shared by the whole process, so the test compares with the count found here and
    // does not expect an empty cache.
    const size_t before = CalcEnumFilter::CoefficientCacheSize();
    {
        auto a = MakeEnum(CalcEnumRow::Resampler, u"1\t1\t0.123\t51", recording.get());
        auto b = MakeEnum(CalcEnumRow::Resampler, u"1\t1\t0.123\t51", recording.get());
        auto c = MakeEnum(CalcEnumRow::Resampler, u"1\t1\t0.124\t51", recording.get());
        // Three enumerators add two tables: a and b have the same key, while c differs from them
        // only in 0.124 against 0.123.
        EXPECT_EQ(CalcEnumFilter::CoefficientCacheSize(), before + 2);
        auto* first = static_cast<RateEnums::Resampler*>(a.calc.get());
        auto* second = static_cast<RateEnums::Resampler*>(b.calc.get());
        EXPECT_TRUE(first->Coefficients().SharesBlockWith(second->Coefficients()));
        Kel::COMPtr<ICalcEnum> clone;
        a.calc->Clone(clone.ClearForOutput());
        // Assigning an empty Made drops the enumerators a and b. The 0.123 table then lives on
        // through the clone and the 0.124 table through c, so the count stays at before + 2.
        a = Made();
        b = Made();
        EXPECT_EQ(CalcEnumFilter::CoefficientCacheSize(), before + 2) << "the clone still holds the table";
    }
    // The end of the block released c and the clone, the last users, and each table must leave the
    // cache with its last user.
    EXPECT_EQ(CalcEnumFilter::CoefficientCacheSize(), before);
}

TEST(Coefficients, TheModulesUnloadEmptiesTheCacheWithoutTakingTablesFromTheirUsers)
{
    auto recording = calc_test::MakeRecording();
    CalcEnumFilter::CreateCoefficientCache();
    auto made = MakeEnum(CalcEnumRow::Resampler, u"1\t1\t0.321\t33", recording.get());
    EXPECT_GE(CalcEnumFilter::CoefficientCacheSize(), 1u);
    CalcEnumFilter::ClearCoefficientCache();
    EXPECT_EQ(CalcEnumFilter::CoefficientCacheSize(), 0u);
    // The resampler still filters with its own share of the table.
    auto source = calc_test::MakeArraySource(std::vector<float>(200, 1.0f));
    ASSERT_EQ(StartOn(made.calc.get(), source.source.get()), S_OK);
    const auto out = Pull(made.values.get(), 200, 13);
    ASSERT_EQ(out.size(), 200u);
    EXPECT_NEAR(out[100], 1.0f, 1e-6);
    made = Made();
    // Releasing the last user of a table the cache has already dropped must leave the count at 0,
    // neither failing nor wrapping below it.
    EXPECT_EQ(CalcEnumFilter::CoefficientCacheSize(), 0u);
    // Makes the cache again for the tests that run later in the same process.
    CalcEnumFilter::CreateCoefficientCache();
}

} // namespace
