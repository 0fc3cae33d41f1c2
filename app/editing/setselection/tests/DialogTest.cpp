/*
 * Drives the set-selection dialog on a document of two records and checks what the document's
 * selection, the dialog's controls and its settings hold afterwards. A test opens the dialog
 * through the fixture, acts by sending the window messages a control would send or by calling the
 * dialog directly, and then reads the document's selection back, so that the way from control to
 * document is covered. Window messages are pumped between many of the steps, because work may
 * still be queued there. Tests that close the dialog or drop the document fetch a new pointer
 * through Open before they go on.
 */
#include "app/editing/setselection/SetSelectionDialog.h"

#include <gtest/gtest.h>

#include "app/documents/datainfo/tests/DataInfoFixture.h"
#include "framework/client/messages/TypedMessages.h"
#include "platform/ui/Application.h"

namespace {

using namespace datainfo_test;
using namespace SetSelection;
using KelTimeGUI::TimeBase;

// Handles what is already queued and then returns, so a test can look at state that posted
// messages bring about.
void Pump() { GetApplicationObject()->PumpWaitingMessages(); }

class SetSelectionDialogTest : public DataInfoTest {
protected:
    void SetUp() override
    {
        DataInfoTest::SetUp();
        document = DocumentWith(TwoRecords());
    }
    void TearDown() override
    {
        // The document goes first and the queue is drained while the base fixture is still set up;
        // a test that has already dropped its document passes through here with an empty pointer,
        // which does no harm.
        document.reset();
        Pump();
        DataInfoTest::TearDown();
    }
    // Opens the dialog as the command does and takes it back from the document, which keeps the
    // pointer to it. The caller does not own the result and must not use it once the window has
    // closed.
    SetSelectionDialogImp* Open()
    {
        ShowSetSelectionDialog(*document, nullptr);
        Pump();
        return document->SetSelectionDialog().As<SetSelectionDialogImp>();
    }
    std::pair<ULONG, ULONG> DocumentRange()
    {
        // Both values are packed positions of block and tick, so tests compare them with
        // PackPosition or take the tick out with TickOf. They stay 0 if GetRange writes nothing.
        ULONG start = 0, end = 0;
        document->GetDocumentSelection()->GetRange(&start, &end);
        return {start, end};
    }
    ULONG DocumentMask()
    {
        // One bit for each channel: 0x3 is both channels of the fixture's document, 0x2 the second
        // alone and 0 no selection.
        ULONG mask = 0;
        document->GetDocumentSelection()->GetChannelMask(&mask);
        return mask;
    }
    void Dispatch(IMessage* message) { document->MessageHandler()->DispatchKelMessage(message); }
    // A click on a control of the dialog as the control tells it.
    static void Click(SetSelectionDialogImp* dialog, TCheckBox& box, int id, bool checked)
    {
        // The check is set by hand because a BN_CLICKED sent to the parent only reports a click
        // and does not toggle the box.
        box.SetCheck(checked ? BST_CHECKED : BST_UNCHECKED);
        ::SendMessage(dialog->GetHandle(), WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), LPARAM(box.GetHandle()));
    }
    // A selection made elsewhere (by automation, the mouse or a find).
    void SelectElsewhere(ULONG start, ULONG end)
    {
        Kel::COMPtr<COMKymarSelection> made;
        // Attach takes over the reference that Create hands out, so the selection is released once
        // when this function ends.
        made.Attach(COMKymarSelection::Create());
        made->SelectChannel(0, nullptr);
        made->SetRange(start, end);
        Info(*document).SetSelection(made.get());
    }

    std::unique_ptr<DKymarDocument> document;
};

TEST_F(SetSelectionDialogTest, OpenedWithoutASelectionItSelectsTheFirstTickOnEveryChannel)
{
    SetSelectionDialogImp* dialog = Open();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(DocumentMask(), 0x3u);
    // The end is exclusive: from tick 0 to tick 1 is one selected tick.
    EXPECT_EQ(DocumentRange(), std::make_pair(ULONG(PackPosition(0, 0)), ULONG(PackPosition(0, 1))));
    EXPECT_TRUE(dialog->Observing());
    // The command again brings the same dialog forward.
    ShowSetSelectionDialog(*document, nullptr);
    EXPECT_EQ(document->SetSelectionDialog().As<SetSelectionDialogImp>(), dialog);
}

TEST_F(SetSelectionDialogTest, EmptyingTheChannelsRemovesTheSelectionAndChoosingAgainRestoresIt)
{
    SetSelectionDialogImp* dialog = Open();
    ASSERT_NE(dialog, nullptr);
    // The dialog opens on ticks 0 to 1, so nine more put the end at 10.
    dialog->View()->NudgeEnd(9);
    const auto range = DocumentRange();
    EXPECT_EQ(range.second, ULONG(PackPosition(0, 10)));
    // The EN_CHANGE that follows is sent explicitly, so the dialog handles the new channels
    // whether or not the control reports a change made from code.
    dialog->Channels().SetSelectedChannels(0);
    dialog->Channels().UpdateText();
    ::SendMessage(dialog->GetHandle(), WM_COMMAND, MAKEWPARAM(Ids::kChannels, EN_CHANGE),
                  LPARAM(dialog->Channels().GetHandle()));
    Pump();
    EXPECT_EQ(DocumentMask(), 0u);
    EXPECT_TRUE(dialog->NothingSelected().IsWindowVisible());
    dialog->Channels().SetSelectedChannels(0x2);
    ::SendMessage(dialog->GetHandle(), WM_COMMAND, MAKEWPARAM(Ids::kChannels, EN_CHANGE),
                  LPARAM(dialog->Channels().GetHandle()));
    Pump();
    EXPECT_EQ(DocumentMask(), 0x2u);
    // The range has to outlive the time without channels: it is still 0 to 10 although the
    // selection was removed in between.
    EXPECT_EQ(DocumentRange(), range);
    EXPECT_FALSE(dialog->NothingSelected().IsWindowVisible());
}

TEST_F(SetSelectionDialogTest, SixteenFastClicksMoveTheLastTwoByFiveTicksAndAPauseRestarts)
{
    SetSelectionDialogImp* dialog = Open();
    ASSERT_NE(dialog, nullptr);
    // Starts from a known one-tick range, so the ends below can be counted from tick 1.
    document->GetDocumentSelection()->SetRange(PackPosition(0, 0), PackPosition(0, 1));
    std::vector<ULONG> ends;
    for (uint32_t i = 0; i < 16; ++i) {
        // The click time is passed in, 20 ms apart, so the run does not depend on how fast the
        // test executes.
        dialog->Nudge(Ids::kNudgeEnd, 1, 10000 + i * 20);
        ends.push_back(TickOf(DocumentRange().second));
    }
    // Fourteen clicks of one tick bring the end from 1 to 15; the fifteenth and sixteenth add five
    // each, giving 20 and 25.
    EXPECT_EQ(ends[13], 15u);
    EXPECT_EQ(ends[14], 20u);
    EXPECT_EQ(ends[15], 25u);
    // The last click was at 10300, so this one comes 9700 ms later, starts a new run and moves by
    // a single tick, from 25 to 26.
    dialog->Nudge(Ids::kNudgeEnd, 1, 20000);
    EXPECT_EQ(TickOf(DocumentRange().second), 26u);
}

TEST_F(SetSelectionDialogTest, APointSelectionCannotBeLocked)
{
    SetSelectionDialogImp* dialog = Open();
    ASSERT_NE(dialog, nullptr);
    Click(dialog, dialog->ActivePointBox(), Ids::kActivePoint, true);
    EXPECT_EQ(DocumentRange().first, DocumentRange().second);
    Click(dialog, dialog->LockBox(), Ids::kLocked, true);
    EXPECT_FALSE(dialog->IsDurationLocked());
    // Click left the box checked, so this holds only if the dialog clears it again when it refuses
    // the lock.
    EXPECT_FALSE(dialog->LockBox().IsChecked());
    EXPECT_FALSE(document->IsSelectionDurationLocked());
    // Back to a range, the lock takes and the document's query says so.
    Click(dialog, dialog->ActivePointBox(), Ids::kActivePoint, false);
    EXPECT_EQ(TickOf(DocumentRange().second), 1u) << "the range came back";
    Click(dialog, dialog->LockBox(), Ids::kLocked, true);
    EXPECT_TRUE(document->IsSelectionDurationLocked());
    ASSERT_NE(dialog->SettingsDocument(), nullptr);
    EXPECT_TRUE(dialog->SettingsDocument()->Settings().durationLocked.Effective());
    // Taking the lock counts as a change to the settings, which is what gets it saved with the
    // document.
    EXPECT_TRUE(dialog->SettingsDocument()->Settings().IsModified());
}

TEST_F(SetSelectionDialogTest, PlayedDialogMessagesMoveTheBoxesAndTheNextRefreshRebuildsTheView)
{
    SetSelectionDialogImp* dialog = Open();
    ASSERT_NE(dialog, nullptr);
    // The message carries the opposite of what the box shows now, so the test does not depend on
    // the default.
    const bool seconds = dialog->AsSecondsBox().IsChecked();
    Kel::COMPtr<BoolMessage> asSeconds(new BoolMessage(AsSecondsMessageId(), 0, !seconds));
    Dispatch(asSeconds.get());
    EXPECT_EQ(dialog->AsSecondsBox().IsChecked(), !seconds);
    // 2 is the index of time of day in the combo's order.
    Kel::COMPtr<Uint32Message> base(new Uint32Message(TimeBaseMessageId(), 0, 2));
    Dispatch(base.get());
    EXPECT_EQ(dialog->TimeBaseCombo().GetSelIndex(), 2);
    EXPECT_NE(dialog->View()->Base(), TimeBase::TimeOfDay) << "the view waits for the next refresh";
    // A selection made elsewhere refreshes the dialog, which rebuilds its view.
    SelectElsewhere(PackPosition(0, 100), PackPosition(0, 200));
    EXPECT_EQ(dialog->View()->Base(), TimeBase::TimeOfDay);
    EXPECT_EQ(dialog->View()->Seconds(), !seconds);
    EXPECT_EQ(dialog->View()->Range().start, PackPosition(0, 100));
    EXPECT_EQ(dialog->View()->Range().end, PackPosition(0, 200));
}

TEST_F(SetSelectionDialogTest, TheDialogAndTheDocumentNeverOutliveEachOther)
{
    SetSelectionDialogImp* dialog = Open();
    ASSERT_NE(dialog, nullptr);
    // Closed by the user: the document's pointer goes with the window.
    ::SendMessage(dialog->GetHandle(), WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    Pump();
    // The document must let go of its pointer when the window closes, or the next Open would hand
    // out a dialog that is gone.
    EXPECT_EQ(document->SetSelectionDialog().Get(), nullptr);
    // The lock query has to answer without a dialog to ask.
    EXPECT_FALSE(document->IsSelectionDurationLocked());

    // The document closing: the dialog detaches at once and goes with the document.
    dialog = Open();
    ASSERT_NE(dialog, nullptr);
    // The event is sent by hand while the document still exists, so the detached dialog can be
    // examined before both go.
    document->NotifyObservers(kEventDocumentDestroyed);
    // Nothing is pumped between the event and these checks, so the dialog must have detached
    // inside the notification itself.
    EXPECT_FALSE(dialog->Observing());
    // A detached dialog has no view, so code that can run after this event has to allow for null.
    EXPECT_EQ(dialog->View(), nullptr);
    document.reset();
    Pump();
}

} // namespace

namespace {

TEST_F(SetSelectionDialogTest, ATypedStartAndDurationApplyWhenTheirFieldsAreLeft)
{
    SetSelectionDialogImp* dialog = Open();
    ASSERT_NE(dialog, nullptr);
    // Enters text and then reports the loss of focus, which is what applies a typed value. The
    // first Pump lets anything queued by the new caption run before the field is left.
    auto type = [&](int id, const char16_t* text) {
        dialog->Field(id).SetCaption(text);
        Pump();
        ::SendMessage(dialog->GetHandle(), WM_COMMAND, MAKEWPARAM(id, EN_KILLFOCUS), LPARAM(dialog->Field(id).GetHandle()));
        Pump();
    };
    // A tick is 1 ms here, so 0.1 s is tick 100. The duration is then counted from that new start:
    // 200 ticks more put the end at 300.
    type(KelTimeGUI::FieldIds::kStartTime, u"0.1");
    type(KelTimeGUI::FieldIds::kDurationTime, u"0.2");
    EXPECT_EQ(DocumentRange(), std::make_pair(ULONG(PackPosition(0, 100)), ULONG(PackPosition(0, 300))));
}

} // namespace

namespace {

TEST_F(SetSelectionDialogTest, TheLockIsSavedWithTheDocumentAndReadBackWhenItOpens)
{
    const auto path = PathOf("locked.kelkym");
    SetSelectionDialogImp* dialog = Open();
    ASSERT_NE(dialog, nullptr);
    dialog->LockBox().SetCheck(BST_CHECKED);
    ::SendMessage(dialog->GetHandle(), WM_COMMAND, MAKEWPARAM(Ids::kLocked, BN_CLICKED), LPARAM(dialog->LockBox().GetHandle()));
    ASSERT_TRUE(dialog->IsDurationLocked());
    // The lock changes no recorded data, yet it must make the document dirty because it is stored
    // with it.
    EXPECT_TRUE(document->IsDirty());
    ASSERT_TRUE(document->SaveAsFile(PathText(path), false, 0, 0));
    // The first document and its dialog are dropped before the file is opened, so the lock seen
    // below can come only from what was saved.
    document.reset();
    Pump();

    document = OpenDocument(path);
    ASSERT_TRUE(document);
    dialog = Open();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->LockBox().IsChecked());
}

} // namespace

namespace {

TEST_F(SetSelectionDialogTest, ADialogOpenedAgainUsesTheSameSettingsDocument)
{
    SetSelectionDialogImp* dialog = Open();
    ASSERT_NE(dialog, nullptr);
    // After the dialog closes this pointer is only compared, not followed; the same address shows
    // that the settings belong to the document and not to one dialog.
    SetSelection::Document* settings = dialog->SettingsDocument();
    ASSERT_NE(settings, nullptr);
    ::SendMessage(dialog->GetHandle(), WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    Pump();
    dialog = Open();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->SettingsDocument(), settings);
}

} // namespace

namespace {

TEST_F(SetSelectionDialogTest, TheDialogOpensAgainWhereItWasMoved)
{
    // The settings keep what the document is sent, as the unit's settings do.
    Log().storeInto = document->GetSettingsRegistrar();
    SetSelectionDialogImp* dialog = Open();
    ASSERT_NE(dialog, nullptr);
    TRect before = dialog->GetWindowRect();
    // The two offsets differ, so a mix-up of left and top would show, and the size is kept.
    dialog->MoveWindow(TRect(TPoint(before.left + 37, before.top + 23), before.Size()), true);
    Pump();
    // The position is read back after the move instead of being calculated, so the test compares
    // with where the window really ended up.
    const TRect moved = dialog->GetWindowRect();
    ::SendMessage(dialog->GetHandle(), WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    Pump();
    dialog = Open();
    ASSERT_NE(dialog, nullptr);
    // Only the corner is compared; the size is left out of this test.
    EXPECT_EQ(dialog->GetWindowRect().TopLeft(), moved.TopLeft());
}

} // namespace

namespace {

TEST_F(SetSelectionDialogTest, AltKeysPutTheFocusInTheViewsFieldsAndTheChannels)
{
    SetSelectionDialogImp* dialog = Open();
    ASSERT_NE(dialog, nullptr);
    // The dialog is shown and brought forward first, because GetFocus returns null when no window
    // of this thread has the keyboard focus.
    dialog->Show(SW_SHOW);
    SetForegroundWindow(dialog->GetHandle());
    Pump();
    const struct {
        WPARAM key;
        HWND expected;
    } cases[] = {
        {'S', dialog->Field(KelTimeGUI::FieldIds::kStartTime).GetHandle()},
        {'E', dialog->Field(KelTimeGUI::FieldIds::kEndTime).GetHandle()},
        {'D', dialog->Field(KelTimeGUI::FieldIds::kDurationTime).GetHandle()},
    };
    for (const auto& c : cases) {
        MSG msg{};
        // The key is addressed to the time base combo, so the focus has to move from there to
        // another control. WM_SYSKEYDOWN is what Windows sends for a key pressed together with
        // Alt.
        msg.hwnd = dialog->TimeBaseCombo().GetHandle();
        msg.message = WM_SYSKEYDOWN;
        msg.wParam = c.key;
        EXPECT_TRUE(dialog->PreProcessMsg(msg)) << char(c.key);
        Pump();
        EXPECT_EQ(::GetFocus(), c.expected) << char(c.key);
    }
    MSG channels{};
    channels.hwnd = dialog->TimeBaseCombo().GetHandle();
    channels.message = WM_SYSKEYDOWN;
    channels.wParam = 'C';
    // For this key the test checks only that the dialog took the message, not where the focus
    // went.
    EXPECT_TRUE(dialog->PreProcessMsg(channels));
}

} // namespace

namespace {

// The settings document made in this session answers its class, and the recording finds it by
// that class as it finds one read from the file.
TEST_F(SetSelectionDialogTest, TheSettingsDocumentMadeInTheSessionIsFoundByItsClass)
{
    SetSelectionDialogImp* dialog = Open();
    ASSERT_NE(dialog, nullptr);
    ASSERT_NE(dialog->SettingsDocument(), nullptr);
    Kel::COMPtr<IDocument> made;
    // QueryInterface hands out a reference of its own, which made holds until the test ends.
    dialog->SettingsDocument()->QueryInterface(IDocument::iid, made.ClearForOutputVoid());
    ASSERT_TRUE(made);
    TQuonId classId = 0;
    EXPECT_EQ(made->GetClassId(&classId), S_OK);
    // An id of 0 is ruled out first, since it is also the value the variable starts with.
    EXPECT_NE(classId, 0u);
    EXPECT_EQ(classId, SetSelection::DocumentClassId());
    Kel::COMPtr<IDocument> found;
    EXPECT_EQ(document->GetIDocument()->FindChildDocument(classId, 0, found.ClearForOutput()), S_OK);
    // Equal pointers show that the search reached this very settings document and not a second one
    // of the same class.
    EXPECT_EQ(found.get(), made.get());
}

} // namespace
