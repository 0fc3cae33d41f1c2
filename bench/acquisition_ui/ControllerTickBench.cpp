// The acquisition controller's data timer with 16 channels at 100 kHz: every 40-ms tick hands
// the 4000 ticks the unit made ready to a real recording. The same ticks are also handed to a
// second recording by calling AddSampledData directly. Counters: "ratio_to_direct", the
// controller's time over the direct calls' (the goal is at most 1.05); "tick_share", the time of
// one controller tick over the 40 ms of samples it carries (the goal is at most 0.1).
#include <chrono>
#include <cstdlib>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "app/acquisition_ui/controller/DataAcquisitionController.h"
#include "app/acquisition_ui/testing/FakeUnitGlobal.h"
#include "app/data/blocks/BlockFactory.h"
#include "app/data/recording/KymarMemData.h"
#include "app/data/testing/SimulatedDataSource.h"
#include "app/data/units/UnitConversion.h"
#include "hardware/driver/trigger/TriggerCallback.h"
#include "hardware/unit/TriggerSetup.h"
#include "platform/ui/Application.h"

namespace {

using namespace Kymar;

constexpr int32_t kChannels = 16;
constexpr double kTickRate = 100000;
constexpr int32_t kTicksPerTimer = 4000; // 40 ms
constexpr int32_t kTimerTicks = 250;     // ten seconds of sampling

// Returns a recording whose reference the caller must Release. Its template segment gets an empty
// 16-bit block and a streamer for every channel, so both sides of the comparison start from the
// same state.
KymarMemData* LiveRecording()
{
    auto* data = new KymarMemData(kChannels, 128, 0);
    data->AddRef();
    AllChan& live = data->Template();
    // 100 kHz gives 10 microseconds per tick.
    live.m_info.secsPerTick = 1 / kTickRate;
    for (int32_t c = 0; c < kChannels; ++c) {
        auto* rep = new BlockRep();
        BlockHeader header;
        header.samplesPerTick = 1;
        CreateBlock(kBlockKind16Bit, &header, rep->m_rawBlock.ClearForOutput());
        rep->m_streamer = BlockStreamerRef(new BlockStreamer());
        live.Slot(static_cast<size_t>(c)) = BlockRepRef(rep);
    }
    return data;
}

void BM_ControllerTicksIntoRecording(benchmark::State& state)
{
    // Created on the first call and kept for the life of the process, because the library may call
    // this function several times while it settles the iteration count. The platform is set before
    // the application is constructed, when Qt reads it, and the final 0 leaves a value already in
    // the environment alone.
    static TApplication* application = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        return new TApplication(u"controller bench");
    }();
    (void)application;
    UnitConvert::InstallUnitsLibrary();
    std::vector<int16_t> samples(static_cast<size_t>(kTicksPerTimer) * kTimerTicks);
    // The product is taken before the shift, and the cast keeps bits 16 to 31, which spreads the
    // values over the 16-bit range: i = 1 gives 40503, stored as -25033.
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int16_t>(i * 2654435761u >> 16);
    Kel::COMPtr<testing::SimulatedDataSource> source;
    source.Attach(new testing::SimulatedDataSource());
    source->table = samples;
    // All 4000 x 250 = 1,000,000 ticks are ready from the start, so no time goes into producing
    // samples.
    source->produced = static_cast<int64_t>(samples.size());

    acquisition_testing::FakeUnitGlobal unit(kChannels, 0);
    unit.logging = false;
    for (const auto& channel : unit.channels) {
        channel->SetSampleInterval(1 / kTickRate);
        channel->SetRecording(true);
    }
    unit.liveSource = source.get();
    TriggerSetup setup;
    DataAcquisitionController controller(unit);
    controller.SetTriggerMaker(
        [](bool, uint32_t*, double, TriggerSetup&) { return std::make_unique<TriggerCallback>(); });
    controller.SetExecutionStateSetter([](uint32_t) { return 0x80000000u; });

    const TimeDate start(0.0, 0.0);
    double viaController = 0;
    double direct = 0;
    for (auto _ : state) {
        // Fresh recordings in every iteration keep data from building up across runs, and each
        // side fills its own.
        KymarMemData* driven = LiveRecording();
        KymarMemData* called = LiveRecording();
        // The previous iteration left this at 1,000,000, so it goes back to zero before the new
        // run starts.
        unit.liveTicks = 0;
        controller.SetSamplingTargets(driven, nullptr, &setup);
        Kel::String message;
        if (FAILED(controller.StartSampling(message))) {
            state.SkipWithError("the run did not start");
            break;
        }
        // The record's start is announced by hand, before the clock is read, so that the timed
        // loop holds timer ticks alone.
        controller.OnUnitNotification(DataAcquisitionController::kRecordBegins, 0);
        const auto began = std::chrono::steady_clock::now();
        for (int32_t t = 1; t <= kTimerTicks; ++t) {
            // A running total, raised before the timer call: 4000 at the first tick, 1,000,000 at
            // the last. The direct loop below passes the increment of 4000 instead.
            unit.liveTicks = int64_t{t} * kTicksPerTimer;
            controller.EvTimer(DataAcquisitionController::kDataTimerId);
        }
        const auto driven_end = std::chrono::steady_clock::now();
        controller.StopSampling();
        // The direct side makes the recording's calls itself, in order: SamplingStarted,
        // BeginSampling, the AddSampledData calls, EndSampling, FinishSampling.
        called->SamplingStarted();
        const auto direct_start = std::chrono::steady_clock::now();
        called->BeginSampling(source.get(), &start, 0, 0, 0, VARIANT_TRUE);
        for (int32_t t = 0; t < kTimerTicks; ++t)
            called->AddSampledData(kTicksPerTimer);
        const auto direct_end = std::chrono::steady_clock::now();
        called->EndSampling();
        called->FinishSampling();
        viaController += std::chrono::duration<double>(driven_end - began).count();
        direct += std::chrono::duration<double>(direct_end - direct_start).count();
        // The controller lets go of the recording before its reference is released.
        controller.SetSamplingTargets(nullptr, nullptr, &setup);
        driven->Release();
        called->Release();
    }
    const double ticks = static_cast<double>(state.iterations()) * kTimerTicks;
    state.counters["ratio_to_direct"] = direct > 0 ? viaController / direct : 0;
    // Time per tick over the 40 ms it carries: 0.5 s for 250 ticks is 2 ms each, a share of 0.05.
    state.counters["tick_share"] = ticks > 0 ? viaController / ticks / 0.040 : 0;
    unit.liveSource = nullptr;
}
BENCHMARK(BM_ControllerTicksIntoRecording)->Unit(benchmark::kMillisecond);

} // namespace
