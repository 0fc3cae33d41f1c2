#pragma once
// The event enumerators that transform an event stream: each cycle between successive events
// measured (its period, frequency or rate, or a measure of a data channel over it), the events
// counted from the record start, and the events without value left out.
#include <cstdint>
#include <optional>

#include "base/string/KelString.h"
#include "calc/events/EventReader.h"
#include "calc/framework/CalcEnumBase.h"
#include "calc/framework/ReadBuffers.h"

namespace EventEnums {

// What the measurers and the other transformers answer alike.
class EventTransformBase : public CalcEnums::CalcEnumEventBase {
public:
    using CalcEnums::CalcEnumEventBase::Clone;

    HRESULT GetTraits(int32_t* traits) override;
    HRESULT GetEventPosition(int32_t* tick) override;
    HRESULT IsComplete(VARIANT_BOOL* complete) override;

    const EventReader& Reader() const { return m_reader; }

protected:
    EventTransformBase(ICalcEnumClass2* classObject, IKymarData2* recording)
        : CalcEnumEventBase(classObject, recording)
    {
    }
    EventTransformBase(const EventTransformBase&) = default;

    // Source sourceIndex's event face into the reader; false without one.
    bool BindEvents(int32_t count, IUnknown** sources, int32_t sourceIndex);
    static int32_t Room(int32_t bufferBytes);

    EventReader m_reader;
    int32_t m_position = 0;
    double m_secsPerTick = 0;
};

// The measures, by family and alias index.
enum class CycleMeasure : int32_t {
    Period,
    Frequency,
    Rate,
    Maximum,
    Minimum,
    Height,
    Otmpttm,
    Mean,
    Variance,
    Integral,
    MaxDerivative,
    MinDerivative,
};

// The shared engine of EventPeriod and EventMax: each input event opens a cycle the next one
// closes; the output event sits at the opening event with the cycle's measure.
class CycleMeasurer : public EventTransformBase {
public:
    // ICalcEnum
    HRESULT SetParams(IAutoKelString* text, int32_t* changeFlags) override;
    HRESULT GetParams(IAutoKelString** text) override;
    HRESULT Start(int32_t segment, int32_t count, IUnknown** sources, IAutoKelString** units, double secsPerTick,
                  int32_t dataFlags) override;
    HRESULT Stop() override;
    HRESULT InvalidateFrom(int32_t changeFlags, int32_t segment, int32_t reserved) override;
    HRESULT GetOutputInfo(double* secsPerTick, IAutoKelString** units) override;

    // IEnumEventEx
    HRESULT NextEvents(int32_t bufferBytes, int32_t endTick, EventRecord* events, int32_t* count,
                       int32_t* position) override;
    HRESULT SeekEvents(int32_t mode, int32_t tick, int32_t lowTick, int32_t endTick) override;

    // The measure of the cycle from (t0, s0) to (t1, s1).
    double Measure(int32_t t0, float s0, int32_t t1, float s1);
    CycleMeasure MeasureKind() const { return static_cast<CycleMeasure>(m_measure); }
    int32_t AliasIndex() const { return m_aliasIndex; }
    const Kel::String& OutputUnits() const { return m_outputUnits; }

protected:
    CycleMeasurer(ICalcEnumClass2* classObject, IKymarData2* recording);
    CycleMeasurer(const CycleMeasurer& other);

private:
    double DataMeasure(int32_t t0, int32_t t1);
    void DropPending();
    // Writes a no-value event at the pending start.
    void EmitPending(EventRecord* out, int32_t& written, double value);

    std::optional<Kymar::PolyLineFloatBuffer> m_data;
    int32_t m_pendingTick = -1;
    float m_pendingSubTick = 0;
    float m_pendingValue = 0;
    bool m_pendingEmitted = false;
    int32_t m_eventSize = 16;
    Kel::String m_dataUnits;
    Kel::String m_outputUnits;
    int32_t m_kind = 0;
    int32_t m_aliasIndex = -2;
    int32_t m_measure = 0;
    double m_cachedValue = 0;
    int32_t m_cachedStart = -1;
};

class EventPeriod final : public CycleMeasurer {
public:
    EventPeriod(ICalcEnumClass2* classObject, IKymarData2* recording) : CycleMeasurer(classObject, recording) {}
    EventPeriod(const EventPeriod&) = default;

    HRESULT Clone(ICalcEnum** copy) override;
    HRESULT Clone(IEnumEventEx** copy) override;
};

class EventMax final : public CycleMeasurer {
public:
    EventMax(ICalcEnumClass2* classObject, IKymarData2* recording) : CycleMeasurer(classObject, recording) {}
    EventMax(const EventMax&) = default;

    HRESULT Clone(ICalcEnum** copy) override;
    HRESULT Clone(IEnumEventEx** copy) override;
    HRESULT Reserved11(int32_t* value) override;
};

// Numbers the valid events from the record start: the start itself carries 0, the k-th valid
// event k.
class EventCount final : public EventTransformBase {
public:
    EventCount(ICalcEnumClass2* classObject, IKymarData2* recording) : EventTransformBase(classObject, recording) {}
    EventCount(const EventCount&) = default;

    HRESULT SetParams(IAutoKelString* text, int32_t* changeFlags) override;
    HRESULT GetParams(IAutoKelString** text) override;
    HRESULT Clone(ICalcEnum** copy) override;
    HRESULT Start(int32_t segment, int32_t count, IUnknown** sources, IAutoKelString** units, double secsPerTick,
                  int32_t dataFlags) override;
    HRESULT Stop() override;
    HRESULT GetOutputInfo(double* secsPerTick, IAutoKelString** units) override;

    HRESULT NextEvents(int32_t bufferBytes, int32_t endTick, EventRecord* events, int32_t* count,
                       int32_t* position) override;
    HRESULT SeekEvents(int32_t mode, int32_t tick, int32_t lowTick, int32_t endTick) override;
    HRESULT Clone(IEnumEventEx** copy) override;
    HRESULT IsComplete(VARIANT_BOOL* complete) override;
    HRESULT Reserved11(int32_t* value) override;

private:
    // Counts up to the first point at or after tick; true when the start or a valid event is
    // current.
    bool CountTo(int32_t tick, bool positioned, int32_t endTick);
    void Advance();
    bool AtPoint() const { return m_atStart || m_reader.CurrentValid(); }
    int32_t CurrentPoint() const { return m_atStart ? 0 : m_reader.CurrentTick(); }

    bool m_initialized = false;
    int32_t m_count = -1;
    int32_t m_endTick = 0;
    bool m_atStart = false;
};

// The input events without those that have no value.
class NaNEventSkip final : public EventTransformBase {
public:
    NaNEventSkip(ICalcEnumClass2* classObject, IKymarData2* recording) : EventTransformBase(classObject, recording)
    {
    }
    NaNEventSkip(const NaNEventSkip&) = default;

    HRESULT SetParams(IAutoKelString* text, int32_t* changeFlags) override;
    HRESULT GetParams(IAutoKelString** text) override;
    HRESULT Clone(ICalcEnum** copy) override;
    HRESULT Start(int32_t segment, int32_t count, IUnknown** sources, IAutoKelString** units, double secsPerTick,
                  int32_t dataFlags) override;
    HRESULT Stop() override;
    HRESULT GetOutputInfo(double* secsPerTick, IAutoKelString** units) override;

    HRESULT NextEvents(int32_t bufferBytes, int32_t endTick, EventRecord* events, int32_t* count,
                       int32_t* position) override;
    HRESULT SeekEvents(int32_t mode, int32_t tick, int32_t lowTick, int32_t endTick) override;
    HRESULT Clone(IEnumEventEx** copy) override;
    HRESULT Reserved11(int32_t* value) override;

private:
    Kel::String m_units;
};

} // namespace EventEnums
