#pragma once
// The page setup a document's printing keeps: margin units and the four margins.
#include <cstdint>

namespace Kel {

struct PageSetupData {
    // Set: the margins are in hundredths of a millimetre; clear: in thousandths of an inch.
    static constexpr uint32_t kInHundredthsOfMillimetres = 0x8;

    uint32_t flags = 0;
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;

    bool IsMetric() const { return (flags & kInHundredthsOfMillimetres) != 0; }
};

}  // namespace Kel
