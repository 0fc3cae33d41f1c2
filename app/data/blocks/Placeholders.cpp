// The placeholder blobs that stand in for samples that cannot be read.
#include <cfloat>
#include <cmath>
#include <cstring>

#include "app/data/blocks/BlockKinds.h"
#include "app/data/heaps/ProcessHeaps.h"
#include "app/data/heaps/StdHeap.h"

namespace {

template <typename Sample>
SampleBlob* MakePlaceholder(Sample high)
{
    const uint32_t used = kBlobUsedOverhead + kMaxBlobSamples * sizeof(Sample);
    // Exactly the blob: no room for appending to the shared samples.
    auto* blob = static_cast<SampleBlob*>(KelUtil::TheStdHeap().Alloc(used + kBlobUsedWordBytes));
    if (!blob)
        return nullptr;
    auto* samples = reinterpret_cast<Sample*>(reinterpret_cast<uint8_t*>(blob) + kBlobHeaderBytes);
    uint32_t sum = 0;
    for (uint32_t i = 0; i < kMaxBlobSamples; ++i) {
        samples[i] = (i % 2 == 0) ? high : static_cast<Sample>(-high);
        uint32_t bits = 0;
        if constexpr (std::is_same_v<Sample, float>)
            std::memcpy(&bits, &samples[i], sizeof bits);
        else
            bits = static_cast<uint32_t>(static_cast<int32_t>(samples[i]));
        sum += bits;
    }
    blob->used = used;
    blob->checksum = static_cast<int32_t>(sum);
    blob->check = static_cast<int32_t>(0u - used);
    blob->flags = kBlobChecksumValid;
    return blob;
}

} // namespace

SampleBlob* PlaceholderBlobOf(uint32_t kind)
{
    // Made on first use and kept for the life of the process.
    switch (kind) {
    case kBlockKind12Bit: {
        static SampleBlob* const blob = MakePlaceholder<int16_t>(2047);
        return blob;
    }
    case kBlockKind16Bit: {
        static SampleBlob* const blob = MakePlaceholder<int16_t>(32767);
        return blob;
    }
    case kBlockKindFloat: {
        static SampleBlob* const blob = MakePlaceholder<float>(std::sqrt(FLT_MAX));
        return blob;
    }
    default:
        return nullptr;
    }
}
