// Sampling into a recording: 16 channels of 16-bit samples at 100 kHz per channel, handed
// to AddSampledData in steps of 5000 ticks (the 50 ms period of the sampling thread) from
// a simulated unit reading a prepared table, without a journal. Counters:
// "samples_per_second"; "x_real_time", that rate over the 1.6 M samples per second the unit
// delivers (the goal is at least 20); "ratio_to_copy", the time over a plain copy of the
// same sample bytes in the same run.
#include <chrono>
#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>

#include "app/data/blocks/BlockFactory.h"
#include "app/data/recording/KymarMemData.h"
#include "app/data/testing/SimulatedDataSource.h"
#include "app/data/units/UnitConversion.h"

namespace {

using namespace Kymar;

constexpr int32_t kChannels = 16;
constexpr double kTickRate = 100000;
constexpr int32_t kStep = 5000;
constexpr int32_t kRunTicks = 1000000;  // ten seconds of sampling

KymarMemData* LiveRecording()
{
    auto* data = new KymarMemData(kChannels, 128, 0);
    data->AddRef();
    AllChan& live = data->Template();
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

void BM_AddSampledData(benchmark::State& state)
{
    UnitConvert::InstallUnitsLibrary();
    std::vector<int16_t> samples(kRunTicks);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int16_t>(i * 2654435761u >> 16);
    // The unit's ring buffers as plain memory: every channel reads the same prepared samples.
    Kel::COMPtr<testing::SimulatedDataSource> source;
    source.Attach(new testing::SimulatedDataSource());
    source->table = samples;
    source->produced = kRunTicks;
    const TimeDate start(0.0, 0.0);
    double sampling = 0;
    double copying = 0;
    std::vector<int16_t> copy(static_cast<size_t>(kRunTicks) * kChannels);
    for (auto _ : state) {
        KymarMemData* data = LiveRecording();
        const auto began = std::chrono::steady_clock::now();
        data->BeginSampling(source.get(), &start, 0, 0, 0, VARIANT_TRUE);
        for (int32_t done = 0; done < kRunTicks; done += kStep)
            data->AddSampledData(kStep);
        data->EndSampling();
        data->FinishSampling();
        const auto sampled = std::chrono::steady_clock::now();
        // The reference: the same sample bytes written plainly, channel by channel.
        for (int32_t c = 0; c < kChannels; ++c)
            std::memcpy(copy.data() + static_cast<size_t>(c) * kRunTicks, samples.data(), samples.size() * 2);
        benchmark::DoNotOptimize(copy.data());
        const auto copied = std::chrono::steady_clock::now();
        sampling += std::chrono::duration<double>(sampled - began).count();
        copying += std::chrono::duration<double>(copied - sampled).count();
        data->Release();
    }
    const double total = static_cast<double>(state.iterations()) * kRunTicks * kChannels;
    const double rate = total / sampling;
    state.counters["samples_per_second"] = rate;
    state.counters["x_real_time"] = rate / (kTickRate * kChannels);
    state.counters["ratio_to_copy"] = sampling / copying;
}
BENCHMARK(BM_AddSampledData)->Unit(benchmark::kMillisecond);

} // namespace
