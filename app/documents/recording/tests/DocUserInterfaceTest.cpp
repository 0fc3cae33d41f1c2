/*
 * Command ids go into a document through Run and Enable, and a fake set of services records what
 * comes out: messages in a log, repeat blocks, menu highlights and the values offered to dialogs.
 * The fake also plays the surroundings, as its fields say whether a unit is available or sampling,
 * whether a macro is being recorded and what a dialog answers. The usual order is to set those
 * fields, clear the log, run the command and then compare ids, flags and carried values. The log
 * keeps growing until it is cleared, so checks by index depend on where the last clearing took
 * place.
 */
#include <gtest/gtest.h>

#include "app/documents/recording/tests/CommandTestWorld.h"
#include "framework/client/messages/ChannelMessages.h"
#include "framework/client/messages/MacroMessages.h"

namespace recording_test {
namespace {

using namespace DocCommandIds;

TEST_F(CommandTest, CommandsThatOnlyViewsCarryOutAreDisabledWithoutAView)
{
    DKymarDocument& document = MakeDocument();
    for (TQuonId command : {kUndo, kRedo, kCut, kCopy, kPaste, kClear, kSelectAll, kGoToStart, kGoToEnd, kAutoScale}) {
        const FakeEnabler enabler = Enable(document, command);
        // The state is optional, so this first makes sure the document gave an answer at all; a
        // command it passed over would otherwise be read as an empty optional.
        ASSERT_TRUE(enabler.enabled.has_value()) << std::hex << command;
        EXPECT_FALSE(*enabler.enabled) << std::hex << command;
    }
}

TEST_F(CommandTest, ACommandWhoseWorkIsNotThereIsGreyedAndDoesNothing)
{
    DKymarDocument& document = MakeDocument();
    // Withholding works by single id: kDvmFirst + 3 is taken away while its neighbour kDvmFirst +
    // 4 stays enabled further down.
    services.withheld = {kSetSelection, kDvmFirst + 3};
    for (TQuonId command : {kSetSelection, kDvmFirst + 3}) {
        EXPECT_FALSE(*Enable(document, command).enabled) << std::hex << command;
        services.log.messages.clear();
        // A command that is not offered still returns S_OK when run; the empty log is what shows
        // that nothing happened.
        ASSERT_EQ(Run(document, command), S_OK);
        EXPECT_TRUE(services.log.messages.empty()) << std::hex << command;
    }
    EXPECT_TRUE(*Enable(document, kDvmFirst + 4).enabled);

    // The defaults are a program without those subsystems; what it does have stays.
    class Bare final : public DocUserInterfaceServices {
    } bare;
    for (TQuonId command : {kSetSelection, kFind, kWindowDataPad, kWindowZoomView, kDvmTime, kDvmFirst, kMacroRecording,
                            kWaitStep, kDisplaySettings, kChannelSettings, kCursorPreferences, kAppend})
        EXPECT_FALSE(bare.Offers(command)) << std::hex << command;
    for (TQuonId command : {kPrint, kGoToStart, kWindowKymarView, kStartStop, kMarkerMinimum})
        EXPECT_TRUE(bare.Offers(command)) << std::hex << command;
}

TEST_F(CommandTest, FileCommandsFollowTheUnitsAndThePrinter)
{
    // Starts with no printer and no sampling, so Append is enabled and Print is not. Turning both
    // flags round later disables the macro import and enables the page setup.
    class Host final : public DocumentHostAccess {
    public:
        bool ApplicationCanPrint() override { return canPrint; }
        bool IsAnyUnitSampling() override { return sampling; }
        double TotalSamplingRate() override { return 0; }
        bool canPrint = false;
        bool sampling = false;
    } host;
    DKymarDocument& document = MakeDocument();
    document.SetHostAccess(&host);
    EXPECT_TRUE(*Enable(document, kAppend).enabled);
    EXPECT_FALSE(*Enable(document, kPrint).enabled);
    EXPECT_FALSE(*Enable(document, DocCommandIds::kSaveSelection).enabled);
    host.sampling = true;
    host.canPrint = true;
    EXPECT_FALSE(*Enable(document, kImportMacros).enabled);
    EXPECT_TRUE(*Enable(document, kPageSetup).enabled);
    // The host is a local object while the document belongs to the fixture and outlives this
    // function, so the pointer must be taken back before the host goes.
    document.SetHostAccess(nullptr);
}

TEST_F(CommandTest, CommandsBecomeTheirMessages)
{
    struct Case {
        TQuonId command;
        TQuonId message;
        ULONG flags;
    };
    // Several commands share a message id and differ in what it carries: kSetSelection, for one,
    // is sent as the general window message. The flags are compared as a whole, so an additional
    // bit fails the case as well.
    const Case cases[] = {
        {kAppend, 0x800C0059, 0},
        {kImportMacros, 0x800C005E, 0},
        {kPrint, 0x8001000B, 0},
        {kUndo, 0x800C001E, 0},
        {kMenuPreferences, 0x800C0018, 4},
        {kExternalTrigger, ActiveDocMessageId(0x3D), 0x400004},
        {kChannelSettings, ActiveDocMessageId(0x35), 0x400004},
        {kFind, 0x800C0043, 0x400004},
        {kFindNext, 0x800C0029, 0},
        {kSetSelection, kWindowMessageId, 0x100024},
        {kNewDataPadMiniwindow, 0x800C0042, 1},
        {kStopSamplingStep, ActiveDocMessageId(0x31), 0},
        {kWaitWhileSampling, 0x800C0027, 2},
    };
    DKymarDocument& document = MakeDocument();
    for (const Case& c : cases) {
        // Without this, front() would return the first message of an earlier case.
        services.log.messages.clear();
        EXPECT_EQ(Run(document, c.command), S_OK) << std::hex << c.command;
        // The first message is the command's; what follows is the document's answer to it.
        ASSERT_FALSE(services.log.messages.empty()) << std::hex << c.command;
        EXPECT_EQ(services.log.Ids().front(), c.message) << std::hex << c.command;
        EXPECT_EQ(FlagsOf(services.log.messages[0].get()), c.flags) << std::hex << c.command;
    }
}

// Two commands lead to three messages: one for the marker, one for the view and the document's
// answer to the latter. The view's class id has to be the same in the second and third, while
// their flags differ.
TEST_F(CommandTest, MarkerAndViewCommandsCarryTheirValue)
{
    DKymarDocument& document = MakeDocument();
    ASSERT_EQ(Run(document, kMarkerMaximum), S_OK);
    ASSERT_EQ(Run(document, kWindowComments), S_OK);
    // The document answers the view message with the stored window message that opens it.
    ASSERT_EQ(services.log.Ids(), (std::vector<TQuonId>{0x800C0041, 0x80010000, kWindowMessageId}));
    EXPECT_EQ(FirstValue<int32_t>(services.log.messages[0].get()), 2);
    EXPECT_EQ(FirstValue<TQuonId>(services.log.messages[1].get()), CommentsViewClassId());
    EXPECT_EQ(FlagsOf(services.log.messages[1].get()), 0x80000u);
    EXPECT_EQ(FirstValue<TQuonId>(services.log.messages[2].get()), CommentsViewClassId());
    EXPECT_EQ(FlagsOf(services.log.messages[2].get()), 0x100021u);
}

// The window index is the distance from the first id: 0x8015012D gives 0 and 0x8015022C gives
// 0x22C - 0x12D = 0xFF, which is 255. The next id, 0x8015022D, would be index 256 and is refused.
TEST_F(CommandTest, DvmCommandsOpenTheirMiniwindowAndTheIdsAfterThemAreNotCommands)
{
    DKymarDocument& document = MakeDocument();
    ASSERT_EQ(Run(document, 0x8015012D), S_OK);
    ASSERT_EQ(Run(document, 0x8015022C), S_OK);
    ASSERT_EQ(services.log.messages.size(), 2u);
    // Mirrors the start of the message data, three 32-bit values in this order; FirstValue reads
    // them in one piece, so order and width have to match.
    struct Window {
        uint32_t id, index, open;
    };
    const auto window = [](IMessage* message) { return FirstValue<Window>(message); };
    EXPECT_EQ(window(services.log.messages[0].get()).index, 0u);
    EXPECT_EQ(window(services.log.messages[1].get()).id, DocWindowIds::kDvm);
    EXPECT_EQ(window(services.log.messages[1].get()).index, 255u);
    EXPECT_EQ(window(services.log.messages[1].get()).open, 1u);
    EXPECT_EQ(FlagsOf(services.log.messages[1].get()), kStoredWindowFlags);
    EXPECT_TRUE(*Enable(document, 0x8015022C).enabled);
    // The stored window message does not mark the document modified.
    EXPECT_FALSE(document.IsDirty());

    services.log.messages.clear();
    // The two ids outside the range are answered differently: the one after it with S_FALSE, the
    // lower one with S_OK. Neither sends a message.
    EXPECT_EQ(Run(document, 0x8015022D), S_FALSE);
    EXPECT_EQ(Run(document, 0x80150100), S_OK);
    EXPECT_TRUE(services.log.messages.empty());
}

TEST_F(CommandTest, StartStopFollowsTheUnitAndTheMacroRecorder)
{
    struct Case {
        bool available;
        bool sampling;
        bool recording;
        int answer;
        std::vector<TQuonId> sent;
    };
    const TQuonId start = ActiveDocMessageId(0x2F);
    const TQuonId stop = ActiveDocMessageId(0x31);
    const TQuonId timed = ActiveDocMessageId(0x30);
    // The rows show the precedence. Without a unit nothing is sent; a sampling unit is stopped
    // even while a macro is recorded; otherwise sampling starts. Only an idle unit with the
    // recorder running brings up the dialog, where cancelling sends nothing and answer 1 sends the
    // timed start. The last row has to remain the timed one, because the checks after the loop
    // read its message.
    const Case cases[] = {
        {false, false, false, 1, {}},
        {true, true, false, 1, {stop}},
        {true, true, true, 1, {stop}},
        {true, false, false, 1, {start}},
        {true, false, true, DocUserInterfaceServices::kCancel, {}},
        {true, false, true, 1, {timed}},
    };
    DKymarDocument& document = MakeDocument();
    for (const Case& c : cases) {
        services.log.messages.clear();
        services.unit.available = c.available;
        services.unit.sampling = c.sampling;
        services.macroRecording = c.recording;
        services.dialogAnswer = c.answer;
        // Cleared in each round, so that the values offered in the fifth row cannot satisfy the
        // checks of the sixth.
        services.offeredStart = {};
        services.offeredStart.time.FromSeconds(0);
        ASSERT_EQ(Run(document, kStartStop), S_OK);
        EXPECT_EQ(services.log.Ids(), c.sent) << c.available << c.sampling << c.recording << c.answer;
        // Just the two rows that reach the dialog are checked for its starting values: 10 seconds,
        // mode 0 and the flag set.
        if (c.recording && !c.sampling) {
            EXPECT_DOUBLE_EQ(services.offeredStart.time.GetSeconds(), 10.0);
            EXPECT_EQ(services.offeredStart.mode, 0u);
            EXPECT_TRUE(services.offeredStart.flag);
        }
    }
    // The edited duration goes with the timed start, recorded and not carried out.
    auto* message = dynamic_cast<KelDravex::StartSamplingMsg*>(services.log.messages[0].get());
    ASSERT_NE(message, nullptr);
    // The dialog was offered 10 seconds and the message carries 60, so the edited value is sent
    // and not the offered one.
    EXPECT_DOUBLE_EQ(message->Data().time.GetSeconds(), 60.0);
    EXPECT_EQ(FlagsOf(message), 2u);

    services.unit.sampling = true;
    FakeEnabler enabler = Enable(document, kStartStop);
    EXPECT_EQ(enabler.text, u"Stop");
    // Only the low two bits are compared, 1 while sampling and 0 otherwise; other bits are left
    // open.
    EXPECT_EQ(enabler.flags & 3, 1u);
    services.unit.sampling = false;
    enabler = Enable(document, kStartStop);
    EXPECT_EQ(enabler.text, u"Start");
    EXPECT_EQ(enabler.flags & 3, 0u);
    EXPECT_TRUE(*enabler.enabled);
}

// The recorder is shared between documents although each has its own controller. While the first
// records, the second sees its command disabled under the start text, and running it anyway
// returns S_OK without touching its controller or the indicator.
TEST_F(CommandTest, OnlyOneDocumentRecordsAMacro)
{
    DKymarDocument& first = MakeDocument();
    DKymarDocument& second = MakeDocument();
    ASSERT_EQ(Run(first, kMacroRecording), S_OK);
    EXPECT_TRUE(CommandServices::Controller(first).recording);
    EXPECT_TRUE(services.indicator);
    EXPECT_EQ(Enable(first, kMacroRecording).text, u"Stop Recording");
    EXPECT_TRUE(*Enable(first, kMacroRecording).enabled);

    const FakeEnabler other = Enable(second, kMacroRecording);
    EXPECT_EQ(other.text, u"Start Recording");
    EXPECT_FALSE(*other.enabled);
    ASSERT_EQ(Run(second, kMacroRecording), S_OK);
    EXPECT_FALSE(CommandServices::Controller(second).recording);
    EXPECT_TRUE(services.indicator);

    // Stopping tells the views the commands changed.
    services.log.messages.clear();
    // The same command starts and stops, depending on whether this document is the one recording.
    ASSERT_EQ(Run(first, kMacroRecording), S_OK);
    EXPECT_FALSE(services.indicator);
    EXPECT_EQ(services.log.Ids(), std::vector<TQuonId>{0x800C0019});
    EXPECT_EQ(FlagsOf(services.log.messages[0].get()), 0x101u);
}

TEST_F(CommandTest, MacroStepDialogsSendOnlyOnOkExceptTheWait)
{
    DKymarDocument& document = MakeDocument();
    // Set directly on the controller, which puts the document into the recording state without
    // going through the command and its messages.
    CommandServices::Controller(document).recording = true;
    services.dialogAnswer = DocUserInterfaceServices::kCancel;
    // A file is already chosen, so the silence of kPlaySound in this round comes from the
    // cancelled dialog and not from a missing path.
    services.chosenFile = u"/sounds/beep.wav";
    for (TQuonId command : {kMessageStep, kPlaySound, kBeginRepeat, kRepeatSelectEvery, kWaitStep})
        ASSERT_EQ(Run(document, command), S_OK);
    // A wait step goes as the dialog left it.
    ASSERT_EQ(services.log.Ids(), std::vector<TQuonId>{0x800C0039});
    EXPECT_EQ(dynamic_cast<MacroWaitMsg*>(services.log.messages[0].get())->Data().mode, 1u);
    // The cancelled repeat commands must not have opened a block either; blocks are kept apart
    // from the message log.
    EXPECT_TRUE(services.blocks.empty());

    services.log.messages.clear();
    services.dialogAnswer = DocUserInterfaceServices::kOk;
    // The opposite case: the dialog is confirmed but no path comes back, and again nothing is
    // sent.
    services.chosenFile.clear();
    ASSERT_EQ(Run(document, kPlaySound), S_OK);
    EXPECT_TRUE(services.log.messages.empty());
    EXPECT_EQ(services.offeredFilter, u"Wave Files|*.wav|");

    services.chosenFile = u"/sounds/beep.wav";
    ASSERT_EQ(Run(document, kPlaySound), S_OK);
    ASSERT_EQ(Run(document, kMessageStep), S_OK);
    ASSERT_EQ(services.log.Ids(), (std::vector<TQuonId>{0x800C003A, 0x800C0038}));
    auto* sound = dynamic_cast<SetDocumentStringMsg*>(services.log.messages[0].get());
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(sound->Text().View(), u"/sounds/beep.wav");
    EXPECT_EQ(FlagsOf(sound), 2u);
    auto* box = dynamic_cast<MessageBoxMsg*>(services.log.messages[1].get());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->Text().View(), u"Check the electrodes");
    EXPECT_EQ(box->Icon(), 2u);
    EXPECT_TRUE(box->ShowCancel());
    // Holds the same bit 2 as the sound message above, together with 0x400000.
    EXPECT_EQ(FlagsOf(box), 0x400002u);
}

// Repeat commands are available only while this document records. Three of them open a block and
// one closes a block, so three entries and one end are expected; the counts need not match.
TEST_F(CommandTest, RepeatBlocksGoToTheRecorder)
{
    DKymarDocument& document = MakeDocument();
    EXPECT_FALSE(*Enable(document, kBeginRepeat).enabled);
    CommandServices::Controller(document).recording = true;
    EXPECT_TRUE(*Enable(document, kBeginRepeat).enabled);
    ASSERT_EQ(Run(document, kBeginRepeat), S_OK);
    ASSERT_EQ(Run(document, kRepeatWhileInBlock), S_OK);
    ASSERT_EQ(Run(document, kRepeatSelectEvery), S_OK);
    ASSERT_EQ(Run(document, kEndRepeat), S_OK);
    // The dialog is offered a count of 2, and the block holds 5 after the dialog, so the answer is
    // used and not the default.
    EXPECT_EQ(services.offeredCount, 2u);
    ASSERT_EQ(services.blocks.size(), 3u);
    auto* repeat = dynamic_cast<MacroRepeatMessage*>(services.blocks[0].get());
    ASSERT_NE(repeat, nullptr);
    EXPECT_EQ(repeat->RepeatCount(), 5u);
    TQuonId id = 0;
    services.blocks[1]->GetId(&id);
    EXPECT_EQ(id, 0x800C0025u);
    services.blocks[2]->GetId(&id);
    EXPECT_EQ(id, 0x800C0024u);
    EXPECT_EQ(services.blockEnds, 1);
    // The blocks were handed to the recorder directly, so the log stays empty.
    EXPECT_TRUE(services.log.messages.empty());
}

TEST_F(CommandTest, AddToDataPadHighlightsItsMenuItemForAWhileWithoutBlocking)
{
    DKymarDocument& document = MakeDocument();
    services.macroRecording = true;
    EXPECT_TRUE(*Enable(document, kAddToDataPad).enabled);
    ASSERT_EQ(Run(document, kAddToDataPad), S_OK);
    ASSERT_EQ(services.log.Ids(), std::vector<TQuonId>{ActiveDataPadMessageId(1)});
    EXPECT_EQ(FlagsOf(services.log.messages[0].get()), 0x40000u);
    // Still highlighted when the command returns: the highlight goes by a timer.
    ASSERT_EQ(services.highlights, (std::vector<std::pair<UINT, bool>>{{12802, true}}));
    const std::vector<UINT_PTR> pendingCalls = PendingDelayedCalls();
    // Exactly one call may be waiting, which makes the first entry surely the one that ends the
    // highlight.
    ASSERT_EQ(pendingCalls.size(), 1u);
    const UINT_PTR pending = pendingCalls[0];
    EXPECT_EQ(GetDelayedCallDelay(pending), 200u);
    // The call is run by hand, so the test need not wait for the delay of 200 to pass.
    ASSERT_TRUE(RunDelayedCall(pending));
    EXPECT_EQ(services.highlights.back(), (std::pair<UINT, bool>{12802, false}));
}

TEST_F(CommandTest, UnitCommandsFollowTheUnit)
{
    DKymarDocument& document = MakeDocument();
    // No unit is available yet. Running these commands still returns S_OK, but they are disabled
    // and send nothing.
    for (TQuonId command : {kTrigger, kStimulator, kZeroAllInputs, kDcRestoreAllInputs}) {
        ASSERT_EQ(Run(document, command), S_OK);
        EXPECT_FALSE(*Enable(document, command).enabled);
    }
    EXPECT_TRUE(services.log.messages.empty());

    services.unit.available = true;
    services.unit.stimulatorOutput = true;
    services.unit.isolatedStimulator = true;
    FakeEnabler panel = Enable(document, kStimulatorPanel);
    EXPECT_EQ(panel.text, u"Isolated Stimulator Panel");
    EXPECT_TRUE(*panel.enabled);
    // The isolated flag is still set here, so the changed text shows that the option takes
    // precedence over it.
    services.unit.stimulatorOption = true;
    EXPECT_EQ(Enable(document, kStimulatorPanel).text, u"Stimulator Panel");
    const FakeEnabler stimulator = Enable(document, kStimulator);
    EXPECT_EQ(stimulator.text, u"Pulse Stimulator");
    EXPECT_EQ(stimulator.flags & 3, 0u);
    // Sampling locks the choice of unit but not the stimulator window, which still opens through
    // the general window message with its own window id.
    services.unit.sampling = true;
    EXPECT_FALSE(*Enable(document, kSelectUnit).enabled);
    ASSERT_EQ(Run(document, kStimulator), S_OK);
    ASSERT_EQ(services.log.Ids(), std::vector<TQuonId>{kWindowMessageId});
    EXPECT_EQ(FirstValue<uint32_t>(services.log.messages[0].get()), DocWindowIds::kStimulator);
}

} // namespace
} // namespace recording_test
