/*
 * Pulls events from a source eight at a time and hands them out one by one, with a tick to report
 * even when nothing is buffered. After SetSource both readers are empty until a Refill, Seek or
 * Step brings the first events. Step refills as it passes the last buffered event, so an empty
 * buffer after it means the last read brought nothing, and IsComplete then goes by that read's
 * result. EventReader copies plain records out of a byte buffer and can go back by skipping in its
 * source; EventObjectReader holds a reference to each buffered record's object and only moves
 * forward.
 */
#include "calc/events/EventReader.h"

#include <algorithm>
#include <cstring>

namespace EventEnums {

namespace {

// Sizes a source may give: a record holds at least the event, and a few more bytes are its own.
constexpr int32_t kLargestEventSize = 1024;

} // namespace

// ---- EventReader --------------------------------------------------------------------------

EventReader::EventReader(const EventReader& other)
    : EventInput(other), m_buffer(other.m_buffer), m_eventSize(other.m_eventSize), m_read(other.m_read),
      m_begin(other.m_begin), m_end(other.m_end), m_available(other.m_available),
      m_lastResult(other.m_lastResult), m_sourcePosition(other.m_sourcePosition), m_limit(other.m_limit)
{
    // The clone keeps a place of its own, so refills of the copy do not move the original's
    // source.
    if (other.m_source)
        other.m_source->Clone(m_source.ClearForOutput());
}

void EventReader::SetSource(IEnumEventEx* source)
{
    m_source = Kel::COMPtr<IEnumEventEx>(source);
    Reset();
}

// Leaves the source where it stands and reads no events yet.
void EventReader::Reset()
{
    m_read = m_begin = m_end = 0;
    m_available = 0;
    m_limit = INT_MAX;
    m_lastResult = S_OK;
    m_sourcePosition = 0;
    if (!m_source)
        return;
    int32_t size = 0;
    // Current copies a whole EventRecord from each stride, so a smaller stride cannot be used. A
    // failed answer, 4 or 1030 all give 16; 24 is kept and makes a buffer of 8 * 24 = 192 bytes.
    if (FAILED(m_source->GetEventSize(&size)) || size < static_cast<int32_t>(sizeof(EventRecord)) ||
        size > kLargestEventSize)
        size = static_cast<int32_t>(sizeof(EventRecord));
    m_eventSize = size;
    m_buffer.assign(static_cast<size_t>(kBufferEvents) * static_cast<size_t>(size), 0);
    m_source->GetEventPosition(&m_sourcePosition);
}

// Replaces the whole buffer, unread events included. The buffer has room for kBufferEvents, so
// events must not exceed that.
void EventReader::Read(int32_t events)
{
    m_available = 0;
    // The source is told its room in bytes, not events: eight records of 24 bytes ask for 192.
    m_lastResult = m_source ? m_source->NextEvents(events * m_eventSize, m_limit,
                                                   reinterpret_cast<EventRecord*>(m_buffer.data()), &m_available,
                                                   &m_sourcePosition)
                            : E_FAIL;
    // The count comes from the source and becomes m_end, so it is held to what was asked for; -1
    // counts as none.
    m_available = std::clamp(m_available, 0, events);
    m_read = m_begin = 0;
    m_end = m_available;
}

HRESULT EventReader::Refill()
{
    Read(kBufferEvents);
    return m_lastResult;
}

EventRecord EventReader::Current() const
{
    EventRecord event;
    // The stride is the source's, not sizeof(EventRecord): with 24-byte records event 2 starts at
    // byte 48, and the last 8 bytes of each are left out.
    std::memcpy(&event, m_buffer.data() + static_cast<size_t>(m_read) * static_cast<size_t>(m_eventSize),
                sizeof event);
    return event;
}

int32_t EventReader::CurrentTick() const { return Buffered() ? Current().tick : m_sourcePosition; }

// With nothing buffered it only reads again, so a later call can pick up events a live source has
// gained.
void EventReader::Step()
{
    if (m_read < m_end)
        ++m_read;
    if (m_read >= m_end)
        Refill();
}

void EventReader::SkipNoValue()
{
    while (Buffered() && !HasValue(Current()))
        Step();
}

HRESULT EventReader::Seek(int32_t mode, int32_t tick, int32_t lowTick, int32_t endTick)
{
    // Set before the refill, which hands it to the source, and kept for the refills Step makes
    // later.
    m_limit = endTick;
    const HRESULT hr = m_source ? m_source->SeekEvents(mode, tick, lowTick, endTick) : E_FAIL;
    Refill();
    return m_available == 0 ? S_FALSE : hr;
}

bool EventReader::StepBack()
{
    if (m_read > m_begin) {
        --m_read;
        return true;
    }
    if (!m_source || !Buffered())
        return false;
    // The source stands after the buffered events: back over them and eight more, then read
    // the ones before the current event.
    const int32_t back = m_available + kBufferEvents;
    int32_t skipped = 0;
    if (FAILED(m_source->SkipEvents(-back, &skipped)))
        return false;
    // The count is accepted with either sign. With 8 events buffered back is 16; if the source
    // could go back only 11, before is 3.
    const int32_t moved = std::clamp(skipped < 0 ? -skipped : skipped, 0, back);
    const int32_t before = moved - m_available;
    if (before <= 0) {
        // Nothing lies before: the source goes back where it stood.
        if (moved > 0)
            m_source->SkipEvents(moved, &skipped);
        return false;
    }
    // Reads just the events before the old buffer, so the source stands again at the event that
    // was current and the next refill carries on from there without a gap.
    Read(std::min(before, kBufferEvents));
    if (m_available == 0)
        return false;
    m_read = m_end - 1;
    return true;
}

HRESULT EventReader::SeekValid(int32_t mode, int32_t tick, int32_t lowTick, int32_t endTick)
{
    const HRESULT hr = Seek(mode, tick, lowTick, endTick);
    if (mode == 0) {
        SkipNoValue();
        return CurrentValid() ? S_OK : S_FALSE;
    }
    // Goes back only from events without value; StepBack may read an earlier part of the source to
    // do so.
    while (Buffered() && !HasValue(Current()) && Current().tick >= lowTick) {
        if (!StepBack())
            break;
    }
    // A source with nothing in force may land on the first event after the tick.
    if (CurrentValid() && Current().tick >= lowTick)
        return Current().tick <= tick ? hr : S_FALSE;
    // Nothing valid in force: the first valid event after it becomes the current one.
    if (Buffered() && Current().tick < lowTick)
        Step();
    // An event below lowTick may carry a value and would end this skip at once, which is why it is
    // stepped over first.
    SkipNoValue();
    return S_FALSE;
}

bool EventReader::IsComplete(HRESULT* result) const
{
    if (Buffered()) {
        if (result)
            *result = S_OK;
        return true;
    }
    if (result)
        *result = m_lastResult;
    return m_lastResult == S_OK;
}

// ---- EventObjectReader --------------------------------------------------------------------

EventObjectReader::EventObjectReader(const EventObjectReader& other)
    : EventInput(other), m_read(other.m_read), m_end(other.m_end), m_available(other.m_available),
      m_lastResult(other.m_lastResult), m_sourcePosition(other.m_sourcePosition), m_limit(other.m_limit)
{
    std::copy(std::begin(other.m_records), std::end(other.m_records), m_records);
    // Each reader releases its own records, so the copied pointers need references of their own.
    for (CalcEventObject& record : m_records)
        if (record.object)
            record.object->AddRef();
    if (other.m_source) {
        // The face has no clone of its own: the source's enumerator face makes the copy.
        Kel::COMPtr<IEnumEventEx> events;
        other.m_source->QueryInterface(IEnumEventEx::iid, events.ClearForOutputVoid());
        Kel::COMPtr<IEnumEventEx> copy;
        if (events && SUCCEEDED(events->Clone(copy.ClearForOutput())) && copy)
            copy->QueryInterface(IEnumEventObjectEx::iid, m_source.ClearForOutputVoid());
        if (!m_source)
            m_source = other.m_source;
    }
}

EventObjectReader::~EventObjectReader() { ReleaseRecords(); }

// Blanks every slot as well, so a second call releases nothing twice.
void EventObjectReader::ReleaseRecords()
{
    for (CalcEventObject& record : m_records) {
        if (record.object)
            record.object->Release();
        record = CalcEventObject{};
    }
}

void EventObjectReader::SetSource(IEnumEventObjectEx* source)
{
    m_source = Kel::COMPtr<IEnumEventObjectEx>(source);
    Reset();
}

void EventObjectReader::ReleaseSource()
{
    ReleaseRecords();
    m_read = m_end = m_available = 0;
    m_source.Reset();
}

// Asks the source nothing, unlike EventReader::Reset, so CurrentTick is 0 until the first refill.
void EventObjectReader::Reset()
{
    ReleaseRecords();
    m_read = m_end = m_available = 0;
    m_limit = INT_MAX;
    m_lastResult = S_OK;
    m_sourcePosition = 0;
}

HRESULT EventObjectReader::Refill()
{
    // Must come before Next writes over the slots, or the references they hold would be lost.
    ReleaseRecords();
    m_available = 0;
    m_lastResult =
        m_source ? m_source->Next(kBufferEvents, m_limit, m_records, &m_available, &m_sourcePosition) : E_FAIL;
    if (m_available < 0 || m_available > kBufferEvents) {
        // Records the count does not cover are not ours to release.
        m_available = std::clamp(m_available, 0, kBufferEvents);
    }
    // A count of 3 blanks slots 3 to 7, so ReleaseRecords finds no object there.
    for (int32_t i = m_available; i < kBufferEvents; ++i)
        m_records[i] = CalcEventObject{};
    m_read = 0;
    m_end = m_available;
    return m_lastResult;
}

double EventObjectReader::CurrentValue() const
{
    if (!Buffered() || !m_records[m_read].object)
        return NoValueDouble();
    Kel::COMPtr<ICalcEventObjectValue> valued;
    m_records[m_read].object->QueryInterface(ICalcEventObjectValue::iid, valued.ClearForOutputVoid());
    double value = NoValueDouble();
    // A missing value face and a failed call both read as no value, just like an event that has
    // none.
    if (!valued || FAILED(valued->GetValue(0, &m_records[m_read], &value)))
        return NoValueDouble();
    return value;
}

void EventObjectReader::Step()
{
    if (m_read < m_end)
        ++m_read;
    if (m_read >= m_end)
        Refill();
}

HRESULT EventObjectReader::Seek(int32_t mode, int32_t tick, int32_t endTick)
{
    m_limit = endTick;
    if (!Buffered())
        Refill();
    if (mode == 0) {
        while (Buffered() && CurrentTick() < tick)
            Step();
    } else {
        // The last event at or before tick: read on while the next one is not after it.
        while (Buffered() && CurrentTick() < tick) {
            // With ticks 10, 20 and 40 buffered and 30 sought, this stops at 20 because 40 is
            // already after it.
            if (m_read + 1 < m_end && m_records[m_read + 1].tick > tick)
                break;
            if (m_read + 1 >= m_end)
                break;
            Step();
        }
    }
    return Buffered() ? S_OK : S_FALSE;
}

bool EventObjectReader::IsComplete(HRESULT* result) const
{
    if (Buffered()) {
        if (result)
            *result = S_OK;
        return true;
    }
    if (result)
        *result = m_lastResult;
    return m_lastResult == S_OK;
}

} // namespace EventEnums
