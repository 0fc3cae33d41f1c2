// The noise enumerators: values tied to the seed and the record tick, whatever the reading
// order, and their distributions.
#include <cmath>

#include "calc/enums/tests/EnumTestSupport.h"

namespace calc_enums_test {

namespace {

// U(seed, k) of an implementation of the pseudo-DES hash written apart from this one.
TEST(NoiseTest, TheUniformValuesMatchTheFixture)
{
    // Both results are compared exactly, without a tolerance; the last row takes both inputs at
    // their 32-bit maximum.
    const struct {
        uint32_t seed;
        uint32_t k;
        uint32_t hashed;
        float uniform;
    } fixture[] = {
        {1, 1, 0x509C0C23u, 0.21912038326263428f},          {1, 2, 0x161A6415u, 0.20617926120758057f},
        {7, 1, 0x5B470955u, 0.5549722909927368f},           {7, 100, 0x0966B055u, 0.8022562265396118f},
        {99, 12345, 0xB81B74D2u, 0.21450257301330566f},     {0xFFFFFFFFu, 0xFFFFFFFFu, 0x1C857E83u, 0.04292333126068115f},
    };
    for (const auto& f : fixture) {
        EXPECT_EQ(ArithEnums::Psdes(f.seed, f.k), f.hashed) << f.seed << "/" << f.k;
        EXPECT_EQ(ArithEnums::Ran4Uniform(f.seed, f.k), f.uniform) << f.seed << "/" << f.k;
    }
}

// Runs its tests once for each noise row, on one record of 331 ticks whose segments start at ticks
// 0, 101 and 251.
class NoiseByTick : public ::testing::TestWithParam<CalcEnumRow> {
protected:
    void SetUp() override
    {
        recording = calc_test::MakeRecording();
        // An odd first segment: the second starts at an odd record tick.
        recording->AddRecord({101, 150, 80});
    }
    // The noise takes no sources, and the text 7 is its seed, so enumerators made here must agree
    // sample for sample.
    Made Started(int32_t segment)
    {
        Made made = MakeEnum(GetParam(), u"7", recording.get());
        EXPECT_EQ(StartOn(made.calc, {}, {}, segment), S_OK);
        return made;
    }
    Kel::COMPtr<calc_test::FakeRecording> recording;
};

TEST_P(NoiseByTick, EveryRecordTickHasOneValueWhateverTheReadingOrder)
{
    Made whole = Started(0);
    // One read across all three segments is the reference for the partial reads below. It also
    // shows that the output does not stop at a segment's end.
    const std::vector<float> all = Pull(whole.values, 331, 331);
    ASSERT_EQ(all.size(), 331u);
    // Segment by segment.
    int32_t tick = 0;
    for (int32_t segment = 0; segment < 3; ++segment) {
        const int32_t length = recording->Segments()[static_cast<size_t>(segment)].length;
        Made part = Started(segment);
        int32_t position = -1;
        part.values->GetPosition(&position);
        EXPECT_EQ(position, tick);
        // Steps of 7 put the call boundaries at other ticks than in the reference: 101 samples are
        // 14 full reads and one of 3.
        const std::vector<float> values = Pull(part.values, length, 7);
        EXPECT_TRUE(SameSamples(values, {all.begin() + tick, all.begin() + tick + length})) << segment;
        tick += length;
    }
    // Back by 40 from inside the second segment.
    Made moved = Started(1);
    // Segment 1 starts at tick 101, so 60 samples lead to 161 and the skip back to 121. The next
    // 100 must equal reference samples 121 to 220.
    Pull(moved.values, 60, 60);
    int32_t skipped = 0;
    EXPECT_EQ(moved.values->Skip(-40, &skipped), S_OK);
    EXPECT_EQ(skipped, -40);
    EXPECT_TRUE(SameSamples(Pull(moved.values, 100, 13), {all.begin() + 121, all.begin() + 221}));
    // Reset: the start of the record, not of the segment.
    EXPECT_EQ(moved.values->Reset(), S_OK);
    EXPECT_TRUE(SameSamples(Pull(moved.values, 30, 30), {all.begin(), all.begin() + 30}));
    // Another seed, other values.
    Made other = MakeEnum(GetParam(), u"8", recording.get());
    StartOn(other.calc, {});
    EXPECT_FALSE(SameSamples(Pull(other.values, 30, 30), {all.begin(), all.begin() + 30}));
}

INSTANTIATE_TEST_SUITE_P(Both, NoiseByTick, ::testing::Values(CalcEnumRow::Random, CalcEnumRow::GaussianNoise));

// A million samples come from a record of only 1000 ticks, so the noise runs on past the record's
// end. The seeds are fixed, so the sums do not vary by chance from run to run.
TEST(NoiseTest, UniformNoiseIsUniformAndNormalNoiseNormal)
{
    auto recording = calc_test::MakeRecording();
    recording->AddRecord({1000});
    constexpr int32_t kCount = 1000000;
    Made uniform = MakeEnum(CalcEnumRow::Random, u"3", recording.get());
    ASSERT_EQ(StartOn(uniform.calc, {}), S_OK);
    const std::vector<float> u = Pull(uniform.values, kCount, 16000);
    double sum = 0;
    for (float value : u) {
        ASSERT_GE(value, -1.0f);
        ASSERT_LT(value, 1.0f);
        sum += value;
    }
    // Uniform values on [-1, 1) have a standard deviation of about 0.577, so the mean of a million
    // strays by about 0.0006; the tolerance is over eight times that.
    EXPECT_NEAR(sum / kCount, 0, 0.005);

    Made normal = MakeEnum(CalcEnumRow::GaussianNoise, u"3", recording.get());
    ASSERT_EQ(StartOn(normal.calc, {}), S_OK);
    const std::vector<float> g = Pull(normal.values, kCount, 16000);
    double total = 0;
    double squares = 0;
    for (float value : g) {
        total += value;
        // Widening before the multiplication keeps the square from being rounded to float.
        squares += double{value} * value;
    }
    const double mean = total / kCount;
    EXPECT_NEAR(mean, 0, 0.005);
    // The mean of the squares less the squared mean is the variance, expected to be 1.
    EXPECT_NEAR(squares / kCount - mean * mean, 1, 0.01);
}

TEST(NoiseTest, WithoutASeedTheSeedIsOne)
{
    auto recording = calc_test::MakeRecording();
    recording->AddRecord({100});
    Made made = MakeEnum(CalcEnumRow::Random, u"", recording.get());
    ASSERT_EQ(StartOn(made.calc, {}), S_OK);
    float first = 0;
    int32_t fetched = 0;
    made.values->Next(1, &first, &fetched);
    // U(1, 1) is about 0.21912, so the first sample is 2 * 0.21912 - 1, about -0.56176. Record
    // tick 0 thus goes with k = 1, not 0.
    EXPECT_EQ(first, 2 * ArithEnums::Ran4Uniform(1, 1) - 1);
}

} // namespace

} // namespace calc_enums_test
