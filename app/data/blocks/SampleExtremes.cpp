#include "app/data/blocks/SampleExtremes.h"

#include <limits>

#include "app/data/blocks/internal/ScanKernels.h"

namespace KymarBlockData {

namespace {

// Shorter runs are not worth the vectors.
constexpr ptrdiff_t kVectorRunAt = 64;

template <typename T>
ptrdiff_t FirstEqualPlain(const T* from, ptrdiff_t count, T value)
{
    for (ptrdiff_t i = 0; i < count; ++i)
        if (from[i] == value)
            return i;
    return count;
}

} // namespace

ptrdiff_t FirstExtremeIndex(const int16_t* samples, ptrdiff_t count, bool largest)
{
    if (count <= 0)
        return -1;
    int16_t low = std::numeric_limits<int16_t>::max();
    int16_t high = std::numeric_limits<int16_t>::min();
    // One pass for the extreme, then a short one for where it first is.
    if (count >= kVectorRunAt && scan::HaveScanAvx2()) {
        scan::MinMaxInt16Avx2(samples, count, low, high);
        return scan::FirstEqualInt16Avx2(samples, count, largest ? high : low);
    }
    for (ptrdiff_t i = 0; i < count; ++i) {
        low = samples[i] < low ? samples[i] : low;
        high = samples[i] > high ? samples[i] : high;
    }
    return FirstEqualPlain(samples, count, largest ? high : low);
}

ptrdiff_t FirstExtremeIndex(const float* samples, ptrdiff_t count, bool largest)
{
    if (count <= 0)
        return -1;
    // Starting from the infinities, only a run of NaNs leaves an end where no value equals it.
    float low = std::numeric_limits<float>::infinity();
    float high = -low;
    ptrdiff_t at = count;
    if (count >= kVectorRunAt && scan::HaveScanAvx2()) {
        scan::FoldFloatsAvx2(samples, count, low, high);
        at = scan::FirstEqualFloatAvx2(samples, count, largest ? high : low);
    } else {
        for (ptrdiff_t i = 0; i < count; ++i) {
            low = samples[i] < low ? samples[i] : low;
            high = samples[i] > high ? samples[i] : high;
        }
        at = FirstEqualPlain(samples, count, largest ? high : low);
    }
    return at < count ? at : -1;
}

} // namespace KymarBlockData
