#pragma once
// What a per-pixel reducer keeps while it walks a pixel's samples, and what it hands out
// at the pixel's end: the mean, the (min, max) pair, or the (min, max, mean) triple.
// The continuous policies start each pixel from the previous pixel's last sample, so that
// neighbouring columns always join.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "app/data/blocks/internal/ScanKernels.h"
#include "app/data/interfaces/IBlockData.h"
#include "app/data/interfaces/ITraceEnums.h"
#include "platform/com/ComObject.h"

namespace KymarBlockData {

// A COM object whose copy (a Clone) starts with its own single reference.
template <typename Interface>
class CopyableComObject : public ComObject<Interface> {
protected:
    CopyableComObject() = default;
    CopyableComObject(const CopyableComObject&) : ComObject<Interface>() {}
    CopyableComObject& operator=(const CopyableComObject&) = delete;
};

struct Scaling {
    double scale = 1;
    double offset = 0;
};

inline float ScaleValue(double value, const Scaling& scaling)
{
    return static_cast<float>((value + scaling.offset) * scaling.scale);
}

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

// Minimum and maximum of float values by their order keys; with kFindNaN, true when a NaN
// was among them (without, a NaN shows as an end of the range).
// Runs this long go to the vector scans where the processor has them.
inline constexpr ptrdiff_t kVectorScanAt = 64;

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

// The sum of a run. 16-bit samples add up exactly in an integer, which vectorises; float
// samples in order, in double.
inline double SumOf(const int16_t* from, const int16_t* to)
{
    int64_t sum = 0;
    for (const int16_t* p = from; p < to; ++p)
        sum += *p;
    return static_cast<double>(sum);
}
inline double SumOf(const float* from, const float* to)
{
    double sum = 0;
    for (const float* p = from; p < to; ++p)
        sum += *p;
    return sum;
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
    ScanMinMax(from, to, low, high);
    // Four running sums: the additions need not wait for each other.
    double partial[4] = {0, 0, 0, 0};
    const ptrdiff_t count = to - from;
    ptrdiff_t i = 0;
    if (count >= kVectorScanAt && scan::HaveScanAvx2()) {
        scan::FourSumsAvx2(from, count, partial);
        i = count & ~ptrdiff_t{3};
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

template <typename T>
void EmitPair(T low, T high, const Scaling& scaling, float& first, float& second)
{
    first = ScaleValue(static_cast<double>(low), scaling);
    second = ScaleValue(static_cast<double>(high), scaling);
    if (scaling.scale < 0)
        std::swap(first, second);
}

inline double MeanOf(double sum, int32_t start, int32_t end)
{
    const int32_t count = end == start ? 1 : end - start;
    return sum / count;
}

template <typename T>
class MeanPolicy {
public:
    using Item = float;
    using Interface = IEnumFloatPixEx;

    void Reset(int32_t start)
    {
        m_sum = 0;
        m_start = start;
    }
    void Accumulate(const T* from, const T* to) { m_sum += SumOf(from, to); }
    void Emit(Item& out, int32_t end, const Scaling& scaling)
    {
        out = ScaleValue(MeanOf(m_sum, m_start, end), scaling);
        Reset(end);
    }
    bool Finish(Item& out, int32_t end, const Scaling& scaling)
    {
        const bool pending = end != m_start;
        if (pending)
            Emit(out, end, scaling);
        Reset(end);
        return pending;
    }

private:
    double m_sum = 0;
    int32_t m_start = 0;
};

// The shared state of the three min/max policies.
template <typename T, bool kContinuous, bool kMean>
class MinMaxPolicyBase {
public:
    void Reset(int32_t start)
    {
        m_low = Extremes<T>::kLargest;
        m_high = Extremes<T>::kSmallest;
        m_last = Extremes<T>::kLargest;
        m_sum = 0;
        m_start = start;
    }
    void Accumulate(const T* from, const T* to)
    {
        if (from == to)
            return;
        if constexpr (kMean)
            ScanMinMaxSum(from, to, m_low, m_high, m_sum);
        else
            ScanMinMax(from, to, m_low, m_high);
        if constexpr (kContinuous)
            m_last = to[-1];
    }

protected:
    void AfterEmit(int32_t end)
    {
        if constexpr (kContinuous) {
            if (IsMissing(m_last)) {
                m_low = Extremes<T>::kLargest;
                m_high = Extremes<T>::kSmallest;
            } else {
                m_low = m_high = m_last;
            }
        } else {
            m_low = Extremes<T>::kLargest;
            m_high = Extremes<T>::kSmallest;
        }
        m_sum = 0;
        m_start = end;
    }

    T m_low = Extremes<T>::kLargest;
    T m_high = Extremes<T>::kSmallest;
    T m_last = Extremes<T>::kLargest;
    double m_sum = 0;
    int32_t m_start = 0;
};

template <typename T>
class MinMaxContPolicy : public MinMaxPolicyBase<T, true, false> {
public:
    using Item = PairFloat;
    using Interface = IEnumPairFloatPixEx;

    void Emit(Item& out, int32_t end, const Scaling& scaling)
    {
        EmitPair(this->m_low, this->m_high, scaling, out.minimum, out.maximum);
        this->AfterEmit(end);
    }
    bool Finish(Item& out, int32_t end, const Scaling& scaling)
    {
        const bool pending = end != this->m_start;
        if (pending)
            Emit(out, end, scaling);
        this->m_start = end;
        return pending;
    }
};

template <typename T, bool kContinuous>
class MinMaxMeanPolicyOf : public MinMaxPolicyBase<T, kContinuous, true> {
public:
    using Item = TripleFloat;
    using Interface = IEnumTripleFloatPixEx;

    void Emit(Item& out, int32_t end, const Scaling& scaling)
    {
        EmitPair(this->m_low, this->m_high, scaling, out.minimum, out.maximum);
        out.mean = ScaleValue(MeanOf(this->m_sum, this->m_start, end), scaling);
        this->AfterEmit(end);
    }
    bool Finish(Item& out, int32_t end, const Scaling& scaling)
    {
        const bool pending = end != this->m_start;
        if (pending)
            Emit(out, end, scaling);
        this->Reset(end);
        return pending;
    }
};

template <typename T>
using MinMaxMeanPolicy = MinMaxMeanPolicyOf<T, false>;
template <typename T>
using MinMaxContMeanPolicy = MinMaxMeanPolicyOf<T, true>;

} // namespace KymarBlockData
