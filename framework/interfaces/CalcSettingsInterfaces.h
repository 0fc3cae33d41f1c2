#pragma once
// The face through which automation and other modules set an arithmetic calculation's
// settings from an expression text, and the family of that calculation.
#include <cstdint>

#include "framework/interfaces/AutoKelString.h"
#include "platform/com/Types.h"

namespace Kel {

// The settings of the arithmetic calculation, set from an expression text.
struct ISetCalcFromString : IUnknown {
    static constexpr IID iid = MakeGuid("D78C7904-2F6F-4087-8543-8691558E2E22");
    virtual HRESULT SetFromString(IAutoKelString* expression, IAutoKelString* units, short fixedScale) = 0;
    virtual HRESULT SetFromStringAndUnit(IAutoKelString* expression, IUnknown* unit, short fixedScale) = 0;
    virtual HRESULT SetAll(IAutoKelString* expression, IAutoKelString* units, double top, double bottom,
                           int32_t decimalPlaces, int32_t flags) = 0;

protected:
    ~ISetCalcFromString() = default;
};

// The family of the arithmetic calculation: number 0 the calculation, 1 its settings.
inline constexpr GUID kArithmeticCalcFamily = MakeGuid("C3397303-5AAD-11D3-AB07-00A0CC40B4CE");

} // namespace Kel
