// Drawing a channel's trace: a 16-channel recording at 1 kHz for 8 hours (460.8 M samples,
// in segments of 16,000 ticks) reduced to 1920 pixels per channel, in 16-bit, 12-bit and
// float blocks. Each iteration also times a plain sum over the same sample memory; the
// counter "ratio" is the sum's time over the reduction's time (the goal is at least 0.7),
// "Msamples_per_s" the reduction's rate. TRACE_BENCH_HOURS sets a shorter recording of the
// same shape.
#include <chrono>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "app/data/interfaces/ITraceEnums.h"
#include "bench/TraceRecordingFixture.h"

namespace {

using namespace Kymar;
using Clock = std::chrono::steady_clock;

constexpr int32_t kKindRange = 2;
constexpr int32_t kPolicyMean = 5;

using trace_bench::TraceRecording;
using trace_bench::kChannels;
using trace_bench::kPixels;

enum class Reduction { MinMax, MinMaxMean, SourceRange };

// Makes one pass over all channels, building new enumerators for each, and returns a value drawn
// from every channel's output so the caller can keep the work from being optimized away. T has to
// be the sample type the recording was built with.
template <typename T>
double Reduce(TraceRecording<T>& r, Reduction reduction)
{
    auto* face = static_cast<IKymarData2*>(r.data);
    // Whole ticks per pixel: 8 hours hold 28,800,000 samples per channel, and 28,800,000 / 1920 =
    // 15,000. A one-hour recording gives 1875.
    const auto perPixel = static_cast<int32_t>(r.samplesPerChannel / kPixels);
    double check = 0;
    for (int32_t c = 0; c < kChannels; ++c) {
        // A borrowed pointer: the recording owns the block. Enumeration starts at this first
        // block, and the record itself is passed along as face.
        IBlockData* block = r.firstBlocks[static_cast<size_t>(c)];
        int32_t fetched = 0;
        if (reduction == Reduction::MinMax) {
            Kel::COMPtr<IEnumPairFloatPixEx> pairs;
            int32_t made = 0;
            block->CreateMinMaxPixEnum(face, 1, c, perPixel, 1, 0, 0, kPixels, nullptr, VARIANT_FALSE, kKindRange,
                                       &made, pairs.ClearForOutput());
            std::vector<PairFloat> out(kPixels);
            pairs->Next(kPixels, out.data(), &fetched);
            // The last pixel delivered goes into the check value, which needs at least one fetched
            // pixel, since the index is fetched - 1.
            check += out[static_cast<size_t>(fetched) - 1].maximum;
        } else if (reduction == Reduction::MinMaxMean) {
            Kel::COMPtr<IEnumTripleFloatPixEx> triples;
            block->CreateMinMaxMeanPixEnum(face, 1, c, perPixel, 1, perPixel, 1, 0, 0, kPixels, nullptr,
                                           VARIANT_FALSE, kPolicyMean, triples.ClearForOutput());
            std::vector<TripleFloat> out(kPixels);
            triples->Next(kPixels, out.data(), &fetched);
            check += out[static_cast<size_t>(fetched) - 1].mean;
        } else {
            // This path has two stages: a float enumerator over the channel's values, then a
            // poly-line enumerator that reads from it and produces the points.
            Kel::COMPtr<IEnumFloatEx> values;
            block->CreateRecordEnum(face, 1, c, 0, 0, 0x7FFFFFFF, nullptr, VARIANT_FALSE, values.ClearForOutput());
            Kel::COMPtr<IPolyLineEnum> lines;
            const double scaling[2] = {0.01, 0};
            r.data->CreatePolyLineEnumFromSource(0, values.get(), perPixel, 0, scaling, lines.ClearForOutput());
            // Room for two points per pixel, 3840 in all. The capacity is passed to Next apart
            // from the pixel count, and points written and pixels fetched come back separately.
            std::vector<POINT> points(2 * kPixels);
            int32_t written = 0;
            lines->Next(0, kPixels, static_cast<int32_t>(points.size()), points.data(), &written, &fetched);
            check += written;
        }
        benchmark::DoNotOptimize(fetched);
    }
    return check;
}

// Builds the recording once, outside the timed loop, then times the plain sum and the reduction
// back to back in each iteration, so both figures come from the same memory under the same
// conditions. The clock reading between them ends one span and begins the other.
template <typename T>
void RunTrace(benchmark::State& state, uint32_t kind, Reduction reduction)
{
    TraceRecording<T> r(kind);
    double sumSeconds = 0;
    double reduceSeconds = 0;
    for (auto _ : state) {
        const auto a = Clock::now();
        benchmark::DoNotOptimize(r.PlainSum());
        const auto b = Clock::now();
        benchmark::DoNotOptimize(Reduce(r, reduction));
        const auto c = Clock::now();
        sumSeconds += std::chrono::duration<double>(b - a).count();
        reduceSeconds += std::chrono::duration<double>(c - b).count();
    }
    // Both rates use this count, as sum and reduction each cover the whole recording once per
    // iteration. At 8 hours and three iterations it is 28.8 M x 16 x 3 = 1382.4 M samples.
    const double samples = static_cast<double>(r.samplesPerChannel) * kChannels * static_cast<double>(state.iterations());
    // Higher is better here: a sum of 0.3 s against a reduction of 0.4 s gives 0.75. A zero time
    // reports 0 rather than dividing by it.
    state.counters["ratio"] = reduceSeconds > 0 ? sumSeconds / reduceSeconds : 0;
    state.counters["Msamples_per_s"] = reduceSeconds > 0 ? samples / reduceSeconds / 1e6 : 0;
    state.counters["sum_Msamples_per_s"] = sumSeconds > 0 ? samples / sumSeconds / 1e6 : 0;
}

void BM_MinMax16(benchmark::State& s) { RunTrace<int16_t>(s, kBlockKind16Bit, Reduction::MinMax); }
// 12-bit blocks hold their samples in int16_t too, so only the block kind differs from the 16-bit
// case.
void BM_MinMax12(benchmark::State& s) { RunTrace<int16_t>(s, kBlockKind12Bit, Reduction::MinMax); }
void BM_MinMaxFloat(benchmark::State& s) { RunTrace<float>(s, kBlockKindFloat, Reduction::MinMax); }
void BM_MinMaxMean16(benchmark::State& s) { RunTrace<int16_t>(s, kBlockKind16Bit, Reduction::MinMaxMean); }
void BM_MinMaxMean12(benchmark::State& s) { RunTrace<int16_t>(s, kBlockKind12Bit, Reduction::MinMaxMean); }
void BM_MinMaxMeanFloat(benchmark::State& s) { RunTrace<float>(s, kBlockKindFloat, Reduction::MinMaxMean); }
void BM_SourceRange16(benchmark::State& s) { RunTrace<int16_t>(s, kBlockKind16Bit, Reduction::SourceRange); }
void BM_SourceRange12(benchmark::State& s) { RunTrace<int16_t>(s, kBlockKind12Bit, Reduction::SourceRange); }
void BM_SourceRangeFloat(benchmark::State& s) { RunTrace<float>(s, kBlockKindFloat, Reduction::SourceRange); }

// The reference itself: the bandwidth-speed sum against the same sum compiled for the
// baseline instruction set, over the 16-bit recording's samples, alternately first.
// "GB_per_s" is the reference's read rate, "speed_vs_baseline_sum" how much faster it runs.
void BM_ReferenceSum16(benchmark::State& state)
{
    TraceRecording<int16_t> r(kBlockKind16Bit);
    double fast = 0;
    double baseline = 0;
    // Flipped after each iteration, so neither sum always gets the memory and cache state the
    // other leaves behind.
    bool fastFirst = true;
    for (auto _ : state) {
        auto timeFast = [&] {
            const auto a = Clock::now();
            // The result is consumed before the clock is read again, which keeps the sum inside
            // the timed span.
            benchmark::DoNotOptimize(r.PlainSum());
            fast += std::chrono::duration<double>(Clock::now() - a).count();
        };
        auto timeBaseline = [&] {
            const auto a = Clock::now();
            // Walks the same spans and adds up per-span results in a double, as PlainSum does, so
            // the two differ in the summing routine alone.
            double total = 0;
            for (const auto& [from, to] : r.spans)
                total += static_cast<double>(trace_bench::SumBaseline(from, to));
            benchmark::DoNotOptimize(total);
            baseline += std::chrono::duration<double>(Clock::now() - a).count();
        };
        if (fastFirst) {
            timeFast();
            timeBaseline();
        } else {
            timeBaseline();
            timeFast();
        }
        fastFirst = !fastFirst;
    }
    // The factor 2 is the bytes per 16-bit sample: 460.8 M samples make 921.6 MB per pass, so a
    // pass of 0.09216 s reads 10 GB/s.
    const double bytes = static_cast<double>(r.samplesPerChannel) * kChannels * 2 * static_cast<double>(state.iterations());
    state.counters["GB_per_s"] = fast > 0 ? bytes / fast / 1e9 : 0;
    state.counters["baseline_GB_per_s"] = baseline > 0 ? bytes / baseline / 1e9 : 0;
    // Both sums read the same bytes, so the ratio of their speeds is the inverse ratio of their
    // times.
    state.counters["speed_vs_baseline_sum"] = fast > 0 ? baseline / fast : 0;
}

// A fixed count stops the library from searching for one by rerunning the function, which would
// rebuild the recording on every try.
constexpr int kIterations = 3;

// An even count lets each sum go first equally often, twice in four iterations.
BENCHMARK(BM_ReferenceSum16)->Iterations(4)->Unit(benchmark::kMillisecond);

BENCHMARK(BM_MinMax16)->Iterations(kIterations)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MinMax12)->Iterations(kIterations)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MinMaxFloat)->Iterations(kIterations)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MinMaxMean16)->Iterations(kIterations)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MinMaxMean12)->Iterations(kIterations)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MinMaxMeanFloat)->Iterations(kIterations)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SourceRange16)->Iterations(kIterations)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SourceRange12)->Iterations(kIterations)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SourceRangeFloat)->Iterations(kIterations)->Unit(benchmark::kMillisecond);

} // namespace

// Defines main, so it stands outside the unnamed namespace. The painter benchmark defines its own,
// so the two files belong in separate programs.
BENCHMARK_MAIN();
