// Counting, converting, validating, ordering and stepping packed positions, and the
// per-segment queries and times.
#include <climits>
#include <cmath>

#include "app/data/recording/KymarMemData.h"
#include "app/data/recording/internal/SlotHelpers.h"
#include "base/errors/Errors.h"
#include "base/text/MemStreamBuf.h"

namespace Kymar {

using recording_detail::SetBool;

namespace {

// Shortest tick that OffsetRecordTickByTime will divide by; the limit also refuses the zero its
// lookup starts from.
constexpr double kMinSecsPerTick = 1e-7;

} // namespace

AllChan* KymarMemData::SegmentAt(uint32_t segment) const
{
    if (segment == kTemplateSegment)
        return m_template.get();
    return segment < m_segments.size() ? m_segments[segment].get() : nullptr;
}

// Binary search by first tick. With segments starting at 0, 100 and 250, tick 120 gives segment 1.
// If several segments start at the same tick, the last of them is chosen, which passes over empty
// ones. A tick before the first segment, or an empty list, gives kNoSegment.
uint32_t KymarMemData::SegmentOfTick(uint32_t tick) const
{
    const size_t count = m_segments.size();
    if (count == 0)
        return kNoSegment;
    // No upper limit is applied: a tick at or past the start of the last segment belongs to it,
    // even past its length.
    if (tick >= m_segments[count - 1]->m_firstTick)
        return static_cast<uint32_t>(count - 1);
    size_t lo = 0;
    size_t hi = count - 1;
    while (lo <= hi && hi < count) {
        const size_t mid = (lo + hi) / 2;
        if (tick < m_segments[mid]->m_firstTick) {
            // The indices are unsigned, so mid - 1 would wrap round at 0.
            if (mid == 0)
                break;
            hi = mid - 1;
        } else if (mid == count - 1 || tick < m_segments[mid + 1]->m_firstTick) {
            return static_cast<uint32_t>(mid);
        } else {
            lo = mid + 1;
        }
    }
    return kNoSegment;
}

// The tick is not checked against the segment's length, so an end position converts too. The sum
// is made in 64 bits, and -1 is kept to mean that the segment does not exist.
int64_t KymarMemData::PositionToGlobalTick(uint32_t position) const
{
    const AllChan* segment = SegmentOf(position) < m_segments.size() ? m_segments[SegmentOf(position)].get() : nullptr;
    return segment ? int64_t{segment->m_firstTick} + TickOf(position) : -1;
}

// A position outside the segments is measured from the template. Ticks of the record's earlier
// segments are added: 3000 before and tick 40 give 3040.
int32_t KymarMemData::PositionToRecordTick(uint32_t position) const
{
    const AllChan* segment =
        SegmentOf(position) < m_segments.size() ? m_segments[SegmentOf(position)].get() : m_template.get();
    return static_cast<int32_t>(segment->m_ticksBeforeInRecord + TickOf(position));
}

// Names the tick one past the last sample, such as segment 2, tick 500 for three segments of which
// the last has 500 ticks. That is a valid range end but not a sample.
uint32_t KymarMemData::EndPosition() const
{
    if (m_segments.empty())
        return 0;
    return PackPosition(static_cast<uint32_t>(m_segments.size() - 1), m_segments.back()->m_info.length);
}

// recordNumber counts from 0, so 4 means five closed records when none is open, and four while
// record 4 is still running.
int32_t KymarMemData::ClosedRecordCount() const
{
    return m_template->m_info.recordNumber + (m_recordOpen ? 0 : 1);
}

// Does not check the order of the two; IsValidRange does that first. An end may lie at the
// segment's length, but the start of a non-empty range must be a real sample. With 100 ticks in a
// segment, 100 to 100 passes, while a range from 100 into the next segment fails.
bool KymarMemData::IsRangeInside(uint32_t start, uint32_t end) const
{
    const AllChan* a = SegmentOf(start) < m_segments.size() ? m_segments[SegmentOf(start)].get() : nullptr;
    const AllChan* b = SegmentOf(end) < m_segments.size() ? m_segments[SegmentOf(end)].get() : nullptr;
    if (!a || !b)
        return false;
    if (start == end)
        return TickOf(end) <= b->m_info.length;
    return TickOf(end) <= b->m_info.length && TickOf(start) < a->m_info.length;
}

HRESULT KymarMemData::GetNumSegments(int32_t* count)
{
    if (!count)
        return E_POINTER;
    *count = static_cast<int32_t>(m_segments.size());
    return S_OK;
}

HRESULT KymarMemData::GetNumRecords(int32_t* count)
{
    if (!count)
        return E_POINTER;
    *count = m_template->m_info.recordNumber + 1;
    return S_OK;
}

HRESULT KymarMemData::GetNumChannels(int32_t* count)
{
    if (!count)
        return E_POINTER;
    *count = m_channelCount;
    return S_OK;
}

HRESULT KymarMemData::GetTotalTicks(int32_t* ticks)
{
    if (!ticks)
        return E_POINTER;
    *ticks = m_totalTicks;
    return S_OK;
}

// Packs the segment above the low 16 bits and the tick within it into those bits. Tick 1010, in a
// segment 2 that starts at 1000, becomes 2 << 16 | 10 = 131082. The mask keeps the offset out of
// the segment bits.
HRESULT KymarMemData::TickToPosition(uint32_t tick, uint32_t* position)
{
    if (!position)
        return E_POINTER;
    const uint32_t segment = SegmentOfTick(tick);
    if (segment == kNoSegment) {
        *position = kNoPosition;
        return E_FAIL;
    }
    *position = segment << 16 | ((tick - m_segments[segment]->m_firstTick) & 0xFFFF);
    return S_OK;
}

HRESULT KymarMemData::PositionToTick(uint32_t position, int32_t* tick)
{
    if (!tick)
        return E_POINTER;
    const int64_t global = PositionToGlobalTick(position);
    *tick = static_cast<int32_t>(global);
    return global < 0 ? E_FAIL : S_OK;
}

HRESULT KymarMemData::GetEndPosition(uint32_t* position)
{
    if (!position)
        return E_POINTER;
    *position = EndPosition();
    return S_OK;
}

// The answer goes out twice, through valid and as S_OK or S_FALSE. Both are success codes, so
// SUCCEEDED cannot tell them apart.
HRESULT KymarMemData::IsValidPosition(uint32_t position, short* valid)
{
    const bool ok = SegmentOf(position) < m_segments.size() &&
                    TickOf(position) < m_segments[SegmentOf(position)]->m_info.length;
    SetBool(valid, ok);
    return ok ? S_OK : S_FALSE;
}

// Accepts the tick equal to the length, which IsValidPosition rejects, because a range may end
// there.
HRESULT KymarMemData::IsValidEndPosition(uint32_t position, short* valid)
{
    const bool ok = SegmentOf(position) < m_segments.size() &&
                    TickOf(position) <= m_segments[SegmentOf(position)]->m_info.length;
    SetBool(valid, ok);
    return ok ? S_OK : S_FALSE;
}

HRESULT KymarMemData::IsValidRange(uint32_t start, uint32_t end, short* valid)
{
    SetBool(valid, false);
    // Packed positions compare in recording order because the segment sits in the high bits. A
    // reversed range is an error, unlike one that merely lies outside the data.
    if (end < start)
        return E_FAIL;
    const bool ok = IsRangeInside(start, end);
    SetBool(valid, ok);
    return ok ? S_OK : S_FALSE;
}

// Puts the pair in order and picks one form where two positions mean the same point: a start moves
// on to the next segment's beginning, an end may move back to the previous segment's length. Equal
// positions come back as they are, without a check. A failure can leave the pair already swapped
// or the start moved.
HRESULT KymarMemData::OrderRange(uint32_t* start, uint32_t* end)
{
    if (!start || !end)
        return E_POINTER;
    if (*start == *end)
        return S_OK;
    if (*start > *end)
        std::swap(*start, *end);
    const uint32_t count = static_cast<uint32_t>(m_segments.size());
    if (SegmentOf(*start) >= count)
        return E_FAIL;
    if (TickOf(*start) == m_segments[SegmentOf(*start)]->m_info.length)
        *start = PackPosition(SegmentOf(*start) + 1, 0);
    if (TickOf(*end) == 0) {
        const uint32_t segment = SegmentOf(*end);
        if (segment > count)
            return E_FAIL;
        // An end at tick 0 moves back if it lies just past the last segment or if its segment
        // begins a new record; within a record it stays. The start may just have been moved up to
        // the end, and the first test then keeps the end from falling before it. Testing segment
        // == count first avoids reading beyond the list.
        if (*end > *start && (segment == count || (segment != 0 && (m_segments[segment]->m_info.flags & kRecordStart))))
            *end = PackPosition(segment - 1, m_segments[segment - 1]->m_info.length);
    }
    return S_OK;
}

// Each position is handled alone and null ones are skipped. At or past its segment's length it
// becomes tick 0 of the next segment, even across a record boundary; after the last segment that
// names a segment not in the list.
HRESULT KymarMemData::NormalizeSegmentEnds(uint32_t* start, uint32_t* end)
{
    for (uint32_t* position : {start, end}) {
        if (!position)
            continue;
        const uint32_t segment = SegmentOf(*position);
        if (segment < m_segments.size() && TickOf(*position) >= m_segments[segment]->m_info.length)
            *position = PackPosition(segment + 1, 0);
    }
    return S_OK;
}

HRESULT KymarMemData::GetSegmentLength(int32_t segment, int32_t* length)
{
    if (!length)
        return E_POINTER;
    *length = 0;
    if (segment < 0 || static_cast<size_t>(segment) >= m_segments.size())
        return E_FAIL;
    *length = static_cast<int32_t>(m_segments[static_cast<size_t>(segment)]->m_info.length);
    return S_OK;
}

HRESULT KymarMemData::InSameRecord(uint32_t a, uint32_t b, short* same)
{
    const uint32_t count = static_cast<uint32_t>(m_segments.size());
    const bool ok = SegmentOf(a) < count && SegmentOf(b) < count &&
                    m_segments[SegmentOf(a)]->m_info.recordNumber == m_segments[SegmentOf(b)]->m_info.recordNumber;
    SetBool(same, ok);
    return ok ? S_OK : S_FALSE;
}

// Two comparisons suffice, as equal record numbers carry over from a to c. The answers are read
// from the return values, so no flag is passed.
HRESULT KymarMemData::AllInSameRecord(uint32_t a, uint32_t b, uint32_t c, short* same)
{
    const bool ok = InSameRecord(a, b, nullptr) == S_OK && InSameRecord(b, c, nullptr) == S_OK;
    SetBool(same, ok);
    return ok ? S_OK : S_FALSE;
}

HRESULT KymarMemData::GetSegmentSecsPerTick(int32_t segment, double* secsPerTick)
{
    if (!secsPerTick)
        return E_POINTER;
    const AllChan* chosen = segment >= 0 && static_cast<size_t>(segment) < m_segments.size()
                                ? m_segments[static_cast<size_t>(segment)].get()
                                : m_template.get();
    *secsPerTick = chosen->m_info.secsPerTick;
    return S_OK;
}

HRESULT KymarMemData::NextPosition(uint32_t* position)
{
    if (!position)
        return E_POINTER;
    const uint32_t segment = SegmentOf(*position);
    if (segment >= m_segments.size())
        return E_FAIL;
    // Adding to the packed value is enough while the tick stays below the length, since the tick
    // fills the low bits. Adding 1 on the left avoids length - 1, which would wrap for an empty
    // segment.
    if (TickOf(*position) + 1 < m_segments[segment]->m_info.length) {
        ++*position;
        return S_OK;
    }
    // Goes on into the next segment if it belongs to the same record; at the record's last sample
    // the position is left unchanged and the call fails.
    if (segment + 1 < m_segments.size() &&
        m_segments[segment + 1]->m_info.recordNumber == m_segments[segment]->m_info.recordNumber) {
        *position = PackPosition(segment + 1, 0);
        return S_OK;
    }
    return E_FAIL;
}

HRESULT KymarMemData::PrevPosition(uint32_t* position)
{
    if (!position)
        return E_POINTER;
    const uint32_t segment = SegmentOf(*position);
    if (segment >= m_segments.size())
        return E_FAIL;
    if (TickOf(*position) > 0) {
        --*position;
        return S_OK;
    }
    // Steps onto the last sample of the previous segment, tick 99 for a length of 100; an empty
    // segment has no last sample and gives tick 0.
    if (segment > 0 && m_segments[segment - 1]->m_info.recordNumber == m_segments[segment]->m_info.recordNumber) {
        const uint32_t length = m_segments[segment - 1]->m_info.length;
        *position = PackPosition(segment - 1, length > 0 ? length - 1 : 0);
        return S_OK;
    }
    return E_FAIL;
}

// Moves by whole ticks across the segments of one record and stops at the record's ends. With
// segments of 100 and 50 ticks, take 30 ticks on from segment 0, tick 90: t is 120, less 100
// leaves 20, so the result is segment 1, tick 20.
HRESULT KymarMemData::OffsetPosition(int32_t ticks, uint32_t* position, int32_t* remaining, short* clipped)
{
    if (!position)
        return E_POINTER;
    SetBool(clipped, false);
    if (remaining)
        *remaining = ticks;
    uint32_t segment = SegmentOf(*position);
    if (segment >= m_segments.size())
        return E_FAIL;
    if (ticks == 0)
        return S_OK;
    int64_t left = ticks;
    // 64 bits hold the sum of a tick and a 32-bit offset without overflow.
    int64_t t = int64_t{TickOf(*position)} + ticks;
    if (ticks > 0) {
        // t is counted from the start of the current segment. Landing exactly on a segment's
        // length goes on to tick 0 of the next one in the record.
        while (t >= m_segments[segment]->m_info.length) {
            const uint32_t length = m_segments[segment]->m_info.length;
            left -= length;
            t -= length;
            const bool sameRecord = segment + 1 < m_segments.size() &&
                                    m_segments[segment + 1]->m_info.recordNumber == m_segments[segment]->m_info.recordNumber;
            if (!sameRecord) {
                *position = PackPosition(segment, length);
                SetBool(clipped, true);
                if (remaining)
                    *remaining = static_cast<int32_t>(left);
                return S_OK;
            }
            ++segment;
        }
    } else {
        // Zero is included, so a move back that lands on a segment's start ends on the length of
        // the previous segment of the record: 20 back from segment 1, tick 20 gives tick 100 of a
        // 100-tick segment 0.
        while (t <= 0) {
            if (segment == 0) {
                *position = 0;
                SetBool(clipped, true);
                if (remaining)
                    *remaining = static_cast<int32_t>(left);
                return S_OK;
            }
            if (m_segments[segment - 1]->m_info.recordNumber != m_segments[segment]->m_info.recordNumber) {
                *position = PackPosition(segment, 0);
                SetBool(clipped, true);
                if (remaining)
                    *remaining = static_cast<int32_t>(left);
                return S_OK;
            }
            const uint32_t length = m_segments[segment - 1]->m_info.length;
            t += length;
            left -= length;
            --segment;
        }
    }
    *position = PackPosition(segment, static_cast<uint32_t>(t));
    if (remaining)
        *remaining = 0;
    return S_OK;
}

// Moves the tick within its record by the nearest whole number of ticks and clamps it between 0
// and the record's length. S_FALSE tells the caller that the move met a boundary, and moved gives
// the time really covered. On failure pair is unchanged and moved is 0.
HRESULT KymarMemData::OffsetRecordTickByTime(double seconds, RecordTick& pair, double& moved)
{
    moved = 0;
    if (pair.record < 0 || static_cast<size_t>(pair.record) >= m_recordMap.size())
        return E_INVALIDARG;
    double secsPerTick = 0;
    GetRecordSecsPerTick(0, pair.record, &secsPerTick);
    if (secsPerTick < kMinSecsPerTick)
        return E_INVALIDARG;
    const double ticks = std::fabs(seconds) / secsPerTick;
    // Checked while still a double, as converting a double that does not fit an integer is
    // undefined.
    if (ticks > INT32_MAX)
        return E_INVALIDARG;
    // Rounds the magnitude and then restores the sign, so halves go away from zero in both
    // directions: -0.0026 s at 0.001 s per tick is 2.6 ticks and becomes -3.
    const auto step = static_cast<int64_t>(std::floor(ticks + 0.5)) * (seconds < 0 ? -1 : 1);
    const int64_t length = RecordLength(pair.record);
    int64_t target = pair.tick + step;
    HRESULT hr = S_OK;
    if (target < 0) {
        target = 0;
        hr = S_FALSE;
    } else if (target >= length) {
        target = length;
        // Reaching the length going forward counts as meeting the boundary even with nothing left
        // over, so OffsetPositionByTime carries on to the next record.
        if (seconds > 0)
            hr = S_FALSE;
    }
    moved = static_cast<double>(target - pair.tick) * secsPerTick;
    pair.tick = static_cast<int32_t>(target);
    return hr;
}

// Moves by recorded time and, unless bit 0 of flags is set, continues through neighbouring
// records; the gaps between records are not counted. At 1 s per tick, 5 s on from tick 8 of a
// 10-tick record covers 2 s there, and the remaining 3 s lead to tick 3 of the next.
HRESULT KymarMemData::OffsetPositionByTime(uint32_t flags, double seconds, uint32_t* position, short* clipped,
                                           short* clippedAtEnd)
{
    if (!position)
        return E_POINTER;
    SetBool(clipped, false);
    SetBool(clippedAtEnd, false);
    RecordTick pair;
    PositionToRecordAndTick(*position, &pair);
    double moved = 0;
    HRESULT hr = OffsetRecordTickByTime(seconds, pair, moved);
    if (FAILED(hr))
        return hr;
    if (flags & 1) {
        RecordAndTickToPosition(pair.record, pair.tick, *position);
        if (hr == S_FALSE) {
            SetBool(clipped, true);
            SetBool(clippedAtEnd, pair.record == 0 || static_cast<size_t>(pair.record) == m_recordMap.size());
        }
        return S_OK;
    }
    double left = seconds - moved;
    while (hr == S_FALSE) {
        const int32_t next = pair.record + (seconds > 0 ? 1 : -1);
        if (next < 0 || static_cast<size_t>(next) >= m_recordMap.size() || std::fabs(moved) > std::fabs(seconds)) {
            SetBool(clipped, true);
            SetBool(clippedAtEnd, true);
            break;
        }
        pair.record = next;
        // A neighbour is entered from the near side: tick 0 going forward, its full length going
        // back.
        pair.tick = seconds > 0 ? 0 : RecordLength(next);
        hr = OffsetRecordTickByTime(left, pair, moved);
        if (FAILED(hr))
            return hr;
        // The rest is kept in seconds because the tick length is looked up again for each record.
        left -= moved;
    }
    RecordAndTickToPosition(pair.record, pair.tick, *position);
    return S_OK;
}

HRESULT KymarMemData::GetSegmentRecordNumber(int32_t segment, int32_t* record)
{
    if (!record)
        return E_POINTER;
    if (segment < 0 || static_cast<size_t>(segment) >= m_segments.size()) {
        *record = m_template->m_info.recordNumber + 1;
        return S_FALSE;
    }
    *record = m_segments[static_cast<size_t>(segment)]->m_info.recordNumber;
    return S_OK;
}

HRESULT KymarMemData::GetSegmentTimeOriginTick(int32_t segment, int32_t* tick)
{
    if (!tick)
        return E_POINTER;
    *tick = 0;
    if (segment < 0 || static_cast<size_t>(segment) >= m_segments.size())
        return S_FALSE;
    *tick = m_segments[static_cast<size_t>(segment)]->m_info.timeZeroTick;
    return S_OK;
}

HRESULT KymarMemData::GetSegmentStartTime(int32_t segment, TimeDate* start)
{
    if (!start)
        return E_POINTER;
    *start = TimeDate(0, 0);
    if (segment < 0 || static_cast<size_t>(segment) >= m_segments.size())
        return S_FALSE;
    *start = m_segments[static_cast<size_t>(segment)]->m_info.startTime;
    return S_OK;
}

HRESULT KymarMemData::GetSegmentIndexInRecord(int32_t segment, int32_t* index)
{
    if (!index)
        return E_POINTER;
    *index = 0;
    if (segment < 0 || static_cast<size_t>(segment) >= m_segments.size())
        return E_FAIL;
    *index = m_segments[static_cast<size_t>(segment)]->m_info.indexInRecord;
    return S_OK;
}

HRESULT KymarMemData::SegmentContinuesRecord(int32_t segment, short* continues)
{
    const bool ok = segment >= 0 && static_cast<size_t>(segment) + 1 < m_segments.size() &&
                    m_segments[static_cast<size_t>(segment) + 1]->m_info.recordNumber ==
                        m_segments[static_cast<size_t>(segment)]->m_info.recordNumber;
    SetBool(continues, ok);
    return ok ? S_OK : S_FALSE;
}

// Relies on a record's segments standing side by side: segment 7 with index 2 in its record gives
// 5.
HRESULT KymarMemData::GetRecordFirstSegment(int32_t segment, int32_t* first)
{
    if (!first)
        return E_POINTER;
    if (segment < 0 || static_cast<size_t>(segment) >= m_segments.size()) {
        *first = static_cast<int32_t>(kNoSegment);
        return S_FALSE;
    }
    *first = segment - m_segments[static_cast<size_t>(segment)]->m_info.indexInRecord;
    return S_OK;
}

// The caller receives a reference of its own and must release it.
HRESULT KymarMemData::GetSegment(int32_t segment, IAllChan** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (segment < 0 || static_cast<size_t>(segment) >= m_segments.size())
        return E_FAIL;
    *out = m_segments[static_cast<size_t>(segment)].get();
    (*out)->AddRef();
    return S_OK;
}

HRESULT KymarMemData::GetSegmentAgain(int32_t segment, IAllChan** out) { return GetSegment(segment, out); }

// The result of the record lookup is ignored, so a position past the segments still gets the
// number that lookup falls back to. The tick step decides the return value, with other success
// codes turned into S_OK.
HRESULT KymarMemData::PositionToRecordAndTick(uint32_t position, RecordTick* tick)
{
    if (!tick)
        return E_POINTER;
    GetSegmentRecordNumber(static_cast<int32_t>(SegmentOf(position)), &tick->record);
    const HRESULT hr = PositionToRecordTick(0xC0000000, position, 0, &tick->tick);
    return FAILED(hr) ? hr : S_OK;
}

HRESULT KymarMemData::GetRecordMapSize(int32_t* size)
{
    if (!size)
        return E_POINTER;
    *size = static_cast<int32_t>(m_recordMap.size());
    return S_OK;
}

// The start time belongs to tick timeZeroTick of the record, so the offset is the tick within the
// record less that origin. With 5000 ticks before the segment, tick 200, origin 1000 and 0.001 s
// per tick, the time is 4.2 s after the start. On false, time is not written.
bool KymarMemData::GetPositionTimeValue(uint32_t position, TimeDate& time) const
{
    // Tested before the segment lookup because kLivePosition is a marker, not an index into the
    // list; the template and m_liveRecordTicks take the place of a segment.
    if (position == kLivePosition) {
        const AllChanInfo& info = m_template->m_info;
        if (info.startTime.GetSeconds() == 0)
            return false;
        time = TimeDate(info.startTime.GetSeconds() + (m_liveRecordTicks - info.timeZeroTick) * info.secsPerTick,
                        info.startTime.GetZone());
        return true;
    }
    if (SegmentOf(position) >= m_segments.size())
        return false;
    const AllChan& segment = *m_segments[SegmentOf(position)];
    const double offset = static_cast<double>(int64_t{segment.m_ticksBeforeInRecord} + TickOf(position) -
                                              segment.m_info.timeZeroTick);
    time = TimeDate(segment.m_info.startTime.GetSeconds() + offset * segment.m_info.secsPerTick,
                    segment.m_info.startTime.GetZone());
    return true;
}

HRESULT KymarMemData::GetPositionTimeDate(uint32_t position, TimeDate* time)
{
    if (!time)
        return E_POINTER;
    *time = TimeDate(0, 0);
    return GetPositionTimeValue(position, *time) ? S_OK : E_FAIL;
}

HRESULT KymarMemData::GetRangeTimeDates(uint32_t a, uint32_t b, TimeDate* timeA, TimeDate* timeB)
{
    if (!timeA || !timeB)
        return E_POINTER;
    *timeA = TimeDate(0, 0);
    *timeB = TimeDate(0, 0);
    // If a fails, b is not looked up and both stay zero; if b alone fails, timeA is already
    // filled.
    return GetPositionTimeValue(a, *timeA) && GetPositionTimeValue(b, *timeB) ? S_OK : E_FAIL;
}

HRESULT KymarMemData::GetPositionDate(uint32_t position, short utc, int32_t* month, int32_t* day, int32_t* year)
{
    TimeDate time;
    if (!GetPositionTimeValue(position, time))
        return E_FAIL;
    int m = 0;
    int d = 0;
    int y = 0;
    time.GetDate(utc != 0, &m, &d, &y);
    if (month)
        *month = m;
    if (day)
        *day = d;
    if (year)
        *year = y;
    return S_OK;
}

HRESULT KymarMemData::GetPositionTime(uint32_t position, short utc, double* oleDate)
{
    if (!oleDate)
        return E_POINTER;
    *oleDate = 0;
    TimeDate time;
    if (!GetPositionTimeValue(position, time))
        return E_FAIL;
    *oleDate = time.ToOleDate(utc != 0);
    return S_OK;
}

HRESULT KymarMemData::GetNumClosedRecords(int32_t* count)
{
    if (!count)
        return E_POINTER;
    *count = m_template->m_info.recordNumber + 1 - (m_recordOpen ? 1 : 0);
    // The count is filled in either way; S_FALSE says that sampling is in progress, so it may
    // still grow.
    return m_sampling ? S_FALSE : S_OK;
}

HRESULT KymarMemData::GetOnlineComputedMask(uint32_t* mask)
{
    if (!mask)
        return E_POINTER;
    *mask = m_onlineComputedMask;
    return S_OK;
}

HRESULT KymarMemData::GetTickRatio(RationalNumber* ratio)
{
    if (!ratio)
        return E_POINTER;
    *ratio = RationalNumber{1, 1};
    return S_OK;
}

HRESULT KymarMemData::GetTemplateChannelCount(int32_t* count)
{
    if (!count)
        return E_POINTER;
    *count = static_cast<int32_t>(m_template->Count());
    return S_OK;
}

HRESULT KymarMemData::Unsupported21() { return E_FAIL; }
HRESULT KymarMemData::Unsupported22() { return E_FAIL; }
HRESULT KymarMemData::Unsupported28() { return E_FAIL; }
HRESULT KymarMemData::Unsupported30() { return E_FAIL; }

HRESULT KymarMemData::NotImplemented69(IUnknown** out)
{
    if (out)
        *out = nullptr;
    return E_NOTIMPL;
}

} // namespace Kymar

namespace Kymar {

// Sets the clock to the position's time relative to the record's time origin. The caller must fill
// clock.modeWord beforehand, since it is read here to choose the mode. False comes back for an
// unknown segment or when SetRelative refuses.
bool KymarMemData::FormatPositionTime(uint32_t position, ClockTime& clock) const
{
    double relative = 0;
    const AllChan* segment = nullptr;
    if (position == kLivePosition) {
        segment = m_template.get();
        relative = (m_liveRecordTicks - segment->m_info.timeZeroTick) * segment->m_info.secsPerTick;
    } else {
        if (SegmentOf(position) >= m_segments.size())
            return false;
        segment = m_segments[SegmentOf(position)].get();
        const double ticks = static_cast<double>(int64_t{segment->m_ticksBeforeInRecord} + TickOf(position) -
                                                 segment->m_info.timeZeroTick);
        relative = ticks * segment->m_info.secsPerTick;
    }
    // The live position can be asked for while the list is empty; the template then supplies the
    // first start time.
    const AllChan& first = m_segments.empty() ? *m_template : *m_segments[0];
    // A mode the clock does not know leaves it unset: no time to show.
    if ((clock.modeWord & 0xFF) == ClockTime::kPlainSeconds)
        return clock.SetRelative(clock.modeWord, relative, TimeDate(0, 0), TimeDate(0, 0)) == 0;
    return clock.SetRelative(clock.modeWord, relative, segment->m_info.startTime, first.m_info.startTime) == 0;
}

// Gives the time split into parts, or with a negative mode as total seconds in the seconds output
// alone. The outputs are optional and zeroed first, so a failure leaves zeros.
HRESULT KymarMemData::GetPositionClockTime(uint32_t position, uint32_t flags, int32_t mode, int32_t* hours,
                                           int32_t* minutes, double* seconds)
{
    constexpr uint32_t kTimeOfDayOfPosition = 0x800000;
    constexpr int32_t kDecimals = 6;
    if (hours)
        *hours = 0;
    if (minutes)
        *minutes = 0;
    if (seconds)
        *seconds = 0;
    if (!(flags & kTimeOfDayOfPosition)) {
        ClockTime clock;
        clock.modeWord = static_cast<uint32_t>(mode);
        clock.displayFlags = flags;
        clock.decimals = kDecimals;
        if (!FormatPositionTime(position, clock))
            return E_FAIL;
        if (mode < 0) {
            if (seconds)
                *seconds = clock.TotalSeconds(flags);
            return S_OK;
        }
        // For a negative time the sign goes to the hours alone; minutes and seconds are passed on
        // as the clock holds them.
        if (hours)
            *hours = clock.negative ? -clock.hours : clock.hours;
        if (minutes)
            *minutes = clock.minutes;
        if (seconds)
            *seconds = clock.seconds;
        return S_OK;
    }
    TimeDate time;
    if (mode >= 0 || !GetPositionTimeValue(position, time))
        return E_FAIL;
    const bool utc = (flags & 0x40000000) != 0;
    // Seconds since midnight: 13:30:15 gives 46800 + 1800 + 15 = 48615. Hours and minutes stay 0
    // on this path.
    if (seconds)
        *seconds = time.GetHour(utc) * 3600.0 + time.GetMinute(utc) * 60.0 + time.GetSecond(utc);
    return S_OK;
}

} // namespace Kymar

namespace Kymar {

// Writes either the calendar date, with the time of day unless kDateOnly is set, or the time
// relative to the record. kDateOnly has no effect without kAbsoluteDateTime. The text stays null
// when the position has no time, and otherwise carries a reference that the caller releases.
HRESULT KymarMemData::FormatPositionTimeText(uint32_t position, uint32_t flags, int32_t mode, IAutoKelString** text)
{
    constexpr uint32_t kRefused = 0x1000000;
    constexpr uint32_t kAbsoluteDateTime = 0x800000;
    constexpr uint32_t kDateOnly = 0x400000;
    if (!text)
        return E_POINTER;
    *text = nullptr;
    if (flags & kRefused)
        return E_FAIL;
    return Kel::GuardedCall([&]() -> HRESULT {
        Kel::OStringStream out;
        ClockTime clock;
        clock.decimals = TimeDecimals(position);
        clock.displayFlags = flags;
        if (flags & kAbsoluteDateTime) {
            TimeDate time;
            if (!GetPositionTimeValue(position, time))
                return E_FAIL;
            const uint32_t modeWord = static_cast<uint32_t>(mode);
            out << time.FormatDate((modeWord & ClockTime::kUniversalTime) != 0, false);
            if (!(flags & kDateOnly)) {
                clock.SetTimeOfDay(modeWord, time);
                out << u' ';
                clock.Format(out, clock.displayFlags | ClockTime::kNoDifferenceMark);
            }
        } else {
            // A mode with a zero low byte is replaced as a whole, so its higher bits are dropped
            // too.
            clock.modeWord = (mode & 0xFF) ? static_cast<uint32_t>(mode) : ClockTime::kFromRecordStart;
            if (!FormatPositionTime(position, clock))
                return E_FAIL;
            clock.Format(out, clock.displayFlags);
        }
        // The string object is local to the lambda, so the AddRef below is what keeps the text
        // alive for the caller.
        const Kel::String result = out.str();
        *text = result.Interface();
        (*text)->AddRef();
        return S_OK;
    });
}

// The live position and unknown segments use the template's tick length, so a number of decimals
// is found before the position itself is checked.
int32_t KymarMemData::TimeDecimals(uint32_t position) const
{
    const AllChan* segment = position == kLivePosition || SegmentOf(position) >= m_segments.size()
                                 ? m_template.get()
                                 : m_segments[SegmentOf(position)].get();
    return DecimalsForInterval(segment->m_info.secsPerTick);
}

} // namespace Kymar
