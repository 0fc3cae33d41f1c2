// 16-M-sample runs through the integrals and the shift, pulled in blocks of 16,000 as a host
// pulls a computed channel, each against a plain loop over the same memory in the same run.
// Counter "vs_plain" is the plain loop's time over the enumerator's. Goals: the full integral
// in standard mode and the simple integral at least 0.8 of a loop acc += x * dt writing
// floats; the shift by 100 ticks at least 0.5 of memcpy of the same bytes.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>

#include "calc/integral/IntegralClasses.h"
#include "calc/shift/ShiftClasses.h"
#include "calc/testing/ArraySource.h"
#include "calc/testing/CalcTestFramework.h"
#include "calc/testing/FakeRecording.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int32_t kSamples = 16 * 1024 * 1024;
constexpr int32_t kBlock = 16000;
constexpr double kSecsPerTick = 0.001;

const std::vector<float>& Channel()
{
    static const std::vector<float> channel = [] {
        std::vector<float> made(kSamples);
        uint32_t state = 2024;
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
        calc_test::CalcTestFramework::Get();
        auto* made = new calc_test::FakeRecording(1);
        // Segments of the longest length a position can address.
        std::vector<int32_t> lengths(kSamples / 65536, 65536);
        made->AddRecord(lengths, kSecsPerTick);
        return made;
    }();
    return recording;
}

// The enumerator reads its source's own copy of the channel; the plain loops read that copy too.
double EnumSeconds(ICalcEnumClass2* classObject, const char16_t* params, const calc_test::ArraySourceMade& source,
                   std::vector<float>& out)
{
    Kel::COMPtr<ICalcEnum> made;
    classObject->CreateEnum(Recording(), made.ClearForOutput());
    int32_t flags = 0;
    made->SetParams(Kel::String(params).Interface(), &flags);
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

double PlainIntegralSeconds(const calc_test::ArraySourceMade& source, std::vector<float>& out)
{
    const float* x = source.data->values.data();
    const auto start = Clock::now();
    double acc = 0;
    for (int32_t at = 0; at < kSamples; at += kBlock) {
        const int32_t n = std::min(kBlock, kSamples - at);
        for (int32_t j = 0; j < n; ++j) {
            acc += double{x[at + j]} * kSecsPerTick;
            out[static_cast<size_t>(j)] = static_cast<float>(acc);
        }
        benchmark::DoNotOptimize(out.data());
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double PlainCopySeconds(const calc_test::ArraySourceMade& source, std::vector<float>& out)
{
    const float* x = source.data->values.data();
    const auto start = Clock::now();
    for (int32_t at = 0; at < kSamples; at += kBlock) {
        const int32_t n = std::min(kBlock, kSamples - at);
        std::memcpy(out.data(), x + at, sizeof(float) * static_cast<size_t>(n));
        benchmark::DoNotOptimize(out.data());
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void Report(benchmark::State& state, double enumerator, double plain)
{
    state.counters["vs_plain"] = plain / enumerator;
    state.counters["Msamples_per_s"] =
        static_cast<double>(kSamples) * static_cast<double>(state.iterations()) / enumerator / 1e6;
}

// 0: the full integral in standard mode; 1: the simple integral.
void BM_Integral(benchmark::State& state)
{
    ICalcEnumClass2* classObject = CalcEnumIntegral::IntegralClassObjects()[static_cast<size_t>(state.range(0))];
    std::vector<float> block(kBlock);
    double enumerator = 0, plain = 0;
    for (auto _ : state) {
        const auto source = calc_test::MakeArraySource(Channel());
        // Alternate which goes first, so neither always meets the memory the other warmed.
        if (state.iterations() % 2) {
            plain += PlainIntegralSeconds(source, block);
            enumerator += EnumSeconds(classObject, state.range(0) == 0 ? u"sta" : u"", source, block);
        } else {
            enumerator += EnumSeconds(classObject, state.range(0) == 0 ? u"sta" : u"", source, block);
            plain += PlainIntegralSeconds(source, block);
        }
    }
    Report(state, enumerator, plain);
}

void BM_Shift100(benchmark::State& state)
{
    std::vector<float> block(kBlock);
    // 100 ticks at 1 ms.
    double enumerator = 0, plain = 0;
    for (auto _ : state) {
        const auto source = calc_test::MakeArraySource(Channel());
        if (state.iterations() % 2) {
            plain += PlainCopySeconds(source, block);
            enumerator += EnumSeconds(CalcEnumShift::ShiftClassObjects()[0], u"0.1", source, block);
        } else {
            enumerator += EnumSeconds(CalcEnumShift::ShiftClassObjects()[0], u"0.1", source, block);
            plain += PlainCopySeconds(source, block);
        }
    }
    Report(state, enumerator, plain);
}

BENCHMARK(BM_Integral)->DenseRange(0, 1)->Iterations(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Shift100)->Iterations(4)->Unit(benchmark::kMillisecond);

} // namespace
