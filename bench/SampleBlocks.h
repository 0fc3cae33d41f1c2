#pragma once
// A 16-bit block of one sample a tick holding the samples given, its blob on the standard
// heap with room for exactly them, as the recording benchmarks build their data.
#include <cstdint>
#include <vector>

#include "app/data/blocks/BlockFactory.h"
#include "app/data/heaps/StdHeap.h"

namespace bench_blocks {

inline Kel::COMPtr<IBlockData> SampleBlock(const std::vector<int16_t>& samples)
{
    const auto ticks = static_cast<uint32_t>(samples.size());
    BlockHeader header;
    header.samplesPerTick = 1;
    Kel::COMPtr<IBlockData> block;
    CreateBlock(kBlockKind16Bit, &header, block.ClearForOutput());
    IHeap* heap = &KelUtil::TheStdHeap();
    const uint32_t bytes = kBlobHeaderBytes + (ticks + 1) * 2;
    auto* blob = static_cast<SampleBlob*>(heap->Alloc(bytes));
    *blob = SampleBlob{kBlobUsedOverhead, 0, -static_cast<int32_t>(kBlobUsedOverhead), 0};
    block->AttachBlob(heap, static_cast<int32_t>(bytes), blob, VARIANT_FALSE);
    uint32_t appended = 0;
    block->AppendSamples(ticks, 2, samples.data(), VARIANT_FALSE, &appended);
    return block;
}

} // namespace bench_blocks
