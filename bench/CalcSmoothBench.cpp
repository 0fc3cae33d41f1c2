// 4-M-sample runs through the smoothing enumerators, pulled in blocks of 16,000 as a host
// pulls a computed channel, each against a plain loop over the same memory. Counters:
// "long_vs_short" is the time at L = 101 over the time at L = 100001 (goal at least 1/1.2: a
// long window costs per sample within 1.2 times a short one); "vs_plain" is the plain loop's
// time over the enumerator's (goals: the running sums at least 0.5, the differentiator of
// width 31 against a plain FIR loop with its coefficients and the median of 31 against a
// plain copy and nth_element at least 0.8).
#include <algorithm>
#include <chrono>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/FilterBenchFixture.h"
#include "calc/filters/Differential.h"
#include "calc/framework/CalcEnumClassTable.h"

namespace {

using filter_bench::ClassNamed;
using filter_bench::Clock;
using filter_bench::kBlock;
using filter_bench::kSamples;
using filter_bench::kSecsPerTick;
using filter_bench::NoiseChannel;

const std::vector<float>& Channel()
{
    static const std::vector<float> channel = NoiseChannel(777);
    return channel;
}

double EnumSeconds(CalcEnumRow row, const char16_t* params, std::vector<float>& out)
{
    return filter_bench::EnumSeconds(
        ClassNamed(CalcEnumFilter::WindowClassObjects(), Kel::String(CalcEnumClassRowOf(row).name)), params, Channel(),
        out);
}

template <typename Body>
double PlainSeconds(int32_t half, std::vector<float>& out, Body body)
{
    const auto start = Clock::now();
    for (int32_t at = half + 1; at < kSamples - half; at += kBlock) {
        const int32_t n = std::min(kBlock, kSamples - half - at);
        for (int32_t j = 0; j < n; ++j)
            out[static_cast<size_t>(j)] = body(at + j);
        benchmark::DoNotOptimize(out.data());
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The rectangular window's running sum, in double.
double PlainRectSeconds(int32_t length, std::vector<float>& out)
{
    const float* x = Channel().data();
    const int32_t half = length / 2;
    double sum = 0;
    for (int32_t i = 0; i < length; ++i)
        sum += x[i];
    const double scale = 1.0 / length;
    return PlainSeconds(half, out, [&](int32_t p) {
        sum += double{x[p + half]} - x[p - half - 1];
        return static_cast<float>(sum * scale);
    });
}

// The triangular window: two running sums and a ring of the last d box sums.
double PlainTriSeconds(int32_t length, std::vector<float>& out)
{
    const float* x = Channel().data();
    const int32_t half = length / 2;
    const int32_t d = (length + 1) / 2;
    std::vector<double> ring(static_cast<size_t>(d), 0.0);
    double s1 = 0;
    double s2 = 0;
    size_t slot = 0;
    const double scale = 1.0 / (static_cast<double>(d) * d);
    return PlainSeconds(half, out, [&](int32_t p) {
        s1 += double{x[p + half]} - x[p + half - d];
        s2 += s1 - ring[slot];
        ring[slot] = s1;
        if (++slot == ring.size())
            slot = 0;
        return static_cast<float>(s2 * scale);
    });
}

double PlainFirSeconds(const std::vector<float>& h, std::vector<float>& out)
{
    const float* x = Channel().data();
    const auto taps = static_cast<int32_t>(h.size());
    const int32_t half = taps / 2;
    const double scale = 1.0 / kSecsPerTick;
    return PlainSeconds(half, out, [&](int32_t p) {
        const float* window = x + p - half;
        double sum = 0;
        for (int32_t i = 0; i < taps; ++i)
            sum += double{h[static_cast<size_t>(i)]} * window[i];
        return static_cast<float>(scale * sum);
    });
}

double PlainMedianSeconds(int32_t length, std::vector<float>& out)
{
    const float* x = Channel().data();
    const int32_t half = length / 2;
    std::vector<float> scratch(static_cast<size_t>(length));
    return PlainSeconds(half, out, [&](int32_t p) {
        std::copy_n(x + p - half, length, scratch.begin());
        std::nth_element(scratch.begin(), scratch.begin() + half, scratch.end());
        return scratch[static_cast<size_t>(half)];
    });
}

void BM_RunningSums(benchmark::State& state)
{
    const auto row = state.range(0) == 0 ? CalcEnumRow::CombFilter1 : CalcEnumRow::CombFilter2;
    std::vector<float> block(kBlock);
    double shortWindow = 0, longWindow = 0, plain = 0;
    for (auto _ : state) {
        shortWindow += EnumSeconds(row, u"101", block);
        longWindow += EnumSeconds(row, u"100001", block);
        plain += state.range(0) == 0 ? PlainRectSeconds(100001, block) : PlainTriSeconds(100001, block);
    }
    state.counters["long_vs_short"] = shortWindow / longWindow;
    state.counters["vs_plain"] = plain / longWindow;
    state.counters["Msamples_per_s"] =
        static_cast<double>(kSamples) * static_cast<double>(state.iterations()) / longWindow / 1e6;
}

void BM_Differential31(benchmark::State& state)
{
    std::vector<float> block(kBlock);
    std::vector<float> h;
    CalcEnumFilter::SavitzkyGolay(31, 15, 15, 1, 2, h);
    double enumerator = 0, plain = 0;
    for (auto _ : state) {
        enumerator += EnumSeconds(CalcEnumRow::DifferentialEnum, u"31\t1\t2", block);
        plain += PlainFirSeconds(h, block);
    }
    state.counters["vs_plain"] = plain / enumerator;
    state.counters["Msamples_per_s"] =
        static_cast<double>(kSamples) * static_cast<double>(state.iterations()) / enumerator / 1e6;
}

void BM_Median31(benchmark::State& state)
{
    std::vector<float> block(kBlock);
    double enumerator = 0, plain = 0;
    for (auto _ : state) {
        enumerator += EnumSeconds(CalcEnumRow::MedianFilter, u"31", block);
        plain += PlainMedianSeconds(31, block);
    }
    state.counters["vs_plain"] = plain / enumerator;
    state.counters["Msamples_per_s"] =
        static_cast<double>(kSamples) * static_cast<double>(state.iterations()) / enumerator / 1e6;
}

BENCHMARK(BM_RunningSums)->DenseRange(0, 1)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Differential31)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Median31)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
