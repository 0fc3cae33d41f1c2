#pragma once
// Running-sum smoothers on the windowed-filter framework: the rectangular moving average, the
// triangular window as two cascaded running sums, and the sliding normaliser to zero mean and
// unit standard deviation; each with a variant whose lengths are given in seconds. A steady
// output costs the same whatever the length.
#include <cstdint>

#include "calc/filters/WindowFilter.h"

namespace CalcEnumFilter {

// Exponent bits all set: a NaN or an infinity.
bool IsBadSample(float value);
// Whether any of n values is bad.
bool AnyBad(const float* values, int32_t n);

// Lengths odd and within 3 .. 2000001.
class RunningSumBase : public FIRFilterEnumBase {
public:
    static constexpr int32_t kMinLength = 3;
    static constexpr int32_t kMaxLength = 2000001;

    HRESULT Start(int32_t segment, int32_t count, IUnknown** sources, IAutoKelString** units, double secsPerTick,
                  int32_t dataFlags) override;

protected:
    using FIRFilterEnumBase::FIRFilterEnumBase;
    RunningSumBase(const RunningSumBase&) = default;

    static int32_t OddLength(int64_t n);
    void Restart() override;
    // The mean of the range, computed once per restart.
    double RangeMean(int32_t first, int32_t last);

    double m_edgeMean = 0;
    bool m_firstAfterPrime = false;
};

class CombFilter1 : public RunningSumBase {
public:
    CombFilter1(ICalcEnumClass2* classObject, IKymarData2* recording) : RunningSumBase(classObject, recording) {}
    CombFilter1(const CombFilter1&) = default;

    HRESULT Clone(ICalcEnum** copy) override;
    HRESULT Clone(IEnumFloatEx** copy) override;

protected:
    void SetLength(int32_t n) override;
    void Prime(int32_t first, int32_t last) override;
    float StartEdgeValue(int32_t k, int32_t first, int32_t last) override;
    float EndEdgeValue(int32_t k, int32_t first, int32_t last) override { return StartEdgeValue(k, first, last); }
    float SteadyValue(const float* window) override;
    int32_t SteadyRun(float* out, int32_t n) override;

private:
    double m_sum = 0;
    double m_scale = 0;
    int32_t m_lengthPlusOne = 0;
};

class CombFilter2 : public RunningSumBase {
public:
    CombFilter2(ICalcEnumClass2* classObject, IKymarData2* recording) : RunningSumBase(classObject, recording) {}
    CombFilter2(const CombFilter2&) = default;

    HRESULT Clone(ICalcEnum** copy) override;
    HRESULT Clone(IEnumFloatEx** copy) override;
    int32_t HalfWidth() const { return m_half; }

protected:
    void SetLength(int32_t n) override;
    void Prime(int32_t first, int32_t last) override;
    float StartEdgeValue(int32_t k, int32_t first, int32_t last) override;
    float EndEdgeValue(int32_t k, int32_t first, int32_t last) override;
    float SteadyValue(const float* window) override;
    int32_t SteadyRun(float* out, int32_t n) override;

private:
    float Output(bool countDown);

    double m_s1 = 0;
    double m_s2 = 0;
    double m_scale = 0;
    int32_t m_half = 0;
    int32_t m_halfPlusOne = 0;
    CArrayCtorInit<double> m_ring;
    int32_t m_slot = 0;
};

class Normaliser : public RunningSumBase {
public:
    Normaliser(ICalcEnumClass2* classObject, IKymarData2* recording) : RunningSumBase(classObject, recording) {}
    Normaliser(const Normaliser&) = default;

    HRESULT SetParams(IAutoKelString* text, int32_t* changeFlags) override;
    HRESULT Clone(ICalcEnum** copy) override;
    HRESULT Clone(IEnumFloatEx** copy) override;
    int32_t Delay() const { return m_delayPlusOne - 1; }
    double Suppression() const { return m_suppression; }

protected:
    void SetLength(int32_t n) override;
    // The delay limited to 0 .. L - 1 and the look-behind from it.
    void SetDelay(int64_t delay);
    void Restart() override;
    void Prime(int32_t first, int32_t last) override;
    float StartEdgeValue(int32_t k, int32_t first, int32_t last) override;
    float EndEdgeValue(int32_t k, int32_t first, int32_t last) override { return StartEdgeValue(k, first, last); }
    float SteadyValue(const float* window) override;

    double m_suppression = 0;

private:
    float Scaled(double value, double sum, double squares) const;

    double m_sum = 0;
    double m_squares = 0;
    double m_scale = 0;
    double m_edgeMeanValue = 0;
    double m_edgeDeviation = 1;
    bool m_edgeKnown = false;
    int32_t m_lengthPlusOne = 0;
    int32_t m_delayPlusOne = 1;
};

// The seconds variants convert at Start whenever the sampling interval changes; the comb
// filters' length is the text's one number.
template <typename Comb>
class CombFilterSecs final : public Comb {
public:
    using Comb::Comb;
    CombFilterSecs(const CombFilterSecs&) = default;
    HRESULT SetParams(IAutoKelString* text, int32_t* changeFlags) override;
    HRESULT Start(int32_t segment, int32_t count, IUnknown** sources, IAutoKelString** units, double secsPerTick,
                  int32_t dataFlags) override;
    HRESULT Clone(ICalcEnum** copy) override;
    HRESULT Clone(IEnumFloatEx** copy) override;

private:
    double m_convertedFor = -1.0;
};

extern template class CombFilterSecs<CombFilter1>;
extern template class CombFilterSecs<CombFilter2>;
using CombFilter1Secs = CombFilterSecs<CombFilter1>;
using CombFilter2Secs = CombFilterSecs<CombFilter2>;

class NormaliserSec final : public Normaliser {
public:
    using Normaliser::Normaliser;
    NormaliserSec(const NormaliserSec&) = default;
    HRESULT SetParams(IAutoKelString* text, int32_t* changeFlags) override;
    HRESULT Start(int32_t segment, int32_t count, IUnknown** sources, IAutoKelString** units, double secsPerTick,
                  int32_t dataFlags) override;
    HRESULT Clone(ICalcEnum** copy) override;
    HRESULT Clone(IEnumFloatEx** copy) override;

private:
    double m_convertedFor = -1.0;
};

} // namespace CalcEnumFilter
