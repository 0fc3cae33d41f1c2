#pragma once
// The digital filter enumerator: a filter's settings (type, cut-offs in Hz, optional
// transition widths) becomes an expression of cascaded resampling stages, which it evaluates
// as a composite over its one source ("$src1"). The expression is rebuilt when the sampling
// interval changes.
#include <cstdint>
#include <string>
#include <vector>

#include "calc/composite/CompositeCalcEnum.h"

namespace CalcEnums {

enum FilterType : int32_t {
    kLowpass = 0,
    kHighpass = 1,
    kNotch = 2,
    kNarrowBandpass = 3,
    kBandpass = 4,
    kBandstop = 5,
};

// The whole word without regard to case; an unknown word gives low-pass.
int32_t FilterTypeOf(std::u16string_view word);
// Codes 1 to 5 their names, any other "Lowpass".
const char16_t* FilterTypeName(int32_t type);

// The expression for the parameter text at dt seconds per tick.
std::string FilterExpression(const Kel::String& params, double secsPerTick);
// One stage over the source text x: cut-off a and width w over Nyquist, of the type.
std::string FilterStageText(const std::string& x, double a, double w, int32_t type);

class FilterEnum final : public CompositeCalcEnum {
public:
    using CompositeCalcEnum::Clone;

    FilterEnum(ICalcEnumClass2* classObject, IKymarData2* recording) : CompositeCalcEnum(classObject, recording) {}

    HRESULT SetParams(IAutoKelString* text, int32_t* changeFlags) override;
    HRESULT GetParams(IAutoKelString** text) override;
    HRESULT Clone(ICalcEnum** copy) override;
    HRESULT Clone(IEnumFloatEx** copy) override;
    HRESULT Clone(IEnumEventEx** copy) override;
    HRESULT Start(int32_t segment, int32_t count, IUnknown** sources, IAutoKelString** units, double secsPerTick,
                  int32_t dataFlags) override;

    double BuiltFor() const { return m_builtFor; }
    const std::string& Expression() const { return m_expression; }
    // Builds of the graph since construction, for the tests.
    int32_t Builds() const { return m_builds; }

protected:
    FilterEnum(const FilterEnum&) = default;
    ~FilterEnum() override = default;
    CalcEnumBaseCompat* MakeClone() const override { return new FilterEnum(*this); }

private:
    double m_builtFor = -1.0;
    Kel::String m_filterParams;
    std::string m_expression;
    int32_t m_builds = 0;
};

// The energy in a band: Smooth(Abs(Differentiate(Bandpass(Ch1,a,b))),n) with the smoothing
// time t in samples, from "a b t" (defaults 8 Hz, 16 Hz, 0.08 s).
std::string EnergyExpression(const Kel::String& params, double secsPerTick);

class EnergyEnum final : public CompositeCalcEnum {
public:
    using CompositeCalcEnum::Clone;

    EnergyEnum(ICalcEnumClass2* classObject, IKymarData2* recording) : CompositeCalcEnum(classObject, recording) {}

    HRESULT SetParams(IAutoKelString* text, int32_t* changeFlags) override;
    HRESULT GetParams(IAutoKelString** text) override;
    HRESULT Clone(ICalcEnum** copy) override;
    HRESULT Clone(IEnumFloatEx** copy) override;
    HRESULT Clone(IEnumEventEx** copy) override;
    HRESULT Start(int32_t segment, int32_t count, IUnknown** sources, IAutoKelString** units, double secsPerTick,
                  int32_t dataFlags) override;

    const std::string& Expression() const { return m_expression; }

protected:
    EnergyEnum(const EnergyEnum&) = default;
    ~EnergyEnum() override = default;
    CalcEnumBaseCompat* MakeClone() const override { return new EnergyEnum(*this); }

private:
    double m_builtFor = -1.0;
    Kel::String m_energyParams;
    std::string m_expression;
};

// The class objects of the filter and energy enumerators.
ICalcEnumClass2* FilterEnumClass();
ICalcEnumClass2* EnergyEnumClass();

} // namespace CalcEnums
