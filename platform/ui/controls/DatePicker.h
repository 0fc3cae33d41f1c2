#pragma once
// The date picker: a calendar date typed field by field or chosen from a drop-down month.
// DTM_SETSYSTEMTIME and DTM_GETSYSTEMTIME carry a SYSTEMTIME (the time of day is ignored);
// a date the user picks reaches the parent as WM_NOTIFY with DTN_DATETIMECHANGE, a date set
// by the program does not.
#include "platform/locale/SystemTime.h"
#include "platform/ui/controls/Controls.h"

inline constexpr char16_t kDatePickerClass[] = u"SysDateTimePick32";
inline constexpr UINT DTM_GETSYSTEMTIME = 0x1001;
inline constexpr UINT DTM_SETSYSTEMTIME = 0x1002;
inline constexpr UINT DTN_DATETIMECHANGE = UINT(-759);
inline constexpr WPARAM GDT_VALID = 0;

class TDatePicker : public TStdControl {
public:
    TDatePicker(TWindow* parent, int id, int x, int y, int w, int h, TModule* module = nullptr);
    TDatePicker(TWindow* parent, int resourceId, TModule* module = nullptr);

    std::u16string GetClassName() const override { return kDatePickerClass; }

    void SetDate(int year, int month, int day);
    // False when the picker has no window.
    bool GetDate(int& year, int& month, int& day) const;

protected:
    bool MakeNative(ui_detail::NativeWindow& native) override;
    void HookNative(QWidget* widget) override;
    LRESULT DefaultProcessing(UINT msg, WPARAM wParam, LPARAM lParam) override;
    LRESULT DialogCode() const override { return DLGC_WANTARROWS | DLGC_WANTCHARS; }

private:
    SYSTEMTIME m_date{};
    bool m_setting = false;
};
