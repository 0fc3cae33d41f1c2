#pragma once
// The arithmetic enumerators: the leaves and inner nodes of an arithmetic expression,
// computed sample by sample in double and stored as float, with IEEE results for every
// exceptional case. Their class objects (the table's family A rows) are registered with the
// module's other class objects.
#include <cstdint>
#include <vector>

#include "calc/enums/NoDelayBases.h"

namespace ArithEnums {

// A constant of a parameter text: "inf" (with '-' anywhere: -infinity), "nan" or '#' (the
// no-value NaN), else a number in the classic locale, else the no-value NaN.
double ReadCalcConstant(const Kel::String& token);
double CalcNoValue();

// The ran4 uniform value in [0, 1) for the pair (seed, k): the pseudo-DES hash of the pair.
float Ran4Uniform(uint32_t seed, uint32_t k);
// The hashed right word of the pair (left, right).
uint32_t Psdes(uint32_t left, uint32_t right);

// A and B: 21 +, 22 -, 23 ×, 24 /, 25 pow, 26 fmod, 27 "A not less than B".
class BinaryOpArith final : public CalcEnums::MultiSourceNoDelayCalc {
public:
    BinaryOpArith(const BinaryOpArith&) = default;
    BinaryOpArith(ICalcEnumClass2* classObject, IKymarData2* recording)
        : MultiSourceNoDelayCalc(classObject, recording)
    {
    }
    HRESULT SetParams(IAutoKelString* text, int32_t* changeFlags) override;
    HRESULT Clone(ICalcEnum** copy) override;
    HRESULT Clone(IEnumFloatEx** copy) override;

protected:
    int32_t SourcesNeeded() const override { return 2; }
    void Compute(int32_t count, float* values) const override;
    Kel::String OutputUnits() const override;

private:
    int32_t m_code = 0;
};

// x and the constant c: 7 -x, 8 x + c, 9 x × c, 10 c - x, 11 x - c, 12 c / x, 13 x / c,
// 14 pow(c, x), 15 pow(x, c), 16 fmod(x, c), 17 fmod(c, x), 18 "x not less than c",
// 19 "x not greater than c".
class UnaryOpArith final : public CalcEnums::SingleSourceNoDelayCalc {
public:
    UnaryOpArith(const UnaryOpArith&) = default;
    UnaryOpArith(ICalcEnumClass2* classObject, IKymarData2* recording)
        : SingleSourceNoDelayCalc(classObject, recording)
    {
    }
    HRESULT SetParams(IAutoKelString* text, int32_t* changeFlags) override;
    HRESULT Clone(ICalcEnum** copy) override;
    HRESULT Clone(IEnumFloatEx** copy) override;

protected:
    void Transform(int32_t count, float* values) const override;

private:
    int32_t m_code = 0;
    double m_constant = CalcNoValue();
    // Whether a float holds the constant exactly.
    bool m_floatConstant = false;
};

// 1 sin, 2 cos, 3 tan, 4 asin, 5 acos, 6 atan, 7 ln, 8 log10, 9 exp, 10 sign, 11 sqrt,
// 12 abs, 13 degrees to radians, 14 radians to degrees, 15 round, 16 int.
class StdUnaryFuncEnum final : public CalcEnums::SingleSourceNoDelayCalc {
public:
    StdUnaryFuncEnum(const StdUnaryFuncEnum&) = default;
    StdUnaryFuncEnum(ICalcEnumClass2* classObject, IKymarData2* recording)
        : SingleSourceNoDelayCalc(classObject, recording)
    {
    }
    HRESULT SetParams(IAutoKelString* text, int32_t* changeFlags) override;
    HRESULT Clone(ICalcEnum** copy) override;
    HRESULT Clone(IEnumFloatEx** copy) override;

protected:
    void Transform(int32_t count, float* values) const override;

private:
    int32_t m_code = 0;
};

class ConstEnum final : public CalcEnums::SourcelessCalc {
public:
    ConstEnum(const ConstEnum&) = default;
    ConstEnum(ICalcEnumClass2* classObject, IKymarData2* recording) : SourcelessCalc(classObject, recording) {}
    HRESULT SetParams(IAutoKelString* text, int32_t* changeFlags) override;
    HRESULT Clone(ICalcEnum** copy) override;
    HRESULT Clone(IEnumFloatEx** copy) override;

protected:
    void Fill(int32_t count, float* values) override;

private:
    double m_constant = CalcNoValue();
};

// Seconds from the start of the record.
class SampleTimeEnum final : public CalcEnums::SourcelessCalc {
public:
    SampleTimeEnum(const SampleTimeEnum&) = default;
    SampleTimeEnum(ICalcEnumClass2* classObject, IKymarData2* recording) : SourcelessCalc(classObject, recording) {}
    HRESULT SetParams(IAutoKelString* text, int32_t* changeFlags) override;
    HRESULT Clone(ICalcEnum** copy) override;
    HRESULT Clone(IEnumFloatEx** copy) override;

protected:
    void Fill(int32_t count, float* values) override;

};

// Uniform noise in [-1, 1) that depends only on the seed and the record tick.
class Random final : public CalcEnums::SourcelessCalc {
public:
    Random(const Random&) = default;
    Random(ICalcEnumClass2* classObject, IKymarData2* recording) : SourcelessCalc(classObject, recording) {}
    HRESULT SetParams(IAutoKelString* text, int32_t* changeFlags) override;
    HRESULT Clone(ICalcEnum** copy) override;
    HRESULT Clone(IEnumFloatEx** copy) override;

protected:
    void Fill(int32_t count, float* values) override;
    void Moved() override { m_counter = static_cast<uint32_t>(m_position); }

private:
    uint32_t m_seed = 1;
    uint32_t m_counter = 0;
};

// Normal noise (zero mean, unit variance) in pairs, each pair from two ran4 values of its
// even record tick.
class GaussianNoise final : public CalcEnums::SourcelessCalc {
public:
    GaussianNoise(const GaussianNoise&) = default;
    GaussianNoise(ICalcEnumClass2* classObject, IKymarData2* recording) : SourcelessCalc(classObject, recording) {}
    HRESULT SetParams(IAutoKelString* text, int32_t* changeFlags) override;
    HRESULT Clone(ICalcEnum** copy) override;
    HRESULT Clone(IEnumFloatEx** copy) override;

protected:
    void Fill(int32_t count, float* values) override;
    void Moved() override;

private:
    void MakePair(uint32_t counter);

    uint32_t m_seed = 1;
    uint32_t m_counter = 0;
    uint32_t m_pairOf = 1;
    float m_first = 0;
    float m_second = 0;
};

// The class objects of this file, registered by the module walk.
const std::vector<ICalcEnumClass2*>& ArithEnumClasses();

} // namespace ArithEnums

namespace ComparisonEnums {

// 1 when B <= A < C, else 0 (also for any NaN).
class WindowEnum final : public CalcEnums::MultiSourceNoDelayCalc {
public:
    WindowEnum(const WindowEnum&) = default;
    WindowEnum(ICalcEnumClass2* classObject, IKymarData2* recording) : MultiSourceNoDelayCalc(classObject, recording)
    {
    }
    HRESULT SetParams(IAutoKelString* text, int32_t* changeFlags) override;
    HRESULT Clone(ICalcEnum** copy) override;
    HRESULT Clone(IEnumFloatEx** copy) override;

protected:
    int32_t SourcesNeeded() const override { return 3; }
    void Compute(int32_t count, float* values) const override;

};

// 1 when B <= A < C for the bounds of the parameter text, else 0.
class WindowUnaryEnum final : public CalcEnums::SingleSourceNoDelayCalc {
public:
    WindowUnaryEnum(const WindowUnaryEnum&) = default;
    WindowUnaryEnum(ICalcEnumClass2* classObject, IKymarData2* recording)
        : SingleSourceNoDelayCalc(classObject, recording)
    {
    }
    HRESULT SetParams(IAutoKelString* text, int32_t* changeFlags) override;
    HRESULT Clone(ICalcEnum** copy) override;
    HRESULT Clone(IEnumFloatEx** copy) override;

protected:
    void Transform(int32_t count, float* values) const override;
    Kel::String OutputUnits(const Kel::String&) const override { return {}; }

private:
    double m_lower = ArithEnums::CalcNoValue();
    double m_upper = ArithEnums::CalcNoValue();
};

} // namespace ComparisonEnums
