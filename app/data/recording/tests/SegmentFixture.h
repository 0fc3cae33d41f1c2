#pragma once
// Segments of 16-bit blocks for the recording tests.
#include <vector>

#include "app/data/blocks/BlockFactory.h"
#include "app/data/heaps/ProcessHeaps.h"
#include "app/data/heaps/StdHeap.h"
#include "app/data/segments/AllChan.h"

namespace Kymar::recording_test {

// A 16-bit block holding the samples, at one sample per tick unless told; ticks 0 takes
// a tick per sample.
inline Kel::COMPtr<IBlockData> BlockOf(const std::vector<int16_t>& samples, double samplesPerTick = 1,
                                       uint32_t ticks = 0)
{
    BlockHeader header;
    header.samplesPerTick = samplesPerTick;
    Kel::COMPtr<IBlockData> block;
    CreateBlock(kBlockKind16Bit, &header, block.ClearForOutput());
    IHeap* heap = &KelUtil::TheStdHeap();
    const uint32_t bytes = kBlobHeaderBytes + static_cast<uint32_t>(samples.size() + 1) * 2;
    auto* blob = static_cast<SampleBlob*>(heap->Alloc(bytes));
    *blob = SampleBlob{kBlobUsedOverhead, 0, -static_cast<int32_t>(kBlobUsedOverhead), 0};
    block->AttachBlob(heap, static_cast<int32_t>(bytes), blob, VARIANT_FALSE);
    uint32_t appended = 0;
    block->AppendSamples(ticks ? ticks : static_cast<uint32_t>(samples.size()), 2, samples.data(), VARIANT_FALSE,
                         &appended);
    return block;
}

// A segment of channels blocks of length ticks: sample i of channel c is first + i + 100 c.
inline AllChanRef SegmentOf(uint32_t length, size_t channels, int16_t first, uint32_t flags, double secsPerTick = 0.001,
                     double start = 1000)
{
    AllChanRef segment = NewSegment(channels);
    segment->m_info.length = length;
    segment->m_info.flags = flags;
    segment->m_info.secsPerTick = secsPerTick;
    segment->m_info.startTime = TimeDate(start, 0);
    for (size_t c = 0; c < channels; ++c) {
        std::vector<int16_t> samples(length);
        for (uint32_t i = 0; i < length; ++i)
            samples[i] = static_cast<int16_t>(first + i + 100 * c);
        auto* rep = new BlockRep();
        rep->m_rawBlock = BlockOf(samples);
        rep->m_streamer = BlockStreamerRef(new BlockStreamer());
        segment->Slot(c) = BlockRepRef(rep);
    }
    return segment;
}

} // namespace Kymar::recording_test
