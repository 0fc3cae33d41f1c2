#pragma once
// The units record of a channel: its range, SI prefix and units name, and the
// operations on it that the base library carries.
#include <cstdint>
#include <set>

#include "base/string/KelString.h"
#include "framework/interfaces/QuonLib.h"

struct UnitsNameInfo {
    Kel::String baseName;
    Kel::String displayed; // prefix character + base name
    char16_t prefix = 0;
};

class BaseUnitsScaleInfo {
public:
    static constexpr uint16_t kStoredVersion = 2;
    // Top, bottom, the three values, the prefix index and the flag, as stored.
    static constexpr uint32_t kStoredBlockSize = 34;
    static constexpr int32_t kNoPrefixIndex = 1;

    BaseUnitsScaleInfo();
    BaseUnitsScaleInfo(double top, double bottom, int32_t value1, int32_t value2, int32_t value3,
                       int32_t prefixIndex, int16_t flag, const Kel::String& baseName);
    // Top and bottom limited to +-FLT_MAX; the name record rebuilt from the base name and
    // the prefix index; the scaled top recomputed.
    BaseUnitsScaleInfo(const BaseUnitsScaleInfo& other);
    BaseUnitsScaleInfo& operator=(const BaseUnitsScaleInfo& other);

    HRESULT Write(IBinOutStream* stream) const;
    void SetPrefixIndex(int32_t index);
    bool IsSame(const BaseUnitsScaleInfo& other) const;
    uint32_t SortKey() const;
    const Kel::String& GetUnitsName() const { return unitsName.baseName; }

    // The factor that expresses a value in the units of a prefix index: 0 for index 0,
    // 1 for index 1, 10^(-3 x (index - 8)) for 2..14.
    static double PrefixFactor(int32_t index);

    double top = 0;
    double bottom = 0;
    int32_t value1 = 0;
    int32_t value2 = 0;
    int32_t value3 = 0;
    int32_t prefixIndex = kNoPrefixIndex;
    int16_t flag = 0;
    UnitsNameInfo unitsName;
    double scaledTop = 0;
    const std::set<Kel::String>* prefixedUnits;

private:
    void RebuildName();
};
