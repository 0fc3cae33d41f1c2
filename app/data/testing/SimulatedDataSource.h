#pragma once
// A simulated recording unit for tests and benchmarks, never for the program: a data source
// whose live enumerators give known samples per channel up to the ticks produced so far (as
// a unit's ring buffers would), with the unit's channel set-up, and the acquisition's side
// of a run, which drives a recording's sink on the calling (user-interface) thread in
// batches of one sampling period. Nothing waits on a clock: the ticks are what the test says.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <set>
#include <utility>
#include <vector>

#include "app/data/interfaces/IBlockData.h"
#include "app/data/interfaces/IKymarData.h"
#include "app/data/interfaces/ISamplingSetup.h"
#include "base/containers/SmartPtr.h"
#include "base/time/TimeDate.h"
#include "framework/interfaces/IKymarDataSource.h"
#include "platform/com/ComObject.h"

namespace Kymar::testing {

// The known sample of a channel at an index: a mixed hash of a fixed seed.
inline int16_t KnownSample(int32_t channel, int64_t index)
{
    uint64_t x = 0x9E3779B97F4A7C15ull * static_cast<uint64_t>(index + 1) ^ (static_cast<uint64_t>(channel) << 40) ^
                 0x5DEECE66Dull;
    x ^= x >> 29;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 32;
    return static_cast<int16_t>(x);
}

inline float KnownFloat(int32_t channel, int64_t index) { return static_cast<float>(KnownSample(channel, index)) / 8.0f; }

// Ticks first (included) to end (excluded).
struct TickRange {
    int64_t first = 0;
    int64_t end = 0;
    bool Holds(int64_t tick) const { return tick >= first && tick < end; }
};

class SimulatedDataSource final : public ComObject<IKymarDataSource> {
public:
    static constexpr double kDefaultSecsPerTick = 0.001;

    SimulatedDataSource() = default;
    // A unit whose channels have these block kinds (0: no input on the channel).
    explicit SimulatedDataSource(std::vector<uint32_t> channelKinds, double secondsPerTick = kDefaultSecsPerTick)
        : kinds(std::move(channelKinds)), secsPerTick(secondsPerTick)
    {
    }

    // The sample a channel gives at a tick; floats read NaN inside the NaN stretch.
    int16_t SampleAt(int32_t channel, int64_t tick) const
    {
        if (!table.empty())
            return table[static_cast<size_t>(tick % static_cast<int64_t>(table.size()))];
        return KnownSample(channel, tick);
    }
    float FloatAt(int32_t channel, int64_t tick) const
    {
        return nanStretch.Holds(tick) ? std::numeric_limits<float>::quiet_NaN() : KnownFloat(channel, tick);
    }

    // IKymarDataSource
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
    HRESULT GetLiveTickCount(int64_t* ticks) override
    {
        if (ticks)
            *ticks = produced;
        return S_OK;
    }

    // The unit's set-up of the run (one reference), which the recording prepares its live
    // channels from.
    ISamplingSetupSource* NewChannelSetup() { return new ChannelSetup(this); }

    // The ticks the unit has delivered so far; channel c lags by lag[c] (fewer samples).
    int64_t produced = 0;
    std::vector<int64_t> lag;
    std::set<int32_t> withoutFloat;
    int32_t enumeratorsMade = 0;
    // The channel set-up: one block kind per channel, the tick period and the start.
    std::vector<uint32_t> kinds;
    double secsPerTick = kDefaultSecsPerTick;
    TimeDate startTime{1000.0, 0.0};
    // Float channels give NaN over these ticks (a gap in the signal).
    TickRange nanStretch;
    // When given, every 16-bit channel reads these samples over and over instead of the
    // known ones, copied in runs (what a benchmark wants of a unit's ring buffer).
    std::vector<int16_t> table;

private:
    ~SimulatedDataSource() override = default;

    int64_t AvailableOf(int32_t channel) const
    {
        const int64_t behind =
            channel >= 0 && static_cast<size_t>(channel) < lag.size() ? lag[static_cast<size_t>(channel)] : 0;
        return produced - behind;
    }

    void FillShorts(int32_t channel, int64_t from, int32_t count, int16_t* values) const
    {
        if (table.empty()) {
            for (int32_t i = 0; i < count; ++i)
                values[i] = KnownSample(channel, from + i);
            return;
        }
        const auto size = static_cast<int64_t>(table.size());
        for (int32_t done = 0; done < count;) {
            const int64_t at = (from + done) % size;
            const auto run = static_cast<int32_t>(std::min<int64_t>(count - done, size - at));
            std::memcpy(values + done, table.data() + at, static_cast<size_t>(run) * sizeof(int16_t));
            done += run;
        }
    }

    class ChannelSetup final : public ComObject<ISamplingSetupSource> {
    public:
        explicit ChannelSetup(SimulatedDataSource* source) : m_source(source) {}
        HRESULT GetSegmentInfo(double* seconds, TimeDate* start) override
        {
            if (seconds)
                *seconds = m_source->secsPerTick;
            if (start)
                *start = m_source->startTime;
            return S_OK;
        }
        HRESULT DescribeChannel(int32_t channel, VARIANT_BOOL* present, LiveChannelDescription* description) override
        {
            const std::vector<uint32_t>& kinds = m_source->kinds;
            const bool has = channel >= 0 && static_cast<size_t>(channel) < kinds.size() &&
                             kinds[static_cast<size_t>(channel)] != 0;
            if (present)
                *present = has ? VARIANT_TRUE : VARIANT_FALSE;
            if (has && description) {
                description->kind = kinds[static_cast<size_t>(channel)];
                description->header.samplesPerTick = 1;
            }
            return S_OK;
        }
        HRESULT GetChannelCount(int32_t* count) override
        {
            if (count)
                *count = static_cast<int32_t>(m_source->kinds.size());
            return S_OK;
        }

    private:
        ~ChannelSetup() override = default;
        Kel::COMPtr<SimulatedDataSource> m_source;
    };

    template <typename Sample, typename Interface>
    class Live : public ComObject<Interface> {
    public:
        Live(SimulatedDataSource* source, int32_t channel) : m_source(source), m_channel(channel)
        {
            ++m_source->enumeratorsMade;
        }
        HRESULT Next(int32_t count, Sample* values, int32_t* fetched) override
        {
            const int64_t left = m_source->AvailableOf(m_channel) - m_at;
            const auto n = static_cast<int32_t>(std::max<int64_t>(0, std::min<int64_t>(count, left)));
            if constexpr (sizeof(Sample) == 2) {
                m_source->FillShorts(m_channel, m_at, n, values);
            } else {
                for (int32_t i = 0; i < n; ++i)
                    values[i] = m_source->FloatAt(m_channel, m_at + i);
            }
            m_at += n;
            if (fetched)
                *fetched = n;
            return n == count ? S_OK : S_FALSE;
        }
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
        HRESULT MayGrow(VARIANT_BOOL* answer) override
        {
            if (answer)
                *answer = VARIANT_TRUE;
            return S_OK;
        }

    protected:
        ~Live() override = default;
        Kel::COMPtr<SimulatedDataSource> m_source;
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

// The acquisition's side of a run: the recording's sink hears the channel set-up, the
// start, one AddSampledData per batch of new ticks and the stop, in that order, each call
// returning before the next batch is made.
class SimulatedAcquisition {
public:
    // The period of the unit's sampling thread.
    static constexpr double kBatchSeconds = 0.05;

    SimulatedAcquisition(IKymarDataSink* sink, SimulatedDataSource* source) : m_sink(sink), m_source(source) {}
    ~SimulatedAcquisition()
    {
        if (m_running)
            Stop();
    }
    SimulatedAcquisition(const SimulatedAcquisition&) = delete;
    SimulatedAcquisition& operator=(const SimulatedAcquisition&) = delete;

    // The recording's live channels from the unit's set-up.
    HRESULT PrepareChannels()
    {
        Kel::COMPtr<ISamplingSetupSource> setup;
        setup.Attach(m_source->NewChannelSetup());
        return m_sink->PrepareChannels(setup.get());
    }

    // Sampling begins at the source's tick count; a monitoring run (recording false) keeps nothing.
    HRESULT Start(bool recording = true)
    {
        HRESULT hr = m_sink->SamplingStarted();
        if (FAILED(hr))
            return hr;
        const auto tick = static_cast<uint64_t>(m_source->produced);
        hr = m_sink->BeginSampling(m_source.get(), &m_source->startTime,
                                   static_cast<uint32_t>(tick), static_cast<uint32_t>(tick >> 32), 0,
                                   recording ? VARIANT_TRUE : VARIANT_FALSE);
        m_running = SUCCEEDED(hr);
        return hr;
    }

    // The unit delivers the ticks, then the sink is told.
    HRESULT Add(int32_t ticks)
    {
        m_source->produced += ticks;
        return m_sink->AddSampledData(ticks);
    }
    // One sampling period's ticks: 50 ms at the source's rate, at least one.
    int32_t BatchTicks() const { return std::max(1, static_cast<int32_t>(std::lround(kBatchSeconds / m_source->secsPerTick))); }
    HRESULT Batch() { return Add(BatchTicks()); }
    // Whole batches covering the seconds; stops at the first failure.
    HRESULT RunFor(double seconds)
    {
        const auto batches = static_cast<int64_t>(std::ceil(seconds / kBatchSeconds - 1e-9));
        HRESULT hr = S_OK;
        for (int64_t i = 0; i < batches && SUCCEEDED(hr); ++i)
            hr = Batch();
        return hr;
    }

    // The first failure of the two stop calls.
    HRESULT Stop()
    {
        m_running = false;
        const HRESULT ended = m_sink->EndSampling();
        const HRESULT finished = m_sink->FinishSampling();
        return FAILED(ended) ? ended : finished;
    }

    bool Running() const { return m_running; }
    SimulatedDataSource* Source() const { return m_source.get(); }

private:
    IKymarDataSink* m_sink; // not counted: the recording outlives the run
    Kel::COMPtr<SimulatedDataSource> m_source;
    bool m_running = false;
};

} // namespace Kymar::testing
