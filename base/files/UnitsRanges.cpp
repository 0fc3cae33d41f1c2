// The range tables of the recording unit and the front ends. A row value is the base
// scale x 16: a full-scale input of 32000 counts reads as 2000 x the row value.
#include <array>
#include <cmath>

#include "base/files/UnitsScaleInfo.h"
#include "base/number/NumberText.h"
#include "base/text/MemStreamBuf.h"

namespace {

struct RangeRow {
    double value;
    int32_t prefixIndex;
    int32_t decimals;
};

// In each row fullScale equals 2000 x value, so a changed value needs its fullScale changed with
// it.
struct CounterRow {
    double value;
    int32_t prefixIndex;
    int32_t decimals;
    // Carried with the table, not used here.
    float fullScale;
};

// Indices for PrefixFactor, which turns a value in plain units into the displayed one: index 7
// multiplies by 1000, so 0.01 V shows as 10 mV, and index 9 multiplies by 0.001.
constexpr int32_t kMilli = 7;
constexpr int32_t kMicro = 6;
constexpr int32_t kNano = 5;
constexpr int32_t kPico = 4;
constexpr int32_t kKilo = 9;
// This is 1 and not 0, because SetRange takes a prefix of 0 to mean the row's own and PrefixFactor
// gives 0 for index 0.
constexpr int32_t kNone = BaseUnitsScaleInfo::kNoPrefixIndex;

// Rows 0-41: the ranges of the recording unit; rows 42-61: the special inputs.
constexpr std::array<RangeRow, 62> kUnitRanges = {{
    {0.25, kNone, 1},    {0.1, kNone, 1},     {0.05, kNone, 2},    {0.025, kNone, 3},   {0.01, kNone, 3},
    {0.005, kNone, 3},   {0.0025, kNone, 3},  {0.001, kNone, 3},   {0.0005, kMilli, 1}, {0.00025, kMilli, 1},
    {0.0001, kMilli, 1}, {5e-5, kMilli, 2},   {2.5e-5, kMilli, 3}, {1e-5, kMilli, 3},   {5e-6, kMilli, 3},
    {2.5e-6, kMilli, 3}, {1e-6, kMilli, 3},   {5e-7, kMicro, 1},   {2.5e-7, kMicro, 1}, {1e-7, kMicro, 1},
    {5e-8, kMicro, 2},   {2.5e-8, kMicro, 3}, {1e-8, kMicro, 3},   {5e-9, kMicro, 3},   {2.5e-9, kMicro, 3},
    {1e-9, kMicro, 3},   {5e-10, kNano, 1},   {2.5e-10, kNano, 1}, {1e-10, kNano, 1},   {5e-11, kNano, 2},
    {2.5e-11, kNano, 3}, {1e-11, kNano, 3},   {5e-12, kNano, 3},   {2.5e-12, kNano, 3}, {1e-12, kNano, 3},
    {5e-13, kPico, 1},   {2.5e-13, kPico, 1}, {1e-13, kPico, 1},   {5e-14, kPico, 2},   {2.5e-14, kPico, 3},
    {1e-14, kPico, 3},   {5e-15, kPico, 3},
    // Special inputs.
    {1.0, kNone, 0},     {0.5, kNone, 1},     {0.25, kNone, 1},    {0.1, kNone, 1},     {0.05, kNone, 2},
    {0.025, kNone, 2},   {0.01, kNone, 2},    {0.005, kNone, 3},   {0.0025, kNone, 3},  {0.001, kNone, 3},
    {0.0005, kMilli, 1}, {0.00025, kMilli, 1}, {0.0001, kMilli, 1}, {5e-5, kMilli, 2},  {2.5e-5, kMilli, 2},
    {1e-5, kMilli, 2},   {5e-6, kMilli, 3},   {2.5e-6, kMilli, 3}, {1e-6, kMilli, 3},   {5e-7, kMicro, 1},
}};
// SetRange stops here; the special rows behind it are reached through SetSpecialRange.
constexpr int32_t kLastUnitRange = 41;
constexpr int32_t kFirstSpecialRow = 42;

// A row is found by its position, the code modulo 20, so the rows cannot be sorted or closed up:
// 2.5 stands last because remainder 19 selects it.
constexpr std::array<CounterRow, 20> kCounterRanges = {{
    {1.0, kNone, 0, 2000},        {0.5, kNone, 0, 1000},       {0.25, kNone, 0, 500},      {0.1, kNone, 0, 200},
    {0.05, kNone, 0, 100},        {0.025, kNone, 0, 50},       {0.01, kNone, 0, 20},       {0.005, kNone, 0, 10},
    {0.0025, kNone, 0, 5},        {0.001, kNone, 0, 2},        {0.0005, kMilli, 0, 1},     {1000, kKilo, 5, 2000000},
    {500, kKilo, 5, 1000000},     {250, kKilo, 4, 500000},     {100, kKilo, 4, 200000},    {50, kKilo, 4, 100000},
    {25, kKilo, 3, 50000},        {10, kKilo, 3, 20000},       {5, kKilo, 3, 10000},       {2.5, kNone, 0, 5000},
}};

constexpr std::array<RangeRow, 40> kFrontEndRanges = {{
    {5.0, kNone, 0},     {2.5, kNone, 0},     {1.0, kNone, 0},     {0.5, kNone, 1},     {0.25, kNone, 1},
    {0.1, kNone, 1},     {0.05, kNone, 2},    {0.025, kNone, 2},   {0.01, kNone, 2},    {0.005, kNone, 3},
    {0.0025, kNone, 3},  {0.001, kNone, 3},   {0.0005, kMilli, 1}, {0.00025, kMilli, 1}, {0.0001, kMilli, 1},
    {5e-5, kMilli, 2},   {2.5e-5, kMilli, 2}, {1e-5, kMilli, 2},   {5e-6, kMilli, 3},   {2.5e-6, kMilli, 3},
    {1e-6, kMilli, 3},   {5e-7, kMicro, 1},   {2.5e-7, kMicro, 1}, {1e-7, kMicro, 1},   {5e-8, kMicro, 2},
    {2.5e-8, kMicro, 2}, {1e-8, kMicro, 2},   {5e-9, kMicro, 3},   {2.5e-9, kMicro, 3}, {1e-9, kMicro, 3},
    {5e-10, kNano, 1},   {2.5e-10, kNano, 1}, {1e-10, kNano, 1},   {5e-11, kNano, 2},   {2.5e-11, kNano, 2},
    {1e-11, kNano, 2},   {5e-12, kNano, 3},   {2.5e-12, kNano, 3}, {1e-12, kNano, 3},   {5e-13, kPico, 1},
}};

// Scale per count of a row value: the rows are given per 16 counts.
constexpr double kCountsPerRowStep = 0.0625;

// The 120 codes are six runs of 20 that select the same rows. Since 10000 is a multiple of 20,
// code % 20 is also the place within a run: 10000 gives 0 and 10119 gives 19.
constexpr int32_t kFirstSpecialCode = 10000;
constexpr int32_t kLastSpecialCode = 10119;
constexpr int32_t kCodesPerTable = 20;
constexpr float kSpecialLowerLimit = -1.0f;

bool IsSpecialCode(int32_t code) { return code >= kFirstSpecialCode && code <= kLastSpecialCode; }

} // namespace

// The scale has to be set before SetPrefixIndex, which computes the prefixed scale from it. A row
// value of 0.005 gives 0.005 / 16 = 0.0003125 per count, the default scale.
void BaseUnitsScaleInfo::SetFromRow(double rowValue, int32_t rowPrefix, int32_t rowDecimals)
{
    scale = rowValue * kCountsPerRowStep;
    decimals = rowDecimals;
    SetPrefixIndex(rowPrefix);
}

// Index 4 has the row value 0.01, so the scale is 0.000625 and 32000 counts read as 20 V. The
// offset and the unit flag keep their values, unlike in the special and counter ranges, which
// clear the offset.
bool BaseUnitsScaleInfo::SetRange(int32_t index, const Kel::String* units, double multiplier, int32_t prefix)
{
    if (index < 0 || index > kLastUnitRange)
        return false;
    const RangeRow& row = kUnitRanges[static_cast<size_t>(index)];
    // The multiplier changes the scale alone: the prefix and decimals still come from the
    // unmultiplied row unless the caller gives a prefix.
    SetFromRow(multiplier * row.value, prefix != 0 ? prefix : row.prefixIndex, row.decimals);
    upperLimit = kFullScaleLimit;
    lowerLimit = -kFullScaleLimit;
    // Comes after SetFromRow because the displayed name is built with the prefix index set there.
    SetUnits(units ? *units : Kel::String(u"V"));
    return true;
}

// Code 10045 leaves remainder 5 and so takes row 47, value 0.025. The base name of the units is
// kept; only its prefix follows the row.
bool BaseUnitsScaleInfo::SetSpecialRange(int32_t code)
{
    if (!IsSpecialCode(code))
        return false;
    const RangeRow& row = kUnitRanges[static_cast<size_t>(kFirstSpecialRow + code % kCodesPerTable)];
    offset = 0;
    SetFromRow(row.value, row.prefixIndex, row.decimals);
    upperLimit = kFullScaleLimit;
    lowerLimit = kSpecialLowerLimit;
    return true;
}

// Code 10011 selects the row with value 1000: the scale is 62.5 per count and, with the kilo
// prefix, the prefixed scale is 0.0625.
bool BaseUnitsScaleInfo::SetCounterRange(int32_t code)
{
    if (!IsSpecialCode(code))
        return false;
    const CounterRow& row = kCounterRanges[static_cast<size_t>(code % kCodesPerTable)];
    offset = 0;
    SetFromRow(row.value, row.prefixIndex, row.decimals);
    upperLimit = kFullScaleLimit;
    lowerLimit = kSpecialLowerLimit;
    return true;
}

// The lower limit comes first here, while the constructor takes the upper one first. The limits
// are stored as given; offset and units name are kept.
bool BaseUnitsScaleInfo::SetRangeRow(int32_t row, float lower, float upper)
{
    if (row < 0 || row >= static_cast<int32_t>(kFrontEndRanges.size()))
        return false;
    const RangeRow& entry = kFrontEndRanges[static_cast<size_t>(row)];
    SetFromRow(entry.value, entry.prefixIndex, entry.decimals);
    lowerLimit = lower;
    upperLimit = upper;
    return true;
}

// Works on the caller's object, so its scale, prefix, limits and decimals change with the call.
// Index 8 is 1 V but its row is in milli, which would read 1000 mV; row 7 gives "2 V" with offset
// 0, and its first character is then replaced to give "1 V".
bool FormatUnitRangeLabel(BaseUnitsScaleInfo& base, int32_t rangeIndex, Kel::String& label)
{
    constexpr double kFullScaleCounts = 32000;
    // Every ninth range is labelled in the larger units of the range before it.
    constexpr int32_t kRangesPerDecadeLabel = 9;
    // Cleared first so that a refused index leaves an empty label.
    label = Kel::String();
    const bool decadeLabel = (rangeIndex + 1) % kRangesPerDecadeLabel == 0;
    // A copy, because SetRange rewrites the name record that this string comes from.
    const Kel::String units = base.unitsName.baseName;
    if (!base.SetRange(decadeLabel ? rangeIndex - 1 : rangeIndex, &units))
        return false;
    base.decimals = 0;
    // The offset is in counts, so it is added before scaling. With offset 0, range 4 gives 32000 x
    // 0.000625 = 20.
    const double value = (kFullScaleCounts + base.offset) * base.prefixedScale;
    Kel::OStringStream text;
    // The caller's offset may make the value infinite or NaN; those are spelled out here and do
    // not reach WriteFixed.
    if (std::isfinite(value))
        WriteFixed(value, base.decimals, text);
    else
        text << (std::isnan(value) ? u"NaN" : value > 0 ? u"Inf" : u"-Inf");
    text << u' ' << base.unitsName.displayed;
    label = text.str();
    if (decadeLabel && !label.IsEmpty())
        label.Replace(0, 1, Kel::String(u"1"));
    return true;
}
