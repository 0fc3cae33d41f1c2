#pragma once
// The recording the trace benchmarks draw: 16 channels at 1 kHz for 8 hours (460.8 M samples,
// in segments of 16,000 ticks) of random samples, in one record; TRACE_BENCH_HOURS sets a
// shorter recording of the same shape. The sample spans of every block are kept for the
// plain sum that each benchmark measures as its reference, which runs at the memory
// bandwidth.
#include <cstdint>
#include <cstdlib>
#include <random>
#include <utility>
#include <vector>

#include "app/data/blocks/BlockFactory.h"
#include "app/data/heaps/ProcessHeaps.h"
#include "app/data/heaps/StdHeap.h"
#include "app/data/recording/KymarMemData.h"
#include "bench/BandwidthSum.h"

namespace trace_bench {

using namespace Kymar;

constexpr int32_t kChannels = 16;
constexpr uint32_t kSegmentTicks = 16000;
constexpr int64_t kTicksPerHour = 3600LL * 1000;
constexpr int32_t kPixels = 1920;

inline int64_t Hours()
{
    const char* text = std::getenv("TRACE_BENCH_HOURS");
    const int64_t hours = text ? std::atoll(text) : 8;
    return hours > 0 ? hours : 8;
}

template <typename T>
Kel::COMPtr<IBlockData> FilledBlock(uint32_t kind, const std::vector<T>& samples)
{
    BlockHeader header;
    header.samplesPerTick = 1;
    Kel::COMPtr<IBlockData> block;
    CreateBlock(kind, &header, block.ClearForOutput());
    IHeap* heap = &KelUtil::TheStdHeap();
    const auto bytes = static_cast<uint32_t>(kBlobHeaderBytes + (samples.size() + 1) * sizeof(T));
    auto* blob = static_cast<SampleBlob*>(heap->Alloc(bytes));
    *blob = SampleBlob{kBlobUsedOverhead, 0, -static_cast<int32_t>(kBlobUsedOverhead), 0};
    block->AttachBlob(heap, static_cast<int32_t>(bytes), blob, VARIANT_FALSE);
    uint32_t appended = 0;
    block->AppendSamples(static_cast<uint32_t>(samples.size()), sizeof(T), samples.data(), VARIANT_FALSE, &appended);
    return block;
}

// One record of all channels; the sample spans of every block are kept for the plain sum.
template <typename T>
struct TraceRecording {
    explicit TraceRecording(uint32_t kind) : data(new KymarMemData(kChannels, 128, 0))
    {
        data->AddRef();
        const int64_t ticks = Hours() * kTicksPerHour;
        std::mt19937 random(29);
        std::uniform_int_distribution<int32_t> value(kind == kBlockKind12Bit ? -2047 : -30000,
                                                     kind == kBlockKind12Bit ? 2047 : 30000);
        std::vector<T> samples(kSegmentTicks);
        for (T& s : samples)
            s = static_cast<T>(value(random));
        for (int64_t at = 0; at < ticks; at += kSegmentTicks) {
            AllChanRef segment = NewSegment(kChannels);
            segment->m_info.length = kSegmentTicks;
            segment->m_info.flags = at == 0 ? kRecordStart : 0;
            segment->m_info.secsPerTick = 0.001;
            for (int32_t c = 0; c < kChannels; ++c) {
                auto* rep = new BlockRep();
                rep->m_rawBlock = FilledBlock(kind, samples);
                rep->m_streamer = BlockStreamerRef(new BlockStreamer());
                void* first = nullptr;
                void* end = nullptr;
                rep->m_rawBlock->GetSampleSpan(&first, &end);
                spans.emplace_back(static_cast<const T*>(first), static_cast<const T*>(end));
                if (at == 0)
                    firstBlocks.push_back(rep->m_rawBlock.get());
                segment->Slot(static_cast<size_t>(c)) = BlockRepRef(rep);
            }
            data->AppendSegment(segment);
        }
        data->RebuildSegmentInfo();
        samplesPerChannel = ticks;
    }
    ~TraceRecording() { data->Release(); }

    // The reference of the trace benchmarks: every sample's memory read once, at the
    // memory bandwidth.
    double PlainSum() const
    {
        double total = 0;
        for (const auto& [from, to] : spans)
            total += BandwidthSum(from, to);
        return total;
    }

    KymarMemData* data;
    std::vector<IBlockData*> firstBlocks;
    std::vector<std::pair<const T*, const T*>> spans;
    int64_t samplesPerChannel = 0;
};

} // namespace trace_bench
