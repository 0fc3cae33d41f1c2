// The program's clipboard parts: the text options of a copy or an export are asked in the
// shell's dialog, and the clipboard service is registered at start-up and asked at close.
#include "app/shell/program/ClipboardParts.h"

#include "app/documents/clipboard/ClipboardServices.h"
#include "app/documents/clipboard/DataObjects.h"
#include "app/documents/clipboard/testing/FormatlessData.h"
#include "app/documents/recording/TextExport.h"
#include "app/shell/DocumentOptionDlgs.h"
#include "app/shell/ProgramParts.h"
#include "app/shell/tests/DialogTestSupport.h"
#include "platform/com/ComObject.h"
#include "platform/ui/clipboard/Clipboard.h"

namespace {

using dialog_test::Click;
using dialog_test::IsChecked;
using dialog_test::IsEnabled;
using dialog_test::Item;

// The text options dialog that is up, or null.
TextOptionsDialog* OpenTextOptions()
{
    TextOptionsDialog* found = nullptr;
    // Returning false from the callback ends the enumeration, so the search stops at the first
    // match. Windows of other kinds set found back to null, which is also the result when no
    // dialog is up.
    EnumWindows([&](HWND window) {
        found = dynamic_cast<TextOptionsDialog*>(TWindow::FromHandle(window));
        return !found;
    });
    return found;
}

// Gives null when the dialog has no button for the channel. Tests use that to check how many
// buttons were made.
TButtonGadget* ChannelButton(TextOptionsDialog& dialog, int channel)
{
    return dynamic_cast<TButtonGadget*>(
        dialog.ChannelButtons().GadgetWithId(TextOptionsDialog::kFirstChannelButton + channel));
}

// Clicks the middle of a channel's button with a press and a release, sent to the window that
// holds the buttons. The button must exist, as the pointer is not checked here.
void PressChannel(TextOptionsDialog& dialog, int channel)
{
    const TRect bounds = ChannelButton(dialog, channel)->GetBounds();
    const TPoint middle(bounds.left + bounds.Width() / 2, bounds.top + bounds.Height() / 2);
    const HWND buttons = dialog.ChannelButtons().GetHandle();
    SimulateMouse(buttons, WM_LBUTTONDOWN, middle, MK_LBUTTON);
    SimulateMouse(buttons, WM_LBUTTONUP, middle);
}

// Acts on the text options dialog once the asker has it up; cancels it if still open.
class DialogUser final : public TWindow {
public:
    // The ask returns only when its dialog closes, so the test cannot act after the call. This
    // hidden helper acts from a timer message that arrives while the dialog is up.
    explicit DialogUser(std::function<void(TextOptionsDialog&)> act)
        : TWindow(static_cast<TWindow*>(nullptr)), m_act(std::move(act))
    {
        // The window must exist before SetTimer, as the timer's messages go to its handle.
        EXPECT_TRUE(Create());
        SetTimer(1, 1);
    }
    bool acted = false;

protected:
    void EvTimer(UINT id) override
    {
        TextOptionsDialog* dialog = OpenTextOptions();
        // The dialog may not be up at the first tick. The timer keeps running and the next tick
        // looks again.
        if (!dialog)
            return;
        // Stopped before the action runs, because clicks in the action can let further messages
        // through and a second tick would act twice.
        KillTimer(id);
        acted = true;
        m_act(*dialog);
        // After OK or Cancel the handle is gone and nothing is left to do. A failed ASSERT returns
        // early from the action with the dialog still open, and without this the ask would wait
        // on.
        if (dialog->GetHandle())
            dialog->Destroy(IDCANCEL);
    }

private:
    std::function<void(TextOptionsDialog&)> m_act;
};

class ClipboardPartsTest : public testing::Test {
protected:
    // The counting part is put in place first and the clipboard parts are installed after it. The
    // order matters: the registration test checks that the installation kept the earlier function
    // instead of replacing it.
    static void SetUpTestSuite()
    {
        dialog_test::UseFramework();
        // A part installed before keeps its registrations.
        GetProgramParts().registerClassObjects = [](IObjectFactory*, IQuonApplication*) { ++s_otherRegistrations; };
        Kymar::InstallClipboardParts();
    }

    ClipboardPartsTest() { EXPECT_TRUE(owner.Create()); }

    // Runs the service's text options question with an action for the dialog and returns whether
    // it was confirmed. A null link means the caller cannot take a link, and the dialog then
    // disables that box.
    bool Ask(SelectionRecord& record, int32_t channels, bool* link, std::function<void(TextOptionsDialog&)> act)
    {
        // Must be made before the question is asked, since the call below does not return until
        // the dialog has been dealt with.
        DialogUser user(std::move(act));
        const bool confirmed =
            Kymar::GetClipboardServices().chooseTextOptions(owner.GetHandle(), Kel::String(u"Copy as text"), record,
                                                            channels, link);
        // Catches an ask that returned without ever showing the dialog, in which case none of the
        // checks inside the action would have run.
        EXPECT_TRUE(user.acted);
        return confirmed;
    }

    static inline int s_otherRegistrations = 0;
    TWindow owner{static_cast<TWindow*>(nullptr), u"owner"};
};

TEST_F(ClipboardPartsTest, TheTextOptionsOfACopyAreAskedInTheDialogAndTakenOnOk)
{
    SelectionRecord record;
    record.channelMask = 0b101;  // channel 2 has no data in the range
    record.clipOutOfRange = false;
    bool link = false;
    const bool confirmed = Ask(record, 3, &link, [](TextOptionsDialog& dialog) {
        EXPECT_EQ(GetWindowText(dialog.GetHandle()), u"Copy as text");
        EXPECT_TRUE(IsChecked(Item(dialog, TextOptionsDialog::kTime)));
        EXPECT_TRUE(IsChecked(Item(dialog, TextOptionsDialog::kNaN)));
        EXPECT_TRUE(IsEnabled(Item(dialog, TextOptionsDialog::kLinkToSelection)));
        ASSERT_TRUE(ChannelButton(dialog, 2));
        EXPECT_TRUE(ChannelButton(dialog, 0)->GetEnabled());
        EXPECT_FALSE(ChannelButton(dialog, 1)->GetEnabled());
        // Channels with data start pressed in, so the press that follows takes channel 2 out of
        // the selection.
        EXPECT_EQ(ChannelButton(dialog, 2)->GetButtonState(), TButtonGadget::Down);
        PressChannel(dialog, 2);
        SetWindowText(Item(dialog, TextOptionsDialog::kReduction), u"25");
        Click(Item(dialog, TextOptionsDialog::kTime));
        Click(Item(dialog, TextOptionsDialog::kClip));
        Click(Item(dialog, TextOptionsDialog::kLinkToSelection));
        Click(Item(dialog, TextOptionsDialog::kIgnoreRegional));
        Click(Item(dialog, IDOK));
    });
    EXPECT_TRUE(confirmed);
    // The mask goes from 0b101 to 0b001: bit 2 was cleared by the press and bit 1 was not set to
    // begin with.
    EXPECT_EQ(record.channelMask, 0b001u);
    EXPECT_EQ(record.reduction, 25);
    EXPECT_FALSE(record.includeTime);
    // This option and the next two were not clicked, so they come back with the values the record
    // had.
    EXPECT_TRUE(record.alwaysSeconds);
    EXPECT_TRUE(record.includeComments);
    EXPECT_TRUE(record.includeSettings);
    EXPECT_TRUE(record.clipOutOfRange);
    EXPECT_TRUE(record.ignoreRegional);
    EXPECT_TRUE(link);
}

TEST_F(ClipboardPartsTest, ACancelledDialogLeavesTheOptionsAsTheyWere)
{
    SelectionRecord record;
    record.channelMask = 0b11;
    const bool confirmed = Ask(record, 2, nullptr, [](TextOptionsDialog& dialog) {
        EXPECT_FALSE(IsEnabled(Item(dialog, TextOptionsDialog::kLinkToSelection)));
        // Leaving the edit takes its value into the dialog's record at once.
        const HWND edit = Item(dialog, TextOptionsDialog::kReduction);
        SetWindowText(edit, u"7000");
        dialog.ClampReduction();
        // The entry 7000 is above the limit and becomes 1000.
        EXPECT_EQ(GetWindowText(edit), u"1000");
        Click(Item(dialog, TextOptionsDialog::kComments));
        Click(Item(dialog, IDCANCEL));
    });
    EXPECT_FALSE(confirmed);
    EXPECT_EQ(record.channelMask, 0b11u);
    // The clamped 1000 stayed in the dialog's own record. The caller's record is written on OK, so
    // its starting value of 1 is still there.
    EXPECT_EQ(record.reduction, 1);
    EXPECT_TRUE(record.includeComments);
}

TEST_F(ClipboardPartsTest, TheOptionsOfAnExportAreAskedInTheSameDialog)
{
    Kymar::TextExportOptions chosen;
    Kymar::TextExportSettings& settings = chosen.settings;
    settings.channelMask = 0b1010;
    settings.step = 3;
    settings.alwaysSeconds = false;
    settings.clipOutOfRange = false;
    // Kept for comparison, because chosen is passed to the dialog and changed by it.
    const Kymar::TextExportOptions before = chosen;
    // The cancelled round comes first and both rounds use the same options. The second round finds
    // step 3 and channel 1 again only because the first changed nothing.
    for (bool confirm : {false, true}) {
        DialogUser user([&](TextOptionsDialog& dialog) {
            EXPECT_EQ(GetWindowText(dialog.GetHandle()), u"Save selection as text");
            EXPECT_EQ(GetWindowText(Item(dialog, TextOptionsDialog::kReduction)), u"3");
            EXPECT_FALSE(IsEnabled(Item(dialog, TextOptionsDialog::kLinkToSelection)));
            // Buttons up to the last channel with data; only those with data are offered.
            ASSERT_TRUE(ChannelButton(dialog, 3));
            EXPECT_FALSE(ChannelButton(dialog, 4));
            EXPECT_FALSE(ChannelButton(dialog, 0)->GetEnabled());
            EXPECT_TRUE(ChannelButton(dialog, 1)->GetEnabled());
            PressChannel(dialog, 1);
            Click(Item(dialog, TextOptionsDialog::kChannelSettings));
            Click(Item(dialog, TextOptionsDialog::kClip));
            Click(Item(dialog, TextOptionsDialog::kIgnoreRegional));
            Click(Item(dialog, confirm ? IDOK : IDCANCEL));
        });
        EXPECT_EQ(Kymar::AskExportOptions(Kel::String(u"Save selection as text"), 0, 100, chosen), confirm);
        EXPECT_TRUE(user.acted);
        if (!confirm) {
            EXPECT_EQ(settings.channelMask, before.settings.channelMask);
            EXPECT_EQ(settings.headers, before.settings.headers);
            EXPECT_EQ(chosen.ignoreRegionalOptions, before.ignoreRegionalOptions);
        }
    }
    // Mask 0b1010 offers channels 1 and 3. Pressing channel 1 out leaves 0b1000.
    EXPECT_EQ(settings.channelMask, 0b1000u);
    // The step went into the reduction field as text and came back from it unchanged.
    EXPECT_EQ(settings.step, 3);
    EXPECT_TRUE(settings.timeColumn);
    EXPECT_FALSE(settings.alwaysSeconds);
    EXPECT_TRUE(settings.comments);
    EXPECT_FALSE(settings.headers);
    EXPECT_TRUE(settings.clipOutOfRange);
    EXPECT_TRUE(chosen.ignoreRegionalOptions);
    // The action does not touch this option, so it must pass through a confirmed dialog as it was.
    EXPECT_EQ(chosen.absoluteTime, before.absoluteTime);
}

TEST_F(ClipboardPartsTest, TheServiceIsRegisteredAtStartAndAsksItsObjectAtClose)
{
    const ProgramParts& parts = GetProgramParts();
    ASSERT_TRUE(parts.registerClassObjects);
    parts.registerClassObjects(GetObjectFactory(), nullptr);
    // A count of 1 shows that the earlier part's function was still called, and called once, by
    // the combined registration.
    EXPECT_EQ(s_otherRegistrations, 1);
    Kel::COMPtr<Kymar::IQuonDataObjectClass> service = Kymar::GetClipboardService();
    ASSERT_TRUE(service);
    TQuonId id = 0;
    EXPECT_EQ(service->GetClassId(&id), S_OK);
    EXPECT_EQ(id, Kymar::kDataObjectBaseClassId);

    Kel::COMPtr<clipboard_test::FormatlessData> data(new clipboard_test::FormatlessData);
    // The COMPtr holds a reference of its own, so the one the object was made with is given back
    // and the COMPtr's remains.
    data->Release();
    ASSERT_EQ(service->SetClipboard(data.get()), S_OK);
    // The close puts one question to the object on the clipboard. The object's answer is not to
    // keep the data, so the clipboard is emptied.
    service->FlushAtExit();
    EXPECT_EQ(data->questions, 1);
    EXPECT_NE(OleIsCurrentClipboard(data.get()), S_OK) << "not kept: the clipboard is emptied";
    service->FlushAtExit();
    EXPECT_EQ(data->questions, 1) << "the service keeps no object after the close";
}

} // namespace
