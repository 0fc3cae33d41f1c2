/*
 * Steps through a block in fractional sample positions, one fixed step per output value.
 * Constructors turn the caller's range, counted in output values, into a start and an end in
 * samples, shifted by the block's sample offset. The resampling walk reads the sample its position
 * falls in and moves on by the step, and Skip keeps to the same grid of positions from the start.
 * The range walk shares that setup but answers only for a pair of limits fixed when it is made.
 */
#pragma once
// Walks for a given number of ticks per output value. The resampler picks the sample
// under each output position; the range enumerator (more than one sample per value)
// delivers no values, only its value range.
#include <algorithm>
#include <climits>
#include <cmath>

#include "app/data/enumerators/EnumSupport.h"
#include "platform/com/ComObject.h"

namespace ValueEnums {

// A double as an int32 count, saturating.
inline int32_t SaturatedCount(double value)
{
    // Only NaN differs from itself. It has to be caught first, because clamp would let it through
    // and converting it to an integer is undefined.
    if (!(value == value))
        return 0;
    return static_cast<int32_t>(std::clamp(value, static_cast<double>(INT32_MIN), static_cast<double>(INT32_MAX)));
}

// Positions are kept in samples, while counts, GetPosition and GetDistanceFromEnd are in output
// values, so the methods convert by dividing by the step. The step must be positive, or those
// divisions and the loop in Next break down.
template <typename Sample, typename Value>
class SamplerWalk final : public ComObject<IEnumFloatPix> {
public:
    // Output values [first, last) counted from tick 0, each of ticksPerValue ticks; the
    // samples per value must be positive.
    SamplerWalk(BlockDataBase& block, Value value, double ticksPerValue, double first, double last)
        : m_lock(block), m_value(value)
    {
        const BlockHeader& header = block.Header();
        // For example, 5 ticks per value at 0.5 samples per tick make a step of 2.5 samples. With
        // first 2, last 10, offset 0.5 and 40 ticks, the walk starts at 5.5 and ends at 20.5,
        // since the block's 20 samples come before the 25 asked for.
        m_step = ticksPerValue * header.samplesPerTick;
        m_position = m_start = first * m_step + header.sampleOffset;
        m_end = std::min(last * m_step, header.samplesPerTick * static_cast<double>(header.tickCount)) +
                header.sampleOffset;
    }

    HRESULT Next(int32_t count, float* values, int32_t* fetched) override
    {
        if (!values && count > 0)
            return E_POINTER;
        const auto* samples = reinterpret_cast<const Sample*>(m_lock.Block().SampleBytes());
        const double available = m_lock.Block().AvailableSamples();
        int32_t written = 0;
        while (m_position < m_end && written < count) {
            // Positions 5.5, 8, 10.5 and 13 read samples 5, 8, 10 and 13. An offset below zero can
            // put a position before the block, and that reads sample 0.
            const double index = std::max(std::trunc(m_position), 0.0);
            // The position stays on the sample that is not there yet, so a later call resumes with
            // it once the block has grown.
            if (index >= available)
                break;
            values[written++] = static_cast<float>(m_value(samples[static_cast<size_t>(index)]));
            m_position += m_step;
        }
        if (fetched)
            *fetched = written;
        return written == count || Live() ? S_OK : S_FALSE;
    }
    HRESULT Skip(int32_t count, int32_t* skipped) override
    {
        const double from = m_position;
        // The target is checked against the end of the range, not against the samples available,
        // so a skip may land where Next has nothing to deliver yet.
        const double to = from + count * m_step;
        // The first value position at or past the end.
        const double past = m_start + std::ceil((m_end - m_start) / m_step) * m_step;
        double moved = 0;
        HRESULT hr = S_OK;
        // With start 5.5, end 20.5 and step 2.5, skipping 10 from 15.5 parks the position at 20.5
        // and reports 2. Parking on the grid lets a later backward skip land on the same positions
        // as before.
        if (to >= m_end) {
            m_position = past;
            moved = std::max(std::floor((m_position - from) / m_step), 0.0);
            hr = Live() ? S_OK : S_FALSE;
        } else if (to < m_start) {
            // Going back 5 from 10.5 with the start at 5.5 stops there and reports -2. This is
            // S_FALSE for a live block too, as growth adds nothing before the start.
            m_position = m_start;
            moved = std::min(std::floor((m_start - from) / m_step), 0.0);
            hr = S_FALSE;
        } else {
            m_position = to;
            // Coming back from beyond the end, the move is measured from the parking position, so
            // it counts whole values of the grid.
            if (from >= m_end)
                moved = std::floor((to - past) / m_step);
            else if (from < m_start)
                moved = std::floor((to - m_start) / m_step);
            else
                moved = count;
        }
        if (skipped)
            *skipped = SaturatedCount(moved);
        return hr;
    }
    HRESULT Reset() override
    {
        m_position = m_start;
        return S_OK;
    }
    HRESULT Clone(IEnumFloatEx** copy) override
    {
        if (!copy)
            return E_POINTER;
        *copy = new SamplerWalk(*this);
        return S_OK;
    }
    HRESULT GetPosition(int32_t* position) override
    {
        // Counted from the walk's own start, not from tick 0: position 10.5 with start 5.5 and
        // step 2.5 is value 2.
        if (!position)
            return E_POINTER;
        *position = SaturatedCount(std::floor((m_position - m_start) / m_step));
        return S_OK;
    }
    HRESULT GetRemaining(int32_t*) override { return E_NOTIMPL; }
    HRESULT MayGrow(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT GetDistanceFromEnd(double* distance) override
    {
        // In output values and possibly fractional, negative before the end: 5.5 against 20.5 at
        // step 2.5 gives -6.
        if (!distance)
            return E_POINTER;
        *distance = (m_position - m_end) / m_step;
        return S_OK;
    }
    HRESULT GetValueRange(double*) override { return E_NOTIMPL; }

private:
    SamplerWalk(const SamplerWalk& other)
        : ComObject<IEnumFloatPix>(), m_lock(other.m_lock), m_value(other.m_value), m_step(other.m_step), m_position(other.m_position),
          m_start(other.m_start), m_end(other.m_end)
    {
    }

    bool Live() const { return m_lock.Block().IsLive(); }

    BlockLock m_lock;
    Value m_value;
    double m_step = 1;      // samples per value
    double m_position = 0;  // sample positions
    double m_start = 0;
    double m_end = 0;
};

template <typename Sample>
class RangeWalk final : public ComObject<IEnumFloatPix> {
public:
    // The value range must point to two doubles, low then high. They are read here without a null
    // check and the pointer is not kept, so the caller has to check it beforehand.
    RangeWalk(BlockDataBase& block, const Scaled<Sample>& scaling, double ticksPerValue, double first, double last,
              const double* valueRange)
        : m_lock(block), m_scaling(scaling)
    {
        const BlockHeader& header = block.Header();
        m_step = ticksPerValue * header.samplesPerTick;
        m_position = m_start = first * m_step + header.sampleOffset;
        m_end = std::min(last * m_step, header.samplesPerTick * static_cast<double>(header.tickCount)) +
                header.sampleOffset;
        m_low = ToInt16(valueRange[0]);
        m_high = ToInt16(valueRange[1]);
        m_available = block.AvailableSamples();
    }

    // The count is cleared even though the call fails, so a caller that ignores the status sees no
    // values.
    HRESULT Next(int32_t, float*, int32_t* fetched) override
    {
        if (fetched)
            *fetched = 0;
        return E_NOTIMPL;
    }
    HRESULT Skip(int32_t, int32_t* skipped) override
    {
        if (skipped)
            *skipped = 0;
        return E_NOTIMPL;
    }
    HRESULT Reset() override
    {
        m_position = m_start;
        return S_OK;
    }
    HRESULT Clone(IEnumFloatEx** copy) override
    {
        if (!copy)
            return E_POINTER;
        *copy = new RangeWalk(*this);
        return S_OK;
    }
    HRESULT GetPosition(int32_t* position) override
    {
        if (position)
            *position = 0;
        return E_NOTIMPL;
    }
    HRESULT GetRemaining(int32_t*) override { return E_NOTIMPL; }
    HRESULT MayGrow(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT GetDistanceFromEnd(double*) override { return E_NOTIMPL; }
    HRESULT GetValueRange(double* range) override
    {
        if (!range)
            return E_POINTER;
        // These are the limits given at construction after narrowing to 16 bits, not the extremes
        // of the samples.
        range[0] = m_low;
        range[1] = m_high;
        return S_OK;
    }

private:
    RangeWalk(const RangeWalk& other)
        : ComObject<IEnumFloatPix>(), m_lock(other.m_lock), m_scaling(other.m_scaling), m_step(other.m_step), m_position(other.m_position),
          m_start(other.m_start), m_end(other.m_end), m_low(other.m_low), m_high(other.m_high),
          m_available(other.m_available)
    {
    }

    static int16_t ToInt16(double value)
    {
        // NaN becomes 0, values outside the 16-bit range saturate, and the cast drops the
        // fraction: 40000 gives 32767 and -1.9 gives -1.
        if (!(value == value))
            return 0;
        return static_cast<int16_t>(std::clamp(value, static_cast<double>(INT16_MIN), static_cast<double>(INT16_MAX)));
    }

    BlockLock m_lock;
    Scaled<Sample> m_scaling;
    double m_step = 1;
    double m_position = 0;
    double m_start = 0;
    double m_end = 0;
    int16_t m_low = 0;
    int16_t m_high = 0;
    uint32_t m_available = 0;
};

template <typename Sample>
using EnumSampler = SamplerWalk<Sample, Unscaled<Sample>>;
template <typename Sample>
using EnumSamplerScaled = SamplerWalk<Sample, Scaled<Sample>>;
using Enum12BitSampler = SamplerWalk<int16_t, Times16>;
using Enum12BitSamplerScaled = SamplerWalk<int16_t, Scaled<int16_t>>;
template <typename Sample>
using EnumRangeScaled = RangeWalk<Sample>;
using Enum12BitRangeScaled = RangeWalk<int16_t>;

} // namespace ValueEnums
