// A recording in memory: what 16 channels of 16-bit samples at 1 kHz for 8 hours (460.8 M
// samples) cost in resident memory against a plain buffer of the same sample bytes written
// in the same run (counter "ratio_to_raw"; the goal is at most 1.15), and how finding a
// position by tick and by time grows from 600 to 60,000 records (counters "tick_ratio" and
// "time_ratio": the time over 60,000 records over the time over 600; linear would be 100).
#include <chrono>
#include <cstring>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "app/data/blocks/BlockFactory.h"
#include "app/data/heaps/ProcessHeaps.h"
#include "app/data/heaps/StdHeap.h"
#include "app/data/recording/KymarMemData.h"
#include "app/data/units/UnitConversion.h"
#include "bench/SampleBlocks.h"
#include "platform/testing/ResidentMemory.h"

namespace {

using namespace Kymar;

constexpr uint32_t kChannels = 16;
// Eight hours are 28,800,000 ticks, so they divide into exactly 1,800 segments of this length,
// with no short one at the end.
constexpr uint32_t kSegmentTicks = 16000;
constexpr uint64_t kHourTicks = 3600ull * 1000;
constexpr unsigned kSeed = 19;

Kel::COMPtr<IBlockData> FilledBlock(uint32_t ticks, int16_t level)
{
    return bench_blocks::SampleBlock(std::vector<int16_t>(ticks, level));
}

// Returns the recording with one reference already taken for the caller, who must call Release
// when done with it.
KymarMemData* NewRecording(uint32_t channels)
{
    auto* recording = new KymarMemData(static_cast<int32_t>(channels), 128, 0);
    recording->AddRef();
    return recording;
}

// Takes the plain buffer's figure first and the recording's second, each as the growth of the
// process's resident memory over a baseline read just before it. The argument is the number of
// hours.
void BM_RecordingResidentMemory(benchmark::State& state)
{
    UnitConvert::InstallUnitsLibrary();
    const uint64_t ticks = static_cast<uint64_t>(state.range(0)) * kHourTicks;
    const uint64_t rawBytes = ticks * kChannels * 2;
    double ratio = 0;
    for (auto _ : state) {
        const uint64_t beforeRaw = ResidentBytes();
        std::vector<int16_t> raw(rawBytes / 2);
        // Touches each page of the buffer, since memory counts as resident only once it has been
        // used.
        std::memset(raw.data(), 1, rawBytes);
        benchmark::DoNotOptimize(raw.data());
        const uint64_t rawResident = ResidentBytes() - beforeRaw;
        // Assigning an empty vector gives the storage up, where clear() would keep it. This must
        // come before the next baseline, or the buffer would be counted in it.
        raw = std::vector<int16_t>();

        const uint64_t before = ResidentBytes();
        KymarMemData* recording = NewRecording(kChannels);
        for (uint64_t done = 0; done < ticks; done += kSegmentTicks) {
            const auto length = static_cast<uint32_t>(std::min<uint64_t>(kSegmentTicks, ticks - done));
            AllChanRef segment = NewSegment(kChannels);
            segment->m_info.length = length;
            // Only the first segment starts a record, so the eight hours form one continuous
            // record.
            segment->m_info.flags = done == 0 ? kRecordStart : 0;
            segment->m_info.secsPerTick = 0.001;
            for (uint32_t c = 0; c < kChannels; ++c) {
                auto* rep = new BlockRep();
                // Each channel of each segment asks for a block of its own, as a real recording
                // would hold: 1,800 segments by 16 channels make 28,800 blocks of 32,000 sample
                // bytes.
                rep->m_rawBlock = FilledBlock(length, static_cast<int16_t>(c + 1));
                segment->Slot(c) = BlockRepRef(rep);
            }
            recording->AppendSegment(std::move(segment));
        }
        // Done once after the last append, and before the memory is read, so that what it
        // allocates counts towards the recording.
        recording->RebuildSegmentInfo();
        const uint64_t used = ResidentBytes() - before;
        ratio = rawResident ? static_cast<double>(used) / static_cast<double>(rawResident) : 0;
        recording->Release();
    }
    state.counters["ratio_to_raw"] = ratio;
    state.counters["samples"] = static_cast<double>(ticks * kChannels);
}
BENCHMARK(BM_RecordingResidentMemory)->Arg(8)->Iterations(1)->Unit(benchmark::kMillisecond);

// Records of one segment each, 1000 ticks long, one second apart with gaps; every tenth
// record was pasted from earlier (its start time goes back).
KymarMemData* RecordsOf(uint32_t records)
{
    // With no channels there are no sample blocks, and the lookups work on the segments alone.
    KymarMemData* recording = NewRecording(0);
    for (uint32_t r = 0; r < records; ++r) {
        AllChanRef segment = NewSegment(0);
        segment->m_info.length = 1000;
        segment->m_info.flags = kRecordStart;
        segment->m_info.secsPerTick = 0.0005;
        // The division is of integers: record 9 starts at 9 / 2 + 0.25 = 4.25 s, after record 8 at
        // 8 s. A record lasts 1000 * 0.0005 = 0.5 s, so this one overlaps record 4, which runs
        // from 4 to 4.5 s.
        const double start = (r % 10 == 9) ? (r / 2) * 1.0 + 0.25 : r * 1.0;
        segment->m_info.startTime = TimeDate(start, 0);
        recording->AppendSegment(std::move(segment));
    }
    recording->RebuildSegmentInfo();
    return recording;
}

// Seconds for a whole batch of lookups of each kind, not for a single one.
struct LookupTimes {
    double tick = 0;
    double time = 0;
};

// Draws all the targets before the clock starts, so the random generator is not timed. The fixed
// seed gives a recording the same targets in every iteration.
LookupTimes TimeLookups(KymarMemData* recording, uint32_t records, int lookups)
{
    std::mt19937 random(kSeed);
    // Both ends are included, so the last tick is records * 1000 - 1: 599,999 for 600 records.
    std::uniform_int_distribution<uint32_t> tickOf(0, records * 1000 - 1);
    std::uniform_real_distribution<double> timeOf(0, records * 1.0);
    std::vector<uint32_t> ticks(static_cast<size_t>(lookups));
    std::vector<double> times(static_cast<size_t>(lookups));
    for (int i = 0; i < lookups; ++i) {
        ticks[static_cast<size_t>(i)] = tickOf(random);
        times[static_cast<size_t>(i)] = timeOf(random);
    }
    uint32_t position = 0;
    // One lookup outside the timing, so that any work done only on the first call is not charged
    // to the loops below.
    recording->FindTimePosition(0.5, &position, 0);
    using Clock = std::chrono::steady_clock;
    LookupTimes result;
    auto began = Clock::now();
    for (uint32_t tick : ticks) {
        recording->TickToPosition(tick, &position);
        benchmark::DoNotOptimize(position);
    }
    result.tick = std::chrono::duration<double>(Clock::now() - began).count();
    began = Clock::now();
    for (double time : times) {
        recording->FindTimePosition(time, &position, 0);
        benchmark::DoNotOptimize(position);
    }
    result.time = std::chrono::duration<double>(Clock::now() - began).count();
    return result;
}

void BM_PositionLookupGrowth(benchmark::State& state)
{
    constexpr uint32_t kFew = 600;
    constexpr uint32_t kMany = 60000;
    constexpr int kLookups = 20000;
    KymarMemData* few = RecordsOf(kFew);
    KymarMemData* many = RecordsOf(kMany);
    LookupTimes fewTotal;
    LookupTimes manyTotal;
    // Both sizes are measured in each iteration and their times summed, so the ratios compare
    // totals over the run. The recordings are built once, outside the loop.
    for (auto _ : state) {
        const LookupTimes a = TimeLookups(few, kFew, kLookups);
        const LookupTimes b = TimeLookups(many, kMany, kLookups);
        fewTotal.tick += a.tick;
        fewTotal.time += a.time;
        manyTotal.tick += b.tick;
        manyTotal.time += b.time;
    }
    state.counters["tick_ratio"] = fewTotal.tick > 0 ? manyTotal.tick / fewTotal.tick : 0;
    state.counters["time_ratio"] = fewTotal.time > 0 ? manyTotal.time / fewTotal.time : 0;
    state.counters["lookups_per_second"] =
        benchmark::Counter(static_cast<double>(kLookups) * 2 * state.iterations(), benchmark::Counter::kIsRate);
    few->Release();
    many->Release();
}
BENCHMARK(BM_PositionLookupGrowth)->Unit(benchmark::kMillisecond);

} // namespace
