#pragma once
// The shared units conversion: one object per distinct conversion, reached by channel
// handles and through IUnitsConversion. A conversion never changes; a changed value is
// a conversion of its own.
#include "app/data/units/UnitConvertInfo.h"
#include "framework/client/messages/UnitConvHandle.h"

namespace UnitConvert {

class Conversion final : public UnitConvRep, public IUnitsConversion {
public:
    // The held conversion equal to the value, or a new one; one reference for the caller.
    static Conversion* Intern(const UnitConvertInfo& info);
    // The process-wide conversion of channels without one of their own: a new base part
    // and no user part. The program keeps its reference.
    static Conversion* Default();

    const UnitConvertInfo& Info() const { return m_info; }
    uint32_t HashValue() const { return m_hash; }

    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override { return UnitConvRep::AddRef(); }
    ULONG Release() override { return UnitConvRep::Release(); }

    HRESULT GetScaling(ULONG flags, double* scaling) override;
    HRESULT GetUnitsName(ULONG flags, IAutoKelString** name) override;
    HRESULT Convert(ULONG flags, double raw, double* value) override;
    HRESULT FormatValue(ULONG flags, double raw, IAutoKelString** text) override;
    HRESULT FormatDifference(ULONG flags, double a, double b, IAutoKelString** text) override;
    HRESULT FormatValueWithUnits(ULONG flags, double raw, IAutoKelString** text) override;
    HRESULT FormatDifferenceWithUnits(ULONG flags, double a, double b, IAutoKelString** text) override;
    HRESULT GetDecimals(LONG* decimals) override;
    HRESULT GetInfo(BaseUnitsScaleInfo* base, IAutoKelString** baseName, UnitConvertUserScaling* user,
                    IAutoKelString** userName) override;
    HRESULT GetLimits(ULONG flags, float* upper, float* lower) override;
    HRESULT GetPrefixFactor(double* factor) override;
    HRESULT GetCalibrationTexts(IAutoKelString** texts, VARIANT_BOOL* onePoint) override;
    HRESULT IsActive(VARIANT_BOOL* active) override;
    HRESULT GetUnitName(ULONG flags, IUnitName** name) override;
    HRESULT GetCalibrationValues(ULONG flags, double* values, VARIANT_BOOL* onePoint) override;

    HRESULT WriteRecord(IBinOutStream* stream) const override;
    // A conversion whose user scaling applies gives the input units of its own.
    bool OverridesInputUnits() const override { return m_info.IsActive(); }

private:
    explicit Conversion(const UnitConvertInfo& info);
    // Leaves the set of held conversions.
    ~Conversion() override;

    const UnitConvertInfo m_info;
    const uint32_t m_hash;
};

// The conversion behind an interface, or null for one that is not a conversion of ours.
Conversion* FromInterface(IUnitsConversion* conversion);
// The conversion a handle refers to; the default one when it holds none of ours.
const Conversion& Of(const UnitConvHandle& handle);
// Points the handle at the conversion (one more reference); an interface that is none of
// ours, or none, gives the default conversion.
void Assign(UnitConvHandle& handle, IUnitsConversion* conversion);
// Points the handle at the conversion of the value; true when that changed the handle.
bool AssignInfo(UnitConvHandle& handle, const UnitConvertInfo& info);

// A conversion read from its stored form, with one reference. The codes of the stored
// form (0x80048205, 0x80048201, 0x80048203, 0x80048200) on failure, and no conversion.
HRESULT ReadConversion(IBinInStream* stream, Conversion** conversion);

// Makes the handles use these conversions, the default one and the stored-form reader;
// the "Units" class object comes with it (UnitConvertClass.cpp).
void InstallUnitsLibrary();

} // namespace UnitConvert
