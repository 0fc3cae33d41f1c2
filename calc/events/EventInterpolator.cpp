/*
 * Turns a stream of events into one float per tick. In hold mode a sample is the value of the
 * latest event at or before its tick; in impulse mode it marks an event's tick with 1 among zeros.
 * Start chooses the reader for the source and must come before Next and Skip, which otherwise
 * fail. Position seeks the reader to m_tick, and Next then writes runs of samples up to
 * m_nextEventTick, taking an event between runs. An m_state of 0 makes the next read seek again.
 */
#include "calc/events/EventInterpolator.h"

#include <algorithm>
#include <climits>
#include <locale>
#include <sstream>

#include "base/errors/Errors.h"
#include "calc/events/EventSupport.h"

namespace EventEnums {

namespace {

constexpr int32_t kPositioned = 3;

} // namespace

EventInterpolator::EventInterpolator(ICalcEnumClass2* classObject, IKymarData2* recording)
    : CalcEnumBase2(classObject, recording)
{
}

// The copy gets a reader of its own along with the current tick, value and state, so it can go on
// from the same sample.
EventInterpolator::EventInterpolator(const EventInterpolator& other)
    : CalcEnumBase2(other), m_reader(other.m_reader ? other.m_reader->Copy() : nullptr),
      m_sourceKind(other.m_sourceKind), m_tick(other.m_tick), m_state(other.m_state),
      m_nextEventTick(other.m_nextEventTick), m_value(other.m_value), m_outputMode(other.m_outputMode)
{
}

HRESULT EventInterpolator::SetParams(IAutoKelString* text, int32_t* changeFlags)
{
    return Kel::GuardedCall([&] {
        // Going back to hold first keeps the mode of an earlier call from surviving a text that
        // sets none.
        m_outputMode = kHold;
        ReadParamInteger(Kel::String(text), m_outputMode);
        if (changeFlags)
            *changeFlags = kCalcChangeWindowedAll;
        return S_OK;
    });
}

HRESULT EventInterpolator::GetParams(IAutoKelString** text)
{
    if (!text)
        return E_POINTER;
    return Kel::GuardedCall([&] { return ShareCalcText(IntegerParamText(m_outputMode), text); });
}

HRESULT EventInterpolator::Clone(ICalcEnum** copy) { return CloneEnum(*this, copy); }
HRESULT EventInterpolator::Clone(IEnumFloatEx** copy) { return CloneEnum(*this, copy); }

HRESULT EventInterpolator::Start(int32_t, int32_t count, IUnknown** sources, IAutoKelString** units,
                                 double secsPerTick, int32_t)
{
    return Kel::GuardedCall([&] {
        m_reader.reset();
        m_sourceKind = 0;
        m_state = 0;
        m_units = units && count > 0 && units[0] ? Kel::String(units[0]) : Kel::String();
        m_secsPerTick = secsPerTick;
        IUnknown* source = count > 0 && sources ? sources[0] : nullptr;
        if (!source)
            return E_FAIL;
        // A source offering both interfaces is read through this one, because it is queried first.
        if (auto events = Kel::Query<IEnumEventEx>(source)) {
            m_tick = 0;
            events->GetEventPosition(&m_tick);
            auto reader = std::make_unique<EventReader>();
            reader->SetSource(events.get());
            m_reader = std::move(reader);
            m_sourceKind = 1;
        } else if (auto objects = Kel::Query<IEnumEventObjectEx>(source)) {
            m_tick = 0;
            // An object source that cannot tell its position starts at tick 0.
            if (auto positioned = Kel::Query<IEnumEventEx>(source))
                positioned->GetEventPosition(&m_tick);
            auto reader = std::make_unique<EventObjectReader>();
            reader->SetSource(objects.get());
            m_reader = std::move(reader);
            m_sourceKind = 2;
        }
        m_tick = std::max(m_tick, 0);
        // Equal ticks make MayGrow ask the reader, since no sample is settled before the first
        // seek.
        m_nextEventTick = m_tick;
        return m_reader ? S_OK : E_FAIL;
    });
}

HRESULT EventInterpolator::Stop()
{
    if (m_reader)
        m_reader->ReleaseSource();
    return S_OK;
}

HRESULT EventInterpolator::MapSourceChange(int32_t, int32_t sourceFlags, int32_t* changeFlags)
{
    if (!changeFlags)
        return E_POINTER;
    const auto flags = static_cast<uint32_t>(sourceFlags);
    int32_t mapped = 0;
    // Either of the two top bits maps to a change of everything. Otherwise the next two bits add
    // up: 0x30000000 gives both the windowed and the rate flag.
    if (flags & 0xC0000000u)
        mapped = kCalcChangeAll;
    else {
        if (flags & 0x20000000u)
            mapped |= kCalcChangeWindowedAll;
        if (flags & 0x10000000u)
            mapped |= kCalcChangeRate;
    }
    *changeFlags = mapped;
    return S_OK;
}

HRESULT EventInterpolator::GetOutputInfo(double* secsPerTick, IAutoKelString** units)
{
    if (secsPerTick)
        *secsPerTick = m_secsPerTick;
    return units ? ShareCalcText(m_units, units) : S_OK;
}

HRESULT EventInterpolator::GetTraits(int32_t* traits)
{
    if (!traits)
        return E_POINTER;
    *traits = kCalcTraitsDelayed;
    return S_OK;
}

// Finds the value in force at m_tick and the tick of the event after it. With events at 5 and 12
// and m_tick at 8 in hold mode, m_value comes from 5 and m_nextEventTick becomes 12.
void EventInterpolator::Position(int32_t n)
{
    m_value = Impulse() ? 0.0f : NoValueFloat();
    if (m_tick == INT_MAX) {
        m_nextEventTick = INT_MAX;
    } else {
        // The window spans at least one tick, even for a read of 0 samples.
        const int32_t end = SaturatedTick(m_tick, std::max(n, 1));
        if (Impulse()) {
            m_reader->Seek(0, m_tick, end);
        } else if (m_reader->Seek(1, m_tick, end) == S_OK && m_reader->Buffered() &&
                   m_reader->CurrentTick() <= m_tick) {
            // The source lands on the first event when none is in force yet.
            m_value = ValueAsFloat(m_reader->CurrentValue());
            // The event is consumed here, so that the reader stands on the one after it.
            m_reader->Step();
        }
        m_nextEventTick = m_reader->CurrentTick();
    }
    m_state = kPositioned;
}

HRESULT EventInterpolator::EndResult(bool full) const
{
    if (full)
        return S_OK;
    if (!m_reader)
        return E_FAIL;
    // A short result is still S_OK while events are buffered; otherwise the reader's last answer
    // tells why it ended.
    return m_reader->Buffered() ? S_OK : m_reader->LastResult();
}

HRESULT EventInterpolator::Next(int32_t count, float* values, int32_t* fetched)
{
    if (fetched)
        *fetched = 0;
    if (count < 0 || (count > 0 && !values))
        return E_INVALIDARG;
    if (!m_reader)
        return E_FAIL;
    if (m_state == 0) {
        Position(count);
    } else {
        // The limit moves to the end of this read before any refill. An earlier call may have
        // ended with nothing buffered, so the next event tick is taken afresh as well.
        m_reader->SetLimit(SaturatedTick(m_tick, count));
        if (!m_reader->Buffered())
            m_reader->Refill();
        m_nextEventTick = m_reader->CurrentTick();
    }
    int32_t written = 0;
    while (written < count) {
        const int32_t left = count - written;
        // Ticks beyond INT_MAX are never asked: the run stops at the end of the tick range.
        const int32_t room = static_cast<int32_t>(std::min<int64_t>(left, int64_t{INT_MAX} - m_tick));
        int32_t run = room;
        // An event at or before m_tick gives a run of 0 and is taken at once. Reading 10 samples
        // from tick 8 with the next event at 12 gives a run of 4, then the event, then up to 6
        // more.
        if (m_nextEventTick != INT_MAX && int64_t{m_nextEventTick} - m_tick < room)
            run = static_cast<int32_t>(std::max<int64_t>(int64_t{m_nextEventTick} - m_tick, 0));
        if (run > 0) {
            float* out = values + written;
            if (Impulse()) {
                *out++ = m_value;
                // The impulse is used up by a single sample; the rest of the run is 0.
                m_value = 0;
                std::fill(out, values + written + run, 0.0f);
            } else {
                std::fill(out, out + run, IsNoValue(m_value) ? NoValueFloat() : m_value);
            }
            written += run;
            m_tick += run;
        }
        if (written == count || !m_reader->Buffered() || room == 0)
            break;
        const int32_t eventTick = m_reader->CurrentTick();
        const double eventValue = m_reader->CurrentValue();
        if (Impulse()) {
            // An event already passed gives no impulse; one at the current tick gives 1 once.
            if (eventTick >= m_tick)
                m_value = IsNoValue(eventValue) ? 0.0f : 1.0f;
        } else {
            // Of several events on one tick the last one wins, as no sample is written between
            // them.
            m_value = ValueAsFloat(eventValue);
        }
        m_reader->Step();
        m_nextEventTick = m_reader->CurrentTick();
    }
    if (fetched)
        *fetched = written;
    return EndResult(written == count);
}

HRESULT EventInterpolator::Skip(int32_t count, int32_t* skipped)
{
    if (skipped)
        *skipped = 0;
    if (!m_reader)
        return E_FAIL;
    const int32_t before = m_tick;
    m_tick = std::max(SaturatedTick(m_tick, count), 0);
    // The held value belongs to the old tick, so it is looked up again for the target.
    m_state = 0;
    Position(1);
    // The target may lie beyond the reader's next tick: from 100, a skip of 50 with that tick at
    // 120 stops there and reports 20.
    if (m_nextEventTick < m_tick)
        m_tick = m_nextEventTick;
    // Falling back to the next event tick must not turn the move around: a forward skip never ends
    // before its start, nor a backward one after it.
    m_tick = count >= 0 ? std::max(m_tick, before) : std::min(m_tick, before);
    const int32_t moved = static_cast<int32_t>(std::clamp<int64_t>(int64_t{m_tick} - before, INT32_MIN, INT32_MAX));
    if (skipped)
        *skipped = moved;
    return EndResult(moved == count);
}

HRESULT EventInterpolator::GetPosition(int32_t* position)
{
    if (!position)
        return E_POINTER;
    *position = m_tick;
    return S_OK;
}

HRESULT EventInterpolator::MayGrow(VARIANT_BOOL* complete)
{
    if (!complete)
        return E_POINTER;
    *complete = VARIANT_FALSE;
    if (!m_reader)
        return E_FAIL;
    // Samples before the next event tick are already settled, so the reader need not be asked.
    if (m_tick < m_nextEventTick) {
        *complete = VARIANT_TRUE;
        return S_OK;
    }
    HRESULT result = S_OK;
    *complete = m_reader->IsComplete(&result) ? VARIANT_TRUE : VARIANT_FALSE;
    return result;
}

} // namespace EventEnums
