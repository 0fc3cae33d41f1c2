// Record arithmetic, record-addressed reading, the searches by time and by value, and the
// structure edits of clearing, appending a prepared segment and rewriting a settings
// element.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "app/data/recording/KymarMemData.h"
#include "app/data/recording/internal/SlotHelpers.h"
#include "base/errors/Errors.h"
#include "app/data/recording/TimeIndex.h"
#include "base/progress/Progress.h"
#include "framework/interfaces/AutoKelString.h"
#include "base/winops/WindowOps.h"
#include "base/zxml/ZXML.h"

namespace Kymar {

using recording_detail::SetBool;
using recording_detail::kMaxSegments;

namespace {

// Translates between records and the segments that hold their data, with m_recordMap giving each
// record's first segment index or kNoSegment. RecordSegments turns that map into a half-open
// segment range, and lengths, tick lookups and packed positions build on it. Time searches go
// through m_timeIndex, a cache built on demand and dropped when segments are added or cleared. The
// template segment stands in for the record that has no stored segment yet, and its record number
// bounds the valid ones. As a record number, this constant addresses the template itself.
constexpr int32_t kTemplateRecord = 0x7FFFFFFE;
// RecordTickToPositionEx answers this record number with kNoPosition and S_OK instead of an error.
constexpr int32_t kNoRecord = 0x7FFFFFFF;
// Flag bit that makes PositionToRecordTick return plain ticks and leave out the conversion to
// samples.
constexpr uint32_t kTicksInsteadOfSamples = 0x80000000;
// Divisor for the segment guess when the second segment has length 0, which would otherwise divide
// by zero.
constexpr uint32_t kGuessLength = 16000;
constexpr double kTimeSlack = 1e-6;
constexpr UINT kIdsScaleTitle = 19231;
constexpr UINT kIdsScalePrompt = 19232;

Kel::String TextOf(IAutoKelString* text)
{
    return text ? Kel::String(text) : Kel::String();
}

} // namespace

// The record number one past the map means the record about to begin and gives kTemplateSegment.
// Callers must compare the result with the segment count before indexing, since neither special
// value is a stored segment.
uint32_t KymarMemData::RecordFirstSegment(int32_t record) const
{
    if (record == kTemplateRecord || (record >= 0 && static_cast<size_t>(record) == m_recordMap.size()))
        return kTemplateSegment;
    if (record < 0 || static_cast<size_t>(record) > m_recordMap.size())
        return kNoSegment;
    return m_recordMap[static_cast<size_t>(record)];
}

// Gives the segments as first up to but not including next. With seven segments and a map of 0,
// kNoSegment, 4, record 0 gets 0 to 4, record 1 gets the empty range 7 to 7, and record 2 gets 4
// to 7. A record outside the map gets 0 to 0.
void KymarMemData::RecordSegments(int32_t record, uint32_t& first, uint32_t& next) const
{
    first = 0;
    next = 0;
    if (record < 0 || static_cast<size_t>(record) >= m_recordMap.size())
        return;
    first = m_recordMap[static_cast<size_t>(record)];
    if (first == kNoSegment) {
        first = next = static_cast<uint32_t>(m_segments.size());
        return;
    }
    next = static_cast<uint32_t>(m_segments.size());
    // Later records without segments are passed over, because their entry cannot mark where this
    // record ends.
    for (size_t r = static_cast<size_t>(record) + 1; r < m_recordMap.size(); ++r) {
        if (m_recordMap[r] != kNoSegment) {
            next = m_recordMap[r];
            break;
        }
    }
}

uint32_t KymarMemData::LastSegmentOfRecord(uint32_t segment) const
{
    if (m_segments.empty() || segment >= m_segments.size())
        return kNoSegment;
    uint32_t first = 0;
    uint32_t next = 0;
    RecordSegments(m_segments[segment]->m_info.recordNumber, first, next);
    // A next of 0 means the record number is not in the map; subtracting from it would wrap.
    return next > 0 ? next - 1 : kNoSegment;
}

// Steps back from the segment by its index in the record and takes the end from the map. Segment 5
// with index 2, in a record whose last segment 6 has 300 ticks, gives segment 3 tick 0 up to
// segment 6 tick 300. On failure both positions are 0.
bool KymarMemData::RecordRangeOfSegment(uint32_t segment, uint32_t& start, uint32_t& end) const
{
    start = end = 0;
    // A record map that was never built, or one that disagrees with the segments, has no
    // range to give.
    const uint32_t last = LastSegmentOfRecord(segment);
    // The first test also catches kNoSegment; the second catches a map whose record ends before
    // this segment.
    if (last >= m_segments.size() || last < segment)
        return false;
    const auto index = static_cast<uint32_t>(m_segments[segment]->m_info.indexInRecord);
    if (index > segment)
        return false;
    start = PackPosition(segment - index, 0);
    end = PackPosition(last, m_segments[last]->m_info.length);
    return true;
}

uint32_t KymarMemData::RecordEndPosition(uint32_t segment) const
{
    uint32_t start = 0;
    uint32_t end = 0;
    RecordRangeOfSegment(segment, start, end);
    return end;
}

// The last segment knows how many ticks precede it, so no summing is needed: 4000 before it and
// 500 in it make 4500. A record without segments has length 0.
int32_t KymarMemData::RecordLength(int32_t record) const
{
    uint32_t first = 0;
    uint32_t next = 0;
    RecordSegments(record, first, next);
    if (next <= first)
        return 0;
    const AllChan& last = *m_segments[next - 1];
    return static_cast<int32_t>(last.m_ticksBeforeInRecord + last.m_info.length);
}

// Tries a computed guess and falls back to a binary search. The tick is first clamped to the
// record, and a tick equal to the length belongs to the last segment, so an end position can be
// found too.
uint32_t KymarMemData::FindSegmentOfRecordTick(int32_t record, int32_t tick) const
{
    uint32_t first = 0;
    uint32_t next = 0;
    RecordSegments(record, first, next);
    if (next <= first)
        return kNoSegment;
    tick = std::clamp(tick, 0, RecordLength(record));
    const uint32_t last = next - 1;
    uint32_t guess = first;
    // The guess lets the first segment differ in length and takes the others to be as long as the
    // second. With lengths 100, 400, 400, 400 and tick 950, 850 ticks lie beyond the first, 850 /
    // 400 is 2, and the guess is first + 3, which starts at 900 and holds the tick.
    if (next - first >= 3) {
        const uint32_t firstLength = m_segments[first]->m_info.length;
        const uint32_t secondLength = m_segments[first + 1]->m_info.length;
        const int64_t beyond = int64_t{tick} - firstLength;
        guess = beyond < 0 ? first
                           : static_cast<uint32_t>(std::min<int64_t>(
                                 first + 1 + beyond / (secondLength ? secondLength : kGuessLength), last));
    }
    auto holds = [&](uint32_t s) {
        const AllChan& segment = *m_segments[s];
        return static_cast<uint32_t>(tick) >= segment.m_ticksBeforeInRecord &&
               (static_cast<uint32_t>(tick) < segment.m_ticksBeforeInRecord + segment.m_info.length || s == last);
    };
    if (holds(guess))
        return guess;
    uint32_t lo = first;
    uint32_t hi = last;
    while (lo < hi) {
        // Rounding up is needed because lo = mid must make progress: with lo 3 and hi 4, rounding
        // down would pick 3 for ever. The search ends on the last segment that starts at or before
        // the tick.
        const uint32_t mid = lo + (hi - lo + 1) / 2;
        if (m_segments[mid]->m_ticksBeforeInRecord <= static_cast<uint32_t>(tick))
            lo = mid;
        else
            hi = mid - 1;
    }
    return lo;
}

// Returns false, leaving the position untouched, just when the record has no segments. Ticks
// outside the record are clamped, so one at or past the length gives the last segment with its
// full length as tick, which serves as an exclusive range end.
bool KymarMemData::RecordAndTickToPosition(int32_t record, int32_t tick, uint32_t& position) const
{
    const uint32_t segment = FindSegmentOfRecordTick(record, tick);
    if (segment == kNoSegment)
        return false;
    const AllChan& chosen = *m_segments[segment];
    const int64_t inSegment =
        std::clamp<int64_t>(int64_t{tick} - chosen.m_ticksBeforeInRecord, 0, chosen.m_info.length);
    position = PackPosition(segment, static_cast<uint32_t>(inSegment));
    return true;
}

// Looks at the record's first segment alone, so a block that appears only in a later segment does
// not count.
bool KymarMemData::HasBlockInRecord(uint32_t flags, int32_t record, int32_t channel) const
{
    const uint32_t first = RecordFirstSegment(record);
    BlockRep* rep = GetBlockRep(first, channel);
    return rep && rep->Block(ResolveFlags(flags, channel));
}

// Either output may be null; those given are zeroed before the first check that can fail.
HRESULT KymarMemData::GetSegmentRecordRange(int32_t segment, uint32_t* start, uint32_t* end)
{
    if (start)
        *start = 0;
    if (end)
        *end = 0;
    if (segment < 0 || static_cast<size_t>(segment) >= m_segments.size())
        return E_FAIL;
    uint32_t a = 0;
    uint32_t b = 0;
    if (!RecordRangeOfSegment(static_cast<uint32_t>(segment), a, b))
        return E_FAIL;
    if (start)
        *start = a;
    if (end)
        *end = b;
    return S_OK;
}

HRESULT KymarMemData::RecordToSegment(int32_t record, int32_t* segment)
{
    if (!segment)
        return E_POINTER;
    // The index is stored even with S_FALSE, when it may be kNoSegment or kTemplateSegment rather
    // than a stored segment.
    const uint32_t first = RecordFirstSegment(record);
    *segment = static_cast<int32_t>(first);
    return first < m_segments.size() ? S_OK : S_FALSE;
}

HRESULT KymarMemData::RecordHasBlock(uint32_t flags, int32_t record, int32_t channel, short* has)
{
    const bool ok = HasBlockInRecord(flags, record, channel);
    SetBool(has, ok);
    return ok ? S_OK : S_FALSE;
}

HRESULT KymarMemData::AnyRecordHasBlock(uint32_t flags, uint32_t start, uint32_t end, int32_t channel, short* has)
{
    SetBool(has, false);
    int32_t first = 0;
    int32_t last = 0;
    GetSegmentRecordNumber(static_cast<int32_t>(SegmentOf(start)), &first);
    GetSegmentRecordNumber(static_cast<int32_t>(SegmentOf(end)), &last);
    // The template carries the highest record number in use, so the scan stops there even if the
    // end position yields more.
    last = std::min(last, m_template->m_info.recordNumber);
    for (int32_t r = first; r <= last; ++r) {
        if (HasBlockInRecord(flags, r, channel)) {
            SetBool(has, true);
            return S_OK;
        }
    }
    return S_FALSE;
}

HRESULT KymarMemData::AllRecordsHaveBlock(uint32_t flags, uint32_t start, uint32_t end, int32_t channel, short* has)
{
    SetBool(has, false);
    int32_t first = 0;
    int32_t last = 0;
    GetSegmentRecordNumber(static_cast<int32_t>(SegmentOf(start)), &first);
    GetSegmentRecordNumber(static_cast<int32_t>(SegmentOf(end)), &last);
    const int32_t live = m_template->m_info.recordNumber;
    // With no record at all, or a start beyond the live one, there is nothing to confirm, and the
    // call fails instead of reporting success for an empty scan.
    if (live < 0 || first > live)
        return E_FAIL;
    for (int32_t r = first; r <= std::min(last, live); ++r)
        if (!HasBlockInRecord(flags, r, channel))
            return S_FALSE;
    SetBool(has, true);
    return S_OK;
}

// The segment merely selects the record; recordTick counts from that record's start, so the
// position may fall in another segment. The index just past the last segment is accepted with tick
// 0 alone and gives S_FALSE.
HRESULT KymarMemData::RecordTickToPosition(int32_t segment, int32_t recordTick, uint32_t* position)
{
    if (!position)
        return E_POINTER;
    const auto count = static_cast<int32_t>(m_segments.size());
    if (segment >= 0 && segment < count) {
        if (!RecordAndTickToPosition(m_segments[static_cast<size_t>(segment)]->m_info.recordNumber, recordTick,
                                     *position))
            return E_FAIL;
        return S_OK;
    }
    if (segment == count && recordTick == 0) {
        *position = PackPosition(static_cast<uint32_t>(count), 0);
        return S_FALSE;
    }
    return E_FAIL;
}

HRESULT KymarMemData::PositionToRecordTick(uint32_t flags, uint32_t position, int32_t channel, int32_t* tick)
{
    if (!tick)
        return E_POINTER;
    *tick = 0;
    const uint32_t segment = SegmentOf(position);
    // A position just past the stored segments has no record to measure against, so its own tick
    // is returned and S_FALSE marks it.
    if (segment == m_segments.size()) {
        *tick = static_cast<int32_t>(TickOf(position));
        return S_FALSE;
    }
    if (segment > m_segments.size())
        return E_FAIL;
    const int32_t recordTick = PositionToRecordTick(position);
    *tick = recordTick;
    if (flags & kTicksInsteadOfSamples)
        return S_OK;
    double sample = 0;
    // The sample is cut to a whole number, so 12.75 becomes 12. If the conversion does not
    // succeed, the tick stored above remains as the answer.
    if (TickToSample(flags, static_cast<int32_t>(segment), channel, recordTick, &sample) == S_OK)
        *tick = static_cast<int32_t>(sample);
    return S_OK;
}

HRESULT KymarMemData::RecordTickToPositionEx(const RecordTick* tick, uint32_t* position)
{
    if (!tick || !position)
        return E_POINTER;
    // A record beyond the live one counts as no position rather than as an error.
    if (tick->record == kNoRecord || tick->record > m_template->m_info.recordNumber) {
        *position = kNoPosition;
        return S_OK;
    }
    return RecordAndTickToPosition(tick->record, tick->tick, *position) ? S_OK : E_FAIL;
}

// Measures the position after the record's last tick, so the result is its length in samples, or
// in ticks if the flags ask for them.
HRESULT KymarMemData::GetRecordEndCount(uint32_t flags, int32_t segment, int32_t channel, int32_t* count)
{
    if (!count)
        return E_POINTER;
    *count = 0;
    if (segment < 0 || static_cast<size_t>(segment) >= m_segments.size())
        return E_FAIL;
    return PositionToRecordTick(flags, RecordEndPosition(static_cast<uint32_t>(segment)), channel, count);
}

HRESULT KymarMemData::GetRecordLength(int32_t, int32_t record, int32_t* length)
{
    if (!length)
        return E_POINTER;
    *length = RecordLength(record);
    return *length ? S_OK : S_FALSE;
}

HRESULT KymarMemData::GetLiveRecordLength(RecordTick* lengthAndRecord)
{
    if (!lengthAndRecord)
        return E_POINTER;
    *lengthAndRecord = RecordTick{0, 0};
    const int32_t live = m_template->m_info.recordNumber;
    // Clear sets the number to -1; the zero length and record written above are then the answer,
    // still with S_OK.
    if (live < 0)
        return S_OK;
    *lengthAndRecord = RecordTick{RecordLength(live), live};
    return S_OK;
}

HRESULT KymarMemData::GetRecordSecsPerTick(int32_t, int32_t record, double* secsPerTick)
{
    if (!secsPerTick)
        return E_POINTER;
    const uint32_t first = RecordFirstSegment(record);
    // A record without a stored segment takes the template's value, so an unknown record number is
    // not reported as an error.
    const AllChan* chosen = first < m_segments.size() ? m_segments[first].get() : m_template.get();
    *secsPerTick = chosen->m_info.secsPerTick;
    return S_OK;
}

HRESULT KymarMemData::GetRecordSampleCount(int32_t, int32_t record, const RationalNumber* ratio, int64_t* count)
{
    if (!count)
        return E_POINTER;
    *count = 0;
    if (record < 0 || record > m_template->m_info.recordNumber)
        return S_FALSE;
    const RationalNumber r = ratio ? *ratio : RationalNumber{};
    if (r.den == 0)
        return E_INVALIDARG;
    // The product is formed in 64 bits because ticks times the numerator can exceed 32.
    const int64_t product = int64_t{RecordLength(record)} * r.num;
    const bool live = m_sampling && record == m_template->m_info.recordNumber;
    *count = live ? product / r.den : (product + r.den - 1) / r.den;
    return S_OK;
}

HRESULT KymarMemData::SampleToRecordTick(int32_t, int32_t record, const RationalNumber* ratio, int64_t sample,
                                         int32_t* tick)
{
    if (!tick)
        return E_POINTER;
    *tick = 0;
    if (record < 0 || record > m_template->m_info.recordNumber)
        return E_INVALIDARG;
    // The ratio is ticks per sample, as the record's samples at num/den are counted.
    const RationalNumber r = ratio ? *ratio : RationalNumber{};
    if (r.den == 0)
        return E_INVALIDARG;
    *tick = static_cast<int32_t>(std::min<int64_t>(sample * r.num / r.den, RecordLength(record)));
    return S_OK;
}

HRESULT KymarMemData::GetRecordTimeInfo(int32_t, int32_t record, int32_t, RecordTimeInfo* info)
{
    if (!info)
        return E_POINTER;
    *info = RecordTimeInfo{};
    const uint32_t first = RecordFirstSegment(record);
    const AllChan* chosen = first < m_segments.size() ? m_segments[first].get() : m_template.get();
    info->secsPerTick = chosen->m_info.secsPerTick;
    // The target is a byte field, so seconds and zone are copied in as 16 raw bytes rather than
    // stored through a double pointer.
    auto put = [](uint8_t* at, const TimeDate& time) {
        const double parts[2] = {time.GetSeconds(), time.GetZone()};
        std::memcpy(at, parts, sizeof parts);
    };
    put(info->startTime, chosen->m_info.startTime);
    const AllChan& zero = m_segments.empty() ? *m_template : *m_segments[0];
    // Goes back from the first segment's start by its ticks since time zero: a start at 100 s with
    // tick 500 and 0.01 s per tick gives 95 s. Without segments the template supplies these
    // values.
    put(info->recordingStart, TimeDate(zero.m_info.startTime.GetSeconds() -
                                           zero.m_info.timeZeroTick * zero.m_info.secsPerTick,
                                       zero.m_info.startTime.GetZone()));
    return S_OK;
}

// Finds the record through the time index, then turns the distance from its start into a tick. A
// fromSegment outside the stored segments, such as kNoSegment, sets the bound at the last record
// instead of that segment's own.
HRESULT KymarMemData::FindTimeFrom(double time, uint32_t* position, uint32_t fromSegment, bool flag)
{
    const auto records = static_cast<int32_t>(m_recordMap.size());
    const int32_t last =
        fromSegment < m_segments.size() ? m_segments[fromSegment]->m_info.recordNumber : records - 1;
    // Clear and AppendPreparedSegment drop the index; the count test also catches a record map
    // that has changed in size by another path.
    if (!m_timeIndex || m_timeIndex->RecordCount() != static_cast<size_t>(records))
        m_timeIndex = std::make_unique<TimeIndex>(*this);
    const int32_t found = m_timeIndex->LastHolding(time, last, flag, kTimeSlack);
    if (found < 0)
        return E_FAIL;
    const uint32_t first = m_recordMap[static_cast<size_t>(found)];
    const double start = m_timeIndex->Start(static_cast<size_t>(found));
    const double secsPerTick = m_segments[first]->m_info.secsPerTick;
    // Adding 0.5 before the cut rounds to the nearest tick: 0.0126 s after the start at 0.001 s
    // per tick is 12.6, then 13.1, hence tick 13.
    const double ticks = secsPerTick > 0 ? (time - start) / secsPerTick + 0.5 : 0;
    // The clamp must precede the cast, since converting a double outside the int32_t range is
    // undefined in C++.
    const auto tick = static_cast<int32_t>(std::clamp(ticks, 0.0, static_cast<double>(INT32_MAX)));
    return RecordTickToPosition(static_cast<int32_t>(first), tick, position) == S_OK ? S_OK : E_FAIL;
}

HRESULT KymarMemData::FindTimePosition(double time, uint32_t* position, short flag)
{
    if (!position)
        return E_POINTER;
    return FindTimeFrom(time, position, kNoSegment, flag != 0);
}

HRESULT KymarMemData::FindTimePositionFrom(double time, uint32_t* position, int32_t segment, short flag)
{
    if (!position)
        return E_POINTER;
    if (SUCCEEDED(FindTimeFrom(time, position, static_cast<uint32_t>(segment), flag != 0)))
        return S_OK;
    // The bounded search found nothing, so the same time is tried again over the whole recording.
    return FindTimeFrom(time, position, kNoSegment, flag != 0);
}

// The times may come in either order. Both outputs stay kNoPosition unless both ends are found and
// the first lies before the second.
HRESULT KymarMemData::FindTimeRange(double a, double b, uint32_t* start, uint32_t* end, uint32_t flags)
{
    if (!start || !end)
        return E_POINTER;
    *start = kNoPosition;
    *end = kNoPosition;
    if (a > b)
        std::swap(a, b);
    uint32_t first = 0;
    uint32_t second = 0;
    // The end is sought from the start's segment first, which favours a position in the same
    // record when several records could hold the time.
    if (FAILED(FindTimePosition(a, &first, 0)) ||
        FAILED(FindTimePositionFrom(b, &second, static_cast<int32_t>(SegmentOf(first)), (flags & 0x80000000) ? 1 : 0)) ||
        first >= second) {
        return E_FAIL;
    }
    *start = first;
    *end = second;
    return S_OK;
}

// Merges the ranges of the segments between start and end. From segment 2 tick 50 to segment 4
// tick 30, it reads segment 2 from 50 to its length, segment 3 whole, and segment 4 from 0 to 30.
HRESULT KymarMemData::FindValueRange(uint32_t flags, uint32_t start, uint32_t end, int32_t channel, const double*,
                                     IAutoKelString* title, IAutoKelString* prompt, FloatRange* range)
{
    if (!range)
        return E_POINTER;
    // Starting with low above high marks that nothing was found yet, and the first valid part
    // replaces both.
    float low = std::numeric_limits<float>::max();
    float high = -std::numeric_limits<float>::max();
    HRESULT result = S_OK;
    const uint32_t firstSegment = SegmentOf(start);
    const uint32_t lastSegment = SegmentOf(end);
    if (start < end && lastSegment < m_segments.size()) {
        Kel::String titleText = TextOf(title);
        Kel::String promptText = TextOf(prompt);
        if (titleText.IsEmpty())
            titleText = Kel::LoadStringResource(nullptr, kIdsScaleTitle, true);
        if (promptText.IsEmpty())
            promptText = Kel::LoadStringResource(nullptr, kIdsScalePrompt, true);
        WaitCursor busy;
        busy.Show();
        Kel::ShowProgress progress(lastSegment - firstSegment + 1, titleText, promptText);
        for (uint32_t s = firstSegment; s <= lastSegment; ++s) {
            FloatRange part;
            HRESULT hr = S_OK;
            // A whole segment can be answered by GetBlockValueRange; the last one goes through the
            // partial form because the range may stop inside it.
            const bool whole = (s != firstSegment || TickOf(start) == 0) && s != lastSegment;
            if (whole) {
                hr = GetBlockValueRange(flags, static_cast<int32_t>(s), channel, &part);
            } else {
                const uint32_t from = s == firstSegment ? TickOf(start) : 0;
                const int32_t to = s == lastSegment ? static_cast<int32_t>(TickOf(end))
                                                    : static_cast<int32_t>(m_segments[s]->m_info.length);
                hr = GetValueRangeAt(flags, PackPosition(s, from), to, channel, &part);
            }
            // A segment without a block or without values adds nothing, and the search goes on.
            if (hr == S_OK && part.minimum <= part.maximum) {
                low = std::min(low, part.minimum);
                high = std::max(high, part.maximum);
            }
            const HRESULT step = progress.Step();
            // Any step result other than S_OK ends the search early; the range found up to then is
            // still delivered together with that result.
            if (step != S_OK) {
                result = step;
                break;
            }
        }
    }
    // No values were found, so a symmetric default is given, 10 for scaled units and 32000
    // otherwise. S_FALSE here replaces even the result of an early stop.
    if (low > high) {
        const float bound = (flags & kFlagUnitsScaling) ? 10.0f : 32000.0f;
        *range = FloatRange{-bound, bound};
        return S_FALSE;
    }
    *range = FloatRange{low, high};
    return result;
}

// The template stays but its record number becomes -1, meaning no record. The sinks are told last,
// so that they meet the emptied state if they read back.
HRESULT KymarMemData::Clear()
{
    m_segments.clear();
    m_recordMap.clear();
    m_totalTicks = 0;
    m_liveRecordTicks = 0;
    m_template->m_info.recordNumber = -1;
    m_modified = true;
    m_timeIndex.reset();
    NotifySinksOfChange();
    return S_OK;
}

// Takes the prepared segment over by move, so a second call without a new one fails.
HRESULT KymarMemData::AppendPreparedSegment()
{
    if (!m_preparedSegment || m_segments.size() >= kMaxSegments)
        return E_FAIL;
    AllChanRef segment = std::move(m_preparedSegment);
    // The map entry, the index and the first tick are taken before the segment and its length are
    // added. With 5 segments and 9000 ticks stored, a segment of 1000 gets index 5 and first tick
    // 9000, and the total becomes 10000.
    if (segment->m_info.flags & kRecordStart)
        m_recordMap.push_back(static_cast<uint32_t>(m_segments.size()));
    segment->m_segmentIndex = static_cast<uint32_t>(m_segments.size());
    segment->m_firstTick = static_cast<uint32_t>(m_totalTicks);
    m_totalTicks += static_cast<int32_t>(segment->m_info.length);
    m_liveRecordTicks += static_cast<int32_t>(segment->m_info.length);
    m_segments.push_back(std::move(segment));
    m_timeIndex.reset();
    return S_OK;
}

// Replaces the named element in the channel's settings text for the records from firstRecord up to
// but not including endRecord, or for the template alone. The element text must parse, or the call
// fails before any slot is touched.
HRESULT KymarMemData::SetChannelSettingsElement(int32_t firstRecord, int32_t endRecord, int32_t channel,
                                                IAutoKelString* elementName, IAutoKelString* elementText)
{
    return Kel::GuardedCall([&]() -> HRESULT {
        m_modified = true;
        if (channel < 0 || channel >= static_cast<int32_t>(kMaxChannels))
            return E_INVALIDARG;
        const std::string name(TextOf(elementName).NarrowText());
        ZXMLParser parser;
        std::unique_ptr<ZXMLElement> added(parser.ParseText(std::string(TextOf(elementText).NarrowText()), false));
        if (!added)
            return E_FAIL;
        std::vector<AllChan*> targets;
        if (firstRecord == kTemplateRecord) {
            targets.push_back(m_template.get());
        } else {
            const uint32_t from = RecordFirstSegment(firstRecord);
            // With records starting at segments 0, 4 and 9, a range from 1 to 2 covers segments 4
            // to 8. An end beyond the live record covers the rest, and the cap below brings
            // special segment values down to the count.
            uint32_t to = endRecord > m_template->m_info.recordNumber ? static_cast<uint32_t>(m_segments.size())
                                                                      : RecordFirstSegment(endRecord);
            to = std::min<uint32_t>(to, static_cast<uint32_t>(m_segments.size()));
            for (uint32_t s = from; s < to; ++s)
                targets.push_back(m_segments[s].get());
        }
        DataSettings::SettingsRep* previousOld = nullptr;
        RefCountPtr<DataSettings::SettingsRep> previousNew;
        for (AllChan* segment : targets) {
            // Slots are extended first so that At has a valid index; a slot still empty has no
            // settings to change and is passed over.
            if (segment->Count() <= static_cast<size_t>(channel))
                segment->SetCount(static_cast<size_t>(channel) + 1);
            if (!segment->At(static_cast<size_t>(channel)))
                continue;
            BlockRep* rep = segment->UniqueRep(static_cast<size_t>(channel));
            // Neighbouring segments that shared one settings object receive the same new one,
            // which saves parsing the text again and keeps them sharing.
            if (rep->m_settings.get() == previousOld && previousNew) {
                rep->m_settings = previousNew;
                continue;
            }
            previousOld = rep->m_settings.get();
            const std::string oldText(rep->m_settings->Text().NarrowText());
            std::unique_ptr<ZXMLElement> root(parser.ParseText(oldText, false));
            if (root && root->GetName() == "Root") {
                ZXMLElement* holder = nullptr;
                for (ZXMLElement* child : root->GetChildren())
                    if (child->GetName() == name) {
                        holder = child;
                        break;
                    }
                // The first child of that name is emptied but keeps its place among the children,
                // so the new content replaces the old instead of joining it.
                if (holder) {
                    ZXMLElement emptied;
                    emptied.SetName(name);
                    holder->Assign(&emptied);
                } else {
                    holder = root->AddChild(name, "");
                }
                holder->AddChildCopy(added.get());
            } else {
                // Text without a Root element gets a new one holding the named element, and
                // whatever did parse is kept beneath ChannelDataSource.
                auto fresh = std::make_unique<ZXMLElement>();
                fresh->SetName("Root");
                fresh->AddChild(name, "")->AddChildCopy(added.get());
                if (root)
                    fresh->AddChild("ChannelDataSource", "")->AddChildCopy(root.get());
                root = std::move(fresh);
            }
            previousNew = RefCountPtr<DataSettings::SettingsRep>(
                new DataSettings::SettingsRep(Kel::String(root->ToString().c_str())));
            rep->m_settings = previousNew;
        }
        return S_OK;
    });
}

} // namespace Kymar
