// Appending the samples of 16 channels for one hour at 1 kHz (3.6 M ticks per channel, in
// blocks of 16000 samples as a segment holds them) to 16-bit blocks: in steps of 5000 ticks,
// as sampling hands them over, against the same samples appended in one step per block, in
// the same run. Only the appends are timed. Counter "ratio_steps_to_one": the time in
// steps over the time in one step (the goal is at most 1.2).
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>

#include "app/data/blocks/BlockFactory.h"
#include "app/data/heaps/ProcessHeaps.h"
#include "app/data/heaps/StdHeap.h"
#include "base/containers/SmartPtr.h"

namespace {

constexpr int32_t kChannels = 16;
constexpr int64_t kRunTicks = 3600LL * 1000;
constexpr uint32_t kBlockTicks = 16000;
constexpr uint32_t kStep = 5000;

std::vector<Kel::COMPtr<IBlockData>> EmptyBlocks()
{
    IHeap* heap = &KelUtil::TheStdHeap();
    const auto perChannel = static_cast<size_t>((kRunTicks + kBlockTicks - 1) / kBlockTicks);
    std::vector<Kel::COMPtr<IBlockData>> blocks(perChannel * kChannels);
    for (auto& block : blocks) {
        BlockHeader header;
        header.samplesPerTick = 1;
        CreateBlock(kBlockKind16Bit, &header, block.ClearForOutput());
        const uint32_t bytes = kBlobHeaderBytes + (kBlockTicks + 1) * 2;
        void* memory = heap->Alloc(bytes);
        // Touched now, so that the timed appends do not pay for the first use of the pages.
        std::memset(memory, 0, bytes);
        auto* blob = static_cast<SampleBlob*>(memory);
        *blob = SampleBlob{kBlobUsedOverhead, 0, -static_cast<int32_t>(kBlobUsedOverhead), 0};
        block->AttachBlob(heap, static_cast<int32_t>(bytes), blob, VARIANT_FALSE);
    }
    return blocks;
}

// Appends the run in pieces of at most step ticks, cut at the blocks' ends; the seconds taken.
double AppendRun(const std::vector<int16_t>& samples, uint32_t step)
{
    std::vector<Kel::COMPtr<IBlockData>> blocks = EmptyBlocks();
    const size_t perChannel = blocks.size() / kChannels;
    const auto began = std::chrono::steady_clock::now();
    for (int64_t tick = 0; tick < kRunTicks;) {
        const auto block = static_cast<size_t>(tick / kBlockTicks);
        const auto within = static_cast<uint32_t>(tick % kBlockTicks);
        const auto ticks = static_cast<uint32_t>(std::min<int64_t>({step, kBlockTicks - within, kRunTicks - tick}));
        for (int32_t c = 0; c < kChannels; ++c)
            blocks[static_cast<size_t>(c) * perChannel + block]->AppendSamples(ticks, 2, samples.data() + within,
                                                                             VARIANT_FALSE, nullptr);
        tick += ticks;
    }
    const auto ended = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(blocks.data());
    return std::chrono::duration<double>(ended - began).count();
}

void BM_AppendSamplesInSteps(benchmark::State& state)
{
    std::vector<int16_t> samples(kBlockTicks);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int16_t>(i * 2654435761u >> 16);
    double inSteps = 0;
    double inOne = 0;
    for (auto _ : state) {
        inSteps += AppendRun(samples, kStep);
        inOne += AppendRun(samples, kBlockTicks);
    }
    const double total = static_cast<double>(state.iterations()) * kRunTicks * kChannels;
    state.counters["samples_per_second"] = total / inSteps;
    state.counters["ratio_steps_to_one"] = inSteps / inOne;
}
BENCHMARK(BM_AppendSamplesInSteps)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
