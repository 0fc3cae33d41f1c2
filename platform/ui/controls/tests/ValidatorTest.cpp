// Validators: what they let an edit take, and how they refuse.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/Application.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/UiTesting.h"
#include "platform/ui/controls/Controls.h"

namespace {

// The two questions differ: IsValidInput judges text that may still be unfinished, IsValid the
// finished entry. A lone "-" may stand while typing for -5..120, but it is no number yet.
TEST(ValidatorTest, FilterAndRangeJudgeTexts)
{
    struct Case {
        TValidator* validator;
        const char16_t* text;
        bool input;  // may stand while typing
        bool valid;  // may stand as the entry
    };
    TFilterValidator hex(u"0-9A-Fa-f");
    TRangeValidator range(-5, 120);
    // With a lower bound of 1 no negative number can fit, so the minus sign is refused while
    // typing, unlike in the range from -5.
    TRangeValidator positive(1, 10);
    const Case cases[] = {
        {&hex, u"1aF", true, true},      {&hex, u"1g", false, false},      {&hex, u"", true, true},
        {&range, u"-5", true, true},     {&range, u"120", true, true},     {&range, u"121", true, false},
        {&range, u"-6", true, false},    {&range, u"1x", false, false},    {&range, u"-", true, false},
        {&range, u"+7", true, true},     {&range, u"99999999999999999999", true, false},
        {&positive, u"-1", false, false}, {&positive, u"", true, false},
    };
    for (const Case& c : cases) {
        // IsValidInput is given a writable buffer, so each case works on its own copy and the
        // table's literals stay untouched.
        std::u16string text = c.text;
        text.push_back(0);
        // The trace leaves out the extra zero pushed above.
        SCOPED_TRACE(std::string(text.begin(), text.end() - 1));
        EXPECT_EQ(c.validator->IsValidInput(text.data(), false), c.input);
        EXPECT_EQ(c.validator->IsValid(c.text), c.valid);
    }
}

TEST(ValidatorTest, RangeValidatorRefusesAnOutOfRangeEntryWithItsErrorText)
{
    std::vector<MessageBoxRequest> boxes;
    // The answerer takes the place of the message box, so no one has to press a button and each
    // request can be examined afterwards.
    MessageBoxAnswerer previous = SetMessageBoxAnswerer([&](const MessageBoxRequest& r) {
        boxes.push_back(r);
        return IDOK;
    });
    TWindow host(static_cast<TWindow*>(nullptr), u"validating");
    TEdit editObject(&host, 7, u"", 10, 10, 100, 24);
    auto* edit = &editObject;
    edit->SetValidator(new TRangeValidator(1, 10));
    ASSERT_TRUE(host.Create());
    host.Show(SW_SHOW);
    // The host must be in front and its waiting messages handled before keys are simulated and the
    // focus is checked.
    SetForegroundWindow(host.GetHandle());
    GetApplicationObject()->PumpWaitingMessages();

    // A keystroke the filter refuses does not reach the text.
    edit->SetText(u"1");
    // The caret goes behind the "1", so that typing 5 gives "15" and not "51".
    edit->SetSelection(1, 1);
    SimulateKey(edit->GetHandle(), 'A');
    EXPECT_EQ(edit->GetText(), u"1");
    SimulateKey(edit->GetHandle(), '5');
    EXPECT_EQ(edit->GetText(), u"15");

    // 15 is out of the range: the entry is refused, the user told why, and closing waits.
    EXPECT_FALSE(edit->IsValid(false));
    EXPECT_TRUE(boxes.empty());
    EXPECT_FALSE(host.CanClose());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, u"The value must be a whole number from 1 to 10.");
    EXPECT_EQ(boxes[0].owner, edit->GetHandle());
    // The focus ends on the refused entry, ready for the user to correct it.
    EXPECT_EQ(GetFocus(), edit->GetHandle());

    // The bounds belong to the range, so 10 passes, and the box count stays at one.
    edit->SetText(u"10");
    EXPECT_TRUE(host.CanClose());
    EXPECT_EQ(boxes.size(), 1u);
    // The answerer holds a reference to the local list, so it must be replaced before the test
    // returns.
    SetMessageBoxAnswerer(previous);
}

TEST(ValidatorTest, TheFocusTheErrorBoxTakesBringsNoSecondBox)
{
    TWindow host(static_cast<TWindow*>(nullptr), u"validating twice");
    TEdit edit(&host, 7, u"", 10, 10, 100, 24);
    TEdit other(&host, 8, u"", 10, 40, 100, 24);
    edit.SetValidator(new TRangeValidator(1, 10));
    ASSERT_TRUE(host.Create());
    host.Show(SW_SHOW);
    SetForegroundWindow(host.GetHandle());
    GetApplicationObject()->PumpWaitingMessages();
    edit.SetText(u"15");
    edit.SetFocus();
    // The entry must hold the focus first, or the box would have no focus to take and the test
    // would prove nothing.
    ASSERT_EQ(GetFocus(), edit.GetHandle());
    // A box on the screen takes the focus from the entry while it shows.
    int shown = 0;
    // Moving the focus and pumping inside the answerer lets the entry handle its loss of focus
    // while the first refusal is still being reported. A second check at that moment would raise
    // the count to 2.
    MessageBoxAnswerer previous = SetMessageBoxAnswerer([&](const MessageBoxRequest&) {
        ++shown;
        other.SetFocus();
        GetApplicationObject()->PumpWaitingMessages();
        return IDOK;
    });
    EXPECT_FALSE(host.CanClose());
    EXPECT_EQ(shown, 1) << "the entry was checked again when the box took the focus";
    SetMessageBoxAnswerer(previous);
}

TEST(ValidatorTest, RangeValidatorTransfersTheNumber)
{
    TWindow host(static_cast<TWindow*>(nullptr), u"transfer");
    TEdit editObject(&host, 7, u"", 10, 10, 100, 24, 12);
    auto* edit = &editObject;
    auto* range = new TRangeValidator(0, 1000);  // the edit owns it
    // With this option the edit transfers a number in a long instead of its text.
    range->SetOption(TValidator::voTransfer);
    edit->SetValidator(range);
    ASSERT_TRUE(host.Create());
    long value = 250;
    edit->Transfer(&value, tdSetData);
    EXPECT_EQ(edit->GetText(), u"250");
    edit->SetText(u"999");
    // Clearing the value first makes sure that 999 can only have come from the transfer.
    value = 0;
    // The return value is the number of bytes transferred, here the size of one long.
    EXPECT_EQ(edit->Transfer(&value, tdGetData), sizeof(long));
    EXPECT_EQ(value, 999);
}

// The search returns the leftmost match, not the longest in the text: "ab*c" in "xxacxabbbc" finds
// "ac" at 2 with length 2, although "abbbc" follows at 5.
TEST(ValidatorTest, RegexpFindsWhatTheMasksMean)
{
    struct Case {
        const char16_t* pattern;
        const char16_t* text;
        size_t at;
        size_t length;
    };
    const Case cases[] = {
        {u"^[0-9]+$", u"12345", 0, 5},
        {u"^[0-9]+$", u"12a45", TRegexp::npos, 0},
        {u"[a-z]+", u"12abc3", 2, 3},
        {u"ab*c", u"xxacxabbbc", 2, 2},
        {u"colou?r", u"my color", 3, 5},
        {u"^-?[0-9]*\\.[0-9]+$", u"-1.25", 0, 5},
        {u"[^0-9]", u"123x", 3, 1},
        {u"a.c", u"abc", 0, 3},
        {u"x$", u"xax", 2, 1},
    };
    for (const Case& c : cases) {
        TRegexp re(c.pattern);
        ASSERT_EQ(re.Status(), TRegexp::OK);
        size_t length = 0;
        size_t at = re.find(c.text, &length);
        std::u16string p = c.pattern;
        SCOPED_TRACE(std::string(p.begin(), p.end()));
        EXPECT_EQ(at, c.at);
        // A length is compared only for a match; without one the position is npos and the length
        // means nothing.
        if (at != TRegexp::npos) {
            EXPECT_EQ(length, c.length);
        }
    }
    // A star with nothing before it to repeat and a set without its closing bracket are both
    // reported through the status.
    EXPECT_EQ(TRegexp(u"*a").Status(), TRegexp::ILLEGAL);
    EXPECT_EQ(TRegexp(u"[abc").Status(), TRegexp::ILLEGAL);
}

}  // namespace
