#pragma once
// The OLE compound file on disk: the places of the header fields and of the directory
// entry fields, named once, and the little-endian reading and writing of them.
#include <cstdint>

#include "platform/com/Guid.h"
#include "platform/com/LittleEndian.h"
#include "platform/com/Types.h"

namespace storage_detail::format {

inline constexpr uint8_t kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

// Sector numbers with a meaning of their own.
inline constexpr uint32_t kFreeSect = 0xFFFFFFFF;
inline constexpr uint32_t kEndOfChain = 0xFFFFFFFE;
inline constexpr uint32_t kFatSect = 0xFFFFFFFD;
inline constexpr uint32_t kDifatSect = 0xFFFFFFFC;
inline constexpr uint32_t kMaxRegSect = 0xFFFFFFFA;
// No directory entry.
inline constexpr uint32_t kNoStream = 0xFFFFFFFF;

inline constexpr uint16_t kMinorVersion = 0x3E;
inline constexpr uint16_t kByteOrderMark = 0xFFFE;
inline constexpr uint16_t kMajorVersion3 = 3;
inline constexpr uint16_t kMajorVersion4 = 4;
inline constexpr uint16_t kSectorShift3 = 9;
inline constexpr uint16_t kSectorShift4 = 12;
inline constexpr uint32_t kMiniShift = 6;
inline constexpr uint32_t kMiniSize = 1u << kMiniShift;
// Streams shorter than this live in the mini stream.
inline constexpr uint64_t kMiniCutoff = 4096;

// The header: the first 512 bytes of the file (of its first sector in version 4).
namespace header {
inline constexpr uint32_t kSize = 512;
inline constexpr uint32_t kSignature = 0;
inline constexpr uint32_t kMinorVersion = 24;
inline constexpr uint32_t kMajorVersion = 26;
inline constexpr uint32_t kByteOrder = 28;
inline constexpr uint32_t kSectorShift = 30;
inline constexpr uint32_t kMiniSectorShift = 32;
inline constexpr uint32_t kDirectorySectors = 40; // version 4 only
inline constexpr uint32_t kFatSectors = 44;
inline constexpr uint32_t kFirstDirectorySector = 48;
inline constexpr uint32_t kTransaction = 52;
inline constexpr uint32_t kMiniCutoff = 56;
inline constexpr uint32_t kFirstMiniFatSector = 60;
inline constexpr uint32_t kMiniFatSectors = 64;
inline constexpr uint32_t kFirstDifatSector = 68;
inline constexpr uint32_t kDifatSectors = 72;
// The places of the first FAT sectors; the rest are listed by DIFAT sectors, whose
// last entry links to the next DIFAT sector.
inline constexpr uint32_t kDifat = 76;
inline constexpr uint32_t kDifatEntries = 109;
} // namespace header

// A directory entry: 128 bytes, four to a 512-byte sector.
namespace entry {
inline constexpr uint32_t kSize = 128;
inline constexpr uint32_t kName = 0;
inline constexpr uint32_t kMaxNameUnits = 31; // and a terminator, in 64 bytes
inline constexpr uint32_t kNameBytes = 64;
inline constexpr uint32_t kType = 66;
inline constexpr uint32_t kColor = 67;
inline constexpr uint32_t kLeft = 68;
inline constexpr uint32_t kRight = 72;
inline constexpr uint32_t kChild = 76;
inline constexpr uint32_t kClassId = 80;
inline constexpr uint32_t kStateBits = 96;
inline constexpr uint32_t kCreated = 100;
inline constexpr uint32_t kModified = 108;
inline constexpr uint32_t kStart = 116;
inline constexpr uint32_t kStreamSize = 120;

inline constexpr uint8_t kTypeStorage = 1;
inline constexpr uint8_t kTypeStream = 2;
inline constexpr uint8_t kTypeRoot = 5;
inline constexpr uint8_t kRed = 0;
inline constexpr uint8_t kBlack = 1;
} // namespace entry

using le::LoadFileTime;
using le::LoadGuid;
using le::LoadU16;
using le::LoadU32;
using le::LoadU64;
using le::StoreFileTime;
using le::StoreGuid;
using le::StoreU16;
using le::StoreU32;
using le::StoreU64;

inline uint64_t CeilDiv(uint64_t a, uint64_t b) { return (a + b - 1) / b; }

} // namespace storage_detail::format
