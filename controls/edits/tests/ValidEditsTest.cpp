/*
 * Exercises the integer, floating-point and marked edits on a small dialog with two edit controls.
 * Each test builds its own dialog, binds an edit object to a control and creates the windows
 * before it touches text, focus or font. The second control exists to take the focus away, which
 * is what sets off the range check.
 */
#include "controls/edits/ValidEdits.h"

#include <gtest/gtest.h>

#include "base/number/NumberText.h"
#include "controls/bars/RadioButtonGroup.h"
#include "platform/locale/UserLocale.h"
#include "platform/ui/Application.h"
#include "platform/ui/MessageBox.h"

namespace {

constexpr int kDialogId = 401;
constexpr int kEdit = 101;
constexpr int kOther = 102;

// Repeated because handling a focus change can post further messages.
void Pump()
{
    for (int i = 0; i < 5; ++i)
        GetApplicationObject()->PumpWaitingMessages();
}

// Registers the dialog template and fixes the classic locale, so that the expected decimal points
// do not depend on the machine. The module and the owner window outlive the dialogs that the tests
// make on the stack.
class ValidEditsTest : public testing::Test {
protected:
    ValidEditsTest()
    {
        locale::SetUserLocaleOverride(locale::ClassicLocale());
        LocaleInfo::Rebuild();
        DialogTemplate dialog;
        dialog.caption = u"Entries";
        dialog.cx = 160, dialog.cy = 60;
        dialog.style |= WS_VISIBLE;
        dialog.items.push_back({kEditClass, kEdit, u"", 5, 5, 60, 12, WS_VISIBLE | WS_TABSTOP | WS_BORDER});
        dialog.items.push_back({kEditClass, kOther, u"", 5, 25, 60, 12, WS_VISIBLE | WS_TABSTOP | WS_BORDER});
        module.AddDialog(kDialogId, dialog);
    }
    ~ValidEditsTest() override
    {
        locale::ClearUserLocaleOverride();
        LocaleInfo::Rebuild();
    }

    TModule module{u"valid edits"};
    TWindow owner{static_cast<TWindow*>(nullptr), u"owner"};
};

TEST_F(ValidEditsTest, IntEditReadsTheLeadingNumber)
{
    TDialog dialog(&owner, kDialogId, &module);
    Kel::IntEdit edit(&dialog, kEdit);
    ASSERT_TRUE(dialog.Create());
    struct Case {
        const char16_t* text;
        // A number has to stand at the start: "12abc" gives 12, but "x1" gives 0.
        int value;
    } const cases[] = {{u"12abc", 12}, {u"", 0}, {u"-7", -7}, {u"x1", 0}};
    for (const Case& c : cases) {
        edit.SetText(c.text);
        EXPECT_EQ(edit.GetValue(), c.value);
    }
    edit.SetValue(-42);
    EXPECT_EQ(edit.GetText(), u"-42");
}

TEST_F(ValidEditsTest, DoubleEditFormatsWithPrecisionAndFixedNotation)
{
    TDialog dialog(&owner, kDialogId, &module);
    Kel::DoubleEdit edit(&dialog, kEdit);
    ASSERT_TRUE(dialog.Create());
    // The initial precision of 0 without fixed notation still shows the fraction.
    EXPECT_EQ(edit.FormatValue(1.5), u"1.5");
    edit.SetPrecision(3);
    edit.SetFixed(true);
    EXPECT_EQ(edit.FormatValue(1.5), u"1.500");
    edit.SetValue(2);
    EXPECT_EQ(edit.GetText(), u"2.000");
    EXPECT_EQ(edit.GetValue(), 2.0);
}

TEST_F(ValidEditsTest, LeavingAnOutOfRangeDoubleShowsTheRangeAndKeepsTheFocus)
{
    TDialog dialog(&owner, kDialogId, &module);
    Kel::DoubleEdit edit(&dialog, kEdit, 0, 10);
    TEdit other(&dialog, kOther);
    ASSERT_TRUE(dialog.Create());
    std::vector<std::u16string> shown;
    // Stands in for the message box: it records the text and answers OK at once, so that the test
    // does not wait for a user.
    MessageBoxAnswerer previous = SetMessageBoxAnswerer([&](const MessageBoxRequest& r) {
        shown.push_back(r.text);
        return IDOK;
    });
    edit.SetFocus();
    Pump();
    // Just above the upper limit of 10.
    edit.SetText(u"10.5");
    other.SetFocus();
    Pump();
    // Put back before the first ASSERT, which may leave the function, and before shown, which the
    // lambda refers to, goes away.
    SetMessageBoxAnswerer(previous);
    // Exactly one message: returning the focus to the edit must not start a second check.
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], u"The value must be between 0 and 10.");
    EXPECT_EQ(GetFocus(), edit.GetHandle());
    EXPECT_EQ(edit.GetText(), u"10.5");  // the entry stays for the user to mend

    // A new range moves the same validator's bounds.
    edit.SetRange(0, 20);
    // The 10.5 still in the edit lies within 0 to 20.
    EXPECT_TRUE(edit.IsValid());
}

TEST_F(ValidEditsTest, InvalidMarkSwitchesToTheUnderlinedFont)
{
    TDialog dialog(&owner, kDialogId, &module);
    Kel::ValidEdit edit(&dialog, kEdit);
    ASSERT_TRUE(dialog.Create());
    // Without an argument this asks for the mark, not the validator, and a new edit starts as
    // valid.
    EXPECT_TRUE(edit.IsValid());
    EXPECT_EQ(edit.GetWindowFont(), nullptr);  // unchanged: nothing set
    edit.SetValid(false);
    ASSERT_NE(edit.GetWindowFont(), nullptr);
    EXPECT_EQ(edit.GetWindowFont()->GetObject().lfUnderline, Kel::GetUnderlinedDialogFont().GetObject().lfUnderline);
    EXPECT_TRUE(edit.GetWindowFont()->GetObject().lfUnderline);
    // Valid again means a font without underline, not a return to having no font set.
    edit.SetValid(true);
    EXPECT_FALSE(edit.GetWindowFont()->GetObject().lfUnderline);

    // The member and the free functions reach the same window text, so what one writes the other
    // reads.
    edit.SetString(Kel::String(u"abc"));
    EXPECT_EQ(Kel::GetControlText(edit).ToU16String(), u"abc");
    Kel::SetControlText(edit, Kel::String(u"def"));
    EXPECT_EQ(edit.GetString().ToU16String(), u"def");
}

}  // namespace
