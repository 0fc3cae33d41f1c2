// The recording window's event table: the comments the document reports, its comment
// batches, the edit commands' enablers, replayed layout messages and automatic scaling.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "app/data/recording/KymarMemData.h"
#include "app/data/recording/tests/SegmentFixture.h"
#include "app/data/testing/CalcFakes.h"
#include "app/data/testing/CommentFakes.h"
#include "app/data/units/UnitConversion.h"
#include "app/data/units/UnitConvertInfo.h"
#include "app/recording_window/drawing/Scale.h"
#include "app/documents/settings/DocumentClass.h"
#include "app/recording_window/panes/ChannelDataPane.h"
#include "app/recording_window/panes/ChannelScalePane.h"
#include "app/recording_window/panes/KymarChannel.h"
#include "app/recording_window/panes/DateDisplayPane.h"
#include "app/recording_window/panes/TimeScalePane.h"
#include "app/recording_window/panes/TopPane.h"
#include "app/recording_window/view/KymarWindowView.h"
#include "app/recording_window/view/RecordingChannels.h"
#include "app/recording_window/view/RecordingWatcher.h"
#include "app/recording_window/view/tests/WindowTestFixture.h"
#include "app/shell/AppCommands.h"
#include "app/shell/Readouts.h"
#include "framework/client/QuonAccess.h"
#include "framework/client/messages/MessageClassIds.h"
#include "framework/client/messages/TypedMessages.h"
#include "framework/interfaces/CommandInterfaces.h"
#include "framework/quon/registrar/SettingsRegistrar.h"
#include "platform/ui/Application.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/clipboard/tests/TestDataObject.h"

namespace {

using namespace Kymar;

// Counts how often the window asks a comment where it stands.
class CountedComment final : public fakes::FakeComment {
public:
    int asked = 0;
    // Counts the question and then fails, so the out parameters stay unwritten and the window gets
    // no place at which to draw the comment.
    HRESULT GetInfo(uint32_t*, int32_t*, int32_t*, IAutoKelString**) override { return ++asked, E_FAIL; }
};

// Keeps the last answer to Enable. It lives on the stack of Enabled(), so AddRef and Release give
// fixed numbers and never delete it.
class LastEnabler final : public IQuonCommandEnabler {
public:
    // -1 means that Enable was never called, which tells an unanswered command from a disabled one
    // (0).
    int enabled = -1;
    HRESULT QueryInterface(REFIID, void** object) override { return *object = nullptr, E_NOINTERFACE; }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT SetText(IAutoKelString*) override { return S_OK; }
    HRESULT Enable(BOOL enable) override { return enabled = enable ? 1 : 0, S_OK; }
    HRESULT ModifyFlags(ULONG, ULONG) override { return S_OK; }
};

// The document with its edits: it counts the reloads the window makes (each reads the
// channel count once), keeps the last message and records the undoable actions asked for.
class EditingDocument final : public window_test::FakeWindowDocument, public KymarWindowEditing {
public:
    // The count is raised at each reading, which makes it a measure of reloads. Tests set
    // channelReads to 0 after opening a window, because opening reads it too.
    int32_t NumChannels() override { return ++channelReads, channels; }
    ChannelParametersHost* ParametersHost() override { return &host; }
    HRESULT DispatchKelMessage(IMessage* message) override
    {
        // Keeps a reference to the message before passing it on, so a test can examine or replay
        // it later.
        last = message;
        return FakeWindowDocument::DispatchKelMessage(message);
    }
    bool CanPrint() override { return true; }
    bool CanUndo() override { return false; }
    bool CanRedo() override { return false; }
    Kel::String UndoText() override { return {}; }
    Kel::String RedoText() override { return {}; }
    HRESULT CutSelection(IUnknown*) override { return S_OK; }
    HRESULT CopySelection(IUnknown*) override { return S_OK; }
    HRESULT PasteAtSelection() override { return S_OK; }
    HRESULT PasteAtEnd() override { return S_OK; }
    // Together with clearedChannels this shows whether an edit message got as far as the document;
    // nothing is really cleared.
    HRESULT ClearDataSelection(IAutoKymarSelection*) override { return ++selectionClears, S_OK; }
    HRESULT ClearChannel(int32_t channel) override { return clearedChannels.push_back(channel), S_OK; }

    // The channels are given functions, not values, so they look up the recording and the
    // registrar when asked. A registrar that a test creates later is therefore found.
    RecordingChannels host{{[this] { return recording; }, [this] { return &display; },
                            [this] { return registrar.get(); }}};
    int channelReads = 0;
    int selectionClears = 0;
    std::vector<int32_t> clearedChannels;
    Kel::COMPtr<IMessage> last;
};

// The fixture for the event tests. Its helpers send the window what the document would send:
// reports through Notify, messages through the event table.
class WindowEvents : public window_test::WindowFixture<EditingDocument> {
protected:
    WindowEvents()
    {
        frameCorner = TPoint(0, 0);
        // Create returns a reference that Attach takes over. The document gets only the bare
        // pointer, so the fixture keeps the selection alive.
        selection.Attach(COMKymarSelection::Create());
        document.selection = selection.get();
    }
    // Closes the window here and not in the base class, because the selection and the comments are
    // members of this class and are destroyed before the base destructor runs.
    ~WindowEvents() override { Close(); }

    // Comments as the document reports them, each a counted comment.
    void Report(uint16_t event, size_t count, int32_t kind = 0)
    {
        comments.clear();
        pointers.clear();
        for (size_t i = 0; i < count; ++i)
            comments.push_back(std::make_unique<CountedComment>());
        for (const auto& comment : comments)
            pointers.push_back(comment.get());
        CommentsEventData data{static_cast<int32_t>(count), pointers.data(), kind};
        view->Notify(nullptr, KymarDocEventId(event), 0, &data);
    }
    // Counts the comments asked at least once, not the questions, so a comment looked at twice
    // while it is drawn still counts as one.
    int Asked() const
    {
        int asked = 0;
        for (const auto& comment : comments)
            asked += comment->asked > 0 ? 1 : 0;
        return asked;
    }
    void Batch(bool start)
    {
        // The first number is 1 at the start of a batch and 0 at its end. The cast is there only
        // because Notify takes a pointer to changeable data.
        const int32_t data[2] = {start ? 1 : 0, 0};
        view->Notify(nullptr, KymarDocEventId(kDocCommentBatch), 0, const_cast<int32_t*>(data));
    }
    void UnitEvent(uint16_t event, void* data)
    {
        // The family's number goes into the high 16 bits and the event into the low ones: family 3
        // and event 5 would give 0x30005.
        view->Notify(nullptr, (static_cast<TQuonId>(KymarIds::GetDravexMsgFamilyId()) << 16) | event, 0, data);
    }
    // The add-comment request as the document hands it back.
    void RequestComment() { view->DispatchToEventTable(Message(MessageRecord(kMsgAddCommentRequest, 0))); }
    // Asks the view as a menu would and returns 1 for enabled, 0 for disabled and -1 if the view
    // did not set the state.
    int Enabled(TQuonId command)
    {
        LastEnabler enabler;
        EXPECT_EQ(view->EnableCommand(command, &enabler), S_OK);
        return enabler.enabled;
    }
    // A view message with its values, as the document hands one back.
    Kel::COMPtr<IMessage> Message(const MessageRecord& record)
    {
        TQuonId id = 0;
        // A record begins with its four-byte id. The factory takes the id as an argument of its
        // own, so the values it is given start four bytes further on.
        std::memcpy(&id, record.Data(), sizeof id);
        Kel::COMPtr<IMessage> message;
        EXPECT_EQ(GetStandardMsgFactory()->CreateMessage(id, kViewMessageFlag, 0, 0, nullptr,
                                                         static_cast<const unsigned char*>(record.Data()) + 4,
                                                         message.ClearForOutput()),
                  S_OK);
        return message;
    }

    Kel::COMPtr<COMKymarSelection> selection;
    std::vector<std::unique_ptr<CountedComment>> comments;
    std::vector<IKymarComment*> pointers;
};

// Below 100 each comment is asked for its place and nothing is reloaded; from 100 on none is asked
// and the window reloads once. The cases on both sides, 99 and 100, fix the limit exactly.
TEST_F(WindowEvents, NinetyNineCommentsAreDrawnOneByOneAndAHundredReloadTheWindow)
{
    AddRecords();
    Open();
    struct Case {
        size_t count;
        int32_t kind;
        int drawn;
        int reloads;
    } cases[] = {
        {99, 0, 99, 0},
        {5, 2, 5, 0},
        {100, 0, 0, 1},
        {5, 1, 0, 0}, // a status other than 0 or 2 is not shown
    };
    for (const Case& c : cases) {
        // Reset for each case, since opening the window and earlier cases have already read the
        // channel count.
        document.channelReads = 0;
        Report(kDocCommentsAdded, c.count, c.kind);
        EXPECT_EQ(Asked(), c.drawn) << c.count << " " << c.kind;
        EXPECT_EQ(document.channelReads, c.reloads) << c.count << " " << c.kind;
    }
    // Live comments with no batch: the same limit, from 100 a reload.
    document.channelReads = 0;
    Report(kDocLiveCommentsAdded, 99);
    EXPECT_EQ(Asked(), 99);
    Report(kDocLiveCommentsAdded, 100);
    EXPECT_EQ(Asked(), 0);
    EXPECT_EQ(document.channelReads, 1);
}

// The reports of 3 and 150 add up to 153 waiting comments. The second alone is over the limit for
// a reload, yet it must wait too while the batch lasts.
TEST_F(WindowEvents, CommentsDuringABatchWithBothSectionsAwayWaitForOneReloadAtItsEnd)
{
    AddRecords();
    KymarWindowView& window = Open();
    // Deferring depends on both sections being away from the newest data, so this is checked
    // before the batch begins.
    ASSERT_FALSE(window.Section(0)->Following());
    ASSERT_FALSE(window.Section(1)->Following());
    Batch(true);
    document.channelReads = 0;
    Report(kDocLiveCommentsAdded, 3);
    EXPECT_EQ(Asked(), 0);
    Report(kDocLiveCommentsAdded, 150);
    EXPECT_EQ(Asked(), 0);
    EXPECT_EQ(window.PendingComments(), 153);
    EXPECT_EQ(document.channelReads, 0) << "nothing reloads during the batch";
    Batch(false);
    // A single reload covers all 153 comments, whatever the number of reports they came in.
    EXPECT_EQ(document.channelReads, 1);
    EXPECT_FALSE(window.CommentsDeferred());

    // A batch without comments ends without a reload; after a batch comments are drawn.
    Batch(true);
    Batch(false);
    EXPECT_EQ(document.channelReads, 1);
    Report(kDocLiveCommentsAdded, 4);
    EXPECT_EQ(Asked(), 4);
}

// Two windows share one document, so channelReads adds up the reloads of both.
TEST_F(WindowEvents, AChannelsCalculationChangeReloadsEveryWindowOfTheRecordingOnceTheChangeIsMade)
{
    AddRecords();
    KymarWindowView& window = Open();
    window_test::WindowTestFrame otherFrame(u"second", TPoint(0, 0), 600, 400);
    // Opened on the same document as the first window but owned by the test, so that it can be
    // closed alone later.
    auto other = std::make_unique<KymarWindowView>(&otherFrame, static_cast<IDocument*>(&document), nullptr);
    ASSERT_TRUE(otherFrame.Create());
    Pump();
    fakes::Events log;
    auto calculation = fakes::Make<fakes::FakeCalc>("half", log, std::set<int32_t>{0});
    auto* computed = static_cast<ICalculation*>(calculation.get());
    auto* data = static_cast<IKymarSetCalcData*>(recording);

    // Set, then removed before the windows get to it: one reload each, after the change.
    document.channelReads = 0;
    ASSERT_EQ(data->SetChannelCalculation(1, 0x40000002, computed), S_OK);
    // Reloading now would read a recording that is only half changed, so the windows just note
    // that a reload is due.
    EXPECT_EQ(document.channelReads, 0) << "the recording is still making the change";
    EXPECT_TRUE(window.ReloadPending());
    ASSERT_EQ(data->SetChannelCalculation(1, 0, nullptr), S_OK);
    Pump();
    // Two changes and two windows give 2 reloads, not 4: the second change finds a reload already
    // pending in each window.
    EXPECT_EQ(document.channelReads, 2);
    EXPECT_FALSE(window.ReloadPending());

    // The window left goes on hearing; the last one takes the watcher with it.
    other.reset();
    document.channelReads = 0;
    ASSERT_EQ(data->SetChannelCalculation(2, 0x40000002, computed), S_OK);
    Pump();
    EXPECT_EQ(document.channelReads, 1);
    Close();
    Kel::COMPtr<IUnknown> watcher;
    // S_FALSE means that the recording has no such child any more. The change after it must still
    // succeed with nobody listening.
    EXPECT_EQ(recording->FindChildData(0, RecordingWatcherId(), watcher.ClearForOutput()), S_FALSE);
    EXPECT_EQ(data->SetChannelCalculation(2, 0, nullptr), S_OK);
}

// Goes through the enabler, the message and the command in turn, because each checks the selection
// for itself and the message can arrive without the command.
TEST_F(WindowEvents, ClearChannelNeedsExactlyOneSelectedChannel)
{
    AddRecords();
    Open();
    const ChannelExtent extent{5, -5};
    EXPECT_EQ(Enabled(kCmClearChannel), 0) << "no channel";
    selection->SetRange(PackPosition(0, 100), PackPosition(0, 900));
    selection->SelectChannel(1, &extent);
    EXPECT_EQ(Enabled(kCmClearChannel), 1);
    selection->SelectChannel(2, &extent);
    EXPECT_EQ(Enabled(kCmClearChannel), 0) << "two channels";

    // The message clears only with one channel; the command asks first.
    view->DispatchToEventTable(Message(MessageRecord(kMsgClearChannel, 0)));
    EXPECT_TRUE(document.clearedChannels.empty());
    selection->DeselectChannel(2);
    view->DispatchToEventTable(Message(MessageRecord(kMsgClearChannel, 0)));
    EXPECT_EQ(document.clearedChannels, std::vector<int32_t>{1});

    std::vector<std::u16string> asked;
    int answer = IDCANCEL;
    // Replaces the message box with an answerer that records the text and returns `answer`, which
    // the test changes between the two commands.
    const MessageBoxAnswerer previous = SetMessageBoxAnswerer([&](const MessageBoxRequest& request) {
        asked.push_back(request.text);
        EXPECT_EQ(request.style, UINT(MB_OKCANCEL | MB_ICONQUESTION));
        return answer;
    });
    document.ids.clear();
    view->DoCommand(kCmClearChannel);
    answer = IDOK;
    view->DoCommand(kCmClearChannel);
    // Restored before the ASSERT below, which can leave the test early; the answerer refers to
    // local variables that would then be gone.
    SetMessageBoxAnswerer(previous);
    ASSERT_EQ(asked.size(), 2u);
    Kel::String name;
    recording->GetChannelName(1, Kel::StringOutArg(name));
    EXPECT_NE(asked[0].find(std::u16string(name.View())), std::u16string::npos);
    // The first command was cancelled and the second confirmed, so exactly one message may have
    // been sent.
    EXPECT_EQ(document.ids, std::vector<TQuonId>{kMsgClearChannel}) << "only the confirmed one is sent";

    // Clear takes the selection of all channels and needs an extent.
    view->DispatchToEventTable(Message(MessageRecord(kMsgClearData, 0)));
    EXPECT_EQ(document.selectionClears, 1);
    // Start and end are the same, so the selection has no extent: Clear is disabled, and the
    // message leaves the count at 1.
    selection->SetRange(PackPosition(0, 100), PackPosition(0, 100));
    EXPECT_EQ(Enabled(kCmClear), 0);
    view->DispatchToEventTable(Message(MessageRecord(kMsgClearData, 0)));
    EXPECT_EQ(document.selectionClears, 1);
}

// The selection sent must run from 0 to the end of the recording and carry, for each row, the
// values that the row shows at that moment.
TEST_F(WindowEvents, SelectAllCoversTheRecordingAndEveryRowsShownValues)
{
    KymarWindowView& window = Open();
    view->DispatchToEventTable(Message(MessageRecord(kMsgSelectAll, 0)));
    EXPECT_TRUE(document.ids.empty()) << "an empty recording";
    AddRecords();
    // The records were added after the window opened, so it has to reload before its rows can show
    // them.
    window.Reload(false);
    view->DispatchToEventTable(Message(MessageRecord(kMsgSelectAll, 0)));
    ASSERT_TRUE(document.last);
    Kel::COMPtr<IAutoKymarSelection> sent;
    // The message itself answers the selection interface, so what was sent can be read without
    // touching the window's own selection.
    ASSERT_EQ(document.last->QueryInterface(IAutoKymarSelection::iid, sent.ClearForOutputVoid()), S_OK);
    // Start and end begin with values that differ from the expected ones, so a GetRange that wrote
    // nothing would be noticed.
    ULONG start = 1;
    ULONG end = 0;
    sent->GetRange(&start, &end);
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(end, recording->EndPosition());
    LONG count = 0;
    sent->GetSelectedChannelCount(&count);
    EXPECT_EQ(count, 3);
    double range[2];
    window.Row(2)->MainPane()->GetValueRange(range);
    double top = 0;
    double bottom = 0;
    sent->GetChannelInfo(2, &top, &bottom);
    EXPECT_EQ(top, range[0]);
    EXPECT_EQ(bottom, range[1]);
    // Rules out an empty range, for which the two comparisons above would hold without meaning
    // anything.
    EXPECT_NE(top, bottom);
}

// Paste needs data and, once the recording holds something, a selected channel. Paste at the end
// asks only for data, as no place has to be chosen.
TEST_F(WindowEvents, PasteNeedsRecordingDataOnTheClipboardAndAChannelOrAnEmptyRecording)
{
    Open();
    Kel::COMPtr<IDataObject> data;
    data.Attach(new TestDataObject(u"text", "contents"));
    ASSERT_EQ(OleSetClipboard(data.get()), S_OK);
    EXPECT_EQ(Enabled(kCmPaste), 1) << "an empty recording, no channel selected";
    EXPECT_EQ(Enabled(kCmPasteAtEnd), 1);
    AddRecords();
    EXPECT_EQ(Enabled(kCmPaste), 0) << "data and no channel";
    const ChannelExtent extent{5, -5};
    // Only a channel is selected and no time range is set, which is enough for pasting.
    selection->SelectChannel(0, &extent);
    EXPECT_EQ(Enabled(kCmPaste), 1) << "a channel without an extent";
    // Passing null empties the clipboard. It is shared with other programs, so the test must not
    // leave its own object there either.
    OleSetClipboard(nullptr);
    EXPECT_EQ(Enabled(kCmPaste), 0) << "nothing to paste";
    EXPECT_EQ(Enabled(kCmPasteAtEnd), 0);
}

// Takes the message that the window itself recorded, changes the compression and plays the message
// back, as an undo or redo would.
TEST_F(WindowEvents, AReplayedSectionOneCompressionChangesOnlySectionOne)
{
    AddRecords();
    KymarWindowView& window = Open();
    window.Section(0)->SetCompression(20, false, false);
    // Here the last argument is true and the document receives a message; the calls with false
    // change the section without recording anything.
    window.Section(1)->SetCompression(50, false, true);
    ASSERT_TRUE(document.last);
    TQuonId id = 0;
    document.last->GetId(&id);
    ASSERT_EQ(id, kMsgSetCompression1);
    Kel::COMPtr<IMessage> recorded = document.last;
    // Moves section 1 from 50 to 10, so that the replay has something to restore. Without this
    // step the check for 50 would pass even if the message did nothing.
    window.Section(1)->SetCompression(10, false, false);

    document.ids.clear();
    EXPECT_EQ(view->DispatchToEventTable(recorded.get()), 1);
    EXPECT_DOUBLE_EQ(window.Section(1)->Compression(), 50);
    EXPECT_DOUBLE_EQ(window.Section(0)->Compression(), 20);
    EXPECT_TRUE(document.ids.empty()) << "a replay is not recorded again";

    // Section 0's message leaves section 1 alone.
    EXPECT_EQ(view->DispatchToEventTable(Message(MessageRecord(kMsgSetCompression0, 0x13).Add(5.0).Add(ULONG(0)))), 1);
    EXPECT_DOUBLE_EQ(window.Section(0)->Compression(), 5);
    EXPECT_DOUBLE_EQ(window.Section(1)->Compression(), 50);
}

// -1 stands for all three rows and 1 for a single one; 3 lies just past the last row and -2 is no
// valid row, so neither scales anything. The message counts as handled in each case.
TEST_F(WindowEvents, AutoScaleForMinusOneScalesEveryRowAndBeyondTheRowsNothing)
{
    AddRecords();
    KymarWindowView& window = Open();
    const double start[2] = {10, -10};
    // Gives each row the range 10 to -10 again, so that a case does not start from the scaling of
    // the one before. The list is cleared last, because sending the ranges can add to it.
    auto reset = [&] {
        for (int i = 0; i < window.ChannelCount(); ++i) {
            window.Row(i)->ScalePane()->SetDataRange(start);
            window.Row(i)->ScalePane()->SendRange(kScaleSendUser);
        }
        document.scales.clear();
    };
    struct Case {
        int32_t channel;
        size_t scaled;
    } cases[] = {{-1, 3}, {1, 1}, {3, 0}, {-2, 0}};
    for (const Case& c : cases) {
        reset();
        EXPECT_EQ(view->DispatchToEventTable(Message(MessageRecord(kMsgAutoScale, 1).Add(c.channel))), 1) << c.channel;
        EXPECT_EQ(document.scales.size(), c.scaled) << c.channel;
    }
}

// Settings are stored first and reach the window only with the event. The values 200, 2 and the
// three shares are then read back from the layout.
TEST_F(WindowEvents, TheViewSettingsEventReplaysTheStoredCompressionsAndRowShares)
{
    AddRecords();
    Quon::CreateSettingsRegistrar(nullptr, ISettingsRegistrar::iid, document.registrar.ClearForOutputVoid());
    KymarWindowView& window = Open();
    // Stores the message's persistent form under its own id, which is where the window looks when
    // it replays. The ASSERTs inside leave only this lambda, not the test.
    auto store = [&](TQuonId id, IMessage* message) {
        Kel::COMPtr<ISettingsRegistrarKey> key;
        key.Attach(CreatePersistIdKey(id, 0));
        Kel::COMPtr<IPersistObject> data;
        ASSERT_EQ(message->QueryInterface(IPersistObject::iid, data.ClearForOutputVoid()), S_OK);
        ASSERT_EQ(document.registrar->SetData(key.get(), data.get()), S_OK);
    };
    store(kMsgSetCompression1, Message(MessageRecord(kMsgSetCompression1, 0x13).Add(200.0).Add(ULONG(0))).get());
    store(kMsgSetCompression0, Message(MessageRecord(kMsgSetCompression0, 0x13).Add(2.0).Add(ULONG(0))).get());
    // One share for each of the three rows, adding up to 1.
    AssignableArray<float> shares(3);
    for (float share : {0.5f, 0.3f, 0.2f})
        shares.Add(share);
    // The message is made with this window's own key, so that it is meant for this view and no
    // other.
    const auto viewKey = window.ViewKey();
    Kel::COMPtr<IMessage> rows((new PositionDragRectsMsg(kMsgChannelRows, shares, viewKey[0], viewKey[1]))->AsMessage());
    store(kMsgChannelRows, rows.get());

    view->Notify(nullptr, kViewSettingsEvent, 0, nullptr);
    EXPECT_DOUBLE_EQ(window.Section(1)->Compression(), 200);
    EXPECT_DOUBLE_EQ(window.Section(0)->Compression(), 2);
    const std::vector<float> expected{0.5f, 0.3f, 0.2f};
    EXPECT_EQ(window.RowLayout().Percentages(), expected);

    // Shares for another number of rows change nothing.
    AssignableArray<float> two(2);
    two.Add(0.9f);
    two.Add(0.1f);
    Kel::COMPtr<IMessage> wrong((new PositionDragRectsMsg(kMsgChannelRows, two, viewKey[0], viewKey[1]))->AsMessage());
    EXPECT_EQ(view->DispatchToEventTable(wrong.get()), 1);
    // Two shares do not fit three rows. The message is still taken, but the earlier layout must
    // stay whole and not be filled in part.
    EXPECT_EQ(window.RowLayout().Percentages(), expected);
}

// A message that asks the window to show an event, as its senders make one.
class ShowEventTestMessage final : public IdMessage, public IKymarEventMessage {
public:
    ShowEventTestMessage(IKymarComment* event, uint32_t flags) : IdMessage(kMsgShowEvent, 0), m_event(event), m_flags(flags)
    {
    }
    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        // Only the event interface is answered here; the base class decides on the rest.
        if (riid == IKymarEventMessage::iid) {
            *object = static_cast<IKymarEventMessage*>(this);
            AddRef();
            return S_OK;
        }
        return IdMessage::QueryInterface(riid, object);
    }
    ULONG AddRef() override { return IdMessage::AddRef(); }
    ULONG Release() override { return IdMessage::Release(); }
    // The event is handed out with a reference that the caller must release. It may be null, which
    // one test uses for a message without an event.
    HRESULT GetEvent(IKymarComment** event, uint32_t* flags) override
    {
        *event = m_event.get();
        if (*event)
            (*event)->AddRef();
        *flags = m_flags;
        return S_OK;
    }

private:
    Kel::COMPtr<IKymarComment> m_event;
    uint32_t m_flags;
};

// The values of a data message: its channel and its text.
bool CommentValues(IMessage* message, int32_t& channel, Kel::String& text)
{
    void* data = nullptr;
    if (!message || FAILED(message->GetMsgData(&data)) || !data)
        return false;
    const auto* record = static_cast<const unsigned char*>(data);
    uint32_t descriptor = 0;
    std::memcpy(&descriptor, record, sizeof descriptor);
    IAutoKelString* carried = nullptr;
    std::memcpy(&channel, record + 4, sizeof channel);
    std::memcpy(&carried, record + 8, sizeof carried);
    // The text is put into a string of the test's own; a null pointer in the record gives an empty
    // text.
    text = carried ? Kel::String(carried) : Kel::String();
    return descriptor == kCommentPayload;
}

// The dialog is offered a channel only if exactly one is selected; none or two give -1. Option 1,
// inserting at the selection, is offered when any channel is selected, except while a record is
// being sampled.
TEST_F(WindowEvents, TheAddCommentDialogOffersTheRowsAndTheSelectionAndSendsTheChoice)
{
    AddRecords();
    KymarWindowView& window = Open();
    const ChannelExtent extent{5, -5};
    struct Case {
        std::vector<LONG> selected;
        bool recordOpen;
        int32_t channel;
        int32_t option;
    } cases[] = {
        {{}, false, -1, 0},
        {{1}, false, 1, 1},
        {{0, 2}, false, -1, 1},
        {{1}, true, 1, 0}, // no insertion at the selection while a record is sampled
    };
    for (const Case& c : cases) {
        selection->Clear();
        // Start and end are equal, so this is a point in the data and not a range, which is enough
        // to insert a comment at.
        selection->SetRange(PackPosition(0, 100), PackPosition(0, 100));
        for (LONG channel : c.selected)
            selection->SelectChannel(channel, &extent);
        if (c.recordOpen)
            window.RecordStarted(nullptr, 0, 0, 0, VARIANT_TRUE);
        // First the dialog is cancelled in each case, so that what it was offered can be checked
        // without a message being sent.
        document.dialogAnswer = false;
        document.ids.clear();
        RequestComment();
        // Ends the record again, or the cases after it would also count as sampling.
        if (c.recordOpen)
            window.RecordEnded(nullptr);
        EXPECT_EQ(document.commentDialogParent, &window);
        // Three rows give bits 0, 1 and 2, that is 1 + 2 + 4 = 7.
        EXPECT_EQ(document.commentMask, 0x7u) << "one bit per row";
        EXPECT_EQ(document.commentChannel, c.channel) << c.selected.size();
        EXPECT_EQ(document.commentOption, c.option) << c.selected.size() << c.recordOpen;
        EXPECT_TRUE(document.ids.empty()) << "a cancelled dialog sends nothing";
    }

    // OK: option 1 inserts at the selection, any other appends at the end of the data.
    document.dialogAnswer = true;
    for (int32_t option : {1, 0}) {
        document.commentAnswer = AddCommentChoice{Kel::String(u"drug given"), 2, option};
        document.ids.clear();
        RequestComment();
        ASSERT_EQ(document.ids.size(), 1u);
        EXPECT_EQ(document.ids[0], option == 1 ? kMsgAddCommentAtSelection : kMsgAddComment);
        int32_t channel = 0;
        Kel::String text;
        // The choice was made for channel 2 although the dialog was last offered channel 1, so the
        // message must carry the answer and not the offer.
        ASSERT_TRUE(CommentValues(document.last.get(), channel, text));
        EXPECT_EQ(channel, 2);
        EXPECT_EQ(text.ToU16String(), u"drug given");
    }
}

// Covers messages that must open nothing as well: a flag of 0, an id that belongs to no read-out,
// and a channel beyond the rows.
TEST_F(WindowEvents, APopUpMessageOpensTheReadOutsTwinTenPixelsAboveThePointer)
{
    AddRecords();
    KymarWindowView& window = Open();
    const TPoint pointer(400, 300);
    // Moves the real pointer, since the twin is placed by where the pointer stands when the
    // message is handled.
    SetCursorPos(pointer.x, pointer.y);
    auto popUp = [&](ULONG id, ULONG channel, ULONG flag) {
        return view->DispatchToEventTable(
            Message(MessageRecord(kMsgReadoutWindow, 0x114).Add(id).Add(channel).Add(flag)));
    };
    TimeSpeedDisplayPane* rate = window.TopPane()->RateReadout();
    EXPECT_EQ(popUp(kRateReadoutId, 0, 0), 1);
    EXPECT_EQ(rate->TornWindow(), nullptr) << "a closed twin's message opens nothing";
    EXPECT_EQ(popUp(0x800D0009, 0, 1), 1);
    EXPECT_EQ(rate->TornWindow(), nullptr);

    for (TearableStaticText* readout : {static_cast<TearableStaticText*>(rate),
                                        static_cast<TearableStaticText*>(window.TopPane()->DateReadout())}) {
        EXPECT_EQ(popUp(readout->WindowId1(), readout->WindowId2(), 1), 1);
        TornMiniWin* twin = readout->TornWindow();
        ASSERT_NE(twin, nullptr);
        ASSERT_NE(twin->GetHandle(), nullptr);
        const TRect placed = twin->GetWindowRect();
        EXPECT_EQ(placed.top, pointer.y - kTwinAbovePointer);
        // Halving an odd width loses half a pixel, so the middle may be one pixel away from the
        // pointer.
        EXPECT_LE(std::abs((placed.left + placed.right) / 2 - pointer.x), 1) << "the top edge's middle";
    }

    // A channel's value read-out: its twin opens at the same place; beyond the rows nothing.
    EXPECT_EQ(popUp(kReadoutId, 7, 1), 1);
    EXPECT_EQ(popUp(kReadoutId, 1, 1), 1);
    Pump();
    // Looks at the screen three pixels below the twin's expected top edge, because the test has no
    // direct way from the row to its twin.
    HWND under = WindowFromPoint(POINT{pointer.x, pointer.y - kTwinAbovePointer + 3});
    TornMiniWin* twin = nullptr;
    // The point may lie in a child window of the twin, so the search climbs through the parents
    // until it meets the twin itself.
    for (TWindow* window = TWindow::FromHandle(under); window && !twin; window = window->GetParentO())
        twin = dynamic_cast<TornMiniWin*>(window);
    ASSERT_NE(twin, nullptr);
    EXPECT_EQ(twin->Pane().WindowId1(), kReadoutId);
    EXPECT_EQ(twin->Pane().WindowId2(), 1u);
}

// Each case starts from the data's start, so that a position which is already in the middle cannot
// pass without a scroll.
TEST_F(WindowEvents, AFoundPositionIsCentredWithItsCommentOrWithoutOne)
{
    AddRecords();
    recording->RebuildSegmentInfo();
    const uint32_t commented = PackPosition(1, 1500);
    recording->AddComment(Kel::String(u"found"), 1, commented, 0, kCommentPersistent | kCommentNumbered);
    KymarWindowView& window = Open();
    TimeScalePane& main = *window.Section(0);
    // A very narrow section would make the check of the middle meaningless.
    ASSERT_GT(main.Width(), 100);
    // Right edges move by the given pixels: back to the data's start.
    auto home = [&] { main.MoveRightEdge(main.Width() - main.RightEdge(), true); };
    struct Case {
        uint32_t position;
        bool moves;
    } cases[] = {
        {commented, true},
        {PackPosition(0, 900), true}, // no comment there: the position itself
        {PackPosition(5, 10), false},  // beyond the data
    };
    for (const Case& c : cases) {
        home();
        const int32_t before = main.RightEdge();
        Kel::COMPtr<IMessage> found((new Uint32Message(kMsgGoToFound, 0, c.position))->AsMessage());
        EXPECT_EQ(view->DispatchToEventTable(found.get()), 1);
        if (!c.moves) {
            // A position beyond the data must leave the section exactly where it was, not scroll
            // it to the end.
            EXPECT_EQ(main.RightEdge(), before);
            continue;
        }
        // The middle of an odd width is rounded, so one pixel of difference is allowed.
        EXPECT_LE(std::abs(main.PositionToPaneX(c.position) - main.Width() / 2), 1) << c.position;
    }

    // The go-to message with its flags: without scrolling the section stays.
    home();
    const int32_t before = main.RightEdge();
    // The position is followed by three numbers. With only the third one set the section stays;
    // the next message sets only the second and brings the position to the middle.
    EXPECT_EQ(view->DispatchToEventTable(Message(
                  MessageRecord(kMsgGoToEvent, 0x1111).Add(commented).Add(ULONG(0)).Add(ULONG(0)).Add(ULONG(1)))),
              1);
    EXPECT_EQ(main.RightEdge(), before);
    EXPECT_EQ(view->DispatchToEventTable(Message(
                  MessageRecord(kMsgGoToEvent, 0x1111).Add(commented).Add(ULONG(0)).Add(ULONG(1)).Add(ULONG(0)))),
              1);
    EXPECT_LE(std::abs(main.PositionToPaneX(commented) - main.Width() / 2), 1);
}

// Of the two flags tried, 0x20000000 highlights without scrolling and 0x40000000 scrolls. The
// cases that must not move come first, so the single right edge kept at the start serves them all.
TEST_F(WindowEvents, AShowEventMessageShowsItsEventInTheMainSectionAsItsFlagsSay)
{
    AddRecords();
    recording->RebuildSegmentInfo();
    const uint32_t at = PackPosition(1, 1200);
    Kel::COMPtr<IKymarComment> event =
        recording->AddComment(Kel::String(u"event"), -1, at, 0, kCommentPersistent | kCommentNumbered);
    ASSERT_TRUE(event);
    KymarWindowView& window = Open();
    TimeScalePane& main = *window.Section(0);
    // Right edges move by the given pixels: back to the data's start.
    auto home = [&] { main.MoveRightEdge(main.Width() - main.RightEdge(), true); };
    home();
    const int32_t before = main.RightEdge();
    auto show = [&](IKymarComment* shown, uint32_t flags) {
        Kel::COMPtr<IMessage> message((new ShowEventTestMessage(shown, flags))->AsMessage());
        return view->DispatchToEventTable(message.get());
    };
    EXPECT_EQ(show(event.get(), 0x20000000), 1) << "highlight only";
    EXPECT_EQ(main.RightEdge(), before);
    // The flag asks for a scroll but there is no event to scroll to, so the message is taken
    // without effect.
    EXPECT_EQ(show(nullptr, 0x40000000), 1) << "no event";
    EXPECT_EQ(main.RightEdge(), before);
    EXPECT_EQ(show(event.get(), 0x40000000), 1);
    EXPECT_LE(std::abs(main.PositionToPaneX(at) - main.Width() / 2), 1);
    // A message without the event interface is taken and changes nothing.
    home();
    // Made by the factory, this message has the right id but not the event interface, so the
    // handler must not count on finding it.
    EXPECT_EQ(view->DispatchToEventTable(Message(MessageRecord(kMsgShowEvent, 0))), 1);
    EXPECT_EQ(main.RightEdge(), before);
}

TEST_F(WindowEvents, TheUnitsRateRangeResetAndScalingReachTheTopPaneAndTheScales)
{
    UnitConvert::InstallUnitsLibrary();
    KymarWindowView& window = Open();
    // The rate: the read-out shows the new interval as a speed.
    double interval = 0.001;
    // An interval of 0.001 seconds is 1 / 0.001 = 1000 samples a second, which the read-out writes
    // as 1k /s.
    UnitEvent(kUnitRate, &interval);
    TimeSpeedDisplayPane* rate = window.TopPane()->RateReadout();
    rate->UpdateText();
    EXPECT_EQ(rate->TextSource()->str().ToU16String(), u"1k /s");

    // A range reset: the unit's range, or the whole range where the unit gives none or no numbers.
    document.unitRanges = {{std::nan(""), 5}, {150, -50}};
    // The channels 3 and -1 have no row, so after them each scale must still show 10 to -10.
    for (int32_t channel : {0, 1, 2, 3, -1}) {
        const double start[2] = {10, -10};
        for (int i = 0; i < window.ChannelCount(); ++i)
            window.Row(i)->ScalePane()->SetDataRange(start);
        UnitEvent(kUnitChannelRangeReset, &channel);
        for (int i = 0; i < window.ChannelCount(); ++i) {
            double range[2] = {0, 0};
            window.Row(i)->ScalePane()->GetDataRange(range);
            // A row that was not named keeps 10. If it was named, row 1 takes 150 from its unit,
            // and rows 0 and 2 take 32000.
            const double top = i != channel ? 10 : i == 1 ? 150 : 32000;
            const double bottom = i != channel ? -10 : i == 1 ? -50 : -32000;
            EXPECT_DOUBLE_EQ(range[0], top) << channel << " " << i;
            EXPECT_DOUBLE_EQ(range[1], bottom) << channel << " " << i;
        }
    }

    // A scaling: taken while the recording is empty, not once it holds data.
    UnitConvertInfo pressure;
    pressure.RenameUnits(Kel::String(u"mmHg"), 0);
    Kel::COMPtr<IUnitsConversion> units;
    units.Attach(UnitConvert::Conversion::Intern(pressure));
    const Kel::String wanted = ScaleScaling(units.get()).units;
    // With an empty unit the comparison with row 0 below could say nothing about which row was
    // changed.
    ASSERT_FALSE(wanted.IsEmpty());
    // The channel is followed directly by the pointer with no gap. A struct would have padding
    // between them where pointers are eight bytes long, hence the byte array and the copying.
    unsigned char data[sizeof(int32_t) + sizeof(IUnitsConversion*)];
    const int32_t channel = 1;
    IUnitsConversion* pointer = units.get();
    std::memcpy(data, &channel, sizeof channel);
    std::memcpy(data + sizeof channel, &pointer, sizeof pointer);
    UnitEvent(kUnitChannelScaling, data);
    EXPECT_EQ(window.Row(1)->ScalePane()->Units(), wanted);
    EXPECT_NE(window.Row(0)->ScalePane()->Units(), wanted);
    UnitConvertInfo flow;
    flow.RenameUnits(Kel::String(u"ml/min"), 0);
    Kel::COMPtr<IUnitsConversion> other;
    other.Attach(UnitConvert::Conversion::Intern(flow));
    // Only the pointer in the record is exchanged, so the second event asks for another unit on
    // the same channel.
    pointer = other.get();
    std::memcpy(data + sizeof channel, &pointer, sizeof pointer);
    // From here on the recording holds data, and a new scaling would give stored values another
    // meaning, so the event must be ignored.
    AddRecords();
    UnitEvent(kUnitChannelScaling, data);
    EXPECT_EQ(window.Row(1)->ScalePane()->Units(), wanted) << "stored data keep their scaling";
}

TEST_F(WindowEvents, TheDisplaySettingsEventGivesTheDateReadOutTheUniversalTimeFlag)
{
    // A record of 2020: dates before 1971 are not shown.
    recording->AppendSegment(recording_test::SegmentOf(2000, 3, 0, kRecordStart, 0.001, 1.6e9));
    recording->RebuildSegmentInfo();
    KymarWindowView& window = Open();
    DateDisplayPane* date = window.TopPane()->DateReadout();
    // Turns the date on and sets a position each time, so that the text is written anew with the
    // flags valid at that moment.
    auto dateText = [&] {
        date->SetShowDate(true);
        date->SetPosition(PackPosition(0, 10), false);
        return date->Text().ToU16String();
    };
    // Taken before the flag is set, to show that the mark for universal time comes from the flag
    // and not from the record.
    const std::u16string local = dateText();
    ASSERT_FALSE(local.empty());
    EXPECT_EQ(local.find(u" UT"), std::u16string::npos);
    *document.display.TimeDisplay() |= static_cast<int32_t>(DateDisplayPane::kUniversalTime);
    // The flag was changed only in the document's settings; the event is what tells the window
    // about it.
    view->Notify(nullptr, KymarDocEventId(kDocDisplaySettingsChanged), 0, nullptr);
    const std::u16string universal = dateText();
    EXPECT_NE(universal.find(u" UT"), std::u16string::npos) << std::string(universal.begin(), universal.end());
}

TEST_F(WindowEvents, TheCursorTimeReadOutWritesTheTimeAsTheDocumentsTimeDisplayAsks)
{
    recording->AppendSegment(recording_test::SegmentOf(2000, 3, 0, kRecordStart, 0.001, 1.6e9));
    recording->RebuildSegmentInfo();
    KymarWindowView& window = Open();
    TimeSpeedDisplayPane* rate = window.TopPane()->RateReadout();
    const struct {
        uint32_t display;
        std::u16string expected;
    } cases[] = {
        {ClockTime::kPlainSeconds, u"0.5 s"},
        {ClockTime::kFromRecordStart, u"0.5 s"},
        {ClockTime::kTimeOfDay | DateDisplayPane::kUniversalTime, u"12:26:40.5 UT"},
    };
    for (const auto& c : cases) {
        *document.display.TimeDisplay() = static_cast<int32_t>(c.display);
        // No event is sent after the setting changed, so the read-out has to look at the
        // document's setting when it writes the time.
        window.TopPane()->ShowCursorPosition(PackPosition(0, 500), false);
        rate->UpdateText();
        EXPECT_EQ(rate->TextSource()->str().ToU16String(), c.expected) << c.display;
    }
}

} // namespace
