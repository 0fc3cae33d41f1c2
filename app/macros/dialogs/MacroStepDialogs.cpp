/*
 * Runs four modal dialogs that ask for the settings of a macro step: a repeat count, a message, a
 * wait and a start of sampling. Each takes its layout from a template built in code, prepares its
 * controls in SetupWindow and hands over the answers in CmOk, so a cancelled dialog changes
 * nothing for the caller. The wait and sampling dialogs also follow their mode lists and show or
 * enable the fields that the chosen mode uses. The Run functions build the dialog on the stack and
 * return its modal result.
 */
#include "app/macros/dialogs/MacroStepDialogs.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "base/text/FormatStream.h"
#include "base/time/TimeDate.h"
#include "platform/locale/UserLocale.h"
#include "platform/ui/Dc.h"
#include "platform/resource/Resource.h"

namespace Kymar {
namespace {

constexpr UINT kIdsUserStop = 19330;
constexpr UINT kIdsFixedTime = 19331;
constexpr UINT kIdsTriggerStop = 19332;
constexpr UINT kIdsWaitDuration = 19340;
constexpr UINT kIdsWaitClock = 19341;
constexpr UINT kIdsWaitInterval = 19342;
constexpr UINT kIdsExample = 19343;

struct IntervalRow {
    UINT text;
    double seconds;
};
// The position of a row is its IntervalEnum value, so the order must match that enum. The text ids
// need not ascend: 19381 stands between 19337 and 19338 because 20 minutes belongs between 15 and
// 30.
constexpr IntervalRow kIntervals[] = {
    {19333, 60}, {19334, 120}, {19335, 300}, {19336, 600}, {19337, 900}, {19381, 1200}, {19338, 1800}, {19339, 3600},
};

// The three places in the example text are filled in turn by ShowExample.
constexpr resource::StringResource kStepTexts[] = {
    {kIdsUserStop, u"When the user stops it"},
    {kIdsFixedTime, u"After a fixed time"},
    {kIdsTriggerStop, u"By the trigger settings"},
    {19333, u"1 minute"},
    {19334, u"2 minutes"},
    {19335, u"5 minutes"},
    {19336, u"10 minutes"},
    {19337, u"15 minutes"},
    {19381, u"20 minutes"},
    {19338, u"30 minutes"},
    {19339, u"Hour"},
    {kIdsWaitDuration, u"Wait for a duration"},
    {kIdsWaitClock, u"Wait until a clock time"},
    {kIdsWaitInterval, u"Wait for the next interval"},
    {kIdsExample, u"Example: %1, %2, %3"},
};

// These two reach a control by its id, which also serves the labels that have no control object in
// the dialog.
void ShowItem(TWindow& dialog, int id, bool show) { ::ShowWindow(dialog.GetDlgItem(id), show ? SW_SHOW : SW_HIDE); }
void EnableItem(TWindow& dialog, int id, bool enable) { ::EnableWindow(dialog.GetDlgItem(id), enable); }

DialogItemTemplate Label(int id, const char16_t* text, int x, int y, int w)
{
    return DialogItem(kStaticClass, id, text, x, y, w, 9, SS_LEFT);
}

DialogItemTemplate Button(int id, const char16_t* text, int x, int y, DWORD style = BS_PUSHBUTTON)
{
    return DialogItem(kButtonClass, id, text, x, y, 50, 14, WS_TABSTOP | style);
}

const DialogTemplate& RepeatTemplate()
{
    // Built once and kept, as are the other templates here, because the dialog's constructor
    // passes on the address and not a copy.
    static const DialogTemplate made = [] {
        DialogTemplate dialog;
        dialog.caption = u"Repeat";
        dialog.cx = 180;
        dialog.cy = 50;
        dialog.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
        // The order of the items counts: the mnemonic of a label moves the focus to the next
        // control that can take it, so the label must stand directly before its edit. The order is
        // also that of the Tab key.
        dialog.items = {
            Label(-1, u"&Repeat the next steps this many times:", 7, 9, 110),
            DialogItem(kEditClass, RepeatMacroDlg::kCount, u"", 120, 7, 50, 12, WS_TABSTOP | WS_BORDER | ES_NUMBER),
            Button(IDOK, u"OK", 64, 29, BS_DEFPUSHBUTTON),
            Button(IDCANCEL, u"Cancel", 120, 29),
        };
        return dialog;
    }();
    return made;
}

const DialogTemplate& MessageTemplate()
{
    static const DialogTemplate made = [] {
        using D = MacroMessageDlg;
        DialogTemplate dialog;
        dialog.caption = u"Message Step";
        dialog.cx = 230;
        dialog.cy = 138;
        dialog.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
        const DWORD radio = WS_TABSTOP | BS_AUTORADIOBUTTON;
        // WS_GROUP on the first radio button opens the group in which a click on one button clears
        // the others, so the later two go without it. The icons have SS_NOTIFY and ids of their
        // own, which IconClicked maps to the radio buttons beside them.
        dialog.items = {
            Label(-1, u"&Message:", 7, 7, 100),
            DialogItem(kEditClass, D::kText, u"", 7, 18, 160, 50,
                       WS_TABSTOP | WS_BORDER | ES_MULTILINE | ES_WANTRETURN | WS_VSCROLL),
            DialogItem(kButtonClass, D::kShowCancel, u"Offer &Cancel (stops the macro)", 7, 74, 160, 10,
                       WS_TABSTOP | BS_AUTOCHECKBOX),
            DialogItem(kStaticClass, D::kExclamationIcon, u"!", 7, 90, 12, 12, SS_NOTIFY),
            DialogItem(kButtonClass, D::kExclamation, u"&Exclamation", 22, 91, 100, 10, radio | WS_GROUP),
            DialogItem(kStaticClass, D::kInformationIcon, u"i", 7, 104, 12, 12, SS_NOTIFY),
            DialogItem(kButtonClass, D::kInformation, u"&Information", 22, 105, 100, 10, radio),
            DialogItem(kStaticClass, D::kStopIcon, u"x", 7, 118, 12, 12, SS_NOTIFY),
            DialogItem(kButtonClass, D::kStop, u"&Stop", 22, 119, 100, 10, radio),
            Button(IDOK, u"OK", 173, 18, BS_DEFPUSHBUTTON),
            Button(IDCANCEL, u"Cancel", 173, 36),
        };
        return dialog;
    }();
    return made;
}

const DialogTemplate& WaitTemplate()
{
    static const DialogTemplate made = [] {
        using D = MacroWaitDlg;
        DialogTemplate dialog;
        dialog.caption = u"Wait Step";
        dialog.cx = 240;
        dialog.cy = 96;
        dialog.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
        const DWORD edit = WS_TABSTOP | WS_BORDER;
        // The interval list and the time fields lie on the same row, at y 27, and overlap.
        // ModeChanged keeps one set hidden, so a new control on this row needs a rule there too.
        dialog.items = {
            DialogItem(u"COMBOBOX", D::kMode, u"", 7, 7, 170, 13, WS_TABSTOP | CBS_DROPDOWNLIST),
            DialogItem(u"COMBOBOX", D::kIntervalList, u"", 7, 27, 100, 13, WS_TABSTOP | CBS_DROPDOWNLIST),
            DialogItem(kEditClass, D::kHours, u"", 7, 27, 28, 12, edit),
            Label(D::kHoursLabel, u"h", 37, 29, 10),
            DialogItem(kEditClass, D::kMinutes, u"", 50, 27, 28, 12, edit),
            Label(D::kMinutesLabel, u"min", 80, 29, 14),
            DialogItem(kEditClass, D::kSeconds, u"", 97, 27, 28, 12, edit),
            Label(D::kSecondsLabel, u"s", 127, 29, 10),
            DialogItem(kEditClass, D::kAmPm, u"", 140, 27, 34, 12, edit | ES_READONLY),
            Label(D::kExample, u"", 7, 47, 226),
            DialogItem(kButtonClass, D::kShowDialog, u"Show a dialog while waiting", 7, 60, 150, 10,
                       WS_TABSTOP | BS_AUTOCHECKBOX),
            Button(IDOK, u"OK", 183, 7, BS_DEFPUSHBUTTON),
            Button(IDCANCEL, u"Cancel", 183, 25),
        };
        return dialog;
    }();
    return made;
}

const DialogTemplate& StartSamplingTemplate()
{
    static const DialogTemplate made = [] {
        using D = StartSamplingDialog;
        DialogTemplate dialog;
        dialog.caption = u"Start Sampling";
        dialog.cx = 240;
        dialog.cy = 100;
        dialog.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
        const DWORD radio = WS_TABSTOP | BS_AUTORADIOBUTTON;
        const DWORD edit = WS_TABSTOP | WS_BORDER;
        // The two radio buttons are the two states of one flag. The time fields keep their place
        // in every stop mode and are only disabled when they do not apply.
        dialog.items = {
            DialogItem(kButtonClass, D::kWaitForEnd, u"&Finish sampling before the next macro step", 7, 7, 170, 10,
                       radio | WS_GROUP),
            DialogItem(kButtonClass, D::kRunOn, u"&Run the next steps while sampling", 7, 20, 170, 10, radio),
            Label(-1, u"&Stop sampling:", 7, 38, 60),
            DialogItem(u"COMBOBOX", D::kStopMode, u"", 70, 36, 107, 13, WS_TABSTOP | CBS_DROPDOWNLIST),
            DialogItem(kEditClass, D::kHours, u"", 7, 56, 28, 12, edit),
            Label(D::kHoursLabel, u"h", 37, 58, 10),
            DialogItem(kEditClass, D::kMinutes, u"", 50, 56, 28, 12, edit),
            Label(D::kMinutesLabel, u"min", 80, 58, 14),
            DialogItem(kEditClass, D::kSeconds, u"", 97, 56, 40, 12, edit),
            Label(D::kSecondsLabel, u"s", 139, 58, 10),
            Button(IDOK, u"OK", 183, 7, BS_DEFPUSHBUTTON),
            Button(IDCANCEL, u"Cancel", 183, 25),
        };
        return dialog;
    }();
    return made;
}

// The icon beside a radio button of the message dialog: a click selects the radio.
class IconStatic final : public TStatic {
public:
    // The dialog owns its icons through m_icons, so the plain pointer back to it stays valid for
    // the life of the icon.
    IconStatic(MacroMessageDlg* dialog, int id)
        : TWindow(dialog, nullptr, nullptr), TStatic(dialog, id), m_dialog(dialog), m_id(id)
    {
    }
    // A window of the program's own, so that it hears the mouse.
    std::u16string GetClassName() const override { return u"KymarStepIcon"; }

protected:
    void Paint(TDC& dc, bool, TRect&) override
    {
        // With a window class of its own the control must draw its text itself; the caption is the
        // character given in the template, such as "!".
        const std::u16string text = GetCaption();
        dc.TextOut(0, 0, text.c_str(), int(text.size()));
    }
    void EvLButtonDown(UINT, const TPoint&) { m_dialog->IconClicked(m_id); }

private:
    MacroMessageDlg* m_dialog;
    int m_id;

    DECLARE_RESPONSE_TABLE(IconStatic);
};

DEFINE_RESPONSE_TABLE1(IconStatic, TStatic)
EV_WM_LBUTTONDOWN,
END_RESPONSE_TABLE;

int RunModal(TDialog& dialog) { return dialog.Execute(); }

} // namespace

Kel::String MacroStepText(UINT id)
{
    // The table is registered by the first call, ahead of the load below, so a text can be asked
    // for at any time without a separate setup step.
    static const resource::StringTableRegistration registration(resource::ProgramModule(), LANG_NEUTRAL,
                                                                std::span(kStepTexts));
    return Kel::String(std::u16string_view(resource::LoadText(resource::ProgramModule(), id)));
}

// ---- repeat ------------------------------------------------------------------------------------

int32_t RepeatCountOfText(const std::u16string& text)
{
    // The cut comes before the blanks are skipped, so leading blanks use up part of the limit.
    // Blank text gives 1. Otherwise the leading digits count: "12abc" gives 12, while "abc" or
    // "-5" has no leading digit and gives 0.
    std::u16string limited = text.substr(0, RepeatMacroDlg::kCountLimit);
    const size_t first = limited.find_first_not_of(u" \t\r\n");
    if (first == std::u16string::npos)
        return 1;
    int64_t value = 0;
    for (size_t i = first; i < limited.size() && limited[i] >= u'0' && limited[i] <= u'9'; ++i)
        value = value * 10 + (limited[i] - u'0');
    // The sum is kept in 64 bits so that a number above INT32_MAX is held at that maximum and does
    // not wrap to a negative count.
    return int32_t(std::min<int64_t>(value, INT32_MAX));
}

RepeatMacroDlg::RepeatMacroDlg(TWindow* parent, const char16_t* templateName, int32_t& count, TModule* module)
    : TWindow(parent, nullptr, module),
      TDialog(parent, TResId(templateName ? templateName : kMacroRepeatDialogName), &RepeatTemplate(), NoAutoDelete,
              module),
      Kel::WindowLocation(this, 0), m_value(count), m_count(this, kCount, kCountLimit, module)
{
}

void RepeatMacroDlg::SetupWindow()
{
    TDialog::SetupWindow();
    Apply();
    // The digits and the minus sign are plain ASCII, so widening them one by one gives correct
    // UTF-16.
    const std::string digits = std::to_string(m_value);
    m_count.SetText(std::u16string(digits.begin(), digits.end()).c_str());
}

void RepeatMacroDlg::CmOk()
{
    // The edit is read before the base class ends the dialog. Cancel does not come through here,
    // so the count stays as it was.
    m_value = RepeatCountOfText(m_count.GetText());
    TDialog::CmOk();
}

int RunRepeatMacroDialog(HWND parent, const char16_t* templateName, int32_t& count, TModule* module)
{
    // Declared before the dialog, and so destroyed after it: the dialog may have this window as
    // its parent. The other Run functions rely on the same order.
    std::optional<TWindow> alias;
    RepeatMacroDlg dialog(WindowOrAlias(parent, alias), templateName, count, module);
    return RunModal(dialog);
}

// ---- message -----------------------------------------------------------------------------------

DEFINE_RESPONSE_TABLE1(MacroMessageDlg, TDialog)
END_RESPONSE_TABLE;

MacroMessageDlg::MacroMessageDlg(TWindow* parent, MacroMessageStep& step, TModule* module)
    : TWindow(parent, nullptr, module),
      TDialog(parent, TResId(kMacroMessageDialogName), &MessageTemplate(), NoAutoDelete, module), m_step(step),
      m_text(this, kText, 0, module), m_showCancel(this, kShowCancel, nullptr, module),
      m_exclamation(this, kExclamation, nullptr, module), m_information(this, kInformation, nullptr, module),
      m_stop(this, kStop, nullptr, module)
{
    // The three icons have no members of their own, so the list keeps them alive as long as the
    // dialog.
    for (int icon : {kExclamationIcon, kInformationIcon, kStopIcon})
        m_icons.push_back(std::make_unique<IconStatic>(this, icon));
}

void MacroMessageDlg::SetupWindow()
{
    TDialog::SetupWindow();
    // The dialog starts blank, with the exclamation chosen, whatever the step holds; the step is
    // only written to, in CmOk.
    m_text.Clear();
    m_showCancel.Uncheck();
    SelectRadio(kExclamation);
}

void MacroMessageDlg::SelectRadio(int radioId)
{
    // All three are set explicitly, because checking a button from code does not clear the others
    // of its group as a click does.
    m_exclamation.SetCheck(radioId == kExclamation ? BST_CHECKED : BST_UNCHECKED);
    m_information.SetCheck(radioId == kInformation ? BST_CHECKED : BST_UNCHECKED);
    m_stop.SetCheck(radioId == kStop ? BST_CHECKED : BST_UNCHECKED);
}

void MacroMessageDlg::IconClicked(int iconId)
{
    // An id that is none of the three icons leaves the choice unchanged.
    switch (iconId) {
    case kExclamationIcon: SelectRadio(kExclamation); break;
    case kInformationIcon: SelectRadio(kInformation); break;
    case kStopIcon: SelectRadio(kStop); break;
    default: break;
    }
}

void MacroMessageDlg::CmOk()
{
    m_step.text = Kel::String(std::u16string_view(m_text.GetText()));
    m_step.showCancel = m_showCancel.GetCheck() == BST_CHECKED;
    // The kinds are 0 for exclamation, 1 for information and 2 for stop. Exclamation is not
    // tested, so 0 is also the result if no button is checked.
    if (m_stop.GetCheck() == BST_CHECKED)
        m_step.iconKind = 2;
    else if (m_information.GetCheck() == BST_CHECKED)
        m_step.iconKind = 1;
    else
        m_step.iconKind = 0;
    TDialog::CmOk();
}

int RunMacroMessageDialog(HWND parent, MacroMessageStep& step, TModule* module)
{
    std::optional<TWindow> alias;
    MacroMessageDlg dialog(WindowOrAlias(parent, alias), step, module);
    return RunModal(dialog);
}

// ---- wait --------------------------------------------------------------------------------------

DEFINE_RESPONSE_TABLE1(MacroWaitDlg, TDialog)
EV_CHILD_NOTIFY(MacroWaitDlg::kMode, CBN_SELCHANGE, ModeChanged),
EV_CHILD_NOTIFY(MacroWaitDlg::kIntervalList, CBN_SELCHANGE, ShowExample),
END_RESPONSE_TABLE;

double MacroWaitDlg::IntervalSeconds(IntervalEnum interval)
{
    // The enum value serves as the row index, so value 5 gives 1200 seconds. A value beyond the
    // table falls back to the first row, one minute.
    const auto index = size_t(interval);
    return index < std::size(kIntervals) ? kIntervals[index].seconds : kIntervals[0].seconds;
}

MacroWaitDlg::MacroWaitDlg(TWindow* parent, MacroWaitData& data, TModule* module)
    : TWindow(parent, nullptr, module),
      TDialog(parent, TResId(kMacroWaitDialogName), &WaitTemplate(), NoAutoDelete, module), m_data(data),
      m_mode(this, kMode, module), m_interval(this, kIntervalList, module), m_hours(this, kHours, 2, module),
      m_minutes(this, kMinutes, 2, module), m_seconds(this, kSeconds, 2, module), m_amPm(this, kAmPm, 0, module),
      m_showDialog(this, kShowDialog, nullptr, module)
{
}

void MacroWaitDlg::SetupWindow()
{
    TDialog::SetupWindow();
    // The modes carry their enum values, so the code that reads the list does not depend on the
    // positions. The dialog opens on a duration and does not take over the mode in the data.
    m_mode.AddItemValue(kDuration, MacroStepText(kIdsWaitDuration).c_str());
    m_mode.AddItemValue(kClockTime, MacroStepText(kIdsWaitClock).c_str());
    m_mode.AddItemValue(kInterval, MacroStepText(kIdsWaitInterval).c_str());
    m_mode.SelectValue(kDuration);
    for (size_t i = 0; i < std::size(kIntervals); ++i)
        m_interval.AddItemValue(IntervalEnum(i), MacroStepText(kIntervals[i].text).c_str());
    m_interval.SetSelIndex(0);
    // This hour range is provisional: the ModeChanged call at the end sets the one for the mode,
    // 99 for the opening duration.
    m_hours.SetRange(0, 12);
    m_minutes.SetRange(0, 59);
    m_seconds.SetRange(0, 59);
    m_seconds.SetValue(1);
    const locale::UserLocale& user = locale::User();
    // Both designators must exist, otherwise both are replaced; a locale that lacks one never gets
    // a mixed pair. The order matters too, because CmOk takes index 1 as the afternoon.
    const bool designators = !user.amDesignator.empty() && !user.pmDesignator.empty();
    m_amPm.AddItem(Kel::String(std::u16string_view(designators ? user.amDesignator : u"am")));
    m_amPm.AddItem(Kel::String(std::u16string_view(designators ? user.pmDesignator : u"pm")));
    m_amPm.SelectIndex(0, false, false);
    // The show-dialog box is never shown.
    ShowItem(*this, kShowDialog, false);
    // Called directly, since the setup needs the right fields shown before the user has changed
    // the mode.
    ModeChanged();
}

void MacroWaitDlg::ModeChanged()
{
    // Runs at setup and on each change of the mode. A duration and a clock time share the three
    // number fields, the clock time adds the am/pm field, and an interval replaces them all with
    // its list and example.
    const WaitMode mode = m_mode.SelectedValue(kDuration);
    const bool fields = mode != kInterval;
    for (int id : {kHoursLabel, kMinutesLabel, kSecondsLabel})
        ShowItem(*this, id, fields);
    m_hours.Show(fields ? SW_SHOW : SW_HIDE);
    m_minutes.Show(fields ? SW_SHOW : SW_HIDE);
    m_seconds.Show(fields ? SW_SHOW : SW_HIDE);
    m_amPm.Show(mode == kClockTime ? SW_SHOW : SW_HIDE);
    ShowItem(*this, kIntervalList, !fields);
    ShowItem(*this, kExample, !fields);
    if (fields) {
        // The hours are read before the range changes and then fitted to the new one. With 45
        // hours entered as a duration, a switch to clock time leaves 12; switching back widens the
        // range to 99, but the value remains 12.
        const double hours = std::trunc(m_hours.GetValue());
        const double maximum = mode == kClockTime ? 12 : 99;
        m_hours.SetRange(0, maximum);
        m_hours.SetValue(std::clamp(hours, 0.0, maximum));
    } else {
        ShowExample();
    }
}

void MacroWaitDlg::ShowExample()
{
    // The example counts from 11 o'clock in steps of the interval. For 20 minutes the times are
    // 39600, 40800 and 42000 seconds into the day, that is 11:00, 11:20 and 11:40, written in the
    // user's clock format.
    const double interval = IntervalSeconds(m_interval.SelectedValue(k1Minute));
    Kel::OFormatStringStream text(MacroStepText(kIdsExample));
    for (int i = 0; i < 3; ++i) {
        TimeDate time;
        time.FromSeconds(11 * 3600.0 + i * interval);
        text << time.FormatTime(0, false, TimeDate::kClockLocale);
    }
    SetDlgItemText(kExample, text.str().c_str());
}

void MacroWaitDlg::CmOk()
{
    const WaitMode mode = m_mode.SelectedValue(kDuration);
    m_data.mode = ULONG(mode);
    m_data.flag = m_showDialog.GetCheck() == BST_CHECKED;
    if (mode == kInterval) {
        // For an interval the time is its plain length, so 15 minutes is stored as 900 seconds.
        // The mode stored beside it tells how the time is to be read.
        m_data.time.FromSeconds(IntervalSeconds(m_interval.SelectedValue(k1Minute)));
    } else {
        int hours = int(std::trunc(m_hours.GetValue()));
        const int minutes = int(std::trunc(m_minutes.GetValue()));
        const int seconds = int(std::trunc(m_seconds.GetValue()));
        if (mode == kClockTime) {
            const bool pm = m_amPm.FindCurrent() == 1;
            // Turns the twelve-hour entry into a 24-hour one: 3 pm becomes 15, 12 pm stays 12 and
            // 12 am becomes 0. A duration skips this step, so its 45 hours stay 45.
            if (pm && hours < 12)
                hours += 12;
            else if (!pm && hours >= 12)
                hours -= 12;
        }
        m_data.time.FromTimeOfDay(hours, minutes, seconds);
    }
    TDialog::CmOk();
}

int RunMacroWaitDialog(HWND parent, MacroWaitData& data, TModule* module)
{
    std::optional<TWindow> alias;
    MacroWaitDlg dialog(WindowOrAlias(parent, alias), data, module);
    return RunModal(dialog);
}

// ---- start sampling ----------------------------------------------------------------------------

DEFINE_RESPONSE_TABLE1(StartSamplingDialog, TDialog)
EV_CHILD_NOTIFY(StartSamplingDialog::kStopMode, CBN_SELCHANGE, StopModeChanged),
END_RESPONSE_TABLE;

StartSamplingDialog::StartSamplingDialog(TWindow* parent, KelDravex::MacroStartSamplingData& data, TModule* module)
    : TWindow(parent, nullptr, module),
      TDialog(parent, TResId(kStartSamplingDialogName), &StartSamplingTemplate(), NoAutoDelete, module), m_data(data),
      m_waitForEnd(this, kWaitForEnd, nullptr, module), m_runOn(this, kRunOn, nullptr, module),
      m_stopMode(this, kStopMode, module), m_hours(this, kHours, 2, module), m_minutes(this, kMinutes, 2, module),
      m_seconds(this, kSeconds, 6, module)
{
}

void StartSamplingDialog::SetupWindow()
{
    TDialog::SetupWindow();
    // The two buttons are set to opposite states, so exactly one is checked from the start.
    m_waitForEnd.SetCheck(m_data.flag ? BST_CHECKED : BST_UNCHECKED);
    m_runOn.SetCheck(m_data.flag ? BST_UNCHECKED : BST_CHECKED);
    m_stopMode.AddItemValue(kUser, MacroStepText(kIdsUserStop).c_str());
    m_stopMode.AddItemValue(kFixedTime, MacroStepText(kIdsFixedTime).c_str());
    m_stopMode.AddItemValue(kTrigger, MacroStepText(kIdsTriggerStop).c_str());
    // A mode in the data that the list does not know selects the first item; the data itself
    // changes only on OK.
    if (!m_stopMode.SelectValue(StopMode(m_data.mode)))
        m_stopMode.SetSelIndex(0);
    m_hours.SetRange(0, 99);
    m_minutes.SetRange(0, 59);
    // The seconds alone take fractions, down to a thousandth, which is why their upper limit is
    // 59.999 and not 59.
    m_seconds.SetFormat(u".3");
    m_seconds.SetRange(0, 59.999);
    m_seconds.SetSteps(0.001, 1);
    // Whole hours, so that a duration of a day or more comes back unshortened.
    const double total = std::max(0.0, m_data.time.GetSeconds());
    const double hours = std::min(99.0, std::floor(total / 3600));
    const double rest = total - hours * 3600;
    const double minutes = std::min(59.0, std::floor(rest / 60));
    m_hours.SetValue(hours);
    m_minutes.SetValue(minutes);
    // The limits on each part hold a time that is too long at the largest entry: 360000 seconds,
    // or 100 hours, shows as 99 hours, 59 minutes and 59.999 seconds.
    m_seconds.SetValue(std::min(59.999, rest - minutes * 60));
    StopModeChanged();
}

void StartSamplingDialog::StopModeChanged()
{
    // The fields are disabled but keep their values, so the entered time is back in use when the
    // user returns to the fixed time.
    const bool fixed = m_stopMode.SelectedValue(kUser) == kFixedTime;
    for (int id : {kHours, kMinutes, kSeconds, kHoursLabel, kMinutesLabel, kSecondsLabel})
        EnableItem(*this, id, fixed);
}

void StartSamplingDialog::CmOk()
{
    // One button is enough to read, as the other holds the opposite state.
    m_data.flag = m_waitForEnd.GetCheck() == BST_CHECKED;
    m_data.mode = ULONG(m_stopMode.SelectedValue(kUser));
    // The hours and minutes are cut to whole numbers, while the seconds pass with their fraction.
    // The time is written in every stop mode, even when its fields are disabled.
    m_data.time.FromTimeOfDay(int(std::trunc(m_hours.GetValue())), int(std::trunc(m_minutes.GetValue())),
                              m_seconds.GetValue());
    TDialog::CmOk();
}

int RunStartSamplingDialog(HWND parent, KelDravex::MacroStartSamplingData& data, TModule* module)
{
    std::optional<TWindow> alias;
    StartSamplingDialog dialog(WindowOrAlias(parent, alias), data, module);
    return RunModal(dialog);
}

} // namespace Kymar
