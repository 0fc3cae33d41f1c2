// Adopts arbitrary bytes as a blob recovered from a heap: a kind selector, the block's
// 28-byte header, then the blob, in an allocation of exactly its size. Whatever the block
// accepts is then read every way a block is read.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "app/data/blocks/BlockFactory.h"
#include "app/data/heaps/ProcessHeaps.h"
#include "app/data/heaps/StdHeap.h"
#include "base/containers/SmartPtr.h"
#include "base/string/KelString.h"

namespace {

constexpr uint32_t kKinds[] = {kBlockKind12Bit, kBlockKind16Bit, kBlockKindFloat};
constexpr size_t kPrefix = 1 + kBlockHeaderBytes;
constexpr int32_t kPiece = 4096;
constexpr int kMaxRounds = 64;

template <typename T>
T Take(const uint8_t* at)
{
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < kPrefix)
        return 0;
    BlockHeader header;
    header.samplesPerTick = Take<double>(data + 1);
    header.sampleOffset = Take<double>(data + 9);
    header.sampleCount = Take<uint32_t>(data + 17);
    header.tickCount = Take<uint32_t>(data + 21);
    header.flags = Take<uint32_t>(data + 25);
    Kel::COMPtr<IBlockData> block;
    CreateBlock(kKinds[data[0] % 3], &header, block.ClearForOutput());

    IHeap* heap = &KelUtil::TheStdHeap();
    const auto bytes = static_cast<ULONG>(size - kPrefix);
    auto* blob = static_cast<SampleBlob*>(heap->Alloc(bytes));
    std::memcpy(blob, data + kPrefix, bytes);
    uint32_t ticks = 0;
    VARIANT_BOOL repaired = 0;
    Kel::String error;
    const HRESULT hr = block->AdoptBlob(0, blob, heap, &ticks, &repaired, &error);
    if (hr == S_FALSE && error.IsEmpty())
        __builtin_trap();
    if (hr != S_OK)
        return 0;

    block->Lock();
    int32_t sum = 0;
    block->Checksum(&sum, VARIANT_FALSE);
    FloatRange range;
    block->GetRange(&range);
    block->GetHeader(&header);
    double value = 0;
    // The count comes from the input: the last index is formed in 64 bits, then cut as the
    // interface takes it, so that a count of 0x80000000 cannot overflow.
    const int64_t count = header.sampleCount;
    for (int64_t index : {int64_t{0}, int64_t{1}, count - 1, count})
        block->GetValueDouble(0, static_cast<int32_t>(static_cast<uint32_t>(index)), nullptr, &value);
    // The header's counts come from the input: values are read in pieces, never into an
    // area sized by them.
    std::vector<float> piece(kPiece);
    auto readAll = [&piece](IEnumFloatEx* values) {
        for (int round = 0; round < kMaxRounds; ++round) {
            int32_t fetched = 0;
            if (values->Next(kPiece, piece.data(), &fetched) != S_OK || fetched == 0)
                return;
        }
    };
    Kel::COMPtr<IEnumFloatEx> values;
    if (block->CreateFloatEnum(0, 0, 0xFFFF, nullptr, values.ClearForOutput()) == S_OK)
        readAll(values);
    const double scaling[2] = {1, 0};
    if (block->CreateFloatEnum(static_cast<int32_t>(kBlockLiveBit), 0, static_cast<int32_t>(ticks), scaling,
                               values.ClearForOutput()) == S_OK)
        readAll(values);
    block->Unlock();
    return 0;
}
