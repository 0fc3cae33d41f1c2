/*
 * Finds peaks in recorded samples and remembers them, so that later searches read stored peaks
 * instead of samples. A PeakCycCursor is configured first, which picks a channel cache by source
 * text and settings; StartRecord then sets the reader, and NextPeak asks the record's cache, which
 * extends its scan as far as the search needs. Caches with the same source and settings are shared
 * through a coordinator that hangs on the recording and empties or moves the affected records when
 * data change. The number of stored peaks is counted over all caches and can be limited.
 */
#include "calc/peaks/PeakCaches.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

#include "base/zxml/ZXML.h"
#include "calc/framework/SimpleUnknown.h"
#include "calc/parser/CalcParser.h"
#include "framework/client/QuonAccess.h"

namespace PeakCycEnum {

namespace {

constexpr int32_t kLastTick = std::numeric_limits<int32_t>::max();
constexpr int32_t kDefaultSlots = 12;
constexpr std::time_t kUnusedSeconds = 300;
constexpr size_t kPruneFrom = 4;
constexpr uint32_t kRawChangeBit = 1u << 28;
// Answers the object itself, for this module's own calls.
constexpr IID kCoordinatorObjectIid = MakeGuid("A3F1C2D4-6B7E-4F10-9C2A-5D8E7B6A4C31");

// Adds in 64 bits and clamps, so a scan target near the end of the tick range stays at 2147483647
// instead of wrapping to a negative tick.
int32_t SaturatedAdd(int32_t a, int64_t b)
{
    return static_cast<int32_t>(std::clamp<int64_t>(int64_t{a} + b, std::numeric_limits<int32_t>::min(), kLastTick));
}

// A negative eventLimit means no limit. liveEvents is the sum of m_eventCount over the living
// record caches, which is why copying, moving and destroying a cache has to keep both in step.
struct CacheLimits {
    PeakCacheClock clock;
    int64_t eventLimit = -1;
    int64_t liveEvents = 0;
};

CacheLimits& Limits()
{
    static CacheLimits limits;
    return limits;
}

std::time_t Now() { return Limits().clock ? Limits().clock() : std::time(nullptr); }

} // namespace

PeakCacheClock SetPeakCacheClock(PeakCacheClock clock) { return std::exchange(Limits().clock, std::move(clock)); }

int64_t SetPeakCacheEventLimit(int64_t limit) { return std::exchange(Limits().eventLimit, limit); }

// ---- record cache -------------------------------------------------------------------------

PeakCycRecordCache::PeakCycRecordCache(int32_t record) : m_record(record)
{
    DetectionChunk fresh;
    m_chunks.push_back(fresh);
}

PeakCycRecordCache::PeakCycRecordCache(const PeakCycRecordCache& other)
    : m_chunks(other.m_chunks), m_buckets(other.m_buckets), m_periodBits(other.m_periodBits),
      m_periodSize(other.m_periodSize), m_periodMask(other.m_periodMask), m_record(other.m_record),
      m_lastEventTick(other.m_lastEventTick), m_periodFor(other.m_periodFor)
{
    // Counts the copied peaks and can throw at the limit. The copy is not yet constructed then, so
    // its destructor does not run and the total stays right.
    Account(other.m_eventCount);
}

PeakCycRecordCache& PeakCycRecordCache::operator=(const PeakCycRecordCache& other)
{
    if (this == &other)
        return *this;
    // Copying first means that a throw leaves this object as it was. The swap hands the old peak
    // count to the copy, whose destructor takes it off the total: replacing 3 peaks by 5 adds 5,
    // then removes 3.
    PeakCycRecordCache copy(other);
    std::swap(m_chunks, copy.m_chunks);
    std::swap(m_buckets, copy.m_buckets);
    std::swap(m_eventCount, copy.m_eventCount);
    m_lastEventTick = other.m_lastEventTick;
    m_periodFor = other.m_periodFor;
    m_periodBits = other.m_periodBits;
    m_periodSize = other.m_periodSize;
    m_periodMask = other.m_periodMask;
    m_record = other.m_record;
    return *this;
}

// The peaks change owner, so the total stays and the source's count becomes 0 for its destructor.
// The source is left without chunks, which FindPeak makes good on its next use.
PeakCycRecordCache::PeakCycRecordCache(PeakCycRecordCache&& other) noexcept
    : m_chunks(std::move(other.m_chunks)), m_buckets(std::move(other.m_buckets)), m_periodBits(other.m_periodBits),
      m_periodSize(other.m_periodSize), m_periodMask(other.m_periodMask), m_record(other.m_record),
      m_eventCount(std::exchange(other.m_eventCount, 0)), m_lastEventTick(std::exchange(other.m_lastEventTick, -1)),
      m_periodFor(other.m_periodFor)
{
}

PeakCycRecordCache& PeakCycRecordCache::operator=(PeakCycRecordCache&& other) noexcept
{
    if (this == &other)
        return *this;
    Limits().liveEvents -= m_eventCount;
    m_chunks = std::move(other.m_chunks);
    m_buckets = std::move(other.m_buckets);
    m_periodBits = other.m_periodBits;
    m_periodSize = other.m_periodSize;
    m_periodMask = other.m_periodMask;
    m_record = other.m_record;
    m_eventCount = std::exchange(other.m_eventCount, 0);
    m_lastEventTick = std::exchange(other.m_lastEventTick, -1);
    m_periodFor = other.m_periodFor;
    return *this;
}

PeakCycRecordCache::~PeakCycRecordCache() { Limits().liveEvents -= m_eventCount; }

// Checks the limit before changing either count, so a throw leaves both untouched. With a limit of
// 100 and 99 live peaks, one more passes and the next throws std::bad_alloc.
void PeakCycRecordCache::Account(int64_t events)
{
    CacheLimits& limits = Limits();
    if (events > 0 && limits.eventLimit >= 0 && limits.liveEvents + events > limits.eventLimit)
        throw std::bad_alloc();
    limits.liveEvents += events;
    m_eventCount += events;
}

void PeakCycRecordCache::Empty()
{
    Limits().liveEvents -= m_eventCount;
    m_eventCount = 0;
    m_lastEventTick = -1;
    m_buckets.clear();
    m_chunks.clear();
    m_chunks.push_back(DetectionChunk{});
}

void PeakCycRecordCache::SetPeriod(int32_t resetTicks)
{
    // Asked before every search: the logarithm only when the reset ticks change.
    if (resetTicks == m_periodFor && m_periodFor != kPeriodUnset)
        return;
    m_periodFor = resetTicks;
    int32_t bits = 20;
    if (resetTicks >= 0) {
        // 0 to 4095 reset ticks give 12 bits; ln(0) is never taken.
        bits = resetTicks > 0 ? static_cast<int32_t>(std::log(static_cast<double>(resetTicks)) * 1.442695041) + 1 : 12;
        // The factor above is 1 / ln 2, so the bits are log2 plus one: 5000 ticks give 12.29,
        // hence 13 bits and a period of 8192 ticks, longer than the reset time. The upper bound of
        // 30 keeps the shift below within int32_t.
        bits = std::clamp(bits, 12, 30);
    }
    m_periodBits = bits;
    m_periodSize = 1 << bits;
    m_periodMask = m_periodSize - 1;
}

// Returns -1 if the tick lies before the first chunk. Relies on the chunks being sorted by start;
// InsertChunk keeps that order.
int32_t PeakCycRecordCache::ChunkAtOrBefore(int32_t tick) const
{
    // Most searches read on at the end of what is scanned.
    if (!m_chunks.empty() && tick >= m_chunks.back().start)
        return static_cast<int32_t>(m_chunks.size()) - 1;
    auto after = std::upper_bound(m_chunks.begin(), m_chunks.end(), tick,
                                  [](int32_t t, const DetectionChunk& c) { return t < c.start; });
    return static_cast<int32_t>(after - m_chunks.begin()) - 1;
}

int32_t PeakCycRecordCache::ChunkIndexAt(int32_t tick) const
{
    const int32_t at = ChunkAtOrBefore(tick);
    if (at < 0 || tick >= m_chunks[static_cast<size_t>(at)].End())
        return -1;
    return at;
}

int32_t PeakCycRecordCache::KnownUntil(int32_t tick) const
{
    const int32_t at = ChunkAtOrBefore(tick);
    return at < 0 ? 0 : m_chunks[static_cast<size_t>(at)].KnownUntil();
}

bool PeakCycRecordCache::HasEventFrom(int32_t tick) const { return m_eventCount > 0 && tick <= m_lastEventTick; }

// Peaks lie in buckets of kBucketTicks ticks, sorted within each, so a search touches few of them.
// A peak whose tick is stored already is dropped before it is counted, so the limit cannot refuse
// a duplicate.
void PeakCycRecordCache::AddPeak(const DetectorState& state)
{
    if (state.peakTick < 0)
        return;
    const auto bucketIndex = static_cast<size_t>(state.peakTick / kBucketTicks);
    auto byTick = [](const PeakEntry& e, int32_t t) { return e.tick < t; };
    if (bucketIndex < m_buckets.size()) {
        const auto& bucket = m_buckets[bucketIndex];
        auto at = std::lower_bound(bucket.begin(), bucket.end(), state.peakTick, byTick);
        if (at != bucket.end() && at->tick == state.peakTick)
            return;
    }
    // Counted first, so that the limit is checked before memory is taken; the catch block below
    // undoes the count if the insertion fails.
    Account(1);
    try {
        if (bucketIndex >= m_buckets.size())
            m_buckets.resize(bucketIndex + 10);
        auto& bucket = m_buckets[bucketIndex];
        auto at = std::lower_bound(bucket.begin(), bucket.end(), state.peakTick, byTick);
        bucket.insert(at, PeakEntry{state.peakTick, state.offset, state.peakValue});
        m_lastEventTick = std::max(m_lastEventTick, state.peakTick);
    } catch (...) {
        Limits().liveEvents -= 1;
        m_eventCount -= 1;
        throw;
    }
}

// The new chunk goes behind those that start at or before the tick. Chunk indices and references
// taken before the call may no longer fit, since later chunks move up by one.
int32_t PeakCycRecordCache::InsertChunk(int32_t tick)
{
    auto after = std::upper_bound(m_chunks.begin(), m_chunks.end(), tick,
                                  [](int32_t t, const DetectionChunk& c) { return t < c.start; });
    DetectionChunk chunk;
    chunk.state = DetectorState::FreshAt(tick);
    chunk.start = tick;
    return static_cast<int32_t>(m_chunks.insert(after, chunk) - m_chunks.begin());
}

// Answers from stored peaks alone, within the half-open range from low to high. False can mean
// that no peak is there or that the scan has not got so far; FindPeak tells the two apart by
// KnownUntil.
bool PeakCycRecordCache::LookUp(int32_t chunk, int32_t t, bool forward, int32_t lower, int32_t upper,
                                PeakEntry* found) const
{
    if (chunk < 0)
        return false;
    const DetectionChunk& c = m_chunks[static_cast<size_t>(chunk)];
    const int32_t known = c.KnownUntil();
    // Also holds for a backward search: an unsettled stretch before t may still yield a later peak
    // than the stored ones.
    if (t >= known)
        return false;
    const int32_t low = std::max(lower, c.start);
    const int32_t high = std::min(upper, known);
    if (low >= high)
        return false;
    auto byTick = [](const PeakEntry& e, int32_t tick) { return e.tick < tick; };
    if (forward) {
        const int32_t from = std::max(t, low);
        for (size_t b = static_cast<size_t>(from / kBucketTicks);
             b < m_buckets.size() && static_cast<int64_t>(b) * kBucketTicks < high; ++b) {
            const auto& bucket = m_buckets[b];
            auto at = std::lower_bound(bucket.begin(), bucket.end(), from, byTick);
            if (at != bucket.end()) {
                if (at->tick >= high)
                    return false;
                *found = *at;
                return true;
            }
        }
        return false;
    }
    const int32_t from = std::min(t, high - 1);
    if (from < low)
        return false;
    for (int64_t b = std::min<int64_t>(from / kBucketTicks, static_cast<int64_t>(m_buckets.size()) - 1);
         b >= 0 && (b + 1) * kBucketTicks > low; --b) {
        const auto& bucket = m_buckets[static_cast<size_t>(b)];
        // The entry before the first later one is the last peak at or before the start tick.
        auto at = std::upper_bound(bucket.begin(), bucket.end(), from,
                                   [](int32_t tick, const PeakEntry& e) { return tick < e.tick; });
        if (at != bucket.begin()) {
            --at;
            if (at->tick < low)
                return false;
            *found = *at;
            return true;
        }
    }
    return false;
}

// Tries the stored peaks first and scans when they cannot settle the answer. kNoneWithin means
// that the range was searched through without a peak, kNoData that the data do not reach far
// enough, and kBeforeStart that t is negative.
int32_t PeakCycRecordCache::FindPeak(int32_t t, bool forward, int32_t lower, int32_t upper, PeakEntry* found,
                                     const DetectionContext& context)
{
    SetPeriod(context.resetTicks);
    if (m_chunks.empty())
        Empty(); // a cache whose contents moved elsewhere starts afresh
    const DetectionChunk& last = m_chunks.back();
    // Past the end of a finished record there is nothing ahead; a backward search starts at the
    // last scanned tick instead.
    if (last.final && t >= last.End()) {
        if (forward || lower >= last.End())
            return kNoData;
        t = last.End() - 1;
    }
    if (t < 0)
        return kBeforeStart;
    if (!EnsureRange(t, context))
        return kNoData;
    int32_t c = ChunkIndexAt(t);
    if (c < 0)
        c = ChunkAtOrBefore(t);
    if (LookUp(c, t, forward, lower, upper, found))
        return kFound;
    if (forward) {
        if (m_chunks[static_cast<size_t>(c)].KnownUntil() >= upper)
            return kNoneWithin;
        for (;;) {
            const bool extended = Extend(c, SaturatedAdd(m_chunks[static_cast<size_t>(c)].End(), kScanStep), context);
            // The lookup follows even if the extension failed, since peaks may have been stored
            // before the data ran out.
            if (LookUp(c, t, true, lower, upper, found))
                return kFound;
            if (m_chunks[static_cast<size_t>(c)].KnownUntil() >= upper)
                return kNoneWithin;
            if (!extended)
                return kNoData;
        }
    }
    if (lower >= m_chunks[static_cast<size_t>(c)].start && t < m_chunks[static_cast<size_t>(c)].KnownUntil())
        return kNoneWithin;
    // Settles the stretch up to t first: the nearest peak before t cannot be named while samples
    // before t are unread.
    while (t >= m_chunks[static_cast<size_t>(c)].KnownUntil()) {
        if (!Extend(c, SaturatedAdd(m_chunks[static_cast<size_t>(c)].End(), kScanStep), context))
            return kNoData;
        if (LookUp(c, t, false, lower, upper, found))
            return kFound;
    }
    while (lower < m_chunks[static_cast<size_t>(c)].start) {
        if (LookUp(c, t, false, lower, upper, found))
            return kFound;
        const int32_t oldStart = m_chunks[static_cast<size_t>(c)].start;
        // Goes back one scan step at a time, but not past lower, so that a near peak is found
        // without scanning the whole gap.
        const int32_t from = std::max(lower, SaturatedAdd(oldStart, -int64_t{kScanStep}));
        if (!EnsureRange(from, context))
            return kNoData;
        const int32_t before = ChunkAtOrBefore(from);
        // Scanning forward to the old start joins the earlier chunk with the later one. Indices
        // shift by that, so t's chunk is looked up again by tick.
        if (before < 0 || !Extend(before, oldStart, context))
            return kNoData;
        c = ChunkAtOrBefore(t);
        if (c < 0)
            return kNoData;
    }
    return LookUp(c, t, false, lower, upper, found) ? kFound : kNoneWithin;
}

// Makes the scan reach t, either by extending the chunk before it or, when t is far off, by
// starting a new chunk nearby. The unscanned gap stays and is filled if a backward search needs
// it.
bool PeakCycRecordCache::EnsureRange(int32_t t, const DetectionContext& context)
{
    const int32_t at = ChunkAtOrBefore(t);
    if (at < 0)
        return false;
    const int64_t e = m_chunks[static_cast<size_t>(at)].End();
    if (t < e)
        return true;
    if (int64_t{t} - e > kResyncDistance) {
        // Far beyond what is scanned: detection resynchronises a few windows before t.
        const int64_t mask = m_periodMask;
        // g starts the period that holds t and h the one before. With 4096 ticks per period and t
        // = 10000, g is 8192 and h is 4096; in the first period h is negative and fails the test
        // for h > 0.
        const int64_t g = int64_t{t} & ~mask;
        const int64_t h = (g - 1) & ~mask;
        DetectorState peak;
        bool found = false;
        int64_t l = t;
        // Tries starts further and further back from t, by 1, 3, 9 more scan steps, until a peak
        // is found. It stops at g, or once the distance to the scanned end is no more than twice
        // the distance gone back, where plain extension costs little more.
        for (int64_t m = 1; l != g && (l - e) > 2 * (t - l); m *= 3) {
            l = std::max(g, l - m * kScanStep);
            if (FindPeakFrom(static_cast<int32_t>(l), t, context, &peak)) {
                found = true;
                break;
            }
        }
        if (!found && h > 0 && (h - e) > (g - h)) {
            // A full period without a swing of threshold size lets detection start afresh at g,
            // whatever came before.
            if (IsQuietPeriod(static_cast<int32_t>(h), context)) {
                const int32_t index = InsertChunk(static_cast<int32_t>(g));
                DetectorState gap = DetectorState::FreshAt(static_cast<int32_t>(g));
                gap.peakTick = gap.candidateTick = static_cast<int32_t>(g);
                // The entry at g has no value and marks the gap, so searches can find the restart
                // point like a peak.
                gap.peakValue = NoValueFloat();
                AddPeak(gap);
                m_chunks[static_cast<size_t>(index)].state = DetectorState::FreshAt(static_cast<int32_t>(g));
            } else {
                int64_t u = g - 1;
                // The previous period was not found quiet, so a peak in it can serve as the
                // starting point; the starts go back by 1, 5, 25 more scan steps, at most to h.
                for (int64_t factor = 1; u != h; factor *= 5) {
                    u = std::max(h, u - factor * kScanStep);
                    if (FindPeakFrom(static_cast<int32_t>(u), static_cast<int32_t>(g - 1), context, &peak)) {
                        found = true;
                        break;
                    }
                }
            }
        }
        if (found) {
            const int32_t index = InsertChunk(peak.peakTick);
            m_chunks[static_cast<size_t>(index)].state = peak;
            AddPeak(peak);
        }
    }
    const int32_t from = ChunkAtOrBefore(t);
    if (from < 0)
        return false;
    if (t < m_chunks[static_cast<size_t>(from)].End())
        return true;
    return Extend(from, t, context);
}

// Works on a state of its own, so a failed try leaves the chunks untouched. It reports the first
// accepted peak after the anchor, not the anchor itself.
bool PeakCycRecordCache::FindPeakFrom(int32_t from, int32_t to, const DetectionContext& context,
                                      DetectorState* result)
{
    DetectorState state = DetectorState::FreshAt(from);
    PeakDetector detector(state, *context.reader, context.threshold, m_periodMask);
    if (!detector.SeekReader())
        return false;
    bool reference = false;
    while (detector.Run(-1, to) == kEventReady) {
        const bool gap = IsNoValue(state.peakValue);
        if (!reference) {
            // The first peak only anchors MinPeriod for the ones after it.
            reference = true;
            state.previousPeakTick = gap ? 0 : state.peakTick;
            continue;
        }
        // Here every peak found, kept or not, becomes the previous one.
        const bool accepted = AcceptPeak(state, context.minPeriodTicks);
        // Set before the state is copied out, so the chunk that starts from it measures MinPeriod
        // from this peak.
        state.previousPeakTick = gap ? 0 : state.peakTick;
        if (accepted) {
            *result = state;
            return true;
        }
    }
    return false;
}

// Scans the chunk towards target, storing accepted peaks, and merges it with chunks it runs into.
// False means that the index is bad or the reader cannot go on; peaks found up to then stay
// stored.
bool PeakCycRecordCache::Extend(int32_t index, int32_t target, const DetectionContext& context)
{
    if (index < 0 || static_cast<size_t>(index) >= m_chunks.size())
        return false;
    {
        DetectorState& state = m_chunks[static_cast<size_t>(index)].state;
        PeakDetector seeker(state, *context.reader, context.threshold, m_periodMask);
        if (!seeker.SeekReader()) {
            // Only the last chunk can mark the end of the record, and only if the reader reports
            // something other than S_OK; with S_OK a later call may try again.
            if (static_cast<size_t>(index) + 1 == m_chunks.size() && !context.reader->EnsureBuffered() &&
                context.reader->LastResult() != S_OK)
                m_chunks.back().final = true;
            return false;
        }
    }
    for (;;) {
        auto& chunk = m_chunks[static_cast<size_t>(index)];
        // The stop is exclusive, so target itself is scanned with target + 1. It may not pass the
        // start of the next chunk, whose samples are scanned already.
        int32_t hardStop = SaturatedAdd(target, 1);
        const bool hasNext = static_cast<size_t>(index) + 1 < m_chunks.size();
        if (hasNext)
            hardStop = std::min(hardStop, m_chunks[static_cast<size_t>(index) + 1].start);
        PeakDetector detector(chunk.state, *context.reader, context.threshold, m_periodMask);
        const int32_t result = detector.Run(-1, hardStop);
        if (result == kEventReady) {
            // AcceptPeak gets a copy, and only previousPeakTick goes back into the chunk, so the
            // scan state is otherwise as the detector left it.
            DetectorState candidate = chunk.state;
            if (AcceptPeak(candidate, context.minPeriodTicks))
                AddPeak(candidate);
            chunk.state.previousPeakTick = candidate.previousPeakTick;
            continue;
        }
        if (result == kHardStop) {
            if (chunk.End() > target)
                return true;
            if (!hasNext)
                return true;
            // The chunk reached the next one: the two become one.
            auto next = m_chunks.begin() + index + 1;
            // Taking over the next chunk's state moves the scan to where that chunk stopped; its
            // peaks are in the buckets already. The reader still stands at the join, hence the
            // SeekReader before going on.
            chunk.state = next->state;
            chunk.final = next->final;
            m_chunks.erase(next);
            auto& merged = m_chunks[static_cast<size_t>(index)];
            if (merged.End() > target)
                return true;
            PeakDetector seeker(merged.state, *context.reader, context.threshold, m_periodMask);
            if (!seeker.SeekReader())
                return false;
            continue;
        }
        if (static_cast<size_t>(index) + 1 == m_chunks.size() && !context.reader->EnsureBuffered() &&
            context.reader->LastResult() != S_OK)
            chunk.final = true;
        return false;
    }
}

// Reads one whole period from first and answers true if highest minus lowest stays under the
// threshold. Samples that are not finite are skipped, so a period made of nothing else counts as
// quiet; one cut short by the end of the data does not.
bool PeakCycRecordCache::IsQuietPeriod(int32_t first, const DetectionContext& context)
{
    DetectorState probe = DetectorState::FreshAt(first);
    PeakDetector seeker(probe, *context.reader, context.threshold, m_periodMask);
    if (!seeker.SeekReader())
        return false;
    SampleReader& reader = *context.reader;
    const double threshold = PeakDetector::RaisedThreshold(context.threshold);
    float lowest = std::numeric_limits<float>::quiet_NaN();
    float highest = lowest;
    for (int64_t i = 0; i < m_periodSize; ++i) {
        if (!reader.EnsureBuffered())
            return false;
        const float x = reader.Current();
        reader.Advance();
        if (!std::isfinite(x))
            continue;
        if (!std::isfinite(lowest)) {
            lowest = highest = x;
            continue;
        }
        lowest = std::min(lowest, x);
        highest = std::max(highest, x);
        if (static_cast<double>(highest) - static_cast<double>(lowest) >= threshold)
            return false;
    }
    return true;
}

// ---- channel cache ------------------------------------------------------------------------

PeakCycChannelCache::PeakCycChannelCache(int32_t slots)
{
    for (int32_t i = 0; i < slots; ++i)
        m_slots.emplace_back(i);
}

// Grows with some room: record 20 asks for 28 slots. SlotCount is read before each new slot is
// added, so a slot's record number equals its index.
void PeakCycChannelCache::EnsureRecordSlots(int32_t record)
{
    if (record < SlotCount())
        return;
    const int64_t wanted = int64_t{record} + 8;
    while (static_cast<int64_t>(m_slots.size()) < wanted)
        m_slots.emplace_back(SlotCount());
}

void PeakCycChannelCache::EmptyRecords(int32_t first, int32_t end)
{
    const int32_t from = std::max(first, 0);
    const int32_t to = std::min(end, SlotCount());
    for (int32_t r = from; r < to; ++r)
        m_slots[static_cast<size_t>(r)].Empty();
}

// Records come and go at the end of the old count. From 5 to 7 records, two empty slots go in at
// index 5; from 7 to 5, slots 5 and 6 are removed. The slots behind them move, which is why the
// loop at the end numbers them again.
void PeakCycChannelCache::ChangeRecordCount(int32_t oldCount, int32_t newCount)
{
    const int32_t slots = SlotCount();
    if (oldCount == newCount || (oldCount >= slots && newCount >= slots) || oldCount < 0 || newCount < 0)
        return;
    if (newCount > oldCount) {
        const int32_t at = std::min(oldCount, slots);
        m_slots.insert(m_slots.begin() + at, static_cast<size_t>(newCount - oldCount), PeakCycRecordCache());
    } else {
        const int32_t from = std::min(newCount, slots);
        const int32_t to = std::min(oldCount, slots);
        m_slots.erase(m_slots.begin() + from, m_slots.begin() + to);
    }
    for (int32_t i = 0; i < SlotCount(); ++i)
        m_slots[static_cast<size_t>(i)].SetRecord(i);
}

// ---- coordinator --------------------------------------------------------------------------

class PeakCycSharedCacheCoordinator final : public SimpleUnknownImp2<IKymarDataChildData, IPeakCycCoordinator> {
public:
    // What one listed cache was made for. It is shared when key, text and settings agree; channels
    // decides which channel changes empty it.
    struct Entry {
        std::shared_ptr<PeakCycChannelCache> cache;
        uint32_t key = 0;
        int32_t channel = -1;
        bool rawSource = false;
        std::time_t lastUse = 0;
        // What the hash stands for: compared before a cache is shared.
        std::u16string text;
        double minHeight = 0;
        double minPeriod = 0;
        int32_t resetKey = 0;
        std::vector<SourceChannel> channels;
    };

    PeakCycSharedCacheCoordinator() = default;

    // Under the private id the caller gets the object itself, with a reference it must release
    // like any other; CoordinatorObject does so at once.
    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        if (object && riid == kCoordinatorObjectIid) {
            *object = this;
            AddRef();
            return S_OK;
        }
        return SimpleUnknownImp2::QueryInterface(riid, object);
    }

    // IKymarDataChildData
    HRESULT GetClassId(int32_t* id) override
    {
        if (!id)
            return E_POINTER;
        *id = ChildClassId();
        return S_OK;
    }
    // The copy starts without entries and with no option bits; only the failed mark goes over, so
    // caches are built anew for the other recording.
    HRESULT CloneFor(IUnknown* recording, IKymarDataChildData** copy) override
    {
        if (!copy)
            return E_POINTER;
        *copy = nullptr;
        auto* made = new (std::nothrow) PeakCycSharedCacheCoordinator();
        if (!made)
            return E_OUTOFMEMORY;
        made->failed = failed;
        made->recording = nullptr;
        if (recording)
            recording->QueryInterface(IKymarData2::iid, reinterpret_cast<void**>(&made->recording));
        if (made->recording)
            made->recording->Release();
        *copy = made;
        return S_OK;
    }
    HRESULT DataChanged(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t first, int32_t end) override
    {
        if (end - 1 < first)
            return S_OK;
        for (auto& entry : entries)
            entry.cache->EmptyRecords(first, end);
        return S_OK;
    }
    HRESULT RecordCountChanged(int32_t, int32_t oldCount, int32_t newCount) override
    {
        for (auto& entry : entries)
            entry.cache->ChangeRecordCount(oldCount, newCount);
        return S_OK;
    }
    HRESULT ChannelChanged(int32_t, uint32_t flags, int32_t channel, int32_t, int32_t, int32_t, int32_t, int32_t,
                           int32_t first, int32_t end) override
    {
        if (end - 1 < first)
            return S_OK;
        const bool rawChange = (flags & kRawChangeBit) != 0;
        // A channel without its own calculation shows its raw data, so a raw change affects the
        // computed reading too. With a calculation, only raw sources are emptied here.
        const bool computedToo = rawChange && !HasOwnCalculation(channel);
        for (auto& entry : entries) {
            for (const SourceChannel& source : entry.channels) {
                if (source.channel != channel)
                    continue;
                if ((rawChange && (source.raw || computedToo)) || (!rawChange && !source.raw)) {
                    entry.cache->EmptyRecords(first, end);
                    break;
                }
            }
        }
        return S_OK;
    }

    // IPeakCycCoordinator
    HRESULT GetOptionBits(int32_t* bits) override
    {
        if (!bits)
            return E_POINTER;
        *bits = optionBits;
        return S_OK;
    }
    HRESULT SetOptionBits(int32_t bits) override
    {
        optionBits = bits;
        return S_OK;
    }
    HRESULT TestOptionBits(int32_t bits, VARIANT_BOOL* any) override
    {
        if (!any)
            return E_POINTER;
        *any = (optionBits & bits) != 0 ? -1 : 0;
        return S_OK;
    }
    // Only the low 16 bits of set count, so 0x10000 clears the bits and -1 sets them. SetFailed
    // reads its value the same way.
    HRESULT ChangeOptionBits(int32_t bits, int32_t set) override
    {
        if ((set & 0xFFFF) != 0)
            optionBits |= bits;
        else
            optionBits &= ~bits;
        return S_OK;
    }
    HRESULT SetFailed(int32_t value) override
    {
        failed = (value & 0xFFFF) != 0;
        return S_OK;
    }
    HRESULT GetFailed(VARIANT_BOOL* answer) override
    {
        if (!answer)
            return E_POINTER;
        *answer = failed ? -1 : 0;
        return S_OK;
    }
    HRESULT EmptyChannel(int32_t channel) override
    {
        for (auto& entry : entries)
            for (const SourceChannel& source : entry.channels)
                if (source.channel == channel) {
                    entry.cache->EmptyRecords(0, entry.cache->SlotCount());
                    break;
                }
        return S_OK;
    }

    // The dynamic id fills the upper 16 bits, so 5 gives 0x50000; the low half stays free for the
    // class number that CoordinatorOf adds. Without a factory the id is 0.
    static int32_t ChildClassId()
    {
        unsigned short dynamic = 0;
        if (IDynamicIdFactory* ids = GetDynamicIdFactory())
            ids->GetDynamicId(&kPeakCycFamily, &dynamic);
        return static_cast<int32_t>(static_cast<uint32_t>(dynamic) << 16);
    }

    // A calculation that cannot be reached counts as none, and a raw change then empties the
    // computed sources as well.
    bool HasOwnCalculation(int32_t channel) const
    {
        if (!recording)
            return false;
        Kel::COMPtr<IKymarSetCalcData> calc;
        if (FAILED(recording->GetSetCalcData(calc.ClearForOutput())) || !calc)
            return false;
        Kel::COMPtr<ICalculation> calculation;
        return SUCCEEDED(calc->GetChannelCalculation(channel, calculation.ClearForOutput())) && calculation;
    }

    // Not counted: the recording holds the coordinator.
    IKymarData2* recording = nullptr;
    std::vector<Entry> entries;
    bool failed = false;
    int32_t optionBits = 0;

private:
    ~PeakCycSharedCacheCoordinator() override = default;
};

IPeakCycCoordinator* NewCoordinator()
{
    auto* made = new (std::nothrow) PeakCycSharedCacheCoordinator();
    return made ? static_cast<IPeakCycCoordinator*>(made) : nullptr;
}

// Returns a borrowed pointer: the reference is released here, so the caller must hold face for as
// long as it uses the object. A coordinator that does not know the private id gives null.
PeakCycSharedCacheCoordinator* CoordinatorObject(IPeakCycCoordinator* face)
{
    if (!face)
        return nullptr;
    void* object = nullptr;
    if (FAILED(face->QueryInterface(kCoordinatorObjectIid, &object)) || !object)
        return nullptr;
    auto* coordinator = static_cast<PeakCycSharedCacheCoordinator*>(object);
    coordinator->Release();
    return coordinator;
}

// Finds the coordinator among the recording's child data and makes one only if create is set. The
// result can be empty, and GetChannelCache then works without sharing.
Kel::COMPtr<IPeakCycCoordinator> CoordinatorOf(IKymarData2* recording, bool create)
{
    Kel::COMPtr<IPeakCycCoordinator> coordinator;
    if (!recording)
        return coordinator;
    Kel::COMPtr<IKymarSetCalcData> calc;
    if (FAILED(recording->GetSetCalcData(calc.ClearForOutput())) || !calc)
        return coordinator;
    const int32_t id = PeakCycSharedCacheCoordinator::ChildClassId();
    Kel::COMPtr<IUnknown> child;
    if (calc->FindChildData(0, id, child.ClearForOutput()) == S_OK && child) {
        child->QueryInterface(IPeakCycCoordinator::iid, coordinator.ClearForOutputVoid());
        if (auto* object = create ? CoordinatorObject(coordinator.get()) : nullptr)
            object->recording = recording;
        return coordinator;
    }
    if (!create)
        return coordinator;
    Kel::COMPtr<IPeakCycCoordinatorCreator> creator;
    if (IObjectFactory* factory = GetObjectFactory())
        factory->GetClassObject(static_cast<TQuonId>(static_cast<uint32_t>(id)) + kPeakCycClassNumber,
                                IPeakCycCoordinatorCreator::iid, creator.ClearForOutputVoid());
    if (creator)
        creator->CreateCoordinator(coordinator.ClearForOutput());
    else
        coordinator.Attach(NewCoordinator());
    if (!coordinator)
        return coordinator;
    if (auto* object = CoordinatorObject(coordinator.get()))
        object->recording = recording;
    Kel::COMPtr<IKymarDataChildData> face;
    coordinator->QueryInterface(IKymarDataChildData::iid, face.ClearForOutputVoid());
    if (face)
        calc->AddChildData(0, face.get());
    return coordinator;
}

// An empty text or one that does not parse gives an empty list. Sources with a negative channel
// are left out, and repeated ones are listed once per raw state, so Ch2*Ch2+Ch1 gives two entries.
std::vector<SourceChannel> SourceChannelsOf(const std::u16string& sourceText)
{
    std::vector<SourceChannel> channels;
    if (sourceText.empty())
        return channels;
    CalcParser::SymbolList symbols;
    Kel::String error;
    if (FAILED(CalcParser::ParseText(Kel::String(std::u16string_view(sourceText)), symbols, error)))
        return channels;
    for (const CalcParser::Symbol& symbol : symbols) {
        if (symbol->type != CalcParser::kChannel && symbol->type != CalcParser::kSource)
            continue;
        CalcParser::SourceInfo info;
        if (FAILED(symbol->GetSourceInfo(&info)) || info.channel < 0)
            continue;
        const SourceChannel source{info.channel, (info.requestFlags & 0xFF) == 1};
        if (std::none_of(channels.begin(), channels.end(), [&](const SourceChannel& known) {
                return known.channel == source.channel && known.raw == source.raw;
            }))
            channels.push_back(source);
    }
    return channels;
}

size_t ListedCacheCount(PeakCycSharedCacheCoordinator* coordinator)
{
    return coordinator ? coordinator->entries.size() : 0;
}

std::shared_ptr<PeakCycChannelCache> GetChannelCache(PeakCycSharedCacheCoordinator* coordinator,
                                                     const std::u16string& sourceText, double minHeight,
                                                     double minPeriod, double resetTime, int32_t* channel)
{
    // Blanks go and ASCII letters become lower case, so "Ch1 + Ch2" and "ch1+ch2" share a cache.
    std::u16string text;
    for (char16_t ch : sourceText) {
        if (ch < 0x80 && std::isspace(static_cast<unsigned char>(ch)))
            continue;
        text.push_back(ch < 0x80 ? static_cast<char16_t>(std::tolower(static_cast<unsigned char>(ch))) : ch);
    }
    const std::vector<SourceChannel> channels = SourceChannelsOf(sourceText);
    if (channel)
        *channel = channels.empty() ? -1 : channels.front().channel;
    // Without known channels or a coordinator the cache is private: it is not listed, so no later
    // call shares it and the coordinator's change notices do not reach it.
    if (channels.empty() || !coordinator)
        return std::make_shared<PeakCycChannelCache>(kDefaultSlots);
    // The reset time is compared in hundredths: 1.234 and 1.231 both become 123 and share a cache.
    // NaN becomes 0, and the clamp keeps the conversion to int32_t defined.
    const double scaledReset = std::floor(resetTime * 100 + 0.5);
    const int32_t resetKey =
        std::isnan(scaledReset)
            ? 0
            : static_cast<int32_t>(std::clamp<double>(scaledReset, std::numeric_limits<int32_t>::min(), kLastTick));
    uint32_t key = HashWideString(reinterpret_cast<const WCHAR*>(text.c_str()), 0);
    key = HashBytes(&minHeight, sizeof minHeight, key);
    key = HashBytes(&minPeriod, sizeof minPeriod, key);
    key = HashBytes(&resetKey, sizeof resetKey, key);
    const std::time_t now = Now();
    auto& entries = coordinator->entries;
    std::shared_ptr<PeakCycChannelCache> result;
    for (auto& entry : entries) {
        // The hash only sorts out quickly; text and settings are compared as well, as two keys may
        // collide. memcmp compares the bytes that were hashed, so a NaN setting finds its own
        // entry again.
        if (entry.key == key && entry.text == text && std::memcmp(&entry.minHeight, &minHeight, sizeof minHeight) == 0 &&
            std::memcmp(&entry.minPeriod, &minPeriod, sizeof minPeriod) == 0 && entry.resetKey == resetKey) {
            entry.lastUse = now;
            result = entry.cache;
            break;
        }
    }
    if (!result) {
        result = std::make_shared<PeakCycChannelCache>(kDefaultSlots);
        PeakCycSharedCacheCoordinator::Entry entry;
        entry.cache = result;
        entry.key = key;
        entry.channel = channels.front().channel;
        entry.rawSource = channels.front().raw;
        entry.lastUse = now;
        entry.text = text;
        entry.minHeight = minHeight;
        entry.minPeriod = minPeriod;
        entry.resetKey = resetKey;
        entry.channels = channels;
        entries.push_back(std::move(entry));
    }
    // Drops the longest unused cache that only the list holds, a use count of 1, and repeats while
    // at least 4 are listed. The cache about to be returned is also held by result and cannot go.
    // If the rest are in use or were used within 300 seconds, the list grows past 4.
    while (entries.size() >= kPruneFrom) {
        auto oldest = entries.end();
        for (auto at = entries.begin(); at != entries.end(); ++at)
            if (at->cache.use_count() == 1 && (oldest == entries.end() || at->lastUse < oldest->lastUse))
                oldest = at;
        if (oldest == entries.end() || now - oldest->lastUse < kUnusedSeconds)
            break;
        entries.erase(oldest);
    }
    return result;
}

// ---- cursor -------------------------------------------------------------------------------

PeakCycCursor::PeakCycCursor(const PeakCycCursor& other)
    : currentTick(other.currentTick), m_record(other.m_record), m_cache(other.m_cache), m_coordinator(nullptr),
      m_configured(other.m_configured), m_startPending(other.m_startPending), m_reader(nullptr),
      m_threshold(other.m_threshold), m_minPeriod(other.m_minPeriod), m_resetTime(other.m_resetTime),
      m_secsPerTick(other.m_secsPerTick), m_minPeriodTicks(other.m_minPeriodTicks), m_resetTicks(other.m_resetTicks),
      m_coordinatorRef(other.m_coordinatorRef), m_channel(other.m_channel)
{
}

// The cache is picked with the settings as given, while m_threshold is the raised height used for
// detection. The record is unset, so NextPeak finds nothing until StartRecord is called.
void PeakCycCursor::Configure(double minHeight, double minPeriod, double resetTime, const std::u16string& sourceText,
                              IPeakCycCoordinator* coordinator)
{
    m_threshold = PeakDetector::RaisedThreshold(minHeight);
    m_minPeriod = minPeriod;
    m_resetTime = resetTime;
    m_record = -1;
    currentTick = -1;
    m_coordinator = CoordinatorObject(coordinator);
    m_cache = GetChannelCache(m_coordinator, sourceText, minHeight, minPeriod, resetTime, &m_channel);
    m_coordinatorRef = Kel::COMPtr<IPeakCycCoordinator>(coordinator);
    m_configured = true;
}

// The tick counts depend on the length of a tick, so they are worked out for each record. The
// reader is kept as a plain pointer and must outlive the searches.
void PeakCycCursor::StartRecord(SampleReader* reader, double secsPerTick, int32_t record)
{
    m_reader = reader;
    m_record = record;
    m_secsPerTick = secsPerTick;
    if (m_cache && record >= 0)
        m_cache->EnsureRecordSlots(record);
    m_minPeriodTicks = TicksOf(m_minPeriod, secsPerTick);
    m_resetTicks = ResetTicksOf(m_resetTime, secsPerTick);
    currentTick = reader ? static_cast<int32_t>(std::clamp<int64_t>(reader->Position(), 0, kLastTick)) : 0;
    m_startPending = true;
}

PeakCycRecordCache* PeakCycCursor::RecordCache()
{
    if (!m_configured || !m_cache || m_record < 0)
        return nullptr;
    // Asked again, because ChangeRecordCount may have removed slots since StartRecord.
    m_cache->EnsureRecordSlots(m_record);
    return &m_cache->Slot(m_record);
}

DetectionContext PeakCycCursor::Context() const
{
    return DetectionContext{m_reader, m_threshold, m_minPeriodTicks, m_resetTicks};
}

bool PeakCycCursor::NextPeak(bool forward, int32_t lower, int32_t upper, PeakEntry* found)
{
    PeakCycRecordCache* cache = RecordCache();
    if (!cache || !m_reader || !m_reader->Bound())
        return false;
    // An upper limit below 0 is none.
    if (upper < 0)
        upper = kLastTick;
    const int32_t result = cache->FindPeak(currentTick, forward, lower, upper, found, Context());
    m_startPending = false;
    switch (result) {
    case kFound:
        // One tick past the peak, so the next call does not return it again: after a peak at 500
        // the search goes on at 501, or at 499 going back.
        currentTick = SaturatedAdd(found->tick, forward ? 1 : -1);
        return true;
    case kNoneWithin:
        currentTick = forward ? upper : lower;
        return false;
    case kNoData:
        currentTick = cache->KnownUntil(currentTick);
        return false;
    default:
        return false;
    }
}

int32_t PeakCycCursor::KnownUntil(int32_t tick)
{
    PeakCycRecordCache* cache = RecordCache();
    return cache ? cache->KnownUntil(tick) : 0;
}

// True while the last chunk is not final, even if no peak turns up later; after that only a stored
// peak at or after the position counts.
bool PeakCycCursor::MayHaveMore()
{
    PeakCycRecordCache* cache = RecordCache();
    if (!cache || cache->Chunks().empty())
        return false;
    const DetectionChunk& last = cache->Chunks().back();
    if (!last.final)
        return true;
    if (currentTick >= last.End())
        return false;
    return cache->HasEventFrom(currentTick);
}

// Dropping the cache lowers its use count, so that GetChannelCache may prune it. Configure has to
// be called before the next search.
void PeakCycCursor::Release()
{
    currentTick = -1;
    m_record = -1;
    m_configured = false;
    m_startPending = false;
    m_cache.reset();
    m_coordinatorRef.Reset();
    m_coordinator = nullptr;
}

} // namespace PeakCycEnum
