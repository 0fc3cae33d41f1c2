// A 4-M-sample channel at 1 kHz through "Lowpass" at 50 Hz (the resampling cascade the filter
// enumerator builds) and through one resampler stage (1, 1, 0.5, 77), pulled in blocks of
// 16,000 as a host pulls a computed channel, against a plain direct-form FIR loop over the same
// memory: with the single-stage filter of the same cut-off (385 taps at the input rate) for
// the cascade, with the stage's own 77 coefficients for the stage. Counters: "vs_plain" is the
// plain loop's time over the enumerator's (goals: the cascade at least 5, the stage at least
// 0.8).
#include <chrono>
#include <cmath>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/FilterBenchFixture.h"
#include "calc/filters/Coefficients.h"
#include "calc/framework/CalcEnumClassTable.h"

namespace {

using filter_bench::ClassNamed;
using filter_bench::Clock;
using filter_bench::kBlock;
using filter_bench::kSamples;
using filter_bench::NoiseChannel;

const std::vector<float>& Channel()
{
    static const std::vector<float> channel = NoiseChannel(12345);
    return channel;
}

double EnumSeconds(const char16_t* className, const char16_t* params, std::vector<float>& out)
{
    return filter_bench::EnumSeconds(ClassNamed(CalcEnumFilter::FilterClassObjects(), Kel::String(className)), params,
                                     Channel(), out);
}

// y[n] = sum of h[i] x[n - taps/2 + i] over the steady outputs, in double as the enumerators
// sum, written block by block into the same output memory.
double PlainSeconds(const std::vector<float>& h, std::vector<float>& out)
{
    const auto& x = Channel();
    const auto taps = static_cast<int32_t>(h.size());
    const int32_t half = taps / 2;
    const auto start = Clock::now();
    for (int32_t at = half; at < kSamples - half; at += kBlock) {
        const int32_t n = std::min(kBlock, kSamples - half - at);
        for (int32_t j = 0; j < n; ++j) {
            const float* window = x.data() + at + j - half;
            double sum = 0;
            for (int32_t i = 0; i < taps; ++i)
                sum += double{h[static_cast<size_t>(i)]} * window[i];
            out[static_cast<size_t>(j)] = static_cast<float>(sum);
        }
        benchmark::DoNotOptimize(out.data());
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::vector<float> Table(double cutOff, int32_t taps)
{
    const auto design = CalcEnumFilter::DesignCoefficients(cutOff, 0, taps);
    return std::vector<float>(design.begin(), design.end());
}

// The enumerator of the class against the plain loop with the coefficients, turn about.
void AgainstPlain(benchmark::State& state, const char16_t* className, const char16_t* params,
                  const std::vector<float>& coefficients)
{
    std::vector<float> block(kBlock);
    double enumerator = 0, plain = 0;
    for (auto _ : state) {
        enumerator += EnumSeconds(className, params, block);
        plain += PlainSeconds(coefficients, block);
    }
    state.counters["vs_plain"] = plain / enumerator;
    state.counters["Msamples_per_s"] =
        static_cast<double>(kSamples) * static_cast<double>(state.iterations()) / enumerator / 1e6;
}

void BM_LowpassCascade(benchmark::State& state)
{
    AgainstPlain(state, u"FilterEnum", u"Lowpass\t50", Table(0.1, 385));
}

void BM_ResamplerStage(benchmark::State& state)
{
    AgainstPlain(state, u"Resampler", u"1\t1\t0.5\t77", Table(0.5, 77));
}

BENCHMARK(BM_LowpassCascade)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResamplerStage)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
