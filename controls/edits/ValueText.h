#pragma once
// A value with its display step, SI prefix choice and units, as the slider-edit pair
// writes and reads it.
#include <cstdint>

#include "base/string/KelString.h"

namespace Kel {

class ValueText {
public:
    static constexpr int32_t kStepNotDerived = 0;
    static constexpr int32_t kStepFromRange = 1;
    static constexpr int32_t kFixedDecimals = 2;

    ValueText() = default;

    // The step 1, 2 or 5 times the engineering scale of x, by x's leading figure.
    void SetStepFromRange(double x);
    // Derives the step from x while no step was derived.
    void SetDefaultStep(double x);
    double GetStep() const { return m_step; }
    double GetValue() const { return m_value; }
    void SetValue(double value) { m_value = value; }
    void SetAutomaticPrefixes(bool automatic) { m_automaticPrefixes = automatic; }
    void SetFixedPrefix(char16_t prefix) { m_fixedPrefix = prefix; }
    void SetDecimals(int32_t decimals)
    {
        m_decimals = decimals;
        m_mode = kFixedDecimals;
    }
    void SetUnits(const String& units) { m_units = units; }
    const String& GetUnits() const { return m_units; }
    int32_t Mode() const { return m_mode; }

    // The value rounded to the step, with its prefix and units; BadArithmetic for a value
    // that is not finite.
    String Format() const;
    // Reads a typed value: number, optional SI prefix letter, units. With keepUnits the
    // units text stays as it was.
    bool Parse(const String& text, bool keepUnits);

private:
    char16_t ChosenPrefix(double value, double* scale) const;

    int32_t m_mode = kStepNotDerived;
    int32_t m_decimals = 2;
    double m_value = 0;
    double m_step = 1.0;
    String m_units;
    char16_t m_fixedPrefix = 0;
    bool m_automaticPrefixes = false;
};

}  // namespace Kel
