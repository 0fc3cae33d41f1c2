/*
 * Turns raw values into base or user units and supplies the names, decimals and limits that go
 * with them. A raw value passes through the base offset and scale, then through the user line if
 * that is active and not ruled out by the flags. UsesUserPart makes this choice for scaling, names
 * and decimals alike, so they agree for the same flags. The cached prefixedUserScale must be
 * renewed after each change of the user scale or prefix. Equals and Hash decide which values share
 * one conversion.
 */
#include "app/data/units/UnitConvertInfo.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "base/number/NumberText.h"
#include "base/zxml/ZXML.h"

namespace {

// Enough digits for a line's values to read back as written.
constexpr int kLineTextDigits = 15;

// The result stays a double but fits a float: 1e300 becomes FLT_MAX, about 3.4e38, and infinities
// are limited the same way.
double LimitToFloat(double value)
{
    return std::clamp(value, -static_cast<double>(FLT_MAX), static_cast<double>(FLT_MAX));
}

bool IsPrefixed(ULONG flags) { return (flags & UnitsFlags::kUnitsMask) == UnitsFlags::kPrefixed; }

Kel::String PointText(const char16_t* number, const Kel::String& units)
{
    Kel::String text(number);
    text += units;
    return text;
}

// Any nonzero flag becomes 1, so units whose flags are -1 and 1 come out the same.
UnitInfo SideUnit(int16_t unitFlag, int32_t prefixIndex, const Kel::String& name)
{
    return UnitInfo{unitFlag != 0 ? 1u : 0u, prefixIndex, name};
}

} // namespace

UnitConvertInfo::UnitConvertInfo() = default;

UnitConvertInfo::UnitConvertInfo(const BaseUnitsScaleInfo& newBase, const Kel::String& baseName,
                                 const UnitConvertUserScaling* scaling, const Kel::String& userName)
{
    SetBase(newBase, baseName);
    if (!scaling)
        return;
    // The limits are applied before the texts are made, so the texts describe the line in use. A
    // scale of 2 and an offset of 3 give the points 0 -> 3 and 1 -> 5.
    user = *scaling;
    user.scale = LimitToFloat(user.scale);
    user.offset = LimitToFloat(user.offset);
    userUnits.Set(userName, PrefixAtIndex(user.prefixIndex));
    // The line through 0 -> o and 1 -> s + o.
    calibrationTexts = {PointText(u"0 ", baseName), PointText(u"1 ", baseName),
                        GeneralText(user.offset, kLineTextDigits),
                        GeneralText(user.scale + user.offset, kLineTextDigits)};
    UpdatePrefixedUserScale();
}

void UnitConvertInfo::UpdatePrefixedUserScale()
{
    prefixedUserScale = user.scale * BaseUnitsScaleInfo::PrefixFactor(user.prefixIndex);
}

// ---- values

bool UnitConvertInfo::UsesUserPart(ULONG flags) const { return IsActive() && !(flags & UnitsFlags::kBaseUnitsOnly); }

void UnitConvertInfo::GetScaling(ULONG flags, double* scaling) const
{
    double scale = 0, offset = 0;
    if (UsesUserPart(flags)) {
        scale = base.scale * user.scale;
        // The pair is meant for (raw + offset) * scale, so the user offset is brought back to raw
        // units. With base scale 2 and offset 1, user scale 5 and offset 20, the scale is 10 and
        // the offset 1 + 20 / 10 = 3; raw 4 gives 70, as in Convert. This must use the scale
        // without prefix, because the user offset is given without one.
        offset = base.offset + user.offset / scale;
        if (IsPrefixed(flags))
            scale = base.scale * prefixedUserScale;
    } else {
        scale = IsPrefixed(flags) ? base.prefixedScale : base.scale;
        offset = base.offset;
    }
    scaling[0] = scale;
    scaling[1] = (flags & UnitsFlags::kNoOffset) ? 0 : offset;
}

double UnitConvertInfo::Convert(ULONG flags, double raw) const
{
    // Without offsets the result suits differences. With the numbers from GetScaling, raw 7 and
    // raw 4 convert to 100 and 70, and their difference 3 converts to 30.
    const bool noOffset = (flags & UnitsFlags::kNoOffset) != 0;
    if (!UsesUserPart(flags)) {
        const double counts = noOffset ? raw : raw + base.offset;
        return counts * (IsPrefixed(flags) ? base.prefixedScale : base.scale);
    }
    // The factor is applied to the whole sum at the end, so that it scales the user offset too;
    // prefixedUserScale carries it for the scale alone.
    const double factor = IsPrefixed(flags) ? BaseUnitsScaleInfo::PrefixFactor(user.prefixIndex) : 1.0;
    if (noOffset)
        return raw * base.scale * user.scale * factor;
    return ((raw + base.offset) * base.scale * user.scale + user.offset) * factor;
}

double UnitConvertInfo::Inverse(double value, bool prefixed) const
{
    double scaling[2];
    GetScaling(prefixed ? UnitsFlags::kPrefixed : 0, scaling);
    // Undoes (raw + offset) * scale: 70 / 10 - 3 gives raw 4 again. An active user part is always
    // included.
    return value / scaling[0] - scaling[1];
}

// Takes a raw value, not a converted one. The limits themselves count as out of range, so with
// limits of 10 and -10 a raw 10 is out; a NaN is not, as both comparisons fail.
bool UnitConvertInfo::IsOutOfRange(double raw) const { return raw >= base.upperLimit || raw <= base.lowerLimit; }

const Kel::String& UnitConvertInfo::UnitsName(ULONG flags) const
{
    const UnitsNameInfo& side = UsesUserPart(flags) ? userUnits : base.unitsName;
    return IsPrefixed(flags) ? side.displayed : side.baseName;
}

int32_t UnitConvertInfo::Decimals(ULONG flags) const { return UsesUserPart(flags) ? user.decimals : base.decimals; }

double UnitConvertInfo::PrefixFactor() const
{
    return BaseUnitsScaleInfo::PrefixFactor(IsActive() ? user.prefixIndex : base.prefixIndex);
}

void UnitConvertInfo::GetLimits(ULONG flags, float* upper, float* lower) const
{
    // With no units bits set the limits are given as stored, in raw terms. Converted limits are
    // not reordered: a scale of -2 without offset turns 10 and -10 into an upper of -20 and a
    // lower of 20.
    const bool convert = (flags & UnitsFlags::kUnitsMask) != 0;
    if (upper)
        *upper = convert ? static_cast<float>(Convert(flags, base.upperLimit)) : base.upperLimit;
    if (lower)
        *lower = convert ? static_cast<float>(Convert(flags, base.lowerLimit)) : base.lowerLimit;
}

// ---- units

UnitInfo UnitConvertInfo::GetBaseUnit() const
{
    return SideUnit(base.unitFlag, base.prefixIndex, base.unitsName.baseName);
}

UnitInfo UnitConvertInfo::GetUserUnit() const { return SideUnit(user.unitFlag, user.prefixIndex, userUnits.baseName); }

UnitInfo UnitConvertInfo::GetUnit(ULONG flags) const { return UsesUserPart(flags) ? GetUserUnit() : GetBaseUnit(); }

void UnitConvertInfo::SetUserUnits(int32_t prefixIndex, const Kel::String& name, bool unitFlag)
{
    user.prefixIndex = prefixIndex;
    user.unitFlag = unitFlag ? BaseUnitsScaleInfo::kTrue : 0;
    // The displayed name and the prefixed scale both depend on the prefix, so both are renewed
    // with it.
    userUnits.Set(name, PrefixAtIndex(prefixIndex));
    UpdatePrefixedUserScale();
}

void UnitConvertInfo::SetUserUnits(const UnitInfo& unit) { SetUserUnits(unit.prefixIndex, unit.name, unit.flags != 0); }

void UnitConvertInfo::SetBase(const BaseUnitsScaleInfo& newBase, const Kel::String& baseName)
{
    base = newBase;
    // The name must be set after the copy, which would overwrite it. The user part is left alone,
    // and ReplaceBase relies on that.
    base.SetUnits(baseName);
}

void UnitConvertInfo::RenameUnits(const Kel::String& name, int32_t flags)
{
    // A scale of 1 and an offset of 0 leave the numbers as they are in base units, so 5 stays 5
    // and only the name differs. Decimals and prefix follow the base for the same reason.
    user.scale = 1;
    user.offset = 0;
    user.active = BaseUnitsScaleInfo::kTrue;
    user.decimals = base.decimals;
    user.prefixIndex = base.prefixIndex;
    user.unitFlag = base.unitFlag;
    userUnits.Set(name, base.unitsName.prefix);
    creationFlags = flags;
    calibrationTexts = {Kel::String(u"0 V"), Kel::String(u"1 V"), PointText(u"0 ", name), PointText(u"1 ", name)};
    UpdatePrefixedUserScale();
}

bool UnitConvertInfo::CopyUserPartIfSameBase(const UnitConvertInfo& other)
{
    // Only the base unit's name has to match; bases with other scales or offsets are accepted. On
    // a mismatch nothing is changed.
    if (!(other.base.unitsName.baseName == base.unitsName.baseName))
        return false;
    user = other.user;
    creationFlags = other.creationFlags;
    userUnits = other.userUnits;
    calibrationTexts = other.calibrationTexts;
    onePoint = other.onePoint;
    UpdatePrefixedUserScale();
    return true;
}

void UnitConvertInfo::SetUserLine(double scale, double offset)
{
    user.scale = scale;
    user.offset = offset;
    UpdatePrefixedUserScale();
}

// ---- sharing

bool UnitConvertInfo::Equals(const UnitConvertInfo& other) const
{
    // Scale and offset are compared with a tolerance, and the unit flags only as zero or nonzero.
    // The user fields count even when both user parts are inactive.
    return base.IsSame(other.base) && IsActive() == other.IsActive() && AlmostEqual(user.scale, other.user.scale) &&
           AlmostEqual(user.offset, other.user.offset) && userUnits.displayed == other.userUnits.displayed &&
           user.decimals == other.user.decimals && (user.unitFlag != 0) == (other.user.unitFlag != 0) &&
           creationFlags == other.creationFlags && calibrationTexts == other.calibrationTexts &&
           onePoint == other.onePoint;
}

uint32_t UnitConvertInfo::Hash() const
{
    // Values that Equals accepts must hash alike, or Find would miss them. The user scale and
    // offset are therefore left out, since two that differ slightly can still be equal. A field
    // that Equals ignores must not be added here.
    uint32_t h = base.SortKey();
    h = HashWideString(userUnits.displayed.c_str(), h);
    // Each text is hashed onto the result so far, so the order of the texts matters. The index is
    // signed because the loop ends by going below 0.
    for (int i = kCalibrationTextCount - 1; i >= 0; --i)
        h = HashWideString(calibrationTexts[static_cast<size_t>(i)].c_str(), h);
    return h;
}
