#pragma once
// The rule every trace shares on its way from samples to pixel columns: a column's lowest
// and highest samples, folded run by run. A missing sample, or none at all, makes the
// column a gap; a drawn column hands its range on, so that the next column's line starts
// where this one's ends and neighbours always join.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>

#include "app/data/blocks/internal/ScanKernels.h"
#include "app/data/interfaces/IBlockData.h"

namespace KymarBlockData {

template <typename T>
struct Extremes {
    static constexpr T kLargest = std::numeric_limits<T>::max();
    static constexpr T kSmallest = std::numeric_limits<T>::lowest();
};
template <>
struct Extremes<float> {
    static constexpr float kLargest = FLT_MAX;
    static constexpr float kSmallest = -FLT_MAX;
};

// Float bits as an integer that sorts like the float (NaNs beyond the infinities), so that
// minimum and maximum run as integer operations, which vectorise.
inline int32_t OrderKey(int32_t bits) { return bits ^ ((bits >> 31) & 0x7FFFFFFF); }
inline int32_t OrderKeyOf(float value)
{
    int32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return OrderKey(bits);
}
inline float FloatOfOrderKey(int32_t key)
{
    const int32_t bits = OrderKey(key);
    float value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Runs this long go to the vector scans where the processor has them.
inline constexpr ptrdiff_t kVectorScanAt = 64;

// Minimum and maximum of float values by their order keys; with kFindNaN, true when a NaN
// was among them (without, a NaN shows as an end of the range).
template <bool kFindNaN = true>
inline bool ScanOrderKeys(const float* from, ptrdiff_t count, int32_t& low, int32_t& high)
{
    if (count >= kVectorScanAt && scan::HaveScanAvx2())
        return scan::OrderKeysAvx2(from, count, low, high) && kFindNaN;
    int32_t mn = low;
    int32_t mx = high;
    uint32_t nan = 0;
    for (ptrdiff_t i = 0; i < count; ++i) {
        int32_t bits = 0;
        std::memcpy(&bits, from + i, sizeof bits);
        const int32_t key = OrderKey(bits);
        mn = key < mn ? key : mn;
        mx = key > mx ? key : mx;
        if constexpr (kFindNaN)
            nan |= (static_cast<uint32_t>(bits) & 0x7FFFFFFFu) > 0x7F800000u ? 1u : 0u;
    }
    low = mn;
    high = mx;
    return nan != 0;
}

// Minimum and maximum of a run. For float samples a NaN becomes the minimum and stays it
// for the rest of the pixel, and never the maximum.
inline void ScanMinMax(const int16_t* from, const int16_t* to, int16_t& low, int16_t& high)
{
    if (to - from >= kVectorScanAt && scan::HaveScanAvx2()) {
        scan::MinMaxInt16Avx2(from, to - from, low, high);
        return;
    }
    int16_t mn = low;
    int16_t mx = high;
    for (const int16_t* p = from; p < to; ++p) {
        mn = *p < mn ? *p : mn;
        mx = *p > mx ? *p : mx;
    }
    low = mn;
    high = mx;
}
inline void ScanMinMaxSlow(const float* from, const float* to, float& low, float& high)
{
    float mn = low;
    float mx = high;
    bool anyNan = std::isnan(mn);
    for (const float* p = from; p < to; ++p) {
        const float v = *p;
        mn = v < mn ? v : mn;
        mx = v > mx ? v : mx;
        anyNan |= v != v;
    }
    low = anyNan ? std::numeric_limits<float>::quiet_NaN() : mn;
    high = mx;
}

inline void ScanMinMax(const float* from, const float* to, float& low, float& high);

// Minimum, maximum and sum of a run in one pass over the samples. 16-bit samples add up
// in 32-bit pieces that cannot overflow; float samples in order, in double.
inline void ScanMinMaxSum(const int16_t* from, const int16_t* to, int16_t& low, int16_t& high, double& sum)
{
    constexpr ptrdiff_t kPiece = 32768;
    if (to - from >= kVectorScanAt && scan::HaveScanAvx2()) {
        int64_t exact = 0;
        scan::MinMaxSumInt16Avx2(from, to - from, low, high, exact);
        sum += static_cast<double>(exact);
        return;
    }
    int16_t mn = low;
    int16_t mx = high;
    int64_t total = 0;
    while (from < to) {
        const ptrdiff_t count = std::min<ptrdiff_t>(to - from, kPiece);
        int32_t piece = 0;
        for (ptrdiff_t i = 0; i < count; ++i) {
            const int16_t v = from[i];
            mn = v < mn ? v : mn;
            mx = v > mx ? v : mx;
            piece += v;
        }
        total += piece;
        from += count;
    }
    low = mn;
    high = mx;
    sum += static_cast<double>(total);
}
inline void ScanMinMaxSum(const float* from, const float* to, float& low, float& high, double& sum)
{
    // Four running sums: the additions need not wait for each other.
    double partial[4] = {0, 0, 0, 0};
    const ptrdiff_t count = to - from;
    ptrdiff_t i = 0;
    if (count >= kVectorScanAt && scan::HaveScanAvx2() && !std::isnan(low)) {
        // One pass for the range and the sums; a NaN among the values takes the careful
        // way for the range, which keeps it the minimum.
        int32_t mn = OrderKeyOf(low);
        int32_t mx = OrderKeyOf(high);
        if (scan::OrderKeysFourSumsAvx2(from, count, mn, mx, partial)) {
            ScanMinMaxSlow(from, to, low, high);
        } else {
            low = FloatOfOrderKey(mn);
            high = FloatOfOrderKey(mx);
        }
        i = count & ~ptrdiff_t{3};
    } else {
        ScanMinMax(from, to, low, high);
        if (count >= kVectorScanAt && scan::HaveScanAvx2()) {
            scan::FourSumsAvx2(from, count, partial);
            i = count & ~ptrdiff_t{3};
        }
    }
    for (; i + 4 <= count; i += 4) {
        partial[0] += from[i];
        partial[1] += from[i + 1];
        partial[2] += from[i + 2];
        partial[3] += from[i + 3];
    }
    for (; i < count; ++i)
        partial[0] += from[i];
    sum += (partial[0] + partial[1]) + (partial[2] + partial[3]);
}

// A NaN in the run (or already the minimum) takes the careful way, which keeps it the minimum.
inline void ScanMinMax(const float* from, const float* to, float& low, float& high)
{
    if (std::isnan(low)) {
        ScanMinMaxSlow(from, to, low, high);
        return;
    }
    int32_t mn = OrderKeyOf(low);
    int32_t mx = OrderKeyOf(high);
    if (ScanOrderKeys(from, to - from, mn, mx)) {
        ScanMinMaxSlow(from, to, low, high);
        return;
    }
    low = FloatOfOrderKey(mn);
    high = FloatOfOrderKey(mx);
}

// A column's (low, high), folded from its runs of samples.
template <typename T>
class ColumnRange {
public:
    T Low() const { return m_low; }
    T High() const { return m_high; }

    void Reset()
    {
        m_low = Extremes<T>::kLargest;
        m_high = Extremes<T>::kSmallest;
    }
    // For float samples a NaN becomes the low end and stays it until the column is reset.
    void Fold(const T* from, const T* to) { ScanMinMax(from, to, m_low, m_high); }
    // A range folded elsewhere by the same rule, from this one's.
    void Take(T low, T high)
    {
        m_low = low;
        m_high = high;
    }
    // The same, with the run's sum added to sum.
    void Fold(const T* from, const T* to, double& sum) { ScanMinMaxSum(from, to, m_low, m_high, sum); }

    // A missing sample (an infinity shows as an end) or no sample at all.
    bool IsGap() const { return IsMissing(m_low) || IsMissing(m_high) || m_low > m_high; }

    // Ends a column: true, with its range, when it is drawn; the next column then starts
    // from this one's range turned round, so its line reaches back to this one. A gap
    // starts the next column afresh.
    bool Close(T& low, T& high)
    {
        if (IsGap()) {
            Reset();
            return false;
        }
        low = m_low;
        high = m_high;
        std::swap(m_low, m_high);
        return true;
    }

    // The continuous pixels' join: the next pixel starts at this one's last sample.
    void StartFrom(T last)
    {
        if (IsMissing(last))
            Reset();
        else
            m_low = m_high = last;
    }

private:
    T m_low = Extremes<T>::kLargest;
    T m_high = Extremes<T>::kSmallest;
};

// A short last column, of width samples of which missing are not there, stands when at
// least half of it is there.
inline bool ShortColumnStands(double missing, double width) { return !(width < 2 * missing); }

} // namespace KymarBlockData
