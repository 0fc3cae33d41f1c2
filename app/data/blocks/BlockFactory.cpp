/*
 * Makes sample blocks from a kind and a header, or from a record in a persisted-object stream. The
 * stream path splits on the format version: an old record is turned into a header and goes through
 * CreateBlock, while a newer one is decoded and checked in local variables before NewBlock
 * allocates anything. Failures are therefore reported while the caller's block pointer is still
 * null and no block exists to be released. The caller owns the reference a new block starts with.
 */
#include "app/data/blocks/BlockFactory.h"

#include <bit>
#include <cmath>
#include <new>

#include "app/data/blocks/BlockKinds.h"
#include "base/errors/ResultCodes.h"
#include "base/persist/BinStream.h"

namespace {

constexpr ULONG kOldestBlockRecordVersion = 3;
constexpr ULONG kRangeOf12BitVersion = 14;
constexpr uint32_t kOldRecordBytes = 22;
constexpr uint32_t kOldSampleCountAt = 20;

// Puts the word together from little-endian bytes, so neither the host's byte order nor the
// buffer's alignment matters: 10 02 00 00 gives 0x210, or 528.
uint32_t U32At(const uint8_t* at)
{
    return uint32_t{at[0]} | uint32_t{at[1]} << 8 | uint32_t{at[2]} << 16 | uint32_t{at[3]} << 24;
}

uint64_t U64At(const uint8_t* at) { return uint64_t{U32At(at)} | uint64_t{U32At(at + 4)} << 32; }

BlockDataBase* NewBlock(uint32_t kind)
{
    switch (kind) {
    case kBlockKind12Bit:
        return new (std::nothrow) BlockData12Bit();
    case kBlockKind16Bit:
        return new (std::nothrow) BlockData16Bit();
    case kBlockKindFloat:
        return new (std::nothrow) BlockDataFloat();
    default:
        return nullptr;
    }
}

bool Known(uint32_t kind) { return kind == kBlockKind12Bit || kind == kBlockKind16Bit || kind == kBlockKindFloat; }

// The mode word after the stream's header; 0 when the stream does not tell.
uint32_t ModeOf(IBinInStream* stream)
{
    auto* binary = Kel::StreamCast<Kel::BinIStream>(stream);
    return binary ? binary->TableMode() : 0;
}

HRESULT ReadOldRecord(IBinInStream* stream, IBlockData** out)
{
    uint8_t bytes[kOldRecordBytes];
    if (FAILED(stream->ReadBytes(bytes, kOldRecordBytes)))
        return Kel::KEL_E_MAPSTREAMREAD;
    BlockHeader header;
    header.samplesPerTick = 1.0;
    header.sampleOffset = 0.0;
    // The old record has a 16-bit count, low byte first: 2C 01 gives 300. At one sample per tick
    // the same number serves as sample count and tick count.
    header.sampleCount = header.tickCount = uint32_t{bytes[kOldSampleCountAt]} | uint32_t{bytes[kOldSampleCountAt + 1]} << 8;
    return CreateBlock(kBlockKind12Bit, &header, out);
}

} // namespace

HRESULT ReadBlock(IBinInStream* stream, IBlockData** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!stream)
        return E_POINTER;
    ULONG version = 0;
    stream->GetVersion(&version);
    if (version <= kOldestBlockRecordVersion)
        return ReadOldRecord(stream, out);

    ULONG kind = 0;
    uint8_t bytes[kBlockPersistedBytes];
    if (FAILED(stream->ReadWord32(&kind)))
        return Kel::KEL_E_MAPSTREAMREAD;
    // Checked before the rest is read: on S_FALSE the stream stands right after the kind word,
    // with the record's body still ahead.
    if (!Known(kind))
        return S_FALSE;
    if (FAILED(stream->ReadBytes(bytes, kBlockPersistedBytes)))
        return Kel::KEL_E_MAPSTREAMREAD;
    BlockHeader header;
    header.samplesPerTick = std::bit_cast<double>(U64At(bytes));
    header.sampleOffset = std::bit_cast<double>(U64At(bytes + 8));
    header.sampleCount = U32At(bytes + 16);
    header.tickCount = U32At(bytes + 20);
    header.flags = U32At(bytes + 24) & ~kBlockLiveBit;
    // A rate that is no number, or none, is damage: every position of the block depends on it.
    if (!std::isfinite(header.samplesPerTick) || header.samplesPerTick <= 0 || !std::isfinite(header.sampleOffset))
        return Kel::KEL_E_MAPSTREAMREAD;
    FloatRange range{std::bit_cast<float>(U32At(bytes + 28)), std::bit_cast<float>(U32At(bytes + 32))};
    // An empty range makes GetRange work out the extremes from the samples when asked, so dropping
    // the stored one costs a scan later.
    if (ModeOf(stream) == 0 || (kind == kBlockKind12Bit && version < kRangeOf12BitVersion))
        range = BlockDataBase::EmptyRange();

    BlockDataBase* block = NewBlock(kind);
    if (!block)
        return E_OUTOFMEMORY;
    block->SetHeaderAndRange(&header, &range);
    *out = block;
    return S_OK;
}

HRESULT CreateBlock(uint32_t kind, const BlockHeader* header, IBlockData** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!Known(kind))
        return S_FALSE;
    BlockDataBase* block = NewBlock(kind);
    if (!block)
        return E_OUTOFMEMORY;
    if (header)
        block->SetHeader(header);
    *out = block;
    return S_OK;
}
