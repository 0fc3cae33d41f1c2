// The peak finder over 16 M samples of a noisy sine. Counters: "scan_vs_plain" is the time of
// a plain loop finding the running maximum and minimum over the same memory over the time of
// the first scan (goal at least 0.3); "cache_speedup" is the first scan's time over that of a
// second finder reading the same record from the shared cache (goal at least 20).
#include <chrono>
#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "calc/peaks/PeakCycEnum.h"
#include "calc/testing/ArraySource.h"
#include "calc/testing/CalcTestFramework.h"
#include "calc/testing/FakeRecording.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int32_t kSamples = 16 * 1024 * 1024;

const std::vector<float>& Signal()
{
    static const std::vector<float> values = [] {
        std::vector<float> made(kSamples);
        std::mt19937 random(11);
        std::normal_distribution<float> noise(0, 0.05f);
        for (int32_t i = 0; i < kSamples; ++i)
            made[static_cast<size_t>(i)] =
                static_cast<float>(std::sin(2 * std::numbers::pi * i / 997.0)) + noise(random);
        return made;
    }();
    return values;
}

// Seconds to read every event of the record through a new finder; the event count out.
double FinderSeconds(IKymarData2* recording, size_t& events)
{
    Kel::COMPtr<ICalcEnum> calc;
    PeakCycEnum::PeakCycClass()->CreateEnum(recording, calc.ClearForOutput());
    int32_t flags = 0;
    calc->SetParams(Kel::String(u"Ch1\t0\t0.5\t0.1").Interface(), &flags);
    auto source = calc_test::MakeArraySource(Signal());
    IUnknown* sources[1] = {source.source.get()};
    IAutoKelString* units[1] = {nullptr};
    const auto start = Clock::now();
    calc->Start(0, 1, sources, units, 0.001, 0);
    auto read = Kel::Query<IEnumEventEx>(calc.get());
    std::vector<EventRecord> buffer(256);
    events = 0;
    for (;;) {
        int32_t count = 0;
        int32_t position = 0;
        const HRESULT hr = read->NextEvents(static_cast<int32_t>(buffer.size() * sizeof(EventRecord)),
                                            std::numeric_limits<int32_t>::max(), buffer.data(), &count, &position);
        events += static_cast<size_t>(count);
        if (hr != S_OK || count == 0)
            break;
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double PlainSeconds()
{
    const float* x = Signal().data();
    const auto start = Clock::now();
    float highest = x[0];
    float lowest = x[0];
    for (int32_t i = 1; i < kSamples; ++i) {
        highest = x[i] > highest ? x[i] : highest;
        lowest = x[i] < lowest ? x[i] : lowest;
    }
    benchmark::DoNotOptimize(highest);
    benchmark::DoNotOptimize(lowest);
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_PeakScanAndCache(benchmark::State& state)
{
    calc_test::CalcTestFramework::Get();
    Signal();
    double first = 0;
    double second = 0;
    double plain = 0;
    size_t events = 0;
    for (auto _ : state) {
        // A recording per round, so that the first finder finds the caches empty.
        auto recording = calc_test::MakeRecording(2);
        recording->AddRecord({kSamples}, 0.001);
        plain += PlainSeconds();
        first += FinderSeconds(recording.get(), events);
        size_t again = 0;
        second += FinderSeconds(recording.get(), again);
        if (again != events)
            state.SkipWithError("the cached pass found other events");
    }
    state.counters["scan_vs_plain"] = plain / first;
    state.counters["cache_speedup"] = first / second;
    state.counters["events"] = static_cast<double>(events);
    state.counters["cached_ns_per_event"] =
        second * 1e9 / static_cast<double>(events) / static_cast<double>(state.iterations());
    state.counters["Msamples_per_s"] = static_cast<double>(kSamples) * static_cast<double>(state.iterations()) / first / 1e6;
}

BENCHMARK(BM_PeakScanAndCache)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
