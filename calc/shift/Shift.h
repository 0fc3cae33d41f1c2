#pragma once
// One source moved in time by a fixed delay in seconds: output tick t carries source tick
// t - s. The start of a later shift repeats the first source value, the end of an earlier
// one the last.
#include <cstdint>

#include "base/containers/SmartPtr.h"
#include "calc/framework/CalcEnumBase.h"

namespace CalcEnumShift {

class ShiftBase final : public CalcEnums::CalcEnumBase2 {
public:
    ShiftBase(ICalcEnumClass2* classObject, IKymarData2* recording) : CalcEnumBase2(classObject, recording) {}
    ShiftBase(const ShiftBase&) = default;

    // ICalcEnum
    HRESULT SetParams(IAutoKelString* text, int32_t* changeFlags) override;
    HRESULT GetParams(IAutoKelString** text) override;
    HRESULT Clone(ICalcEnum** copy) override;
    HRESULT Start(int32_t segment, int32_t count, IUnknown** sources, IAutoKelString** units, double secsPerTick,
                  int32_t dataFlags) override;
    HRESULT Stop() override;
    HRESULT MapSourceChange(int32_t source, int32_t sourceFlags, int32_t* changeFlags) override;
    HRESULT GetOutputInfo(double* secsPerTick, IAutoKelString** units) override;
    HRESULT GetTraits(int32_t* traits) override;

    // IEnumFloatEx
    HRESULT Next(int32_t count, float* values, int32_t* fetched) override;
    HRESULT Skip(int32_t count, int32_t* skipped) override;
    HRESULT Reset() override { return E_NOTIMPL; }
    HRESULT Clone(IEnumFloatEx** copy) override;
    HRESULT GetPosition(int32_t* position) override;
    HRESULT MayGrow(VARIANT_BOOL* complete) override;

    int32_t ShiftTicks() const { return m_shiftTicks; }
    double DelaySecs() const { return m_delaySecs; }

private:
    int32_t SourcePosition() const;

    int32_t m_shiftTicks = 0;
    // Output position minus source position.
    int32_t m_lag = 0;
    float m_firstValue = 0;
    float m_lastValue = 0;
    int32_t m_position = 0;
    int32_t m_dataFlags = 0;
    int32_t m_startSegment = 0;
    double m_delaySecs = 0;
    bool m_haveFirst = false;
    HRESULT m_sourceResult = S_OK;
    Kel::COMPtr<IEnumFloatEx> m_source;
};

// The delay in ticks: seconds over seconds per tick, rounded half away from zero.
int32_t ShiftTicksOf(double delaySecs, double secsPerTick);

} // namespace CalcEnumShift
