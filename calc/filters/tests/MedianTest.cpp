// The median filter: a small run with both edges, spikes removed, the length rules, a random
// run against numpy's medians bit for bit, and windows holding NaN.
#include "calc/filters/MedianFilter.h"
#include "calc/filters/tests/FilterTestSupport.h"

namespace {

using namespace filter_test;

// With length 5 the full windows have the medians 6, 3 and 7. The first also fills the two
// positions before it and the last the two after it, giving 6 6 6 3 7 7 7.
TEST(Median, EdgesRepeatTheFirstAndTheLastFullWindowsMedians)
{
    for (const int32_t block : kBlocks) {
        EXPECT_EQ(RunOver(CalcEnumRow::MedianFilter, u"5", {6, 2, 9, 1, 7, 3, 8}, block),
                  (std::vector<float>{6, 6, 6, 3, 7, 7, 7}));
        EXPECT_EQ(RunOver(CalcEnumRow::MedianFilter, u"3", {5, 1, 9, 2, 8}, block), (std::vector<float>{5, 5, 2, 8, 8}));
    }
}

TEST(Median, SpikesOfTwoSamplesAreAbsentWithLengthFive)
{
    std::vector<float> x(100, 1.0f);
    for (const float height : {1e30f, -1e30f, 50.0f}) {
        // Two spikes fill at most two of the five places in a window, so the middle one is still 1
        // whatever the height or sign.
        x[40] = x[41] = height;
        const auto out = RunOver(CalcEnumRow::MedianFilter, u"5", x);
        for (size_t i = 2; i + 2 < out.size(); ++i)
            EXPECT_EQ(out[i], 1.0f) << i << " height " << height;
    }
}

// An even length goes up to the next odd one, 4 to 5, and the result is held between 3 and 255;
// 256 therefore ends at 255. No Start is needed, since SetParams settles the length.
TEST(Median, LengthRules)
{
    auto recording = calc_test::MakeRecording();
    for (const auto& [params, length] : std::vector<std::pair<std::u16string, int32_t>>{
             {u"300", 255}, {u"4", 5}, {u"1", 3}, {u"", 3}, {u"255", 255}, {u"256", 255}}) {
        const auto made = MakeEnum(CalcEnumRow::MedianFilter, params, recording.get());
        EXPECT_EQ(made.flags, 0x20000000);
        EXPECT_EQ(static_cast<MedianFilter::Enum*>(made.calc.get())->Length(), length)
            << Kel::String(std::u16string_view(params)).NarrowText();
    }
}

TEST(Median, RandomRunsEqualNumpysMediansBitForBit)
{
    const auto input = AsFloats(ReadFixture("median_input.txt"));
    for (const auto& [params, fixture] :
         std::vector<std::pair<std::u16string, std::string>>{{u"5", "median_5.txt"}, {u"31", "median_31.txt"}}) {
        const auto expected = AsFloats(ReadFixture(fixture));
        for (const int32_t block : kBlocks)
            EXPECT_TRUE(SameBits(RunOver(CalcEnumRow::MedianFilter, params, input, block), expected))
                << fixture << " block " << block;
    }
}

// The plain < treats NaN as equal to every number, which is no valid ordering to select a median
// by. MedianLess puts NaN last and keeps it not less than itself.
TEST(Median, NaNRanksAboveEveryNumber)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE(MedianFilter::MedianLess(1e30f, nan));
    EXPECT_FALSE(MedianFilter::MedianLess(nan, 1e30f));
    EXPECT_FALSE(MedianFilter::MedianLess(nan, nan));
    // One NaN of five: the median of the others' order, whatever the window's order.
    const auto out = RunOver(CalcEnumRow::MedianFilter, u"5", {3, nan, 1, 2, 5, 4, 0});
    ASSERT_EQ(out.size(), 7u);
    // The window 3, NaN, 1, 2, 5 sorts to 1, 2, 3, 5, NaN. The next one, NaN, 1, 2, 5, 4, has 4 in
    // the middle.
    EXPECT_EQ(out[2], 3.0f);
    EXPECT_EQ(out[3], 4.0f);
    const auto many = RunOver(CalcEnumRow::MedianFilter, u"5", {nan, nan, nan, 1, 2, nan, nan, nan});
    // Three of the five values in this window are NaN, so the middle rank is a NaN too.
    EXPECT_TRUE(std::isnan(many[3]));
}

} // namespace
