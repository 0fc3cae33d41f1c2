#pragma once
// A directory entry of the compound file (128 bytes on disk) with the state it has while
// the file is open.
#include <cstdint>
#include <string>
#include <string_view>

#include "app/documents/compound/CompoundFormat.h"
#include "platform/storage/Storage.h"

namespace Kel {

class KelStorage;

// Names are equal when they have the same length and every pair of UTF-16 units is equal
// with bit 0x20 cleared (ASCII letters compare without regard to case).
bool CompareEntryNames(std::u16string_view a, std::u16string_view b);
// A name as an entry keeps it: cut to 32 units.
std::u16string EntryName(const OLECHAR* name);

class Element {
public:
    // The 128 bytes of the entry; the chain positions are taken as they stand (the
    // directory's reader checks them against the map).
    void Decode(const uint8_t* bytes);
    void Encode(uint8_t* bytes) const;

    // As Stat describes an entry: name (unless STATFLAG_NONAME), type, size of streams, mode.
    HRESULT Describe(STATSTG& stat, DWORD flags) const;

    int32_t Size() const { return end.offset; }

    std::u16string name;
    int32_t type = 0;
    // The first cluster (offset 0) and the place behind the last byte.
    StreamPosition start;
    StreamPosition end;
    FILETIME modified{};
    FILETIME created{};
    FILETIME accessed{};
    CLSID clsid{};
    uint32_t reserved = 0;

    // Run-time state.
    DWORD mode = 0;
    uint16_t openCount = 0;
    // The directory that holds this entry needs rewriting (for the root: the header).
    bool changed = false;
    // Destroyed while something still held it: every further use is refused.
    bool destroyed = false;
    // Counts changes that gave clusters of the chain back: a stream whose position was
    // taken before walks to it again.
    uint32_t chainGeneration = 0;
    // The storage object open on this element, if any (not counted).
    KelStorage* liveStorage = nullptr;
};

} // namespace Kel
