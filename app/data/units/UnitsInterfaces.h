#pragma once
// The faces of units conversions and unit names, as the host, the views and the modules
// call them; slot order matters.
#include <cstdint>

#include "base/files/UnitsScaleInfo.h"
#include "framework/interfaces/QuonLib.h"
#include "framework/interfaces/UnitLibraryInterfaces.h"

// Flags of the value methods of IUnitsConversion.
namespace UnitsFlags {
inline constexpr ULONG kUnitsMask = 0x3000;
// (flags & kUnitsMask) == kPrefixed: values and names in prefixed units.
inline constexpr ULONG kPrefixed = 0x2000;
// The base units only: the user part is ignored.
inline constexpr ULONG kBaseUnitsOnly = 0x4000;
// No offset, as differences need.
inline constexpr ULONG kNoOffset = 0x8000;
} // namespace UnitsFlags

// The user part of a conversion as callers hand it in: user units = base units x scale +
// offset.
struct UnitConvertUserScaling {
    static constexpr int32_t kDefaultDecimals = 2;

    double scale = 1;
    double offset = 0;
    int32_t decimals = kDefaultDecimals;
    int32_t prefixIndex = BaseUnitsScaleInfo::kNoPrefixIndex;
    int16_t unitFlag = 0;
    int16_t active = 0;
};

// A channel's units conversion. Raw values are counts; value = (raw + offset) x scale of
// what GetScaling gives for the same flags.
struct IUnitsConversion : IUnknown {
    static constexpr IID iid = MakeGuid("DABCE9E0-AF1B-45FB-B94F-7EC755696A15");
    // scaling[0] the scale, scaling[1] the offset.
    virtual HRESULT GetScaling(ULONG flags, double* scaling) = 0;
    virtual HRESULT GetUnitsName(ULONG flags, IAutoKelString** name) = 0;
    virtual HRESULT Convert(ULONG flags, double raw, double* value) = 0;
    virtual HRESULT FormatValue(ULONG flags, double raw, IAutoKelString** text) = 0;
    virtual HRESULT FormatDifference(ULONG flags, double a, double b, IAutoKelString** text) = 0;
    virtual HRESULT FormatValueWithUnits(ULONG flags, double raw, IAutoKelString** text) = 0;
    virtual HRESULT FormatDifferenceWithUnits(ULONG flags, double a, double b, IAutoKelString** text) = 0;
    virtual HRESULT GetDecimals(LONG* decimals) = 0;
    // Any output may be null.
    virtual HRESULT GetInfo(BaseUnitsScaleInfo* base, IAutoKelString** baseName, UnitConvertUserScaling* user,
                            IAutoKelString** userName) = 0;
    virtual HRESULT GetLimits(ULONG flags, float* upper, float* lower) = 0;
    virtual HRESULT GetPrefixFactor(double* factor) = 0;
    // Base point 1, base point 2, user point 1, user point 2. S_FALSE while not active.
    virtual HRESULT GetCalibrationTexts(IAutoKelString** texts, VARIANT_BOOL* onePoint) = 0;
    // S_OK when the user part applies, else S_FALSE.
    virtual HRESULT IsActive(VARIANT_BOOL* active) = 0;
    virtual HRESULT GetUnitName(ULONG flags, IUnitName** name) = 0;
    virtual HRESULT GetCalibrationValues(ULONG flags, double* values, VARIANT_BOOL* onePoint) = 0;

protected:
    ~IUnitsConversion() = default;
};

// The face of the "Units" class object.
struct IUnitsConversionClass : IUnknown {
    static constexpr IID iid = MakeGuid("F2F91B92-4686-47EB-A411-2E2A80984B82");
    // user may be null: no user part.
    virtual HRESULT CreateConversion(const BaseUnitsScaleInfo* base, IAutoKelString* baseName,
                                     const UnitConvertUserScaling* user, IAutoKelString* userName,
                                     IUnitsConversion** conversion) = 0;
    // texts: base point 1, base point 2, user point 1, user point 2. Returns S_OK or a
    // conversion error code, with its message and caption and no conversion.
    virtual HRESULT CreateConversionFromPoints(ULONG flags, const BaseUnitsScaleInfo* base, IAutoKelString* baseName,
                                               IAutoKelString* const* texts, IAutoKelString* userName,
                                               LONG userDecimals, LONG userPrefixIndex,
                                               IUnitsConversion** conversion, IAutoKelString** message,
                                               IAutoKelString** caption) = 0;
    // Replaces *conversion by a conversion that has the new base part.
    virtual HRESULT ReplaceBase(IUnitsConversion** conversion, const BaseUnitsScaleInfo* base,
                                IAutoKelString* baseName) = 0;
    virtual HRESULT CreateUnitName(LONG prefixIndex, IAutoKelString* name, LONG flags, IUnitName** unit) = 0;

protected:
    ~IUnitsConversionClass() = default;
};
