#pragma once
// Recordings made for the trace tests: one channel whose records are cut into segments of
// chosen lengths, in 12-bit, 16-bit or float blocks at one sample per tick.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <type_traits>
#include <vector>

#include "app/data/blocks/BlockFactory.h"
#include "app/data/heaps/StdHeap.h"
#include "app/data/heaps/ProcessHeaps.h"
#include "app/data/interfaces/ITraceEnums.h"
#include "app/data/recording/KymarMemData.h"

namespace trace_test {

using namespace Kymar;

// A block of the kind holding the stored samples, with room for capacity samples.
template <typename T>
Kel::COMPtr<IBlockData> BlockOf(uint32_t kind, const std::vector<T>& stored, size_t capacity = 0)
{
    BlockHeader header;
    header.samplesPerTick = 1;
    Kel::COMPtr<IBlockData> block;
    CreateBlock(kind, &header, block.ClearForOutput());
    IHeap* heap = &KelUtil::TheStdHeap();
    const size_t room = std::max(capacity, stored.size()) + 1;
    const auto bytes = static_cast<uint32_t>(kBlobHeaderBytes + room * sizeof(T));
    auto* blob = static_cast<SampleBlob*>(heap->Alloc(bytes));
    *blob = SampleBlob{kBlobUsedOverhead, 0, -static_cast<int32_t>(kBlobUsedOverhead), 0};
    block->AttachBlob(heap, static_cast<int32_t>(bytes), blob, VARIANT_FALSE);
    uint32_t appended = 0;
    if (!stored.empty())
        block->AppendSamples(static_cast<uint32_t>(stored.size()), sizeof(T), stored.data(), VARIANT_FALSE, &appended);
    return block;
}

inline AllChanRef SegmentWith(Kel::COMPtr<IBlockData> block, uint32_t length, uint32_t flags)
{
    AllChanRef segment = NewSegment(1);
    segment->m_info.length = length;
    segment->m_info.flags = flags;
    segment->m_info.secsPerTick = 0.001;
    segment->m_info.startTime = TimeDate(1000, 0);
    auto* rep = new BlockRep();
    rep->m_rawBlock = block;
    rep->m_streamer = BlockStreamerRef(new BlockStreamer());
    segment->Slot(0) = BlockRepRef(rep);
    return segment;
}

struct TraceRecording {
    TraceRecording() : data(new KymarMemData(1, 128, 0)) { data->AddRef(); }
    ~TraceRecording() { data->Release(); }
    TraceRecording(const TraceRecording&) = delete;
    TraceRecording& operator=(const TraceRecording&) = delete;

    // Appends a record of stored samples cut into segments of the given lengths (the rest goes
    // into a last segment); returns the first block.
    template <typename T>
    IBlockData* AddRecord(uint32_t kind, const std::vector<T>& stored, const std::vector<uint32_t>& cuts = {})
    {
        size_t at = 0;
        IBlockData* first = nullptr;
        for (size_t i = 0; at < stored.size(); ++i) {
            const size_t rest = stored.size() - at;
            const size_t length = i < cuts.size() ? std::min<size_t>(cuts[i], rest) : rest;
            std::vector<T> part(stored.begin() + static_cast<std::ptrdiff_t>(at),
                                stored.begin() + static_cast<std::ptrdiff_t>(at + length));
            auto block = BlockOf(kind, part);
            if (!first)
                first = block.get();
            data->AppendSegment(SegmentWith(block, static_cast<uint32_t>(length), i == 0 ? kRecordStart : 0));
            at += length;
        }
        data->RebuildSegmentInfo();
        return first;
    }

    IKymarData2* Face() const { return static_cast<IKymarData2*>(data); }

    KymarMemData* data;
};

// Cuts of random lengths between 1 and most (fixed seed), enough for total samples.
inline std::vector<uint32_t> RandomCuts(size_t total, uint32_t most, uint32_t seed)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<uint32_t> length(1, most);
    std::vector<uint32_t> cuts;
    size_t sum = 0;
    while (sum < total) {
        cuts.push_back(length(random));
        sum += cuts.back();
    }
    return cuts;
}

template <typename T>
std::vector<T> RandomSamples(size_t count, uint32_t seed, int32_t low = -2000, int32_t high = 2000)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<int32_t> value(low, high);
    std::vector<T> samples(count);
    for (T& s : samples)
        s = static_cast<T>(value(random));
    return samples;
}

// Reads n items in pieces of the given size (0: all at once) until a call gives fewer.
template <typename Item, typename Enum>
std::vector<Item> ReadInPieces(Enum* source, size_t n, int32_t piece)
{
    std::vector<Item> items(n + 1000);
    size_t got = 0;
    while (got < n) {
        const int32_t want = piece == 0 ? static_cast<int32_t>(n - got) : std::min<int32_t>(piece, static_cast<int32_t>(n - got));
        int32_t fetched = 0;
        source->Next(want, items.data() + got, &fetched);
        got += static_cast<size_t>(fetched);
        if (fetched < want)
            break;
    }
    items.resize(got);
    return items;
}

inline constexpr int32_t kPieces[] = {0, 1, 2, 13, 813};

} // namespace trace_test
