/*
 * Drives the Kel spin edits in a live dialog with simulated keys, mouse messages and timer
 * messages, and checks the resulting text, value, arrows and menu. The fixture registers a dialog
 * template with two edit boxes. A test attaches its spin edit to the first box and then creates
 * the dialog, so that the object is in place when the box appears; the second box is there to take
 * the focus away. Messages the tests simulate may be posted, so Pump() runs before results that
 * depend on them are read.
 */
#include "controls/spin/SpinEdit.h"

#include <gtest/gtest.h>

#include "platform/ui/Accelerator.h"
#include "platform/ui/Application.h"
#include "platform/ui/Menu.h"
#include "platform/ui/UiTesting.h"

namespace {

constexpr int kDialogId = 501;
constexpr int kEdit = 101;
constexpr int kOther = 102;

// The fixed number of rounds gives messages posted by earlier handlers their turn, and still ends
// if new ones keep arriving.
void Pump()
{
    for (int i = 0; i < 5; ++i)
        GetApplicationObject()->PumpWaitingMessages();
}

// A dialog that records the scroll notifications of its spin edits.
class SpinDialog : public TDialog {
public:
    // TWindow is a virtual base, so the most derived class has to initialise it here, beside
    // TDialog.
    SpinDialog(TWindow* parent, TModule* module) : TWindow(parent, nullptr, module), TDialog(parent, kDialogId, module) {}
    std::vector<HWND> scrolls;
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override
    {
        // For a scroll message from a control, lParam holds the control's handle, which lets a
        // test check who sent it.
        if (msg == WM_VSCROLL && LOWORD(wParam) == SB_THUMBPOSITION)
            scrolls.push_back(reinterpret_cast<HWND>(lParam));
        return TDialog::WindowProc(msg, wParam, lParam);
    }
};

class SpinEditTest : public testing::Test {
protected:
    SpinEditTest()
    {
        DialogTemplate dialog;
        dialog.caption = u"Spin";
        dialog.cx = 160, dialog.cy = 60;
        dialog.style |= WS_VISIBLE;
        dialog.items.push_back({kEditClass, kEdit, u"", 5, 5, 60, 13, WS_VISIBLE | WS_TABSTOP | WS_BORDER});
        dialog.items.push_back({kEditClass, kOther, u"", 5, 25, 60, 12, WS_VISIBLE | WS_TABSTOP | WS_BORDER});
        // The members are built before this body runs, so the dialog object exists before its
        // template; the template has to be there by the time a test calls Create().
        module.AddDialog(kDialogId, dialog);
    }
    // Moves the focus in and out again so that the edit's handling of a lost focus runs. The pump
    // after either move lets its messages finish first.
    void Leave(TEdit& edit)
    {
        edit.SetFocus();
        Pump();
        other.SetFocus();
        Pump();
    }

    // The order counts: the dialog takes the addresses of the module and the owner, and the second
    // edit takes that of the dialog. Destruction runs the other way, children first.
    TModule module{u"spin"};
    TWindow owner{static_cast<TWindow*>(nullptr), u"owner"};
    SpinDialog dialog{&owner, &module};
    TEdit other{&dialog, kOther};
};

TEST_F(SpinEditTest, UpAtTheMaximumWrapsOnlyWhenAsked)
{
    Kel::TRangeSpinEdit edit(&dialog, kEdit);
    ASSERT_TRUE(dialog.Create());
    edit.SetRange(0, 100);
    // The pass without wrapping comes last because it leaves 100 in the edit, from which the Down
    // key below must reach 99.
    for (bool wrap : {true, false}) {
        edit.SetWrap(wrap);
        edit.SetValue(100);
        dialog.scrolls.clear();
        SimulateKey(edit.GetHandle(), VK_UP);
        EXPECT_EQ(edit.GetText(), wrap ? u"0" : u"100");
        // A step that changes nothing must not notify the parent, so without wrapping the list
        // stays empty.
        EXPECT_EQ(dialog.scrolls, wrap ? std::vector<HWND>{edit.GetHandle()} : std::vector<HWND>{});
        EXPECT_EQ(edit.Spinner().IsUpArrowEnabled(), wrap);
    }
    SimulateKey(edit.GetHandle(), VK_DOWN);
    EXPECT_EQ(edit.GetText(), u"99");
    // Only the first nine characters are read.
    edit.SetText(u"1234567890");
    // The tenth character, 0, is dropped. The result also shows that GetValue() does not force set
    // text into the range 0 to 100.
    EXPECT_EQ(edit.GetValue(), 123456789);
}

TEST_F(SpinEditTest, DecimalsSetTheStepsAndTheValueMenu)
{
    Kel::TRangeSpinEdit edit(&dialog, kEdit);
    ASSERT_TRUE(dialog.Create());
    // Two decimals make the plain step 0.01 and the step with Ctrl 0.1, so 0.50 goes to 0.60 and
    // then to 0.61.
    edit.SetFormat(u".2 mV");
    edit.SetRange(0, 1);
    edit.SetValue(0.5);
    EXPECT_EQ(edit.GetText(), u"0.50 mV");
    EXPECT_EQ(edit.GetPrintfFormat(), u"%.2f mV");
    SimulateKey(edit.GetHandle(), VK_UP, FCONTROL);
    EXPECT_EQ(edit.GetText(), u"0.60 mV");
    SimulateKey(edit.GetHandle(), VK_UP);
    EXPECT_EQ(edit.GetText(), u"0.61 mV");

    TMenu menu;
    HMENU popup = CreatePopupMenu();
    TMenu values(popup);
    edit.BuildValueMenu(values);
    // From 0 to 1 in steps of 0.01 there are 100 steps and so 101 entries; entry i stands for i /
    // 100, which puts the current 0.61 at position 61.
    ASSERT_EQ(values.GetMenuItemCount(), 101);
    EXPECT_EQ(values.GetMenuString(0, MF_BYPOSITION), u"0.00 mV");
    EXPECT_EQ(values.GetMenuString(100, MF_BYPOSITION), u"1.00 mV");
    EXPECT_TRUE(values.GetMenuState(61, MF_BYPOSITION) & MF_CHECKED);
    EXPECT_FALSE(values.GetMenuState(60, MF_BYPOSITION) & MF_CHECKED);
    const int column = Kel::TSpinEdit::MenuColumnLength();
    // Position 0 is left out, since i % column is 0 there as well although the first column needs
    // no break.
    for (int i = 1; i < 101; ++i)
        EXPECT_EQ((values.GetMenuState(UINT(i), MF_BYPOSITION) & MF_MENUBARBREAK) != 0, i % column == 0) << i;
    DestroyMenu(popup);
}

TEST_F(SpinEditTest, HeldArrowRepeatsByTheProfileDelays)
{
    Kel::TRangeSpinEdit edit(&dialog, kEdit);
    ASSERT_TRUE(dialog.Create());
    edit.SetRange(0, 100);
    edit.SetValue(10);
    Kel::TSpinner& spinner = edit.Spinner();
    EXPECT_EQ(spinner.GetWindowRect().Width(), spinner.Width());
    const TRect up = spinner.UpArrowRect();
    const TPoint over((up.left + up.right) / 2, (up.top + up.bottom) / 2);
    ASSERT_EQ(spinner.HitArrow(over), Kel::TSpinner::kArrowUp);

    SimulateMouse(spinner.GetHandle(), WM_LBUTTONDOWN, over, MK_LBUTTON);
    Pump();
    // The expected delay is 256 and the repeat period further down is 35.
    EXPECT_EQ(GetTimerPeriod(spinner.GetHandle(), Kel::TSpinner::kDelayTimer), 2u * 3 + 250);
    EXPECT_EQ(edit.GetText(), u"10");  // the press alone does not step
    // Timer messages are sent by hand, so the test need not wait for real time. The first one must
    // end the delay timer and start the repeat timer.
    spinner.SendMessage(WM_TIMER, Kel::TSpinner::kDelayTimer);
    EXPECT_EQ(GetTimerPeriod(spinner.GetHandle(), Kel::TSpinner::kDelayTimer), 0u);
    EXPECT_EQ(GetTimerPeriod(spinner.GetHandle(), Kel::TSpinner::kRepeatTimer), 500u - 31 * 15);
    spinner.SendMessage(WM_TIMER, Kel::TSpinner::kRepeatTimer);
    spinner.SendMessage(WM_TIMER, Kel::TSpinner::kRepeatTimer);
    // One delay tick and two repeat ticks make two steps, not three.
    EXPECT_EQ(edit.GetText(), u"12");
    SimulateMouse(spinner.GetHandle(), WM_LBUTTONUP, over);
    Pump();
    EXPECT_EQ(edit.GetText(), u"13");  // released over the arrow: one more step
    EXPECT_TRUE(spinner.WasClicked());
    EXPECT_EQ(GetTimerPeriod(spinner.GetHandle(), Kel::TSpinner::kRepeatTimer), 0u);

    // Released away from the arrow: no step, no click.
    SimulateMouse(spinner.GetHandle(), WM_LBUTTONDOWN, over, MK_LBUTTON);
    Pump();
    SimulateMouse(spinner.GetHandle(), WM_LBUTTONUP, TPoint(-20, -20));
    Pump();
    EXPECT_EQ(edit.GetText(), u"13");
    // The second press must also have cleared the click remembered from the first.
    EXPECT_FALSE(spinner.WasClicked());
}

TEST_F(SpinEditTest, ValidatedEditForcesTypedValuesIntoTheRange)
{
    Kel::TValidatedRangeSpinEdit edit(&dialog, kEdit);
    ASSERT_TRUE(dialog.Create());
    edit.SetRange(0, 100);
    edit.SetText(u"");
    SimulateKey(edit.GetHandle(), '1');
    SimulateKey(edit.GetHandle(), '5');
    EXPECT_EQ(edit.GetText(), u"15");
    // 150 is above the maximum, so the text is forced to 100 at this key, without waiting for the
    // focus to leave.
    SimulateKey(edit.GetHandle(), '0');
    EXPECT_EQ(edit.GetText(), u"100");
    edit.SetText(u"7");
    // Puts the caret behind the 7, so an accepted letter would show as 7A.
    SimulateKey(edit.GetHandle(), VK_END);
    SimulateKey(edit.GetHandle(), 'A');  // refused by the filter
    EXPECT_EQ(edit.GetText(), u"7");
}

TEST_F(SpinEditTest, ChannelEditShowsAllChannelsAsAStar)
{
    Kel::TChanSpinEdit edit(&dialog, kEdit);
    ASSERT_TRUE(dialog.Create());
    edit.SetRange(0, 16);
    EXPECT_EQ(edit.GetSpinnerWidth(), 11);
    edit.SetValue(0);
    EXPECT_EQ(edit.GetText(), u"*");
    EXPECT_EQ(edit.GetValue(), 0);
    edit.SetText(u"");
    SimulateKey(edit.GetHandle(), '0');
    EXPECT_EQ(edit.GetText(), u"*");
    edit.SetText(u"");
    // 2 lies within 0 to 16 and stays; the 0 after it makes 20, which is forced down to 16.
    SimulateKey(edit.GetHandle(), '2');
    SimulateKey(edit.GetHandle(), '0');
    EXPECT_EQ(edit.GetText(), u"16");
}

TEST_F(SpinEditTest, ListEditCompletesATypedBeginningOnLeaving)
{
    Kel::TListSpinEdit edit(&dialog, kEdit);
    edit.AddItem(Kel::String(u"Low"));
    edit.AddItem(Kel::String(u"High"));
    ASSERT_TRUE(dialog.Create());
    edit.SetText(u"hi");
    // The match ignores case: hi completes to High, the item with index 1.
    Leave(edit);
    EXPECT_EQ(edit.GetText(), u"High");
    EXPECT_EQ(edit.CurrentValue(), 1);
    // Up moves towards smaller indexes, so at the last item there is room above and none below.
    EXPECT_TRUE(edit.Spinner().IsUpArrowEnabled());
    EXPECT_FALSE(edit.Spinner().IsDownArrowEnabled());
    edit.StepUp(1);
    EXPECT_EQ(edit.GetText(), u"Low");
    edit.SetText(u"neither");  // not an item: Up shows the last one
    edit.StepUp(1);
    EXPECT_EQ(edit.GetText(), u"High");
}

}  // namespace
