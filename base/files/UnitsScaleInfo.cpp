#include "base/files/UnitsScaleInfo.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>

#include "base/number/NumberText.h"
#include "base/zxml/ZXML.h"

namespace {

constexpr int32_t kUnitPrefixIndex = 8;
constexpr int32_t kFirstPrefixIndex = 2;
constexpr int32_t kLastPrefixIndex = 14;
// Keeps log10 finite for a top of 0.
constexpr double kLogGuard = 1e-10;

double LimitToFloat(double value)
{
    return std::clamp(value, -static_cast<double>(FLT_MAX), static_cast<double>(FLT_MAX));
}

void PutLE(uint8_t* at, uint64_t value, int width)
{
    for (int i = 0; i < width; ++i)
        at[i] = static_cast<uint8_t>(value >> (8 * i));
}

} // namespace

BaseUnitsScaleInfo::BaseUnitsScaleInfo()
    : prefixedUnits(&PrefixedUnits())
{
}

BaseUnitsScaleInfo::BaseUnitsScaleInfo(double top_, double bottom_, int32_t value1_, int32_t value2_,
                                       int32_t value3_, int32_t prefixIndex_, int16_t flag_,
                                       const Kel::String& baseName)
    : top(top_), bottom(bottom_), value1(value1_), value2(value2_), value3(value3_), prefixIndex(prefixIndex_),
      flag(flag_), prefixedUnits(&PrefixedUnits())
{
    unitsName.baseName = baseName;
    RebuildName();
    scaledTop = top * PrefixFactor(prefixIndex);
}

BaseUnitsScaleInfo::BaseUnitsScaleInfo(const BaseUnitsScaleInfo& other)
    : top(LimitToFloat(other.top)), bottom(LimitToFloat(other.bottom)), value1(other.value1),
      value2(other.value2), value3(other.value3), prefixIndex(other.prefixIndex), flag(other.flag),
      prefixedUnits(other.prefixedUnits)
{
    unitsName.baseName = other.unitsName.baseName;
    RebuildName();
    scaledTop = top * PrefixFactor(prefixIndex);
}

BaseUnitsScaleInfo& BaseUnitsScaleInfo::operator=(const BaseUnitsScaleInfo& other)
{
    if (this == &other)
        return *this;
    top = LimitToFloat(other.top);
    bottom = LimitToFloat(other.bottom);
    value1 = other.value1;
    value2 = other.value2;
    value3 = other.value3;
    prefixIndex = other.prefixIndex;
    flag = other.flag;
    prefixedUnits = other.prefixedUnits;
    unitsName.baseName = other.unitsName.baseName;
    RebuildName();
    scaledTop = top * PrefixFactor(prefixIndex);
    return *this;
}

double BaseUnitsScaleInfo::PrefixFactor(int32_t index)
{
    if (index < kFirstPrefixIndex || index > kLastPrefixIndex)
        return index == kNoPrefixIndex ? 1.0 : 0.0;
    return std::pow(10.0, -3.0 * (index - kUnitPrefixIndex));
}

void BaseUnitsScaleInfo::RebuildName()
{
    unitsName.prefix = PrefixAtIndex(prefixIndex);
    unitsName.displayed = Kel::String();
    if (unitsName.prefix != 0)
        unitsName.displayed += unitsName.prefix;
    unitsName.displayed += unitsName.baseName;
}

void BaseUnitsScaleInfo::SetPrefixIndex(int32_t index)
{
    prefixIndex = index;
    RebuildName();
}

HRESULT BaseUnitsScaleInfo::Write(IBinOutStream* stream) const
{
    if (!stream)
        return E_POINTER;
    uint8_t block[kStoredBlockSize] = {};
    PutLE(block, std::bit_cast<uint64_t>(top), 8);
    PutLE(block + 8, std::bit_cast<uint64_t>(bottom), 8);
    PutLE(block + 16, static_cast<uint32_t>(value1), 4);
    PutLE(block + 20, static_cast<uint32_t>(value2), 4);
    PutLE(block + 24, static_cast<uint32_t>(value3), 4);
    PutLE(block + 28, static_cast<uint32_t>(prefixIndex), 4);
    PutLE(block + 32, static_cast<uint16_t>(flag), 2);
    HRESULT hr = stream->WriteWord16(kStoredVersion);
    if (SUCCEEDED(hr))
        hr = stream->WriteBytes(block, kStoredBlockSize);
    if (SUCCEEDED(hr))
        hr = stream->WriteKelString(unitsName.baseName.Interface());
    return hr;
}

bool BaseUnitsScaleInfo::IsSame(const BaseUnitsScaleInfo& other) const
{
    return AlmostEqual(top, other.top) && AlmostEqual(bottom, other.bottom) && value1 == other.value1 &&
           value2 == other.value2 && value3 == other.value3 && unitsName.displayed == other.unitsName.displayed &&
           prefixIndex == other.prefixIndex && (flag != 0) == (other.flag != 0);
}

uint32_t BaseUnitsScaleInfo::SortKey() const
{
    double magnitude = std::trunc(std::log10(std::fabs(top) + kLogGuard) * 1000 + 0.005);
    return HashWideString(unitsName.displayed.c_str(), 0) + static_cast<uint32_t>(static_cast<int32_t>(magnitude));
}
