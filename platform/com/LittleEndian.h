/*
 * Reads and writes fixed-width integers, GUIDs and file times at a byte pointer. The wider and
 * signed forms build on the 16-bit and 32-bit ones. No bounds are checked: the caller must have
 * the full width available at the pointer.
 */
#pragma once
// Little-endian fields of files and device records, read and written byte by byte so that
// neither alignment nor the host's byte order matters.
#include <cstdint>

#include "platform/com/Guid.h"
#include "platform/com/Types.h"

namespace le {

inline uint16_t LoadU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t LoadU32(const uint8_t* p)
{
    // Each byte is widened to unsigned before its shift; as a promoted int, a top byte of 0x80 or
    // more would be shifted into the sign bit.
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}
inline uint64_t LoadU64(const uint8_t* p) { return LoadU32(p) | (static_cast<uint64_t>(LoadU32(p + 4)) << 32); }
inline int32_t LoadI32(const uint8_t* p) { return static_cast<int32_t>(LoadU32(p)); }

inline void StoreU16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
// Lowest byte first: 0x12345678 is stored as 78 56 34 12.
inline void StoreU32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void StoreU64(uint8_t* p, uint64_t v)
{
    StoreU32(p, static_cast<uint32_t>(v));
    StoreU32(p + 4, static_cast<uint32_t>(v >> 32));
}
inline void StoreI32(uint8_t* p, int32_t v) { StoreU32(p, static_cast<uint32_t>(v)); }

// The three integer fields are little-endian, but Data4 is a plain byte array and keeps its order.
// The record takes 16 bytes.
inline GUID LoadGuid(const uint8_t* p)
{
    GUID guid;
    guid.Data1 = LoadU32(p);
    guid.Data2 = LoadU16(p + 4);
    guid.Data3 = LoadU16(p + 6);
    for (int i = 0; i < 8; ++i)
        guid.Data4[i] = p[8 + i];
    return guid;
}
inline void StoreGuid(uint8_t* p, const GUID& guid)
{
    StoreU32(p, guid.Data1);
    StoreU16(p + 4, guid.Data2);
    StoreU16(p + 6, guid.Data3);
    for (int i = 0; i < 8; ++i)
        p[8 + i] = guid.Data4[i];
}

inline FILETIME LoadFileTime(const uint8_t* p) { return FILETIME{LoadU32(p), LoadU32(p + 4)}; }
inline void StoreFileTime(uint8_t* p, const FILETIME& time)
{
    StoreU32(p, time.dwLowDateTime);
    StoreU32(p + 4, time.dwHighDateTime);
}

} // namespace le
