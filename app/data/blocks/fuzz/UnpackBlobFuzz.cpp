// Unpacks arbitrary bytes as a packed blob: a selector byte for the variant, then the
// blob. Unpacked 16-bit data must pack and unpack to itself again.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "app/data/blocks/BlobPacking.h"
#include "app/data/blocks/BlockFactory.h"
#include "base/containers/SmartPtr.h"

namespace {

// Unpacks the same bytes by two routes, the munger directly and a block's own operation, and traps
// if only one of them succeeds. 16-bit output whose packing kind bits are clear then goes through
// packing and unpacking again, and its samples must come back unchanged. The buffers are vectors
// of 32-bit words, so header fields can be read by index.
constexpr uint32_t kCapacity = 64012;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const bool floats = data[0] & 1;
    const Pack::IDataMunger& munger = floats ? Pack::FloatMunger() : Pack::Int16Munger();
    const size_t bytes = size - 1;
    // The extra word covers a partial last word and keeps source[0] present when no bytes follow
    // the selector.
    std::vector<uint32_t> source(bytes / 4 + 1);
    std::memcpy(source.data(), data + 1, bytes);
    std::vector<uint32_t> unpacked(kCapacity / 4 + 1);
    const HRESULT hr = Pack::UnpackBlob(munger, reinterpret_cast<const uint8_t*>(source.data()), bytes,
                                        reinterpret_cast<uint8_t*>(unpacked.data()), kCapacity);

    // The block's own operation on a blob that lies wholly in its area.
    if (bytes >= kBlobHeaderBytes && uint64_t{source[0]} + 4 <= bytes) {
        Kel::COMPtr<IBlockData> block;
        CreateBlock(floats ? kBlockKindFloat : kBlockKind16Bit, nullptr, block.ClearForOutput());
        std::vector<uint32_t> destination(kCapacity / 4 + 1);
        // The destination's first word carries the capacity that the direct call takes as an
        // argument.
        destination[0] = kCapacity;
        const HRESULT blockHr = block->UnpackBlob(reinterpret_cast<const SampleBlob*>(source.data()),
                                                  reinterpret_cast<SampleBlob*>(destination.data()));
        if (SUCCEEDED(hr) != SUCCEEDED(blockHr))
            __builtin_trap();
    }
    if (FAILED(hr) || floats || (unpacked[3] & kBlobPackingKindMask) != 0)
        return 0;
    const uint32_t used = unpacked[0];
    // An odd byte count is not a whole number of 16-bit samples, so it cannot make the round trip.
    if (used > 32012 || (used - kBlobUsedOverhead) % 2 != 0)
        return 0;
    const uint32_t bound = munger.PackedBound((used - kBlobUsedOverhead) / 2);
    // Room for bound + 4 bytes after rounding down: a bound of 10 gives 4 words, 16 bytes for the
    // 14 needed.
    std::vector<uint32_t> repacked(bound / 4 + 2);
    if (FAILED(Pack::PackBlob(munger, reinterpret_cast<const uint8_t*>(unpacked.data()), size_t{used} + 4,
                              reinterpret_cast<uint8_t*>(repacked.data()), bound, munger.PackingKind())))
        __builtin_trap();
    std::vector<uint32_t> again(kCapacity / 4 + 1);
    if (FAILED(Pack::UnpackBlob(munger, reinterpret_cast<const uint8_t*>(repacked.data()), size_t{bound} + 4,
                                reinterpret_cast<uint8_t*>(again.data()), kCapacity)))
        __builtin_trap();
    if (std::memcmp(again.data() + 4, unpacked.data() + 4, used - kBlobUsedOverhead) != 0)
        __builtin_trap();
    return 0;
}
