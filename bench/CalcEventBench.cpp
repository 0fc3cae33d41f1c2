// Event streams over 16 M ticks, pulled in blocks of 16,000 as a host pulls a computed channel,
// each against a plain loop over the same memory in the same run. Counters: "vs_plain" is the
// plain loop's time over the enumerator's (goals at least 0.5): the interpolator holding the
// value of an event every 1000 ticks against a plain fill of each run, and "EventMean" over
// cycles of 1000 samples against a plain summing loop over the same samples.
#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "calc/events/EventClasses.h"
#include "calc/framework/CalcEnumClassTable.h"
#include "calc/testing/ArrayEventSource.h"
#include "calc/testing/ArraySource.h"
#include "calc/testing/CalcTestFramework.h"
#include "calc/testing/FakeRecording.h"

namespace {

using Clock = std::chrono::steady_clock;

// 16,777,216 ticks is a multiple of neither kBlock nor kCycle: 1,048 full blocks leave 9,216 ticks
// and 16,777 full cycles leave 216, so the loops below must cope with a short last piece.
constexpr int32_t kTicks = 16 * 1024 * 1024;
constexpr int32_t kBlock = 16000;
constexpr int32_t kCycle = 1000;

// Finds the class by comparing each object's name with the name in the row's table entry. It gives
// nullptr when none matches, and Started uses the result unchecked, so row must name one of the
// event classes.
ICalcEnumClass2* ClassOf(CalcEnumRow row)
{
    calc_test::CalcTestFramework::Get();
    for (ICalcEnumClass2* object : EventEnums::EventClassObjects()) {
        Kel::COMPtr<IAutoKelString> name;
        object->GetName(name.ClearForOutput());
        if (Kel::String(name.get()) == Kel::String(CalcEnumClassRowOf(row).name))
            return object;
    }
    return nullptr;
}

// One event at each multiple of kCycle from tick 0, 16,778 in all, in strictly rising tick order.
// Both plain loops rely on that order. Values repeat only after many cycles: tick 8000 gives 8000
// % 7919 = 81, so 0.081.
std::vector<EventRecord> EveryCycle()
{
    std::vector<EventRecord> events;
    for (int32_t t = 0; t < kTicks; t += kCycle)
        events.push_back({t, 0.25f, static_cast<double>(t % 7919) * 0.001});
    return events;
}

// Creates, parameterises and starts an enumerator, in that order. The sources come in as raw
// pointers, so callers keep the owning objects in locals declared before the result.
Kel::COMPtr<ICalcEnum> Started(CalcEnumRow row, const char16_t* params, std::vector<IUnknown*> sources)
{
    static auto recording = calc_test::MakeRecording();
    Kel::COMPtr<ICalcEnum> made;
    ClassOf(row)->CreateEnum(recording.get(), made.ClearForOutput());
    int32_t flags = 0;
    made->SetParams(Kel::String(params).Interface(), &flags);
    const Kel::String units(u"mV");
    // Every source gets the same unit string, which lives until after Start returns.
    std::vector<IAutoKelString*> unitTexts(sources.size(), units.Interface());
    made->Start(0, static_cast<int32_t>(sources.size()), sources.data(), unitTexts.data(), 0.001, 0);
    return made;
}

double Seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

void BM_HoldInterpolation(benchmark::State& state)
{
    const auto events = EveryCycle();
    std::vector<float> out(static_cast<size_t>(kTicks));
    double enumerator = 0, plain = 0;
    for (auto _ : state) {
        // A new source and enumerator each iteration make every pass start at tick 0; building
        // them stays outside the timed span.
        auto source = calc_test::MakeArrayEventSource(events);
        auto calc = Started(CalcEnumRow::EventInterpolator, u"0", {source.source.get()});
        auto values = Kel::Query<IEnumFloatEx>(calc.get());
        auto start = Clock::now();
        for (int32_t at = 0; at < kTicks; at += kBlock) {
            int32_t got = 0;
            values->Next(std::min(kBlock, kTicks - at), out.data() + at, &got);
        }
        benchmark::DoNotOptimize(out.data());
        enumerator += Seconds(start);

        // The same runs written by hand: each event's value up to the next event.
        start = Clock::now();
        size_t next = 0;
        float held = 0;
        for (int32_t at = 0; at < kTicks; at += kBlock) {
            const int32_t end = std::min(kBlock, kTicks - at) + at;
            for (int32_t t = at; t < end;) {
                int32_t runEnd = end;
                // An event inside the block ends the run at its tick. The max keeps the run from
                // going backwards if that tick lies before t.
                if (next < events.size() && events[next].tick < end)
                    runEnd = std::max(events[next].tick, t);
                std::fill(out.data() + t, out.data() + runEnd, held);
                t = runEnd;
                // At tick 0 the first fill is empty and event 0 is taken, then 0 to 999 is filled
                // with its value. At t = 16000 the block is over, so event 16 waits for the next
                // block, whose first fill is again empty.
                if (t < end && next < events.size() && events[next].tick <= t)
                    held = static_cast<float>(events[next++].value);
            }
            benchmark::DoNotOptimize(out.data());
        }
        plain += Seconds(start);
    }
    // Both sums cover the same iterations, so the count cancels out; above 1 the enumerator is the
    // faster.
    state.counters["vs_plain"] = plain / enumerator;
    state.counters["Mticks_per_s"] = static_cast<double>(kTicks) * static_cast<double>(state.iterations()) /
                                     enumerator / 1e6;
}

void BM_EventMean(benchmark::State& state)
{
    const auto events = EveryCycle();
    std::vector<float> x(static_cast<size_t>(kTicks));
    // The product stays within 32 bits: the largest is 16,777,215 * 37 = 620,756,955. Samples run
    // from 0 to 10.
    for (int32_t t = 0; t < kTicks; ++t)
        x[static_cast<size_t>(t)] = static_cast<float>((t * 37) % 1001) * 0.01f;
    auto data = calc_test::MakeArraySource(x);
    // A block spans 16 cycles, so this holds 24 records, 8 to spare. Each call reuses it from the
    // start.
    std::vector<EventRecord> out(kBlock / kCycle + 8);
    std::vector<float> means(events.size());
    double enumerator = 0, plain = 0;
    for (auto _ : state) {
        auto source = calc_test::MakeArrayEventSource(events);
        auto values = calc_test::MakeArraySource(x);
        // Source order matters: the samples go first, the events that bound the cycles second.
        auto calc = Started(CalcEnumRow::EventMax, u"7", {values.source.get(), source.source.get()});
        auto measured = Kel::Query<IEnumEventEx>(calc.get());
        auto start = Clock::now();
        for (int32_t at = 0; at < kTicks; at += kBlock) {
            int32_t got = 0;
            int32_t position = 0;
            // The buffer's size is passed in bytes, not records.
            measured->NextEvents(static_cast<int32_t>(out.size() * sizeof(EventRecord)), at + kBlock, out.data(),
                                 &got, &position);
            benchmark::DoNotOptimize(out.data());
        }
        enumerator += Seconds(start);

        start = Clock::now();
        for (size_t c = 0; c < events.size(); ++c) {
            const int32_t t0 = events[c].tick;
            // The last event has no successor, so its cycle ends at kTicks and averages 216
            // samples. Rising ticks keep t1 - t0 above zero for the division.
            const int32_t t1 = c + 1 < events.size() ? events[c + 1].tick : kTicks;
            float sum = 0;
            for (int32_t t = t0; t < t1; ++t)
                sum += x[static_cast<size_t>(t)];
            means[c] = sum / static_cast<float>(t1 - t0);
        }
        benchmark::DoNotOptimize(means.data());
        plain += Seconds(start);
    }
    state.counters["vs_plain"] = plain / enumerator;
    state.counters["Msamples_per_s"] = static_cast<double>(kTicks) * static_cast<double>(state.iterations()) /
                                       enumerator / 1e6;
}

// The benchmark's own time covers both sides and the setup, so the counters are the figures to
// read.
BENCHMARK(BM_HoldInterpolation)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EventMean)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
