#pragma once
// The buffered readers every event consumer reads its events through: eight events a read,
// the source asked for the events before a limit tick. EventReader reads IEnumEventEx (16-byte
// records, or whatever size the source gives); EventObjectReader reads IEnumEventObjectEx,
// whose records carry their value in an event object.
#include <climits>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/containers/SmartPtr.h"
#include "calc/events/EventRecord.h"

namespace EventEnums {

// What the event interpolator asks of either reader.
class EventInput {
public:
    virtual ~EventInput() = default;
    virtual std::unique_ptr<EventInput> Copy() const = 0;

    // Whether an event is buffered at the read position.
    virtual bool Buffered() const = 0;
    // The current event's tick, else the source's position.
    virtual int32_t CurrentTick() const = 0;
    // The current event's value (no value when none is buffered).
    virtual double CurrentValue() const = 0;
    // On by one event, refilling at the end of the buffer.
    virtual void Step() = 0;
    virtual HRESULT Refill() = 0;
    virtual void SetLimit(int32_t endTick) = 0;
    // Mode 0: the first event at or after tick; 1: the event in force at tick. The source's
    // answer, or S_FALSE when nothing came.
    virtual HRESULT Seek(int32_t mode, int32_t tick, int32_t endTick) = 0;
    // Whether the reader has what was asked: events buffered, or the last read answered S_OK.
    virtual bool IsComplete(HRESULT* result) const = 0;
    virtual HRESULT LastResult() const = 0;
    virtual void ReleaseSource() = 0;

protected:
    EventInput() = default;
    EventInput(const EventInput&) = default;
    EventInput& operator=(const EventInput&) = default;
};

class EventReader final : public EventInput {
public:
    static constexpr int32_t kBufferEvents = 8;

    EventReader() = default;
    // A copy holds the same events at the same place, over a clone of the source.
    EventReader(const EventReader& other);
    EventReader& operator=(const EventReader&) = delete;
    std::unique_ptr<EventInput> Copy() const override { return std::make_unique<EventReader>(*this); }

    // Takes the source and resets.
    void SetSource(IEnumEventEx* source);
    IEnumEventEx* Source() const { return m_source.get(); }
    void ReleaseSource() override { m_source.Reset(); }

    // Empties the buffer, limit back to INT_MAX; asks the source its event size and position.
    void Reset();
    HRESULT Refill() override;
    bool Buffered() const override { return m_read < m_end; }
    int32_t CurrentTick() const override;
    double CurrentValue() const override { return Buffered() ? Current().value : NoValueDouble(); }
    // The event at the read position; Buffered() must hold.
    EventRecord Current() const;
    bool CurrentValid() const { return Buffered() && HasValue(Current()); }
    void Step() override;
    // Steps over events without value.
    void SkipNoValue();
    HRESULT Seek(int32_t mode, int32_t tick, int32_t endTick) override { return Seek(mode, tick, 0, endTick); }
    HRESULT Seek(int32_t mode, int32_t tick, int32_t lowTick, int32_t endTick);
    // Seek, landing on an event with a value: mode 0 the first at or after tick, mode 1 the last
    // at or before it (not below lowTick), reading backwards when it must. 0 when it found one
    // (mode 1: the source's answer), else 1 with the first valid event after as the current.
    HRESULT SeekValid(int32_t mode, int32_t tick, int32_t lowTick, int32_t endTick);
    bool IsComplete(HRESULT* result) const override;
    HRESULT LastResult() const override { return m_lastResult; }

    void SetLimit(int32_t endTick) override { m_limit = endTick; }
    int32_t Limit() const { return m_limit; }
    int32_t Available() const { return m_available; }
    int32_t SourcePosition() const { return m_sourcePosition; }
    int32_t EventSize() const { return m_eventSize; }

private:
    // Back by one event; false when no event lies before the current one.
    bool StepBack();
    void Read(int32_t events);

    std::vector<unsigned char> m_buffer = std::vector<unsigned char>(kBufferEvents * sizeof(EventRecord));
    int32_t m_eventSize = static_cast<int32_t>(sizeof(EventRecord));
    // Positions in events from the buffer's start.
    int32_t m_read = 0;
    int32_t m_begin = 0;
    int32_t m_end = 0;
    Kel::COMPtr<IEnumEventEx> m_source;
    int32_t m_available = 0;
    HRESULT m_lastResult = S_OK;
    int32_t m_sourcePosition = 0;
    int32_t m_limit = INT_MAX;
};

// The value face of an event object: operation 4, asked with index 0 and the event's record.
struct ICalcEventObjectValue : IUnknown {
    static constexpr IID iid = MakeGuid("3E9A5C10-6B2D-4F7E-9A41-0C8D2B7E5F63");

    virtual HRESULT Reserved3(int32_t* value) = 0;
    virtual HRESULT GetValue(int32_t index, const CalcEventObject* record, double* value) = 0;

protected:
    ~ICalcEventObjectValue() = default;
};

class EventObjectReader final : public EventInput {
public:
    static constexpr int32_t kBufferEvents = 8;

    EventObjectReader() = default;
    EventObjectReader(const EventObjectReader& other);
    EventObjectReader& operator=(const EventObjectReader&) = delete;
    ~EventObjectReader() override;
    std::unique_ptr<EventInput> Copy() const override { return std::make_unique<EventObjectReader>(*this); }

    void SetSource(IEnumEventObjectEx* source);
    IEnumEventObjectEx* Source() const { return m_source.get(); }
    void ReleaseSource() override;

    void Reset();
    HRESULT Refill() override;
    bool Buffered() const override { return m_read < m_end; }
    int32_t CurrentTick() const override { return Buffered() ? m_records[m_read].tick : m_sourcePosition; }
    double CurrentValue() const override;
    void Step() override;
    // The face has no seek: the reader reads on to the place.
    HRESULT Seek(int32_t mode, int32_t tick, int32_t endTick) override;
    bool IsComplete(HRESULT* result) const override;
    HRESULT LastResult() const override { return m_lastResult; }
    void SetLimit(int32_t endTick) override { m_limit = endTick; }

private:
    void ReleaseRecords();

    CalcEventObject m_records[kBufferEvents] = {};
    int32_t m_read = 0;
    int32_t m_end = 0;
    Kel::COMPtr<IEnumEventObjectEx> m_source;
    int32_t m_available = 0;
    HRESULT m_lastResult = S_OK;
    int32_t m_sourcePosition = 0;
    int32_t m_limit = INT_MAX;
};

} // namespace EventEnums
