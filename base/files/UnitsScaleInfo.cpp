/*
 * Keeps a linear conversion from counts to units, with its copying, comparison and stored form.
 * The displayed name and the prefixed scale are derived from the base name, the scale and the
 * prefix index, so the code that changes one of these has to refresh what depends on it. Write
 * stores only the independent values, and reading rebuilds the derived ones. Read picks the layout
 * from the stream's format and then from the version word. Reads are made in groups and the
 * stream's state is checked after each group, before its values are used.
 */
#include "base/files/UnitsScaleInfo.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "base/errors/Errors.h"
#include "base/number/NumberText.h"
#include "base/zxml/ZXML.h"

namespace {

// Indices 0 and 1 lie below the power-of-ten rule and are answered separately in PrefixFactor.
constexpr int32_t kFirstPrefixIndex = 2;
// Keeps log10 finite for a scale of 0.
constexpr double kLogGuard = 1e-10;

// Stream formats up to this one hold the old layout and no versions.
constexpr ULONG kLastUnversionedFormat = 2;
// Limits that older writers stored for a full range.
constexpr float kOldFullScale = 32000;
// The old layout kept scales per 1/16 count and no limits.
constexpr double kOldScaleFactor = 16;
constexpr float kOldLayoutLimit = 32752;
constexpr size_t kOldNameBytes = 32;

// An infinite scale becomes +-FLT_MAX; a value within the range keeps its full double precision.
double LimitToFloat(double value)
{
    return std::clamp(value, -static_cast<double>(FLT_MAX), static_cast<double>(FLT_MAX));
}

// Lowest byte first whatever the machine's byte order: 0x0102 with width 2 is stored as 02 01.
void PutLE(uint8_t* at, uint64_t value, int width)
{
    for (int i = 0; i < width; ++i)
        at[i] = static_cast<uint8_t>(value >> (8 * i));
}

// The inverse of PutLE. The result is not sign-extended, so callers cast it to the signed type of
// the field's width.
uint64_t GetLE(const uint8_t* at, int width)
{
    uint64_t value = 0;
    for (int i = width - 1; i >= 0; --i)
        value = value << 8 | at[i];
    return value;
}

// The callers ignore the results of single reads and rely on the stream's state to report a
// failure among them.
void ThrowIfShort(IBinInStream* stream)
{
    if (FAILED(stream->StreamState()))
        throw XKel(Kel::KEL_E_MAPSTREAMREAD);
}

Kel::String ReadName(IBinInStream* stream)
{
    Kel::String name;
    const HRESULT hr = stream->ReadKelString(name.OutArg());
    if (FAILED(hr))
        throw XKel(hr);
    ThrowIfShort(stream);
    return name;
}

} // namespace

// SetPrefix passes baseName itself as name, so the displayed text is built anew from the base name
// and never from the old displayed text, which would gather prefixes. A prefix of 0 is left out,
// since appending it would put a zero character in the text.
void UnitsNameInfo::Set(const Kel::String& name, char16_t prefixCharacter)
{
    baseName = name;
    prefix = prefixCharacter;
    displayed = Kel::String();
    if (prefix != 0)
        displayed += prefix;
    displayed += baseName;
}

// The prefixed scale needs no update here: its initial value equals the scale, and the factor for
// no prefix is 1.
BaseUnitsScaleInfo::BaseUnitsScaleInfo()
    : prefixedUnits(&PrefixedUnits())
{
    unitsName.Set(Kel::String(u"V"), 0);
}

// Scale and offset are taken as given; they are limited only when the object is copied.
BaseUnitsScaleInfo::BaseUnitsScaleInfo(double scale_, double offset_, float upperLimit_, float lowerLimit_,
                                       int32_t decimals_, int32_t prefixIndex_, int16_t unitFlag_,
                                       const Kel::String& units)
    : scale(scale_), offset(offset_), upperLimit(upperLimit_), lowerLimit(lowerLimit_), decimals(decimals_),
      prefixIndex(prefixIndex_), unitFlag(unitFlag_), prefixedUnits(&PrefixedUnits())
{
    unitsName.baseName = units;
    RebuildName();
    UpdatePrefixedScale();
}

// A copy can differ from its source: a scale of 1e300 becomes FLT_MAX. The prefixed scale is
// therefore recomputed from the limited scale and not copied.
BaseUnitsScaleInfo::BaseUnitsScaleInfo(const BaseUnitsScaleInfo& other)
    : scale(LimitToFloat(other.scale)), offset(LimitToFloat(other.offset)), upperLimit(other.upperLimit),
      lowerLimit(other.lowerLimit), decimals(other.decimals), prefixIndex(other.prefixIndex),
      unitFlag(other.unitFlag), prefixedUnits(other.prefixedUnits)
{
    unitsName.baseName = other.unitsName.baseName;
    RebuildName();
    UpdatePrefixedScale();
}

BaseUnitsScaleInfo& BaseUnitsScaleInfo::operator=(const BaseUnitsScaleInfo& other)
{
    if (this == &other)
        return *this;
    scale = LimitToFloat(other.scale);
    offset = LimitToFloat(other.offset);
    upperLimit = other.upperLimit;
    lowerLimit = other.lowerLimit;
    decimals = other.decimals;
    prefixIndex = other.prefixIndex;
    unitFlag = other.unitFlag;
    prefixedUnits = other.prefixedUnits;
    unitsName.baseName = other.unitsName.baseName;
    RebuildName();
    UpdatePrefixedScale();
    return *this;
}

// Index 7 gives 1000, 8 gives 1 and 9 gives 0.001. An index outside the table gives 0, which makes
// the prefixed scale 0 as well.
double BaseUnitsScaleInfo::PrefixFactor(int32_t index)
{
    if (index < kFirstPrefixIndex || index > kLastPrefixIndex)
        return index == kNoPrefixIndex ? 1.0 : 0.0;
    return std::pow(10.0, -3.0 * (index - BaseUnitsScaleInfo::kUnitPrefixIndex));
}

void BaseUnitsScaleInfo::RebuildName() { unitsName.SetPrefix(PrefixAtIndex(prefixIndex)); }

void BaseUnitsScaleInfo::SetPrefixIndex(int32_t index)
{
    prefixIndex = index;
    RebuildName();
    UpdatePrefixedScale();
}

// The prefixed scale does not depend on the name, so only the name record is rebuilt.
void BaseUnitsScaleInfo::SetUnits(const Kel::String& name) { unitsName.Set(name, PrefixAtIndex(prefixIndex)); }

// The name goes in first, because SetPrefixIndex builds the displayed text from it.
void BaseUnitsScaleInfo::SetUnits(const Kel::String& name, int32_t index)
{
    unitsName.baseName = name;
    SetPrefixIndex(index);
}

// The field offsets must match those in ReadStored; the fields are packed without gaps and fill 8
// + 8 + 4 x 4 + 2 = 34 bytes. The first failure ends the writing and is returned.
HRESULT BaseUnitsScaleInfo::Write(IBinOutStream* stream) const
{
    if (!stream)
        return E_POINTER;
    uint8_t block[kStoredBlockSize] = {};
    PutLE(block, std::bit_cast<uint64_t>(scale), 8);
    PutLE(block + 8, std::bit_cast<uint64_t>(offset), 8);
    PutLE(block + 16, std::bit_cast<uint32_t>(upperLimit), 4);
    PutLE(block + 20, std::bit_cast<uint32_t>(lowerLimit), 4);
    PutLE(block + 24, static_cast<uint32_t>(decimals), 4);
    PutLE(block + 28, static_cast<uint32_t>(prefixIndex), 4);
    PutLE(block + 32, static_cast<uint16_t>(unitFlag), 2);
    HRESULT hr = stream->WriteWord32(kStoredVersion);
    if (SUCCEEDED(hr))
        hr = stream->WriteBytes(block, kStoredBlockSize);
    if (SUCCEEDED(hr))
        hr = stream->WriteKelString(unitsName.baseName.Interface());
    return hr;
}

// In newer streams a version below 2 means the old layout again, this time behind the version
// word.
void BaseUnitsScaleInfo::Read(IBinInStream* stream)
{
    ULONG format = 0;
    stream->GetVersion(&format);
    if (format <= kLastUnversionedFormat) {
        ReadOldLayout(stream);
        return;
    }
    ULONG version = 0;
    stream->ReadWord32(&version);
    ThrowIfShort(stream);
    if (version > kStoredVersion)
        throw XKel(Kel::KEL_E_NEWERVERSION2);
    if (version == kStoredVersion)
        ReadStored(stream);
    else
        ReadOldLayout(stream);
}

void BaseUnitsScaleInfo::ReadStored(IBinInStream* stream)
{
    uint8_t block[kStoredBlockSize] = {};
    stream->ReadBytes(block, kStoredBlockSize);
    ThrowIfShort(stream);
    // Compared as unsigned, so a stored -1 (0xFFFFFFFF) is refused too, and before a member has
    // changed.
    const auto storedPrefix = static_cast<uint32_t>(GetLE(block + 28, 4));
    if (storedPrefix > static_cast<uint32_t>(kLastPrefixIndex))
        throw XKel(Kel::KEL_E_OUTOFRANGE);
    scale = std::bit_cast<double>(GetLE(block, 8));
    offset = std::bit_cast<double>(GetLE(block + 8, 8));
    upperLimit = std::bit_cast<float>(static_cast<uint32_t>(GetLE(block + 16, 4)));
    lowerLimit = std::bit_cast<float>(static_cast<uint32_t>(GetLE(block + 20, 4)));
    decimals = static_cast<int32_t>(GetLE(block + 24, 4));
    prefixIndex = static_cast<int32_t>(storedPrefix);
    unitFlag = static_cast<int16_t>(GetLE(block + 32, 2));
    // Older writers stored a full range as +-32000.
    if (upperLimit == kOldFullScale)
        upperLimit = kFullScaleLimit;
    if (lowerLimit == -kOldFullScale)
        lowerLimit = -kFullScaleLimit;
    unitsName.baseName = ReadName(stream);
    RebuildName();
    UpdatePrefixedScale();
}

// The old formula worked in steps of 16 counts: (counts / 16 + offset) x scale equals (counts + 16
// x offset) x scale / 16. So the scale is divided by 16 and the offset multiplied by it; a stored
// scale of 0.005 becomes 0.0003125.
void BaseUnitsScaleInfo::ReadOldLayout(IBinInStream* stream)
{
    double storedScale = 0, storedOffset = 0, storedPrefixed = 0;
    stream->ReadDouble(&storedScale);
    stream->ReadDouble(&storedOffset);
    stream->ReadDouble(&storedPrefixed);
    // The extra byte ends the text when the stored name fills all 32 bytes.
    char name[kOldNameBytes + 1] = {};
    stream->ReadBytes(name, kOldNameBytes);
    // The ignored fields are still read, because what follows in the stream begins after them.
    unsigned short storedDecimals = 0, ignoredWord = 0;
    ULONG ignoredValue = 0;
    stream->ReadWord16(&storedDecimals);
    stream->ReadWord16(&ignoredWord);
    stream->ReadWord32(&ignoredValue);
    ThrowIfShort(stream);

    scale = storedScale / kOldScaleFactor;
    offset = storedOffset * kOldScaleFactor;
    upperLimit = kOldLayoutLimit;
    lowerLimit = -kOldLayoutLimit;
    // Goes through 16 signed bits, so a stored 0xFFFF becomes -1 and not 65535.
    decimals = static_cast<int16_t>(storedDecimals);
    unitFlag = kTrue;
    // The first byte is the prefix character, one byte of the old code page.
    prefixIndex = PrefixIndexOf(static_cast<char16_t>(static_cast<unsigned char>(name[0])));
    unitsName.baseName = Kel::String(name + 1);
    RebuildName();
    UpdatePrefixedScale();
}

// The flag is compared as true or false, so -1 and 1 count as the same. The prefixed scale is left
// out, as it follows from the scale and the prefix index.
bool BaseUnitsScaleInfo::IsSame(const BaseUnitsScaleInfo& other) const
{
    return AlmostEqual(scale, other.scale) && AlmostEqual(offset, other.offset) && upperLimit == other.upperLimit &&
           lowerLimit == other.lowerLimit && decimals == other.decimals &&
           unitsName.displayed == other.unitsName.displayed && prefixIndex == other.prefixIndex &&
           (unitFlag != 0) == (other.unitFlag != 0);
}

// Adds the thousandfold logarithm of the scale to the hash of the displayed name, wrapping at 32
// bits. A scale of 0.0003125 contributes -3505; its sign makes no difference.
uint32_t BaseUnitsScaleInfo::SortKey() const
{
    double magnitude = std::trunc(std::log10(std::fabs(scale) + kLogGuard) * 1000 + 0.005);
    // An infinite or NaN scale must not reach the integer conversion below, which is undefined for
    // it.
    if (!std::isfinite(magnitude))
        magnitude = 0;
    return HashWideString(unitsName.displayed.c_str(), 0) + static_cast<uint32_t>(static_cast<int32_t>(magnitude));
}
