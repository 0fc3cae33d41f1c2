// The vector scans of the trace reducers give what the plain loops give, bit for bit, at
// every length and start, with NaNs, infinities and signed zeros among the values.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "app/data/blocks/PixelPolicies.h"
#include "app/data/blocks/internal/ScanKernels.h"

namespace {

using namespace KymarBlockData;

constexpr ptrdiff_t kLengths[] = {64, 65, 79, 80, 100, 1023, 16001};

TEST(ScanKernels, VectorScansMatchThePlainLoops)
{
    if (!scan::HaveScanAvx2())
        GTEST_SKIP() << "no 256-bit vectors on this processor";
    std::mt19937 random(11);
    std::uniform_real_distribution<float> value(-1000, 1000);
    std::uniform_int_distribution<int> sample(-32768, 32767);
    for (const ptrdiff_t length : kLengths) {
        for (int variant = 0; variant < 4; ++variant) {
            SCOPED_TRACE(testing::Message() << "length " << length << " variant " << variant);
            std::vector<float> floats(static_cast<size_t>(length) + 3);
            for (float& f : floats)
                f = value(random);
            floats[5] = -0.0f;
            floats[7] = std::numeric_limits<float>::infinity() * (variant & 1 ? 1 : -1);
            if (variant >= 2)
                floats[static_cast<size_t>(length) - 1 - variant] = std::numeric_limits<float>::quiet_NaN();
            const float* from = floats.data() + (variant & 1);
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

            double partial[4] = {0.5, 0, 0, 0};
            double plain[4] = {0.5, 0, 0, 0};
            for (ptrdiff_t i = 0; i + 4 <= length; i += 4)
                for (int k = 0; k < 4; ++k)
                    plain[k] += from[i + k];
            scan::FourSumsAvx2(from, length, partial);
            for (int k = 0; k < 4; ++k)
                EXPECT_TRUE(partial[k] == plain[k] || (std::isnan(partial[k]) && std::isnan(plain[k])))
                    << "sum " << k << ": " << partial[k] << " against " << plain[k];

            std::vector<int16_t> samples(static_cast<size_t>(length) + 1);
            for (int16_t& s : samples)
                s = static_cast<int16_t>(variant == 3 ? 32767 : sample(random));
            const int16_t* first = samples.data() + (variant & 1);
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
            least = 100;
            most = -100;
            scan::MinMaxInt16Avx2(first, length, least, most);
            EXPECT_EQ(least, plainLeast);
            EXPECT_EQ(most, plainMost);

            std::vector<float> converted(static_cast<size_t>(length));
            scan::FloatsOfInt16Avx2(first, length, converted.data());
            for (ptrdiff_t i = 0; i < length; ++i)
                ASSERT_EQ(converted[static_cast<size_t>(i)], static_cast<float>(first[i])) << i;
            scan::ScaledFloatsOfInt16Avx2(first, length, 0.3f, converted.data());
            for (ptrdiff_t i = 0; i < length; ++i)
                ASSERT_EQ(converted[static_cast<size_t>(i)], static_cast<float>(first[i]) * 0.3f) << i;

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

} // namespace
