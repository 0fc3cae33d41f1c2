// Arbitrary bytes read as a set of option records at every format version, with computed
// inputs shown and hidden: each read ends in a refused stream (and an empty set) or a set in
// order, no larger than the bytes hold, whose own stream reads back.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/errors/Errors.h"
#include "base/persist/BinStream.h"
#include "base/persist/StreamBuffers.h"
#include "hardware/unit/QuickSetCodes.h"

namespace {

void Require(bool condition)
{
    if (!condition)
        __builtin_trap();
}

void RequireInOrder(const QuickSetCodes& set)
{
    for (int32_t i = 0; i + 1 < set.Count(); ++i)
        Require(set[i] < set[i + 1] && !(set[i + 1] < set[i]));
}

void ReadAt(const uint8_t* data, size_t size, uint32_t version, bool show)
{
    QuickSetCodes set(QuickSetCodes::kSetupCapacity, QuickSetCodes::kSetupStep, QuickSetCodes::kChannelSetup);
    set.SetShowComputedInput(show);
    Kel::ByteInBuf buffer(data, size);
    Kel::BinIStream in(&buffer, false);
    try {
        set.ReadCodes(&in, version);
    } catch (const XKel&) {
        Require(set.Count() == 0);
        return;
    }
    // Eight bytes per record, after the two count words.
    Require(static_cast<size_t>(set.Count()) * 8 + 8 <= size);
    RequireInOrder(set);

    Kel::MemoryOutBuf written(64);
    {
        Kel::BinOStream out(&written, false);
        set.WriteCodes(&out);
    }
    QuickSetCodes back(0, 4, QuickSetCodes::kChannelSetup);
    back.SetShowComputedInput(true);
    Kel::ByteInBuf again(written.Data(), written.Size());
    Kel::BinIStream in2(&again, false);
    back.ReadCodes(&in2, version);
    Require(back.Count() <= set.Count());
    RequireInOrder(back);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    for (uint32_t version : {0u, 1u, 2u, 14u})
        for (bool show : {true, false})
            ReadAt(data, size, version, show);
    return 0;
}
