#pragma once
// The validator of floating-point entries: digits, signs, exponents and the user's decimal
// separator, and a value from a minimum to a maximum.
#include "base/string/KelString.h"
#include "platform/ui/controls/Validators.h"

namespace Kel {

inline constexpr UINT kValueNotInRangeTextId = 20001;  // the value is not between %1 and %2

class FltRangeValidator : public TFilterValidator {
public:
    FltRangeValidator(double maximum, double minimum);

    bool IsValid(const char16_t* text) override;
    // With voTransfer: the value as a double (8 bytes); without it nothing moves.
    UINT Transfer(char16_t* text, void* buffer, int direction) override;
    void Error(TWindow* owner) override;
    std::u16string ErrorText() const override;

    double GetMax() const { return m_max; }
    double GetMin() const { return m_min; }
    void SetMax(double value) { m_max = value; }
    void SetMin(double value) { m_min = value; }

private:
    double m_max;
    double m_min;
};

// The number at the start of the text, read with the user's decimal separator (0 when
// there is none); `end`, when given, gets the count of characters read.
double ReadLocaleDouble(const char16_t* text, size_t* end = nullptr);

}  // namespace Kel
