/*
 * Lets a test build a peak finder, start it and collect its events in a few calls. MakeFinder
 * creates the object and sets its parameters, StartOn hands it one float source, and ReadAll
 * drains the events, so they are called in that order. Recording and Sine supply the matching
 * input: both the records and StartOn's default use 0.001 s per tick.
 */
#pragma once
// Peak finders made by their class object for a fake recording, started on array sources.
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <vector>

#include "base/containers/SmartPtr.h"
#include "base/string/KelString.h"
#include "calc/peaks/PeakCycEnum.h"
#include "calc/testing/ArraySource.h"
#include "calc/testing/CalcTestFramework.h"
#include "calc/testing/FakeRecording.h"

namespace peak_test {

// Both pointers refer to the same object through different interfaces, and each holds its own
// reference.
struct Finder {
    Kel::COMPtr<ICalcEnum> calc;
    Kel::COMPtr<IEnumEventEx> events;

    // The unchecked cast holds only because MakeFinder takes calc from PeakCycClass.
    PeakCycEnum::PeakCycEnum& Object() const { return *static_cast<PeakCycEnum::PeakCycEnum*>(calc.get()); }
};

inline Finder MakeFinder(IKymarData2* recording, const char16_t* params)
{
    calc_test::CalcTestFramework::Get();
    Finder finder;
    PeakCycEnum::PeakCycClass()->CreateEnum(recording, finder.calc.ClearForOutput());
    finder.events = Kel::Query<IEnumEventEx>(finder.calc.get());
    // A null params skips SetParams, so a test can look at the finder as created.
    if (params) {
        int32_t flags = 0;
        finder.calc->SetParams(Kel::String(params).Interface(), &flags);
    }
    return finder;
}

inline HRESULT StartOn(const Finder& finder, IEnumFloatEx* source, double secsPerTick = 0.001, int32_t segment = 0)
{
    IUnknown* sources[1] = {source};
    IAutoKelString* units[1] = {nullptr};
    return finder.calc->Start(segment, 1, sources, units, secsPerTick, 0);
}

// Every event up to end, read in blocks of block events.
inline std::vector<CalcEvent> ReadAll(IEnumEventEx* events, int32_t end = std::numeric_limits<int32_t>::max(),
                                      int32_t block = 64)
{
    std::vector<CalcEvent> all;
    std::vector<CalcEvent> buffer(static_cast<size_t>(block));
    // The bound ends the loop even if an enumerator keeps delivering events.
    for (int guard = 0; guard < 1000000; ++guard) {
        int32_t count = 0;
        int32_t position = 0;
        const HRESULT hr = events->NextEvents(block * 16, end, buffer.data(), &count, &position);
        // Events are added before hr is looked at, so those that arrive with the final result are
        // kept.
        all.insert(all.end(), buffer.begin(), buffer.begin() + count);
        if (hr != S_OK || count == 0)
            break;
    }
    return all;
}

inline std::vector<float> Sine(int64_t n, double samplesPerCycle, double amplitude = 1)
{
    std::vector<float> values(static_cast<size_t>(n));
    for (int64_t i = 0; i < n; ++i)
        values[static_cast<size_t>(i)] =
            static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * static_cast<double>(i) / samplesPerCycle));
    return values;
}

inline Kel::COMPtr<calc_test::FakeRecording> Recording(int32_t length, int32_t records = 1)
{
    auto recording = calc_test::MakeRecording(4);
    for (int32_t r = 0; r < records; ++r)
        recording->AddRecord({length}, 0.001);
    return recording;
}

} // namespace peak_test
