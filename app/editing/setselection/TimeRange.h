#pragma once
// The arithmetic behind the set-selection dialog's time view: a selection range of packed
// positions shown as start, end and duration in one of three time bases, and the user's
// typing turned back into a range under the duration lock and the point rule. Nothing here
// touches a window, so that the view and its tests share one piece of logic.
#include <cstdint>
#include <vector>

#include "app/data/interfaces/IKymarData.h"

namespace KelTimeGUI {

enum class TimeBase : int32_t { Block = 0, File = 1, TimeOfDay = 2 };

// The document's time display word: low byte 1 file, 2 block, 3 time of day; sign bit set
// means always seconds. The dialog's combo lists block, file, time of day.
int32_t ComboIndexOfDisplayMode(uint32_t mode);
bool DisplayModeShowsSeconds(uint32_t mode);

// Start and end are packed positions; the end is one past the last included tick (the
// start itself for a point).
struct SelRange {
    uint32_t start = 0;
    uint32_t end = 1;
    bool hasSelection = false;
    bool operator==(const SelRange&) const = default;
};

enum class Row : int32_t { Start = 1, End = 2, Duration = 3 };

// What a row's fields hold; date is a calendar day (y, m, d) for the time-of-day view.
struct RowValues {
    double block = 0;
    double days = 0;
    double time = 0;
    int32_t year = 0, month = 0, day = 0;
};

// A snapshot of the recording's layout: segments grouped in records, their ticks, periods
// and start times.
class Timeline {
public:
    explicit Timeline(IKymarData* data);

    int32_t Records() const { return static_cast<int32_t>(m_records.size()); }
    int64_t TotalTicks() const { return m_total; }
    bool Empty() const { return m_total == 0; }

    // A position's global tick; the end form counts the tick after a segment's last one.
    int64_t TickOfStart(uint32_t position) const;
    int64_t TickOfEnd(uint32_t position) const;
    // The position of a global tick (as a start), and the end position just after a tick.
    uint32_t StartPosition(int64_t tick) const;
    // Whether the position lies inside the recording or at the end of one of its segments.
    bool IsValidEnd(uint32_t position) const;
    uint32_t EndPositionAfter(int64_t tick) const;

    int32_t RecordOf(int64_t tick) const;
    int64_t RecordFirst(int32_t record) const;
    int64_t RecordLast(int32_t record) const;
    double PeriodAt(int64_t tick) const;
    // Seconds from its record's start, from the first record's start, and as a local time
    // value (TimeDate seconds).
    double SecondsInRecord(int64_t tick) const;
    double SecondsInFile(int64_t tick) const;
    double LocalSeconds(int64_t tick) const;
    double RecordStartLocal(int32_t record) const;
    double ZoneOffset() const { return m_zone; }
    // The tick of a record nearest to the seconds from its start; exact when its time is
    // the seconds within 1e-7 s.
    int64_t TickInRecordAt(int32_t record, double seconds, bool& exact) const;
    // Whether the local times of the ticks cover more than one calendar date.
    bool SpansDays(int64_t first, int64_t last) const;

private:
    struct Segment {
        int32_t record = 0;
        int64_t first = 0;
        int64_t length = 0;
        double period = 0;
        double offset = 0; // seconds from the record's start at its first tick
    };
    struct Record {
        int64_t first = 0;
        int64_t ticks = 0;
        double start = 0; // local seconds
    };
    const Segment* SegmentAt(int64_t tick) const;
    size_t SegmentIndexAt(int64_t tick) const;

    std::vector<Segment> m_segments;
    std::vector<Record> m_records;
    int64_t m_total = 0;
    double m_zone = 0;
};

// Shown and enabled states of the view's fields and of the owner's controls.
struct FieldStates {
    bool startBlockEnabled = false, endBlockShown = true, endBlockEnabled = false;
    bool startDaysEnabled = false, endDaysShown = true, endDaysEnabled = false;
    bool startDateEnabled = false, endDateShown = true, endDateEnabled = false;
    bool startTimeEnabled = false, endTimeShown = true, endTimeEnabled = false;
    bool durationShown = true, durationDaysEnabled = false, durationTimeEnabled = false;
    bool discontinuousShown = false;
    bool endLabelShown = true, durationLabelShown = true, lockShown = true;
    bool activePointEnabled = false, activePointChecked = false;
    bool startUpDownShown = false, endUpDownShown = false;
    bool noSelectionShown = true, channelsEnabled = false;
};

class TimeRangeModel {
public:
    TimeRangeModel(TimeBase base, bool seconds) : m_base(base), m_seconds(seconds) {}

    TimeBase Base() const { return m_base; }
    bool Seconds() const { return m_seconds; }
    // Whether the view has day fields (the hours:minutes:seconds views of block and file).
    bool HasDays() const { return !m_seconds && m_base != TimeBase::TimeOfDay; }
    bool HasDurationDays() const { return !m_seconds; }

    const SelRange& Range() const { return m_range; }
    void SetHasSelection(bool has) { m_range.hasSelection = has; }
    bool IsPoint() const { return m_range.start == m_range.end; }
    bool IsLocked() const { return m_locked; }
    // A point selection cannot be locked.
    void SetLocked(bool locked) { m_locked = locked && !IsPoint(); }

    // Without records the selection flag goes; an end past the recording's end is cut.
    void SetRange(const Timeline& line, SelRange range);
    // The fields' values of a row for the current range; false when the row shows zeros.
    bool Values(const Timeline& line, Row row, RowValues& values) const;
    // The decimals a time field needs: those of the finer period of the start's and end's.
    double Resolution(const Timeline& line) const;
    FieldStates States(const Timeline& line) const;

    // Reads a row's values back into a tick (for Start and End: the tick shown; for
    // Duration: seconds in `seconds`); exact as the reading rules say.
    int64_t ReadTick(const Timeline& line, const RowValues& values, bool& exact) const;
    static double ReadDuration(const RowValues& values, bool withDays);

    // Applies a typed row; with requireExact (a typing pause) only a range that keeps the
    // typed value applies. True when the range changed.
    bool ApplyRow(const Timeline& line, Row row, const RowValues& values, bool requireExact);
    bool NudgeStart(const Timeline& line, int64_t ticks);
    bool NudgeEnd(const Timeline& line, int64_t ticks);
    bool SetActivePoint(const Timeline& line, bool point);

private:
    // The new range [s, e) in global ticks for an edit, or false when refused.
    bool Solve(const Timeline& line, Row row, int64_t s, int64_t e, int64_t wantedTicks, int64_t& outS,
               int64_t& outE) const;
    bool Take(const Timeline& line, int64_t s, int64_t e);
    double TimeOf(const Timeline& line, int64_t tick) const;

    TimeBase m_base;
    bool m_seconds;
    SelRange m_range;
    bool m_locked = false;
    SelRange m_saved;
    bool m_savedValid = false;
};

// Up-down click runs: clicks closer than 100 ms count up a run; from the 15th click on
// the step is 5 x 2^(floor(run / 15) - 1) ticks.
class NudgeRun {
public:
    static constexpr uint32_t kFastMs = 100;
    // The ticks this click moves, at the time in milliseconds.
    int64_t Click(uint32_t nowMs);
    int32_t Run() const { return m_run; }

private:
    int32_t m_run = 0;
    uint32_t m_last = 0;
    bool m_any = false;
};

} // namespace KelTimeGUI
