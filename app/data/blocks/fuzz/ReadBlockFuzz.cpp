// Reads arbitrary bytes as a persisted-object stream holding one block record, and uses
// the block that comes of it.
#include <cstddef>
#include <cstdint>

#include "app/data/blocks/BlockFactory.h"
#include "base/containers/SmartPtr.h"
#include "base/persist/BinInStreamImpl.h"
#include "base/persist/BinOutStreamImpl.h"
#include "base/persist/StreamBuffers.h"

// Traps when a failed read leaves a block behind, or when a successful one yields a block with
// kBlockLiveBit set. The calls after that have their results ignored, so they can only reveal a
// crash.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Kel::ByteInBuf buffer(data, size);
    Kel::BinInStreamImpl in(&buffer, false);
    Kel::COMPtr<IBlockData> block;
    const HRESULT hr = ReadBlock(&in, block.ClearForOutput());
    if (hr != S_OK) {
        if (block)
            __builtin_trap();
        return 0;
    }
    BlockHeader header;
    block->GetHeader(&header);
    if (header.flags & kBlockLiveBit)
        __builtin_trap();
    FloatRange range;
    block->GetRange(&range);
    double value = 0;
    // The tick count itself serves as the index, probing the end of the range; a count above
    // 0x7FFFFFFF becomes negative in the cast.
    block->GetValueDouble(kIndexIsTick, static_cast<int32_t>(header.tickCount), nullptr, &value);
    block->SetTickCount(header.tickCount);
    Kel::MemoryOutBuf copy(64);
    Kel::BinOutStreamImpl out(&copy, false, false);
    block->Write(&out);
    return 0;
}
