/*
 * Drives the macro step dialogs through their controls and checks the record each one writes on
 * OK. A typical test fills a record, creates the dialog on it, changes fields with Type() and
 * Choose(), presses Ok() and then reads the record, since the dialogs write back into the variable
 * they were given. The fixture fixes the locale first, because the way times are shown depends on
 * it. The wait and sampling tests also check which fields are visible or enabled in a mode, and
 * how hours are limited.
 */
#include "app/macros/dialogs/MacroStepDialogs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "platform/locale/UserLocale.h"
#include "platform/ui/Application.h"
#include "platform/ui/UiTesting.h"

namespace {

using Kymar::MacroWaitDlg;
using Kymar::StartSamplingDialog;

// SendMessage returns after the dialog has handled the command, so the record can be read on the
// next line.
void Ok(TDialog& dialog) { dialog.SendMessage(WM_COMMAND, IDOK, 0); }

// A user's choice of the list item, as the list tells its dialog.
void Choose(TDialog& dialog, TComboBox& combo, int index)
{
    // Setting the selection in code sends no CBN_SELCHANGE, so the dialog would not notice it
    // without the message below.
    combo.SetSelIndex(index);
    dialog.SendMessage(WM_COMMAND, MAKEWPARAM(combo.GetId(), CBN_SELCHANGE), LPARAM(combo.GetHandle()));
}

void Type(TEdit& edit, const char16_t* text) { edit.SetText(text); }

class StepDialogs : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Texts such as 11:20:00 and 10.000 are compared literally, so the machine's own locale
        // and clock setting must not show through.
        locale::UserLocale pinned = locale::ClassicLocale();
        pinned.clock24 = true;
        locale::SetUserLocaleOverride(pinned);
    }
    void TearDown() override { locale::ClearUserLocaleOverride(); }

    template <typename Dialog>
    void Close(Dialog& dialog)
    {
        // After an accepted OK the window may be gone already, and then there is nothing to
        // destroy.
        if (dialog.GetHandle())
            dialog.Destroy();
    }
};

TEST_F(StepDialogs, TheRepeatCountIsReadFromItsLeadingDigitsAndEmptyGivesOne)
{
    struct Case {
        const char16_t* text;
        int32_t count;
    };
    // Reading skips leading spaces and ends at the first non-digit, so " 12x" gives 12. A text
    // without digits gives 1, but a typed 0 stays 0. At most nine digits count: 1234567890 loses
    // its last digit, which keeps the result within int32_t.
    for (const Case& c : {Case{u"0", 0}, Case{u"", 1}, Case{u"  ", 1}, Case{u" 12x", 12}, Case{u"1234567890", 123456789}})
        EXPECT_EQ(Kymar::RepeatCountOfText(c.text), c.count) << std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text));

    int32_t count = 2;
    Kymar::RepeatMacroDlg dialog(nullptr, Kymar::kMacroRepeatDialogName, count);
    ASSERT_TRUE(dialog.Create());
    EXPECT_EQ(dialog.CountEdit().GetText(), u"2");
    Type(dialog.CountEdit(), u"0");
    Ok(dialog);
    EXPECT_EQ(count, 0);
    Close(dialog);
}

TEST_F(StepDialogs, ClickingTheInformationIconGivesIconKindOne)
{
    Kymar::MacroMessageStep step;
    step.iconKind = 2;
    Kymar::MacroMessageDlg dialog(nullptr, step);
    ASSERT_TRUE(dialog.Create());
    EXPECT_EQ(SendMessage(dialog.GetDlgItem(Kymar::MacroMessageDlg::kExclamation), BM_GETCHECK, 0, 0), BST_CHECKED);
    HWND icon = dialog.GetDlgItem(Kymar::MacroMessageDlg::kInformationIcon);
    SimulateMouse(icon, WM_LBUTTONDOWN, TPoint(2, 2), MK_LBUTTON);
    SimulateMouse(icon, WM_LBUTTONUP, TPoint(2, 2));
    // Lets anything the click has posted run before the radio buttons are read.
    GetApplicationObject()->PumpWaitingMessages();
    EXPECT_EQ(SendMessage(dialog.GetDlgItem(Kymar::MacroMessageDlg::kInformation), BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_EQ(SendMessage(dialog.GetDlgItem(Kymar::MacroMessageDlg::kExclamation), BM_GETCHECK, 0, 0), BST_UNCHECKED);
    SetWindowText(dialog.GetDlgItem(Kymar::MacroMessageDlg::kText), u"Check the cuff\nthen go on");
    Ok(dialog);
    EXPECT_EQ(step.iconKind, 1u);
    EXPECT_EQ(step.text.ToU16String(), u"Check the cuff\nthen go on");
    EXPECT_FALSE(step.showCancel);
    Close(dialog);
}

TEST_F(StepDialogs, AClockTimeIsStoredInTwentyFourHourForm)
{
    struct Case {
        const char16_t* hours;
        const char16_t* minutes;
        bool pm;
        double seconds;
    };
    // Twelve is the special hour: 12:30 AM is 0 h 30 min, so 1800 s, and 12:30 PM stays at 12 h,
    // so 45000 s. Other PM hours gain 12: 1:15 PM is 13:15, or 47700 s.
    for (const Case& c : {Case{u"12", u"30", false, 30 * 60.0}, Case{u"12", u"30", true, 12 * 3600 + 30 * 60.0},
                          Case{u"1", u"15", true, 13 * 3600 + 15 * 60.0}}) {
        MacroWaitData data;
        MacroWaitDlg dialog(nullptr, data);
        ASSERT_TRUE(dialog.Create());
        Choose(dialog, dialog.ModeCombo(), 1);
        Type(dialog.Hours(), c.hours);
        Type(dialog.Minutes(), c.minutes);
        Type(dialog.Seconds(), u"0");
        dialog.AmPm().SelectIndex(c.pm ? 1 : 0, false, false);
        Ok(dialog);
        EXPECT_EQ(data.mode, 1u);
        EXPECT_DOUBLE_EQ(data.time.GetSeconds(), c.seconds) << (c.pm ? "PM " : "AM ") << int(c.seconds);
        Close(dialog);
    }
}

TEST_F(StepDialogs, ClockModeClampsTheHoursToTwelveAndDurationModeKeepsThem)
{
    MacroWaitData data;
    MacroWaitDlg dialog(nullptr, data);
    ASSERT_TRUE(dialog.Create());
    ::ShowWindow(dialog.GetHandle(), SW_SHOW);
    // A child of a hidden window does not count as visible, so these checks mean something only
    // because the dialog was shown just before.
    EXPECT_FALSE(IsWindowVisible(dialog.GetDlgItem(MacroWaitDlg::kAmPm)));
    EXPECT_FALSE(IsWindowVisible(dialog.GetDlgItem(MacroWaitDlg::kShowDialog)));
    EXPECT_EQ(dialog.Seconds().GetValue(), 1);
    Type(dialog.Hours(), u"50");
    Choose(dialog, dialog.ModeCombo(), 1);
    EXPECT_EQ(dialog.Hours().GetValue(), 12);
    EXPECT_TRUE(IsWindowVisible(dialog.GetDlgItem(MacroWaitDlg::kAmPm)));
    Choose(dialog, dialog.ModeCombo(), 0);
    // The 50 cut to 12 is not brought back; only the limit returns to 99.
    EXPECT_EQ(dialog.Hours().GetValue(), 12);
    EXPECT_EQ(dialog.Hours().Maximum(), 99);
    Close(dialog);
}

TEST_F(StepDialogs, TheTwentyMinuteIntervalStoresTwelveHundredSecondsAndShowsItsExample)
{
    MacroWaitData data;
    MacroWaitDlg dialog(nullptr, data);
    ASSERT_TRUE(dialog.Create());
    ::ShowWindow(dialog.GetHandle(), SW_SHOW);
    Choose(dialog, dialog.ModeCombo(), 2);
    EXPECT_FALSE(IsWindowVisible(dialog.GetDlgItem(MacroWaitDlg::kHours)));
    EXPECT_TRUE(IsWindowVisible(dialog.GetDlgItem(MacroWaitDlg::kIntervalList)));
    Choose(dialog, dialog.IntervalCombo(), MacroWaitDlg::k20Minutes);
    EXPECT_EQ(dialog.GetDlgItemText(MacroWaitDlg::kExample), u"Example: 11:00:00, 11:20:00, 11:40:00");
    Ok(dialog);
    EXPECT_EQ(data.mode, 2u);
    EXPECT_DOUBLE_EQ(data.time.GetSeconds(), 1200);
    Close(dialog);
}

TEST_F(StepDialogs, StartSamplingShowsThePresetAndStoresTheDurationShown)
{
    KelDravex::MacroStartSamplingData data;
    data.time.FromTimeOfDay(0, 0, 10.0);
    data.mode = 0;
    data.flag = true;
    {
        StartSamplingDialog dialog(nullptr, data);
        ASSERT_TRUE(dialog.Create());
        EXPECT_EQ(dialog.StopModeCombo().SelectedValue(), StartSamplingDialog::kFixedTime);
        // The list position is not the stored mode: fixed time is mode 0 at index 1, and index 2,
        // chosen below, is stored as mode 1.
        EXPECT_EQ(dialog.StopModeCombo().GetSelIndex(), 1);
        EXPECT_EQ(dialog.Hours().GetText(), u"0");
        EXPECT_EQ(dialog.Minutes().GetText(), u"0");
        EXPECT_EQ(dialog.Seconds().GetText(), u"10.000");
        EXPECT_TRUE(IsWindowEnabled(dialog.GetDlgItem(StartSamplingDialog::kSeconds)));
        // The trigger stops sampling: the fields go grey, and OK keeps what they show.
        Choose(dialog, dialog.StopModeCombo(), 2);
        for (int id : {StartSamplingDialog::kHours, StartSamplingDialog::kMinutes, StartSamplingDialog::kSeconds})
            EXPECT_FALSE(IsWindowEnabled(dialog.GetDlgItem(id))) << id;
        Type(dialog.Hours(), u"1");
        Type(dialog.Minutes(), u"2");
        Type(dialog.Seconds(), u"3.5");
        Ok(dialog);
        EXPECT_EQ(data.mode, 1u);
        EXPECT_TRUE(data.flag);
        // 1 * 3600 + 2 * 60 + 3.5 seconds: disabled fields are still read on OK.
        EXPECT_DOUBLE_EQ(data.time.GetSeconds(), 3723.5);
        Close(dialog);
    }
    // Thirty hours come back as thirty, not as the hour of the day.
    data.time.FromSeconds(30 * 3600 + 5);
    // The first dialog stored mode 1; fixed time is wanted again.
    data.mode = 0;
    StartSamplingDialog dialog(nullptr, data);
    ASSERT_TRUE(dialog.Create());
    EXPECT_EQ(dialog.Hours().GetText(), u"30");
    Ok(dialog);
    EXPECT_DOUBLE_EQ(data.time.GetSeconds(), 30 * 3600 + 5);
    Close(dialog);
}

} // namespace
