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

#include "app/data/interfaces/IBlockData.h"
#include "app/data/interfaces/ITraceEnums.h"
#include "app/data/trace/ColumnRange.h"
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
        m_range.Reset();
        m_last = Extremes<T>::kLargest;
        m_sum = 0;
        m_start = start;
    }
    void Accumulate(const T* from, const T* to)
    {
        if (from == to)
            return;
        if constexpr (kMean)
            m_range.Fold(from, to, m_sum);
        else
            m_range.Fold(from, to);
        if constexpr (kContinuous)
            m_last = to[-1];
    }

protected:
    void AfterEmit(int32_t end)
    {
        if constexpr (kContinuous)
            m_range.StartFrom(m_last);
        else
            m_range.Reset();
        m_sum = 0;
        m_start = end;
    }

    ColumnRange<T> m_range;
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
        EmitPair(this->m_range.Low(), this->m_range.High(), scaling, out.minimum, out.maximum);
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
        EmitPair(this->m_range.Low(), this->m_range.High(), scaling, out.minimum, out.maximum);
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
