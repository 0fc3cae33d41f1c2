#pragma once
// What the filter benchmarks share: a 4-M-sample channel of noise at 1 kHz in a recording of
// one channel, and the time an enumerator takes to give it out in blocks of 16,000, as a
// host pulls a computed channel.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "calc/filters/FilterClasses.h"
#include "calc/testing/ArraySource.h"
#include "calc/testing/CalcTestFramework.h"
#include "calc/testing/FakeRecording.h"

namespace filter_bench {

using Clock = std::chrono::steady_clock;

constexpr int32_t kSamples = 4 * 1024 * 1024;
constexpr int32_t kBlock = 16000;
constexpr double kSecsPerTick = 0.001;

// kSamples values in [-0.5, 0.5) from a linear congruential generator started at seed.
inline std::vector<float> NoiseChannel(uint32_t seed)
{
    std::vector<float> made(kSamples);
    uint32_t state = seed;
    for (float& value : made) {
        state = state * 1664525u + 1013904223u;
        value = static_cast<float>(state >> 8) / 16777216.0f - 0.5f;
    }
    return made;
}

inline IKymarData2* Recording()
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

// The class of the list whose name is name; null without one.
inline ICalcEnumClass2* ClassNamed(const std::vector<ICalcEnumClass2*>& classes, const Kel::String& name)
{
    for (ICalcEnumClass2* object : classes) {
        Kel::COMPtr<IAutoKelString> text;
        object->GetName(text.ClearForOutput());
        if (Kel::String(text.get()) == name)
            return object;
    }
    return nullptr;
}

// The seconds the class's enumerator, given params, takes to give out the whole channel.
inline double EnumSeconds(ICalcEnumClass2* classObject, const char16_t* params, const std::vector<float>& channel,
                          std::vector<float>& out)
{
    Kel::COMPtr<ICalcEnum> made;
    classObject->CreateEnum(Recording(), made.ClearForOutput());
    int32_t flags = 0;
    made->SetParams(Kel::String(params).Interface(), &flags);
    auto source = calc_test::MakeArraySource(channel);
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

} // namespace filter_bench
