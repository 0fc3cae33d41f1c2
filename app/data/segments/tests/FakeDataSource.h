/*
 * Serves reproducible sample streams through the data source interface, with the amount available
 * set by hand. A test raises produced; enumerators handed out earlier then find more samples and
 * go on where they stopped. Each enumerator keeps its own position and a reference to the source,
 * and computes its values on demand, so nothing is buffered.
 */
#pragma once
// A data source for tests and benchmarks: each channel's live enumerator gives a known
// signal (from a fixed seed) up to the ticks produced so far, as a unit's ring buffer
// would. Channels named in withoutFloat answer no float enumerator.
#include <algorithm>
#include <cstdint>
#include <set>
#include <vector>

#include "app/data/interfaces/IKymarDataSource.h"
#include "platform/com/ComObject.h"

namespace Kymar::testing {

// The known sample of a channel at an index: a mixed hash of a fixed seed.
inline int16_t KnownSample(int32_t channel, int64_t index)
{
    // Unsigned arithmetic wraps, so large indexes are well defined. The channel is mixed in above
    // bit 40 to give each channel its own signal.
    uint64_t x = 0x9E3779B97F4A7C15ull * static_cast<uint64_t>(index + 1) ^ (static_cast<uint64_t>(channel) << 40) ^
                 0x5DEECE66Dull;
    x ^= x >> 29;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 32;
    return static_cast<int16_t>(x);
}

// Dividing by 8 is exact in a float for any 16-bit value (20 gives 2.5), so tests may compare with
// plain equality.
inline float KnownFloat(int32_t channel, int64_t index) { return static_cast<float>(KnownSample(channel, index)) / 8.0f; }

class FakeDataSource final : public ComObject<IKymarDataSource> {
public:

    HRESULT EnumLiveSamples(int32_t channel, IEnumShortEx** out) override
    {
        if (!out)
            return E_POINTER;
        *out = new LiveShorts(this, channel);
        return S_OK;
    }
    HRESULT EnumLiveFloatSamples(int32_t channel, IEnumFloatEx** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (withoutFloat.count(channel))
            return E_NOTIMPL;
        *out = new LiveFloats(this, channel);
        return S_OK;
    }
    // Reports produced without any lag, so a lagging channel has fewer samples than this count.
    HRESULT GetLiveTickCount(int64_t* ticks) override
    {
        if (ticks)
            *ticks = produced;
        return S_OK;
    }

    // The ticks the unit has delivered so far; channel c lags by lag[c] (fewer samples).
    int64_t produced = 0;
    std::vector<int64_t> lag;
    std::set<int32_t> withoutFloat;
    int32_t enumeratorsMade = 0;

private:
    // Private, so an instance cannot live on the stack or be deleted from outside; it goes through
    // Release.
    ~FakeDataSource() = default;

    int64_t AvailableOf(int32_t channel) const
    {
        // Channels beyond the end of lag are not behind. With produced 30 and lag {0, 12}, channel
        // 0 has 30 samples, channel 1 has 18 and channel 2 has 30.
        const int64_t behind = channel >= 0 && static_cast<size_t>(channel) < lag.size() ? lag[static_cast<size_t>(channel)] : 0;
        return produced - behind;
    }

    template <typename Sample, typename Interface>
    class Live : public ComObject<Interface> {
    public:
        Live(FakeDataSource* source, int32_t channel) : m_source(source), m_channel(channel)
        {
            m_source->AddRef();
            ++m_source->enumeratorsMade;
        }
        // Hands out what there is and advances by that much, even when it answers S_FALSE. Asked
        // for 50 with 30 left it gives 30; a later call continues at the 31st once produced has
        // risen.
        HRESULT Next(int32_t count, Sample* values, int32_t* fetched) override
        {
            const int64_t left = m_source->AvailableOf(m_channel) - m_at;
            // The lower bound of 0 covers a lag greater than produced, where the remainder is
            // negative.
            const auto n = static_cast<int32_t>(std::max<int64_t>(0, std::min<int64_t>(count, left)));
            for (int32_t i = 0; i < n; ++i) {
                if constexpr (sizeof(Sample) == 2)
                    values[i] = KnownSample(m_channel, m_at + i);
                else
                    values[i] = KnownFloat(m_channel, m_at + i);
            }
            m_at += n;
            if (fetched)
                *fetched = n;
            return n == count ? S_OK : S_FALSE;
        }
        // Never moves the position; a nonzero count is answered with S_FALSE and 0 skipped.
        HRESULT Skip(int32_t count, int32_t* skipped) override
        {
            if (skipped)
                *skipped = 0;
            return count == 0 ? S_OK : S_FALSE;
        }
        HRESULT Reset() override { return E_NOTIMPL; }
        HRESULT Clone(Interface** copy) override
        {
            if (copy)
                *copy = nullptr;
            return E_NOTIMPL;
        }
        HRESULT GetPosition(int32_t* position) override
        {
            if (position)
                *position = static_cast<int32_t>(m_at);
            return S_OK;
        }
        // True because produced can still rise, so a short Next does not mean the end.
        HRESULT MayGrow(VARIANT_BOOL* answer) override
        {
            if (answer)
                *answer = VARIANT_TRUE;
            return S_OK;
        }

    protected:
        ~Live() override { m_source->Release(); }
        FakeDataSource* m_source;
        int32_t m_channel;
        int64_t m_at = 0;
    };
    using LiveShorts = Live<int16_t, IEnumShortEx>;
    class LiveFloats final : public Live<float, IEnumFloatEx> {
    public:
        using Live::Live;
        HRESULT GetRemaining(int32_t* count) override
        {
            if (count)
                *count = static_cast<int32_t>(m_source->AvailableOf(m_channel) - m_at);
            return S_OK;
        }
    };
};

} // namespace Kymar::testing
