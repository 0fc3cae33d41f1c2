// Cutting one hour out of the middle of the 8-hour, 16-channel, 1 kHz trace recording and
// putting it back, as the cut and its undo do it: the recording's cut with its two split
// pieces, the segment information rebuilt and the journal restarted; then the pieces put
// back and the same again. Each iteration also times a memcpy of the cut's samples as floats
// (57.6 M), the reference; the counters "do_ratio" and "undo_ratio" are each step's time over
// the memcpy's (the goal is at most 0.05), and "bytes_per_cut" what the split pieces' samples
// take. TRACE_BENCH_HOURS sets a shorter recording (the cut is then an eighth of it).
#include <chrono>
#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/TraceRecordingFixture.h"

namespace {

using namespace Kymar;
using Clock = std::chrono::steady_clock;
using trace_bench::TraceRecording;

uint64_t SampleBytes(const AllChan& segment)
{
    uint64_t bytes = 0;
    for (size_t c = 0; c < segment.Count(); ++c) {
        const BlockRep* rep = segment.At(c);
        void* first = nullptr;
        void* end = nullptr;
        if (rep && rep->m_rawBlock && SUCCEEDED(rep->m_rawBlock->GetSampleSpan(&first, &end)))
            bytes += static_cast<uint64_t>(static_cast<const char*>(end) - static_cast<const char*>(first));
    }
    return bytes;
}

void BM_CutAndUndoAnHour(benchmark::State& state)
{
    TraceRecording<int16_t> r(kBlockKind16Bit);
    KymarMemData& data = *r.data;
    const int64_t ticks = r.samplesPerChannel;
    const int64_t cut = ticks / 8;
    // Off the segments' boundaries, so that both ends split a segment.
    const int64_t from = ticks / 2 - cut / 2 + 7001;
    uint32_t start = 0, end = 0;
    data.TickToPosition(static_cast<uint32_t>(from), &start);
    data.TickToPosition(static_cast<uint32_t>(from + cut), &end);
    const size_t floats = static_cast<size_t>(cut) * trace_bench::kChannels;
    std::vector<float> source(floats, 1.5f), target(floats);

    double copySeconds = 0, doSeconds = 0, undoSeconds = 0;
    uint64_t pieceBytes = 0;
    for (auto _ : state) {
        const auto a = Clock::now();
        std::memcpy(target.data(), source.data(), floats * sizeof(float));
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
        const auto b = Clock::now();
        Kel::COMPtr<KymarMemData> removed;
        AllChanRef startSplit, endSplit;
        bool split = false;
        if (!data.CutRange(start, end, removed, startSplit, endSplit, split)) {
            state.SkipWithError("the cut was refused");
            return;
        }
        data.RebuildSegmentInfo();
        data.RecomputeAfterEdit(SegmentOf(start), SegmentOf(start) + 2);
        data.ResetJournal();
        const auto c = Clock::now();
        pieceBytes = SampleBytes(*data.Segments()[SegmentOf(start)]) + SampleBytes(*data.Segments()[SegmentOf(start) + 1]);
        const auto d = Clock::now();
        data.PasteRecording(start, end, removed.get(), startSplit, endSplit, split);
        removed.Reset();
        startSplit = AllChanRef();
        endSplit = AllChanRef();
        data.RebuildSegmentInfo();
        data.RecomputeAfterEdit(SegmentOf(start), SegmentOf(end) + 1);
        data.ResetJournal();
        const auto e = Clock::now();
        copySeconds += std::chrono::duration<double>(b - a).count();
        doSeconds += std::chrono::duration<double>(c - b).count();
        undoSeconds += std::chrono::duration<double>(e - d).count();
    }
    state.counters["do_ratio"] = copySeconds > 0 ? doSeconds / copySeconds : 0;
    state.counters["undo_ratio"] = copySeconds > 0 ? undoSeconds / copySeconds : 0;
    state.counters["bytes_per_cut"] = static_cast<double>(pieceBytes);
}

} // namespace

BENCHMARK(BM_CutAndUndoAnHour)->Unit(benchmark::kMillisecond)->Iterations(5);

BENCHMARK_MAIN();
