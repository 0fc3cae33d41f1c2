/*
 * Turns a policy's per-sample step into a float enumerator that is read forward and can be moved
 * back. Start takes the source and marks a restart as pending; the following Next picks a segment
 * to begin from, moves the source there and steps up to the wanted tick. After that Next works in
 * chunks that stop at segment ends, where AdvanceStretch stores the state. m_tick counts outputs
 * while m_sourceIndex counts values taken from the source, so they differ by what is still
 * buffered. Forward skips go through Next, since each output needs the one before it.
 */
#pragma once
// A first-order recursive enumerator over one source: each output comes from the previous
// state and one input by the policy's step. The state restarts from the policy's zero at
// every record start and is cached at segment starts (shared by clones), so a jump back
// into a long record recomputes only from the nearest cached segment.
//
//   struct Policy {
//       using State = ...;                       // copyable, with an unset mark
//       static State Unset();  static bool IsSet(const State&);  static State Zero();
//       static double Gain(double secsPerTick);
//       // The outputs of count inputs, the state carried on (x and out may be the same).
//       static void Run(State& state, const float* x, float* out, int32_t count, double gain);
//   };
#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>

#include "base/containers/SmartPtr.h"
#include "base/errors/Errors.h"
#include "calc/enums/NoDelayBases.h"
#include "calc/framework/ArrayCtorAddOnAccess.h"
#include "calc/framework/CalcEnumBase.h"

namespace IIREnum {

template <typename Policy>
class EnumBase : public CalcEnums::CalcEnumBase2 {
public:
    using State = typename Policy::State;
    using Cache = CArrayCtorAddOnAccess<State>;
    // With the buffer empty, a run of at least this many values goes around it; shorter requests
    // are served from it, so reading one value at a time costs far fewer source calls.
    static constexpr int32_t kBufferSize = 32;

    // ICalcEnum
    HRESULT SetParams(IAutoKelString* text, int32_t* changeFlags) override
    {
        return Kel::GuardedCall([&] {
            m_params = Kel::String(text);
            if (changeFlags)
                *changeFlags = kCalcChangeAll;
            // States reached under the old parameters no longer fit the new ones. Clones hold the
            // same cache and see the cut too.
            m_cache->CutTo(0);
            return S_OK;
        });
    }
    HRESULT GetParams(IAutoKelString** text) override
    {
        if (!text)
            return E_POINTER;
        return ShareCalcText(m_params, text);
    }
    HRESULT Start(int32_t segment, int32_t count, IUnknown** sources, IAutoKelString** units, double secsPerTick,
                  int32_t dataFlags) override
    {
        return Kel::GuardedCall([&] {
            m_dataFlags = dataFlags;
            m_startSegment = segment;
            m_source.Reset();
            m_read = m_end = 0;
            m_lastRefill = S_OK;
            if (count > 0 && sources && sources[0])
                m_source = Kel::Query<IEnumFloatEx>(sources[0]);
            if (!m_source)
                return E_FAIL;
            // Output begins at the tick where the source stands, which need not be 0.
            // m_sourceIndex has to be set before Refill, which adds the number of values it read.
            m_source->GetPosition(&m_tick);
            m_sourceIndex = m_tick;
            Refill();
            m_units = units && units[0] ? Kel::String(units[0]) : Kel::String();
            m_secsPerTick = secsPerTick;
            m_gain = Policy::Gain(secsPerTick);
            // The state is worked out by the first Next; until then m_tick just names the wanted
            // position.
            m_restartPending = true;
            return S_OK;
        });
    }
    HRESULT Stop() override
    {
        m_source.Reset();
        return S_OK;
    }
    HRESULT InvalidateFrom(int32_t changeFlags, int32_t segment, int32_t) override
    {
        if (changeFlags & kCalcChangeFromSource)
            m_cache->CutTo(segment);
        return S_OK;
    }
    HRESULT GetOutputInfo(double* secsPerTick, IAutoKelString** units) override
    {
        if (secsPerTick)
            *secsPerTick = m_secsPerTick;
        return units ? ShareCalcText(m_units, units) : S_OK;
    }
    HRESULT GetTraits(int32_t* traits) override
    {
        if (!traits)
            return E_POINTER;
        *traits = kCalcTraitsDelayed;
        return S_OK;
    }

    // IEnumFloatEx
    HRESULT Next(int32_t count, float* values, int32_t* fetched) override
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
            while (written < count) {
                // A segment of length zero ends where it starts, so one step may not be enough.
                // INT32_MAX means an open end and is not stepped past.
                while (m_tick >= m_stretchEnd && m_stretchEnd < INT32_MAX)
                    AdvanceStretch();
                const auto room = static_cast<int32_t>(
                    std::min<int64_t>(count - written, int64_t{m_stretchEnd} - m_tick));
                float* out = values + written;
                int32_t chunk = 0;
                // Buffered values come before anything the source would deliver now, so the direct
                // read has to wait until the buffer is drained.
                if (m_read == m_end && room >= kBufferSize) {
                    // A long run reads straight into the output and steps over it in place.
                    chunk = ReadInto(out, room);
                    if (chunk <= 0)
                        break;
                    StepOver(out, out, chunk);
                } else {
                    if (m_read == m_end && Refill() <= 0)
                        break;
                    chunk = std::min(room, m_end - m_read);
                    StepOver(m_values + m_read, out, chunk);
                    m_read += chunk;
                }
                written += chunk;
                m_tick += chunk;
                // Stepping on at once stores the state for the next segment even if the caller
                // stops reading here.
                if (m_tick >= m_stretchEnd && m_stretchEnd < INT32_MAX)
                    AdvanceStretch();
            }
            if (fetched)
                *fetched = written;
            // A short read passes on the source's last status, which can itself be S_OK, so
            // callers need the fetched count as well.
            return written == count ? S_OK : m_lastRefill;
        });
    }
    HRESULT Skip(int32_t count, int32_t* skipped) override
    {
        if (skipped)
            *skipped = 0;
        const int32_t from = m_tick;
        // Moving back only changes the wanted tick and leaves the work to the next Next. The move
        // stops at 0: from tick 10, a skip of -25 lands on 0 and reports -10, still with S_OK.
        if (count < 0) {
            m_restartPending = true;
            m_tick = static_cast<int32_t>(std::max<int64_t>(int64_t{m_tick} + count, 0));
            if (skipped)
                *skipped = m_tick - from;
            return S_OK;
        }
        // Moving forward computes the outputs and throws them away, because the state has to see
        // every input.
        float scratch[128];
        HRESULT result = S_OK;
        for (int32_t remaining = count; remaining > 0;) {
            int32_t got = 0;
            result = Next(std::min(128, remaining), scratch, &got);
            if (got <= 0)
                break;
            remaining -= got;
        }
        const int32_t moved = m_tick - from;
        if (skipped)
            *skipped = moved;
        return moved == count ? S_OK : result;
    }
    HRESULT Reset() override { return E_NOTIMPL; }
    HRESULT GetPosition(int32_t* position) override
    {
        if (!position)
            return E_POINTER;
        *position = m_tick;
        return S_OK;
    }
    // Complete while buffered values remain; past them the source tells.
    HRESULT MayGrow(VARIANT_BOOL* complete) override
    {
        if (!complete)
            return E_POINTER;
        if (m_read < m_end) {
            *complete = VARIANT_TRUE;
            return S_OK;
        }
        return CalcEnums::SourceCompletion(m_source.get(), m_source && CalcEnums::IsCalcSource(m_source.get()),
                                           complete);
    }

    const Cache& StateCache() const { return *m_cache; }

protected:
    // Entries start out with the unset mark, so a segment not yet reached can be told from one
    // whose state happens to be zero.
    EnumBase(ICalcEnumClass2* classObject, IKymarData2* recording)
        : CalcEnumBase2(classObject, recording), m_cache(std::make_shared<Cache>(Policy::Unset(), 8, 8))
    {
    }
    // The copy reads a clone of the source from the same place.
    EnumBase(const EnumBase& other)
        : CalcEnumBase2(other), m_gain(other.m_gain), m_state(other.m_state), m_read(other.m_read),
          m_end(other.m_end), m_sourceIndex(other.m_sourceIndex), m_lastRefill(other.m_lastRefill),
          m_dataFlags(other.m_dataFlags), m_startSegment(other.m_startSegment), m_segment(other.m_segment),
          m_tick(other.m_tick), m_stretchEnd(other.m_stretchEnd), m_restartPending(other.m_restartPending),
          m_cache(other.m_cache)
    {
        std::copy(other.m_values, other.m_values + kBufferSize, m_values);
        if (other.m_source)
            other.m_source->Clone(m_source.ClearForOutput());
    }

private:
    static constexpr int32_t kUnknownSegment = 0xFFFF;

    // Negative flags select stretches of fixed length instead of real segments; states are then
    // stored only if this further bit is set.
    bool CacheUsable() const { return m_dataFlags >= 0 || (m_dataFlags & 0x40000000); }

    int32_t SegmentLength(int32_t segment) const
    {
        int32_t length = 0;
        IKymarData2* recording = Recording();
        if (!recording || FAILED(recording->GetSegmentLength(segment, &length)))
            return -1;
        return length;
    }

    // Replaces the buffer, so unread values are lost; callers come here when it is drained or
    // after moving the source. Returns 0 when nothing came, with the reason in m_lastRefill.
    int32_t Refill()
    {
        m_read = m_end = 0;
        int32_t got = 0;
        m_lastRefill = m_source ? m_source->Next(kBufferSize, m_values, &got) : E_FAIL;
        m_end = std::clamp(got, 0, kBufferSize);
        m_sourceIndex += m_end;
        return m_end;
    }

    int32_t ReadInto(float* out, int32_t count)
    {
        m_read = m_end = 0;
        int32_t got = 0;
        m_lastRefill = m_source->Next(count, out, &got);
        got = std::clamp(got, 0, count);
        m_sourceIndex += got;
        return got;
    }

    void StepOver(const float* x, float* out, int32_t count)
    {
        Policy::Run(m_state, x, out, count, m_gain);
    }

    // Stores the state under m_segment, the segment that begins at m_stretchEnd, then moves the
    // end on by that segment's length. With lengths 100 and 50 from tick 0, reaching tick 100
    // fills entry 1, moves the end to 150 and makes m_segment 2. The store must come first, as the
    // increment changes which segment is meant.
    void AdvanceStretch()
    {
        if (CacheUsable() && m_segment >= 0 && m_segment < kUnknownSegment)
            m_cache->Access(m_segment) = m_state;
        if (m_dataFlags < 0) {
            m_stretchEnd = m_stretchEnd > INT32_MAX - kCalcLiveStretch ? INT32_MAX : m_stretchEnd + kCalcLiveStretch;
        } else {
            const int32_t length = SegmentLength(m_segment);
            m_stretchEnd = length < 0 || m_stretchEnd > INT32_MAX - length ? INT32_MAX : m_stretchEnd + length;
        }
        ++m_segment;
    }

    // Makes t0 the next input, without touching the source if the value is still buffered. With
    // m_sourceIndex 96 and 32 values held, the buffer starts at 64, so t0 = 70 just sets m_read to
    // 6.
    void MoveTo(int32_t t0)
    {
        const int32_t first = m_sourceIndex - m_end;
        if (t0 >= first && t0 < m_sourceIndex) {
            m_read = t0 - first;
            return;
        }
        int32_t at = m_sourceIndex;
        if (m_source)
            m_source->GetPosition(&at);
        int32_t moved = 0;
        if (m_source && at != t0)
            m_source->Skip(t0 - at, &moved);
        // The index follows the distance really moved, and Refill then counts its own values on
        // top.
        m_sourceIndex = at + moved;
        Refill();
    }

    void Restart()
    {
        // Cleared first, because the Skip at the end calls Next, which would otherwise restart
        // again without end.
        m_restartPending = false;
        IKymarData2* recording = Recording();
        uint32_t position = PackPosition(kUnknownSegment, 0);
        if (recording)
            recording->RecordTickToPosition(m_startSegment, m_tick, &position);
        auto s = static_cast<int32_t>(SegmentOf(position));
        int32_t first = m_startSegment;
        if (recording)
            recording->GetRecordFirstSegment(s < kUnknownSegment ? s : m_startSegment, &first);
        if (first < 0 || first >= kUnknownSegment)
            first = std::clamp(m_startSegment, 0, kUnknownSegment - 1);
        int32_t indexInRecord = 0;
        m_state = Policy::Zero();
        if (s >= kUnknownSegment) {
            s = first;
        } else if (recording && SUCCEEDED(recording->GetSegmentIndexInRecord(s, &indexInRecord)) &&
                   indexInRecord == 0) {
        } else if (Policy::IsSet(m_cache->Access(s))) {
            m_state = m_cache->Access(s);
        } else if (s <= first || !Policy::IsSet(m_cache->Access(first + 1))) {
            // An unset entry right after the record start is taken to mean that nothing useful is
            // cached, so the record is run from its beginning.
            s = first;
        } else {
            // Walks back to the nearest stored state. Entry first + 1 is known to be set, so the
            // walk ends on a usable one: with first 10, s 15 and entries 11 to 13 set, it stops at
            // 13.
            int32_t k = s;
            while (k > first + 1 && !Policy::IsSet(m_cache->Access(k)))
                --k;
            m_state = m_cache->Access(k);
            s = k;
        }
        int32_t t0 = 0;
        if (recording)
            recording->PositionToRecordTick(kRecordTickUnconverted, PackPosition(static_cast<uint32_t>(s), 0), 0,
                                            &t0);
        MoveTo(t0);
        if (m_dataFlags < 0) {
            m_stretchEnd = t0 + kCalcLiveStretch;
        } else {
            const int32_t length = SegmentLength(s);
            m_stretchEnd = length >= 0 ? t0 + length : INT32_MAX;
        }
        m_segment = s + 1;
        // m_tick drops back to t0 so that Skip steps the state from there up to the wanted tick.
        // If the source ends early, m_tick stays where the data stopped.
        const int32_t wanted = m_tick;
        m_tick = t0;
        if (wanted > t0) {
            int32_t skipped = 0;
            Skip(wanted - t0, &skipped);
        }
    }

    double m_gain = 0;
    State m_state = Policy::Zero();
    float m_values[kBufferSize] = {};
    int32_t m_read = 0;
    int32_t m_end = 0;
    // The source index just past the buffered values.
    int32_t m_sourceIndex = 0;
    HRESULT m_lastRefill = S_OK;
    int32_t m_dataFlags = 0;
    int32_t m_startSegment = 0;
    // The segment that begins at m_stretchEnd, one past the segment being read.
    int32_t m_segment = 0;
    int32_t m_tick = 0;
    int32_t m_stretchEnd = 0;
    bool m_restartPending = false;
    Kel::COMPtr<IEnumFloatEx> m_source;
    std::shared_ptr<Cache> m_cache;
};

} // namespace IIREnum
