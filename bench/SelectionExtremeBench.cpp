// The smallest and the largest value of one channel in a selection across the whole 8-hour,
// 16-channel, 1 kHz trace recording (28.8 M samples of the channel, 16-bit blocks), found
// through the document selection's extreme scan (kinds 0 and 1). Each iteration also times a
// plain minimum loop and a plain maximum loop over the same values as floats in one array; the counter "ratio" is the loop's time
// over the scan's time (the goal is at least 0.5). TRACE_BENCH_HOURS sets a shorter recording.
#include <chrono>
#include <limits>
#include <vector>

#include <benchmark/benchmark.h>

#include "app/editing/selection/DocumentSelection.h"
#include "bench/TraceRecordingFixture.h"
#include "framework/client/handlers/tests/TestFramework.h"

namespace {

using namespace Kymar;
using Clock = std::chrono::steady_clock;
using trace_bench::TraceRecording;

constexpr LONG kChannel = 3;

// The index of the first smallest or largest value.
size_t PlainExtreme(const std::vector<float>& values, bool largest)
{
    size_t found = 0;
    float best = largest ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();
    for (size_t i = 0; i < values.size(); ++i) {
        const float v = values[i];
        if (largest ? v > best : v < best) {
            best = v;
            found = i;
        }
    }
    return found;
}

void BM_SelectionExtremes(benchmark::State& state)
{
    // The selection's subject lives in the framework's event map.
    handlers_test::TestFramework::Get();
    TraceRecording<int16_t> r(kBlockKind16Bit);
    auto* face = static_cast<IKymarData2*>(r.data);
    // The channel's values as floats in one array: the reference loop's input.
    std::vector<float> values;
    values.reserve(static_cast<size_t>(r.samplesPerChannel));
    for (size_t span = kChannel; span < r.spans.size(); span += trace_bench::kChannels)
        for (const int16_t* p = r.spans[span].first; p < r.spans[span].second; ++p)
            values.push_back(static_cast<float>(*p));

    Kel::COMPtr<COMKymarDocumentSelection> selection;
    selection.Attach(COMKymarDocumentSelection::Create(face));
    uint32_t end = 0;
    face->GetEndPosition(&end);
    selection->BeginUpdate();
    selection->SetRange(0, end);
    selection->SelectChannel(kChannel, nullptr);
    selection->EndUpdate(VARIANT_FALSE);
    auto* data = static_cast<IKymarDataSelection*>(selection.get());

    double plainSeconds = 0;
    double scanSeconds = 0;
    for (auto _ : state) {
        const auto a = Clock::now();
        benchmark::DoNotOptimize(PlainExtreme(values, false) + PlainExtreme(values, true));
        const auto b = Clock::now();
        ULONG smallest = 0, largest = 0;
        double value = 0;
        data->GetChannelExtreme(0, kChannel, &smallest, &value);
        data->GetChannelExtreme(1, kChannel, &largest, &value);
        benchmark::DoNotOptimize(smallest + largest);
        const auto c = Clock::now();
        plainSeconds += std::chrono::duration<double>(b - a).count();
        scanSeconds += std::chrono::duration<double>(c - b).count();
    }
    const double samples = 2.0 * static_cast<double>(values.size()) * static_cast<double>(state.iterations());
    state.counters["ratio"] = scanSeconds > 0 ? plainSeconds / scanSeconds : 0;
    state.counters["Msamples_per_s"] = scanSeconds > 0 ? samples / scanSeconds / 1e6 : 0;
}

BENCHMARK(BM_SelectionExtremes)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
