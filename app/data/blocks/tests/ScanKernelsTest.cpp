// The vector scans of the trace reducers give what the plain loops give, bit for bit, at
// every length and start, with NaNs, infinities and signed zeros among the values.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "app/data/blocks/PixelPolicies.h"
#include "app/data/blocks/SampleExtremes.h"
#include "app/data/blocks/internal/ScanKernels.h"

namespace {

using namespace KymarBlockData;

// The lengths mix multiples of 16 (64, 80) with ones that leave a tail: 100 divides by 4 but not
// by 8, and 65, 79, 1023 and 16001 do not divide by 4. None is below 64, so the special values
// planted at fixed places near both ends stay in bounds and apart.
constexpr ptrdiff_t kLengths[] = {64, 65, 79, 80, 100, 1023, 16001};

TEST(ScanKernels, VectorScansMatchThePlainLoops)
{
    // The kernels need 256-bit instructions, so the check must come before any of them is called;
    // GTEST_SKIP leaves the test at once.
    if (!scan::HaveScanAvx2())
        GTEST_SKIP() << "no 256-bit vectors on this processor";
    // A fixed seed keeps the data the same from run to run, so a failing length and variant can be
    // reproduced.
    std::mt19937 random(11);
    std::uniform_real_distribution<float> value(-1000, 1000);
    std::uniform_int_distribution<int> sample(-32768, 32767);
    for (const ptrdiff_t length : kLengths) {
        // Bit 0 of the variant picks the start offset and the sign of the infinity; variants 2 and
        // 3 add a NaN near the end, and variant 3 also fills the integer samples with their
        // largest value.
        for (int variant = 0; variant < 4; ++variant) {
            SCOPED_TRACE(testing::Message() << "length " << length << " variant " << variant);
            std::vector<float> floats(static_cast<size_t>(length) + 3);
            for (float& f : floats)
                f = value(random);
            floats[5] = -0.0f;
            floats[7] = std::numeric_limits<float>::infinity() * (variant & 1 ? 1 : -1);
            if (variant >= 2)
                floats[static_cast<size_t>(length) - 1 - variant] = std::numeric_limits<float>::quiet_NaN();
            // Odd variants start one float into the buffer, so the kernels also meet a start that
            // is not aligned to a vector; the extra elements allocated keep all length reads in
            // bounds.
            const float* from = floats.data() + (variant & 1);
            // The extremes are passed in and updated in place, so they start from the keys of the
            // widest finite range. The plain loop takes the keys of NaNs into its minimum and
            // maximum too, and the kernel has to match that as well as the returned NaN flag.
            int32_t low = OrderKeyOf(FLT_MAX);
            int32_t high = OrderKeyOf(-FLT_MAX);
            int32_t plainLow = low;
            int32_t plainHigh = high;
            bool plainNan = false;
            for (ptrdiff_t i = 0; i < length; ++i) {
                plainLow = std::min(plainLow, OrderKeyOf(from[i]));
                plainHigh = std::max(plainHigh, OrderKeyOf(from[i]));
                plainNan |= std::isnan(from[i]);
            }
            EXPECT_EQ(scan::OrderKeysAvx2(from, length, low, high), plainNan);
            EXPECT_EQ(low, plainLow);
            EXPECT_EQ(high, plainHigh);

            // Sum k collects elements k, k + 4, k + 8 and so on. The 0.5 in the first shows that
            // the kernel adds to what it is given instead of overwriting it.
            double partial[4] = {0.5, 0, 0, 0};
            double plain[4] = {0.5, 0, 0, 0};
            // Only whole groups of four are summed, while the NaN flag covers the full length.
            // With length 79 and variant 2 the NaN sits at index 76, past the last group (72 to
            // 75), so the flag is set but no sum becomes NaN.
            for (ptrdiff_t i = 0; i + 4 <= length; i += 4)
                for (int k = 0; k < 4; ++k)
                    plain[k] += from[i + k];
            scan::FourSumsAvx2(from, length, partial);
            // NaN never equals itself, so two NaN sums are accepted explicitly; otherwise equality
            // is exact, with no tolerance for additions made in another order.
            for (int k = 0; k < 4; ++k)
                EXPECT_TRUE(partial[k] == plain[k] || (std::isnan(partial[k]) && std::isnan(plain[k])))
                    << "sum " << k << ": " << partial[k] << " against " << plain[k];
            // The one-pass form gives both.
            double fused[4] = {0.5, 0, 0, 0};
            int32_t fusedLow = OrderKeyOf(FLT_MAX);
            int32_t fusedHigh = OrderKeyOf(-FLT_MAX);
            EXPECT_EQ(scan::OrderKeysFourSumsAvx2(from, length, fusedLow, fusedHigh, fused), plainNan);
            EXPECT_EQ(fusedLow, plainLow);
            EXPECT_EQ(fusedHigh, plainHigh);
            for (int k = 0; k < 4; ++k)
                EXPECT_TRUE(fused[k] == plain[k] || (std::isnan(fused[k]) && std::isnan(plain[k])))
                    << "one-pass sum " << k << ": " << fused[k] << " against " << plain[k];

            std::vector<int16_t> samples(static_cast<size_t>(length) + 1);
            // With all samples at 32767, 16001 of them bring the sum to 524304774 including the
            // starting 7, so a running total kept in 16 bits would overflow at the second sample.
            for (int16_t& s : samples)
                s = static_cast<int16_t>(variant == 3 ? 32767 : sample(random));
            const int16_t* first = samples.data() + (variant & 1);
            // The starting values must take part in the result: in variant 3 every sample is
            // 32767, so least has to stay 100 while most rises to 32767.
            int16_t least = 100;
            int16_t most = -100;
            int64_t sum = 7;
            int16_t plainLeast = least;
            int16_t plainMost = most;
            int64_t plainSum = sum;
            for (ptrdiff_t i = 0; i < length; ++i) {
                plainLeast = std::min(plainLeast, first[i]);
                plainMost = std::max(plainMost, first[i]);
                plainSum += first[i];
            }
            scan::MinMaxSumInt16Avx2(first, length, least, most, sum);
            EXPECT_EQ(least, plainLeast);
            EXPECT_EQ(most, plainMost);
            EXPECT_EQ(sum, plainSum);
            // The previous call wrote its results into these variables, so they are reset;
            // otherwise this kernel would pass without finding anything itself.
            least = 100;
            most = -100;
            scan::MinMaxInt16Avx2(first, length, least, most);
            EXPECT_EQ(least, plainLeast);
            EXPECT_EQ(most, plainMost);

            std::vector<float> converted(static_cast<size_t>(length));
            scan::FloatsOfInt16Avx2(first, length, converted.data());
            for (ptrdiff_t i = 0; i < length; ++i)
                ASSERT_EQ(converted[static_cast<size_t>(i)], static_cast<float>(first[i])) << i;
            // The expected product is formed in float from the converted sample, so the kernel
            // must round in the same way to compare equal.
            scan::ScaledFloatsOfInt16Avx2(first, length, 0.3f, converted.data());
            for (ptrdiff_t i = 0; i < length; ++i)
                ASSERT_EQ(converted[static_cast<size_t>(i)], static_cast<float>(first[i]) * 0.3f) << i;

            // Unlike the key scan, this fold passes over NaNs: a comparison with NaN is false, so
            // the running value is kept. The NaN is still reported through the return value.
            float foldLow = FLT_MAX;
            float foldHigh = -FLT_MAX;
            float plainFoldLow = foldLow;
            float plainFoldHigh = foldHigh;
            for (ptrdiff_t i = 0; i < length; ++i) {
                plainFoldHigh = from[i] > plainFoldHigh ? from[i] : plainFoldHigh;
                plainFoldLow = from[i] < plainFoldLow ? from[i] : plainFoldLow;
            }
            EXPECT_EQ(scan::FoldFloatsAvx2(from, length, foldLow, foldHigh), plainNan);
            EXPECT_EQ(foldLow, plainFoldLow);
            EXPECT_EQ(foldHigh, plainFoldHigh);
        }
    }
}

// The walk the extreme finder must agree with: the first value strictly beyond every earlier
// one, from the infinities on (so a NaN is never taken).
template <typename T>
ptrdiff_t FirstExtremeByWalk(const T* from, ptrdiff_t count, bool largest)
{
    // Stays -1 when the run is empty or holds only NaNs. The strict comparison below keeps the
    // earliest of equal values, and double holds both int16_t and float values exactly.
    ptrdiff_t at = -1;
    double best = largest ? -INFINITY : INFINITY;
    for (ptrdiff_t i = 0; i < count; ++i) {
        const double v = from[i];
        if (largest ? v > best : v < best) {
            best = v;
            at = i;
        }
    }
    return at;
}

// Every length around the vector widths and their tails, the extreme at every place, ties,
// signed zeros, NaNs and all-NaN runs: the first extreme is the walk's, with or without
// vectors on this processor.
TEST(ScanKernels, FirstExtremeIsTheFirstOfEqualExtremes)
{
    std::mt19937 random(5);
    std::uniform_int_distribution<int> small(-3, 3);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (ptrdiff_t length = 0; length <= 140; ++length) {
        // The lower bound of 1 lets length 0 run one round, so the empty run is checked too.
        for (ptrdiff_t place = 0; place < std::max<ptrdiff_t>(length, 1); ++place) {
            SCOPED_TRACE(testing::Message() << "length " << length << " extreme at " << place);
            std::vector<int16_t> samples(static_cast<size_t>(length));
            std::vector<float> floats(static_cast<size_t>(length));
            for (ptrdiff_t i = 0; i < length; ++i) {
                // Only seven distinct values are drawn, so ties are frequent; every fifth float,
                // from index 1, is a NaN.
                samples[static_cast<size_t>(i)] = static_cast<int16_t>(small(random));
                floats[static_cast<size_t>(i)] = i % 5 == 1 ? nan : static_cast<float>(small(random));
            }
            if (length > 0) {
                // The planted sample lies outside -3 to 3 and is therefore the sole extreme in one
                // direction; the other direction is decided among the small tied values. Place 4
                // gives -32768 and place 5 gives 32767.
                samples[static_cast<size_t>(place)] = static_cast<int16_t>(place % 2 ? 32767 : -32768);
                // Places divisible by 3 get a negative zero, which compares equal to 0.0f and so
                // must not displace an earlier zero. Otherwise place 4 gives -9 and place 5 gives
                // 9, overwriting any NaN there.
                floats[static_cast<size_t>(place)] = place % 3 == 0 ? -0.0f : static_cast<float>(place % 2 ? 9 : -9);
            }
            for (const bool largest : {false, true}) {
                ASSERT_EQ(FirstExtremeIndex(samples.data(), length, largest),
                          FirstExtremeByWalk(samples.data(), length, largest));
                ASSERT_EQ(FirstExtremeIndex(floats.data(), length, largest),
                          FirstExtremeByWalk(floats.data(), length, largest));
            }
        }
    }
    for (const ptrdiff_t length : {ptrdiff_t{1}, ptrdiff_t{100}}) {
        std::vector<float> none(static_cast<size_t>(length), nan);
        EXPECT_EQ(FirstExtremeIndex(none.data(), length, false), -1) << "only missing values";
        // The last element becomes the only one that is not a NaN, so it is both the smallest and
        // the largest value.
        none.back() = INFINITY;
        EXPECT_EQ(FirstExtremeIndex(none.data(), length, false), length - 1) << "an infinity is a value";
        EXPECT_EQ(FirstExtremeIndex(none.data(), length, true), length - 1);
    }
    // A whole block's run, the largest value twice, far apart.
    std::vector<int16_t> block(16000, 0);
    block[9000] = block[15999] = 7;
    block[12] = -7;
    EXPECT_EQ(FirstExtremeIndex(block.data(), 16000, true), 9000);
    EXPECT_EQ(FirstExtremeIndex(block.data(), 16000, false), 12);
}

} // namespace
