// The remover of a record's leading no-value samples.
#include <limits>

#include "calc/shift/NaNStartRemover.h"
#include "calc/shift/tests/ShiftTestSupport.h"

namespace {

using namespace shift_test;

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInfinity = std::numeric_limits<float>::infinity();

// Feeds x through a fresh remover in blocks of step. It asks for five values more than x holds, so
// output running past the source would show up in the size.
std::vector<float> Removed(const std::vector<float>& x, int32_t step = 3)
{
    auto recording = calc_test::MakeRecording();
    recording->AddRecord({static_cast<int32_t>(x.size())}, 0.01);
    auto made = MakeShiftEnum(1, u"", recording.get());
    auto source = calc_test::MakeArraySource(x);
    EXPECT_EQ(StartOn(made.calc.get(), source.source.get(), 0.01), S_OK);
    return Pull(made.values.get(), static_cast<int64_t>(x.size()) + 5, step);
}

// Compares bit patterns because NaN is unequal to itself, so vector equality would fail on samples
// passed through correctly.
bool SameBits(const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](float p, float q) {
               return std::bit_cast<uint32_t>(p) == std::bit_cast<uint32_t>(q);
           });
}

TEST(NaNStartRemover, LeadingNoValuesBecomeTheFirstValidSample)
{
    // The same results are expected for every block size, including one larger than the whole
    // input.
    for (const int32_t step : {1, 2, 7, 100}) {
        // The infinity counts as a no-value sample too, so all four leading samples become 4.
        EXPECT_EQ(Removed({kNaN, kNaN, kNaN, kInfinity, 4.0f, 5.0f}, step),
                  (std::vector<float>{4, 4, 4, 4, 4, 5}));
        // A record that starts valid keeps its later NaN: only the leading run is replaced.
        const std::vector<float> valid = {1, kNaN, 3};
        EXPECT_TRUE(SameBits(Removed(valid, step), valid));
        // 250 samples take more than two reads of kSearchRead; with no valid one among them they
        // must come out untouched.
        const std::vector<float> none(250, kNaN);
        EXPECT_TRUE(SameBits(Removed(none, step), none));
    }
    // The search stops reading after the first hundred values that hold a valid one.
    std::vector<float> late(500, 2.0f);
    // 150 leading NaNs put the first valid sample into the second hundred. The different value
    // after it, 2 against 1, shows that replacement stops at index 150.
    std::fill_n(late.begin(), 150, kNaN);
    late[150] = 1.0f;
    const auto out = Removed(late, 64);
    ASSERT_EQ(out.size(), 500u);
    EXPECT_EQ(out[0], 1.0f);
    EXPECT_EQ(out[150], 1.0f);
    EXPECT_EQ(out[151], 2.0f);
    EXPECT_EQ(out[499], 2.0f);
}

TEST(NaNStartRemover, TheSearchEndsAtItsLimitWhateverTheSampleThere)
{
    const int32_t limit = CalcEnums::NaNStartRemover::kSearchLimit;
    std::vector<float> x(static_cast<size_t>(limit) + 200, kNaN);
    // The only valid sample lies 50 past the search limit, so it must not replace the NaNs before
    // it, yet must itself still be delivered.
    x[static_cast<size_t>(limit) + 50] = 7.0f;
    const auto out = Removed(x, 100000);
    ASSERT_EQ(out.size(), x.size());
    EXPECT_TRUE(SameBits({out[0], out[static_cast<size_t>(limit)], out[static_cast<size_t>(limit) + 1]},
                         {kNaN, kNaN, kNaN}));
    EXPECT_EQ(out[static_cast<size_t>(limit) + 50], 7.0f);
}

TEST(NaNStartRemover, ALiveRecordDeliversNothingUntilAValidSampleArrives)
{
    auto recording = calc_test::MakeRecording();
    recording->AddRecord({10}, 0.01);
    auto made = MakeShiftEnum(1, u"", recording.get());
    float values[8] = {};
    int32_t fetched = -1;
    EXPECT_EQ(made.values->Next(8, values, &fetched), E_FAIL);

    auto source = calc_test::MakeArraySource({kNaN, kNaN}, false);
    ASSERT_EQ(StartOn(made.calc.get(), source.source.get(), 0.01), S_OK);
    // While the search is open the two NaNs are held back: S_OK with nothing fetched, not an end.
    EXPECT_EQ(made.values->Next(8, values, &fetched), S_OK);
    EXPECT_EQ(fetched, 0);
    // The source now holds three NaNs, 6 and 8. The two samples seen earlier must be replaced as
    // well, which gives 6 four times and then 8; S_FALSE reflects five values out of the eight
    // asked for.
    source.data->values.insert(source.data->values.end(), {kNaN, 6.0f, 8.0f});
    ASSERT_EQ(made.values->Next(8, values, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 5);
    EXPECT_EQ(std::vector<float>(values, values + 5), (std::vector<float>{6, 6, 6, 6, 8}));
}

TEST(NaNStartRemover, SkipsAndClonesKeepTheFoundReplacement)
{
    auto recording = calc_test::MakeRecording();
    recording->AddRecord({20}, 0.01);
    auto made = MakeShiftEnum(1, u"", recording.get());
    std::vector<float> x(20);
    // Samples 0 to 4 are NaN and the others equal their index, so the replacement is 5 and any
    // later value tells its position.
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = i < 5 ? kNaN : static_cast<float>(i);
    auto source = calc_test::MakeArraySource(x);
    ASSERT_EQ(StartOn(made.calc.get(), source.source.get(), 0.01), S_OK);
    int32_t moved = 0;
    EXPECT_EQ(made.values->Skip(-1, &moved), S_FALSE);
    EXPECT_EQ(made.values->Skip(3, &moved), S_OK);
    EXPECT_EQ(moved, 3);
    // Reading starts at 3: positions 3 and 4 are replaced, 5 and 6 are the source's own samples.
    EXPECT_EQ(Pull(made.values.get(), 4, 4), (std::vector<float>{5, 5, 5, 6}));
    Kel::COMPtr<ICalcEnum> copy;
    // This clone keeps its place: the original stands at 7, and the copy goes on with 7 and 8
    // without a Start.
    ASSERT_EQ(made.calc->Clone(copy.ClearForOutput()), S_OK);
    auto copyValues = Kel::Query<IEnumFloatEx>(copy.get());
    EXPECT_EQ(Pull(copyValues.get(), 2, 2), (std::vector<float>{7, 8}));
    // A clone through the value face must be started again.
    Kel::COMPtr<IEnumFloatEx> fresh;
    ASSERT_EQ(made.values->Clone(fresh.ClearForOutput()), S_OK);
    float value = 0;
    int32_t fetched = 0;
    EXPECT_EQ(fresh->Next(1, &value, &fetched), E_FAIL);
    VARIANT_BOOL complete = VARIANT_FALSE;
    EXPECT_EQ(made.values->MayGrow(&complete), E_NOTIMPL);
}

} // namespace
