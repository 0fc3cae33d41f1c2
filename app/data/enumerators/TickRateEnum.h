#pragma once
// One value per tick of the segment: a channel sampled slower than the tick repeats each
// sample for the ticks it covers. Only Next, Reset and Clone work.
#include <algorithm>
#include <cmath>

#include "app/data/enumerators/EnumSupport.h"
#include "platform/com/ComObject.h"

namespace ValueEnums {

template <typename Sample, typename Out, typename Value>
class TickRateWalk final : public ComObject<typename EnumInterfaces<Out>::Ex> {
    using Ex = typename EnumInterfaces<Out>::Ex;
    using Base = ComObject<Ex>;

public:
    // Ticks [first, last) of the segment.
    TickRateWalk(BlockDataBase& block, Value value, int32_t first, int32_t last)
        : m_lock(block), m_value(value), m_step(block.Header().samplesPerTick)
    {
        const int64_t start = std::max(first, 0);
        m_left = std::max<int64_t>(int64_t{last} - start, 0);
        // The phase is the part of the current sample still to come; it lies in (0, 1],
        // so a walk that starts on a sample boundary starts with that sample, as a walk
        // from tick 0 reaches it.
        m_phase = 1 - block.Header().sampleOffset - m_step * static_cast<double>(start);
        const double whole = std::ceil(m_phase) - 1;
        if (std::isfinite(whole)) {
            m_current = static_cast<int64_t>(std::clamp(-whole, -1.0, 1e15));
            m_phase -= whole;
        }
        // A header that cannot be walked delivers nothing.
        if (!(std::isfinite(m_step) && m_step >= 0 && std::isfinite(m_phase)))
            m_left = 0;
        m_startCurrent = m_current;
        m_startPhase = m_phase;
        m_startLeft = m_left;
    }

    HRESULT Next(int32_t count, Out* values, int32_t* fetched) override
    {
        if (!values && count > 0)
            return E_POINTER;
        const int64_t wanted = std::min<int64_t>(std::max(count, 0), m_left);
        const auto* samples = reinterpret_cast<const Sample*>(m_lock.Block().SampleBytes());
        const int64_t available = m_lock.Block().AvailableSamples();
        int64_t written = 0;
        while (written < wanted && m_current >= 0 && m_current < available) {
            values[written++] = static_cast<Out>(m_value(samples[m_current]));
            m_phase -= m_step;
            if (m_phase <= 0) {
                // Below a sample per tick this is one step; above, the tick's samples are passed.
                const double steps = std::floor(-m_phase) + 1;
                m_phase += steps;
                m_current += steps <= static_cast<double>(available) ? static_cast<int64_t>(steps) : available + 1;
            }
        }
        if (fetched)
            *fetched = static_cast<int32_t>(written);
        m_left -= written;
        return written == count || m_lock.Block().IsLive() ? S_OK : S_FALSE;
    }
    HRESULT Skip(int32_t, int32_t* skipped) override
    {
        if (skipped)
            *skipped = 0;
        return E_NOTIMPL;
    }
    HRESULT Reset() override
    {
        m_current = m_startCurrent;
        m_phase = m_startPhase;
        m_left = m_startLeft;
        return S_OK;
    }
    HRESULT Clone(Ex** copy) override
    {
        if (!copy)
            return E_POINTER;
        *copy = new TickRateWalk(*this);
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

private:
    TickRateWalk(const TickRateWalk& other)
        : Base(), m_lock(other.m_lock), m_value(other.m_value), m_step(other.m_step), m_current(other.m_current),
          m_phase(other.m_phase), m_left(other.m_left), m_startCurrent(other.m_startCurrent),
          m_startPhase(other.m_startPhase), m_startLeft(other.m_startLeft)
    {
    }

    BlockLock m_lock;
    Value m_value;
    double m_step;
    int64_t m_current = 0;
    double m_phase = 0;
    int64_t m_left = 0;
    int64_t m_startCurrent = 0;
    double m_startPhase = 0;
    int64_t m_startLeft = 0;
};

template <typename Sample, typename Out>
using EnumAtTickRate = TickRateWalk<Sample, Out, Unscaled<Sample>>;
template <typename Sample, typename Out>
using EnumAtTickRateScaled = TickRateWalk<Sample, Out, Scaled<Sample>>;
template <typename Out>
using Enum12BitAtTickRate = TickRateWalk<int16_t, Out, Times16>;
template <typename Out>
using Enum12BitAtTickRateScaled = TickRateWalk<int16_t, Out, Scaled<int16_t>>;

} // namespace ValueEnums
