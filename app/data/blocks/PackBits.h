#pragma once
// PackBits run-length coding of a blob's plane area. A header byte n from 0 to 127 is
// followed by n + 1 literal bytes; one with the high bit set (n from -1 to -127) by one byte
// repeated 1 - n times. Runs of three or more equal bytes become repeat records of at most
// 128 bytes, everything else literal records of at most 128 bytes; 0x80 is never written.
// An area of 32,767 bytes or more is coded in pieces of 32,766 bytes and a remainder.
#include <cstddef>
#include <cstdint>

#include "platform/com/HResult.h"

namespace Pack {

inline constexpr size_t kPackBitsPiece = 32766;

// Codes size bytes into out, writing at most limit bytes; returns the whole coded length,
// which exceeds limit when the output did not fit. A caller that has no use for a coding
// longer than enough bytes has it stop there: the length returned then exceeds enough and
// is not the whole length.
size_t PackBits(const uint8_t* in, size_t size, uint8_t* out, size_t limit, size_t enough = SIZE_MAX);

// Decodes into exactly outSize bytes. E_FAIL when the data ends before the area is full or
// a record reaches past its end.
HRESULT UnpackBits(const uint8_t* in, size_t inSize, uint8_t* out, size_t outSize);

} // namespace Pack
