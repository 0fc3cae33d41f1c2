// A computed channel's on-line output: 10^7 values fed in blocks of 64 through the output
// feed into the computed blocks of 16,000-tick segments, as a calculation host writes them
// while a record is sampled. Each iteration also times a plain loop that copies the same
// values in the same blocks and widens a min/max range; the counter "ratio" is the plain
// loop's time over the feed's (the goal is at least 0.5), "Mvalues_per_s" the feed's rate.
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "app/data/blocks/BlockFactory.h"
#include "app/data/enumerators/CalcOutputFeed.h"
#include "app/data/heaps/ProcessHeaps.h"
#include "app/data/heaps/StdHeap.h"
#include "app/data/segments/AllChan.h"

namespace {

using namespace Kymar;
using Clock = std::chrono::steady_clock;

constexpr int32_t kValues = 10'000'000;
constexpr int32_t kBlock = 64;
constexpr uint32_t kSegmentTicks = CalcOutputFeed::kSegmentTicks;

AllChanRef ComputedSegment(uint32_t length)
{
    AllChanRef segment = NewSegment(1);
    segment->m_info.length = length;
    auto* rep = new BlockRep();
    BlockHeader header;
    header.samplesPerTick = 1;
    CreateBlock(kBlockKindFloat, &header, rep->m_computedBlock.ClearForOutput());
    rep->m_streamer = BlockStreamerRef(new BlockStreamer());
    segment->Slot(0) = BlockRepRef(rep);
    return segment;
}

void Widen(FloatRange& range, const float* values, int32_t n)
{
    float low = range.minimum;
    float high = range.maximum;
    for (int32_t i = 0; i < n; ++i) {
        low = std::min(low, values[i]);
        high = std::max(high, values[i]);
    }
    range = FloatRange{low, high};
}

// The host's loop over one block of ticks: finish full blocks, write what the pending ticks
// need at the write pointer.
int32_t FeedBlock(CalcOutputFeed& feed, const float* values, int32_t n)
{
    feed.AddTicks(n);
    int32_t used = 0;
    for (;;) {
        if (feed.Room() == 0 && (feed.OpenBlock() || feed.QueuedSegments() > 1))
            feed.FinishHeadSegment();
        while (feed.Room() > 0 && used < n) {
            const int32_t wanted = std::min(feed.ValuesWanted(), n - used);
            if (wanted <= 0)
                break;
            std::memcpy(feed.WritePointer(), values + used, sizeof(float) * static_cast<size_t>(wanted));
            FloatRange& range = feed.Range();
            if (feed.Header().sampleCount == 0)
                range = FloatRange{values[used], values[used]}; // a new block's range starts empty
            Widen(range, values + used, wanted);
            feed.Advance(wanted);
            used += wanted;
        }
        if (!(feed.Room() == 0 && feed.QueuedSegments() > 1))
            return used;
    }
}

void BM_CalcOutputFeed(benchmark::State& state)
{
    std::vector<float> source(kValues);
    std::mt19937 random(41);
    std::uniform_real_distribution<float> value(-500.0f, 500.0f);
    for (float& v : source)
        v = value(random);
    std::vector<float> copy(kValues);
    IHeap* heap = &KelUtil::TheStdHeap();
    // Freed block buffers stay with the process, so that each iteration writes to memory as
    // warm as the plain loop's.
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    mallopt(M_MMAP_THRESHOLD, 64 << 20);

    double plainSeconds = 0;
    double feedSeconds = 0;
    auto feedRun = [&](std::vector<AllChanRef>& segments) {
        CalcOutputFeed feed(0, heap);
        feed.StartRecord(0);
        int64_t written = 0;
        for (int32_t at = 0; at < kValues; at += kBlock) {
            if (at % static_cast<int32_t>(kSegmentTicks) == 0)
                feed.QueueSegment(segments[static_cast<size_t>(at) / kSegmentTicks].get());
            written += FeedBlock(feed, source.data() + at, std::min(kBlock, kValues - at));
        }
        feed.FinishHeadSegment();
        feed.EndRecord();
        benchmark::DoNotOptimize(written);
    };
    auto plainRun = [&] {
        FloatRange range{source[0], source[0]};
        for (int32_t at = 0; at < kValues; at += kBlock) {
            const int32_t n = std::min(kBlock, kValues - at);
            std::memcpy(copy.data() + at, source.data() + at, sizeof(float) * static_cast<size_t>(n));
            Widen(range, copy.data() + at, n);
        }
        benchmark::DoNotOptimize(range);
        benchmark::ClobberMemory();
    };
    auto newSegments = [] {
        std::vector<AllChanRef> segments;
        for (int32_t at = 0; at < kValues; at += static_cast<int32_t>(kSegmentTicks))
            segments.push_back(ComputedSegment(std::min<uint32_t>(kSegmentTicks, static_cast<uint32_t>(kValues - at))));
        return segments;
    };
    // One pass of each first, untimed: both then write to memory the process has touched.
    {
        std::vector<AllChanRef> warm = newSegments();
        feedRun(warm);
        plainRun();
    }
    for (auto _ : state) {
        std::vector<AllChanRef> segments = newSegments();
        const auto a = Clock::now();
        feedRun(segments);
        const auto b = Clock::now();
        plainRun();
        const auto c = Clock::now();
        feedSeconds += std::chrono::duration<double>(b - a).count();
        plainSeconds += std::chrono::duration<double>(c - b).count();

        // Every value landed in its segment's block.
        BlockHeader header;
        segments.back()->RepOf(0)->m_computedBlock->GetHeader(&header);
        if (header.tickCount != segments.back()->m_info.length)
            state.SkipWithError("the last block is not complete");
    }
    const double values = static_cast<double>(kValues) * static_cast<double>(state.iterations());
    state.counters["ratio"] = feedSeconds > 0 ? plainSeconds / feedSeconds : 0;
    state.counters["Mvalues_per_s"] = feedSeconds > 0 ? values / feedSeconds / 1e6 : 0;
    state.counters["plain_Mvalues_per_s"] = plainSeconds > 0 ? values / plainSeconds / 1e6 : 0;
}

BENCHMARK(BM_CalcOutputFeed)->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace
