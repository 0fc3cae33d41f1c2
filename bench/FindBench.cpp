// Finding on one channel of the 8 h, 16-channel, 1 kHz trace recording, with the only hit
// at the far end: data above a level and a local maximum, forward from the start and
// backward from the end, through the criteria against the same state machine over the same
// samples in one plain float array, in the same run. The counter "speed" is the plain
// loop's time over the criterion's (the goals: at least 0.5 forward, 0.4 backward).
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "app/data/units/UnitConversion.h"
#include "app/editing/find/FindCriteria.h"
#include "bench/TraceRecordingFixture.h"

namespace {

using namespace Kymar;
using Clock = std::chrono::steady_clock;

constexpr int16_t kHigh = 32000;
constexpr int16_t kLow = -32000;
constexpr double kRawLevel = 30500;
// A hysteresis above the random data's whole range: only the placed peaks count.
constexpr double kFraction = 0.95;

struct Channel {
    trace_bench::TraceRecording<int16_t> recording{kBlockKind16Bit};
    // Channel 0: a sample above the level at each end; channel 1: a peak at each end.
    std::vector<float> above;
    std::vector<float> peaks;
    int64_t ticks = 0;

    Channel()
    {
        auto& spans = recording.spans;
        const size_t lastSegment = spans.size() - trace_bench::kChannels;
        const_cast<int16_t*>(spans[0].first)[0] = kHigh;
        const_cast<int16_t*>(spans[lastSegment].second)[-1] = kHigh;
        auto* first = const_cast<int16_t*>(spans[1].first);
        auto* last = const_cast<int16_t*>(spans[lastSegment + 1].second);
        first[0] = kLow, first[1] = kHigh, first[2] = kLow;
        last[-1] = kLow, last[-2] = kHigh, last[-3] = kLow;
        for (size_t s = 0; s < spans.size(); s += trace_bench::kChannels) {
            for (const int16_t* p = spans[s].first; p != spans[s].second; ++p)
                above.push_back(float(*p));
            for (const int16_t* p = spans[s + 1].first; p != spans[s + 1].second; ++p)
                peaks.push_back(float(*p));
        }
        ticks = int64_t(above.size());
    }
};

Channel& TheChannel()
{
    static std::unique_ptr<Channel> made = [] {
        UnitConvert::InstallUnitsLibrary();
        return std::make_unique<Channel>();
    }();
    return *made;
}

// The plain state machines over the array.
int64_t PlainAbove(const std::vector<float>& v, bool forward, double level)
{
    bool armed = false;
    const int64_t n = int64_t(v.size());
    for (int64_t k = 0; k < n; ++k) {
        const int64_t i = forward ? k : n - 1 - k;
        const bool above = v[size_t(i)] > level;
        if (!armed)
            armed = !above;
        else if (above)
            return i;
    }
    return -1;
}

int64_t PlainMaximum(const std::vector<float>& v, bool forward, int64_t from, double span)
{
    bool reset = true, following = false;
    double low = 0, high = 0;
    int64_t peak = -1;
    for (int64_t i = from; forward ? i < int64_t(v.size()) : i >= 0; i += forward ? 1 : -1) {
        const double x = v[size_t(i)];
        if (reset) {
            low = high = x;
            reset = false;
            continue;
        }
        if (!following) {
            if (x < low)
                low = x;
            if (!(x > low + span))
                continue;
            following = true;
            high = low;
        }
        if (x > high) {
            high = x;
            peak = i;
        } else if (x < high - span) {
            return peak;
        }
    }
    return -1;
}

void Measure(benchmark::State& state, IKymarFind* criterion, int32_t on, bool forward, uint32_t start,
             const std::function<int64_t()>& plain)
{
    Channel& channel = TheChannel();
    auto* data = static_cast<IKymarData2*>(channel.recording.data);
    double found = 0, reference = 0;
    for (auto _ : state) {
        const auto a = Clock::now();
        uint32_t position = 0;
        const HRESULT hr = criterion->Find(data, on, forward ? 1 : 0, start, &position);
        const auto b = Clock::now();
        const int64_t hit = plain();
        const auto c = Clock::now();
        int32_t tick = -1;
        data->PositionToTick(position, &tick);
        if (hr != kFound || tick != hit)
            state.SkipWithError("the criterion and the plain loop disagree");
        found += std::chrono::duration<double>(b - a).count();
        reference += std::chrono::duration<double>(c - b).count();
    }
    state.counters["speed"] = found > 0 ? reference / found : 0;
    state.SetItemsProcessed(int64_t(state.iterations()) * channel.ticks);
}

float LevelInUnits()
{
    double scaling[2] = {1, 0};
    TheChannel().recording.data->GetUnitsScaling(0xC0002000, 0, 0, scaling);
    return float((kRawLevel + scaling[1]) * scaling[0]);
}

void BM_FindDataAbove(benchmark::State& state)
{
    const bool forward = state.range(0) != 0;
    Channel& channel = TheChannel();
    Kel::COMPtr<IKymarFind> above(new FindDataAbove({LevelInUnits()}));
    uint32_t last = 0;
    channel.recording.data->TickToPosition(uint32_t(channel.ticks - 1), &last);
    Measure(state, above.get(), 0, forward, forward ? 0 : last,
            [&] { return PlainAbove(channel.above, forward, kRawLevel); });
}
BENCHMARK(BM_FindDataAbove)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_FindLocalMaximum(benchmark::State& state)
{
    const bool forward = state.range(0) != 0;
    Channel& channel = TheChannel();
    Kel::COMPtr<IKymarFind> maximum(new FindLocalMax({kFraction}));
    // From past the peak at the near end.
    const int64_t from = forward ? 3 : channel.ticks - 4;
    uint32_t start = 0;
    channel.recording.data->TickToPosition(uint32_t(from), &start);
    Measure(state, maximum.get(), 1, forward, start,
            [&] { return PlainMaximum(channel.peaks, forward, from, kFraction * 64000); });
}
BENCHMARK(BM_FindLocalMaximum)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

} // namespace
