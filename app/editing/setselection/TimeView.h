#pragma once
// The time view of the set-selection dialog: the start, end and duration rows in one of six
// layouts (time base by seconds format). The platform's dialogs are top-level windows only,
// so the view's fields are controls of the dialog's own template, and a view shows and runs
// the ones of its layout; the dialog replaces the view whole when the layout changes.
#include <cstdint>
#include <functional>
#include <map>

#include "app/editing/setselection/TimeRange.h"
#include "controls/time/TimeControls.h"
#include "platform/ui/controls/DatePicker.h"

namespace KelTimeGUI {

// Field ids: in each pair the start row's first, then the end row's; the third is the
// duration row's.
namespace FieldIds {
inline constexpr int kStartBlock = 1009, kEndBlock = 1010;
inline constexpr int kStartDays = 1018, kEndDays = 1019, kDurationDays = 1017;
inline constexpr int kStartTime = 1011, kEndTime = 1015, kDurationTime = 1016;
inline constexpr int kStartDate = 1012, kEndDate = 1013;
inline constexpr int kColumnLabel = 1070, kDiscontinuous = 1071, kDurationDaysLabel = 1076;
} // namespace FieldIds

// The layout's name by base and format ("STARTOFBLOCKVIEWHMS" and its five siblings).
const char16_t* LayoutName(TimeBase base, bool seconds);
// The typing pause's timer of a field (row x 100 + field code); 0 for other ids.
UINT TypingTimerOf(int fieldId);
int FieldOfTypingTimer(UINT timer);

// The controls the view runs, owned by the dialog.
struct ViewControls {
    TSSTimeControl* startBlock = nullptr;
    TSSTimeControl* endBlock = nullptr;
    TSSTimeControl* startDays = nullptr;
    TSSTimeControl* endDays = nullptr;
    TSSTimeControl* durationDays = nullptr;
    TSSTimeControl* startTime = nullptr;
    TSSTimeControl* endTime = nullptr;
    TSSTimeControl* durationTime = nullptr;
    TDatePicker* startDate = nullptr;
    TDatePicker* endDate = nullptr;
    TStatic* columnLabel = nullptr;
    TStatic* discontinuous = nullptr;
    TStatic* durationDaysLabel = nullptr;
};

class TimeView {
public:
    static constexpr UINT kTypingPauseMs = 1500;

    // The owner hears of every change of the range, and shows its own controls' states.
    struct Owner {
        std::function<void()> rangeChanged;
        std::function<void(const FieldStates&)> showStates;
        std::function<void(UINT timer, UINT ms)> startTimer;
        std::function<void(UINT timer)> stopTimer;
        std::function<IKymarData*()> data;
    };

    TimeView(const ViewControls& controls, TimeBase base, bool seconds, Owner owner);
    ~TimeView();

    TimeBase Base() const { return m_model.Base(); }
    bool Seconds() const { return m_model.Seconds(); }
    const char16_t* Layout() const { return LayoutName(Base(), Seconds()); }
    TimeRangeModel& Model() { return m_model; }
    const SelRange& Range() const { return m_model.Range(); }

    void SetRange(const SelRange& range);
    void SetHasSelection(bool has) { m_model.SetHasSelection(has); }
    bool IsLocked() const { return m_model.IsLocked(); }
    void SetLocked(bool locked) { m_model.SetLocked(locked); }
    // Drops the lock of a point, then shows every field.
    void RefreshFields();
    void SetActivePoint(bool point);
    void NudgeStart(int64_t ticks);
    void NudgeEnd(int64_t ticks);

    // A field's text changed (by the user): its typing pause starts again.
    void FieldChanged(int fieldId);
    // The pause ran out: the row applies only an exact value.
    void TypingPause(UINT timer);
    // The field lost the focus: the row applies the nearest possible range.
    void FieldLeft(int fieldId);
    void DateChanged(int fieldId);
    bool IsUpdating() const { return m_updating; }
    // The time field of a row (for the owner's mnemonics).
    TSSTimeControl* TimeField(Row row) const;

private:
    Row RowOf(int fieldId) const;
    RowValues Read(Row row) const;
    void Apply(Row row, bool exact, int typedField);
    void Show(int exceptField);
    void Place(TWindow* control, bool shown, bool enabled);
    Timeline Line() const;

    ViewControls m_c;
    TimeRangeModel m_model;
    Owner m_owner;
    bool m_updating = false;
    // Last shown and enabled state set per control.
    std::map<TWindow*, std::pair<bool, bool>> m_states;
};

} // namespace KelTimeGUI
