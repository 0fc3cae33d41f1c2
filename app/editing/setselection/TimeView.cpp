/*
 * Turns typing, date picks and nudges into changes of a selection range, and writes the resulting
 * range back into the start, end and duration fields. Field events lead to Apply, which reads one
 * row, hands it to the model and redraws through Show; nudges and the active point call the model
 * directly. Text edits wait for a typing pause or for the field to be left, while dates apply at
 * once. A shared updating flag makes the field handlers ignore events that arrive while the view
 * itself is writing. The owner supplies timers and data and is told of a changed range after the
 * fields have been redrawn.
 */
#include "app/editing/setselection/TimeView.h"

#include <utility>

namespace KelTimeGUI {

using namespace FieldIds;

namespace {

// Searched in both directions, so a field id and a timer id may each appear only once. The date
// fields have no entry because DateChanged applies them without a pause.
constexpr std::pair<int, UINT> kTypingTimers[] = {
    {kStartBlock, 101}, {kStartDays, 103}, {kStartTime, 108}, {kEndBlock, 202},
    {kEndDays, 204},    {kEndTime, 209},   {kDurationDays, 305}, {kDurationTime, 310},
};

} // namespace

const char16_t* LayoutName(TimeBase base, bool seconds)
{
    switch (base) {
    case TimeBase::Block: return seconds ? u"STARTOFBLOCKVIEWSECS" : u"STARTOFBLOCKVIEWHMS";
    case TimeBase::File: return seconds ? u"STARTOFFILEVIEWSECS" : u"STARTOFFILEVIEWHMS";
    default: return seconds ? u"TIMEOFDAYVIEWSECS" : u"TIMEOFDAYVIEWHMS";
    }
}

UINT TypingTimerOf(int fieldId)
{
    for (const auto& [field, timer] : kTypingTimers)
        if (field == fieldId)
            return timer;
    return 0;
}

int FieldOfTypingTimer(UINT timer)
{
    for (const auto& [field, id] : kTypingTimers)
        if (id == timer)
            return field;
    return 0;
}

TimeView::TimeView(const ViewControls& controls, TimeBase base, bool seconds, Owner owner)
    : m_c(controls), m_model(base, seconds), m_owner(std::move(owner))
{
    // Held while the formats are set, so that a FieldChanged call arriving meanwhile starts no
    // typing pause.
    m_updating = true;
    const int32_t timeFormat = seconds ? TSSTimeControl::kDecimal : TSSTimeControl::kHoursMinutesSeconds;
    for (TSSTimeControl* whole : {m_c.startBlock, m_c.endBlock, m_c.startDays, m_c.endDays, m_c.durationDays})
        if (whole)
            whole->SetFormat(TSSTimeControl::kWhole, 0);
    for (TSSTimeControl* time : {m_c.startTime, m_c.endTime, m_c.durationTime})
        if (time)
            time->SetFormat(timeFormat, 0);
    if (m_c.columnLabel) {
        const char16_t* columns = base == TimeBase::Block ? (seconds ? u"Block      Seconds" : u"Block   Days   Time")
                                  : base == TimeBase::File ? (seconds ? u"Seconds" : u"Days   Time")
                                                           : u"Date                 Time";
        m_c.columnLabel->SetText(columns);
    }
    m_updating = false;
}

TimeView::~TimeView()
{
    // Every timer is stopped, running or not, so that no pause begun for this view runs out after
    // it is gone; the owner's stopTimer must accept a timer that was never started.
    if (m_owner.stopTimer)
        for (const auto& [field, timer] : kTypingTimers)
            m_owner.stopTimer(timer);
}

// Builds a new snapshot on each call, so an edit is worked out against the data as it is at that
// moment.
Timeline TimeView::Line() const { return Timeline(m_owner.data ? m_owner.data() : nullptr); }

// Changes the model alone: the fields keep their old contents until RefreshFields or another path
// to Show runs, and rangeChanged is not called.
void TimeView::SetRange(const SelRange& range) { m_model.SetRange(Line(), range); }

void TimeView::RefreshFields()
{
    if (m_model.IsPoint())
        m_model.SetLocked(false);
    Show(0);
}

TSSTimeControl* TimeView::TimeField(Row row) const
{
    switch (row) {
    case Row::Start: return m_c.startTime;
    case Row::End: return m_c.endTime;
    default: return m_c.durationTime;
    }
}

Row TimeView::RowOf(int fieldId) const
{
    switch (fieldId) {
    case kEndBlock:
    case kEndDays:
    case kEndTime:
    case kEndDate: return Row::End;
    case kDurationDays:
    case kDurationTime: return Row::Duration;
    // The start row's fields land here, and so does any id not listed above.
    default: return Row::Start;
    }
}

RowValues TimeView::Read(Row row) const
{
    // A control that is absent leaves its value at zero, and an absent date picker leaves the year
    // at 0.
    RowValues values;
    auto value = [](TSSTimeControl* field) { return field ? field->GetValue() : 0.0; };
    switch (row) {
    case Row::Start:
        values.block = value(m_c.startBlock);
        values.days = value(m_c.startDays);
        values.time = value(m_c.startTime);
        if (m_c.startDate)
            m_c.startDate->GetDate(values.year, values.month, values.day);
        break;
    case Row::End:
        values.block = value(m_c.endBlock);
        values.days = value(m_c.endDays);
        values.time = value(m_c.endTime);
        if (m_c.endDate)
            m_c.endDate->GetDate(values.year, values.month, values.day);
        break;
    case Row::Duration:
        values.days = value(m_c.durationDays);
        values.time = value(m_c.durationTime);
        break;
    }
    return values;
}

void TimeView::FieldChanged(int fieldId)
{
    if (m_updating || !m_owner.startTimer)
        return;
    // Typing in the end time field (1015), for example, starts timer 209 for 1500 ms; an id
    // without a timer gives 0 and starts nothing.
    if (const UINT timer = TypingTimerOf(fieldId))
        m_owner.startTimer(timer, kTypingPauseMs);
}

void TimeView::TypingPause(UINT timer)
{
    // Stopped before anything else, so that a repeating timer delivers one pause only, even when
    // the update check below returns early.
    if (m_owner.stopTimer)
        m_owner.stopTimer(timer);
    if (m_updating)
        return;
    // Timer 209 leads to field 1015 and so to the end row. Passing the field on keeps Show from
    // rewriting text the user may still be typing.
    if (const int field = FieldOfTypingTimer(timer))
        Apply(RowOf(field), true, field);
}

void TimeView::FieldLeft(int fieldId)
{
    if (m_updating)
        return;
    const UINT timer = TypingTimerOf(fieldId);
    // A pause still pending would otherwise apply the same row again after the field was left.
    if (timer && m_owner.stopTimer)
        m_owner.stopTimer(timer);
    Apply(RowOf(fieldId), false, 0);
}

void TimeView::DateChanged(int fieldId)
{
    if (!m_updating)
        Apply(RowOf(fieldId), false, 0);
}

void TimeView::Apply(Row row, bool exact, int typedField)
{
    const Timeline line = Line();
    // Must be read before Show, which overwrites the fields with the model's range.
    const RowValues values = Read(row);
    const bool changed = m_model.ApplyRow(line, row, values, exact);
    if (exact && !changed)
        return; // the typed value stays in its field until the field is left
    // Reached after a leave or date change even if the range stayed the same, so a refused or
    // adjusted entry is replaced by the range in force.
    Show(typedField);
    if (changed && m_owner.rangeChanged)
        m_owner.rangeChanged();
}

void TimeView::SetActivePoint(bool point)
{
    const bool changed = m_model.SetActivePoint(Line(), point);
    // Redraws even when the model reports no change, which also sends the owner the current
    // control states again.
    Show(0);
    if (changed && m_owner.rangeChanged)
        m_owner.rangeChanged();
}

void TimeView::NudgeStart(int64_t ticks)
{
    if (m_model.NudgeStart(Line(), ticks)) {
        Show(0);
        if (m_owner.rangeChanged)
            m_owner.rangeChanged();
    }
}

void TimeView::NudgeEnd(int64_t ticks)
{
    if (m_model.NudgeEnd(Line(), ticks)) {
        Show(0);
        if (m_owner.rangeChanged)
            m_owner.rangeChanged();
    }
}

void TimeView::Place(TWindow* control, bool shown, bool enabled)
{
    // Returns before recording a state, so a control whose window does not exist yet is still set
    // up by a later call.
    if (!control || !control->GetHandle())
        return;
    auto found = m_states.find(control);
    // Compares with what this view last set, not with the window itself; a control shown or
    // enabled elsewhere would not be corrected while the wanted state stays the same.
    if (found != m_states.end() && found->second == std::make_pair(shown, enabled))
        return;
    m_states[control] = {shown, enabled};
    control->Show(shown ? SW_SHOW : SW_HIDE);
    control->EnableWindow(enabled);
}

void TimeView::Show(int exceptField)
{
    const Timeline line = Line();
    m_updating = true;
    const double resolution = m_model.Resolution(line);
    auto put = [&](TSSTimeControl* field, double value, bool isTime) {
        // An exceptField of 0 matches none of the view's field ids, so every field is written.
        if (!field || !field->GetHandle() || field->GetId() == exceptField)
            return;
        field->SetValue(value, isTime ? resolution : 1);
    };
    auto putDate = [&](TDatePicker* picker, const RowValues& values) {
        // A year of 0 means the row has no date, and the picker then keeps the one it shows.
        if (picker && picker->GetHandle() && picker->GetId() != exceptField && values.year > 0)
            picker->SetDate(values.year, values.month, values.day);
    };
    RowValues start, end, duration;
    m_model.Values(line, Row::Start, start);
    m_model.Values(line, Row::End, end);
    m_model.Values(line, Row::Duration, duration);
    put(m_c.startBlock, start.block, false);
    put(m_c.endBlock, end.block, false);
    put(m_c.startDays, start.days, false);
    put(m_c.endDays, end.days, false);
    put(m_c.durationDays, duration.days, false);
    put(m_c.startTime, start.time, true);
    put(m_c.endTime, end.time, true);
    put(m_c.durationTime, duration.time, true);
    putDate(m_c.startDate, start);
    putDate(m_c.endDate, end);

    const FieldStates f = m_model.States(line);
    const TimeBase base = Base();
    // The layout decides which kinds of field can appear, and the model's states narrow that
    // further. With the file base in hours, minutes and seconds, the day fields qualify while
    // block and date fields stay hidden.
    const bool blocks = base == TimeBase::Block;
    const bool days = m_model.HasDays();
    const bool dates = base == TimeBase::TimeOfDay;
    Place(m_c.startBlock, blocks, f.startBlockEnabled);
    Place(m_c.endBlock, blocks && f.endBlockShown, f.endBlockEnabled);
    Place(m_c.startDays, days, f.startDaysEnabled);
    Place(m_c.endDays, days && f.endDaysShown, f.endDaysEnabled);
    Place(m_c.startDate, dates, f.startDateEnabled);
    Place(m_c.endDate, dates && f.endDateShown, f.endDateEnabled);
    Place(m_c.startTime, true, f.startTimeEnabled);
    Place(m_c.endTime, f.endTimeShown, f.endTimeEnabled);
    // Uses HasDurationDays rather than HasDays, because the time-of-day layout has no start or end
    // days but still counts the duration in days unless it shows seconds.
    Place(m_c.durationDays, m_model.HasDurationDays() && f.durationShown, f.durationDaysEnabled);
    Place(m_c.durationDaysLabel, dates && m_model.HasDurationDays() && f.durationShown, true);
    Place(m_c.durationTime, f.durationShown, f.durationTimeEnabled);
    Place(m_c.discontinuous, f.discontinuousShown, true);
    Place(m_c.columnLabel, true, true);
    // Cleared before the owner is called, so field events raised from within showStates are
    // handled as edits.
    m_updating = false;
    if (m_owner.showStates)
        m_owner.showStates(f);
}

} // namespace KelTimeGUI
