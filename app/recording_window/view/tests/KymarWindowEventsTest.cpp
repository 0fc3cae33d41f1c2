// The recording window's event table: the comments the document reports, its comment
// batches, the edit commands' enablers, replayed layout messages and automatic scaling.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "app/data/recording/KymarMemData.h"
#include "app/data/recording/tests/SegmentFixture.h"
#include "app/data/testing/CommentFakes.h"
#include "app/documents/settings/DocumentClass.h"
#include "app/recording_window/panes/ChannelDataPane.h"
#include "app/recording_window/panes/ChannelScalePane.h"
#include "app/recording_window/panes/KymarChannel.h"
#include "app/recording_window/panes/TimeScalePane.h"
#include "app/recording_window/view/KymarWindowView.h"
#include "app/recording_window/view/tests/WindowTestFixture.h"
#include "framework/client/QuonAccess.h"
#include "framework/client/messages/MessageClassIds.h"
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
    HRESULT GetInfo(uint32_t*, int32_t*, int32_t*, IAutoKelString**) override { return ++asked, E_FAIL; }
};

class LastEnabler final : public IQuonCommandEnabler {
public:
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
    int32_t NumChannels() override { return ++channelReads, channels; }
    HRESULT DispatchKelMessage(IMessage* message) override
    {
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
    HRESULT ClearDataSelection(IAutoKymarSelection*) override { return ++selectionClears, S_OK; }
    HRESULT ClearChannel(int32_t channel) override { return clearedChannels.push_back(channel), S_OK; }

    int channelReads = 0;
    int selectionClears = 0;
    std::vector<int32_t> clearedChannels;
    Kel::COMPtr<IMessage> last;
};

class WindowEvents : public window_test::WindowFixture<EditingDocument> {
protected:
    WindowEvents()
    {
        frameCorner = TPoint(0, 0);
        selection.Attach(COMKymarSelection::Create());
        document.selection = selection.get();
    }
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
    int Asked() const
    {
        int asked = 0;
        for (const auto& comment : comments)
            asked += comment->asked > 0 ? 1 : 0;
        return asked;
    }
    void Batch(bool start)
    {
        const int32_t data[2] = {start ? 1 : 0, 0};
        view->Notify(nullptr, KymarDocEventId(kDocCommentBatch), 0, const_cast<int32_t*>(data));
    }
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

TEST_F(WindowEvents, CommentsDuringABatchWithBothSectionsAwayWaitForOneReloadAtItsEnd)
{
    AddRecords();
    KymarWindowView& window = Open();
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
    EXPECT_EQ(document.channelReads, 1);
    EXPECT_FALSE(window.CommentsDeferred());

    // A batch without comments ends without a reload; after a batch comments are drawn.
    Batch(true);
    Batch(false);
    EXPECT_EQ(document.channelReads, 1);
    Report(kDocLiveCommentsAdded, 4);
    EXPECT_EQ(Asked(), 4);
}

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
    const MessageBoxAnswerer previous = SetMessageBoxAnswerer([&](const MessageBoxRequest& request) {
        asked.push_back(request.text);
        EXPECT_EQ(request.style, UINT(MB_OKCANCEL | MB_ICONQUESTION));
        return answer;
    });
    document.ids.clear();
    view->DoCommand(kCmClearChannel);
    answer = IDOK;
    view->DoCommand(kCmClearChannel);
    SetMessageBoxAnswerer(previous);
    ASSERT_EQ(asked.size(), 2u);
    Kel::String name;
    recording->GetChannelName(1, Kel::StringOutArg(name));
    EXPECT_NE(asked[0].find(std::u16string(name.View())), std::u16string::npos);
    EXPECT_EQ(document.ids, std::vector<TQuonId>{kMsgClearChannel}) << "only the confirmed one is sent";

    // Clear takes the selection of all channels and needs an extent.
    view->DispatchToEventTable(Message(MessageRecord(kMsgClearData, 0)));
    EXPECT_EQ(document.selectionClears, 1);
    selection->SetRange(PackPosition(0, 100), PackPosition(0, 100));
    EXPECT_EQ(Enabled(kCmClear), 0);
    view->DispatchToEventTable(Message(MessageRecord(kMsgClearData, 0)));
    EXPECT_EQ(document.selectionClears, 1);
}

TEST_F(WindowEvents, SelectAllCoversTheRecordingAndEveryRowsShownValues)
{
    KymarWindowView& window = Open();
    view->DispatchToEventTable(Message(MessageRecord(kMsgSelectAll, 0)));
    EXPECT_TRUE(document.ids.empty()) << "an empty recording";
    AddRecords();
    window.Reload(false);
    view->DispatchToEventTable(Message(MessageRecord(kMsgSelectAll, 0)));
    ASSERT_TRUE(document.last);
    Kel::COMPtr<IAutoKymarSelection> sent;
    ASSERT_EQ(document.last->QueryInterface(IAutoKymarSelection::iid, sent.ClearForOutputVoid()), S_OK);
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
    EXPECT_NE(top, bottom);
}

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
    selection->SelectChannel(0, &extent);
    EXPECT_EQ(Enabled(kCmPaste), 1) << "a channel without an extent";
    OleSetClipboard(nullptr);
    EXPECT_EQ(Enabled(kCmPaste), 0) << "nothing to paste";
    EXPECT_EQ(Enabled(kCmPasteAtEnd), 0);
}

TEST_F(WindowEvents, AReplayedSectionOneCompressionChangesOnlySectionOne)
{
    AddRecords();
    KymarWindowView& window = Open();
    window.Section(0)->SetCompression(20, false, false);
    window.Section(1)->SetCompression(50, false, true);
    ASSERT_TRUE(document.last);
    TQuonId id = 0;
    document.last->GetId(&id);
    ASSERT_EQ(id, kMsgSetCompression1);
    Kel::COMPtr<IMessage> recorded = document.last;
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

TEST_F(WindowEvents, AutoScaleForMinusOneScalesEveryRowAndBeyondTheRowsNothing)
{
    AddRecords();
    KymarWindowView& window = Open();
    const double start[2] = {10, -10};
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

TEST_F(WindowEvents, TheViewSettingsEventReplaysTheStoredCompressionsAndRowShares)
{
    AddRecords();
    Quon::CreateSettingsRegistrar(nullptr, ISettingsRegistrar::iid, document.registrar.ClearForOutputVoid());
    KymarWindowView& window = Open();
    auto store = [&](TQuonId id, IMessage* message) {
        Kel::COMPtr<ISettingsRegistrarKey> key;
        key.Attach(CreatePersistIdKey(id, 0));
        Kel::COMPtr<IPersistObject> data;
        ASSERT_EQ(message->QueryInterface(IPersistObject::iid, data.ClearForOutputVoid()), S_OK);
        ASSERT_EQ(document.registrar->SetData(key.get(), data.get()), S_OK);
    };
    store(kMsgSetCompression1, Message(MessageRecord(kMsgSetCompression1, 0x13).Add(200.0).Add(ULONG(0))).get());
    store(kMsgSetCompression0, Message(MessageRecord(kMsgSetCompression0, 0x13).Add(2.0).Add(ULONG(0))).get());
    AssignableArray<float> shares(3);
    for (float share : {0.5f, 0.3f, 0.2f})
        shares.Add(share);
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
    EXPECT_EQ(window.RowLayout().Percentages(), expected);
}

} // namespace
