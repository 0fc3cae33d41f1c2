/*
 * Converts between a recording's positions, its times and the rows of the dialog, and works out
 * the range that an edit or an up-down click leads to. Timeline lays the segments end to end on
 * one linear tick axis and groups them into records. TimeRangeModel reads a row into ticks, lets
 * Solve settle both edges, and Take packs them back into segment positions. Inside, a range runs
 * from s up to but not including e, with e equal to s for a point, while the End row shows the
 * last selected tick, e - 1.
 */
#include "app/editing/setselection/TimeRange.h"

#include <algorithm>
#include <cmath>

#include "base/time/TimeDate.h"

namespace KelTimeGUI {

namespace {

constexpr double kDay = 86400.0;
// Tolerance in seconds for calling a typed time equal to a tick's time, as sums of periods in
// doubles are seldom exact.
constexpr double kExactWithin = 1e-7;
constexpr uint32_t kModeMask = 0xFF;
constexpr uint32_t kModeFile = 1;
constexpr uint32_t kModeBlock = 2;
constexpr uint32_t kModeTimeOfDay = 3;

// Rounds halves away from zero on both sides: 2.5 gives 3 and -2.5 gives -3.
double RoundHalfAway(double value) { return value < 0 ? -std::floor(-value + 0.5) : std::floor(value + 0.5); }

} // namespace

int32_t ComboIndexOfDisplayMode(uint32_t mode)
{
    // Only the low byte chooses the base, so the flag in the top bit does not disturb it; unknown
    // values show as File.
    switch (mode & kModeMask) {
    case kModeBlock: return static_cast<int32_t>(TimeBase::Block);
    case kModeTimeOfDay: return static_cast<int32_t>(TimeBase::TimeOfDay);
    case kModeFile:
    default: return static_cast<int32_t>(TimeBase::File);
    }
}

bool DisplayModeShowsSeconds(uint32_t mode) { return (mode & 0x80000000u) != 0; }

// ---- the recording's layout ------------------------------------------------------------------

Timeline::Timeline(IKymarData* data)
{
    int32_t count = 0;
    if (!data || FAILED(data->GetNumSegments(&count)))
        count = 0;
    int32_t lastRecord = -1;
    bool zoneKnown = false;
    for (int32_t s = 0; s < count; ++s) {
        int32_t length = 0, record = 0;
        double period = 0;
        TimeDate start;
        if (FAILED(data->GetSegmentLength(s, &length)) || length <= 0)
            length = 0;
        data->GetSegmentSecsPerTick(s, &period);
        // Written as a negated test so that a NaN period is replaced too; later code divides by
        // the period.
        if (!(period > 0))
            period = 1;
        data->GetSegmentRecordNumber(s, &record);
        data->GetSegmentStartTime(s, &start);
        Segment segment;
        segment.first = m_total;
        segment.length = length;
        segment.period = period;
        // A record starts where the record number differs from the previous segment's. The empty
        // test makes the first segment open one whatever its number is, so that m_records.back()
        // below has an element.
        if (m_records.empty() || record != lastRecord) {
            Record made;
            made.first = m_total;
            made.start = start.GetSeconds();
            m_records.push_back(made);
            lastRecord = record;
            if (!zoneKnown && start.HasZone()) {
                m_zone = start.GetZone();
                zoneKnown = true;
            }
        } else {
            const Segment& previous = m_segments.back();
            // Within a record time runs on without gaps. Segments of 100 ticks at 0.01 s and 50
            // ticks at 0.02 s get first ticks 0 and 100 and offsets 0 and 1.0 s.
            segment.offset = previous.offset + double(previous.length) * previous.period;
        }
        segment.record = Records() - 1;
        m_records.back().ticks += length;
        m_segments.push_back(segment);
        m_total += length;
    }
    // The zone comes from the first record start that has one; with none, the computer's present
    // zone stands in, or 0.
    if (!zoneKnown) {
        TimeDate now;
        now.SetToNow();
        m_zone = now.HasZone() ? now.GetZone() : 0;
    }
}

size_t Timeline::SegmentIndexAt(int64_t tick) const
{
    // Finds the first segment that starts after the tick and steps back one. With first ticks 0,
    // 100, 100, the middle segment being empty, tick 100 gives index 2.
    auto after = std::upper_bound(m_segments.begin(), m_segments.end(), tick,
                                  [](int64_t t, const Segment& s) { return t < s.first; });
    size_t index = after == m_segments.begin() ? 0 : size_t(after - m_segments.begin()) - 1;
    // Empty segments share their first tick with the next one.
    while (index + 1 < m_segments.size() && m_segments[index].length == 0)
        ++index;
    return index;
}

const Timeline::Segment* Timeline::SegmentAt(int64_t tick) const
{
    // The total itself is allowed, so that an exclusive end at the very end of the data finds the
    // last segment.
    return m_segments.empty() ? nullptr : &m_segments[SegmentIndexAt(std::clamp<int64_t>(tick, 0, m_total))];
}

// Turns a packed position into a linear tick. A tick count beyond its segment is cut to the
// segment's length; an unknown segment gives the total, except that of kNoPosition, which gives 0.
int64_t Timeline::TickOfStart(uint32_t position) const
{
    const uint32_t s = SegmentOf(position);
    if (s >= m_segments.size())
        return s == SegmentOf(kNoPosition) || m_segments.empty() ? 0 : m_total;
    return m_segments[s].first + std::min<int64_t>(TickOf(position), m_segments[s].length);
}

int64_t Timeline::TickOfEnd(uint32_t position) const { return TickOfStart(position); }

bool Timeline::IsValidEnd(uint32_t position) const
{
    const uint32_t s = SegmentOf(position);
    // The tick may equal the length, because an end lies one past the last selected tick.
    return s < m_segments.size() && TickOf(position) <= m_segments[s].length;
}

uint32_t Timeline::StartPosition(int64_t tick) const
{
    if (m_segments.empty())
        return PackPosition(0, 0);
    if (tick >= m_total) {
        const size_t last = m_segments.size() - 1;
        return PackPosition(uint32_t(last), uint32_t(m_segments[last].length));
    }
    const size_t index = SegmentIndexAt(std::max<int64_t>(tick, 0));
    return PackPosition(uint32_t(index), uint32_t(std::max<int64_t>(tick, 0) - m_segments[index].first));
}

// Makes the exclusive end that follows a tick, kept in that tick's own segment. For segments of
// 100 and 50 ticks, tick 99 gives segment 0, tick 100, whereas StartPosition(100) gives segment 1,
// tick 0; both are linear tick 100. With segments present it needs a total of at least 1.
uint32_t Timeline::EndPositionAfter(int64_t tick) const
{
    if (m_segments.empty())
        return PackPosition(0, 0);
    const int64_t last = std::clamp<int64_t>(tick, 0, m_total - 1);
    const size_t index = SegmentIndexAt(last);
    return PackPosition(uint32_t(index), uint32_t(last - m_segments[index].first + 1));
}

int32_t Timeline::RecordOf(int64_t tick) const
{
    // Limited to the last tick, so that an exclusive end at the total still belongs to the last
    // record.
    const Segment* segment = SegmentAt(std::min(tick, m_total - 1));
    return segment ? segment->record : 0;
}

int64_t Timeline::RecordFirst(int32_t record) const
{
    return m_records.empty() ? 0 : m_records[size_t(std::clamp(record, 0, Records() - 1))].first;
}

int64_t Timeline::RecordLast(int32_t record) const
{
    if (m_records.empty())
        return 0;
    const Record& r = m_records[size_t(std::clamp(record, 0, Records() - 1))];
    // The result is inclusive; a record without ticks gives its first tick instead of the one
    // before it.
    return r.first + std::max<int64_t>(r.ticks, 1) - 1;
}

double Timeline::PeriodAt(int64_t tick) const
{
    const Segment* segment = SegmentAt(std::min(tick, m_total - 1));
    return segment ? segment->period : 1;
}

// Not limited at the end: the total gives the time at which the last segment ends.
double Timeline::SecondsInRecord(int64_t tick) const
{
    const Segment* segment = SegmentAt(tick);
    return segment ? segment->offset + double(tick - segment->first) * segment->period : 0;
}

double Timeline::RecordStartLocal(int32_t record) const
{
    return m_records.empty() ? 0 : m_records[size_t(std::clamp(record, 0, Records() - 1))].start;
}

double Timeline::LocalSeconds(int64_t tick) const { return RecordStartLocal(RecordOf(tick)) + SecondsInRecord(tick); }

// Clock time since the first record began, so pauses between records count. Half a second into a
// record that started 100 s after the first gives 100.5.
double Timeline::SecondsInFile(int64_t tick) const { return LocalSeconds(tick) - RecordStartLocal(0); }

// Finds the tick of a record nearest to a time counted from the record's start, and tells through
// exact whether the tick's time matches it.
int64_t Timeline::TickInRecordAt(int32_t record, double seconds, bool& exact) const
{
    exact = false;
    if (m_records.empty())
        return 0;
    const int64_t first = RecordFirst(record);
    const int64_t last = RecordLast(record);
    if (seconds < -kExactWithin)
        return first;
    const Segment* segment = SegmentAt(first);
    for (size_t i = SegmentIndexAt(first); i < m_segments.size() && m_segments[i].record == segment->record; ++i) {
        const Segment& s = m_segments[i];
        const bool lastOfRecord = i + 1 >= m_segments.size() || m_segments[i + 1].record != s.record;
        // The last segment of the record also takes times beyond its end, which the clamp below
        // brings back to the last tick.
        if (seconds < s.offset + double(s.length) * s.period || lastOfRecord) {
            const double k = RoundHalfAway((seconds - s.offset) / s.period);
            // The clamp keeps rounding from leaving the segment. With 100 ticks at 0.01 s, 0.998 s
            // rounds to tick 100 and is held at 99, and exact is then false since 0.99 is not
            // 0.998.
            const int64_t tick = std::clamp<int64_t>(s.first + int64_t(k), s.first, std::min(last, s.first + s.length - 1));
            exact = std::fabs(s.offset + double(tick - s.first) * s.period - seconds) <= kExactWithin;
            return tick;
        }
    }
    return last;
}

bool Timeline::SpansDays(int64_t first, int64_t last) const
{
    if (m_total == 0)
        return false;
    const double a = LocalSeconds(first), b = LocalSeconds(last);
    // Compares calendar days, not length: 86390 s and 86410 s lie 20 s apart but fall on days 0
    // and 1.
    return std::floor(a / kDay) != std::floor(b / kDay);
}

// ---- the view's range -------------------------------------------------------------------------

void TimeRangeModel::SetRange(const Timeline& line, SelRange range)
{
    if (range.hasSelection) {
        if (line.Empty()) {
            range.hasSelection = false;
        } else {
            // The end is repaired first because a bad start takes over its value.
            if (!line.IsValidEnd(range.end))
                range.end = line.EndPositionAfter(line.TotalTicks() - 1);
            if (!line.IsValidEnd(range.start))
                range.start = range.end;
        }
    }
    m_range = range;
    // A point has no duration to hold, so the lock goes whenever the range becomes one; Take does
    // the same.
    if (IsPoint())
        m_locked = false;
}

double TimeRangeModel::TimeOf(const Timeline& line, int64_t tick) const
{
    switch (m_base) {
    case TimeBase::Block: return line.SecondsInRecord(tick);
    case TimeBase::File: return line.SecondsInFile(tick);
    default: return line.LocalSeconds(tick);
    }
}

bool TimeRangeModel::Values(const Timeline& line, Row row, RowValues& values) const
{
    values = RowValues();
    if (!m_range.hasSelection || line.Empty())
        return false;
    const int64_t s = line.TickOfStart(m_range.start);
    const int64_t e = IsPoint() ? s : line.TickOfEnd(m_range.end);
    if (row == Row::Duration) {
        // The last tick's own period belongs to the duration. At 0.01 s per tick, s = 100 and e =
        // 200 show a start of 1.00, an end of 1.99 and a duration of 1.99 + 0.01 - 1.00 = 1.00.
        const double duration = IsPoint() ? 0.0 : line.SecondsInFile(e - 1) + line.PeriodAt(e - 1) - line.SecondsInFile(s);
        if (HasDurationDays()) {
            values.days = std::floor(duration / kDay);
            values.time = duration - values.days * kDay;
        } else {
            values.time = duration;
        }
        return true;
    }
    const int64_t tick = row == Row::Start || IsPoint() ? s : e - 1;
    const double t = TimeOf(line, tick);
    if (m_base == TimeBase::TimeOfDay) {
        TimeDate local(t, line.ZoneOffset());
        local.GetDate(false, &values.month, &values.day, &values.year);
        // What remains after whole days is the seconds since midnight; the date fields carry the
        // day.
        values.time = t - std::floor(t / kDay) * kDay;
        return true;
    }
    // Records count from 1 in the row and from 0 in the timeline.
    if (m_base == TimeBase::Block)
        values.block = line.RecordOf(tick) + 1;
    if (HasDays()) {
        // Whole days are split off: 90000 s gives 1 day and 3600 s.
        values.days = std::floor(t / kDay);
        values.time = t - values.days * kDay;
    } else {
        values.time = t;
    }
    return true;
}

double TimeRangeModel::Resolution(const Timeline& line) const
{
    if (line.Empty())
        return 1;
    const int64_t s = line.TickOfStart(m_range.start);
    const int64_t e = std::max(s, line.TickOfEnd(m_range.end) - 1);
    // The finer of the periods at the two ends.
    return std::min(line.PeriodAt(s), line.PeriodAt(e));
}

double TimeRangeModel::ReadDuration(const RowValues& values, bool withDays)
{
    return values.time + (withDays ? RoundHalfAway(values.days) * kDay : 0.0);
}

// Reads a Start or End row in the current base and returns the nearest usable tick. Exact stays
// false when the value had to be moved to a record's edge or to an end of the data.
int64_t TimeRangeModel::ReadTick(const Timeline& line, const RowValues& values, bool& exact) const
{
    exact = false;
    if (line.Empty())
        return 0;
    const double days = HasDays() ? RoundHalfAway(values.days) * kDay : 0.0;
    if (m_base == TimeBase::Block) {
        const double b = RoundHalfAway(values.block);
        if (b > line.Records())
            return line.TotalTicks() - 1;
        if (b < 1)
            return 0;
        return line.TickInRecordAt(int32_t(b) - 1, values.time + days, exact);
    }
    double target = 0;
    if (m_base == TimeBase::File) {
        target = days + values.time;
    } else {
        TimeDate midnight;
        midnight.FromDateTimeZone(values.month, values.day, values.year, 0, 0, 0, line.ZoneOffset());
        // Local seconds, the same scale TimeOf gives for this base, so the record search below
        // serves both bases.
        target = midnight.GetSeconds() + values.time;
    }
    for (int32_t r = 0; r < line.Records(); ++r) {
        const double first = TimeOf(line, line.RecordFirst(r));
        const double last = TimeOf(line, line.RecordLast(r));
        // The target lies before this record and after the previous one, so it moves to this
        // record's first tick. With one record covering 0 to 10 s and the next starting at 100 s,
        // 50 s gives the start of the second.
        if (target < first - kExactWithin)
            return line.RecordFirst(r);
        if (target <= last + kExactWithin)
            return line.TickInRecordAt(r, target - first + line.SecondsInRecord(line.RecordFirst(r)), exact);
    }
    return line.TotalTicks() - 1;
}

// Settles both edges after an edit. The edited row's edge has priority and the other gives way;
// wanted is the length in ticks, used when locked or when the duration was edited. The result is a
// point for a point, otherwise at least one tick.
bool TimeRangeModel::Solve(const Timeline& line, Row row, int64_t s, int64_t e, int64_t wanted, int64_t& outS,
                           int64_t& outE) const
{
    const int64_t total = line.TotalTicks();
    if (total == 0)
        return false;
    const bool wasPoint = IsPoint();
    if (wasPoint) {
        // The End row arrives as one past the tick it names, so a point steps back to that tick.
        if (row == Row::End)
            s = e - 1 >= 0 ? e - 1 : 0;
        s = std::clamp<int64_t>(s, 0, total);
        outS = outE = s;
        return true;
    }
    s = std::clamp<int64_t>(s, 0, total - 1);
    e = std::clamp<int64_t>(e, 0, total);
    // The lock keeps the length and holds the range inside the record of the edited edge.
    if (m_locked) {
        int32_t record = 0;
        if (row == Row::End) {
            record = line.RecordOf(std::max<int64_t>(e - 1, 0));
            const int64_t first = line.RecordFirst(record), end = line.RecordLast(record) + 1;
            e = std::clamp(e, first + 1, end);
            s = std::max(e - wanted, first);
            // The record's start cut the range short, so it grows forward. In a record of ticks 0
            // to 99 with 30 wanted, e = 20 gives s = 0 and then e = 30. A record shorter than
            // wanted is taken whole.
            if (e - s < wanted)
                e = std::min(s + wanted, end);
        } else {
            record = line.RecordOf(s);
            const int64_t first = line.RecordFirst(record), end = line.RecordLast(record) + 1;
            e = std::min(s + wanted, end);
            // The same at the record's end: s = 90 with 30 wanted gives e = 100 and then s = 70.
            if (e - s < wanted)
                s = std::max(e - wanted, first);
        }
        if (e == s) {
            if (e <= line.RecordLast(record))
                e = s + 1;
            else
                s = e - 1;
        }
        if (line.RecordOf(s) != line.RecordOf(e - 1))
            return false;
    } else {
        if (row == Row::Duration)
            e = std::min(s + wanted, total);
        // The edges met or crossed, so the unedited one moves to leave one tick. With s = 50, an
        // end typed at tick 10 arrives as e = 11 and gives s = 10; a start typed at 60 with e = 50
        // gives e = 61.
        if (s >= e) {
            if (row == Row::End) {
                s = e - 1;
                if (s < 0) {
                    s = 0;
                    e = 1;
                }
            } else {
                e = s + 1;
            }
        }
    }
    outS = s;
    outE = e;
    return true;
}

bool TimeRangeModel::Take(const Timeline& line, int64_t s, int64_t e)
{
    SelRange made;
    made.hasSelection = true;
    made.start = line.StartPosition(s);
    // A point stores the same position twice. A range takes its end from the last tick's segment,
    // not from the start of the next one.
    made.end = e == s ? made.start : line.EndPositionAfter(e - 1);
    const bool changed = !(made == m_range);
    m_range = made;
    if (IsPoint())
        m_locked = false;
    return changed;
}

// Applies one edited row and returns whether the range changed. With requireExact the edit is
// refused if the outcome would differ from what was typed; without it the nearest possible range
// is taken.
bool TimeRangeModel::ApplyRow(const Timeline& line, Row row, const RowValues& values, bool requireExact)
{
    if (line.Empty())
        return false;
    const int64_t s0 = line.TickOfStart(m_range.start);
    const int64_t e0 = IsPoint() ? s0 : line.TickOfEnd(m_range.end);
    int64_t s = s0, e = e0, wanted = e0 - s0;
    bool exact = true;
    int64_t typed = 0;
    double typedDuration = 0;
    switch (row) {
    case Row::Start:
        typed = s = ReadTick(line, values, exact);
        if (IsPoint())
            e = s;
        break;
    case Row::End:
        typed = ReadTick(line, values, exact);
        // The row names the last selected tick, and the range ends one past it.
        e = typed + 1;
        break;
    case Row::Duration:
        typedDuration = ReadDuration(values, HasDurationDays());
        // Seconds become ticks at the start's period: 0.25 s at 0.01 s per tick gives 25.
        wanted = std::max<int64_t>(0, int64_t(RoundHalfAway(typedDuration / line.PeriodAt(s0))));
        break;
    }
    int64_t outS = 0, outE = 0;
    if (!Solve(line, row, s, e, wanted, outS, outE))
        return false;
    if (requireExact) {
        if (!exact || !m_range.hasSelection || outE < outS || outE > line.TotalTicks())
            return false;
        // Solve may have shifted the start to keep a locked length. In a 100-tick record with 30
        // ticks locked, a start typed at 90 comes out as 70 and is refused.
        if (row == Row::Start && outS != typed)
            return false;
        if (row == Row::End && !IsPoint() && outE - 1 != typed)
            return false;
        if (row == Row::Duration) {
            if (outE > outS && line.RecordOf(outS) != line.RecordOf(outE - 1))
                return false;
            const double got = outE > outS ? line.SecondsInFile(outE - 1) + line.PeriodAt(outE - 1) - line.SecondsInFile(outS) : 0;
            // The length is made of whole ticks, so a difference of up to one period is accepted.
            if (std::fabs(got - typedDuration) > line.PeriodAt(outS) + kExactWithin)
                return false;
        }
    }
    return Take(line, outS, outE);
}

bool TimeRangeModel::NudgeStart(const Timeline& line, int64_t ticks)
{
    if (line.Empty() || ticks == 0)
        return false;
    // When locked, the edge facing the movement leads, so the range can pass into the next record.
    // With records of 100 ticks and the range 70 to 100, one tick later gives e = 101 and then 100
    // to 130. Led by its start, it would be cut at 100 and pushed back to 70.
    if (m_locked && ticks > 0)
        return NudgeEnd(line, ticks);
    const int64_t s0 = line.TickOfStart(m_range.start);
    const int64_t e0 = IsPoint() ? s0 : line.TickOfEnd(m_range.end);
    // A point may stand after the last tick; the start of a range needs one tick behind it.
    const int64_t limit = IsPoint() ? line.TotalTicks() : line.TotalTicks() - 1;
    const int64_t s = std::clamp<int64_t>(s0 + ticks, 0, limit);
    int64_t outS = 0, outE = 0;
    if (!Solve(line, Row::Start, s, IsPoint() ? s : e0, e0 - s0, outS, outE))
        return false;
    return Take(line, outS, outE);
}

bool TimeRangeModel::NudgeEnd(const Timeline& line, int64_t ticks)
{
    if (line.Empty() || ticks == 0)
        return false;
    // The mirror of the rule in NudgeStart. Each hands over only the direction the other handles
    // itself, so the calls do not go round.
    if (m_locked && ticks < 0)
        return NudgeStart(line, ticks);
    const int64_t s0 = line.TickOfStart(m_range.start);
    const int64_t e0 = IsPoint() ? s0 : line.TickOfEnd(m_range.end);
    if (IsPoint())
        return NudgeStart(line, ticks);
    // Works on the last selected tick, which has to exist, and turns it back into an exclusive end
    // for Solve.
    const int64_t last = std::clamp<int64_t>(e0 - 1 + ticks, 0, line.TotalTicks() - 1);
    int64_t outS = 0, outE = 0;
    if (!Solve(line, Row::End, s0, last + 1, e0 - s0, outS, outE))
        return false;
    return Take(line, outS, outE);
}

// Turns the range into a point at its start, or the point back into a range. Returns whether the
// range changed.
bool TimeRangeModel::SetActivePoint(const Timeline& line, bool point)
{
    const SelRange before = m_range;
    if (point) {
        if (!IsPoint()) {
            // Saved only when a real range collapses, so asking for a point twice keeps the first
            // range.
            m_saved = m_range;
            m_savedValid = true;
            m_range.end = m_range.start;
        }
        m_locked = false;
        return !(before == m_range);
    }
    if (!IsPoint() || line.Empty())
        return false;
    const int64_t s = line.TickOfStart(m_range.start);
    // The saved range returns only if the point still stands at its start and its end still fits
    // the data. It serves once; otherwise the point becomes one tick.
    const bool savedFits = m_savedValid && m_saved.start == m_range.start && m_saved.hasSelection &&
                           line.TickOfEnd(m_saved.end) > s && line.TickOfEnd(m_saved.end) <= line.TotalTicks();
    m_savedValid = false;
    if (savedFits) {
        m_range = m_saved;
        return true;
    }
    if (s < line.TotalTicks())
        return Take(line, s, s + 1);
    // A point at the very end has no tick after it, so the range takes the one before.
    return Take(line, s - 1, s);
}

// Derives which controls are shown, enabled or checked from the range, base and timeline, without
// changing the model.
FieldStates TimeRangeModel::States(const Timeline& line) const
{
    FieldStates f;
    const bool has = m_range.hasSelection && !line.Empty();
    const bool point = IsPoint();
    const int64_t total = line.TotalTicks();
    const int64_t s = has ? line.TickOfStart(m_range.start) : 0;
    const int64_t last = has ? (point ? s : std::max(s, line.TickOfEnd(m_range.end) - 1)) : 0;
    // The first and last selected ticks lie in different records. The duration and lock then give
    // way to the discontinuous note.
    const bool apart = has && !point && line.RecordOf(s) != line.RecordOf(last);
    // Day fields are of use in File base once the data reach 86400 s; otherwise the test is
    // whether they cross a midnight.
    const bool spans = total > 0 && (m_base == TimeBase::File ? line.SecondsInFile(total - 1) >= 86400.0
                                                               : line.SpansDays(0, total - 1));
    auto recordSpans = [&](int64_t tick) {
        const int32_t r = line.RecordOf(tick);
        return line.SecondsInRecord(line.RecordLast(r)) >= 86400.0;
    };
    auto recordTicks = [&](int64_t tick) {
        const int32_t r = line.RecordOf(tick);
        return line.RecordLast(r) - line.RecordFirst(r) + 1;
    };
    f.startBlockEnabled = has && line.Records() > 1;
    f.endBlockShown = !point;
    f.endBlockEnabled = f.startBlockEnabled;
    // In Block base times restart with each record, so the record holding that edge decides, not
    // the whole file.
    f.startDaysEnabled = has && (m_base == TimeBase::Block ? recordSpans(s) : spans);
    f.endDaysShown = !point;
    f.endDaysEnabled = has && (m_base == TimeBase::Block ? recordSpans(last) : spans);
    f.startDateEnabled = has && line.SpansDays(0, std::max<int64_t>(total - 1, 0));
    f.endDateShown = !point;
    f.endDateEnabled = f.startDateEnabled;
    f.startTimeEnabled = has;
    f.endTimeShown = !point;
    // With a single tick to choose from, an end time could not be changed; TimeOfDay leaves it
    // enabled regardless.
    f.endTimeEnabled = has && (m_base == TimeBase::TimeOfDay || (m_base == TimeBase::File ? total > 1 : recordTicks(last) > 1));
    f.durationShown = !point && !apart;
    f.durationDaysEnabled = has && spans;
    f.durationTimeEnabled = has && total > 1;
    f.discontinuousShown = !point && apart;
    f.endLabelShown = !point;
    f.durationLabelShown = !point && !apart;
    f.lockShown = has && !point && !apart;
    f.activePointEnabled = has;
    f.activePointChecked = has && point;
    f.startUpDownShown = has;
    f.endUpDownShown = has && !point;
    f.noSelectionShown = !has;
    f.channelsEnabled = !line.Empty();
    return f;
}

// ---- up-down runs ------------------------------------------------------------------------------

int64_t NudgeRun::Click(uint32_t nowMs)
{
    // The unsigned difference stays right when the millisecond counter wraps to 0. The first click
    // has no predecessor and starts a run.
    if (m_any && nowMs - m_last < kFastMs)
        ++m_run;
    else
        m_run = 1;
    m_last = nowMs;
    m_any = true;
    if (m_run < 15)
        return 1;
    // The step doubles with every 15 fast clicks: clicks 1 to 14 give 1 tick, 15 to 29 give 5, 30
    // to 44 give 10 and 45 to 59 give 20.
    return int64_t(5) << (m_run / 15 - 1);
}

} // namespace KelTimeGUI
