/*
 * Works the text options, new file and controls dialogs through their window controls, as a user
 * would, and checks what reaches the caller's data. A test fills a record or a settings store,
 * opens a dialog on it over the fixture's owner window, clicks or types, closes it with OK or
 * Cancel and reads the data back. The two record dialogs write to the very object the test passed
 * in, so it must outlive the dialog. Control states are read before closing, because the window
 * handle is gone afterwards.
 */
#include "app/shell/DocumentOptionDlgs.h"

#include "app/shell/tests/DialogTestSupport.h"

namespace {

using dialog_test::Click;
using dialog_test::IsChecked;
using dialog_test::IsEnabled;
using dialog_test::Item;

class DocumentOptionDlgsTest : public testing::Test {
protected:
    // The owner member is constructed before this body runs, so the framework call follows the
    // owner object but precedes the opening of a dialog.
    DocumentOptionDlgsTest() { dialog_test::UseFramework(); }

    TWindow owner{static_cast<TWindow*>(nullptr), u"owner"};
};

TEST_F(DocumentOptionDlgsTest, TheReductionIsClampedWhenTheEditIsLeft)
{
    TextOptions options;
    options.reduction = 20;
    // This constructor form has no link flag. 0xF marks four channels as available, one bit per
    // channel, and 4 is the number of channels.
    TextOptionsDialog dialog(&owner, Kel::String(u"Copy Data as Text"), options, 0xF, 4);
    ASSERT_TRUE(dialog_test::Open(dialog));
    EXPECT_EQ(GetWindowText(dialog.GetHandle()), u"Copy Data as Text");
    const HWND edit = Item(dialog, TextOptionsDialog::kReduction);
    EXPECT_EQ(GetWindowText(edit), u"20");
    const struct {
        const char16_t* typed;
        const char16_t* shown;
        // Values outside 1 to 1000 go to the nearer limit, so 5000 becomes 1000 and -4 becomes 1.
        // Text with no leading number, such as "x9", also ends as 1 and does not bring back the
        // earlier value.
        int32_t kept;
    } cases[] = {{u"0", u"1", 1}, {u"5000", u"1000", 1000}, {u"37", u"37", 37}, {u"x9", u"1", 1}, {u"-4", u"1", 1}};
    for (const auto& c : cases) {
        SetFocus(edit);
        SetWindowText(edit, c.typed);
        // Moving the focus away is what triggers the clamp; setting the text alone does not count
        // as leaving the edit. The record is compared before OK is clicked, so the reduction is
        // stored as soon as the edit loses the focus.
        SetFocus(Item(dialog, TextOptionsDialog::kIgnoreRegional));
        dialog_test::Pump();
        EXPECT_EQ(GetWindowText(edit), c.shown) << std::u16string(c.typed).size();
        EXPECT_EQ(options.reduction, c.kept);
    }
    // The arrows step within 1 to 1000.
    SetWindowText(edit, u"1000");
    dynamic_cast<TUpDown*>(TWindow::FromHandle(Item(dialog, TextOptionsDialog::kReductionSpin)))->Step(1);
    EXPECT_EQ(GetWindowText(edit), u"1000");
    // One step down from 1000 gives 999, which shows that the arrows start from the text now in
    // the edit and not from the last value typed in the loop.
    dynamic_cast<TUpDown*>(TWindow::FromHandle(Item(dialog, TextOptionsDialog::kReductionSpin)))->Step(-1);
    EXPECT_EQ(GetWindowText(edit), u"999");
    Click(Item(dialog, IDOK));
    // The test does not focus the edit again after the loop, so an arrow step followed by OK must
    // be enough to bring 999 into the record.
    EXPECT_EQ(options.reduction, 999);
}

TEST_F(DocumentOptionDlgsTest, TextOptionsShowTheRecordAndTakeEveryControlOnOk)
{
    TextOptions options;
    options.channelSelection = 0b0110;  // channel 3 (bit 2) is not available but selected
    options.includeTime = true;
    options.alwaysSeconds = true;
    options.clipOutOfRange = false;
    bool link = true;
    // Here the link flag is passed as well and is written back on OK. The mask 0b1011 makes
    // channels 1, 2 and 4 available, while the selection 0b0110 holds channels 2 and 3.
    TextOptionsDialog dialog(&owner, Kel::String(u"Export"), options, link, 0b1011, 4);
    ASSERT_TRUE(dialog_test::Open(dialog));
    dialog_test::Pump();
    dialog_test::Grab(dialog.GetHandle(), "text-options");

    EXPECT_TRUE(IsChecked(Item(dialog, TextOptionsDialog::kTime)));
    EXPECT_TRUE(IsEnabled(Item(dialog, TextOptionsDialog::kAlwaysSeconds)));
    // The NaN and clip controls show the two sides of one flag: with clipOutOfRange false the
    // first is checked and the second is not.
    EXPECT_TRUE(IsChecked(Item(dialog, TextOptionsDialog::kNaN)));
    EXPECT_FALSE(IsChecked(Item(dialog, TextOptionsDialog::kClip)));
    EXPECT_TRUE(IsChecked(Item(dialog, TextOptionsDialog::kLinkToSelection)));
    EXPECT_TRUE(IsEnabled(Item(dialog, TextOptionsDialog::kLinkToSelection)));

    // One button per channel, numbered from 1, placed in the channel frame.
    Kel::BorderlessGadgetWindow& buttons = dialog.ChannelButtons();
    // Both rectangles are mapped into the dialog's coordinates, since they can be compared only in
    // the same system.
    const TRect frame = MapWindowRect(Item(dialog, TextOptionsDialog::kChannelFrame), dialog.GetHandle());
    EXPECT_EQ(MapWindowRect(buttons.GetHandle(), dialog.GetHandle()), frame);
    std::vector<Kel::TextButtonGadget*> gadgets;
    for (int channel = 0; channel < 4; ++channel)
        gadgets.push_back(dynamic_cast<Kel::TextButtonGadget*>(buttons.GadgetWithId(TextOptionsDialog::kFirstChannelButton + channel)));
    ASSERT_TRUE(gadgets[3]);
    EXPECT_EQ(std::u16string(gadgets[2]->GetText()), u"3");
    EXPECT_FALSE(gadgets[2]->GetEnabled()) << "not available";
    // Availability decides whether a button is enabled and selection whether it is down, so
    // channel 3 is both disabled and down.
    EXPECT_EQ(gadgets[2]->GetButtonState(), TButtonGadget::Down);
    EXPECT_EQ(gadgets[1]->GetButtonState(), TButtonGadget::Down);
    EXPECT_EQ(gadgets[0]->GetButtonState(), TButtonGadget::Up);

    // The user presses channel 1 and lets go of channel 2.
    for (int channel : {0, 1}) {
        const TRect bounds = gadgets[size_t(channel)]->GetBounds();
        // The gadget's bounds and the simulated mouse share the button window's coordinates, so
        // the middle needs no mapping. A press and a release together toggle the button.
        const TPoint middle(bounds.left + bounds.Width() / 2, bounds.top + bounds.Height() / 2);
        SimulateMouse(buttons.GetHandle(), WM_LBUTTONDOWN, middle, MK_LBUTTON);
        SimulateMouse(buttons.GetHandle(), WM_LBUTTONUP, middle);
        dialog_test::Pump();
    }
    Click(Item(dialog, TextOptionsDialog::kTime));
    EXPECT_FALSE(IsEnabled(Item(dialog, TextOptionsDialog::kAlwaysSeconds)));
    Click(Item(dialog, TextOptionsDialog::kClip));
    Click(Item(dialog, TextOptionsDialog::kComments));
    Click(Item(dialog, TextOptionsDialog::kLinkToSelection));
    Click(Item(dialog, TextOptionsDialog::kIgnoreRegional));
    Click(Item(dialog, IDOK));
    EXPECT_EQ(dialog.GetHandle(), nullptr);

    // Starting from 0b0110, pressing channel 1 sets bit 0, letting go of channel 2 clears bit 1,
    // and the disabled channel 3 keeps bit 2, which gives 0b0101.
    EXPECT_EQ(options.channelSelection, 0b0101u) << "the unavailable channel's bit is written from its button";
    EXPECT_FALSE(options.includeTime);
    EXPECT_TRUE(options.alwaysSeconds) << "disabled, yet stored";
    EXPECT_TRUE(options.clipOutOfRange);
    EXPECT_TRUE(options.includeComments);
    EXPECT_FALSE(options.includeChannelSettings);
    EXPECT_TRUE(options.ignoreRegionalOptions);
    EXPECT_FALSE(link);
}

TEST_F(DocumentOptionDlgsTest, WithoutALinkToTheSelectionItsBoxIsUncheckedAndDisabledAndCancelChangesNothing)
{
    TextOptions options;
    options.channelSelection = 1;
    TextOptionsDialog dialog(&owner, Kel::String(u"Copy"), options, 1, 1);
    ASSERT_TRUE(dialog_test::Open(dialog));
    EXPECT_FALSE(IsChecked(Item(dialog, TextOptionsDialog::kLinkToSelection)));
    EXPECT_FALSE(IsEnabled(Item(dialog, TextOptionsDialog::kLinkToSelection)));
    // The comments box is changed before Cancel so that there is something to discard; its state
    // goes into the record only on OK.
    Click(Item(dialog, TextOptionsDialog::kComments));
    Click(Item(dialog, IDCANCEL));
    EXPECT_EQ(dialog.GetHandle(), nullptr);
    EXPECT_FALSE(options.includeComments);
}

TEST_F(DocumentOptionDlgsTest, TheNewFileChoiceNamesTheCurrentFile)
{
    for (int32_t start : {NewDocumentChoice::kDefaultSettings, NewDocumentChoice::kCurrentFileSettings}) {
        // A fresh record for each pass keeps the closeCurrentFile set by the first pass from
        // making the second one succeed.
        NewDocumentChoice choice;
        choice.choice = start;
        NewDocumentDlg dialog(&owner, Kel::String(u"Rat 3.kelkym"), choice);
        ASSERT_TRUE(dialog_test::Open(dialog));
        EXPECT_EQ(GetWindowText(Item(dialog, NewDocumentDlg::kCurrentFile)), u"The settings of 'Rat 3.kelkym'");
        EXPECT_EQ(GetWindowText(Item(dialog, NewDocumentDlg::kCloseCurrent)),
                  u"Close 'Rat 3.kelkym' after creating the new file");
        EXPECT_EQ(IsChecked(Item(dialog, NewDocumentDlg::kDefaults)), start == NewDocumentChoice::kDefaultSettings);
        EXPECT_EQ(IsChecked(Item(dialog, NewDocumentDlg::kCurrentFile)), start == NewDocumentChoice::kCurrentFileSettings);
        Click(Item(dialog, start == 0 ? NewDocumentDlg::kCurrentFile : NewDocumentDlg::kDefaults));
        Click(Item(dialog, NewDocumentDlg::kCloseCurrent));
        Click(Item(dialog, IDOK));
        // The two choices count as 0 and 1, so 1 - start is the other one: from 0 the test clicks
        // the current file's button and expects 1.
        EXPECT_EQ(choice.choice, 1 - start);
        EXPECT_TRUE(choice.closeCurrentFile);
    }
}

TEST_F(DocumentOptionDlgsTest, TheControlsSwitchesAreKeptInTheDocumentsSettingsTheSecondInverted)
{
    const Kel::COMPtr<ISettingsRegistrar> settings = dialog_test::NewRegistrar();
    ASSERT_TRUE(settings);
    SetSettingsBoolean(settings, ControlsDlg::kPrintWholeFileId, true);
    // The store says "off" while the box says "enable", so true here must appear as an unchecked
    // box, and checking the box must store 0.
    SetSettingsBoolean(settings, ControlsDlg::kControlsOffId, true);
    {
        ControlsDlg dialog(&owner, settings);
        ASSERT_TRUE(dialog_test::Open(dialog));
        EXPECT_TRUE(IsChecked(Item(dialog, ControlsDlg::kPrintWholeFile)));
        EXPECT_FALSE(IsChecked(Item(dialog, ControlsDlg::kEnableControls)));
        Click(Item(dialog, ControlsDlg::kPrintWholeFile));
        Click(Item(dialog, ControlsDlg::kEnableControls));
        Click(Item(dialog, IDOK));
    }
    // The value 7 is one the dialog would not store, so a 0 after the first read must have come
    // from the settings.
    ULONG stored = 7;
    EXPECT_EQ(settings->GetUint32(dialog_test::Key(ControlsDlg::kPrintWholeFileId), &stored), S_OK);
    EXPECT_EQ(stored, 0u);
    EXPECT_EQ(settings->GetUint32(dialog_test::Key(ControlsDlg::kControlsOffId), &stored), S_OK);
    EXPECT_EQ(stored, 0u);
}

}  // namespace
