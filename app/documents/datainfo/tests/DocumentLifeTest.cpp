/*
 * Follows a document through its life: closing, idle work, showing views, playing macros,
 * clearing, reverting, loading settings, saving and reopening. Each test makes or opens a document
 * through the fixture, drives it by direct calls, then reads the effects from recorders: boxes for
 * messages shown, services for what the application side was asked to do, and logs for events
 * heard. The reply to a question is taken from answer, so it is set before the call that asks.
 * Tests that attach a log call DetachLogs before they finish. The last test uses its own document
 * class to watch stored settings being replayed.
 */
#include <gtest/gtest.h>

#include "app/documents/datainfo/tests/DataInfoFixture.h"

namespace {

using namespace datainfo_test;

constexpr int kYes = 6;
constexpr int kNo = 7;

// Both overloads give 0 for an id that never occurred, so a test can tell silence, one
// announcement and a repeated one apart.
size_t Count(const std::vector<TQuonId>& ids, TQuonId id) { return std::count(ids.begin(), ids.end(), id); }
size_t Count(const OwnerSubject& owner, TQuonId id)
{
    return std::count_if(owner.heard.begin(), owner.heard.end(), [id](const auto& h) { return h.id == id; });
}

TEST_F(DataInfoTest, CanCloseAsksWhileAMacroIsRecordedAndStaysConfirmedOnceClosing)
{
    auto document = DocumentWith(TwoRecords());
    auto log = LogIds(*document, {kEventCanClose});
    services.macroState.recording = true;

    // A No is not remembered: each of the two calls shows its own box, the macro goes on recording
    // and the owner hears nothing about closing.
    answer = kNo;
    EXPECT_FALSE(document->CanClose());
    EXPECT_FALSE(document->CanClose()) << "a No asks again next time";
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, DataFile::Text(DataFile::kIdsCloseWhileRecordingMacro));
    EXPECT_EQ(services.macroState.cancels, 0);
    EXPECT_EQ(Count(*services.owner, kEventDocumentClosing), 0u);

    // Yes cancels the recording and tells the owner of the closing. This is the third box, and the
    // call after it must leave the count at three.
    answer = kYes;
    EXPECT_TRUE(document->CanClose());
    EXPECT_EQ(services.macroState.cancels, 1);
    EXPECT_FALSE(services.indicator);
    EXPECT_EQ(Count(*services.owner, kEventDocumentClosing), 1u);
    // Confirmed: no question and no second announcement.
    EXPECT_TRUE(document->CanClose());
    EXPECT_EQ(boxes.size(), 3u);
    EXPECT_EQ(Count(*services.owner, kEventDocumentClosing), 1u);
    // Four calls were made: two answered No, one answered Yes and one that needed no question. The
    // event goes out on each of them, even when closing is already confirmed.
    EXPECT_EQ(Count(log->heard, kEventCanClose), 4u);
    boxes.clear();
    DetachLogs();
}

// The macro controller moves older files' customised macro entries in the document's own menu
// settings.
TEST_F(DataInfoTest, TheMacroControllerIsMadeWithTheDocumentsMenuSettings)
{
    auto document = DocumentWith(TwoRecords());
    ASSERT_NE(document->GetSettingsRep(), nullptr);
    // Compares addresses, not contents: the controller has to work on the document's own settings
    // object, because changes to a copy would not reach the document.
    EXPECT_EQ(services.macroState.menuSettings, &document->GetSettingsRep()->MenuOverrides());
}

TEST_F(DataInfoTest, IdleActionTellsEachChangeOfTheDirtyStateOnceAndRetitlesTheViews)
{
    auto document = DocumentWith(TwoRecords());
    auto* view = new TitleView(*document);
    std::vector<int32_t> states;
    auto log = LogIds(*document, {kEventDirtyChanged});
    // The event hands over an untyped pointer to a 32-bit state. Copying the bytes avoids assuming
    // any alignment. The handler keeps a reference to states, which is declared before the log and
    // so outlives it.
    log->onEvent = [&states](TQuonId, void* data) {
        int32_t state = -1;
        std::memcpy(&state, data, sizeof state);
        states.push_back(state);
    };
    // Starts from a known clean state, so the first idle call has no change to tell.
    document->SetDirty(false);

    EXPECT_FALSE(document->IdleAction(false));
    document->SetDirty(true);
    EXPECT_FALSE(document->IdleAction(false));
    EXPECT_FALSE(document->IdleAction(false));
    document->SetDirty(false);
    EXPECT_FALSE(document->IdleAction(false));
    // Of the four idle calls, the first finds no change, the second tells 1, the third is silent
    // because 1 was already told, and the fourth tells 0. The view gets a new title with each of
    // the two changes.
    EXPECT_EQ(states, (std::vector<int32_t>{1, 0}));
    EXPECT_EQ(view->titles.size(), 2u);
    EXPECT_EQ(view->titles.back(), std::u16string(document->GetTitle()) + u"#0");

    // While the application closes for good nothing more is told.
    struct Closing final : KymarDocManAccess {
        DocTemplateKind TemplateKindOf(const Kel::String&) override { return DocTemplateKind::Data; }
        IStorage* RecoveryStorage(Kel::String&) override { return nullptr; }
        IStorage* BufferRootStorage() override { return nullptr; }
        Kel::String NewBufferStorageName() override { return Kel::String(); }
        int NextUntitledNumber() override { return 0; }
        // Both closing answers are true, so this case does not show which of them silences the
        // document. The other overrides return neutral values.
        bool ClosingNormally() override { return true; }
        bool ClosingWithoutCancel() override { return true; }
        void SavedUnderNewName(DKymarDocument&) override {}
    } closing;
    // The document gets a pointer to closing, which is declared first and therefore destroyed
    // after it.
    DKymarDocument leaving(&closing);
    ASSERT_TRUE(leaving.InitDoc());
    auto leavingLog = LogIds(leaving, {kEventDirtyChanged});
    // The same step from clean to dirty was announced for the first document; here the log must
    // stay empty.
    leaving.SetDirty(true);
    EXPECT_FALSE(leaving.IdleAction(false));
    EXPECT_TRUE(leavingLog->heard.empty());
    DetachLogs();
}

TEST_F(DataInfoTest, ShowViewBringsAnOpenViewForwardAndMakesOneOnlyWhenItMay)
{
    auto document = DocumentWith(TwoRecords());
    constexpr TQuonId kChart = 0x7F000003;

    // A view is looked up by its id and instance together. The first call makes one; the second
    // finds it and brings it forward, so viewsAsked stays at 1.
    EXPECT_TRUE(document->ShowView(kChart, 0));
    ASSERT_EQ(services.openViews.size(), 1u);
    EXPECT_EQ(document->GetViews().size(), 1u);
    EXPECT_TRUE(document->ShowView(kChart, 0));
    EXPECT_EQ(services.broughtForward, std::vector<TView*>{services.openViews[0].view});
    EXPECT_EQ(services.viewsAsked, 1);
    // Another instance is another view.
    EXPECT_TRUE(document->ShowView(kChart, 1));
    EXPECT_EQ(services.viewsAsked, 2);

    // No recording window while the unit samples; no view when the framework makes none.
    Log().sampling = true;
    EXPECT_FALSE(document->ShowView(kTestRecordingWindow, 0));
    // Sampling is switched off again so that the next refusal can only come from makeViews. The
    // count of 2 shows that the recording window was refused without asking for a view.
    Log().sampling = false;
    EXPECT_EQ(services.viewsAsked, 2);
    services.makeViews = false;
    EXPECT_FALSE(document->ShowView(kChart, 2));

    // The Data Pad's view comes with the Data Pad.
    EXPECT_TRUE(document->ShowView(kTestDataPadView, 0));
    EXPECT_EQ(services.dataPadsMade, 1);
    EXPECT_EQ(services.viewsAsked, 3);
}

TEST_F(DataInfoTest, PlayMacroPlaysOnlyKnownMacrosAndQueuesBehindOneThatPlays)
{
    auto document = DocumentWith(TwoRecords());
    auto log = LogIds(*document, {kTestMacroPlayed});
    const Kel::String known(u"Macros/Known");

    // An unknown name is refused, and while a macro is being recorded even a known one is refused.
    EXPECT_FALSE(document->PlayMacro(Kel::String(u"Macros/Unknown"), 0));
    services.recording = true;
    EXPECT_FALSE(document->PlayMacro(known, 0));
    services.recording = false;
    services.playing = true;
    // True here means accepted, not played: the macro waits in the queue and the played list stays
    // empty.
    EXPECT_TRUE(document->PlayMacro(known, 0));
    EXPECT_EQ(services.queued, 1);
    EXPECT_TRUE(services.played.empty());
    services.playing = false;
    EXPECT_TRUE(document->PlayMacro(known, 5));
    ASSERT_EQ(services.played.size(), 1u);
    EXPECT_EQ(services.played[0].document, document->GetIDocument());
    EXPECT_EQ(services.played[0].flags, 5u);
    // These totals cover all four calls, so the refused and the queued ones must not add a
    // clearing of step results or a played event of their own.
    EXPECT_EQ(services.stepResultsCleared, 1);
    EXPECT_EQ(log->heard.size(), 1u);
    DetachLogs();
}

TEST_F(DataInfoTest, ClearingDataAsksWhenItHasChangesAndTakesMarkerAndUndoHistoryWithIt)
{
    auto document = DocumentWith(TwoRecords());
    KymarMemData* data = document->GetMemData();
    // The marker and the action give the document something to lose besides its segments, so the
    // test can see all three survive a No and go with a Yes.
    ASSERT_TRUE(document->SetMarker(0, PackPosition(0, 10)));
    Kel::COMPtr<IAction> action;
    action = Kel::COMPtr<IAction>(new TestAction);
    ASSERT_EQ(document->ExecuteAction(action.get()), S_OK);
    // The question depends on this flag of the data object, as the later call with the flag off
    // shows.
    data->SetModified(true);

    answer = kNo;
    EXPECT_FALSE(document->ClearData());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, DataFile::Text(DataFile::kIdsClearData));
    EXPECT_EQ(data->Segments().size(), 2u);
    EXPECT_TRUE(document->CanUndo());

    answer = kYes;
    EXPECT_TRUE(document->ClearData());
    EXPECT_TRUE(data->Segments().empty());
    EXPECT_FALSE(document->CanUndo());
    EXPECT_EQ(document->GetMarker()->flag, 0);

    // Nothing unsaved: no question.
    data->AppendSegment(SegmentOf(50, 2, 0, kRecordStart));
    // Set after the append, so that the added segment cannot leave the data marked as modified.
    // The box count then stays at the two earlier questions.
    data->SetModified(false);
    EXPECT_TRUE(document->ClearData());
    EXPECT_EQ(boxes.size(), 2u);
    EXPECT_TRUE(data->Segments().empty());
    boxes.clear();
}

TEST_F(DataInfoTest, RevertReadsTheFileAgainAndLeavesTheDocumentClean)
{
    const fs::path path = PathOf("reverted.kelkym");
    SaveRecording(path, TwoRecords());
    auto document = OpenDocument(path);
    // Brings the document away from its file in three ways: a third segment, an entry in the undo
    // history and the dirty flag. Revert has to take back all of them.
    document->GetMemData()->AppendSegment(SegmentOf(50, 2, 0, kRecordStart));
    Kel::COMPtr<IAction> action;
    action = Kel::COMPtr<IAction>(new TestAction);
    ASSERT_EQ(document->ExecuteAction(action.get()), S_OK);
    document->SetDirty(true);

    // Counted beforehand because the owner may already have heard this event; only the difference
    // made by Revert matters.
    const size_t gone = Count(*services.owner, kEventDataInfoGone);
    ASSERT_TRUE(document->Revert(false));
    // Reading the file again makes the data object anew; the one replaced goes.
    EXPECT_EQ(Count(*services.owner, kEventDataInfoGone), gone + 1);
    EXPECT_EQ(document->GetMemData()->Segments().size(), 2u);
    EXPECT_FALSE(document->CanUndo());
    EXPECT_FALSE(document->IsDirty());
}

TEST_F(DataInfoTest, SettingsLoadFromAnotherFileAndMakeTheDocumentModified)
{
    const fs::path settings = PathOf("other.kelset");
    {
        // The inner block writes the settings file and destroys its document before the one under
        // test is made.
        auto source = DocumentWith({});
        ASSERT_TRUE(source->SaveSettingsFile(PathText(settings)));
    }
    auto document = DocumentWith(TwoRecords());
    // Clean to begin with, so the dirty flag shows which call changed it: the failed load must
    // leave it off and the successful one must set it.
    document->SetDirty(false);
    EXPECT_EQ(document->LoadSettingsFromFile(PathText(PathOf("missing.kelset")), nullptr), Kel::KEL_E_SILENT);
    EXPECT_FALSE(document->IsDirty());
    boxes.clear();  // the open failure was told

    EXPECT_EQ(document->LoadSettingsFromFile(PathText(settings), nullptr), S_OK);
    EXPECT_TRUE(document->IsDirty());
    EXPECT_EQ(document->GetMemData()->Segments().size(), 2u) << "the data stays";
}

TEST_F(DataInfoTest, ExportingADataPadNeedsOne)
{
    auto document = DocumentWith(TwoRecords());
    EXPECT_EQ(document->ExportDataPad(PathText(PathOf("pad.txt")), 0), Kel::KEL_E_SILENT);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, DataFile::Text(DataFile::kIdsNoDataPad));
    // The export has to fail before it creates the target, or an empty file would be left behind.
    EXPECT_FALSE(fs::exists(PathOf("pad.txt")));
    boxes.clear();
}

TEST_F(DataInfoTest, ASaveWhileSamplingIsPartialAndLeavesTheDocumentToBeSavedAgain)
{
    const fs::path path = PathOf("sampling.kelkym");
    auto document = DocumentWith(TwoRecords());
    std::vector<int32_t> partial;
    auto log = LogEvents(*document, {28});
    // The flag is read 12 bytes into the event's data, so this handler depends on that layout. It
    // is 1 for a partial save and 0 for a full one.
    log->onEvent = [&partial](TQuonId, void* data) {
        int32_t flag = -1;
        std::memcpy(&flag, static_cast<const char*>(data) + 12, sizeof flag);
        partial.push_back(flag);
    };

    Log().sampling = true;
    ASSERT_TRUE(document->SaveAsFile(PathText(path), false, 0, 0));
    EXPECT_TRUE(document->IsDirty()) << "the recording goes on";
    Log().sampling = false;
    // Commit is given no path and saves to the file named by SaveAsFile. With sampling over, the
    // save is complete and clears the dirty flag.
    ASSERT_TRUE(document->Commit(true));
    EXPECT_FALSE(document->IsDirty());
    EXPECT_EQ(partial, (std::vector<int32_t>{1, 0}));
    DetachLogs();

    auto opened = OpenDocument(path);
    EXPECT_EQ(opened->GetMemData()->Segments().size(), 2u);
}

} // namespace

namespace {

// A document whose own table takes the marker message, as the document's handlers do.
class ReplayingDocument final : public DKymarDocument {
    QUON_DECLARE_EVENT_TABLE()
public:
    using DKymarDocument::DKymarDocument;
    // The comma expression stores the id first and then returns 0, which is S_OK.
    HRESULT OnMarker(IMessage* message) { return replayed.push_back(IdOf(message)), 0; }
    std::vector<TQuonId> replayed;
};

// The event table takes the address of a function that yields the id, not the id itself, hence
// this small wrapper.
TQuonId MarkerId() { return kMarkerMessageId; }

}  // namespace

QUON_BEGIN_EVENT_TABLE(ReplayingDocument, DKymarDocument)
Quon::MessageEntry<&ReplayingDocument::OnMarker>(&MarkerId),
QUON_END_EVENT_TABLE(ReplayingDocument, DKymarDocument)

namespace {

TEST_F(DataInfoTest, SettingsOfTheFileAreReplayedIntoTheDocumentWhenItOpens)
{
    const fs::path path = PathOf("marked.kelkym");
    {
        auto document = DocumentWith(TwoRecords());
        // Set only around SetMarker, so that the marker's message is kept among the settings the
        // save writes. It is reset to null inside the block, before the document that owns the
        // registrar is destroyed.
        Log().storeInto = document->GetSettingsRegistrar();
        ASSERT_TRUE(document->SetMarker(1, PackPosition(1, 20)));
        Log().storeInto = nullptr;
        ASSERT_TRUE(document->SaveAsFile(PathText(path), false, 0, 0));
    }
    // Built directly instead of through OpenDocument, because the handler exists only in this
    // derived class.
    ReplayingDocument opened(&manager);
    ASSERT_TRUE(opened.Open(ofRead, PathText(path).c_str()));
    EXPECT_EQ(opened.replayed, std::vector<TQuonId>{kMarkerMessageId});
    EXPECT_FALSE(opened.IsDirty()) << "replaying settings changes nothing to save";
}

} // namespace
