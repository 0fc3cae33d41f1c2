// A sampling run's stream at full rate: the simulated unit sends 16 channels at 100,000
// samples per second through the message protocol and the loopback link; the data handler's
// service passes take them into the rings, and one reader per channel takes them out. Each
// pass is one second of samples. The reference, timed in the same run, is memcpy of the same
// sample bytes. Counters: real_time (seconds of samples per second of work, at least 20
// wanted), vs_memcpy (the reference's time over the stream's, at least 0.3 wanted).
// The readers stand in for the recording's live append.
// A second benchmark runs the real 50 ms sampling thread against the unit streaming in real
// time and reports the latency from the moment a block is due at the unit to the moment the
// unit's live tick count covers it (p50, p99; at most 55 ms wanted), and the service pass's
// time as a share of the thread's 50 ms cycle (at most 0.02 wanted).
#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "hardware/driver/live/TVRingBuffer.h"
#include "hardware/driver/model/DXChannel.h"
#include "hardware/driver/sampling/DataHandler.h"
#include "hardware/driver/sampling/LiveData.h"
#include "hardware/driver/sampling/SamplingThreads.h"
#include "hardware/driver/testing/ProfiledUnitGlobal.h"
#include "hardware/driver/testing/SamplingRig.h"

namespace {

constexpr int kChannels = 16;
constexpr uint32_t kIntervalUs = 10;
constexpr uint64_t kSamplesPerChannel = 100000;

using Clock = std::chrono::steady_clock;

void BM_DriverSampling(benchmark::State& state)
{
    SamplingRig::Options options;
    options.analogInputs = kChannels;
    options.digitalInput = false;
    options.minimumIntervalNs = 500;
    options.ringSamples = 1 << 18;
    SamplingRig rig(options);
    for (int i = 0; i < kChannels; ++i)
        rig.AddChannel(i, i, kIntervalUs);
    if (rig.handler->StartRun(0) != 1) {
        state.SkipWithError("the run did not start");
        return;
    }
    rig.SetSampling(true);
    std::vector<TVRingBufferEnum*> readers;
    for (int i = 0; i < kChannels; ++i)
        readers.push_back(new TVRingBufferEnum(*rig.InChannelRing(i)));
    rig.handler->ServiceTransfers();

    std::vector<int16_t> out(1 << 18);
    const size_t bytes = kChannels * kSamplesPerChannel * sizeof(int16_t);
    std::vector<uint8_t> source(bytes, 7);
    std::vector<uint8_t> target(bytes);
    double streamSeconds = 0;
    double referenceSeconds = 0;
    uint64_t samples = 0;
    uint64_t takenInAll = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        rig.streaming->Stream(kSamplesPerChannel * kIntervalUs);
        // The unit sends whole blocks: what it sent so far is what the rings must have had.
        uint64_t sent = 0;
        for (const SimulatedSampling::Channel& channel : rig.streaming->RunChannels())
            sent += channel.sent;
        uint64_t taken = 0;
        while (takenInAll + taken < sent) {
            rig.handler->ServiceTransfers();
            for (TVRingBufferEnum* reader : readers) {
                int32_t fetched = 0;
                reader->Next(static_cast<int32_t>(out.size()), out.data(), &fetched);
                taken += static_cast<uint64_t>(fetched);
            }
        }
        streamSeconds += std::chrono::duration<double>(Clock::now() - start).count();
        samples += taken;
        takenInAll += taken;

        const auto reference = Clock::now();
        std::memcpy(target.data(), source.data(), bytes);
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
        referenceSeconds += std::chrono::duration<double>(Clock::now() - reference).count();
        // The simulator's record of the link's commands, a test's instrument, grows with every
        // receive; untimed, it is let go.
        rig.unit.ClearLog();
    }
    for (TVRingBufferEnum* reader : readers)
        reader->Release();
    const double passes = static_cast<double>(state.iterations());
    state.counters["real_time"] = streamSeconds > 0 ? passes * (kSamplesPerChannel * kIntervalUs * 1e-6) / streamSeconds : 0;
    state.counters["vs_memcpy"] = streamSeconds > 0 ? referenceSeconds / streamSeconds : 0;
    state.counters["samples_per_second"] = benchmark::Counter(static_cast<double>(samples), benchmark::Counter::kIsRate);
}

// A channel below the input count takes its own input back.
class OwnInputChannel : public DXInChannel {
public:
    using DXInChannel::DXInChannel;
    int ApplyOption(const QuickSetCode& record, IQuickSetCodeSet* observer) override
    {
        if (record.Code() == QuickSetCode::kSourceInput)
            return 2;
        return DXInChannel::ApplyOption(record, observer);
    }
};

class BenchUnit : public ProfiledUnitGlobal {
public:
    explicit BenchUnit(double interval) : ProfiledUnitGlobal(Profile())
    {
        for (int32_t i = 0; i < GetInChannelCount(); ++i) {
            channels.push_back(std::make_unique<OwnInputChannel>(*this, Kel::String(u"In"), i));
            channels.back()->SetRecording(i < kChannels);
            channels.back()->SetSampleInterval(interval);
        }
    }
    DXInChannel* GetInChannel(int32_t index) override
    {
        return index >= 0 && index < static_cast<int32_t>(channels.size()) ? channels[size_t(index)].get() : nullptr;
    }
    using ProfiledUnitGlobal::GetInChannel;
    std::vector<std::unique_ptr<OwnInputChannel>> channels;
};

void BM_DriverSamplingLatency(benchmark::State& state)
{
    SamplingRig::Options options;
    options.analogInputs = kChannels;
    options.digitalInput = false;
    options.minimumIntervalNs = 500;
    SamplingRig rig(options);
    BenchUnit unit(kIntervalUs * 1e-6);
    unit.SizeLiveBuffers(4);
    LiveData live(unit, rig);
    rig.live = &live;
    rig.window = reinterpret_cast<HWND>(0x10);
    for (int i = 0; i < kChannels; ++i)
        rig.AddChannel(i, i, kIntervalUs);
    Kel::String text;
    if (live.PrepareSampling(text) != 1) {
        state.SkipWithError("the run was not prepared");
        return;
    }
    rig.streaming->StreamInRealTime(true);
    if (rig.handler->StartRun(0) != 1) {
        state.SkipWithError("the run did not start");
        return;
    }
    // The unit's clock of the run starts with the start request, the last request of StartRun.
    const auto start = Clock::now();
    std::vector<double> latencies;
    int64_t seen = 0;
    for (auto _ : state) {
        // One second of the run, looked at every millisecond.
        const auto end = Clock::now() + std::chrono::seconds(1);
        while (Clock::now() < end) {
            int64_t ticks = 0;
            live.GetLiveTickCount(&ticks);
            if (ticks > seen) {
                const double now = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
                // The tick's block was due when its last sample was.
                latencies.push_back(now - static_cast<double>(ticks) * kIntervalUs * 1e-3);
                seen = ticks;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    const DataHandler::PassTimes passes = rig.handler->ServiceTimes();
    rig.handler->StopRun();
    live.StopSampling();
    std::sort(latencies.begin(), latencies.end());
    const auto at = [&](double share) {
        return latencies.empty() ? 0.0 : latencies[std::min(latencies.size() - 1, size_t(share * latencies.size()))];
    };
    state.counters["latency_p50_ms"] = at(0.5);
    state.counters["latency_p99_ms"] = at(0.99);
    // The thread's cycle is 50 ms: the service pass's share of it, on average and at most.
    constexpr double kCycleSeconds = SamplerS::kCycleMs * 1e-3;
    const double mean = passes.passes > 0 ? passes.seconds / static_cast<double>(passes.passes) : 0;
    state.counters["service_ms_per_cycle"] = mean * 1e3;
    state.counters["service_share_of_cycle"] = mean / kCycleSeconds;
    state.counters["longest_service_share"] = passes.longestSeconds / kCycleSeconds;
}

} // namespace

BENCHMARK(BM_DriverSampling)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DriverSamplingLatency)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
