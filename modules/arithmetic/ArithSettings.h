#pragma once
// The stored settings of one arithmetic channel: the expression, its display scale, decimal
// places and unit, and whether the scale is fixed or found from the data. Automation sets
// them from an expression text.
#include <cstdint>

#include "base/string/KelString.h"
#include "calc/framework/SimpleUnknown.h"
#include "framework/client/messages/DocumentMessages.h"
#include "framework/interfaces/CalcSettingsInterfaces.h"
#include "framework/interfaces/QuonLib.h"

namespace CompositeCalc {

// The stream version written, and the code of a newer one.
inline constexpr ULONG kSettingsVersion = 3;
inline constexpr HRESULT kSettingsTooNew = static_cast<HRESULT>(0x80048206u);

// Flags of ISetCalcFromString::SetAll.
inline constexpr uint32_t kSetAllAutoScale = 0x80000000u;
inline constexpr uint32_t kSetAllFixedScale = 0x40000000u;

// The unit of a value without prefix.
inline constexpr LONG kPlainUnitPrefix = 8;

class Settings final : public SimpleUnknownImp2<IPersistObject, Kel::ISetCalcFromString> {
public:
    // The defaults the settings dialog starts from: scale 10 to -10, 2 places, auto scale.
    Settings();
    Settings(const Settings& other);
    Settings& operator=(const Settings& other);

    bool operator==(const Settings& other) const;

    // IPersistObject
    HRESULT Read(IBinInStream* stream) override;
    HRESULT Write(IBinOutStream* stream) override;
    HRESULT GetObjId(TQuonId* id) override;

    // ISetCalcFromString
    HRESULT SetFromString(IAutoKelString* expression, IAutoKelString* units, short fixedScale) override;
    HRESULT SetFromStringAndUnit(IAutoKelString* expression, IUnknown* unit, short fixedScale) override;
    HRESULT SetAll(IAutoKelString* expression, IAutoKelString* units, double top, double bottom,
                   int32_t decimalPlaces, int32_t flags) override;

    // What the settings dialog's OK writes: its values, and a fixed scale.
    void SetFromDialog(const Kel::String& storedExpression, float top, float bottom, const UnitInfo& chosenUnit,
                       int32_t places, bool automaticScale);

    Kel::String expression;
    float scaleTop = 10.0f;
    float scaleBottom = -10.0f;
    UnitInfo unit{0, kPlainUnitPrefix, Kel::String(u"V")};
    uint8_t decimalPlaces = 2;
    bool autoScale = true;
    bool fixedScale = true;

private:
    ~Settings() override = default;
};

// The settings behind an IPersistObject of the Arithmetic settings class, or null.
Settings* AsSettings(IPersistObject* object);

} // namespace CompositeCalc
