/*
 * Implements three pull-driven event transforms on a shared EventReader: one measures cycles, one
 * numbers events and one drops events without a value. Start binds the source, SeekEvents places
 * the reader, and NextEvents fills the caller's buffer and returns the position from which the
 * next call goes on; a position of INT_MAX means the end and comes with S_FALSE. The cycle
 * measurer can value an event only once its successor is known, so it carries one pending event
 * between calls. The counter carries a running number instead, which it rebuilds from the record
 * start when its place is lost.
 */
#include "calc/events/EventMeasures.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "base/errors/Errors.h"
#include "calc/events/EventSupport.h"

namespace EventEnums {

namespace {

constexpr int32_t kEventBytes = static_cast<int32_t>(sizeof(EventRecord));
// How far beyond the window the closing event of a cycle is looked for, step by step.
constexpr int32_t kWidenings[] = {300000, 1500000, 6000000};
// Reads of the data past the cycle for the central differences.
constexpr int32_t kDerivativeSamples = 3;

const char16_t* const kCountUnits = u"?!?";

// The answer is written even when result is a failure, which is then passed on unchanged; only a
// null answer replaces it with E_POINTER.
HRESULT ReportComplete(bool complete, HRESULT result, VARIANT_BOOL* answer)
{
    if (!answer)
        return E_POINTER;
    *answer = complete ? VARIANT_TRUE : VARIANT_FALSE;
    return result;
}

HRESULT NotImplementedZero(int32_t* value)
{
    if (!value)
        return E_POINTER;
    *value = 0;
    return E_NOTIMPL;
}

// A null changeFlags is accepted. CycleMeasurer uses this too, after reading its index, so the
// same flag is reported whether or not the index changed.
HRESULT ReadNothing(int32_t* changeFlags)
{
    if (changeFlags)
        *changeFlags = kCalcChangeWindowedAll;
    return S_OK;
}

HRESULT NoText(IAutoKelString** text)
{
    if (!text)
        return E_POINTER;
    return ShareCalcText(Kel::String(), text);
}

// Alias indices select measures in pairs after -1 and 0 share the first: 1 and 2 give group 1, 3
// and 4 give group 2. With two sources the group counts from Maximum, so index 7 gives (7 + 1) / 2
// = 4 and 3 + 4 = 7, Mean. An index below -1 or past the last group keeps the current measure.
int32_t MeasureOf(int32_t kind, int32_t aliasIndex, int32_t current)
{
    if (aliasIndex < -1)
        return current;
    // Widened to 64 bits so that adding 1 to the largest index cannot overflow.
    const int64_t group = (int64_t{aliasIndex} + 1) / 2;
    // Depends on the enumerators from Maximum to MinDerivative staying consecutive and in this
    // order: group 8 is 3 + 8 = 11, the last one.
    if (kind == 2)
        return group <= 8 ? static_cast<int32_t>(CycleMeasure::Maximum) + static_cast<int32_t>(group) : current;
    return group <= 2 ? static_cast<int32_t>(group) : current;
}

} // namespace

// ---- EventTransformBase -------------------------------------------------------------------

HRESULT EventTransformBase::GetTraits(int32_t* traits)
{
    if (!traits)
        return E_POINTER;
    *traits = kCalcTraitsDelayed;
    return S_OK;
}

HRESULT EventTransformBase::GetEventPosition(int32_t* tick)
{
    if (!tick)
        return E_POINTER;
    *tick = m_position;
    return S_OK;
}

HRESULT EventTransformBase::IsComplete(VARIANT_BOOL* complete)
{
    HRESULT result = S_OK;
    const bool done = m_reader.IsComplete(&result);
    return ReportComplete(done, result, complete);
}

// The old source is released before any check, so a failed bind leaves the reader without a source
// rather than on the previous one.
bool EventTransformBase::BindEvents(int32_t count, IUnknown** sources, int32_t sourceIndex)
{
    m_reader.ReleaseSource();
    if (!sources || sourceIndex < 0 || sourceIndex >= count || !sources[sourceIndex])
        return false;
    auto events = Kel::Query<IEnumEventEx>(sources[sourceIndex]);
    if (!events)
        return false;
    m_reader.SetSource(events.get());
    return true;
}

// Converts a buffer size in bytes to whole records; a partial record does not count. With 16-byte
// records, 40 bytes hold 2, and a zero or negative size holds none.
int32_t EventTransformBase::Room(int32_t bufferBytes) { return bufferBytes > 0 ? bufferBytes / kEventBytes : 0; }

// ---- CycleMeasurer ------------------------------------------------------------------------

CycleMeasurer::CycleMeasurer(ICalcEnumClass2* classObject, IKymarData2* recording)
    : EventTransformBase(classObject, recording)
{
}

// Copies member by member, so the pending event and the cached measure go along with the reader.
CycleMeasurer::CycleMeasurer(const CycleMeasurer& other) = default;

// Only the index changes here. The measure and its units are derived from it in Start, so a new
// index takes effect at the next Start.
HRESULT CycleMeasurer::SetParams(IAutoKelString* text, int32_t* changeFlags)
{
    return Kel::GuardedCall([&] {
        ReadParamInteger(Kel::String(text), m_aliasIndex);
        // The cache is keyed by the start tick alone and cannot tell one measure from another.
        m_cachedStart = -1;
        return ReadNothing(changeFlags);
    });
}

// The alias index, which SetParams reads back: a copy made from the text measures the same.
HRESULT CycleMeasurer::GetParams(IAutoKelString** text)
{
    if (!text)
        return E_POINTER;
    return Kel::GuardedCall([&] { return ShareCalcText(IntegerParamText(m_aliasIndex), text); });
}

// The event source is the last one; a data channel is taken from source 0 only when there are
// exactly two. The source count is also the measure family, so the same alias index means
// different things with one source and with two.
HRESULT CycleMeasurer::Start(int32_t, int32_t count, IUnknown** sources, IAutoKelString** units, double secsPerTick,
                             int32_t)
{
    return Kel::GuardedCall([&] {
        m_data.reset();
        m_reader.ReleaseSource();
        bool bound = false;
        if (count > 0 && sources) {
            m_dataUnits = units && units[0] ? Kel::String(units[0]) : Kel::String();
            bound = BindEvents(count, sources, count - 1);
            if (bound) {
                m_position = m_reader.SourcePosition();
                m_eventSize = m_reader.EventSize();
            }
            // A first source without a float interface does not fail Start. m_data stays empty and
            // the data measures then give no value.
            if (count == 2 && sources[0])
                if (auto data = Kel::Query<IEnumFloatEx>(sources[0]))
                    m_data.emplace(data.get());
        }
        m_secsPerTick = secsPerTick;
        m_kind = count;
        // Needs m_kind from the line before, and passes the present measure as the fallback for an
        // index out of range.
        m_measure = MeasureOf(m_kind, m_aliasIndex, m_measure);
        switch (MeasureKind()) {
        case CycleMeasure::Period:
            m_outputUnits = Kel::String(u"s");
            break;
        case CycleMeasure::Frequency:
            m_outputUnits = Kel::String(u"Hz");
            break;
        case CycleMeasure::Rate:
            m_outputUnits = Kel::String(u"BPM");
            break;
        case CycleMeasure::Variance:
            m_outputUnits = Kel::String();
            break;
        // The sum is multiplied by seconds, so data in V gives Vs; the derivatives below divide by
        // seconds and give V/s.
        case CycleMeasure::Integral:
            m_outputUnits = m_dataUnits;
            m_outputUnits += u"s";
            break;
        case CycleMeasure::MaxDerivative:
        case CycleMeasure::MinDerivative:
            m_outputUnits = m_dataUnits;
            m_outputUnits += u"/s";
            break;
        default:
            m_outputUnits = m_dataUnits;
            break;
        }
        DropPending();
        // A failed bind is reported only now, after measure and units are set, so GetOutputInfo
        // can still answer.
        return bound ? S_OK : E_FAIL;
    });
}

HRESULT CycleMeasurer::Stop()
{
    m_data.reset();
    m_reader.ReleaseSource();
    return S_OK;
}

// The arguments are ignored: any change drops the open cycle and the cached value. Clearing the
// tick is enough for the pending event, since its other fields are read only while the tick is not
// negative and are rewritten with it.
HRESULT CycleMeasurer::InvalidateFrom(int32_t, int32_t, int32_t)
{
    m_pendingTick = -1;
    m_cachedStart = -1;
    return S_OK;
}

HRESULT CycleMeasurer::GetOutputInfo(double* secsPerTick, IAutoKelString** units)
{
    if (secsPerTick)
        *secsPerTick = m_secsPerTick;
    return units ? ShareCalcText(m_outputUnits, units) : S_OK;
}

void CycleMeasurer::DropPending()
{
    m_pendingTick = -1;
    m_pendingSubTick = 0;
    m_pendingValue = 0;
    m_pendingEmitted = false;
}

double CycleMeasurer::Measure(int32_t t0, float s0, int32_t t1, float s1)
{
    const double dt = m_secsPerTick;
    switch (MeasureKind()) {
    case CycleMeasure::Period:
    case CycleMeasure::Frequency:
    case CycleMeasure::Rate: {
        const float span = (static_cast<float>(t1) + s1) - (static_cast<float>(t0) + s0);
        const double period = static_cast<double>(span) * dt;
        if (MeasureKind() == CycleMeasure::Period)
            return period;
        return (MeasureKind() == CycleMeasure::Frequency ? 1.0 : 60.0) / period;
    }
    default:
        break;
    }
    // Asking again for the cycle that was measured last, as after a seek back, does not read the
    // data again. The end tick is not part of the key, so whatever can move the closing event or
    // alter the data must reset m_cachedStart.
    if (t0 == m_cachedStart)
        return m_cachedValue;
    m_cachedValue = DataMeasure(t0, t1);
    m_cachedStart = t0;
    return m_cachedValue;
}

// Covers the samples from t0 up to but not including t1, so the sample at the closing event counts
// for the next cycle. If the data end early, the measure covers the samples that were read.
double CycleMeasurer::DataMeasure(int32_t t0, int32_t t1)
{
    if (!m_data)
        return NoValueDouble();
    Kymar::PolyLineFloatBuffer& data = *m_data;
    // The move is relative to the data reader's present place and may go backwards. It is computed
    // in 64 bits and clamped; if the reader does not land exactly on t0, the cycle has no value.
    const int64_t offset = int64_t{t0} - data.SourceIndex();
    const auto step = static_cast<int32_t>(std::clamp<int64_t>(offset, INT32_MIN, INT32_MAX));
    if (data.Advance(step) != step || data.SourceIndex() != t0)
        return NoValueDouble();
    const bool derivative =
        MeasureKind() == CycleMeasure::MaxDerivative || MeasureKind() == CycleMeasure::MinDerivative;
    // The first sample is read even for a cycle without length.
    int64_t wanted = std::max<int64_t>(int64_t{t1} - t0, 1);
    // A central difference needs three samples, so a cycle of one or two ticks reads past its own
    // end.
    if (derivative)
        wanted = std::max<int64_t>(wanted, kDerivativeSamples);

    // Each measure keeps only what it needs, so that its loop over a run stays short.
    const CycleMeasure kind = MeasureKind();
    const bool extremes = kind == CycleMeasure::Maximum || kind == CycleMeasure::Minimum ||
                          kind == CycleMeasure::Height || kind == CycleMeasure::Otmpttm;
    const bool squares = kind == CycleMeasure::Variance;
    float maximum = 0;
    float minimum = 0;
    float sum = 0;
    float sumOfSquares = 0;
    float last = 0;
    float beforeLast = 0;
    float dMax = 0;
    float dMin = 0;
    int64_t n = 0;
    while (n < wanted && data.EnsureFilled()) {
        // Whole runs of the buffered values at a time.
        const float* run = data.ReadPointer();
        const auto take = static_cast<int32_t>(std::min<int64_t>(wanted - n, data.ValidEnd() - run));
        int32_t i = 0;
        // Seeds the extremes with the first sample; starting from 0 would give a wrong maximum for
        // data that are all negative.
        if (n == 0) {
            maximum = minimum = run[0];
            beforeLast = last = run[0];
        }
        if (derivative) {
            for (; i < take; ++i, ++n) {
                const float x = run[i];
                // Sample n is compared with sample n - 2, so differences start at the third
                // sample, and that first one seeds both extremes. For 1, 2, 5, 4 the differences
                // are 4 and 2. The two remembered samples outlive a run, so a difference can span
                // two buffer fills.
                if (n >= 2) {
                    const float d = x - beforeLast;
                    dMax = n == 2 ? d : std::max(dMax, d);
                    dMin = n == 2 ? d : std::min(dMin, d);
                }
                beforeLast = last;
                last = x;
            }
        } else if (extremes) {
            for (; i < take; ++i) {
                maximum = std::max(maximum, run[i]);
                minimum = std::min(minimum, run[i]);
            }
        } else if (squares) {
            for (; i < take; ++i) {
                sum += run[i];
                sumOfSquares += run[i] * run[i];
            }
        } else {
            for (; i < take; ++i)
                sum += run[i];
        }
        if (!derivative) {
            // Taken before the buffer moves on, because Integral needs the final sample after the
            // loop.
            last = run[take - 1];
            n += take;
        }
        // Past the buffered values the next 32 are read at once, without moving the source.
        if (run + take == data.ValidEnd())
            data.Refill();
        else
            data.Advance(take);
    }
    if (n == 0)
        return NoValueDouble();
    const auto count = static_cast<float>(n);
    switch (MeasureKind()) {
    case CycleMeasure::Maximum:
        return maximum;
    case CycleMeasure::Minimum:
        return minimum;
    case CycleMeasure::Height:
        return static_cast<double>(maximum) - minimum;
    case CycleMeasure::Otmpttm:
        // The minimum weighs twice: 60 and 120 give (120 + 120) / 3 = 80.
        return (2.0 * minimum + maximum) * (1.0 / 3.0);
    case CycleMeasure::Mean:
        return sum / count;
    case CycleMeasure::Variance:
        // Sample variance with divisor n - 1: for 1, 2, 3 the sum is 6 and the squares add up to
        // 14, so (14 - 12) / 2 = 1. A single sample divides 0 by 0 and gives NaN.
        return (sumOfSquares - sum * sum / count) / (count - 1.0f);
    case CycleMeasure::Integral:
        // Between n samples lie n - 1 intervals, each taking the value at its left edge, so the
        // last sample is left out: 2, 3, 4 at 0.01 s give (9 - 4) * 0.01 = 0.05.
        return static_cast<double>(sum - last) * m_secsPerTick;
    case CycleMeasure::MaxDerivative:
        // The difference spans two ticks, hence the half: a largest difference of 4 at 0.01 s per
        // tick gives 200 per second. Fewer than three samples hold no difference at all.
        return n < kDerivativeSamples ? NoValueDouble() : dMax / m_secsPerTick * 0.5;
    case CycleMeasure::MinDerivative:
        return n < kDerivativeSamples ? NoValueDouble() : dMin / m_secsPerTick * 0.5;
    default:
        return NoValueDouble();
    }
}

// Does not check for room and does not set m_pendingEmitted; both are up to the caller.
void CycleMeasurer::EmitPending(EventRecord* out, int32_t& written, double value)
{
    out[written++] = EventRecord{m_pendingTick, m_pendingSubTick, value};
}

HRESULT CycleMeasurer::NextEvents(int32_t bufferBytes, int32_t endTick, EventRecord* events, int32_t* count,
                                  int32_t* position)
{
    if (count)
        *count = 0;
    const int32_t room = Room(bufferBytes);
    if (room > 0 && !events)
        return E_POINTER;
    return Kel::GuardedCall([&] {
        int32_t written = 0;
        const bool pending = m_pendingTick >= 0;
        // With a cycle still open the reader keeps its limit from the last call, which may lie
        // beyond this window; it is set again below once the buffer runs out.
        if (!pending) {
            m_reader.SetLimit(endTick);
            if (!m_reader.Buffered())
                m_reader.Refill();
        }
        for (;;) {
            while (m_reader.Buffered() && written < room) {
                // A pending event at or past endTick is output of a later window, so nothing more
                // is consumed.
                if (m_pendingTick >= endTick)
                    break;
                const EventRecord current = m_reader.Current();
                // The old cycle must be written before the pending fields are overwritten with its
                // closing event. It gets a measure only if the events at both ends have values.
                if (m_pendingTick >= 0 && !m_pendingEmitted) {
                    const bool valued = !IsNoValue(m_pendingValue) && HasValue(current);
                    EmitPending(events, written,
                                valued ? Measure(m_pendingTick, m_pendingSubTick, current.tick, current.subTick)
                                       : NoValueDouble());
                }
                m_pendingTick = current.tick;
                m_pendingSubTick = current.subTick;
                m_pendingValue = ValueAsFloat(current.value);
                m_pendingEmitted = false;
                // An event without a value needs no closing event and is written at once; the flag
                // keeps it from being written a second time. If the buffer is full or the event
                // lies past the window, it stays unwritten and is written as no value by a later
                // call.
                if (!HasValue(current) && written < room && current.tick < endTick) {
                    EmitPending(events, written, NoValueDouble());
                    m_pendingEmitted = true;
                }
                m_reader.Step();
            }
            // The closing event of the pending cycle may lie beyond the window.
            if (m_reader.Buffered() || m_pendingTick < 0 || m_pendingTick >= endTick || written >= room)
                break;
            m_reader.SetLimit(endTick);
            m_reader.Refill();
            // Looking further is needed only for a cycle not yet written, and is pointless when
            // the window already had no end.
            if (!m_reader.Buffered() && !m_pendingEmitted && endTick != INT_MAX) {
                // Each step is measured from endTick, not from the step before: for 1000 the
                // limits are 301000, 1501000 and 6001000, then INT_MAX. Stopping at the first
                // event found avoids searching the rest of the record for a closing event nearby.
                for (const int32_t widening : kWidenings) {
                    m_reader.SetLimit(SaturatedTick(endTick, widening));
                    m_reader.Refill();
                    if (m_reader.Buffered())
                        break;
                }
                if (!m_reader.Buffered()) {
                    m_reader.SetLimit(INT_MAX);
                    m_reader.Refill();
                }
            }
            if (!m_reader.Buffered())
                break;
        }

        // A live source that has not looked further yet has not ended.
        const bool ended = !m_reader.Buffered() && m_reader.LastResult() != S_OK &&
                           m_reader.SourcePosition() == INT_MAX;
        // Before the end, the position is the opening tick of the unwritten cycle, so the caller
        // knows that output from there on is still due.
        if (!ended) {
            m_position = m_pendingTick >= 0 && !m_pendingEmitted ? m_pendingTick : m_reader.CurrentTick();
        } else {
            m_position = m_reader.SourcePosition();
            if (m_pendingTick >= 0 && !m_pendingEmitted && m_pendingTick >= endTick) {
                // Its no-value event belongs to a later window.
                m_position = m_pendingTick;
            } else if (m_pendingTick >= 0 && !m_pendingEmitted) {
                // The last event of the data has no closing event.
                if (written < room) {
                    EmitPending(events, written, NoValueDouble());
                    m_pendingEmitted = true;
                } else {
                    // The buffer is full, so the position stays on the unwritten event instead of
                    // INT_MAX; otherwise the caller would take the stream as finished and lose it.
                    m_position = m_pendingTick;
                }
            }
        }
        // A position past the window is cut back to its end, but INT_MAX has to survive as the end
        // mark.
        if (m_position > endTick && m_position != INT_MAX)
            m_position = endTick;
        if (count)
            *count = written;
        if (position)
            *position = m_position;
        return m_position == INT_MAX ? S_FALSE : S_OK;
    });
}

// The pending event belongs to the old place; kept, it would form a cycle across the jump. The
// first event read after the seek opens a new one.
HRESULT CycleMeasurer::SeekEvents(int32_t mode, int32_t tick, int32_t lowTick, int32_t endTick)
{
    DropPending();
    const HRESULT hr = m_reader.Seek(mode, tick, lowTick, endTick);
    m_position = m_reader.CurrentTick();
    return hr;
}

HRESULT EventPeriod::Clone(ICalcEnum** copy) { return CloneEnum(*this, copy); }
HRESULT EventPeriod::Clone(IEnumEventEx** copy) { return CloneEnum(*this, copy); }
HRESULT EventMax::Clone(ICalcEnum** copy) { return CloneEnum(*this, copy); }
HRESULT EventMax::Clone(IEnumEventEx** copy) { return CloneEnum(*this, copy); }
HRESULT EventMax::Reserved11(int32_t* value) { return NotImplementedZero(value); }

// ---- EventCount ---------------------------------------------------------------------------

HRESULT EventCount::SetParams(IAutoKelString*, int32_t* changeFlags) { return ReadNothing(changeFlags); }
HRESULT EventCount::GetParams(IAutoKelString** text) { return NoText(text); }
HRESULT EventCount::Clone(ICalcEnum** copy) { return CloneEnum(*this, copy); }
HRESULT EventCount::Clone(IEnumEventEx** copy) { return CloneEnum(*this, copy); }
HRESULT EventCount::Reserved11(int32_t* value) { return NotImplementedZero(value); }

// The count is left unset and m_initialized false, so the first read works out the number of the
// event the reader stands on. A reader at tick 0 begins on the record start, which is a point of
// its own.
HRESULT EventCount::Start(int32_t, int32_t count, IUnknown** sources, IAutoKelString**, double secsPerTick, int32_t)
{
    return Kel::GuardedCall([&] {
        m_secsPerTick = secsPerTick;
        m_initialized = false;
        m_count = -1;
        if (!BindEvents(count, sources, 0)) {
            m_atStart = false;
            m_position = 0;
            return E_FAIL;
        }
        m_atStart = m_reader.CurrentTick() == 0;
        m_position = m_atStart ? 0 : m_reader.CurrentTick();
        return S_OK;
    });
}

HRESULT EventCount::Stop()
{
    m_reader.ReleaseSource();
    return S_OK;
}

HRESULT EventCount::GetOutputInfo(double* secsPerTick, IAutoKelString** units)
{
    if (secsPerTick)
        *secsPerTick = m_secsPerTick;
    return units ? ShareCalcText(Kel::String(kCountUnits), units) : S_OK;
}

// Leaving the record start does not step the reader, which already waits at the first event;
// stepping would skip it. The count goes from 0 to 1 there and stops at INT32_MAX instead of
// overflowing.
void EventCount::Advance()
{
    if (m_atStart) {
        m_atStart = false;
    } else {
        m_reader.Step();
        m_reader.SkipNoValue();
    }
    if (m_count < INT32_MAX)
        ++m_count;
}

// With valid events at 10, 20 and 30 and the count at 2 on 20, a target of 30 takes one step to 3.
// A target of 10 lies behind, so counting restarts with 0 at the record start and reaches 1 at 10.
bool EventCount::CountTo(int32_t tick, bool positioned, int32_t endTick)
{
    m_endTick = endTick;
    if (!positioned) {
        // When the seek does not return S_OK, the record start becomes the current point.
        m_atStart = m_reader.SeekValid(1, tick, 0, endTick) != S_OK;
        // The count of the old place does not hold at the new one.
        m_initialized = false;
        // The seek found the place but not its number. As m_initialized is now false, this second
        // pass recounts from the record start up to that place.
        return CountTo(CurrentPoint(), true, endTick);
    }
    if (m_initialized && AtPoint() && CurrentPoint() <= tick) {
        m_reader.SetLimit(endTick);
        if (!m_reader.Buffered())
            m_reader.Refill();
        if (!m_atStart)
            m_reader.SkipNoValue();
    } else {
        m_reader.SeekValid(0, 0, 0, endTick);
        m_atStart = true;
        m_count = 0;
    }
    m_initialized = true;
    while (AtPoint() && CurrentPoint() < tick)
        Advance();
    return AtPoint();
}

HRESULT EventCount::NextEvents(int32_t bufferBytes, int32_t endTick, EventRecord* events, int32_t* count,
                               int32_t* position)
{
    if (count)
        *count = 0;
    const int32_t room = Room(bufferBytes);
    if (room > 0 && !events)
        return E_POINTER;
    return Kel::GuardedCall([&] {
        m_reader.SetLimit(endTick);
        if (!m_reader.Buffered())
            m_reader.Refill();
        if (!m_atStart)
            m_reader.SkipNoValue();
        m_endTick = endTick;
        int32_t written = 0;
        while (written < room) {
            if (!AtPoint())
                break;
            // Done at the first event after Start: if the reader stands at tick 500, the events
            // before it are counted first, so numbers always refer to the record start and not to
            // where reading began.
            if (!m_initialized && !CountTo(CurrentPoint(), true, endTick))
                break;
            const int32_t point = CurrentPoint();
            if (point >= endTick)
                break;
            // The output sits on the whole tick; the fraction of the source event is not carried
            // over.
            events[written++] = EventRecord{point, 0.0f, static_cast<double>(m_count)};
            Advance();
        }
        m_position = CurrentPoint();
        if (count)
            *count = written;
        if (position)
            *position = m_position;
        return m_position == INT_MAX ? S_FALSE : S_OK;
    });
}

// Mode 0 goes to the first point at or after tick. In the other modes a point found below lowTick
// is passed over: the next one becomes current and S_FALSE reports the miss.
HRESULT EventCount::SeekEvents(int32_t mode, int32_t tick, int32_t lowTick, int32_t endTick)
{
    return Kel::GuardedCall([&] {
        HRESULT result = S_OK;
        if (mode == 0) {
            result = CountTo(tick, true, endTick) ? S_OK : S_FALSE;
        } else {
            CountTo(tick, false, endTick);
            if (AtPoint() && CurrentPoint() < lowTick) {
                Advance();
                result = S_FALSE;
            } else {
                result = AtPoint() ? S_OK : S_FALSE;
            }
        }
        m_position = CurrentPoint();
        return result;
    });
}

// The record start depends on no event, so it is complete whatever the source says.
HRESULT EventCount::IsComplete(VARIANT_BOOL* complete)
{
    if (m_atStart)
        return ReportComplete(true, S_OK, complete);
    return EventTransformBase::IsComplete(complete);
}

// ---- NaNEventSkip -------------------------------------------------------------------------

HRESULT NaNEventSkip::SetParams(IAutoKelString*, int32_t* changeFlags) { return ReadNothing(changeFlags); }
HRESULT NaNEventSkip::GetParams(IAutoKelString** text) { return NoText(text); }
HRESULT NaNEventSkip::Clone(ICalcEnum** copy) { return CloneEnum(*this, copy); }
HRESULT NaNEventSkip::Clone(IEnumEventEx** copy) { return CloneEnum(*this, copy); }
HRESULT NaNEventSkip::Reserved11(int32_t* value) { return NotImplementedZero(value); }

HRESULT NaNEventSkip::Start(int32_t, int32_t count, IUnknown** sources, IAutoKelString** units, double secsPerTick,
                            int32_t)
{
    return Kel::GuardedCall([&] {
        m_secsPerTick = secsPerTick;
        m_units = count > 0 && units && units[0] ? Kel::String(units[0]) : Kel::String();
        if (!BindEvents(count, sources, 0))
            return E_FAIL;
        m_position = m_reader.CurrentTick();
        return S_OK;
    });
}

HRESULT NaNEventSkip::Stop()
{
    m_reader.ReleaseSource();
    return S_OK;
}

HRESULT NaNEventSkip::GetOutputInfo(double* secsPerTick, IAutoKelString** units)
{
    if (secsPerTick)
        *secsPerTick = m_secsPerTick;
    return units ? ShareCalcText(m_units, units) : S_OK;
}

// Records are copied whole, fraction included. The reader is moved past events without a value
// before the loop and after each step, so the loop sees a valid event or none, and the position
// reported is that of the next event to be delivered.
HRESULT NaNEventSkip::NextEvents(int32_t bufferBytes, int32_t endTick, EventRecord* events, int32_t* count,
                                 int32_t* position)
{
    if (count)
        *count = 0;
    const int32_t room = Room(bufferBytes);
    if (room > 0 && !events)
        return E_POINTER;
    return Kel::GuardedCall([&] {
        m_reader.SetLimit(endTick);
        if (!m_reader.Buffered())
            m_reader.Refill();
        m_reader.SkipNoValue();
        int32_t written = 0;
        while (written < room && m_reader.CurrentValid()) {
            events[written++] = m_reader.Current();
            m_reader.Step();
            m_reader.SkipNoValue();
        }
        m_position = m_reader.CurrentTick();
        if (count)
            *count = written;
        if (position)
            *position = m_position;
        return m_position == INT_MAX ? S_FALSE : S_OK;
    });
}

// Uses the seek that looks for valid events, so that the position does not name an event
// NextEvents would leave out.
HRESULT NaNEventSkip::SeekEvents(int32_t mode, int32_t tick, int32_t lowTick, int32_t endTick)
{
    return Kel::GuardedCall([&] {
        const HRESULT hr = m_reader.SeekValid(mode, tick, lowTick, endTick);
        m_position = m_reader.CurrentTick();
        return hr;
    });
}

} // namespace EventEnums
