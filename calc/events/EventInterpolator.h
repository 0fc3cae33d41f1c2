/*
 * Declares an enumerator that reads one event source through an owned EventInput and hands out
 * float samples to callers of Next and Skip. Start and Stop bracket the work on a source, while
 * m_sourceKind records which event interface is bound. The output mode stays at kHold unless it is
 * set otherwise, and m_tick, m_state, m_nextEventTick and m_value carry the progress from one call
 * to the next.
 */
#pragma once
// The float enumerator that turns an event stream back into samples: each event's value held
// until the next event, or a unit impulse at each event with a value.
#include <cstdint>
#include <memory>

#include "base/string/KelString.h"
#include "calc/events/EventReader.h"
#include "calc/framework/CalcEnumBase.h"

namespace EventEnums {

class EventInterpolator final : public CalcEnums::CalcEnumBase2 {
public:
    static constexpr int32_t kHold = 0;
    static constexpr int32_t kImpulse = 1;

    EventInterpolator(ICalcEnumClass2* classObject, IKymarData2* recording);
    // Has to be declared, because the unique_ptr member deletes the implicit copy constructor.
    EventInterpolator(const EventInterpolator& other);
    ~EventInterpolator() override = default;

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
    // Returns E_NOTIMPL without touching the state, so a caller cannot use it to go back to the
    // first sample.
    HRESULT Reset() override { return E_NOTIMPL; }
    HRESULT Clone(IEnumFloatEx** copy) override;
    HRESULT GetPosition(int32_t* position) override;
    HRESULT MayGrow(VARIANT_BOOL* complete) override;

    int32_t OutputMode() const { return m_outputMode; }
    // 1 over IEnumEventEx, 2 over IEnumEventObjectEx, 0 unbound.
    int32_t SourceKind() const { return m_sourceKind; }

private:
    bool Impulse() const { return m_outputMode == kImpulse; }
    void Position(int32_t n);
    HRESULT EndResult(bool full) const;

    std::unique_ptr<EventInput> m_reader;
    int32_t m_sourceKind = 0;
    int32_t m_tick = 0;
    int32_t m_state = 0;
    int32_t m_nextEventTick = 0;
    float m_value = 0;
    int32_t m_outputMode = kHold;
};

} // namespace EventEnums
