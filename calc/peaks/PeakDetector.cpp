/*
 * Finds peaks in a stream of samples: one counts once the signal has risen by the threshold above
 * its trough and then fallen by the threshold below its maximum. The detector works on a
 * DetectorState held by reference, so a search can stop at one tick and resume later from the
 * saved state. SeekReader must first bring the buffered reader to the state's tick; Run then goes
 * from period to period and leaves the samples between to RunStretch. AcceptPeak applies the
 * minimum period to a peak found, and the last functions turn seconds into ticks.
 */
#include "calc/peaks/PeakDetector.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace PeakCycEnum {

float NoValueFloat() { return std::bit_cast<float>(kNoValueFloatBits); }

bool IsNoValue(float value) { return !std::isfinite(value); }

DetectorState DetectorState::FreshAt(int32_t tick)
{
    DetectorState state;
    state.tick = tick;
    return state;
}

// ---- the reader ---------------------------------------------------------------------------

SampleReader::SampleReader(const SampleReader& other)
    : m_fetched(other.m_fetched), m_total(other.m_total), m_lastResult(other.m_lastResult)
{
    if (!other.m_source)
        return;
    IEnumFloatEx* copy = nullptr;
    // Without a clone the copy stays unbound with its counts at 0. With one, the pointers are
    // rebuilt into this object's buffer, since pointers into the other's would dangle once it is
    // gone.
    if (FAILED(other.m_source->Clone(&copy)) || !copy) {
        m_fetched = 0;
        m_total = 0;
        return;
    }
    m_source.Attach(copy);
    if (other.m_begin) {
        std::copy(other.m_begin, other.m_end, m_buffer.begin());
        m_begin = m_buffer.data();
        m_current = m_begin + (other.m_current - other.m_begin);
        m_end = m_begin + (other.m_end - other.m_begin);
    }
}

bool SampleReader::Bind(IUnknown* source)
{
    Unbind();
    if (!source)
        return false;
    IEnumFloatEx* values = nullptr;
    if (FAILED(source->QueryInterface(IEnumFloatEx::iid, reinterpret_cast<void**>(&values))) || !values)
        return false;
    m_source.Attach(values);
    int32_t position = 0;
    if (SUCCEEDED(m_source->GetPosition(&position)))
        m_total = position;
    Refill();
    return true;
}

void SampleReader::Unbind()
{
    m_source.Reset();
    m_current = m_begin = m_end = nullptr;
    m_fetched = 0;
    m_total = 0;
    m_lastResult = S_OK;
}

// m_total is the tick after the last buffered sample, where the source itself stands. The old
// range is dropped first, so a failed read leaves an empty buffer and no stale samples.
bool SampleReader::Refill()
{
    m_current = m_begin = m_end = m_buffer.data();
    m_fetched = 0;
    if (!m_source)
        return false;
    int32_t fetched = 0;
    m_lastResult = m_source->Next(kBufferSize, m_buffer.data(), &fetched);
    m_fetched = std::clamp(fetched, 0, kBufferSize);
    m_total += m_fetched;
    m_end = m_begin + m_fetched;
    return m_fetched != 0;
}

// Within the buffer only the pointer moves. Otherwise the distance counts from m_total, where the
// source stands: at 450 with 400 to 499 buffered, a move by 100 skips 50. If the source manages
// only 30, the result is 100 - (50 - 30) = 80 and the buffer is left empty.
int64_t SampleReader::MoveBy(int64_t n)
{
    const int64_t target = Position() + n;
    const int64_t bufferStart = m_total - (m_end - m_begin);
    if (target >= bufferStart && target < m_total) {
        m_current = m_begin + (target - bufferStart);
        return n;
    }
    if (!m_source)
        return 0;
    const int64_t distance = target - m_total;
    const auto asked = static_cast<int32_t>(
        std::clamp<int64_t>(distance, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
    int32_t skipped = 0;
    m_source->Skip(asked, &skipped);
    // A reported move in the wrong direction, or beyond what was asked, is taken as no move.
    if ((asked >= 0 && (skipped < 0 || skipped > asked)) || (asked < 0 && (skipped > 0 || skipped < asked)))
        skipped = 0;
    m_total += skipped;
    if (skipped == distance) {
        Refill();
    } else {
        m_current = m_begin = m_end = m_buffer.data();
        m_fetched = 0;
    }
    return n - (distance - skipped);
}

// ---- the detector -------------------------------------------------------------------------

double PeakDetector::RaisedThreshold(double minHeight)
{
    // Zero, negative and NaN heights all end here. A threshold above 0 lets a flat window, whose
    // range is 0, count as quiet in Run.
    constexpr double kSmallest = 1e-100;
    return minHeight > kSmallest ? minHeight : kSmallest;
}

PeakDetector::PeakDetector(DetectorState& state, SampleReader& reader, double threshold, int32_t periodMask)
    : m_state(state), m_reader(reader), m_threshold(RaisedThreshold(threshold)), m_periodMask(periodMask)
{
}

// The window keeps x even when it is not finite, which makes the next finite sample start it anew.
// The levels take 0 instead, because comparisons with NaN are false and no rise could begin.
void PeakDetector::Reset(float x)
{
    DetectorState& s = m_state;
    s.peakTick = s.candidateTick = s.tick;
    s.offset = 0;
    s.initPending = false;
    s.phase = false;
    s.windowMax = s.windowMin = x;
    const float v = std::isfinite(x) ? x : 0.0f;
    s.maximum = s.before = s.after = s.previous = s.trough = s.peakValue = v;
    s.afterSeen = true;
}

// Places the top of the parabola through three samples, as a fraction of a tick from the middle
// one: 1, 3, 2 gives -0.5 / -3, about 0.17 towards the later sample. For 1, 3, 3 the result 0.5 is
// cut to 0.4999. Three samples on a line have no vertex and give 0.
float ParabolaVertex(float before, float peak, float after)
{
    constexpr float kLargest = 0.4999f;
    const float w = before - 2.0f * peak + after;
    if (w == 0.0f)
        return 0.0f;
    const float d = (before - after) * 0.5f / w;
    return d < kLargest ? d : kLargest;
}

namespace {

bool Finite(float x) { return std::fabs(x) <= std::numeric_limits<float>::max(); }

// A range of finite samples merged into the window: the same as taking each in turn.
void MergeRange(float lowest, float highest, float& windowMin, float& windowMax)
{
    if (!std::isfinite(windowMin)) {
        windowMin = lowest;
        windowMax = highest;
        return;
    }
    windowMin = lowest < windowMin ? lowest : windowMin;
    windowMax = highest > windowMax ? highest : windowMax;
}

} // namespace

// Returns true at the sample that confirms a peak, and used includes that sample. With threshold 1
// and trough 0, take 0.5, 1.2, 2, 1.5, 0.9: 1.2 opens the rise, 2 becomes the maximum with 1.2 as
// before, 1.5 becomes after, and 0.9 confirms because 0.9 + 1 <= 2. The offset is about 0.12, and
// 0.9 is the trough for the next rise.
bool PeakDetector::RunStretch(const float* samples, int32_t count, int32_t& used)
{
    constexpr int32_t kBlock = 16;
    // The state in locals: the samples may not alias it, which the compiler cannot know.
    DetectorState s = m_state;
    const double threshold = m_threshold;
    bool confirmed = false;
    int32_t i = 0;
    while (i < count && !confirmed) {
        // A block of finite samples that can neither start a rise nor confirm a peak changes the
        // state in a way its range and the place of its maximum decide, without a branch a sample.
        if (i + kBlock <= count) {
            const float* block = samples + i;
            float lowest = block[0];
            float highest = block[0];
            int32_t nonFinite = 0;
            for (int32_t j = 0; j < kBlock; ++j) {
                const float x = block[j];
                nonFinite += Finite(x) ? 0 : 1;
                lowest = x < lowest ? x : lowest;
                highest = x > highest ? x : highest;
            }
            const bool finite = nonFinite == 0;
            if (finite && !s.phase) {
                // The lowest sample may come after the highest, so this test is stricter than
                // needed: it can send a harmless block to the loop below, but does not skip a
                // rise. With trough 0 and threshold 1, a range of -0.5 to 0.6 goes to the loop,
                // since 0.6 >= -0.5 + 1.
                const float trough = lowest < s.trough ? lowest : s.trough;
                if (static_cast<double>(highest) < static_cast<double>(trough) + threshold) {
                    MergeRange(lowest, highest, s.windowMin, s.windowMax);
                    s.trough = trough;
                    s.previous = block[kBlock - 1];
                    i += kBlock;
                    continue;
                }
            } else if (finite && static_cast<double>(lowest) + threshold >
                                     static_cast<double>(highest > s.maximum ? highest : s.maximum)) {
                MergeRange(lowest, highest, s.windowMin, s.windowMax);
                if (highest > s.maximum) {
                    // The first sample of the block's maximum becomes the maximum.
                    int32_t at = 0;
                    while (block[at] != highest)
                        ++at;
                    s.candidateTick = s.tick + i + at;
                    s.maximum = highest;
                    s.before = at > 0 ? block[at - 1] : s.previous;
                    s.trough = highest;
                    // A maximum in the block's last place has no successor yet; after is then
                    // taken from the first finite sample that follows.
                    s.afterSeen = at + 1 < kBlock;
                    if (s.afterSeen)
                        s.after = block[at + 1];
                    for (int32_t j = at + 1; j < kBlock; ++j)
                        s.trough = block[j] < s.trough ? block[j] : s.trough;
                } else {
                    s.trough = lowest < s.trough ? lowest : s.trough;
                    if (!s.afterSeen) {
                        s.after = block[0];
                        s.afterSeen = true;
                    }
                }
                s.previous = block[kBlock - 1];
                i += kBlock;
                continue;
            }
        }
        const int32_t stop = std::min(count, i + kBlock);
        for (; i < stop; ++i) {
            const float x = samples[i];
            // The sample uses up its tick but changes nothing else, so before and after come from
            // finite samples.
            if (!Finite(x))
                continue;
            if (!std::isfinite(s.windowMin)) {
                s.windowMin = s.windowMax = x;
            } else if (x < s.windowMin) {
                s.windowMin = x;
            } else if (x > s.windowMax) {
                s.windowMax = x;
            }
            if (!s.phase) {
                if (static_cast<double>(x) >= static_cast<double>(s.trough) + threshold) {
                    s.candidateTick = s.tick + i;
                    s.maximum = s.trough = x;
                    s.before = s.previous;
                    s.afterSeen = false;
                    s.phase = true;
                } else {
                    s.trough = x < s.trough ? x : s.trough;
                }
            } else if (x > s.maximum) {
                s.candidateTick = s.tick + i;
                s.maximum = x;
                s.before = s.previous;
                s.afterSeen = false;
                s.trough = s.maximum;
            } else {
                s.trough = x < s.trough ? x : s.trough;
                if (!s.afterSeen) {
                    s.after = x;
                    s.afterSeen = true;
                }
                if (static_cast<double>(x) + threshold <= static_cast<double>(s.maximum)) {
                    s.peakValue = s.maximum;
                    s.peakTick = s.candidateTick;
                    s.offset = ParabolaVertex(s.before, s.peakValue, s.after);
                    s.phase = false;
                    confirmed = true;
                }
            }
            s.previous = x;
            if (confirmed) {
                ++i;
                break;
            }
        }
    }
    // The tick still stands at the start of the stretch, because candidate ticks are computed from
    // it plus i; Run adds used afterwards.
    m_state = s;
    used = i;
    return confirmed;
}

int32_t PeakDetector::Run(int32_t softStop, int32_t hardStop)
{
    constexpr int32_t kLastTick = std::numeric_limits<int32_t>::max();
    DetectorState& s = m_state;
    if (!m_reader.EnsureBuffered())
        return kNoMoreData;
    if (s.initPending) {
        Reset(m_reader.Current());
        Step();
    }
    for (;;) {
        if (!m_reader.EnsureBuffered() || s.tick == kLastTick)
            return kNoMoreData;
        const int32_t tick = s.tick;
        if (hardStop >= 0 && tick >= hardStop)
            return kHardStop;
        // A rise whose maximum lies before the soft stop is followed beyond it: with a stop at
        // 1000 and the maximum at 990, reading goes on until, say, the peak is confirmed, a higher
        // maximum at 1000 or later takes over, or the hard stop is reached.
        if (softStop >= 0 && tick >= softStop && !(s.OpenRise() && s.candidateTick < softStop))
            return kSoftStop;
        // The mask must be a power of two less one for this to hold at each multiple of the
        // period. If the window's range stayed under the threshold, the detector restarts and
        // reports an event without a value.
        if ((tick & m_periodMask) == 0) {
            const float x = m_reader.Current();
            if (static_cast<double>(s.windowMax) - static_cast<double>(s.windowMin) < m_threshold) {
                Reset(x);
                s.peakValue = NoValueFloat();
                Step();
                return kEventReady;
            }
            s.windowMax = s.windowMin = x;
        }
        // The samples up to the next stop, period boundary or buffer end need no checks.
        int64_t limit = m_reader.EndPointer() - m_reader.CurrentPointer();
        limit = std::min<int64_t>(limit, int64_t{kLastTick} - tick);
        // With a mask of 15 and tick 20 this allows 16 - 4 = 12 samples, up to the boundary at 32.
        limit = std::min<int64_t>(limit, int64_t{m_periodMask} + 1 - (tick & m_periodMask));
        if (hardStop >= 0)
            limit = std::min<int64_t>(limit, int64_t{hardStop} - tick);
        if (softStop >= 0)
            limit = tick >= softStop ? 1 : std::min<int64_t>(limit, int64_t{softStop} - tick);
        int32_t used = 0;
        const bool event = RunStretch(m_reader.CurrentPointer(), static_cast<int32_t>(limit), used);
        s.tick += used;
        m_reader.SkipBuffered(used);
        if (event)
            return kEventReady;
    }
}

bool PeakDetector::SeekReader()
{
    if (m_state.tick < 0)
        return false;
    // Each round either reaches the tick or moves; a source that neither moves nor delivers
    // has ended.
    for (int rounds = 0; rounds < 1 << 20; ++rounds) {
        const int64_t position = m_reader.Position();
        if (position == m_state.tick)
            return true;
        // A move may fall short, so each round asks again for the distance that remains.
        const int64_t moved = m_reader.MoveBy(m_state.tick - position);
        if (m_reader.Position() == m_state.tick)
            return true;
        if (moved == 0 && !m_reader.EnsureBuffered())
            return false;
    }
    return false;
}

// The minimum period counts from the last accepted peak, as a refused one does not change
// previousPeakTick: with 100 ticks and a peak at 1000, one at 1080 is refused and one at 1110
// accepted. An event without a value sets it to 0, so the next peak is taken whatever its
// distance.
bool AcceptPeak(DetectorState& state, int32_t minPeriodTicks)
{
    if (IsNoValue(state.peakValue)) {
        state.previousPeakTick = 0;
        return true;
    }
    if (minPeriodTicks > 0 && state.previousPeakTick >= 1 &&
        int64_t{state.peakTick} - state.previousPeakTick < minPeriodTicks)
        return false;
    state.previousPeakTick = state.peakTick;
    return true;
}

// Rounds to the nearest tick, halves upwards: 1.125 s at 0.25 s per tick is 4.5 and gives 5. The
// clamp must precede the cast, since casting a double outside the int32_t range is undefined.
int32_t TicksOf(double seconds, double secsPerTick)
{
    const double ticks = std::floor(seconds / secsPerTick + 0.5);
    if (std::isnan(ticks))
        return 0;
    return static_cast<int32_t>(std::clamp<double>(ticks, std::numeric_limits<int32_t>::min(),
                                                   std::numeric_limits<int32_t>::max()));
}

// Zero, negative and NaN times give -1. A positive time under half a tick gives 0 and stays
// distinct from that.
int32_t ResetTicksOf(double resetTime, double secsPerTick)
{
    if (!(resetTime > 0))
        return -1;
    return std::max(TicksOf(resetTime, secsPerTick), 0);
}

} // namespace PeakCycEnum
