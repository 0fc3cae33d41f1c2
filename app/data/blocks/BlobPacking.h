#pragma once
// Packing a blob for a block stream and unpacking it again. A packed blob keeps the
// blob's head with the packing kind and version in its flags, then the sample bytes
// (uint32) and the PackBits-coded plane area; its used word counts the coded bytes + 16.
// A blob is stored packed only when that saves at least a quarter of its sample bytes.
//
// Both work on byte areas of known size and never read or write outside them. The
// destination's capacity C is the bytes it has after its first word.
#include <cstddef>
#include <cstdint>

#include "app/data/blocks/DataMunger.h"

namespace Pack {

inline constexpr uint32_t kPackedSampleBytesOffset = 16;
inline constexpr uint32_t kPackedDataOffset = 20;

// Packs the blob source (sourceBytes long) into destination, which holds capacity + 4
// bytes; kind 0 copies it unchanged.
HRESULT PackBlob(const IDataMunger& munger, const uint8_t* source, size_t sourceBytes, uint8_t* destination,
                 uint32_t capacity, uint32_t kind);

// Unpacks the blob source (sourceBytes long) into destination, which holds capacity + 4
// bytes; a blob that is not packed is copied unchanged.
HRESULT UnpackBlob(const IDataMunger& munger, const uint8_t* source, size_t sourceBytes, uint8_t* destination,
                   uint32_t capacity);

} // namespace Pack
