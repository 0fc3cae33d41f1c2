/*
 * Sends command messages to recording documents and checks what each one changes, opens, logs or
 * refuses. A test makes a document through the CommandTest fixture, sends it messages with
 * SendValues or SendObject, or runs commands with Run, and then reads the document's state along
 * with what the fixture collected: `services` for dialogs, windows, actions and logged messages,
 * `boxes` for message boxes. The fixture's switches, such as `services.visible`,
 * `services.playerIdle` and `answer`, act as inputs, so they must be set before the message that
 * depends on them. Records collected in one step stay until they are cleared, which is why many
 * tests empty a list before the next step.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <utility>

#include "app/data/segments/Marker.h"
#include "app/documents/datainfo/AutoAddDataPadOptions.h"
#include "app/documents/settings/DocumentClass.h"
#include "app/documents/settings/SettingsServices.h"
#include "app/documents/recording/tests/CommandTestWorld.h"
#include "framework/client/messages/DocumentMessages.h"
#include "framework/quon/fwmessages/FrameworkMessages.h"

namespace recording_test {
namespace {

// Descriptor of a message whose data is one int32_t. A descriptor holds one hex digit for each
// value, the lowest digit first; in this document 1 goes with an unsigned word, 2 with an int, 3
// with a double, 4 with an id and 7 with a text.
constexpr uint32_t kInt = 0x2;

// Fills the document with the two test records and hands the same document back, so the call can
// wrap MakeDocument().
DKymarDocument& WithData(CommandTest&, DKymarDocument& document)
{
    for (const AllChanRef& segment : TwoRecords())
        document.GetMemData()->AppendSegment(segment);
    // The segment information is built once, after both segments are in, so that it covers the
    // whole recording before a test looks up positions in it.
    document.GetMemData()->RebuildSegmentInfo();
    return document;
}

TEST_F(CommandTest, DisplaySettingsChangeTheDisplayAndAStoredOneReplaysWithoutModifying)
{
    DKymarDocument& document = WithData(*this, MakeDocument());
    EventLog events;
    document.GetDocDataInfo()->DocumentSubject()->AttachObserver(&events);
    ASSERT_TRUE(document.GetSettingsRep()->DisplayInfo().ShowComments());
    // Stored in the settings, as the display dialog sends it.
    SendValues(document, 0x800C0006, kInt, 0x20, int32_t{0});
    // The two changes touch different display settings, so the checks after reopening show that
    // both were stored and not just the last one.
    SendValues(document, 0x800C000E, kInt, 0x20, int32_t{3});
    EXPECT_FALSE(document.GetSettingsRep()->DisplayInfo().ShowComments());
    EXPECT_EQ(document.GetSettingsRep()->DisplayInfo().GraticuleStyle(), 3);
    EXPECT_TRUE(document.GetSettingsRep()->IsModified());
    // One event for each change and no others: comparing the whole list also catches an extra or a
    // missing event.
    EXPECT_EQ(events.heard, (std::vector<TQuonId>{KymarDocEventId(8), KymarDocEventId(8)}));
    // The log is a local object known to the subject by its address, so it is detached while both
    // still exist.
    document.GetDocDataInfo()->DocumentSubject()->DetachObserver(&events);

    const fs::path path = PathOf("display.kelkym");
    ASSERT_TRUE(document.SaveAsFile(PathText(path), false, 0, 0));
    auto reopened = OpenDocument(path);
    ASSERT_TRUE(reopened);
    EXPECT_FALSE(reopened->GetSettingsRep()->DisplayInfo().ShowComments());
    EXPECT_EQ(reopened->GetSettingsRep()->DisplayInfo().GraticuleStyle(), 3);
    // Replaying the stored messages on opening has to apply them without counting as an edit, or a
    // file just opened would ask to be saved.
    EXPECT_FALSE(reopened->GetSettingsRep()->IsModified());
    EXPECT_FALSE(reopened->IsDirty());
}

TEST_F(CommandTest, TimeDisplayRaisesItsOwnEventBeforeTheSettingsEvent)
{
    DKymarDocument& document = MakeDocument();
    EventLog events;
    document.GetDocDataInfo()->DocumentSubject()->AttachObserver(&events);
    SendValues(document, 0x800C0011, kInt, 0, int32_t{4});
    document.GetDocDataInfo()->DocumentSubject()->DetachObserver(&events);
    EXPECT_EQ(*document.GetSettingsRep()->DisplayInfo().TimeDisplay(), 4);
    // The comparison is by order as well as content: event 2 must be heard first, then event 8.
    EXPECT_EQ(events.heard, (std::vector<TQuonId>{KymarDocEventId(2), KymarDocEventId(8)}));
}

TEST_F(CommandTest, AMarkerStaysPlacedOnlyWhereTheRecordingHasItsData)
{
    DKymarDocument& document = WithData(*this, MakeDocument());
    struct Case {
        ULONG position;
        SHORT channel;
        bool placed;
    };
    // A position holds the segment index in its upper 16 bits and the tick in the lower 16, so (1
    // << 16) | 10 is tick 10 of the second segment. The valid case comes first on purpose: the
    // later ones run on the same document, so they pass only if a bad position also takes away the
    // marker already placed.
    const Case cases[] = {
        {(1u << 16) | 10, 1, true},
        {(5u << 16) | 10, 0, false}, // no such segment
        {(0u << 16) | 10, 7, false}, // no such channel
    };
    for (const Case& c : cases) {
        MarkerInfo info;
        info.position = c.position;
        info.channel = c.channel;
        info.flag = 1;
        // A value the recording does not give at this point, so the check below can tell a value
        // read from the data from one copied out of the message.
        info.value = -1;
        Kel::COMPtr<IMessage> message(new MarkerMessage(info, 0));
        EXPECT_GE(SendObject(document, message.get()), 0);
        EXPECT_EQ(document.GetMarker()->IsPlaced(), c.placed) << std::hex << c.position;
        if (c.placed) { // the value is read again from the recording
            EXPECT_FLOAT_EQ(document.GetMarker()->value, float(SampleAt(700, 10, 1)));
        }
    }
    EXPECT_TRUE(boxes.empty());
}

TEST_F(CommandTest, DisplayChannelsAreAtMostSixteen)
{
    DKymarDocument& document = MakeDocument();
    // 30 is above the limit and comes out as 16; the 4 sent afterwards is within it and is taken
    // as it is.
    SendValues(document, ActiveDocMessageId(0x0B), kInt, 0, int32_t{30});
    EXPECT_EQ(document.DisplayChannels(), 16);
    // Only the latest action is looked at, since the list goes on growing with each message.
    EXPECT_EQ(services.actions.back(), ActionKind::SetNumDisplayChannels);
    SendValues(document, ActiveDocMessageId(0x0B), kInt, 0, int32_t{4});
    EXPECT_EQ(document.DisplayChannels(), 4);
}

TEST_F(CommandTest, WindowMessagesOpenOnlyWhatTheyName)
{
    DKymarDocument& document = MakeDocument();
    // Three unsigned words: the window's id, a word that is 0 throughout this test, and whether to
    // open it. With 0 as the last word, as in the first two messages, nothing opens.
    constexpr uint32_t kThree = 0x111;
    SendValues(document, kWindowMessageId, kThree, 0, DocWindowIds::kStimulator, 0u, 0u);
    SendValues(document, kWindowMessageId, kThree, 0, DocWindowIds::kDataPad, 0u, 0u);
    EXPECT_TRUE(services.unitWindows.empty());
    EXPECT_EQ(services.dataPadsMade, 0);

    // The unit's windows only for a unit this document may use.
    SendValues(document, kWindowMessageId, kThree, 0, DocWindowIds::kTrigger, 0u, 1u);
    EXPECT_TRUE(services.unitWindows.empty());
    services.unit.available = true;
    SendValues(document, kWindowMessageId, kThree, 0, DocWindowIds::kStimulator, 0u, 1u);
    SendValues(document, kWindowMessageId, kThree, 0, DocWindowIds::kTrigger, 0u, 1u);
    SendValues(document, kWindowMessageId, kThree, 0, DocWindowIds::kDataPad, 0u, 1u);
    SendValues(document, kWindowMessageId, kThree, 0, 0x800D00EEu, 0u, 1u); // no such window
    // The trigger window appears once although it was asked for twice: the first request came
    // before the unit was available and was dropped, not kept for later.
    EXPECT_EQ(services.unitWindows, (std::vector<DocumentWindow>{DocumentWindow::Stimulator, DocumentWindow::Trigger}));
    EXPECT_EQ(services.dataPadsMade, 1);

    // Nothing opens while the application is not shown.
    services.visible = false;
    SendValues(document, kWindowMessageId, kThree, 0, DocWindowIds::kStimulator, 0u, 1u);
    // Still the two windows from before, so the request made while hidden added nothing.
    EXPECT_EQ(services.unitWindows.size(), 2u);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(CommandTest, UnitDialogsOpenOnlyForAUnitTheDocumentMayUse)
{
    DKymarDocument& document = MakeDocument();
    const TQuonId computedInput = ActiveDocMessageId(0x3A);
    const TQuonId amplifier = ActiveDocMessageId(0x33);
    const TQuonId channels = ActiveDocMessageId(0x35);
    // No unit is available yet, so neither id may open its dialog.
    for (TQuonId id : {computedInput, amplifier})
        SendValues(document, id, kInt, 0, int32_t{2});
    EXPECT_TRUE(services.unitDialogs.empty());

    services.unit.available = true;
    // With the player busy, three dialogs are asked for and only the computed input opens. The
    // amplifier is sent 2 now and 1 later, so the value in the list shows which of its two
    // requests got through.
    services.playerIdle = false; // the amplifier and channel dialogs wait for the macro
    SendValues(document, amplifier, kInt, 0, int32_t{2});
    SendValues(document, channels, 0, 0);
    SendValues(document, computedInput, kInt, 0, int32_t{2});
    services.playerIdle = true;
    SendValues(document, amplifier, kInt, 0, int32_t{1});
    SendValues(document, channels, 0, 0);
    using Dialog = std::pair<TQuonId, int32_t>;
    // The channels message carries no value, and its dialog is recorded with -1 in that place.
    EXPECT_EQ(services.unitDialogs, (std::vector<Dialog>{{computedInput, 2}, {amplifier, 1}, {channels, -1}}));
}

TEST_F(CommandTest, ACompositeFromAUnitDialogGivesOneUnitNotification)
{
    DKymarDocument& document = MakeDocument();
    // Builds an empty composite that differs only in its producer, the id of the message whose
    // dialog the changes are said to come from. That id decides whether the document treats it as
    // a change to the unit.
    const auto composite = [](TQuonId producer) {
        Kel::COMPtr<IMessage> message;
        Quon::CompositeMessageClassObject()->CreateCompositeMessage(0x80010014, 0, producer,
                                                                     message.ClearForOutput());
        return message;
    };
    Kel::COMPtr<IMessage> message = composite(ActiveDocMessageId(0x35));
    ASSERT_TRUE(message);
    Kel::COMPtr<IMessageContainer> container;
    message->QueryInterface(IMessageContainer::iid, container.ClearForOutputVoid());
    ASSERT_TRUE(container);
    for (TQuonId id : {0x800C0006u, 0x800C0009u}) {
        const unsigned char record[12] = {};
        std::vector<unsigned char> bytes(record, record + 12);
        // The 12 bytes are the message id, the descriptor and an int left at zero. CreateMessage
        // gets the id as its own argument, so its data pointer starts at byte 4, at the
        // descriptor. The zero value switches the setting off.
        std::memcpy(bytes.data(), &id, 4);
        std::memcpy(bytes.data() + 4, &kInt, 4);
        Kel::COMPtr<IMessage> inner;
        GetStandardMsgFactory()->CreateMessage(id, 0, 0, 0, nullptr, bytes.data() + 4, inner.ClearForOutput());
        ASSERT_TRUE(inner);
        container->AddMessage(inner.get());
    }
    // Consumed: the composite goes no further than the document.
    EXPECT_EQ(SendObject(document, message.get()), Quon::kMessageConsumed);
    // Two changes travelled inside, yet the unit is told once, after the composite as a whole. The
    // two settings checked next show that both inner messages were still carried out.
    EXPECT_EQ(services.unitNotifications, 1);
    EXPECT_FALSE(document.GetSettingsRep()->DisplayInfo().ShowComments());
    EXPECT_FALSE(document.GetSettingsRep()->DisplayInfo().GridShown());

    // One from elsewhere holds nothing back.
    SendObject(document, composite(0x800C0014).get());
    // The count stays at 1 because this producer is not one of the unit's dialogs.
    EXPECT_EQ(services.unitNotifications, 1);
}

TEST_F(CommandTest, ChannelSettingsAndTriggerOptionsSendTheirChangesAsOneStep)
{
    DKymarDocument& document = MakeDocument();
    services.unit.available = true;
    // The dialog turns comments off.
    std::vector<unsigned char> change(12, 0);
    const TQuonId showComments = 0x800C0006;
    std::memcpy(change.data(), &showComments, 4);
    std::memcpy(change.data() + 4, &kInt, 4);
    // Hands the services the change that the dialog is to report when it closes. The data is laid
    // out as descriptor and then value, the value being 0 for off.
    GetStandardMsgFactory()->CreateMessage(showComments, 0, 0, 0, nullptr, change.data() + 4,
                                           services.unitDifference.ClearForOutput());
    ASSERT_TRUE(services.unitDifference);
    const TQuonId channels = ActiveDocMessageId(0x35);
    const TQuonId trigger = ActiveDocMessageId(0x3D);
    HRESULT opened = E_FAIL;
    for (TQuonId id : {channels, trigger}) {
        services.log.messages.clear();
        // Comments are switched on again in each round. The first dialog's change has already
        // turned them off, so without this the second round would pass even if its change were
        // lost.
        document.GetSettingsRep()->DisplayInfo().SetFlagBit(KymarDisplayInfo::kShowComments, true);
        opened = SendValues(document, id, 0, 0);
        // The order of the log is the point here: the dialog's own message, then the composite
        // that wraps the changes, then the change inside it.
        EXPECT_EQ(services.log.Ids(), (std::vector<TQuonId>{id, 0x80010014, showComments}));
        EXPECT_FALSE(document.GetSettingsRep()->DisplayInfo().ShowComments());
    }
    EXPECT_EQ(services.unitNotifications, 2) << "one notification for each dialog's changes";

    // Not while a macro plays or waits; the message is still handled as when it opens.
    services.playerIdle = false;
    services.log.messages.clear();
    // `opened` holds the result of the last dialog that did open. Getting the same result here
    // means the sender cannot tell from it that the dialog was held back.
    EXPECT_EQ(SendValues(document, channels, 0, 0), opened);
    EXPECT_EQ(services.log.Ids(), std::vector<TQuonId>{channels});
    services.playerIdle = true;
    using Dialog = std::pair<TQuonId, int32_t>;
    EXPECT_EQ(services.unitDialogs, (std::vector<Dialog>{{channels, -1}, {trigger, -1}}));
}

TEST_F(CommandTest, DialogMessagesOpenTheirDialogOnlyWhileTheApplicationIsShown)
{
    DKymarDocument& document = MakeDocument();
    services.visible = false;
    for (TQuonId id : {0x800C0014u, 0x800C0052u, 0x800C0057u, 0x800C0016u})
        SendValues(document, id, 0, 0);
    // Four ids were sent while hidden and just this one reached its dialog, so it is the exception
    // to the rule in the test's name.
    EXPECT_EQ(services.hostDialogs, std::vector<TQuonId>{0x800C0016});
    services.visible = true;
    services.hostDialogs.clear();
    services.log.messages.clear();
    for (TQuonId id : {0x800C0014u, 0x800C0018u})
        SendValues(document, id, 0, 0);
    EXPECT_EQ(services.hostDialogs, (std::vector<TQuonId>{0x800C0014, 0x800C0018}));
    // The menu preferences end with the views told to rebuild their menus.
    ASSERT_EQ(services.log.Ids(), (std::vector<TQuonId>{0x800C0014, 0x800C0018, 0x800C0019}));
    EXPECT_EQ(FlagsOf(services.log.messages[2].get()), 0x100u);
}

TEST_F(CommandTest, AMenuOverrideBackAtTheDefaultsGoesAway)
{
    DKymarDocument& document = MakeDocument();
    constexpr uint32_t kIdAndWord = 0x14;
    // A reference to the document's own table, so each Size() call sees the state after the
    // message just sent.
    const Quon::CommandOverrideTable& table = document.GetSettingsRep()->MenuOverrides();
    SendValues(document, 0x80010017, kIdAndWord, 0, TQuonId{0x80150012}, 1u);
    EXPECT_EQ(table.Size(), 1u);
    // A word of 0 takes the entry out of the table instead of storing an entry that says 0.
    SendValues(document, 0x80010017, kIdAndWord, 0, TQuonId{0x80150012}, 0u);
    EXPECT_EQ(table.Size(), 0u);
}

TEST_F(CommandTest, AMessageStepShowsItsBoxAndCancelStopsThePlayer)
{
    DKymarDocument& document = MakeDocument();
    struct Case {
        ULONG icon;
        bool withCancel;
        int answer;
        UINT style;
        int stops;
    };
    // The expected styles are Windows message box flags. 0x30 is the exclamation icon with OK
    // alone; 0x41 is the information icon (0x40) plus OK and Cancel (0x01); 0x11 is the stop icon
    // (0x10) plus OK and Cancel. An answer of 1 is OK and 2 is Cancel, and only the last case
    // stops the player.
    const Case cases[] = {
        {0, false, 1, 0x30, 0},
        {1, true, 1, 0x41, 0},
        {2, true, 2, 0x11, 1},
    };
    for (const Case& c : cases) {
        boxes.clear();
        answer = c.answer;
        // Counted afresh for each case, since a stop left over from an earlier one would spoil the
        // comparison.
        services.playerStops = 0;
        Kel::COMPtr<IMessage> step(new MessageBoxMsg(Kel::String(u"Next stage"), c.icon, c.withCancel));
        SendObject(document, step.get());
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text.View(), u"Next stage");
        EXPECT_EQ(boxes[0].style, c.style);
        EXPECT_EQ(services.playerStops, c.stops);
    }
    boxes.clear();
}

TEST_F(CommandTest, UnitsConversionIsRefusedWhereTheCalculationForbidsIt)
{
    DKymarDocument& document = MakeDocument();
    services.calculationAllowsUnits = false;
    SendValues(document, 0x800C0017, kInt, 0, int32_t{1});
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.View().find(u"units conversion"), std::u16string_view::npos);
    // A refusal ends at the message box; the dialog is not opened after it.
    EXPECT_TRUE(services.unitsDialogs.empty());
    boxes.clear();
    services.calculationAllowsUnits = true;
    SendValues(document, 0x800C0017, kInt, 0, int32_t{1});
    EXPECT_EQ(services.unitsDialogs, std::vector<int32_t>{1});
    EXPECT_TRUE(boxes.empty());
}

TEST_F(CommandTest, UnitsConversionMessagesReachTheChosenData)
{
    DKymarDocument& document = WithData(*this, MakeDocument());
    // Both messages carry the same content, so the id alone decides which data the conversion is
    // for.
    const auto send = [&document](TQuonId id) {
        Kel::COMPtr<IMessage> message(new KelDravex::SetUnitsConversionMsg(id, 0, 1, UnitConvHandle()));
        SendObject(document, message.get());
    };
    send(0x800C000F); // the selected data: there is no selection
    EXPECT_TRUE(services.actions.empty());
    send(0x800C0010); // the channel and all its data
    EXPECT_EQ(services.actions, std::vector<ActionKind>{ActionKind::SetUserUnitsInData});
}

// The user's and the program's folders inside the test's own folder.
class FolderServices final : public SettingsServices {
public:
    // The services answer out of `root`, which keeps the default settings file these tests write
    // and delete away from the real user's folders.
    explicit FolderServices(const fs::path& root) : m_root(root) {}
    // Appending an empty name makes the path end with a separator, so a file name can be added
    // straight to it.
    Kel::String ProgramFolder() override { return PathText(m_root / "program" / ""); }
    Kel::String UserConfigurationFolder() override { return PathText(m_root / user / ""); }
    // Read at each call and open to the test, which can thus point the user's folder somewhere
    // else while the services are in use.
    std::string user = "user";

private:
    fs::path m_root;
};

TEST_F(CommandTest, DefaultSettingsComeFromTheDocumentOrGoBackToTheProgramsOwn)
{
    FolderServices folders(m_folder.Path());
    // The previous services are kept because the setting is shared by the whole program and
    // `folders` lives only as long as this test.
    SettingsServices* previous = SetSettingsServices(&folders);
    KymarDocumentClass* documentClass = GetKymarDocumentClass();
    // Starts from the program's own defaults, whatever ran before in the same process.
    documentClass->ResetDefaultSettings();
    DKymarDocument& document = MakeDocument();
    // Makes this document differ from the program's defaults in one visible way, so that a later
    // document shows which of the two it started from.
    SendValues(document, 0x800C0006, kInt, 0x20, int32_t{0});
    Kel::COMPtr<IMessage> ask(new IdMessage(0x800C002B, 4));

    // Not while a macro plays.
    services.playerIdle = false;
    // In this test button 101 saves the document's settings as the defaults and 102 goes back to
    // the program's own. It is already set while the player is busy, so the zero count below shows
    // that the dialog did not open at all.
    services.defaultSettingsButton = 101;
    SendObject(document, ask.get());
    EXPECT_EQ(services.defaultSettingsDialogs, 0);
    services.playerIdle = true;

    SendObject(document, ask.get());
    EXPECT_EQ(services.defaultSettingsDialogs, 1);
    EXPECT_TRUE(documentClass->DefaultsFromDocument());
    EXPECT_TRUE(fs::exists(PathOf("user/default.kelset")));
    EXPECT_TRUE(boxes.empty());
    // A new document starts from them.
    EXPECT_FALSE(MakeDocument().GetSettingsRep()->DisplayInfo().ShowComments());

    services.defaultSettingsButton = 102;
    SendObject(document, ask.get());
    EXPECT_FALSE(documentClass->DefaultsFromDocument());
    // Going back removes the stored file too; if it stayed, the old defaults could be read in
    // again later.
    EXPECT_FALSE(fs::exists(PathOf("user/default.kelset")));
    EXPECT_TRUE(MakeDocument().GetSettingsRep()->DisplayInfo().ShowComments());

    // A folder that cannot be made: the user is told why.
    std::ofstream(PathOf("blocked")) << "a file";
    folders.user = "blocked";
    services.defaultSettingsButton = 101;
    SendObject(document, ask.get());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].text.View().starts_with(u"The default settings could not be saved.\r\n"));
    // Text beyond the fixed first line means a reason was added after it. Its wording comes from
    // the system, so it is not compared.
    EXPECT_GT(boxes[0].text.View().size(), std::u16string_view(u"The default settings could not be saved.\r\n").size());
    EXPECT_EQ(boxes[0].style, 0x30u);
    EXPECT_FALSE(documentClass->DefaultsFromDocument()) << "nothing stale is written when the window closes";
    boxes.clear();

    folders.user = "user";
    // The reset is done while the test's folders are still in force, and only then are the
    // previous services put back. This has to happen before `folders` goes out of scope, as the
    // program keeps its address.
    documentClass->ResetDefaultSettings();
    SetSettingsServices(previous);
}

TEST_F(CommandTest, ClearingKeepsTheDataWhenTheUserRefuses)
{
    DKymarDocument& document = WithData(*this, MakeDocument());
    // Marks the data as changed, so that clearing would lose something and the user is asked
    // first.
    document.GetMemData()->SetModified(true);
    const auto segments = [&document] {
        int32_t count = 0;
        document.GetMemData()->GetNumSegments(&count);
        return count;
    };
    Kel::COMPtr<IMessage> clear(new IdMessage(0x800C001A, 0));
    answer = 7; // No
    // A refusal consumes the message, so nothing further along acts on a clearing that did not
    // happen. After a Yes it is passed on.
    EXPECT_EQ(SendObject(document, clear.get()), Quon::kMessageConsumed);
    EXPECT_EQ(segments(), 2);
    EXPECT_EQ(boxes.size(), 1u);
    answer = 6; // Yes
    EXPECT_EQ(SendObject(document, clear.get()), Quon::kMessageNotConsumed);
    EXPECT_EQ(segments(), 0);
    boxes.clear();
}

TEST_F(CommandTest, MacroWaitsLastUntilTheirTime)
{
    struct Case {
        ULONG mode;
        double seconds;
        double now;
        uint32_t waited;
    };
    // Mode 0 waits for a duration, mode 1 until a time of day, mode 2 until the next multiple of a
    // step counted from midnight. With a step of 600 s at 1000 s the next multiple is 1200, so the
    // wait is 200 s; with 300 s at 36150 s it is 36300, so 150 s. In mode 1, 8:00 asked for at
    // 9:00 is 23 hours away.
    const Case cases[] = {
        {0, 90, 5000, 90000},
        {1, 3600, 1800, 1800000},
        {1, 3600, 7200, (86400 - 3600) * 1000u}, // past today: tomorrow
        {1, 3600, 3600, 86400 * 1000u},          // now: tomorrow too
        {1, 23 * 3600 + 1800, 22 * 3600, 5400 * 1000u},
        {1, 8 * 3600, 9 * 3600, 23 * 3600 * 1000u},
        {2, 600, 1000, 200000},
        {2, 7 * 60, 20 * 60, 60000},
        {2, 5 * 60, 10 * 3600 + 150, 150000},
    };
    DKymarDocument& document = MakeDocument();
    for (const Case& c : cases) {
        MacroWaitData data;
        data.mode = c.mode;
        data.time = TimeDate(c.seconds, TimeDate::UnknownZone());
        // The time of day is supplied by the services, which makes the expected waits exact and
        // independent of the real clock.
        services.secondsOfDay = c.now;
        services.waits.clear();
        Kel::COMPtr<IMessage> step(new MacroWaitMsg(data));
        SendObject(document, step.get());
        EXPECT_EQ(services.waits, std::vector<uint32_t>{c.waited}) << c.mode << " " << c.seconds;
    }
    uint32_t milliseconds = 0;
    Kel::String status;
    MacroWaitData bad;
    // Refused inputs: a step of zero, which has no next multiple, a negative duration, a time that
    // is not a number, and a mode that does not exist. Only the first pair names its type; the
    // type of the list is deduced from it.
    for (auto [mode, seconds] : {std::pair{2u, 0.0}, {2u, std::nan("")}, {0u, -5.0}, {0u, std::nan("")}, {7u, 5.0}}) {
        bad.mode = mode;
        bad.time = TimeDate(seconds, 0);
        EXPECT_FALSE(MacroWaitLength(bad, 100, milliseconds, status)) << mode << " " << seconds;
    }
    // The texts: a duration and the computed wait as elapsed hours, a time of day as a clock.
    MacroWaitData wait;
    // 3725 s is 1 hour, 2 minutes and 5 seconds. The mode is left at its default, which is treated
    // as a duration.
    wait.time = TimeDate(3725, 0);
    ASSERT_TRUE(MacroWaitLength(wait, 100, milliseconds, status));
    EXPECT_EQ(std::u16string(status.View()), u"Macro waiting for 1:02:05");
    wait.mode = 2;
    wait.time = TimeDate(7 * 60, 0);
    ASSERT_TRUE(MacroWaitLength(wait, 20 * 60, milliseconds, status));
    // The time shown is the wait and not the step: with a step of 420 s at 1200 s the next
    // multiple is 1260, which is 60 s away.
    EXPECT_EQ(std::u16string(status.View()), u"Macro waiting until the next multiple of 0:01:00");
    wait.mode = 1;
    wait.time = TimeDate(23 * 3600 + 1800, 0);
    ASSERT_TRUE(MacroWaitLength(wait, 0, milliseconds, status));
    // Only the minutes of 23:30 are looked for, so the check does not depend on how the clock time
    // is written.
    EXPECT_NE(std::u16string(status.View()).find(u"30"), std::u16string::npos) << status.NarrowText();
}

TEST_F(CommandTest, StartSamplingStepsSampleForTheirTimeAndWaitWhenAsked)
{
    struct Case {
        ULONG mode;
        bool wait;
        double seconds;
    };
    // Only a stop after a duration gives the sampling its time.
    const Case cases[] = {{0, true, 90}, {1, false, 0}, {2, true, 0}, {3, true, -1}};
    DKymarDocument& document = MakeDocument();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        services.requests.clear();
        services.samplingWaits.clear();
        KelDravex::MacroStartSamplingData data;
        // Each step carries 1 minute 30 seconds, whatever its mode. The 90 s must therefore show
        // up for mode 0 and be ignored for modes 1 and 2.
        data.time.FromTimeOfDay(0, 1, 30.0);
        data.mode = c.mode;
        data.flag = c.wait;
        Kel::COMPtr<IMessage> step(new KelDravex::StartSamplingMsg(ActiveDocMessageId(0x30), 2, data));
        SendObject(document, step.get());
        if (c.seconds < 0) {
            EXPECT_TRUE(services.requests.empty()) << "an unknown stop mode starts nothing";
            // No request was made, so the checks below, which read the first one, would have
            // nothing to read.
            continue;
        }
        ASSERT_EQ(services.requests.size(), 1u);
        EXPECT_EQ(services.requests[0].second.kind, ActionKind::Sampling);
        EXPECT_DOUBLE_EQ(services.requests[0].second.seconds, c.seconds);
        EXPECT_EQ(services.samplingWaits.size(), c.wait ? 1u : 0u);
    }
    services.samplingWaits.clear();
    // The separate wait step starts no sampling; it only adds a wait, with its own status text.
    Kel::COMPtr<IMessage> wait(new IdMessage(0x800C0027, 2));
    SendObject(document, wait.get());
    EXPECT_EQ(services.samplingWaits, std::vector<std::u16string>{u"Macro playback waits for sampling to end"});
}

TEST_F(CommandTest, APlaySoundStepPlaysOnlyAFileThatCanBeReadAndTheMacroGoesOn)
{
    DKymarDocument& document = MakeDocument();
    std::vector<std::u16string> played;
    // Records the path and reports success in place of playing. It refers to `played`, a local of
    // this test, so the previous player has to be put back before the test ends.
    SoundPlayer previous = SetSoundPlayer([&played](const std::u16string& path) { return played.push_back(path), true; });
    std::ofstream(PathOf("beep.wav")) << "RIFF";
    // A folder with a sound file's name exists on disk but cannot be played, so testing for
    // existence alone would let it through.
    fs::create_directory(PathOf("folder.wav"));
    const std::u16string sound = PathOf("beep.wav").u16string();
    for (const std::u16string& name :
         {sound, std::u16string(), PathOf("missing.wav").u16string(), PathOf("folder.wav").u16string()}) {
        Kel::COMPtr<IMessage> step(new SetDocumentStringMsg(0x800C003A, 2, Kel::String(std::u16string_view(name))));
        SendObject(document, step.get());
    }
    SetSoundPlayer(previous);
    EXPECT_EQ(played, std::vector<std::u16string>{sound});
    // With the system's sound (no sound output on a test machine) the step returns at once
    // and tells nothing.
    Kel::COMPtr<IMessage> system(new SetDocumentStringMsg(0x800C003A, 2, Kel::String(std::u16string_view(sound))));
    SendObject(document, system.get());
    // Each name that is not a readable file is told once; nothing stops the player.
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_NE(boxes[1].text.View().find(u"missing.wav"), std::u16string_view::npos);
    EXPECT_EQ(boxes[1].style, 0x30u);
    EXPECT_EQ(services.playerStops, 0);
    boxes.clear();
}

TEST_F(CommandTest, AddToDataPadWhileRecordingIsRecordedAndNotCarriedOut)
{
    DKymarDocument& document = MakeDocument();
    services.macroRecording = true;
    ASSERT_EQ(Run(document, DocCommandIds::kAddToDataPad), S_OK);
    EXPECT_EQ(services.log.Ids(), std::vector<TQuonId>{ActiveDataPadMessageId(1)});
    EXPECT_EQ(services.dataPadsMade, 0);
    // Delayed calls left by the recorded command are run now, so they cannot fall into the second
    // half and be taken for its work.
    for (UINT_PTR pending : PendingDelayedCalls())
        RunDelayedCall(pending);

    services.macroRecording = false;
    ASSERT_EQ(Run(document, DocCommandIds::kAddToDataPad), S_OK);
    // Stops the test here on a failure, because the lines below read the first Data Pad.
    ASSERT_EQ(services.dataPadsMade, 1);
    // Made quietly, and the add goes on to it.
    EXPECT_EQ(services.pads[0]->heard, std::vector<TQuonId>{ActiveDataPadMessageId(1)});
    EXPECT_EQ(services.pads[0]->shown, 0);
    for (UINT_PTR pending : PendingDelayedCalls())
        RunDelayedCall(pending);
}

TEST_F(CommandTest, DataPadOptionsMakeADataPadOnlyWhenTheyAreOn)
{
    DKymarDocument& document = MakeDocument();
    // Returns the counted pointer itself, which keeps the options alive while the caller sends
    // them as a message.
    const auto options = [](bool enabled) {
        Kel::COMPtr<AutoAddDataPadOptions> made(new AutoAddDataPadOptions());
        made->enabled = enabled;
        return made;
    };
    SendObject(document, options(false)->AsMessage());
    // A plain message of the options' id has no options to read.
    SendValues(document, DataPadOptionsMessageId(), kInt, 0, int32_t{1});
    // Neither message made a Data Pad: the first has the options switched off, and the second has
    // the right id but only an int as its data.
    EXPECT_EQ(services.dataPadsMade, 0);

    SendObject(document, options(true)->AsMessage());
    ASSERT_EQ(services.dataPadsMade, 1);
    SendValues(document, ActiveDataPadMessageId(0x0D), 0, 0);
    EXPECT_EQ(services.dataPadsMade, 1);
    // The Data Pad hears the very message that caused it to be made, and the next message goes to
    // the same one instead of making another.
    EXPECT_EQ(services.pads[0]->heard, (std::vector<TQuonId>{DataPadOptionsMessageId(), ActiveDataPadMessageId(0x0D)}));
}

TEST_F(CommandTest, MultipleAddStoresItsSettingsOrIsRecordedAsOneDataPadStep)
{
    DKymarDocument& document = MakeDocument();
    Kel::COMPtr<IMessage> ask(new IdMessage(0x800C0057, 4));
    services.visible = false;
    SendObject(document, ask.get());
    EXPECT_EQ(services.multipleAddDialogs, 0);
    services.visible = true;
    services.dialogAnswer = DocUserInterfaceServices::kCancel;
    SendObject(document, ask.get());
    EXPECT_EQ(services.multipleAddDialogs, 1);
    EXPECT_EQ(services.multipleAddCaption, u"Add to Data Pad Repeatedly");
    // Both requests are logged, the hidden one and the cancelled one, and no Data Pad message
    // follows either.
    EXPECT_EQ(services.log.Ids(), (std::vector<TQuonId>{0x800C0057, 0x800C0057}));

    // Without a macro the settings are kept and the add starts from them.
    services.dialogAnswer = DocUserInterfaceServices::kOk;
    services.chosenAdd.SelectionLength.lengthSeconds = 2.5;
    services.log.messages.clear();
    SendObject(document, ask.get());
    // The dialog is offered the stored settings, still 1.0 at this point. The 2.5 chosen here is
    // stored on OK and so is offered the next time.
    EXPECT_DOUBLE_EQ(services.offeredAdd.SelectionLength.lengthSeconds, 1.0);
    EXPECT_EQ(services.log.Ids(), (std::vector<TQuonId>{0x800C0057, ActiveDataPadMessageId(0x0D)}));
    ASSERT_EQ(services.dataPadsMade, 1);
    // It hears everything that passes the document; the start comes first.
    EXPECT_EQ(services.pads[0]->heard.front(), ActiveDataPadMessageId(0x0D));
    SendObject(document, ask.get());
    EXPECT_DOUBLE_EQ(services.offeredAdd.SelectionLength.lengthSeconds, 2.5);

    // While a macro records, one Data Pad step by the kind of selection, not carried out.
    services.macroRecording = true;
    services.pads[0]->heard.clear();
    services.log.messages.clear();
    // A reference, so the assignments below set what the dialog returns at the next request.
    RepeatSelectData& chosen = services.chosenAdd;
    chosen.SearchKind = 1;
    chosen.CommentChannel = 3;
    chosen.CommentText = Kel::String(u"stim");
    chosen.CommentSelectionMode = 1;
    chosen.CommentRegionLength.lengthSeconds = 0.5;
    chosen.CommentRegionDirection = -1;
    chosen.EndCommentText = Kel::String(u"end");
    chosen.Scope = 2;
    SendObject(document, ask.get());
    ASSERT_EQ(services.log.Ids(), (std::vector<TQuonId>{0x800C0057, ActiveDataPadMessageId(0x0F)}));
    IMessage* step = services.log.messages[1].get();
    EXPECT_EQ(FlagsOf(step), 0x40000u);
    // The Data Pad hears the request as it passes the document, but not the recorded step, which
    // shows that the add was not started.
    EXPECT_EQ(services.pads[0]->heard, std::vector<TQuonId>{0x800C0057});
#pragma pack(push, 1)
    // The layout of the step's data: the descriptor, then the values it lists. Packing is needed
    // because the values follow each other without gaps; otherwise the compiler would move the
    // double after `mode` to an aligned offset and the fields from there on would be misread.
    struct ByComment {
        uint32_t descriptor;
        int32_t channel;
        IAutoKelString* text;
        int32_t mode;
        double region;
        int32_t direction;
        IAutoKelString* endText;
        int32_t scope;
    };
#pragma pack(pop)
    void* data = nullptr;
    ASSERT_EQ(step->GetMsgData(&data), S_OK);
    ByComment values;
    // Copied out rather than read through a cast pointer, since the message owns the data and
    // promises no alignment for it.
    std::memcpy(&values, data, sizeof values);
    // Read from the lowest hex digit, 2, 7, 2, 3, 2, 7, 2 stands for int, text, int, double, int,
    // text, int, the same order as the fields after the descriptor.
    EXPECT_EQ(values.descriptor, 0x2723272u);
    EXPECT_EQ(values.channel, 3);
    EXPECT_EQ(Kel::String(values.text).View(), u"stim");
    EXPECT_EQ(values.mode, 1);
    EXPECT_DOUBLE_EQ(values.region, 0.5);
    EXPECT_EQ(values.direction, -1);
    EXPECT_EQ(Kel::String(values.endText).View(), u"end");
    EXPECT_EQ(values.scope, 2);
    // The stored settings stay as they were.
    SendObject(document, ask.get());
    // The dialog returned a search kind of 1 while the macro was recording, yet 0 is offered, so
    // that choice went into the macro only.
    EXPECT_EQ(services.offeredAdd.SearchKind, 0);
}

TEST_F(CommandTest, RecordedRepeatBlocksRunAndAnEmptySelectionBlockGetsOneStep)
{
    DKymarDocument& document = MakeDocument();
    CommandServices::Controller(document).recording = true;
    using namespace DocCommandIds;
    // The order of the commands fixes the order of `services.blocks`, and with it that of the
    // expected runs below.
    for (TQuonId command : {kRepeatSelectEvery, kRepeatSelectEachBlock, kRepeatWhileInBlock, kBeginRepeat})
        ASSERT_EQ(Run(document, command), S_OK);
    ASSERT_EQ(services.blocks.size(), 4u);
    // A block that holds a step already keeps just that one.
    Kel::COMPtr<IMessageContainer> each;
    services.blocks[1]->QueryInterface(IMessageContainer::iid, each.ClearForOutputVoid());
    ASSERT_TRUE(each);
    Kel::COMPtr<IMessage> step(new IdMessage(0x800C0027, 2));
    // Fills the second block before it runs, to set it against the first, which runs empty.
    each->AddMessage(step.get());
    for (const Kel::COMPtr<IMessage>& block : services.blocks)
        SendObject(document, block.get());

    struct Expected {
        MacroBlockRun run;
        ULONG count;
        std::vector<TQuonId> steps;
    };
    // The empty interval block is given one step, with id 0, while the filled selection block
    // keeps its own. The last two kinds run with no steps when empty, and only the plain repeat
    // carries a count.
    const Expected expected[] = {
        {MacroBlockRun::MultiAddInterval, 0, {0}},
        {MacroBlockRun::RepeatSelect, 0, {0x800C0027}},
        {MacroBlockRun::RepeatWhileSelectionIn, 0, {}},
        {MacroBlockRun::RepeatN, 5, {}},
    };
    ASSERT_EQ(services.blockRuns.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(services.blockRuns[i].run, expected[i].run);
        EXPECT_EQ(services.blockRuns[i].count, expected[i].count);
        EXPECT_EQ(services.blockRuns[i].steps, expected[i].steps);
    }
    // Played again, the block has its step and gets no second one.
    SendObject(document, services.blocks[0].get());
    EXPECT_EQ(services.blockRuns.back().steps, std::vector<TQuonId>{0});
}

TEST_F(CommandTest, AMacroOfCommandsReplaysOnAnotherDocument)
{
    DKymarDocument& first = WithData(*this, MakeDocument());
    DKymarDocument& second = WithData(*this, MakeDocument());
    // Both documents get the same selection, since the replayed steps act on whatever is selected
    // in the document that receives them.
    for (DKymarDocument* document : {&first, &second})
        document->GetDocumentSelection()->SetAllChannels(2, (1u << 16) | 0, (1u << 16) | 300);
    ASSERT_EQ(Run(first, DocCommandIds::kMarkerMaximum), S_OK);
    SendValues(first, 0x800C0006, kInt, 0x20, int32_t{0});
    // A comment as the comment dialog sends it: channel 1 at the selection.
    constexpr uint32_t kChannelAndText = 0x72;
    const Kel::String comment(u"Drug added");
    SendValues(first, 0x800C0004, kChannelAndText, 0, int32_t{1}, comment.Interface());
    ASSERT_TRUE(first.GetMarker()->IsPlaced());
    // The end of a selection is exclusive, so ticks 0 to 300 reach as far as 299, and the test
    // data has its maximum there.
    EXPECT_EQ(first.GetMarker()->position, (1u << 16) | 299);

    // The steps a recorder keeps (flag 1 keeps a message out), replayed on the second.
    const std::vector<Kel::COMPtr<IMessage>> steps = services.log.messages;
    for (const Kel::COMPtr<IMessage>& step : steps) {
        if (FlagsOf(step.get()) & 1)
            continue;
        Kel::COMPtr<IMessage> copy;
        // Each step is sent as a clone, as a macro would keep it, so the replay also checks that a
        // cloned message still carries all its values.
        ASSERT_EQ(step->Clone(copy.ClearForOutput()), S_OK);
        SendObject(second, copy.get());
    }
    ASSERT_TRUE(second.GetMarker()->IsPlaced());
    EXPECT_EQ(second.GetMarker()->position, first.GetMarker()->position);
    EXPECT_EQ(second.GetMarker()->channel, first.GetMarker()->channel);
    EXPECT_FLOAT_EQ(second.GetMarker()->value, first.GetMarker()->value);
    EXPECT_FALSE(second.GetSettingsRep()->DisplayInfo().ShowComments());
    // The comment goes into each document's undo history alike.
    ASSERT_EQ(services.requests.size(), 2u);
    const ActionRequest& made = services.requests[0].second;
    const ActionRequest& replayed = services.requests[1].second;
    EXPECT_EQ(services.requests[0].first, &first);
    EXPECT_EQ(services.requests[1].first, &second);
    EXPECT_EQ(made.kind, ActionKind::AddComment);
    EXPECT_EQ(replayed.kind, ActionKind::AddComment);
    EXPECT_EQ(replayed.text.View(), u"Drug added");
    EXPECT_EQ(replayed.text.View(), made.text.View());
    EXPECT_EQ(replayed.channel, 1);
    EXPECT_EQ(replayed.position, made.position);
}

TEST_F(CommandTest, MarkerCommandsPlaceTheMarkerInTheSelection)
{
    DKymarDocument& document = WithData(*this, MakeDocument());
    document.GetDocumentSelection()->SetAllChannels(2, (1u << 16) | 10, (1u << 16) | 20);
    struct Case {
        TQuonId command;
        uint32_t tick;
    };
    // The selection covers ticks 10 to 19, with 20 as its exclusive end, and the values rise along
    // it, so the minimum is the first tick and the maximum the last. The cases alternate between
    // 10 and 19, so each command has to move the marker and cannot pass on the place left by the
    // one before.
    const Case cases[] = {
        {DocCommandIds::kMarkerMinimum, 10},
        {DocCommandIds::kMarkerMaximum, 19},
        {DocCommandIds::kMarkerFirst, 10},
        {DocCommandIds::kMarkerLast, 19},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(Run(document, c.command), S_OK);
        EXPECT_TRUE(document.GetMarker()->IsPlaced()) << std::hex << c.command;
        EXPECT_EQ(document.GetMarker()->position, (1u << 16) | c.tick) << std::hex << c.command;
    }
    // Without a selected channel nothing moves.
    document.GetDocumentSelection()->Clear();
    SendValues(document, 0x800C0041, kInt, 0, int32_t{3});
    // Tick 19 is where the last command of the loop left the marker.
    EXPECT_EQ(document.GetMarker()->position, (1u << 16) | 19);
}

} // namespace
} // namespace recording_test
