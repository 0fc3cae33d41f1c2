#pragma once
// What the start-up scan is to look at: transports to skip and, when any are named, the
// only units to take.
#include <cstdint>
#include <vector>

#include "base/string/KelString.h"

struct ScanOptions {
    enum SkipBits : uint32_t {
        kAnalysisMode = 1, // no unit at all
        kSkipScsi = 2,
        kSkipUsb = 4,
        kSkipPci = 8,
    };

    uint32_t skipMask = 0;
    // Match keys of the specific units, lower-cased: a quoted SCSI address ("\"1.3\"") or a
    // quoted USB serial part. Empty takes every unit.
    std::vector<Kel::String> specificUnits;

    bool Skips(uint32_t bit) const { return (skipMask & bit) != 0; }
    // Whether a unit of this key is to be taken; a unit without a key matches only an empty
    // list.
    bool Accepts(const Kel::String& key) const;
    // Adds a key, lower-cased.
    void AddSpecificUnit(const Kel::String& key);
};

// The key text lower-cased (ASCII letters; keys are addresses and serial numbers).
Kel::String LowerCasedKey(const Kel::String& key);
