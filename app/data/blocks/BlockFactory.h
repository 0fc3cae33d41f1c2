#pragma once
// Making blocks: from their persisted form in a persisted-object stream, and from a kind
// and a header.
#include "app/data/interfaces/IBlockData.h"

// Reads a block's persisted form {kind, 28-byte header, range}; streams of format version
// 3 or lower hold the older 22-byte record of a 12-bit block. The live bit is cleared; the
// range is reset to empty when the stream's mode word is 0, and for 12-bit blocks when
// its format version is below 14. S_FALSE (1) and no block for an unknown kind; a record
// cut short gives 0x80048200. The block has count 1 and no blob.
HRESULT ReadBlock(IBinInStream* stream, IBlockData** out);

// A new block of the kind with the header, an empty range and no blob; S_FALSE (1) and no
// block for an unknown kind.
HRESULT CreateBlock(uint32_t kind, const BlockHeader* header, IBlockData** out);
