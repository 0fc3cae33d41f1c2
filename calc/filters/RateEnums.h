#pragma once
// The enumerators that change the sample rate of one source: a zero-order hold up to a
// faster rate, box means down to a slower one, and a rational change through a polyphase
// Kaiser-windowed FIR filter on the windowed-filter framework.
#include <cstdint>
#include <optional>
#include <vector>

#include "app/data/interfaces/ITraceEnums.h"
#include "calc/filters/Coefficients.h"
#include "calc/filters/WindowFilter.h"
#include "calc/framework/ReadBuffers.h"

namespace RateEnums {

// The protocol answers the hold and the box means share.
class RateEnumBase : public CalcEnums::CalcEnumBase2 {
public:
    using CalcEnums::CalcEnumBase2::Clone;

    HRESULT GetParams(IAutoKelString** text) override;
    HRESULT MapSourceChange(int32_t source, int32_t sourceFlags, int32_t* changeFlags) override;
    HRESULT GetOutputInfo(double* secsPerTick, IAutoKelString** units) override;
    HRESULT GetTraits(int32_t* traits) override;
    HRESULT Reset() override { return E_NOTIMPL; }
    HRESULT MayGrow(VARIANT_BOOL* complete) override;

protected:
    RateEnumBase(ICalcEnumClass2* classObject, IKymarData2* recording)
        : CalcEnumBase2(classObject, recording)
    {
    }
    RateEnumBase(const RateEnumBase&) = default;

    // One factor read from the text; below 1 or not finite it is taken as 1.
    HRESULT ReadFactor(IAutoKelString* text, int32_t* changeFlags, double& factor);
    // Binds the buffer to the first source; false without one.
    bool BindSource(int32_t count, IUnknown** sources, IAutoKelString** units);
    // Whether the output may still grow while nothing is buffered.
    virtual bool ValuesPending() const { return m_buffer && !m_buffer->AtEnd(); }
    // The record tick of the segment's first tick (0 without a host).
    int32_t SegmentFirstTick(int32_t segment) const;
    // The seconds per tick of the segment (the one being recorded for live data), 0 unknown.
    double SegmentSecsPerTick(int32_t segment, int32_t dataFlags) const;

    std::optional<Kymar::PolyLineFloatBuffer> m_buffer;
    int32_t m_synced = 0;
};

// Holds each source value for outPerIn output ticks.
class StepInterpolator final : public RateEnumBase {
public:
    StepInterpolator(ICalcEnumClass2* classObject, IKymarData2* recording) : RateEnumBase(classObject, recording) {}
    StepInterpolator(const StepInterpolator&) = default;

    HRESULT SetParams(IAutoKelString* text, int32_t* changeFlags) override;
    HRESULT Clone(ICalcEnum** copy) override;
    HRESULT Start(int32_t segment, int32_t count, IUnknown** sources, IAutoKelString** units, double secsPerTick,
                  int32_t dataFlags) override;
    HRESULT Stop() override;

    HRESULT Next(int32_t count, float* values, int32_t* fetched) override;
    HRESULT Skip(int32_t count, int32_t* skipped) override;
    HRESULT Clone(IEnumFloatEx** copy) override;
    HRESULT GetPosition(int32_t* position) override;

    double OutPerIn() const { return m_outPerIn; }

private:
    bool ValuesPending() const override { return m_tick < m_nextChange || RateEnumBase::ValuesPending(); }
    void Position();

    double m_nextChange = 0;
    double m_outPerIn = 1.0;
    int32_t m_tick = 0;
    float m_held = 0;
};

// The mean of each box of inPerOut source values.
class BoxCarDecimator final : public RateEnumBase {
public:
    BoxCarDecimator(ICalcEnumClass2* classObject, IKymarData2* recording) : RateEnumBase(classObject, recording) {}
    BoxCarDecimator(const BoxCarDecimator& other);

    HRESULT SetParams(IAutoKelString* text, int32_t* changeFlags) override;
    HRESULT Clone(ICalcEnum** copy) override;
    HRESULT Start(int32_t segment, int32_t count, IUnknown** sources, IAutoKelString** units, double secsPerTick,
                  int32_t dataFlags) override;
    HRESULT Stop() override;

    HRESULT Next(int32_t count, float* values, int32_t* fetched) override;
    HRESULT Skip(int32_t count, int32_t* skipped) override;
    HRESULT Clone(IEnumFloatEx** copy) override;
    HRESULT GetPosition(int32_t* position) override;

    double InPerOut() const { return m_inPerOut; }

private:
    void Position();

    double m_nextBoxEnd = 0;
    double m_inPerOut = 1.0;
    double m_sum = 0;
    int32_t m_inputIndex = 0;
    int32_t m_outputIndex = 0;
    int32_t m_boxCount = 0;
    int32_t m_dataFlags = 0;
    Kel::COMPtr<IBlockDataQueue> m_queue;
};

// Changes the rate by U/D through a T-tap filter evaluated in polyphase form (L = T/U taps
// per output). Parameters: D, U, cut-off over Nyquist, taps, lower cut-off over Nyquist.
class Resampler final : public CalcEnumFilter::FIRFilterEnumBase {
public:
    static constexpr int32_t kMaxFactor = 100;
    static constexpr int32_t kMinTaps = 3;
    static constexpr int32_t kMaxTaps = 4000;

    Resampler(ICalcEnumClass2* classObject, IKymarData2* recording) : FIRFilterEnumBase(classObject, recording) {}
    Resampler(const Resampler& other);
    ~Resampler() override;

    HRESULT SetParams(IAutoKelString* text, int32_t* changeFlags) override;
    HRESULT GetParams(IAutoKelString** text) override;
    HRESULT Clone(ICalcEnum** copy) override;
    HRESULT Start(int32_t segment, int32_t count, IUnknown** sources, IAutoKelString** units, double secsPerTick,
                  int32_t dataFlags) override;
    HRESULT Skip(int32_t count, int32_t* skipped) override;
    HRESULT Clone(IEnumFloatEx** copy) override;

    int32_t Decimation() const { return m_decimation; }
    int32_t Interpolation() const { return m_interpolation; }
    const CalcEnumFilter::CoefficientKey& Key() const { return m_key; }
    const std::vector<double>& PhaseGains() const { return m_phaseGain; }

protected:
    void FillStartEdge(float*& out, float* end) override;
    void FillEndEdge(float*& out, float* end) override;
    float SteadyValue(const float* window) override;
    int32_t SteadyStep() override;
    int32_t SteadyRun(float* out, int32_t n) override;

private:
    // The polyphase sum at the window for the current phase, without the phase gain.
    double PhaseSum(const float* window) const;
    void LetTableGo();
    // Whether the time of the next output lies inside the samples read: its position times D
    // below U times the samples up to the write place.
    bool TimeInData() const;
    // The source index of output position q.
    int64_t SourceIndexOf(int64_t q) const;

    double m_ratio = 1.0;
    int32_t m_decimation = 1;
    int32_t m_interpolation = 1;
    float m_lastValue = 0;
    float m_edgeValue = 0;
    int32_t m_phase = 0;
    CalcEnumFilter::CoefficientKey m_key;
    bool m_hasTable = false;
    std::vector<double> m_phaseGain;
};

// The class objects of the rate enumerators, linked into the module's list.
const std::vector<ICalcEnumClass2*>& RateEnumClasses();

} // namespace RateEnums
