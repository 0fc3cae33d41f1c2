/*
 * Checks the time edits and their unit list through real dialog controls: text is set or keys are
 * simulated, then the shown text, the value read, the provider's messages and the notices to the
 * parent are compared. One fixture pins the separators, builds a dialog template in memory and
 * binds a plain TSSTimeControl and an STimeEdit to it, so both can be given the same input. A test
 * calls dialog.Create() before it looks at texts, and the unit list is constructed before that
 * call where it is used. The suite runs once with a point and once with a comma before the
 * decimals.
 */
#include "controls/time/TimeControls.h"

#include <gtest/gtest.h>

#include "base/number/NumberText.h"
#include "platform/locale/UserLocale.h"
#include "platform/ui/Application.h"
#include "platform/ui/UiTesting.h"

namespace {

constexpr int kDialogId = 701;
constexpr int kEdit = 140;
constexpr int kProvider = 141;
constexpr int kUnits = 142;
constexpr int kPlain = 143;

// Runs the message loop five times over, so that messages which a handler posts while another is
// handled are dealt with before a test looks at the result.
void Pump()
{
    for (int i = 0; i < 5; ++i)
        GetApplicationObject()->PumpWaitingMessages();
}

// A dialog that records the WM_NOTIFY codes of its children.
class NotedDialog : public TDialog {
public:
    // TWindow is a virtual base, so this most derived class has to initialise it itself.
    NotedDialog(TWindow* parent, TModule* module) : TWindow(parent, nullptr, module), TDialog(parent, kDialogId, module) {}
    std::vector<UINT> codes;
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override
    {
        // The code is noted before the base class handles the message, so the vector holds the
        // codes in order of arrival.
        if (msg == WM_NOTIFY)
            codes.push_back(reinterpret_cast<NMHDR*>(lParam)->code);
        return TDialog::WindowProc(msg, wParam, lParam);
    }
};

// Pins the user's separators before the controls read them.
struct PinnedSeparators {
    explicit PinnedSeparators(char16_t decimal)
    {
        locale::UserLocale settings = locale::ClassicLocale();
        settings.decimalSeparator = std::u16string(1, decimal);
        settings.timeSeparator = u":";
        // The override has to be in place before Rebuild, or LocaleInfo would be rebuilt from the
        // old settings. The destructor keeps the same order: clear first, then rebuild.
        locale::SetUserLocaleOverride(settings);
        LocaleInfo::Rebuild();
    }
    ~PinnedSeparators()
    {
        locale::ClearUserLocaleOverride();
        LocaleInfo::Rebuild();
    }
};

// Each test runs with ":" between the fields and "." or "," before the decimals.
class TimeControlsTest : public testing::TestWithParam<char16_t> {
protected:
    TimeControlsTest()
    {
        // This body runs after the members are constructed, which is early enough: the template is
        // needed only when Create() makes the windows.
        DialogTemplate dialog;
        dialog.caption = u"Time";
        dialog.cx = 200, dialog.cy = 80;
        dialog.style |= WS_VISIBLE;
        dialog.items.push_back({kEditClass, kEdit, u"", 5, 5, 80, 12, WS_VISIBLE | WS_TABSTOP | WS_BORDER});
        dialog.items.push_back({kStaticClass, kProvider, u"", 90, 5, 12, 12, WS_VISIBLE});
        dialog.items.push_back({u"COMBOBOX", kUnits, u"", 110, 5, 80, 60, WS_VISIBLE | WS_TABSTOP | CBS_DROPDOWNLIST});
        dialog.items.push_back({kEditClass, kPlain, u"", 5, 25, 80, 12, WS_VISIBLE | WS_TABSTOP | WS_BORDER});
        module.AddDialog(kDialogId, dialog);
    }
    // The text with the locale's decimal separator for '.'.
    std::u16string L(std::u16string text) const
    {
        std::replace(text.begin(), text.end(), u'.', GetParam());
        return text;
    }
    // An edit can lose the focus only if it had it, so the focus goes to the edit first and then
    // to plain. Each move is pumped so that its effects are complete.
    void Leave(TEdit& edit)
    {
        edit.SetFocus();
        Pump();
        plain.SetFocus();
        Pump();
    }

    // The order of these members matters. The separators are pinned first because the controls
    // take theirs when constructed, and they are released last because members are destroyed in
    // reverse. The dialog likewise precedes and outlives its child controls.
    PinnedSeparators separators{GetParam()};
    TModule module{u"time"};
    TWindow owner{static_cast<TWindow*>(nullptr), u"owner"};
    NotedDialog dialog{&owner, &module};
    // The edit owns the provider, so nothing here deletes it. 0x8 is kErrorIcon.
    KelTimeUnitCtrl::STimeEdit edit{&dialog, kEdit, new KelControls::ErrorProvider(&dialog, kProvider, 0x8)};
    KelTimeGUI::TSSTimeControl plain{&dialog, kPlain};
};

// 4000.75 s is 3600 + 6 * 60 + 40.75. The plain control pads the hours and still shows them in the
// minutes format, while STimeEdit's overrides drop the padding and count the hour as minutes: 60 +
// 6 = 66.
TEST_P(TimeControlsTest, FormatsHoursMinutesAndSecondsInBothEdits)
{
    ASSERT_TRUE(dialog.Create());
    struct Case {
        int32_t format;
        const char16_t* plainText;
        const char16_t* editText;
    } const cases[] = {
        {KelTimeGUI::TSSTimeControl::kHoursMinutesSeconds, u"01:06:40.75", u"1:06:40.75"},
        {KelTimeGUI::TSSTimeControl::kMinutesSeconds, u"01:06:40.75", u"66:40.75"},
        {KelTimeGUI::TSSTimeControl::kDecimal, u"4000.75", u"4000.75"},
        {KelTimeGUI::TSSTimeControl::kWhole, u"4001", u"4001"},
    };
    for (const Case& c : cases) {
        for (KelTimeGUI::TSSTimeControl* control : {static_cast<KelTimeGUI::TSSTimeControl*>(&plain),
                                                     static_cast<KelTimeGUI::TSSTimeControl*>(&edit)}) {
            control->SetFormat(c.format, 4000.75);
            // Resolution 0 drops trailing zeros, so .75 keeps two decimals and does not become
            // .750000.
            control->SetValue(4000.75, 0);
        }
        EXPECT_EQ(plain.GetText(), L(c.plainText)) << c.format;
        EXPECT_EQ(edit.GetText(), L(c.editText)) << c.format;
        // GetValue reads the shown text and not the number that was set, so the whole format gives
        // the rounded 4001.
        EXPECT_DOUBLE_EQ(plain.GetValue(), c.format == KelTimeGUI::TSSTimeControl::kWhole ? 4001 : 4000.75);
    }

    plain.SetFormat(KelTimeGUI::TSSTimeControl::kMinutesSeconds, -75);
    plain.SetValue(-75, 1);  // no decimals
    EXPECT_EQ(plain.GetText(), u"-1:15");
    // 0.125 has three decimals, so the resolution fixes the count at 3 and 1.5 is padded to match.
    plain.SetValue(1.5, 0.125);
    EXPECT_EQ(plain.Decimals(), 3);
    EXPECT_EQ(plain.GetText(), L(u"0:01.500"));  // all three shown
}

// "1:30:" has an empty seconds field, so 30 counts as minutes and 1 as hours: 3600 + 1800 = 5400.
// "1:2:3" is 3600 + 120 + 3 = 3723. The minus negates both fields of "-2:30", giving -(120 + 30),
// and a minus alone reads as 0.
TEST_P(TimeControlsTest, ReadsFieldsFromTheRight)
{
    ASSERT_TRUE(dialog.Create());
    plain.SetFormat(KelTimeGUI::TSSTimeControl::kHoursMinutesSeconds, 0);
    struct Case {
        const char16_t* text;
        double seconds;
    } const cases[] = {
        {u"-2:30", -150}, {u"1:30:", 5400}, {u"1:2:3", 3723}, {u"2:03.5", 123.5}, {u"7", 7}, {u"-", 0},
    };
    for (const Case& c : cases) {
        plain.SetText(L(c.text).c_str());
        EXPECT_DOUBLE_EQ(plain.GetValue(), c.seconds) << std::u16string(c.text).size();
    }
}

// The rewritten text keeps the form that was typed: "4:5" stays minutes and seconds, "75" stays a
// plain number and "0:2:3" keeps its zero hours. All four values lie within 1 to 3600 ("4:5" is
// 245), which the rewriting depends on.
TEST_P(TimeControlsTest, LeavingTheEditWritesItsTextAgainInFull)
{
    edit.SetRange(1, 3600);
    ASSERT_TRUE(dialog.Create());
    edit.SetTime(Kel::TimeValue{10, KelTimeUnitCtrl::kUnitSeconds, 0, Kel::String()});
    struct Case {
        const char16_t* typed;
        const char16_t* shown;
    } const cases[] = {{u"4:5", u"4:05.0"}, {u"75", u"75.0"}, {u"0:2:3", u"0:02:03.0"}, {u"1:30", u"1:30.0"}};
    for (const Case& c : cases) {
        edit.SetText(L(c.typed).c_str());
        Leave(edit);
        EXPECT_EQ(edit.GetText(), L(c.shown));
    }
    // Out of range: the text stays and the provider tells the range.
    edit.SetText(u"4000");
    Leave(edit);
    EXPECT_EQ(edit.GetText(), u"4000");
    EXPECT_EQ(edit.Provider()->DetailText().ToU16String(),
              u"Enter a time from 1 seconds to 3600 seconds or choose another unit.");
}

TEST_P(TimeControlsTest, EnterNotifiesTheParentAndLettersAreIgnored)
{
    ASSERT_TRUE(dialog.Create());
    plain.SetFormat(KelTimeGUI::TSSTimeControl::kDecimal, 0);
    plain.SetText(u"");
    // Cleared after SetText, so that only the notices of the simulated keys are counted: one for
    // each digit, none for A and Z.
    dialog.codes.clear();
    for (UINT key : {UINT('1'), UINT('A'), UINT('2'), UINT('Z')})
        SimulateKey(plain.GetHandle(), key);
    EXPECT_EQ(plain.GetText(), u"12");
    EXPECT_EQ(dialog.codes, (std::vector<UINT>{0x300, 0x300}));
    SimulateKey(plain.GetHandle(), VK_RETURN);
    EXPECT_EQ(plain.GetText(), u"12");
    EXPECT_EQ(dialog.codes.back(), 0x200u);
    EXPECT_TRUE(dialog.IsWindow());  // Enter did not end the dialog
    // The control's own rewriting sends no change notice.
    dialog.codes.clear();
    plain.SetFormat(KelTimeGUI::TSSTimeControl::kDecimal, 3);
    EXPECT_TRUE(dialog.codes.empty());
}

// The range is open below and closed above: "1" is refused with kAtOrBelowMinimum, while "3600"
// passes. "1:30" is a well-formed time but does not fit the unit, which is seconds.
TEST_P(TimeControlsTest, BadEntriesShowTheirErrorAndKeepTheValue)
{
    KelTimeUnitCtrl::TimeUnitsCtrl units(&dialog, kUnits, &edit, 30, KelTimeUnitCtrl::kUnitSeconds, 0, Kel::String(), 1,
                                         3600, KelTimeUnitCtrl::kUnitMicroseconds, KelTimeUnitCtrl::kUnitHoursMinutesSeconds,
                                         KelTimeUnitCtrl::TimeUnitsCtrl::kMarkByFont);
    ASSERT_TRUE(dialog.Create());
    EXPECT_EQ(units.GetCount(), 7);
    EXPECT_EQ(units.GetString(6), u"hours:minutes:seconds");
    EXPECT_EQ(edit.GetText(), L(u"30.0"));
    // Kept for comparison after each bad entry: a refused text must leave the last accepted value
    // alone.
    const double stored = edit.StoredValue();
    struct Case {
        std::u16string text;
        int32_t code;
        const char16_t* title;
    } const cases[] = {
        {u"1/2", KelTimeUnitCtrl::kBadFormat, u"Invalid time setting"},
        {u"", KelTimeUnitCtrl::kNoText, u"No time entered"},
        {u"1:30", KelTimeUnitCtrl::kWrongUnitFormat, u"The value does not match the selected format"},
        {u"1", KelTimeUnitCtrl::kAtOrBelowMinimum, nullptr},
        {u"1-2", KelTimeUnitCtrl::kBadFormat, nullptr},
    };
    for (const Case& c : cases) {
        edit.SetText(L(c.text).c_str());
        const Kel::TimeValue value = units.GetValue();
        EXPECT_EQ(value.error, c.code) << std::string(c.text.begin(), c.text.end());
        EXPECT_FALSE(units.Validate());
        // Cases without a title check only the code and the kept value.
        if (c.title) {
            EXPECT_EQ(edit.Provider()->ErrorText().ToU16String(), c.title);
            EXPECT_TRUE(edit.Provider()->IsWindowVisible());
        }
        EXPECT_EQ(edit.StoredValue(), stored);
    }
    EXPECT_TRUE(units.GetWindowFont()->GetObject().lfUnderline);  // the unit box shows the mismatch
    edit.SetText(u"3600");  // the maximum passes
    EXPECT_TRUE(units.Validate());
    EXPECT_EQ(units.GetValue().value, 3600);
    EXPECT_FALSE(units.GetWindowFont()->GetObject().lfUnderline);
}

// Leaving a fields format converts by the seconds in the text: 0.5 s becomes 0.5 * 1000000 =
// 500000 microseconds. The range reaches 1e9, so that number is still accepted when it is later
// taken as seconds.
TEST_P(TimeControlsTest, ChangingTheUnitConvertsTheNumber)
{
    KelTimeUnitCtrl::TimeUnitsCtrl units(&dialog, kUnits, &edit, 2, KelTimeUnitCtrl::kUnitHoursMinutesSeconds, 0,
                                         Kel::String(), 0, 1e9, KelTimeUnitCtrl::kUnitMicroseconds,
                                         KelTimeUnitCtrl::kUnitHoursMinutesSeconds, 0);
    ASSERT_TRUE(dialog.Create());
    EXPECT_EQ(units.GetSelIndex(), 6);
    EXPECT_EQ(units.GetCount(), 7);
    EXPECT_EQ(edit.GetText(), L(u"0:00:02.0"));
    auto choose = [&](int32_t unit) {
        // Selecting an item from code sends no CBN_SELCHANGE, so the notice a user's choice would
        // cause is sent by hand. The list starts at unit 0, so a unit's number is also its index.
        units.SetSelIndex(unit);
        dialog.SendMessage(WM_COMMAND, MAKEWPARAM(kUnits, CBN_SELCHANGE), reinterpret_cast<LPARAM>(units.GetHandle()));
    };
    choose(KelTimeUnitCtrl::kUnitMicroseconds);
    EXPECT_EQ(edit.GetText(), L(u"10000.0"));  // more than a second: capped
    choose(KelTimeUnitCtrl::kUnitHoursMinutesSeconds);
    edit.SetText(L(u"0:00:00.5").c_str());
    choose(KelTimeUnitCtrl::kUnitMicroseconds);
    EXPECT_EQ(edit.GetText(), L(u"500000.0"));
    choose(KelTimeUnitCtrl::kUnitSeconds);  // between plain units the number stays
    EXPECT_EQ(edit.GetText(), L(u"500000.0"));
    EXPECT_EQ(units.GetValue().value, 500000);
}

// The generator names the two runs in words because a test name may not contain punctuation.
INSTANTIATE_TEST_SUITE_P(DecimalSeparators, TimeControlsTest, testing::Values(u'.', u','),
                         [](const testing::TestParamInfo<char16_t>& info) {
                             return info.param == u'.' ? std::string("Point") : std::string("Comma");
                         });

}  // namespace
