/*
 * Exercises the ways a recording reaches the disk: a direct save by the manager, a selection save,
 * the Save As dialog and its macro variant. Most tests write a real file through the fixture, open
 * it again, mark it changed and then save it. No user takes part: the function given to
 * SetCommonDialogAnswerer works the dialogs, appAnswer is the reply to message boxes, and the
 * boxes shown gather in boxes. Because boxes keeps adding up, tests clear it between steps so that
 * each count covers one action.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "app/documents/datainfo/DocumentSaving.h"
#include "app/documents/datainfo/FileDescriptors.h"
#include "app/documents/manager/SaveAsDialogs.h"
#include "app/documents/manager/tests/ManagerTestBase.h"
#include "app/documents/recording/TextExport.h"
#include "app/documents/recording/tests/RecordingDocumentFixture.h"
#include "platform/ui/commdlg/FileDialogs.h"

namespace {

namespace fs = std::filesystem;
using namespace manager_test;

// Reads the file as raw bytes, so two calls can be compared to prove that a save did or did not
// touch it. A file that cannot be opened gives an empty string, just as an empty file does; tests
// that care about existence check it separately.
std::string Contents(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A recording whose save fails as a full disk would make it.
class FailingDocument final : public DKymarDocument {
public:
    using DKymarDocument::DKymarDocument;
    // Takes the place of the real write: nothing reaches the disk, and the false return is what
    // the manager has to turn into a failed save.
    bool Commit(bool force) override
    {
        // The path is copied here, in the middle of the save, because the manager puts the old
        // path back after the failure. Afterwards GetDocPath could no longer tell which name was
        // tried.
        committedPath = GetDocPath();
        return false;
    }
    std::u16string committedPath;
};

// Gives each test the built-in file types, which the save code and the dialogs look up in
// process-wide globals.
class SavingTest : public ManagerTestBase {
protected:
    void SetUp() override
    {
        ManagerTestBase::SetUp();
        // The globals outlive a single test, so they are released before the built-in types are
        // added; the list then does not depend on which tests ran earlier.
        ReleaseDocumentGlobals();
        AddBuiltInFileDescriptors();
    }
    void TearDown() override
    {
        // The answerers capture local variables of the test body by reference. Those are gone by
        // now, so the function must be removed before anything else could bring up a dialog.
        SetCommonDialogAnswerer({});
        ManagerTestBase::TearDown();
        ReleaseDocumentGlobals();
    }

    // Leaves a closed file with one two-channel segment at the path, so that a test starts from
    // what is on disk and not from a document still in memory. The assertions here return from
    // this helper only: after a failure the calling test still runs on.
    void SaveRecording(const fs::path& path)
    {
        DKymarDocument* document = NewRecording();
        ASSERT_NE(document, nullptr);
        document->GetMemData()->AppendSegment(::recording_test::SegmentOf(50, 2, 0, kRecordStart));
        document->GetMemData()->RebuildSegmentInfo();
        ASSERT_TRUE(document->SaveAsFile(PathText(path), false, 0, 0));
        // With no unsaved changes left, the close has nothing to ask about.
        document->SetDirty(false);
        ASSERT_TRUE(manager->CloseDocumentOf(document));
    }

    DKymarDocument* Open(const fs::path& path)
    {
        // The result is null both when the open gives no document and when it gives one of another
        // class, so callers check it before use.
        return dynamic_cast<DKymarDocument*>(manager->CreateAnyDoc(PathText(path).c_str(), 0));
    }

    // Makes the document the framework's active one.
    void Activate(DKymarDocument* document) { manager->AddTopLevelDocument(document->GetIDocument()); }
};

// In each case the first name in present is the file that is opened and saved; the others are
// plain copies of it that only occupy names. The save must go to a new file and leave the opened
// one as it was.
TEST_F(SavingTest, ANumberedFileSavesPastTheHighestNumberOfItsSeries)
{
    struct Case {
        const char* name;
        std::vector<std::string> present;
        std::string saved;
    };
    // The new number is one past the highest in the series, not the first free one: with c.#2 and
    // c.#6 present, saving c.#2 gives c.#7 and leaves 3 to 5 unused. The names c.#6.1 and c.#x do
    // not count as numbers. Nor do another series or another extension: e.#9.kelkym and d.#9.dat
    // leave d.#2 going to d.#3.
    const Case cases[] = {
        {"next number free", {"a.#7.kelkym"}, "a.#8.kelkym"},
        {"next number taken", {"b.#3.kelkym", "b.#4.kelkym"}, "b.#5.kelkym"},
        {"a gap below the highest", {"c.#2.kelkym", "c.#6.kelkym", "c.#6.1.kelkym", "c.#x.kelkym"}, "c.#7.kelkym"},
        {"other series beside it", {"d.#2.kelkym", "e.#9.kelkym", "d.#9.dat"}, "d.#3.kelkym"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SaveRecording(PathOf(c.present[0]));
        for (size_t i = 1; i < c.present.size(); ++i)
            fs::copy_file(PathOf(c.present[0]), PathOf(c.present[i]));
        // Read before the save, as the reference for the check that the opened file keeps its
        // bytes.
        const std::string before = Contents(PathOf(c.present[0]));
        DKymarDocument* document = Open(PathOf(c.present[0]));
        ASSERT_NE(document, nullptr);
        document->SetDirty(true);

        EXPECT_EQ(manager->SaveDocument(*document, false), S_OK);
        EXPECT_EQ(document->GetDocPath(), PathText(PathOf(c.saved)).ToU16String());
        EXPECT_TRUE(fs::exists(PathOf(c.saved)));
        EXPECT_EQ(Contents(PathOf(c.present[0])), before);
        EXPECT_TRUE(boxes.empty());
    }
}

// The manager gives the document its new name before it commits, so a failed commit must bring
// back both path and title. Otherwise the document would claim a file that was never written.
TEST_F(SavingTest, AFailedNumberedSaveKeepsTheOldNameAndFile)
{
    SaveRecording(PathOf("trial.#7.kelkym"));
    fs::copy_file(PathOf("trial.#7.kelkym"), PathOf("trial.#8.kelkym"));
    const std::string before = Contents(PathOf("trial.#7.kelkym"));
    // This document is built by hand instead of being opened, since opening would create an
    // ordinary one whose commit succeeds. It therefore needs its template, path and title set
    // here, as the manager reads them during the save.
    FailingDocument document(manager.get());
    document.SetTemplate(RecordingDataTemplate());
    const Kel::String path = PathText(PathOf("trial.#7.kelkym"));
    document.SetDocPath(path.c_str());
    document.SetTitle(u"trial.#7.kelkym");

    EXPECT_EQ(manager->SaveDocument(document, false), E_FAIL);
    // Numbers 7 and 8 are taken, so the attempt went to 9.
    EXPECT_EQ(document.committedPath, PathText(PathOf("trial.#9.kelkym")).ToU16String());
    EXPECT_EQ(document.GetDocPath(), path.ToU16String());
    EXPECT_EQ(document.GetTitle(), u"trial.#7.kelkym");
    EXPECT_EQ(Contents(PathOf("trial.#7.kelkym")), before);
    EXPECT_FALSE(fs::exists(PathOf("trial.#9.kelkym")));
    // The failure is shown although the save was called as non-interactive, unlike the refusal of
    // a read-only file, which stays silent in that mode.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].platform);
    boxes.clear();
}

// Both calls must return the same error; the second argument of SaveDocument decides only whether
// the user is told. The file stays read-only through both, and its bytes are compared at the end.
TEST_F(SavingTest, AReadOnlyFileIsRefusedWithAMessageOnlyWhenInteractive)
{
    const fs::path file = PathOf("locked.kelkym");
    SaveRecording(file);
    DKymarDocument* document = Open(file);
    ASSERT_NE(document, nullptr);
    document->SetDirty(true);
    ::chmod(file.c_str(), 0444);
    const std::string before = Contents(file);

    EXPECT_EQ(manager->SaveDocument(*document, false), E_ACCESSDENIED);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(manager->SaveDocument(*document, true), E_ACCESSDENIED);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, ManagerText(kIdsSaveCaption).ToU16String());
    EXPECT_NE(boxes[0].text.find(u"locked.kelkym"), std::u16string::npos);
    EXPECT_EQ(Contents(file), before);
    ::chmod(file.c_str(), 0644);
    document->SetDirty(false);
    boxes.clear();
}

// Removing the Settings storage makes a file that opens with a loss. Saving such a document would
// overwrite what could not be read, so it needs a yes. The test goes through the three replies in
// turn: nobody to ask, no, and yes.
TEST_F(SavingTest, SavingOverAPartlyReadFileAsksFirstAndNoKeepsTheFile)
{
    const fs::path file = PathOf("lost settings.kelkym");
    SaveRecording(file);
    ::recording_test::Edit(file, [](IStorage* f) { f->DestroyElement(u"Settings"); });
    DKymarDocument* document = Open(file);
    ASSERT_NE(document, nullptr);
    ASSERT_EQ(boxes.size(), 1u); // what was lost, at open
    EXPECT_FALSE(document->PartlyReadReason().IsEmpty());
    document->SetDirty(true);
    const std::string before = Contents(file);
    // Drops the message from the open, so that the counts below belong to the saves.
    boxes.clear();

    // Without a user to ask, the file keeps what it held.
    EXPECT_EQ(manager->SaveDocument(*document, false), kSaveAborted);
    EXPECT_TRUE(boxes.empty());
    appAnswer = IDNO;
    EXPECT_EQ(manager->SaveDocument(*document, true), kSaveAborted);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find(u"lost settings.kelkym"), std::u16string::npos);
    // The low four bits of a message box style select its buttons, and 4 is MB_YESNO. The mask
    // leaves the icon and default button out of the comparison.
    EXPECT_EQ(boxes[0].style & 0xF, 0x4u);
    EXPECT_EQ(Contents(file), before);

    appAnswer = IDYES;
    boxes.clear();
    EXPECT_EQ(manager->SaveDocument(*document, true), S_OK);
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_NE(Contents(file), before);
    // Once saved, the file holds what the document holds: no more asking.
    EXPECT_TRUE(document->PartlyReadReason().IsEmpty());
    boxes.clear();
    // Marked as changed again so that the second save has the same starting point as the first;
    // only the partly-read reason, now empty, differs.
    document->SetDirty(true);
    EXPECT_EQ(manager->SaveDocument(*document, true), S_OK);
    EXPECT_TRUE(boxes.empty());
    document->SetDirty(false);
}

// The proposed name keeps the folder, drops the extension and adds Sel: trial.kelkym becomes
// trialSel. The dialog is cancelled each time, so no file is written.
TEST_F(SavingTest, SaveSelectionProposesTheNameFollowedBySel)
{
    SaveRecording(PathOf("trial.kelkym"));
    DKymarDocument* document = Open(PathOf("trial.kelkym"));
    ASSERT_NE(document, nullptr);
    Activate(document);
    std::u16string proposed;
    std::u16string title;
    int dialogs = 0;
    SetCommonDialogAnswerer([&](TCommonDialog& dialog) {
        ++dialogs;
        // A cast to a reference throws when another kind of dialog comes up, so the test fails
        // instead of reading the wrong object.
        auto& save = dynamic_cast<Quon::FileSaveAsDlg&>(dialog);
        proposed = save.fileName.ToU16String();
        title = dialog.GetTitle();
        dialog.ClickCancel();
    });

    // Without a selection there is nothing to save.
    manager->SaveSelection();
    EXPECT_EQ(dialogs, 0);

    document->GetDocumentSelection()->SetAllChannels(2, 5, 15);
    manager->SaveSelection();
    ASSERT_EQ(dialogs, 1);
    EXPECT_EQ(proposed, PathText(PathOf("trialSel")).ToU16String());
    EXPECT_EQ(title, ManagerText(kIdsSaveSelectionTitle).ToU16String());
    EXPECT_TRUE(boxes.empty());
}

// The function below runs inside Execute and presses OK three times. Only a press that is accepted
// closes the dialog, so one Execute covers a declined overwrite, a read-only file and an accepted
// overwrite.
TEST_F(SavingTest, SaveAsDialogAsksBeforeReplacingAFileAndRefusesAReadOnlyOne)
{
    std::ofstream(PathOf("there.kelkym")) << "x";
    std::ofstream(PathOf("locked.kelkym")) << "x";
    ::chmod(PathOf("locked.kelkym").c_str(), 0444);
    std::vector<Kel::COMPtr<IDocFileDescr>> types = TheDocumentGlobals().fileDescriptors;
    NewKymarSaveAsDialog dialog(nullptr, kSaveWhole, types, GetDataFileDescriptor(), PathText(PathOf("new.kelkym")),
                                Kel::String(u"Save As"), nullptr, nullptr, true);
    std::vector<bool> closed;
    SetCommonDialogAnswerer([&](TCommonDialog&) {
        // A bare name is enough: it is resolved against the folder of the path the dialog was
        // built with, as the final fileName shows.
        dialog.SetSpec(u"there.kelkym");
        appAnswer = IDNO;
        closed.push_back(dialog.ClickOk());
        dialog.SetSpec(u"locked.kelkym");
        appAnswer = IDYES;
        closed.push_back(dialog.ClickOk());

        // The answer is still IDYES from the step before, so this time the overwrite is accepted.
        dialog.SetSpec(u"there.kelkym");
        closed.push_back(dialog.ClickOk());
    });
    EXPECT_EQ(dialog.Execute(), IDOK);
    EXPECT_EQ(closed, (std::vector<bool>{false, false, true}));
    // One question for the declined file, two boxes for the read-only one (the overwrite question,
    // answered yes, then the request for another name) and one question for the accepted file: 1 +
    // 2 + 1.
    ASSERT_EQ(boxes.size(), 4u);
    EXPECT_EQ(boxes[0].caption, ManagerText(kIdsOverwriteCaption).ToU16String());
    EXPECT_EQ(boxes[1].caption, ManagerText(kIdsOverwriteCaption).ToU16String());
    EXPECT_EQ(boxes[2].caption, ManagerText(kIdsUseAnotherNameCaption).ToU16String());
    EXPECT_EQ(boxes[3].caption, ManagerText(kIdsOverwriteCaption).ToU16String());
    EXPECT_EQ(dialog.fileName, PathText(PathOf("there.kelkym")));
    EXPECT_EQ(dialog.chosenType, GetDataFileDescriptor());
    ::chmod(PathOf("locked.kelkym").c_str(), 0644);
    boxes.clear();
}

// The chosen type wins over the extension typed: with the text type selected, trial.kelkym is
// returned as trial.txt, and chosenType follows the filter rather than the descriptor passed to
// the constructor.
TEST_F(SavingTest, SaveAsDialogGivesTheProposedNameTheChosenTypesExtension)
{
    std::vector<Kel::COMPtr<IDocFileDescr>> types = TheDocumentGlobals().fileDescriptors;
    NewKymarSaveAsDialog dialog(nullptr, kSaveWhole, types, GetDataFileDescriptor(), PathText(PathOf("trial.kelkym")),
                                Kel::String(u"Save As"), nullptr, nullptr, true);
    SetCommonDialogAnswerer([&](TCommonDialog&) {
        dialog.SelectFilter(2); // the text file type
        dialog.SetSpec(u"trial.kelkym");
        EXPECT_TRUE(dialog.ClickOk());
    });
    EXPECT_EQ(dialog.Execute(), IDOK);
    EXPECT_EQ(dialog.fileName, PathText(PathOf("trial.txt")));
    EXPECT_EQ(FormatIdOf(dialog.chosenType), SaveFormatIdText());
}

// The dialog is worked without Execute, since the check boxes react to clicks on their own. The
// last constructor argument is false here, which leaves the save-selection box disabled, so a
// click on it changes nothing.
TEST_F(SavingTest, MacroDialogUniqueNumberClearsAndDisablesTimeAndDate)
{
    std::vector<Kel::COMPtr<IDocFileDescr>> types = TheDocumentGlobals().fileDescriptors;
    MacroSaveAsDialog dialog(nullptr, kSaveWhole, types, GetDataFileDescriptor(), false);
    EXPECT_FALSE(dialog.IsEnabled(kCheckSaveSelection));
    dialog.ClickCheckBox(kCheckSaveSelection);
    EXPECT_FALSE(dialog.IsChecked(kCheckSaveSelection));

    dialog.ClickCheckBox(kCheckTime);
    dialog.ClickCheckBox(kCheckDate);
    dialog.ClickCheckBox(kCheckUniqueNumber);
    for (int id : {kCheckTime, kCheckDate}) {
        EXPECT_FALSE(dialog.IsChecked(id)) << id;
        EXPECT_FALSE(dialog.IsEnabled(id)) << id;
    }
    dialog.ClickCheckBox(kCheckTime); // disabled: no change
    EXPECT_FALSE(dialog.IsChecked(kCheckTime));

    // Taking the unique number away restores the ticks that time and date had before, not just
    // their enabled state. Both were ticked, so both come back ticked.
    dialog.ClickCheckBox(kCheckUniqueNumber);
    for (int id : {kCheckTime, kCheckDate}) {
        EXPECT_TRUE(dialog.IsChecked(id)) << id;
        EXPECT_TRUE(dialog.IsEnabled(id)) << id;
    }
}

// The states of the check boxes are stored only when a name is accepted. A declined overwrite
// keeps the dialog open and stores nothing, so the boxes can still be changed before the next OK.
TEST_F(SavingTest, MacroDialogAsksBeforeReplacingAFileAndStoresTheChecksOfTheNameTaken)
{
    std::ofstream(PathOf("there.kelkym")) << "x";
    std::vector<Kel::COMPtr<IDocFileDescr>> types = TheDocumentGlobals().fileDescriptors;
    MacroSaveAsDialog dialog(nullptr, kSaveWhole, types, GetDataFileDescriptor(), true);
    std::vector<bool> closed;
    // Starts as true so that the check below also fails if the answerer never gets to set it.
    bool storedAfterNo = true;
    SetCommonDialogAnswerer([&](TCommonDialog&) {
        dialog.ClickCheckBox(kCheckSaveSelection);
        dialog.SetSpec(PathText(PathOf("there.kelkym")).c_str());
        appAnswer = IDNO;
        closed.push_back(dialog.ClickOk());
        storedAfterNo = dialog.StoredStates()[0];
        dialog.ClickCheckBox(kCheckDate);
        appAnswer = IDYES;
        closed.push_back(dialog.ClickOk());
    });
    EXPECT_EQ(dialog.Execute(), IDOK);
    EXPECT_EQ(closed, (std::vector<bool>{false, true}));
    EXPECT_FALSE(storedAfterNo);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_NE(boxes[0].text.find(u"there.kelkym"), std::u16string::npos);
    EXPECT_EQ(boxes[0].style, UINT(MB_YESNO | MB_DEFBUTTON2 | MB_ICONEXCLAMATION));
    const bool* stored = dialog.StoredStates();
    // The first state is the save-selection box and the fourth the date box, the two that were
    // clicked. The date was ticked after the declined OK, so its being set shows that the states
    // come from the second one.
    EXPECT_EQ((std::vector<bool>(stored, stored + 4)), (std::vector<bool>{true, false, false, true}));
    EXPECT_EQ(dialog.fileName, PathText(PathOf("there.kelkym")));
    boxes.clear();
}

// While the host records a macro, SaveActiveDocumentAs brings up the macro dialog, and the save
// itself is done by the document on receiving the message.
TEST_F(SavingTest, MacroSaveAsSendsACopyMessageThatTheDocumentCarriesOut)
{
    SaveRecording(PathOf("trial.kelkym"));
    DKymarDocument* document = Open(PathOf("trial.kelkym"));
    ASSERT_NE(document, nullptr);
    Activate(document);
    host.macroRecording = true;
    SetCommonDialogAnswerer([&](TCommonDialog& dialog) {
        auto& macro = dynamic_cast<MacroSaveAsDialog&>(dialog);
        macro.ClickCheckBox(kCheckDate);
        // Ticking the unique number clears the date ticked just before, so the names below carry a
        // number and no date.
        macro.ClickCheckBox(kCheckUniqueNumber);
        macro.SetSpec(PathText(PathOf("copy.kelkym")).c_str());
        EXPECT_TRUE(macro.ClickOk());
    });
    // Each replay is a fresh copy: the next numbered name beside the chosen one.
    manager->SaveActiveDocumentAs();
    manager->SaveActiveDocumentAs();
    EXPECT_TRUE(fs::exists(PathOf("copy1.kelkym")));
    EXPECT_TRUE(fs::exists(PathOf("copy2.kelkym")));
    EXPECT_FALSE(fs::exists(PathOf("copy.kelkym")));
    // A whole document saved in its own format takes the new name, as Save As does.
    EXPECT_EQ(document->GetDocPath(), PathText(PathOf("copy2.kelkym")).ToU16String());
}

} // namespace
