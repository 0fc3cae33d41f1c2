#pragma once
// The program's own compound file: the fixed numbers of its layout, the link pairs of the
// cluster map and the seek tokens of its streams.
//
// A file is a 512-byte header followed by clusters of S = 2^shift bytes, numbered from 1
// (cluster n lies at 512 + (n - 1) * S; 0 is no cluster). A map of link pairs, itself kept
// in a chain that starts at cluster 1, chains the clusters of every element together and
// the free ones into a list. All integers are little-endian.
#include <cstdint>

#include "platform/com/HResult.h"

namespace Kel::compound {

inline constexpr uint32_t kHeaderSize = 512;
inline constexpr uint32_t kEntrySize = 128;
inline constexpr uint32_t kLinkSize = 8;
inline constexpr uint32_t kMaxEntries = 1024;
inline constexpr uint32_t kMaxNameLength = 32;
inline constexpr uint32_t kDefaultShift = 10;
inline constexpr uint32_t kMaxShift = 16;
// Below this a cluster holds less than one link pair.
inline constexpr uint32_t kMinShift = 3;
// The smallest shift a new file can use: its first map cluster must describe itself and
// the map's own entry.
inline constexpr uint32_t kMinCreateShift = 4;
inline constexpr uint32_t kFormatVersion = 16;
inline constexpr uint32_t kOldestVersion = 3;
inline constexpr uint32_t kMapStartCluster = 1;
inline constexpr int32_t kMaxStreamSize = 0x7FFFFFFF;
inline constexpr uint32_t kMaxMapCount = 0x7FFFFFFF;
inline constexpr uint32_t kFreeBit = 0x80000000u;
inline constexpr uint32_t kClusterMask = 0x7FFFFFFFu;

// Damaged or foreign data, with a text saying what was found.
inline constexpr HRESULT KEL_E_DAMAGED = ToHResult(0x80048210);

inline constexpr char16_t kSignature[] = u"Kelvane Compound File";
inline constexpr char16_t kRootName[] = u"KelRootStorage";

// Header fields.
inline constexpr uint32_t kSignatureOffset = 0;
inline constexpr uint32_t kSignatureBytes = 128;
inline constexpr uint32_t kVersionOffset = 128;
inline constexpr uint32_t kFixedOffset = 132;
inline constexpr uint32_t kFixedValues[] = {512, 0x10000, 0x7FFFFFFF, 0};
inline constexpr uint32_t kShiftOffset = 256;
inline constexpr uint32_t kCountOffset = 260;
inline constexpr uint32_t kRootEntryOffset = 264;
inline constexpr uint32_t kMapStartOffset = 404;

// Entry fields.
inline constexpr uint32_t kNameOffset = 0;
inline constexpr uint32_t kStartOffset = 64;
inline constexpr uint32_t kFirstClusterOffset = 68;
inline constexpr uint32_t kTypeOffset = 72;
inline constexpr uint32_t kSizeOffset = 76;
inline constexpr uint32_t kLastClusterOffset = 80;
inline constexpr uint32_t kModifiedOffset = 84;
inline constexpr uint32_t kCreatedOffset = 92;
inline constexpr uint32_t kAccessedOffset = 100;
inline constexpr uint32_t kClassOffset = 108;
inline constexpr uint32_t kReservedOffset = 124;

// Texts of damage.
inline constexpr char16_t kTextCountNotMultiple[] = u"No. clusters in file not a multiple of no. of entries per Cluster";
inline constexpr char16_t kTextMapRead[] = u"Error reading Cluster Map";
inline constexpr char16_t kTextRootTable[] = u"Error reading Root Storage Entry Table";
inline constexpr char16_t kTextChildTable[] = u"Error reading Storage Entry Table";
inline constexpr char16_t kTextShift[] = u"Cluster size in file too small";

} // namespace Kel::compound

namespace Kel {

// A link pair of the cluster map. In use: the following and the preceding cluster of the
// chain (0 at either end). Free: the following free cluster and the preceding one with
// bit 31 set.
struct ClusterEntry {
    int32_t next = 0;
    int32_t previous = 0;

    bool IsFree() const { return (static_cast<uint32_t>(previous) & compound::kFreeBit) != 0; }
    uint32_t Previous() const { return static_cast<uint32_t>(previous) & compound::kClusterMask; }
    uint32_t Next() const { return static_cast<uint32_t>(next); }
};

// A place in a chain: the byte offset from the start of the chain and the cluster that
// holds it. At the very end of a cluster the index may carry bit 31: the position lies
// there, and the next byte is in the following cluster. The 64-bit form (offset low,
// raw index high) is what a stream hands out as its seek position.
struct StreamPosition {
    int32_t offset = 0;
    int32_t cluster = 0;

    uint32_t Cluster() const { return static_cast<uint32_t>(cluster) & compound::kClusterMask; }
    bool AtClusterEnd() const { return cluster < 0; }
    uint64_t Token() const
    {
        return static_cast<uint32_t>(offset) | (static_cast<uint64_t>(static_cast<uint32_t>(cluster)) << 32);
    }
    static StreamPosition FromToken(uint64_t token)
    {
        return {static_cast<int32_t>(static_cast<uint32_t>(token)), static_cast<int32_t>(token >> 32)};
    }
    static StreamPosition At(int32_t offset, uint32_t cluster, bool atEnd)
    {
        return {offset, static_cast<int32_t>(cluster | (atEnd ? compound::kFreeBit : 0))};
    }
};

} // namespace Kel
