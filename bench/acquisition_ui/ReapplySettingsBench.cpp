// A proxy puts 16 channels of 12 option records each on a unit (ReapplySettings), against a
// plain loop that offers the unit the same records in the same order. The counter "ratio"
// (goal at most 1.5) is the application's time over the loop's.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "app/acquisition_ui/proxy/DravexClass.h"
#include "app/acquisition_ui/proxy/ProxyTorvel.h"
#include "app/acquisition_ui/testing/FakeUnitGlobal.h"
#include "app/data/units/UnitConversion.h"
#include "framework/client/QuonAccess.h"
#include "framework/quon/server/testing/FrameworkServices.h"

namespace {

using acquisition_testing::FakeUnitGlobal;
using acquisition_testing::UnitCall;

constexpr int32_t kChannels = 16;
constexpr int32_t kRecordsPerChannel = 12;

class Framework final : public quon_test::FrameworkServices {};

// Turns a logged call back into the object that received it, so the timed loop needs no lookup. A
// place not named here gives null, and the loop calls through the pointer unchecked, so each place
// where the unit logs an "apply" needs a branch.
OptionsContainer* Target(FakeUnitGlobal& unit, const UnitCall& call)
{
    if (call.where == "unit")
        return &unit;
    if (call.where == "input")
        return unit.GetInput(call.index);
    if (call.where == "channel")
        return unit.GetInChannel(call.index);
    if (call.where == "output")
        return unit.GetOutput(call.index);
    return nullptr;
}

void ReapplySettings(benchmark::State& state)
{
    // The benchmark library may enter this function several times while it settles the iteration
    // count, so the framework is set up once and kept.
    static Framework* framework = [] {
        auto* made = new Framework;
        UseFrameworkObject(made);
        UnitConvert::InstallUnitsLibrary();
        return made;
    }();
    (void)framework;

    FakeUnitGlobal unit(kChannels, 0);
    acquisition_testing::FakeUnitTable table;
    table.units.push_back(&unit);
    CreateDravexClass(false);
    {
        // The inner block ends the proxy's life before ReleaseDravexClass runs below.
        Kel::COMPtr<IDravex> made;
        GetDravexClassInstance()->CreateUnitProxy(0, made.ClearForOutput());
        auto& proxy = *static_cast<ProxyTorvel*>(made.get());
        DXSettings& settings = proxy.SettingsForWrite();
        for (int32_t i = 0; i < kChannels; ++i) {
            ChannelSetup& channel = settings.GetChannelSetupForWrite(i);
            // The count decides when a channel is full, so a code that adds no record only makes
            // the loop run one further.
            for (int32_t code = 40; channel.Count() < kRecordsPerChannel; ++code)
                channel.Set(QuickSetCode(code, 0, static_cast<uint32_t>(i)));
        }

        // The records one application offers, in order, for the loop to offer again.
        unit.log.clear();
        proxy.ReapplySettings();
        std::vector<std::pair<OptionsContainer*, QuickSetCode>> offered;
        for (const UnitCall& call : unit.log)
            if (call.what == "apply")
                offered.emplace_back(Target(unit, call), call.record);
        // Logging stops before the timing, or the growing log would weigh on both times and pull
        // the ratio towards 1.
        unit.logging = false;

        double applied = 0;
        double looped = 0;
        for (auto _ : state) {
            // Both sides run back to back in each iteration, so a slow spell of the machine tends
            // to touch both sums.
            const auto t0 = std::chrono::steady_clock::now();
            proxy.ReapplySettings();
            const auto t1 = std::chrono::steady_clock::now();
            for (auto& [target, record] : offered)
                benchmark::DoNotOptimize(target->ApplyOption(record, nullptr));
            const auto t2 = std::chrono::steady_clock::now();
            applied += std::chrono::duration<double>(t1 - t0).count();
            looped += std::chrono::duration<double>(t2 - t1).count();
        }
        state.counters["records"] = static_cast<double>(offered.size());
        // A ratio of sums, not a mean of ratios: 3 ms applied against 2 ms looped gives 1.5.
        state.counters["ratio"] = looped > 0 ? applied / looped : 0;
    }
    ReleaseDravexClass();
}
BENCHMARK(ReapplySettings);

} // namespace
