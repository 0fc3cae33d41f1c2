#pragma once
// The base part of a channel's units conversion: counts to base units, the valid count
// range, decimals, SI prefix and units name, with the range tables that set it from an
// input range and its stored form.
#include <cstdint>
#include <set>

#include "base/string/KelString.h"
#include "framework/interfaces/QuonLib.h"

// A units name with its SI prefix character (0 for none) and the displayed text, which
// is the prefix character followed by the name.
struct UnitsNameInfo {
    Kel::String baseName;
    Kel::String displayed;
    char16_t prefix = 0;

    void Set(const Kel::String& name, char16_t prefixCharacter);
    void SetPrefix(char16_t prefixCharacter) { Set(baseName, prefixCharacter); }
};

class BaseUnitsScaleInfo {
public:
    static constexpr uint32_t kStoredVersion = 2;
    // Scale, offset, the two limits, decimals, the prefix index and the unit flag.
    static constexpr uint32_t kStoredBlockSize = 34;
    static constexpr int32_t kNoPrefixIndex = 1;
    // The index of the plain unit, without a multiplier.
    static constexpr int32_t kUnitPrefixIndex = 8;
    static constexpr int32_t kLastPrefixIndex = 14;
    static constexpr double kDefaultScale = 0.0003125;
    static constexpr float kFullScaleLimit = 32767;
    static constexpr int32_t kDefaultDecimals = 3;
    static constexpr int16_t kTrue = -1;

    // A new base part: 0.0003125 V per count, limits +-32767, three decimals.
    BaseUnitsScaleInfo();
    BaseUnitsScaleInfo(double scale, double offset, float upperLimit, float lowerLimit, int32_t decimals,
                       int32_t prefixIndex, int16_t unitFlag, const Kel::String& units);
    // Scale and offset limited to +-FLT_MAX; the name record rebuilt from the base name and
    // the prefix index; the prefixed scale recomputed.
    BaseUnitsScaleInfo(const BaseUnitsScaleInfo& other);
    BaseUnitsScaleInfo& operator=(const BaseUnitsScaleInfo& other);

    // The 32-bit version, the block and the units name.
    HRESULT Write(IBinOutStream* stream) const;
    // The form that Write gives, or the layout of streams up to format 2. Throws XKel:
    // 0x80048205 for a newer version, 0x80048201 for a prefix index beyond the table,
    // 0x80048200 for a short stream, or the stream's code for a bad name.
    void Read(IBinInStream* stream);

    void SetUnits(const Kel::String& name);
    void SetUnits(const Kel::String& name, int32_t prefixIndex);
    void SetPrefixIndex(int32_t index);

    // A range of the recording unit (rows 0-41): scale = multiplier x row value / 16; the
    // row's prefix unless one is given, the row's decimals, limits +-32767, units "V"
    // unless given. False, changing nothing, for another index.
    bool SetRange(int32_t index, const Kel::String* units = nullptr, double multiplier = 1, int32_t prefixIndex = 0);
    // Range codes 10000-10119 of the special inputs, offset 0, limits 32767 and -1.
    bool SetSpecialRange(int32_t code);
    // The same codes in the counter table.
    bool SetCounterRange(int32_t code);
    // Rows 0-39 of the front-end ranges, with the given limits.
    bool SetRangeRow(int32_t row, float lowerLimit, float upperLimit);

    bool IsSame(const BaseUnitsScaleInfo& other) const;
    uint32_t SortKey() const;
    const Kel::String& GetUnitsName() const { return unitsName.baseName; }

    // The factor that expresses a value in the units of a prefix index: 0 for index 0,
    // 1 for index 1, 10^(-3 x (index - 8)) for 2..14.
    static double PrefixFactor(int32_t index);

    double scale = kDefaultScale;
    double offset = 0;
    float upperLimit = kFullScaleLimit;
    float lowerLimit = -kFullScaleLimit;
    int32_t decimals = kDefaultDecimals;
    int32_t prefixIndex = kNoPrefixIndex;
    int16_t unitFlag = kTrue;
    UnitsNameInfo unitsName;
    double prefixedScale = kDefaultScale;
    const std::set<Kel::String>* prefixedUnits;

private:
    void RebuildName();
    void UpdatePrefixedScale() { prefixedScale = scale * PrefixFactor(prefixIndex); }
    void SetFromRow(double rowValue, int32_t rowPrefix, int32_t rowDecimals);
    void ReadStored(IBinInStream* stream);
    void ReadOldLayout(IBinInStream* stream);
};

// The full-scale text of a range of the recording unit (0-41), such as "10 mV": the base part
// is set to the range in its own units with no decimals; every ninth range reads "1" in the
// larger units of the range before it. False, with an empty text, for another index.
bool FormatUnitRangeLabel(BaseUnitsScaleInfo& base, int32_t rangeIndex, Kel::String& label);
