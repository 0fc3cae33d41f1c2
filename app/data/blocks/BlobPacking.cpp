/*
 * Converts sample blobs between their plain and packed forms. PackBlob validates the source, has
 * the munger rearrange the samples into planes, codes these with PackBits and keeps the result
 * only if it is small enough; otherwise it stores a plain copy. UnpackBlob reads the packing kind
 * from the flags and runs the same steps backwards. Sizes follow one convention throughout: the
 * used word and the capacity both leave out the blob's first word.
 */
#include "app/data/blocks/BlobPacking.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <string>

#include "app/data/blocks/PackBits.h"
#include "base/bootlog/BootLog.h"

namespace Pack {

namespace {

// Room for the planes of the largest blob of either variant.
constexpr uint32_t kMaxPlaneWords = (kMaxBlobSamples / kGroupSamples) * DataMungerTraitsFloat::kPlanes;
constexpr uint32_t kSavingNumerator = 3;
constexpr uint32_t kSavingDenominator = 4;

SampleBlob HeadOf(const uint8_t* bytes)
{
    SampleBlob head;
    // Copied bytewise, so the byte area needs no particular alignment.
    std::memcpy(&head, bytes, sizeof head);
    return head;
}

void PutHead(uint8_t* bytes, const SampleBlob& head) { std::memcpy(bytes, &head, sizeof head); }

uint32_t WordAt(const uint8_t* bytes, size_t offset)
{
    uint32_t word = 0;
    std::memcpy(&word, bytes + offset, sizeof word);
    return word;
}

uint32_t WithVersion(uint32_t flags, uint32_t kind)
{
    // The old kind and version bits are cleared before the new ones go in; the other flags pass
    // through.
    return (flags & ~(kBlobPackingKindMask | kBlobPackingVersionMask)) | kind | (kPackingVersion << kBlobPackingVersionShift);
}

// A blob whose used word fits its area and covers the head.
bool WellFormed(const uint8_t* source, size_t sourceBytes, uint32_t& used)
{
    if (sourceBytes < kBlobHeaderBytes)
        return false;
    used = WordAt(source, 0);
    // The sum is made in 64 bits: a used word of 0xFFFFFFFF plus 4 would wrap to 3 in 32 bits and
    // pass as fitting.
    return used >= kBlobUsedOverhead && uint64_t{used} + kBlobUsedWordBytes <= sourceBytes;
}

HRESULT CopyBlob(const uint8_t* source, uint32_t used, uint8_t* destination, uint32_t capacity)
{
    if (used > capacity)
        return kDestinationTooSmall;
    std::memmove(destination, source, size_t{used} + kBlobUsedWordBytes);
    return S_OK;
}

void LogOverrun(size_t excess)
{
    std::u16string line = u"PackBytes destination buffer overrun : ";
    for (char c : std::to_string(excess))
        line += static_cast<char16_t>(c);
    BootLogLine(line);
}

} // namespace

HRESULT PackBlob(const IDataMunger& munger, const uint8_t* source, size_t sourceBytes, uint8_t* destination,
                 uint32_t capacity, uint32_t kind)
{
    uint32_t used = 0;
    if (!source || !destination || !WellFormed(source, sourceBytes, used))
        return E_FAIL;
    // This copy leaves the flags as they are, unlike the fallback at the end, which stamps the
    // packing version.
    if (kind == 0)
        return CopyBlob(source, used, destination, capacity);
    if (const HRESULT hr = munger.CheckPack(kind, capacity, used); FAILED(hr))
        return hr;
    const uint32_t sampleBytes = used - kBlobUsedOverhead;
    // Only whole samples up to the maximum go on, because the plane array below has a fixed size.
    if (sampleBytes % munger.SampleWidth() != 0 || sampleBytes / munger.SampleWidth() > kMaxBlobSamples)
        return E_FAIL;

    const SampleBlob head = HeadOf(source);
    // Room for coded bytes: they start at offset 20 while capacity counts from offset 4, so a
    // capacity of 1000 leaves 984.
    const size_t limit = capacity - (kPackedDataOffset - kBlobUsedWordBytes);
    // A coding longer than this saves too little to be kept: the coder stops there, and
    // samples whose coding cannot get below it are stored as they are straight away.
    const size_t enough = size_t{sampleBytes} * kSavingNumerator / kSavingDenominator;
    // SIZE_MAX stands for "not coded": it exceeds both limits below, so nothing is logged and the
    // plain copy is taken.
    size_t coded = SIZE_MAX;
    if (munger.CodedSizeFloor(sampleBytes, source + kBlobHeaderBytes) <= enough) {
        std::array<uint32_t, kMaxPlaneWords> planes;
        const uint32_t planeBytes = munger.MungedSize(sampleBytes);
        munger.Munge(sampleBytes, source + kBlobHeaderBytes, planes.data());
        coded = PackBits(reinterpret_cast<const uint8_t*>(planes.data()), planeBytes, destination + kPackedDataOffset,
                         limit, enough);
    }
    // The coding would have saved enough but does not fit the destination; this is logged and the
    // plain copy is tried.
    if (coded > limit && coded <= enough)
        LogOverrun(coded - limit);
    // The comparison is strict: of 4000 sample bytes, a coding of 2999 is kept and one of 3000 is
    // not.
    if (coded <= limit && coded * kSavingDenominator < size_t{sampleBytes} * kSavingNumerator) {
        SampleBlob packed = head;
        packed.used = static_cast<uint32_t>(coded) + (kPackedDataOffset - kBlobUsedWordBytes);
        // The checksum is of the samples as stored: a packed blob carries none.
        packed.checksum = 0;
        packed.flags = WithVersion(head.flags & ~kBlobChecksumValid, kind);
        PutHead(destination, packed);
        std::memcpy(destination + kPackedSampleBytesOffset, &sampleBytes, sizeof sampleBytes);
        return S_OK;
    }
    // Overwrites whatever the coder left in the destination. The samples are unchanged, so
    // checksum and its flag stay valid as they were, and only the kind and version bits are
    // rewritten.
    if (const HRESULT hr = CopyBlob(source, used, destination, capacity); FAILED(hr))
        return hr;
    SampleBlob copied = head;
    copied.flags = WithVersion(head.flags, 0);
    PutHead(destination, copied);
    return S_OK;
}

HRESULT UnpackBlob(const IDataMunger& munger, const uint8_t* source, size_t sourceBytes, uint8_t* destination,
                   uint32_t capacity)
{
    uint32_t used = 0;
    if (!source || !destination || !WellFormed(source, sourceBytes, used))
        return E_FAIL;
    const SampleBlob head = HeadOf(source);
    if ((head.flags & kBlobPackingKindMask) == 0)
        return CopyBlob(source, used, destination, capacity);
    // The sample byte count sits at offsets 16 to 19, so used must reach at least 16 before that
    // word is read.
    if (used < kPackedDataOffset - kBlobUsedWordBytes)
        return E_FAIL;
    const uint32_t sampleBytes = WordAt(source, kPackedSampleBytesOffset);
    // The first test keeps the unsigned subtraction from wrapping.
    if (capacity < kBlobUsedOverhead || capacity - kBlobUsedOverhead < sampleBytes)
        return kDestinationTooSmall;
    if (const HRESULT hr = munger.CheckUnpack(head); FAILED(hr))
        return hr;
    // This count comes from the blob itself and is checked before it sizes the work on the fixed
    // plane array.
    if (sampleBytes % munger.SampleWidth() != 0 || sampleBytes / munger.SampleWidth() > kMaxBlobSamples)
        return E_FAIL;

    std::array<uint32_t, kMaxPlaneWords> planes;
    const uint32_t planeBytes = munger.MungedSize(sampleBytes);
    const size_t codedBytes = used - (kPackedDataOffset - kBlobUsedWordBytes);
    // The destination has not been written yet, so a coding that fails to unpack leaves it
    // untouched.
    if (FAILED(UnpackBits(source + kPackedDataOffset, codedBytes, reinterpret_cast<uint8_t*>(planes.data()), planeBytes)))
        return E_FAIL;
    munger.Unmunge(sampleBytes, destination + kBlobHeaderBytes, planes.data());
    SampleBlob unpacked = head;
    unpacked.used = sampleBytes + kBlobUsedOverhead;
    // The checksum is not computed again: a blob packed by PackBlob comes back without a valid
    // one.
    unpacked.flags = head.flags & ~(kBlobPackingKindMask | kBlobPackingVersionMask);
    PutHead(destination, unpacked);
    return S_OK;
}

} // namespace Pack
