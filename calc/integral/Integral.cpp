/*
 * Computes the running integral of a sampled signal, with optional decay, resets and a time
 * window. Next takes values from the source, cuts them into chunks at segment ends and window
 * edges, and cuts those again wherever the reset policy finds a reset; Integrate then adds each
 * piece to m_acc. MakeReset chooses the policy from the settings, and the policy carries its own
 * small state across pieces. That state is stored at segment starts together with the sum and the
 * window state, so Restart can resume from a stored entry after a move back. SetParams and Start
 * both prepare the decay factor and the policy, as either the settings or the tick length may
 * change.
 */
#include "calc/integral/Integral.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>

#include "base/errors/Errors.h"
#include "calc/enums/NoDelayBases.h"

namespace CalcEnumIntegral {

namespace {

constexpr int32_t kCacheCapacity = 8;
constexpr int32_t kCacheStep = 8;
// The segment the data model answers for a position it cannot find.
constexpr int32_t kUnknownSegment = 0xFFFF;
constexpr int32_t kLiveCachedBit = 0x40000000;

float NoValue() { return std::bit_cast<float>(kCalcNoValueBits); }
// Tests for an exponent of all ones, so infinities count as no value along with every NaN.
bool IsNoValue(float x) { return (std::bit_cast<uint32_t>(x) & 0x7F800000u) == 0x7F800000u; }

// For steps that need the sum before them, as decay does. Each input is read before its output is
// written, so x and out may be the same array. The sum stays in double and is rounded to float
// only on output, which keeps rounding errors from piling up.
template <typename Step>
void Unrolled(const float* x, float* out, int32_t count, double& acc, Step step)
{
    int32_t i = 0;
    double a = acc;
    for (; i + 4 <= count; i += 4) {
        a = step(a, x[i]);
        out[i] = static_cast<float>(a);
        a = step(a, x[i + 1]);
        out[i + 1] = static_cast<float>(a);
        a = step(a, x[i + 2]);
        out[i + 2] = static_cast<float>(a);
        a = step(a, x[i + 3]);
        out[i + 3] = static_cast<float>(a);
    }
    for (; i < count; ++i) {
        a = step(a, x[i]);
        out[i] = static_cast<float>(a);
    }
    acc = a;
}

// Without decay the running sum needs no step of the loop before it: each group of four
// sums its own increments, and only one addition per group waits for the previous group.
template <typename Increment>
void Summed(const float* x, float* out, int32_t count, double& acc, Increment increment)
{
    int32_t i = 0;
    double a = acc;
    for (; i + 4 <= count; i += 4) {
        // All four inputs are read before the first output is written, which integration in place
        // relies on. With a = 10 and increments 1, 2, 3, 4 the partial sums are 1, 3, 6, 10, the
        // outputs 11, 13, 16, 20, and a becomes 20. Grouping may round the last bits differently
        // from adding one value at a time.
        const double p0 = increment(x[i]);
        const double p1 = p0 + increment(x[i + 1]);
        const double p2 = p1 + increment(x[i + 2]);
        const double p3 = p2 + increment(x[i + 3]);
        out[i] = static_cast<float>(a + p0);
        out[i + 1] = static_cast<float>(a + p1);
        out[i + 2] = static_cast<float>(a + p2);
        out[i + 3] = static_cast<float>(a + p3);
        a += p3;
    }
    for (; i < count; ++i) {
        a += increment(x[i]);
        out[i] = static_cast<float>(a);
    }
    acc = a;
}

} // namespace

CCacheData UnsetCacheData()
{
    CCacheData entry;
    entry.acc = std::bit_cast<double>(kCalcUnsetEntryBits);
    return entry;
}

// Compares bits, not numbers, so the exact mark alone reads as unset, even if it is a pattern that
// does not compare equal to itself.
bool IsSet(const CCacheData& entry) { return std::bit_cast<uint64_t>(entry.acc) != kCalcUnsetEntryBits; }

// ---- reset policies -----------------------------------------------------------------------

void ResetBase::ClearState()
{
    m_bits = 0;
    m_time = 0;
}

// The two values mean what the policy makes of them: m_bits holds the previous input as float
// bits, m_time the time that intervals or dead time are counted from.
void ResetBase::RestoreState(int32_t bits, double time)
{
    m_bits = bits;
    m_time = time;
}

void ResetBase::SaveState(int32_t* bits, double* time) const
{
    if (bits)
        *bits = m_bits;
    if (time)
        *time = m_time;
}

void ResetBase::CopyParams(const IntegralParams& params) { m_params = params; }

void ResetBase::SetSecsPerTick(double secsPerTick) { m_secsPerTick = secsPerTick; }

// Each policy overrides this with its own type; copying through the base alone would lose the
// policy's FindReset.
std::unique_ptr<ResetBase> ResetBase::Clone() const { return std::unique_ptr<ResetBase>(new ResetBase(*this)); }

// The answer is how many values of the piece still belong to the old sum, from 0 to count, or -1
// for no reset. The caller integrates that many, clears the sum and asks again from there, so a
// policy must change its state when it answers 0 or it would be asked forever. This base policy
// does not reset at all.
int32_t ResetBase::FindReset(int32_t, int32_t, const float*) { return -1; }

float ResetBase::Previous() const { return std::bit_cast<float>(m_bits); }

void ResetBase::SetPrevious(float value) { m_bits = std::bit_cast<int32_t>(value); }

std::unique_ptr<ResetBase> ResetTimed::Clone() const { return std::unique_ptr<ResetBase>(new ResetTimed(*this)); }

int32_t ResetTimed::FindReset(int32_t firstTick, int32_t count, const float*)
{
    const double dt = m_secsPerTick;
    // An interval no longer than one tick makes every sample an integral of its own.
    if (m_params.timeConstant <= dt)
        return 1;
    const double next = m_time + m_params.timeConstant;
    // An interval too small to move the time on would never let the chunk end.
    if (!(next > m_time))
        return -1;
    // Both ends are included, so a reset due exactly at the end of the piece answers count and
    // clears the sum after the last value. m_time has then moved on, and the next piece does not
    // find the same reset again.
    if (firstTick * dt <= next && next <= (static_cast<double>(firstTick) + count) * dt) {
        m_time = next;
        // Rounds to the nearest tick. With dt 0.01, an interval of 1 s and m_time 0, a piece of 32
        // from tick 90 gives 100 - 90 = 10, so ten more values join the old sum.
        return std::clamp(static_cast<int32_t>(next / dt + 0.5) - firstTick, 0, count);
    }
    return -1;
}

std::unique_ptr<ResetBase> ResetCycle::Clone() const { return std::unique_ptr<ResetBase>(new ResetCycle(*this)); }

// Looks for a step from below zero to zero or above, which starts a new cycle. In -2, -1, 3, 4 it
// answers 2, so the value 3 is the first of the new sum.
int32_t ResetCycle::FindReset(int32_t, int32_t count, const float* values)
{
    float previous = Previous();
    for (int32_t i = 0; i < count; ++i) {
        const float v = values[i];
        if (previous < 0 && v >= 0) {
            // The search resumes at this same value; with it stored as the previous one, the
            // crossing is not found twice.
            SetPrevious(v);
            return i;
        }
        previous = v;
    }
    // Carried over so that a crossing between two pieces is still seen.
    if (count > 0)
        SetPrevious(previous);
    return -1;
}

std::unique_ptr<ResetBase> ResetEvent::Clone() const { return std::unique_ptr<ResetBase>(new ResetEvent(*this)); }

// Looks for the signal reaching the threshold in the chosen direction, at least the dead time
// after the last reset. The values may come from a separate event source or from the signal
// itself.
int32_t ResetEvent::FindReset(int32_t firstTick, int32_t count, const float* values)
{
    if (count <= 0)
        return -1;
    const double dt = m_secsPerTick;
    const double deadEnd = m_time + m_params.retriggerDeadTime;
    const double t0 = firstTick * dt;
    const double t1 = (static_cast<double>(firstTick) + count) * dt;
    // The whole piece lies in the dead time, so nothing can trigger, but its last value is still
    // needed to judge the first value of the next piece.
    if (t1 < deadEnd) {
        SetPrevious(values[count - 1]);
        return -1;
    }
    int32_t start = 0;
    if (t0 <= deadEnd && deadEnd <= t1 && dt > 0)
        start = std::clamp(static_cast<int32_t>(deadEnd / dt + 0.5) - firstTick, 0, count - 1);
    const double threshold = m_params.threshold;
    float previous = Previous();
    for (int32_t i = start; i < count; ++i) {
        const float v = values[i];
        // The previous value must lie strictly on the far side, while reaching the threshold
        // exactly is enough. For a rising threshold of 0.5, the values 0.2, 0.5, 0.7 trigger once,
        // at 0.5.
        const bool crossed = m_params.risingLogic ? previous < threshold && threshold <= v
                                                  : previous > threshold && threshold >= v;
        previous = v;
        if (crossed) {
            SetPrevious(v);
            // The dead time counts from this moment.
            m_time = (static_cast<double>(firstTick) + i) * dt;
            return i;
        }
    }
    SetPrevious(previous);
    return -1;
}

// Decay has no case here and gets the base policy, since it works through m_decay in Integrate
// rather than through resets. The tick length is not set here; the caller must pass it on before
// FindReset is used.
std::unique_ptr<ResetBase> MakeReset(const IntegralParams& params)
{
    std::unique_ptr<ResetBase> reset;
    switch (params.resetType) {
    case IntegralParams::kResetTimed:
        reset = std::make_unique<ResetTimed>();
        break;
    case IntegralParams::kResetCycle:
        reset = std::make_unique<ResetCycle>();
        break;
    case IntegralParams::kResetEvent:
        reset = std::make_unique<ResetEvent>();
        break;
    default:
        reset = std::make_unique<ResetBase>();
        break;
    }
    reset->CopyParams(params);
    return reset;
}

// ---- IntegralBase -------------------------------------------------------------------------

void IntegralBase::Buffer::Refill(IEnumFloatEx* source, int32_t wanted)
{
    // Space is reclaimed only when everything has been read; otherwise new values go behind the
    // unread ones.
    if (read == fill)
        Empty();
    // Asks for no more than the caller still needs: with 20 wanted and 5 buffered, at most 15 are
    // read. When n is not positive, the last status stays as it was.
    const int32_t n = std::min(kBufferSize - fill, wanted - Buffered());
    if (n <= 0 || !source)
        return;
    int32_t got = 0;
    last = source->Next(n, values + fill, &got);
    // The count comes from another object, so it is held to the range that was asked for.
    fill += std::clamp(got, 0, n);
}

// The base policy is put in place at once, so m_reset can be called without a null test even
// before SetParams.
IntegralBase::IntegralBase(ICalcEnumClass2* classObject, IKymarData2* recording)
    : CalcEnumBase2(classObject, recording), m_reset(std::make_unique<ResetBase>()),
      m_cache(std::make_shared<IntegralCache>(UnsetCacheData(), kCacheCapacity, kCacheStep))
{
    m_reset->CopyParams(m_settings);
}

// The reset policy is copied, because it changes with every piece read, while the cache is shared,
// so segments computed by one copy can be resumed by the other.
IntegralBase::IntegralBase(const IntegralBase& other)
    : CalcEnumBase2(other), m_settings(other.m_settings), m_acc(other.m_acc), m_decay(other.m_decay),
      m_tick(other.m_tick), m_stretchEnd(other.m_stretchEnd), m_segment(other.m_segment),
      m_startSegment(other.m_startSegment), m_dataFlags(other.m_dataFlags), m_eventUnits(other.m_eventUnits),
      m_restartPending(other.m_restartPending), m_hasEventSource(other.m_hasEventSource),
      m_leadingNaN(other.m_leadingNaN), m_windowState(other.m_windowState),
      m_nextWindowState(other.m_nextWindowState), m_reset(other.m_reset->Clone()),
      m_sourceBuffer(other.m_sourceBuffer), m_eventBuffer(other.m_eventBuffer), m_source(other.m_source),
      m_eventSource(other.m_eventSource), m_cache(other.m_cache)
{
}

HRESULT IntegralBase::SetParams(IAutoKelString* text, int32_t* changeFlags)
{
    return Kel::GuardedCall([&] {
        m_cache->CutTo(0);
        m_params = Kel::String(text);
        m_settings = ReadIntegralParams(m_params);
        if (changeFlags)
            *changeFlags = kCalcChangeAll;
        m_reset = MakeReset(m_settings);
        m_reset->SetSecsPerTick(m_secsPerTick);
        // A factor of 1.0 means no decay. Start works it out again, since the tick length may not
        // be known yet at this point.
        m_decay = m_settings.resetType == IntegralParams::kResetDecay && m_secsPerTick > 0
                      ? std::exp(-m_secsPerTick / m_settings.timeConstant)
                      : 1.0;
        m_windowState = m_nextWindowState = 0;
        return S_OK;
    });
}

HRESULT IntegralBase::GetParams(IAutoKelString** text)
{
    if (!text)
        return E_POINTER;
    return ShareCalcText(m_params, text);
}

HRESULT IntegralBase::Clone(ICalcEnum** copy)
{
    if (!copy)
        return E_POINTER;
    *copy = nullptr;
    return Kel::GuardedCall([&] {
        *copy = new IntegralBase(*this);
        return S_OK;
    });
}

HRESULT IntegralBase::Clone(IEnumFloatEx** copy)
{
    if (!copy)
        return E_POINTER;
    *copy = nullptr;
    return Kel::GuardedCall([&] {
        *copy = new IntegralBase(*this);
        return S_OK;
    });
}

HRESULT IntegralBase::Start(int32_t segment, int32_t count, IUnknown** sources, IAutoKelString** units,
                            double secsPerTick, int32_t dataFlags)
{
    return Kel::GuardedCall([&] {
        m_dataFlags = dataFlags;
        m_startSegment = segment;
        m_source.Reset();
        m_eventSource.Reset();
        m_hasEventSource = false;
        HRESULT result = S_OK;
        if (count > 0 && sources && sources[0])
            m_source = Kel::Query<IEnumFloatEx>(sources[0]);
        if (m_source) {
            m_source->GetPosition(&m_tick);
            m_units = units && units[0] ? Kel::String(units[0]) : Kel::String();
        } else {
            // The rest of the setup still runs, and a later Next answers E_UNEXPECTED for want of
            // a source.
            result = E_FAIL;
        }
        // With a single source the signal itself serves as the event input. Once a second one is
        // announced it has to be usable, or Start fails.
        if (result == S_OK && m_settings.resetType == IntegralParams::kResetEvent && count > 1) {
            if (sources[1])
                m_eventSource = Kel::Query<IEnumFloatEx>(sources[1]);
            if (m_eventSource) {
                m_hasEventSource = true;
                m_eventUnits = units && units[1] ? Kel::String(units[1]) : Kel::String();
            } else {
                result = E_FAIL;
            }
        }
        m_secsPerTick = secsPerTick;
        // The share of the sum kept per tick. With dt 0.01 and a time constant of 1 it is about
        // 0.990, and after 100 ticks about 0.37 of an old contribution is left.
        m_decay = m_settings.resetType == IntegralParams::kResetDecay && m_settings.timeConstant != 0
                      ? std::exp(-secsPerTick / m_settings.timeConstant)
                      : 1.0;
        // A negative time constant can push the exponential to infinity; such a factor is replaced
        // by no decay.
        if (!std::isfinite(m_decay))
            m_decay = 1.0;
        m_reset->SetSecsPerTick(secsPerTick);
        // Values left from an earlier source must not be mixed with the new one.
        m_sourceBuffer.Empty();
        m_eventBuffer.Empty();
        m_sourceBuffer.last = m_eventBuffer.last = S_OK;
        // Finding the segment and rebuilding the sum is left to the first Next.
        m_restartPending = true;
        return result;
    });
}

HRESULT IntegralBase::Stop()
{
    m_source.Reset();
    m_eventSource.Reset();
    return S_OK;
}

HRESULT IntegralBase::InvalidateFrom(int32_t changeFlags, int32_t segment, int32_t)
{
    // Changes without the source flag leave the stored sums in use.
    if (changeFlags & kCalcChangeFromSource)
        m_cache->CutTo(segment);
    return S_OK;
}

HRESULT IntegralBase::GetOutputInfo(double* secsPerTick, IAutoKelString** units)
{
    if (secsPerTick)
        *secsPerTick = m_secsPerTick;
    return units ? ShareCalcText(m_units, units) : S_OK;
}

HRESULT IntegralBase::GetTraits(int32_t* traits)
{
    if (!traits)
        return E_POINTER;
    *traits = kCalcTraitsDelayed;
    return S_OK;
}

HRESULT IntegralBase::GetPosition(int32_t* position)
{
    if (!position)
        return E_POINTER;
    *position = m_tick;
    return S_OK;
}

HRESULT IntegralBase::MayGrow(VARIANT_BOOL* complete)
{
    if (!complete)
        return E_POINTER;
    return CalcEnums::SourceCompletion(m_source.get(), m_source && CalcEnums::IsCalcSource(m_source.get()),
                                       complete);
}

// Asked before storing an entry. Non-negative flags mean real segments, which are cached; with
// negative flags the extra bit has to allow it.
bool IntegralBase::CacheUsable() const { return m_dataFlags >= 0 || (m_dataFlags & kLiveCachedBit); }

// The -1 for a missing recording or a failed query makes the callers treat the stretch as
// open-ended.
int32_t IntegralBase::SegmentLength(int32_t segment) const
{
    int32_t length = 0;
    IKymarData2* recording = Recording();
    if (!recording || FAILED(recording->GetSegmentLength(segment, &length)))
        return -1;
    return length;
}

// Leaves m_acc and m_leadingNaN alone; Restart sets these itself before choosing where to begin.
void IntegralBase::ClearRunState()
{
    m_windowState = m_nextWindowState = 0;
    m_reset->ClearState();
}

// Has to mirror what AdvanceStretch stores. Any new member that influences later outputs must be
// added in both places, or a resumed run differs from a straight one.
void IntegralBase::RestoreFrom(const CCacheData& entry)
{
    m_acc = entry.acc;
    m_reset->RestoreState(entry.resetStateBits, entry.resetState);
    m_windowState = entry.windowState;
    m_nextWindowState = entry.nextWindowState;
    m_leadingNaN = entry.leadingNaN;
}

// Rebuilds the state for m_tick: chooses a segment to begin from, loads or clears the state, moves
// the sources to its first tick and integrates up to the wanted tick.
void IntegralBase::Restart()
{
    // Must be cleared before the Skip below, which calls Next and would otherwise come back here
    // endlessly.
    m_restartPending = false;
    // The sources are about to be moved, so what was read ahead no longer follows on.
    m_sourceBuffer.Empty();
    m_eventBuffer.Empty();
    IKymarData2* recording = Recording();
    uint32_t position = PackPosition(kUnknownSegment, 0);
    if (recording)
        recording->RecordTickToPosition(m_startSegment, m_tick, &position);
    m_acc = 0;
    m_leadingNaN = true;
    auto s = static_cast<int32_t>(SegmentOf(position));
    int32_t first = m_startSegment;
    if (recording)
        recording->GetRecordFirstSegment(s < kUnknownSegment ? s : m_startSegment, &first);
    // Falls back to the start segment, held to the valid range, when the lookup gives nothing
    // usable.
    if (first < 0 || first >= kUnknownSegment)
        first = std::clamp(m_startSegment, 0, kUnknownSegment - 1);
    int32_t indexInRecord = 0;
    if (s >= kUnknownSegment) {
        // Not found: start from the record's start rather than from a cache entry far off.
        ClearRunState();
        s = first;
    } else if (recording && SUCCEEDED(recording->GetSegmentIndexInRecord(s, &indexInRecord)) && indexInRecord == 0) {
        // The wanted tick lies in the record's first segment, where the sum starts at zero anyway,
        // so no stored entry is consulted.
        ClearRunState();
    } else if (const CCacheData& entry = m_cache->Access(s); IsSet(entry)) {
        RestoreFrom(entry);
    } else if (!IsSet(m_cache->Access(first + 1)) || s <= first) {
        // Nothing stored right after the record start is read as nothing stored at all, and the
        // whole record is integrated again.
        ClearRunState();
        s = first;
    } else {
        // Steps back to the nearest stored entry. The test before made sure that first + 1 is set,
        // so the loop cannot end on an unset one.
        int32_t k = s;
        while (k > first + 1 && !IsSet(m_cache->Access(k)))
            --k;
        RestoreFrom(m_cache->Access(k));
        s = k;
    }
    int32_t t0 = 0;
    if (recording)
        recording->PositionToRecordTick(kRecordTickUnconverted, PackPosition(static_cast<uint32_t>(s), 0), 0, &t0);
    // Both sources must stand on the same tick, because Next pairs their values one to one.
    for (IEnumFloatEx* source : {m_source.get(), m_eventSource.get()}) {
        if (!source)
            continue;
        int32_t at = 0;
        source->GetPosition(&at);
        if (at != t0) {
            int32_t moved = 0;
            source->Skip(t0 - at, &moved);
        }
    }
    if (m_dataFlags < 0) {
        m_stretchEnd = t0 + kCalcLiveStretch;
    } else {
        const int32_t length = SegmentLength(s);
        // An unknown length leaves the stretch open, so no further states are stored in this run.
        m_stretchEnd = length >= 0 ? t0 + length : INT32_MAX;
    }
    // m_segment names the segment that begins at m_stretchEnd, not the one being read;
    // AdvanceStretch stores under this number.
    m_segment = s + 1;
    // Going back to t0 lets Skip integrate the gap. For a wanted tick of 500 and a segment
    // starting at 450, fifty values are computed and dropped.
    const int32_t wanted = m_tick;
    m_tick = t0;
    if (wanted > t0) {
        int32_t skipped = 0;
        Skip(wanted - t0, &skipped);
    }
}

// Called when m_tick reaches m_stretchEnd. What is stored is the state before the first value of
// m_segment, which is what Restart needs to begin there.
void IntegralBase::AdvanceStretch()
{
    if (CacheUsable() && m_segment >= 0 && m_segment < kUnknownSegment) {
        CCacheData& entry = m_cache->Access(m_segment);
        entry.acc = m_acc;
        m_reset->SaveState(&entry.resetStateBits, &entry.resetState);
        entry.windowState = m_windowState;
        entry.nextWindowState = m_nextWindowState;
        entry.leadingNaN = m_leadingNaN;
    }
    if (m_dataFlags < 0) {
        // The comparison comes before the addition, so the end stops at INT32_MAX instead of
        // overflowing.
        m_stretchEnd = m_stretchEnd > INT32_MAX - kCalcLiveStretch ? INT32_MAX : m_stretchEnd + kCalcLiveStretch;
    } else {
        const int32_t length = SegmentLength(m_segment);
        // Past the last segment the record goes on as far as its source does.
        m_stretchEnd = length < 0 || m_stretchEnd > INT32_MAX - length ? INT32_MAX : m_stretchEnd + length;
    }
    ++m_segment;
}

// Tells how many of the next count values come before the window changes state, or -1 if it does
// not change among them. States run from 0 before the window through 1 inside to 2 after it. A
// change takes two calls: the first sets m_nextWindowState and names the edge, so the caller can
// finish the values before it, and the next call, made at the edge, switches over.
int32_t IntegralBase::WindowBoundary(int32_t tick, int32_t count)
{
    if (!m_settings.windowActive) {
        // Without a window every value is integrated.
        m_windowState = 1;
        return -1;
    }
    const double dt = m_secsPerTick;
    const double t0 = tick * dt;
    const double t1 = (static_cast<double>(tick) + count) * dt;
    if (m_windowState != m_nextWindowState) {
        // Timed intervals and dead time are counted from the window edge instead of from the
        // record start.
        m_reset->RestoreState(std::bit_cast<int32_t>(static_cast<float>(m_acc)), t0);
        m_windowState = m_nextWindowState;
    }
    if (!(dt > 0))
        return -1;
    const auto boundary = [&](double time) {
        // The limits apply before the conversion, because converting a double outside the integer
        // range is undefined.
        return static_cast<int32_t>(std::clamp(time / dt + 0.5, 0.0, static_cast<double>(INT32_MAX))) - tick;
    };
    if (m_windowState == 0 && t0 <= m_settings.beginTime && m_settings.beginTime <= t1) {
        m_nextWindowState = 1;
        // With dt 0.01, a begin time of 0.5 and 32 values from tick 40, the edge is 50 - 40 = 10:
        // ten values still belong to the time before the window.
        return std::clamp(boundary(m_settings.beginTime), 0, count);
    }
    if (m_windowState == 1 && t0 <= m_settings.endTime && m_settings.endTime <= t1) {
        m_nextWindowState = 2;
        return std::clamp(boundary(m_settings.endTime), 0, count);
    }
    return -1;
}

// Adds count values to m_acc and writes the sum after each one; x and out may be the same array.
void IntegralBase::Integrate(const float* x, float* out, int32_t count)
{
    int32_t i = 0;
    // Missing values before the first real one give missing outputs instead of a flat zero. Once a
    // real value has come, the flag stays off for the rest of the run, through resets too, and
    // later missing values go into the arithmetic below.
    for (; m_leadingNaN && i < count; ++i) {
        if (!IsNoValue(x[i])) {
            m_leadingNaN = false;
            break;
        }
        out[i] = NoValue();
    }
    x += i;
    out += i;
    count -= i;
    if (count <= 0)
        return;
    const double dt = m_secsPerTick;
    const double decay = m_decay;
    // The exact comparison works because no decay is stored as the literal 1.0. The grouped sum is
    // possible only then, since decay ties each step to the one before.
    if (decay == 1.0) {
        switch (m_settings.mode) {
        case IntegralParams::kAbsolute:
            Summed(x, out, count, m_acc, [=](float v) { return std::fabs(double{v}) * dt; });
            break;
        case IntegralParams::kPositive:
            // Values of the other sign add nothing, so the output stays level through them.
            Summed(x, out, count, m_acc, [=](float v) { return v >= 0 ? double{v} * dt : 0.0; });
            break;
        case IntegralParams::kNegative:
            Summed(x, out, count, m_acc, [=](float v) { return v <= 0 ? double{v} * dt : 0.0; });
            break;
        default:
            Summed(x, out, count, m_acc, [=](float v) { return double{v} * dt; });
            break;
        }
        return;
    }
    switch (m_settings.mode) {
    case IntegralParams::kAbsolute:
        Unrolled(x, out, count, m_acc, [=](double a, float v) { return a * decay + std::fabs(double{v}) * dt; });
        break;
    case IntegralParams::kPositive:
        Unrolled(x, out, count, m_acc, [=](double a, float v) {
            // The decay applies to every sample, also those that add nothing: with a = 10 and a
            // factor of 0.9, a negative value still brings the sum down to 9.
            a *= decay;
            return v >= 0 ? a + double{v} * dt : a;
        });
        break;
    case IntegralParams::kNegative:
        Unrolled(x, out, count, m_acc, [=](double a, float v) {
            a *= decay;
            return v <= 0 ? a + double{v} * dt : a;
        });
        break;
    default:
        Unrolled(x, out, count, m_acc, [=](double a, float v) { return a * decay + double{v} * dt; });
        break;
    }
}

// Delivers up to count sums. Each round handles one chunk that crosses neither a segment end nor a
// window edge, then splits it at resets.
HRESULT IntegralBase::Next(int32_t count, float* values, int32_t* fetched)
{
    if (fetched)
        *fetched = 0;
    if (count < 0 || (count > 0 && !values))
        return E_INVALIDARG;
    if (!m_source)
        return E_UNEXPECTED;
    return Kel::GuardedCall([&] {
        if (m_restartPending)
            Restart();
        int32_t written = 0;
        bool ended = false;
        while (written < count) {
            // Loops because empty segments may follow each other; afterwards at least one tick is
            // left in the stretch.
            while (m_tick >= m_stretchEnd && m_stretchEnd < INT32_MAX)
                AdvanceStretch();
            const int32_t wanted = count - written;
            float* out = values + written;
            const float* x = nullptr;
            const float* events = nullptr;
            bool mismatch = false;
            int32_t chunk = 0;
            const auto room = static_cast<int32_t>(std::min<int64_t>(wanted, int64_t{m_stretchEnd} - m_tick));
            // Buffered values have to go out first, and a window or event source needs input kept
            // apart from the output.
            const bool direct = !m_hasEventSource && !m_settings.windowActive && m_sourceBuffer.Buffered() == 0 &&
                                room >= kBufferSize;
            if (direct) {
                // A long run without window or event source is read straight into the output
                // and integrated in place: each reset is looked for before its values are
                // overwritten.
                m_sourceBuffer.Empty();
                int32_t got = 0;
                m_sourceBuffer.last = m_source->Next(room, out, &got);
                chunk = std::clamp(got, 0, room);
                if (chunk <= 0) {
                    ended = true;
                    break;
                }
                // Without a window this just sets the state to 1, so its answer is not needed.
                WindowBoundary(m_tick, chunk);
                x = events = out;
            } else {
                m_sourceBuffer.Refill(m_source.get(), wanted);
                if (m_hasEventSource) {
                    m_eventBuffer.Refill(m_eventSource.get(), wanted);
                    // Without units in the settings any event source will do.
                    mismatch =
                        !m_settings.thresholdUnits.IsEmpty() && !(m_eventUnits == m_settings.thresholdUnits);
                }
                // Each input value needs its event value, so the shorter buffer sets the limit.
                chunk = std::min(room, m_sourceBuffer.Buffered());
                if (m_hasEventSource)
                    chunk = std::min(chunk, m_eventBuffer.Buffered());
                if (chunk <= 0) {
                    ended = true;
                    break;
                }
                const int32_t boundary = WindowBoundary(m_tick, chunk);
                if (boundary == 0)
                    continue; // the window changes state right here
                if (boundary > 0)
                    chunk = boundary;
                x = m_sourceBuffer.values + m_sourceBuffer.read;
                events = m_hasEventSource ? m_eventBuffer.values + m_eventBuffer.read : x;
                m_sourceBuffer.read += chunk;
                if (m_hasEventSource)
                    m_eventBuffer.read += chunk;
            }
            // Splits the chunk at resets. With 32 values and a reset at 10, ten are integrated,
            // the sum is cleared and the search goes on with the other 22.
            for (int32_t offset = 0; offset < chunk;) {
                int32_t piece = chunk - offset;
                bool reset = false;
                if (m_windowState == 1) {
                    // m_tick moves on only after the whole chunk, so the offset has to be added to
                    // get the piece's true tick.
                    const int32_t r = m_reset->FindReset(m_tick + offset, piece, events + offset);
                    if (r >= 0 && r <= piece) {
                        piece = r;
                        reset = true;
                    }
                }
                // Event units that differ from the threshold's make the comparison meaningless, so
                // missing values are delivered. Outside the window the sum is simply held: zero
                // before it opens, the final value after it closes.
                if (mismatch)
                    std::fill_n(out + offset, piece, NoValue());
                else if (m_windowState == 1)
                    Integrate(x + offset, out + offset, piece);
                else
                    std::fill_n(out + offset, piece, static_cast<float>(m_acc));
                // Cleared after the piece is written, so its last output still shows the full sum.
                if (reset)
                    m_acc = 0;
                offset += piece;
            }
            written += chunk;
            m_tick += chunk;
            // Stores the state as soon as the boundary is reached, even if this was the last value
            // asked for.
            if (m_tick >= m_stretchEnd && m_stretchEnd < INT32_MAX)
                AdvanceStretch();
            if (m_sourceBuffer.read >= m_sourceBuffer.fill)
                m_sourceBuffer.Empty();
            if (m_eventBuffer.read >= m_eventBuffer.fill)
                m_eventBuffer.Empty();
        }
        if (fetched)
            *fetched = written;
        if (written == count || !ended)
            return S_OK;
        // Reached only on a short read: the main source's status comes first, and the event
        // source's counts if the main one reported no trouble.
        if (m_sourceBuffer.last != S_OK)
            return m_sourceBuffer.last;
        return m_hasEventSource ? m_eventBuffer.last : S_OK;
    });
}

HRESULT IntegralBase::Skip(int32_t count, int32_t* skipped)
{
    if (skipped)
        *skipped = 0;
    // Only notes the wanted tick, limited to 0 at the low end, and leaves the rebuilding to the
    // next Next. The reported distance is the real one, so it can be smaller than asked.
    if (count < 0) {
        const int32_t from = m_tick;
        m_restartPending = true;
        m_tick = static_cast<int32_t>(std::max<int64_t>(int64_t{m_tick} + count, 0));
        if (skipped)
            *skipped = m_tick - from;
        return S_OK;
    }
    const int32_t from = m_tick;
    float scratch[kBufferSize];
    HRESULT result = S_OK;
    for (int32_t remaining = count; remaining > 0;) {
        int32_t got = 0;
        // Going forward has to integrate the values, as the sum, the reset policy and the window
        // all depend on them; the outputs are dropped.
        result = Next(std::min(kBufferSize, remaining), scratch, &got);
        if (got <= 0)
            break;
        remaining -= got;
    }
    const int32_t moved = m_tick - from;
    if (skipped)
        *skipped = moved;
    return moved == count ? S_OK : result;
}

} // namespace CalcEnumIntegral
