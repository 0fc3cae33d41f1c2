// The program's settings dialogs on a test document, with the real macro recorder and
// player: each dialog is one recorded step, and its replay changes the settings without the
// dialog.
#include "app/shell/program/DialogServicesParts.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/documents/datainfo/tests/DataInfoFixture.h"
#include "app/documents/recording/DocumentEvents.h"
#include "app/documents/recording/KymarDocUserInterface.h"
#include "app/documents/settings/SettingsRep.h"
#include "app/macros/composite/CompositeMessageBuilder.h"
#include "app/macros/player/MacroPlayer.h"
#include "app/macros/recorder/MacroRecorder.h"
#include "app/shell/PreferenceDlgs.h"
#include "app/shell/tests/DialogTestSupport.h"
#include "framework/client/messages/QuonIdMessage.h"
#include "framework/quon/fwmessages/MessageContainer.h"
#include "platform/ui/Accelerator.h"
#include "platform/ui/UiTesting.h"
#include "platform/ui/Window.h"

namespace {

using namespace datainfo_test;

// Accepts each progress call and shows nothing, so that a replay needs no progress window.
class SilentProgress final : public SingleThreadComObject<Kymar::IMacroPlayerProgress> {
public:
    HRESULT Step() override { return S_OK; }
    HRESULT Close() override { return S_OK; }
    HRESULT ShowWait(VARIANT_BOOL, const Kel::String&) override { return S_OK; }
    HRESULT EndWait() override { return S_OK; }
};

// The program's dialogs over the test's player.
class ProgramDialogs final : public DocumentEventServices {
public:
    void RunHostDialog(DKymarDocument& document, TQuonId id) override { Kymar::RunProgramHostDialog(document, id); }
    int RunMultipleAddDialog(DKymarDocument&, const Kel::String& caption, RepeatSelectData& data) override
    {
        return Kymar::RunProgramMultipleAddDialog(caption, Kymar::RepeatSelectDocument(), data);
    }
    int RunDefaultSettingsDialog(DKymarDocument& document) override
    {
        return Kymar::RunProgramDefaultSettingsDialog(document);
    }
    // Says no even during a replay, so the dialogs under test get no hint from here that a player
    // is at work.
    bool IsMacroPlayerPlaying() override { return false; }
    // Counts the call, then returns the result the test has set, which lets a test play a failed
    // save.
    HRESULT MakeSettingsDefault(DKymarDocument&) override { return ++saves, saveResult; }
    void ResetDefaultSettings() override { ++resets; }

    int saves = 0;
    int resets = 0;
    HRESULT saveResult = S_OK;
};

// Answers each dialog with the caption as it comes up, and counts them.
class Answerer final : public TWindow {
public:
    Answerer(std::u16string caption, std::function<void(HWND)> answer)
        : TWindow(static_cast<TWindow*>(nullptr)), m_caption(std::move(caption)), m_answer(std::move(answer))
    {
        // The message that opens a dialog is sent synchronously, so the test can't answer the
        // dialog after the call. The timer, every 5 ms, gets its turn while the dialog handles
        // messages.
        if (Create())
            SetTimer(1, 5);
    }
    int answered = 0;

protected:
    void EvTimer(UINT) override
    {
        // The dialog is found by its caption alone and answered once it is visible. An answer has
        // to close it: a dialog left open would be answered again at the next tick and counted
        // twice.
        HWND dialog = FindWindow(nullptr, m_caption.c_str());
        if (dialog && ::IsWindowVisible(dialog)) {
            ++answered;
            m_answer(dialog);
        }
    }

private:
    std::u16string m_caption;
    std::function<void(HWND)> m_answer;
};

// A recorded message reduced to what the tests compare: its id and, for a composite message, the
// ids of its parts. The defaulted comparison takes in both, the parts in their order.
struct Step {
    TQuonId id = 0;
    std::vector<TQuonId> parts;
    bool operator==(const Step&) const = default;
};

// Lets a failed comparison print the steps in hex, the way the ids are written here: 0x800C0014
// without parts appears as 800c0014().
std::ostream& operator<<(std::ostream& out, const Step& s)
{
    out << std::hex << s.id << "(";
    for (TQuonId part : s.parts)
        out << part << " ";
    return out << ")";
}

// Lists the macro's messages in their order. A composite is read by calling this function on it
// and keeping just the ids, so anything nested deeper than its direct parts is dropped. A null
// macro, or one that gives no enumerator, has no steps.
std::vector<Step> StepsOf(IMessageContainer* macro)
{
    std::vector<Step> steps;
    Kel::COMPtr<IEnumMessages> each;
    if (!macro || FAILED(macro->EnumMessages(each.ClearForOutput())) || !each)
        return steps;
    IMessage* next = nullptr;
    ULONG fetched = 0;
    while (each->Next(1, &next, &fetched) == S_OK && fetched == 1) {
        Kel::COMPtr<IMessage> held;
        // Takes over the reference that Next hands out, so each message is released at the end of
        // its round.
        held.Attach(next);
        Step step;
        held->GetId(&step.id);
        Kel::COMPtr<IMessageContainer> parts;
        if (step.id == Kymar::kCompositeMessageId &&
            SUCCEEDED(held->QueryInterface(IMessageContainer::iid, parts.ClearForOutputVoid())) && parts)
            for (const Step& part : StepsOf(parts.get()))
                step.parts.push_back(part.id);
        steps.push_back(step);
    }
    return steps;
}

// Puts a real recorder and the program's dialogs behind the test document. A test records a
// dialog's message into the shared container with Record and plays it into another document with
// Replay.
class DialogServicesTest : public DataInfoTest {
protected:
    void SetUp() override
    {
        DataInfoTest::SetUp();
        recorder.Attach(new Kymar::MacroRecorder);
        // The document's services get the recorder's hook, so that messages sent to the document
        // can reach the recorder.
        services.recorder = recorder->Hook();
        // The earlier services are kept and put back in TearDown, since the dialogs object dies
        // with the fixture.
        m_previous = SetEventServices(&dialogs);
        recorded = Kel::COMPtr<IMessageContainer>(new Quon::MessageContainer());
    }
    void TearDown() override
    {
        SetEventServices(m_previous);
        DataInfoTest::TearDown();
    }
    std::unique_ptr<DKymarDocument> Document() { return DocumentWith({SegmentOf(100, 2, 0, kRecordStart)}); }
    void Record(DKymarDocument& document, TQuonId dialogMessage)
    {
        // The steps go into the container passed here, and the tests read that one; the container
        // from StopRecording is not looked at. An Answerer must exist before this call, because
        // the dialog opens and closes within SendMessage.
        recorder->StartRecording(recorded.get());
        // The services' flag is set by hand along with the recorder, and cleared again after it
        // stops, so that the document sees the same state.
        services.recording = true;
        Kel::COMPtr<IMessage> ask(new IdMessage(dialogMessage, 4));
        document.SendMessage(ask.get());
        Kel::COMPtr<IMessageContainer> done;
        recorder->StopRecording(done.ClearForOutput());
        services.recording = false;
    }
    // Plays the recorded macro into the document through the player's timer ticks.
    void Replay(DKymarDocument& document)
    {
        // Made without a frame and aimed at the handler of the document given, so the steps reach
        // that document.
        Kymar::MacroPlayer* player = Kymar::CreateMacroPlayer(nullptr, document.MessageHandler(), nullptr);
        player->SetProgressMaker([](TWindow*, Kymar::IMacroPlayer*) { return new SilentProgress; });
        ASSERT_EQ(player->Play(recorded.get(), Kymar::IMacroPlayer::kNoBudget), S_OK);
        // The ticks are given by hand and end at 50, so a macro that does not finish fails the
        // check below instead of hanging the test.
        for (int i = 0; i < 50 && player->Playing(); ++i)
            player->Tick();
        EXPECT_FALSE(player->Playing());
        // The player is taken out of the object factory before it is released, so that no
        // registration is left pointing to it after the replay.
        if (IObjectFactory* factory = GetObjectFactory())
            factory->UnregisterClassObject(static_cast<IQuonClassObject*>(player));
        player->Release();
    }
    static KymarDisplayInfo& Display(DKymarDocument& document) { return document.GetSettingsRep()->DisplayInfo(); }

    Kel::COMPtr<Kymar::MacroRecorder> recorder;
    Kel::COMPtr<IMessageContainer> recorded;
    ProgramDialogs dialogs;

private:
    DocumentEventServices* m_previous = nullptr;
};

constexpr TQuonId kDisplaySettings = 0x800C0014;
constexpr TQuonId kCursorPreferences = 0x800C0016;
constexpr TQuonId kShowComments = 0x800C0006;

TEST_F(DialogServicesTest, DisplaySettingsAreOneStepThatReplaysWithoutTheDialog)
{
    auto first = Document();
    // Both documents are made alike, so this one value serves as the starting state of the first
    // and of the second.
    const bool shown = Display(*first).ShowComments();
    {
        Answerer answer(u"Display Settings", [](HWND dialog) {
            dialog_test::Click(GetDlgItem(dialog, 102));
            SendMessage(dialog, WM_COMMAND, IDOK, 0);
        });
        Record(*first, kDisplaySettings);
        EXPECT_EQ(answer.answered, 1);
    }
    // The click changed the setting, and the recorded composite holds just the message for that
    // setting, not the one that opened the dialog.
    EXPECT_NE(Display(*first).ShowComments(), shown);
    EXPECT_EQ(StepsOf(recorded.get()), (std::vector<Step>{{Kymar::kCompositeMessageId, {kShowComments}}}));

    auto second = Document();
    // If the replay did open the dialog, this would cancel it, and the test would fail on the
    // count below rather than wait for an answer.
    Answerer none(u"Display Settings", [](HWND dialog) { SendMessage(dialog, WM_COMMAND, IDCANCEL, 0); });
    Replay(*second);
    EXPECT_NE(Display(*second).ShowComments(), shown);
    EXPECT_EQ(none.answered, 0) << "the replay opens no dialog";
}

TEST_F(DialogServicesTest, WithShiftHeldTheDialogIsRecordedTooAndOpensAgainOnReplay)
{
    auto first = Document();
    TWindow keys(nullptr, u"keys");
    keys.Create();
    // Shift has to be down while the dialog's message is handled, so it is pressed before Record
    // and let go only after it.
    ASSERT_TRUE(SimulateKeyDown(keys.GetHandle(), VK_SHIFT, FSHIFT));
    {
        Answerer answer(u"Display Settings", [](HWND dialog) { SendMessage(dialog, WM_COMMAND, IDOK, 0); });
        Record(*first, kDisplaySettings);
    }
    SimulateKeyUp(keys.GetHandle(), VK_SHIFT);
    // Two steps: the message that opens the dialog, then the composite, which is empty because OK
    // was given with nothing changed.
    EXPECT_EQ(StepsOf(recorded.get()), (std::vector<Step>{{kDisplaySettings, {}}, {Kymar::kCompositeMessageId, {}}}));

    auto second = Document();
    Answerer again(u"Display Settings", [](HWND dialog) { SendMessage(dialog, WM_COMMAND, IDCANCEL, 0); });
    Replay(*second);
    // The first recorded step opens the dialog again on replay, and this answerer has to close it.
    EXPECT_EQ(again.answered, 1);
}

TEST_F(DialogServicesTest, CursorPreferencesRecordTheChosenShapeAndCancelRecordsNothingToApply)
{
    auto first = Document();
    // Starts from shape 0, so that choosing shape 2 is a real change and its message is recorded.
    // The second document starts from 0 too, so its 2 can only come from the replay.
    Display(*first).SetValue1(0);
    {
        // The hollow target: shape 2.
        Answerer answer(u"Waveform Cursor", [](HWND dialog) {
            dialog_test::Click(GetDlgItem(dialog, CursorPreferencesDlg::kShapeButtons[2]));
            SendMessage(dialog, WM_COMMAND, IDOK, 0);
        });
        Record(*first, kCursorPreferences);
        EXPECT_EQ(answer.answered, 1);
    }
    EXPECT_EQ(StepsOf(recorded.get()), (std::vector<Step>{{Kymar::kCompositeMessageId, {0x800C0002}}}));
    EXPECT_EQ(Display(*first).Value1(), 2);
    auto second = Document();
    Display(*second).SetValue1(0);
    Replay(*second);
    EXPECT_EQ(Display(*second).Value1(), 2);

    // A fresh container keeps the steps of the first recording out of the comparison below.
    recorded = Kel::COMPtr<IMessageContainer>(new Quon::MessageContainer());
    {
        Answerer cancel(u"Waveform Cursor", [](HWND dialog) {
            dialog_test::Click(GetDlgItem(dialog, CursorPreferencesDlg::kShapeButtons[3]));
            SendMessage(dialog, WM_COMMAND, IDCANCEL, 0);
        });
        Record(*second, kCursorPreferences);
    }
    // Cancel still leaves one composite step, but without parts. The value stays at the 2 set by
    // the replay, although the button for shape 3 was clicked.
    EXPECT_EQ(StepsOf(recorded.get()), (std::vector<Step>{{Kymar::kCompositeMessageId, {}}}));
    EXPECT_EQ(Display(*second).Value1(), 2);
}

TEST_F(DialogServicesTest, DefaultSettingsOpenOnlyWhileTheUnitIsStillAndAFailedSaveIsTold)
{
    auto document = Document();
    // Captured by reference, so the one answerer presses Revert now and Save once the variable is
    // changed below.
    int button = NewDocSettsDlg::kRevert;
    Answerer answer(u"Default Settings", [&button](HWND dialog) { SendMessage(dialog, WM_COMMAND, WPARAM(button), 0); });
    Kel::COMPtr<IMessage> ask(new IdMessage(0x800C002B, 4));
    // While the unit samples, the same message opens no dialog, so the count stays 0; with
    // sampling off it opens once and Revert is counted as one reset.
    Log().sampling = true;
    document->SendMessage(ask.get());
    EXPECT_EQ(answer.answered, 0);
    Log().sampling = false;
    document->SendMessage(ask.get());
    EXPECT_EQ(answer.answered, 1);
    EXPECT_EQ(dialogs.resets, 1);

    button = NewDocSettsDlg::kSave;
    dialogs.saveResult = E_ACCESSDENIED;
    // Cleared first, so that a modified flag found at the end could only come from the failed
    // save.
    document->MarkSettingsModified(false);
    document->SendMessage(ask.get());
    EXPECT_EQ(dialogs.saves, 1);
    // An assertion that ends the test here, since the lines below read the first box.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].text.View().starts_with(u"The default settings could not be saved.\r\n"));
    EXPECT_EQ(boxes[0].style, 0x30u);
    EXPECT_FALSE(document->GetSettingsRep()->IsModified()) << "the document is left as it was";
    boxes.clear();
}

TEST_F(DialogServicesTest, MultipleAddWhileRecordingKeepsOneDataPadStepOfTheChosenKind)
{
    auto document = Document();
    {
        Answerer answer(u"Add to Data Pad Repeatedly", [](HWND dialog) {
            HWND kind = GetDlgItem(dialog, Kymar::RepeatSelectEveryDlgImp::kKind);
            SendMessage(kind, CB_SETCURSEL, 1, 0);
            // CB_SETCURSEL changes the selection without sending CBN_SELCHANGE, so the test sends
            // that notification itself to let the dialog take up the second kind.
            SendMessage(dialog, WM_COMMAND, MAKEWPARAM(Kymar::RepeatSelectEveryDlgImp::kKind, CBN_SELCHANGE),
                        LPARAM(kind));
            SendMessage(dialog, WM_COMMAND, IDOK, 0);
        });
        Record(*document, 0x800C0057);
        EXPECT_EQ(answer.answered, 1);
    }
    // By comment: the Data Pad family's message 0x0F, kept for the macro and not carried out.
    const std::vector<Step> steps = StepsOf(recorded.get());
    // Checked before the first step is read; more than one step would mean that something besides
    // the chosen message was recorded.
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps[0].id, Kymar::ActiveDataPadMessageId(0x0F));
    // The count stays 0: the message was kept for the macro, and no Data Pad was made while
    // recording.
    EXPECT_EQ(services.dataPadsMade, 0);
}

} // namespace
