/*
 * Delivers the stored samples of a block one by one, converted to the output type. The position is
 * an absolute sample index, and reading, skipping and the end distance measure it against a limit
 * worked out anew on each call. That limit follows the samples available in the block, so a walk
 * that ran dry can go on later, and the status codes tell the caller whether the block is still
 * live.
 */
#pragma once
// One value per stored sample, between two sample indices. The limit is the last index or
// the samples available now, whichever is lower, so a live block grows under the walk.
#include <algorithm>
#include <type_traits>

#include "app/data/enumerators/EnumSupport.h"
#include "platform/com/ComObject.h"

namespace ValueEnums {

template <typename Sample, typename Out, typename Value>
class SampleRateWalk final
    : public ComObject<ComInterface<typename EnumInterfaces<Out>::Pix, typename EnumInterfaces<Out>::Ex>> {
    using Ex = typename EnumInterfaces<Out>::Ex;
    using Base = ComObject<ComInterface<typename EnumInterfaces<Out>::Pix, Ex>>;

public:
    // Samples [first, last).
    SampleRateWalk(BlockDataBase& block, Value value, int32_t first, int32_t last)
        : m_lock(block), m_value(value), m_last(std::max(last, 0))
    {
        // Both positions are clamped to the limit as it stands now: first 50 and last 40 with 40
        // samples available give 40. Reset returns to this stored value, however far the block
        // grows afterwards.
        const int64_t end = Limit();
        const int64_t start = std::max(first, 0);
        m_current = m_reset = start < end ? start : end;
    }

    HRESULT Next(int32_t count, Out* values, int32_t* fetched) override
    {
        if (!values && count > 0)
            return E_POINTER;
        const auto* samples = reinterpret_cast<const Sample*>(m_lock.Block().SampleBytes());
        // A negative count reads nothing, and the sum is taken in 64 bits, so a huge count cannot
        // overflow it.
        const int64_t end = std::min(m_current + std::max(count, 0), Limit());
        int64_t written = 0;
        if constexpr (std::is_same_v<Value, Unscaled<Sample>>) {
            // A stored sample narrowed at once rounds as through the double.
            for (; m_current < end; ++m_current)
                values[written++] = static_cast<Out>(samples[m_current]);
        } else {
            for (; m_current < end; ++m_current)
                values[written++] = static_cast<Out>(m_value(samples[m_current]));
        }
        if (fetched)
            *fetched = static_cast<int32_t>(written);
        // A short read of a live block is still S_OK: asking for 10 with 4 left gives 4 and S_OK,
        // but S_FALSE once the block is not live. The caller has to look at the fetched count.
        return written == count || Live() ? S_OK : S_FALSE;
    }
    HRESULT Skip(int32_t count, int32_t* skipped) override
    {
        const int64_t from = m_current;
        const int64_t target = from + count;
        const int64_t end = Limit();
        // A backward skip stops at sample 0, not at the reset position: from 10, a count of -15
        // moves by -10. Landing exactly on the limit is a full move.
        if (target >= 0 && target < end)
            m_current = target;
        else if (target < 0 && count < 1)
            m_current = 0;
        else
            m_current = end;
        const int64_t moved = m_current - from;
        if (skipped)
            *skipped = static_cast<int32_t>(moved);
        // A live block excuses only a forward skip cut short, since new samples cannot help a
        // backward one.
        return moved == count || (count > 0 && Live()) ? S_OK : S_FALSE;
    }
    HRESULT Reset() override
    {
        m_current = m_reset;
        return S_OK;
    }
    HRESULT Clone(Ex** copy) override
    {
        if (!copy)
            return E_POINTER;
        *copy = new SampleRateWalk(*this);
        return S_OK;
    }
    HRESULT GetPosition(int32_t* position) override
    {
        if (!position)
            return E_POINTER;
        *position = static_cast<int32_t>(m_current);
        return S_OK;
    }
    HRESULT GetRemaining(int32_t* count) override
    {
        if (count)
            *count = static_cast<int32_t>(Limit() - m_current);
        return Live() ? S_OK : S_FALSE;
    }
    HRESULT MayGrow(VARIANT_BOOL* answer) override
    {
        const bool live = Live();
        if (answer)
            *answer = ToVariantBool(live);
        return live ? S_OK : S_FALSE;
    }
    // Negative before the limit: position 10 with limit 100 gives -90.
    HRESULT GetDistanceFromEnd(double* distance) override
    {
        if (!distance)
            return E_POINTER;
        *distance = static_cast<double>(m_current - Limit());
        return S_OK;
    }
    HRESULT GetValueRange(double*) override { return E_NOTIMPL; }

private:
    // The base is built afresh, while position and reset position carry over, so a clone goes on
    // from where its source stands.
    SampleRateWalk(const SampleRateWalk& other)
        : Base(), m_lock(other.m_lock), m_value(other.m_value), m_last(other.m_last), m_current(other.m_current),
          m_reset(other.m_reset)
    {
    }

    int64_t Limit() const { return std::min<int64_t>(m_last, m_lock.Block().AvailableSamples()); }
    bool Live() const { return m_lock.Block().IsLive(); }

    BlockLock m_lock;
    Value m_value;
    int64_t m_last;
    int64_t m_current = 0;
    int64_t m_reset = 0;
};

template <typename Sample, typename Out>
using EnumAtSampRate = SampleRateWalk<Sample, Out, Unscaled<Sample>>;
template <typename Sample, typename Out>
using EnumAtSampRateScaled = SampleRateWalk<Sample, Out, Scaled<Sample>>;
template <typename Out>
using Enum12BitAtSampRate = SampleRateWalk<int16_t, Out, Times16>;
template <typename Out>
using Enum12BitAtSampRateScaled = SampleRateWalk<int16_t, Out, Scaled<int16_t>>;

} // namespace ValueEnums
