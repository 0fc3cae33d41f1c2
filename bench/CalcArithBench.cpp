// Arithmetic enumerators over 16-M-sample float blocks in memory, pulled in blocks of
// 16,000 as a host pulls a computed channel. Each iteration also times a plain loop doing the
// same work over the same memory into a block of the same size; the counter "ratio" is the
// plain loop's time over the enumerator's (goals: x times c at least 0.8, a + b through the
// synchronisation array at least 0.5, sin at least 0.9), "Msamples_per_s" the enumerator's
// rate and "plain_Msamples_per_s" the loop's.
#include <chrono>
#include <cmath>
#include <vector>

#include <benchmark/benchmark.h>

#include "calc/enums/ArithEnums.h"
#include "calc/framework/CalcEnumClassTable.h"
#include "calc/testing/ArraySource.h"
#include "calc/testing/CalcTestFramework.h"
#include "calc/testing/FakeRecording.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int32_t kSamples = 16 * 1024 * 1024;
constexpr int32_t kBlock = 16000;

const std::vector<float>& Samples(int which)
{
    static const std::vector<std::vector<float>> samples = [] {
        std::vector<std::vector<float>> made(2, std::vector<float>(kSamples));
        for (int32_t i = 0; i < kSamples; ++i) {
            made[0][static_cast<size_t>(i)] = static_cast<float>(i % 1000) * 0.01f - 5;
            made[1][static_cast<size_t>(i)] = static_cast<float>(i % 777) * 0.02f;
        }
        return made;
    }();
    return samples[static_cast<size_t>(which)];
}

IKymarData2* Recording()
{
    static calc_test::FakeRecording* recording = [] {
        calc_test::CalcTestFramework::Get();
        auto* made = new calc_test::FakeRecording();
        made->AddRecord({kBlock});
        return made;
    }();
    return recording;
}

// The enumerator of the row with params, started on sources over the samples.
struct Enumerator {
    Kel::COMPtr<ICalcEnum> calc;
    Kel::COMPtr<IEnumFloatEx> values;
    std::vector<calc_test::ArraySourceMade> sources;
};

Enumerator Make(CalcEnumRow row, const char16_t* params, int sourceCount)
{
    Enumerator made;
    ArithEnums::ArithEnumClasses().at(static_cast<size_t>(row))->CreateEnum(Recording(), made.calc.ClearForOutput());
    int32_t flags = 0;
    made.calc->SetParams(Kel::String(params).Interface(), &flags);
    std::vector<IUnknown*> faces;
    std::vector<IAutoKelString*> units;
    for (int i = 0; i < sourceCount; ++i) {
        made.sources.push_back(calc_test::MakeArraySource(Samples(i)));
        faces.push_back(made.sources.back().source);
        units.push_back(nullptr);
    }
    made.calc->Start(0, sourceCount, faces.data(), units.data(), 0.001, 0);
    made.values = Kel::Query<IEnumFloatEx>(made.calc.get());
    return made;
}

template <typename Plain>
void Measure(benchmark::State& state, CalcEnumRow row, const char16_t* params, int sourceCount, Plain plain)
{
    std::vector<float> block(kBlock);
    double enumSeconds = 0;
    double plainSeconds = 0;
    double checksum = 0;
    for (auto _ : state) {
        const auto plainStart = Clock::now();
        for (int32_t at = 0; at < kSamples; at += kBlock) {
            const int32_t n = std::min(kBlock, kSamples - at);
            plain(at, n, block.data());
            benchmark::DoNotOptimize(block.data());
            benchmark::ClobberMemory();
        }
        plainSeconds += std::chrono::duration<double>(Clock::now() - plainStart).count();
        checksum += block[0];

        Enumerator made = Make(row, params, sourceCount);
        const auto enumStart = Clock::now();
        for (int32_t at = 0; at < kSamples; at += kBlock) {
            int32_t fetched = 0;
            made.values->Next(std::min(kBlock, kSamples - at), block.data(), &fetched);
            benchmark::DoNotOptimize(block.data());
            benchmark::ClobberMemory();
        }
        enumSeconds += std::chrono::duration<double>(Clock::now() - enumStart).count();
        checksum -= block[0];
    }
    const double samples = static_cast<double>(kSamples) * static_cast<double>(state.iterations());
    state.counters["Msamples_per_s"] = samples / enumSeconds / 1e6;
    state.counters["plain_Msamples_per_s"] = samples / plainSeconds / 1e6;
    state.counters["ratio"] = plainSeconds / enumSeconds;
    // The two must have computed the same last block.
    state.counters["difference"] = checksum;
}

void BM_UnaryTimesConstant(benchmark::State& state)
{
    const float* x = Samples(0).data();
    Measure(state, CalcEnumRow::UnaryOpArith, u"9 1.5", 1, [x](int32_t at, int32_t n, float* out) {
        for (int32_t i = 0; i < n; ++i)
            out[i] = static_cast<float>(double{x[at + i]} * 1.5);
    });
}

void BM_BinaryPlus(benchmark::State& state)
{
    const float* a = Samples(0).data();
    const float* b = Samples(1).data();
    Measure(state, CalcEnumRow::BinaryOpArith, u"21", 2, [a, b](int32_t at, int32_t n, float* out) {
        for (int32_t i = 0; i < n; ++i)
            out[i] = static_cast<float>(double{a[at + i]} + double{b[at + i]});
    });
}

void BM_Sine(benchmark::State& state)
{
    const float* x = Samples(0).data();
    Measure(state, CalcEnumRow::StdUnaryFuncEnum, u"1", 1, [x](int32_t at, int32_t n, float* out) {
        for (int32_t i = 0; i < n; ++i)
            out[i] = static_cast<float>(std::sin(double{x[at + i]}));
    });
}

} // namespace

BENCHMARK(BM_UnaryTimesConstant)->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(BM_BinaryPlus)->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(BM_Sine)->Unit(benchmark::kMillisecond)->Iterations(2);
