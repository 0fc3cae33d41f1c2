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

#include "calc/filters/Coefficients.h"
#include "calc/filters/FilterClasses.h"
#include "calc/framework/CalcEnumClassTable.h"
#include "calc/testing/ArraySource.h"
#include "calc/testing/CalcTestFramework.h"
#include "calc/testing/FakeRecording.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int32_t kSamples = 4 * 1024 * 1024;
constexpr int32_t kBlock = 16000;
constexpr double kSecsPerTick = 0.001;

const std::vector<float>& Channel()
{
    static const std::vector<float> channel = [] {
        std::vector<float> made(kSamples);
        uint32_t state = 12345;
        for (float& value : made) {
            state = state * 1664525u + 1013904223u;
            value = static_cast<float>(state >> 8) / 16777216.0f - 0.5f;
        }
        return made;
    }();
    return channel;
}

IKymarData2* Recording()
{
    static calc_test::FakeRecording* recording = [] {
        CalcEnumFilter::StartFilterClasses();
        calc_test::CalcTestFramework::Get();
        auto* made = new calc_test::FakeRecording(1);
        made->AddRecord({kSamples}, kSecsPerTick);
        return made;
    }();
    return recording;
}

ICalcEnumClass2* ClassNamed(const char16_t* name)
{
    for (ICalcEnumClass2* object : CalcEnumFilter::FilterClassObjects()) {
        Kel::COMPtr<IAutoKelString> text;
        object->GetName(text.ClearForOutput());
        if (Kel::String(text.get()) == Kel::String(name))
            return object;
    }
    return nullptr;
}

double EnumSeconds(const char16_t* className, const char16_t* params, std::vector<float>& out)
{
    Kel::COMPtr<ICalcEnum> made;
    ClassNamed(className)->CreateEnum(Recording(), made.ClearForOutput());
    int32_t flags = 0;
    made->SetParams(Kel::String(params).Interface(), &flags);
    auto source = calc_test::MakeArraySource(Channel());
    IUnknown* sources[1] = {source.source.get()};
    IAutoKelString* units[1] = {nullptr};
    made->Start(0, 1, sources, units, kSecsPerTick, 0);
    auto values = Kel::Query<IEnumFloatEx>(made.get());
    const auto start = Clock::now();
    for (int32_t at = 0; at < kSamples; at += kBlock) {
        int32_t fetched = 0;
        values->Next(std::min(kBlock, kSamples - at), out.data(), &fetched);
        benchmark::DoNotOptimize(out.data());
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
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

void BM_LowpassCascade(benchmark::State& state)
{
    std::vector<float> block(kBlock);
    const std::vector<float> single = Table(0.1, 385);
    double cascade = 0, plain = 0;
    for (auto _ : state) {
        cascade += EnumSeconds(u"FilterEnum", u"Lowpass\t50", block);
        plain += PlainSeconds(single, block);
    }
    state.counters["vs_plain"] = plain / cascade;
    state.counters["Msamples_per_s"] =
        static_cast<double>(kSamples) * static_cast<double>(state.iterations()) / cascade / 1e6;
}

void BM_ResamplerStage(benchmark::State& state)
{
    std::vector<float> block(kBlock);
    const std::vector<float> own = Table(0.5, 77);
    double stage = 0, plain = 0;
    for (auto _ : state) {
        stage += EnumSeconds(u"Resampler", u"1\t1\t0.5\t77", block);
        plain += PlainSeconds(own, block);
    }
    state.counters["vs_plain"] = plain / stage;
    state.counters["Msamples_per_s"] =
        static_cast<double>(kSamples) * static_cast<double>(state.iterations()) / stage / 1e6;
}

BENCHMARK(BM_LowpassCascade)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResamplerStage)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
