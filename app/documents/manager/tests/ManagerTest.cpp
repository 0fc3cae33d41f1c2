/*
 * Exercises the document manager as the program uses it: the template list and path matching, the
 * limits on documents and windows, opening, closing and damaged files, the File commands, and
 * messages sent down to views. Tests on the shared fixture set the fake host's fields to put the
 * program into a state, call the manager or the command registry, and then check the result
 * together with the boxes the fixture kept. The two template list tests run in child processes and
 * bring their findings back as text. The last part hangs logging views under recordings and reads
 * from one shared log which of them a message reached.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "app/documents/datainfo/FileDescriptors.h"
#include "app/documents/manager/tests/ManagerTestBase.h"
#include "app/documents/recording/tests/FakeImportClass.h"
#include "framework/client/CommandCreation.h"
#include "framework/client/QuonAccess.h"
#include "framework/client/commands/Commands.h"
#include "framework/windows/tests/HandlerTestSupport.h"
#include "platform/testing/ChildProcess.h"

namespace {

namespace fs = std::filesystem;
using namespace manager_test;

std::string Narrow(const std::u16string& text) { return Kel::String(std::u16string_view(text)).NarrowText(); }

// Joins the listed template names with "|" so a whole list can be compared as one string. The
// buffer has room for every template, but only the first count entries are read, because hidden
// templates are left out: the five start-up templates give four names.
std::string Descriptions(KymarDocMan& manager, bool forNewDocument)
{
    std::vector<TDocTemplate*> list(manager.GetTemplates().size());
    const int count = manager.ListNewTemplates(list.data(), static_cast<int>(list.size()), forNewDocument);
    std::string text;
    for (int i = 0; i < count; ++i)
        text += (i ? "|" : "") + Narrow(list[static_cast<size_t>(i)]->GetDescription());
    return text;
}

// Expected names are fetched by id, so the list tests hold the order of the built-in types and not
// their wording.
std::string TypeText(UINT id) { return std::string(FileTypeText(id).NarrowText()); }

std::string Described(TDocTemplate* tpl) { return tpl ? Narrow(tpl->GetDescription()) : "none"; }

class ManagerTest : public ManagerTestBase {
protected:
    // A recording of one record saved at the path; its document closed again.
    void SaveRecording(const fs::path& path)
    {
        DKymarDocument* document = NewRecording();
        ASSERT_NE(document, nullptr);
        document->GetMemData()->AppendSegment(::recording_test::SegmentOf(50, 2, 0, kRecordStart));
        document->GetMemData()->RebuildSegmentInfo();
        ASSERT_TRUE(document->SaveAsFile(PathText(path), false, 0, 0));
        // With the mark cleared, the close has no unsaved changes to ask about.
        document->SetDirty(false);
        ASSERT_TRUE(manager->CloseDocumentOf(document));
    }

    // Null stands for a file that cannot be read and for one that is already open alike. The tests
    // tell the two apart by the box: the window layer's for an open file, the program's own for a
    // damaged one.
    TDocument* Open(const fs::path& path) { return manager->CreateAnyDoc(PathText(path).c_str(), 0); }
};

// The template set-up happens once in a run, so each list is built in a child of its own.
TEST(TemplateList, WithoutModulesTheStartUpTemplatesComeFirstAndAllFilesLast)
{
    // The child collects its findings in a string, since a gtest failure recorded in another
    // process would not count here. An empty string with exit code 0 means that every check held.
    const ChildOutcome outcome = RunInChild([] {
        SetUpFramework();
        KymarDocMan manager;
        BuildDocTemplates(nullptr, &manager);
        std::string failures;
        const std::string all = Descriptions(manager, false);
        const std::string expected = TypeText(kIdsKymarFiles) + "|" +
                                     TypeText(kIdsKymarDataFile) + "|" +
                                     TypeText(kIdsKymarSettingsFile) + "|" +
                                     TypeText(kIdsAllFiles);
        if (all != expected)
            failures += "list: " + all + "\n";
        // The Data Pad template takes index 2 among the templates but has no name in the list
        // above, so indexes into GetTemplates() and positions in the list differ from there on.
        if (manager.GetTemplates().size() != 5 || manager.GetTemplates()[2] != DataPadTemplate())
            failures += "the hidden Data Pad template is not the third\n";
        // After BuildDocTemplates an unknown extension still finds a template. On the shared
        // fixture, which does not make that call, the same path matches nothing.
        if (Described(manager.MatchTemplateByPath(u"/data/a.txt")) != TypeText(kIdsAllFiles))
            failures += "a foreign file does not fall to all files\n";
        if (!FindFileDescriptor(SaveFormatIdText()) || GetDataFileDescriptor() != FindFileDescriptor(SaveFormatIdData()))
            failures += "built-in file types missing\n";
        ReleaseDocumentGlobals();
        return failures;
    });
    EXPECT_EQ(outcome.code, 0);
    EXPECT_EQ(outcome.message, "");
}

TEST(TemplateList, ModuleTemplatesStandByTheirSortOrder)
{
    const ChildOutcome outcome = RunInChild([] {
        SetUpFramework();
        ::recording_test::ImportClassFacts importFacts;
        importFacts.classId = 0x7F040001;
        // Two patterns parted by a semicolon. The path a.frn tried further down fits the second
        // one alone, so a match that stops at the first pattern would fail.
        importFacts.filter = u"*.foreign;*.frn";
        importFacts.sortOrder = 50;
        ::recording_test::ImportClassFacts providerFacts;
        providerFacts.classId = 0x7F040002;
        // A storage provider is described by a category and a bare extension where the import has
        // a filter. Its files must come out with the lock-bytes template, which the cast below
        // checks.
        providerFacts.category = &Quon::kStorageProviderCategory;
        providerFacts.extension = u"prov";
        providerFacts.description = u"Provided file";
        // Both classes are registered before BuildDocTemplates runs, as the list it builds has to
        // include them: after the start-up templates and ahead of the one for all files.
        for (const auto& facts : {importFacts, providerFacts})
            if (GetObjectFactory()->RegisterClassObject(new ::recording_test::FakeImportClass(facts)) != S_OK)
                return std::string("not registered");
        KymarDocMan manager;
        BuildDocTemplates(nullptr, &manager);
        std::string failures;
        const std::string all = Descriptions(manager, false);
        const std::string expected = TypeText(kIdsKymarFiles) + "|" +
                                     TypeText(kIdsKymarDataFile) + "|" +
                                     TypeText(kIdsKymarSettingsFile) +
                                     "|Foreign recording|Provided file|" + TypeText(kIdsAllFiles);
        if (all != expected)
            failures += "list: " + all + "\n";
        TDocTemplate* provided = manager.MatchTemplateByPath(u"/data/a.prov");
        // The cast also gives null when nothing matched, so one check covers a missing template
        // and one of the wrong type; Described then names which it was.
        if (!dynamic_cast<KymarDocTemplateLockBytes*>(provided))
            failures += "provider file matched " + Described(provided) + "\n";
        if (!dynamic_cast<ImportDocTemplate*>(manager.MatchTemplateByPath(u"/data/a.frn")))
            failures += "second filter of the import not matched\n";
        ReleaseDocumentGlobals();
        return failures;
    });
    EXPECT_EQ(outcome.code, 0);
    EXPECT_EQ(outcome.message, "");
}

TEST_F(ManagerTest, APathMatchesTheTemplateOfItsExactExtension)
{
    struct Case {
        const char16_t* path;
        KymarDataDocTemplate* expected;
        DocTemplateKind kind;
    };
    KymarDataDocTemplate* kymarFiles = dynamic_cast<KymarDataDocTemplate*>(manager->GetTemplates()[0]);
    // The upper-case row shows that the extension is compared without regard to case. Each row
    // checks the template and its kind, as the two are asked for by separate calls.
    const Case cases[] = {
        {u"/data/a.kelkym", kymarFiles, DocTemplateKind::Data},
        {u"/data/a.kelset", SettingsTemplate(), DocTemplateKind::Settings},
        {u"/data/A.KELSET", SettingsTemplate(), DocTemplateKind::Settings},
        {u"/data/a.txt", nullptr, DocTemplateKind::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.path));
        EXPECT_EQ(manager->MatchTemplateByPath(c.path), c.expected);
        EXPECT_EQ(manager->TemplateKindOf(Kel::String(c.path)), c.kind);
    }
}

TEST_F(ManagerTest, DocumentsAndRecordingWindowsAreLimited)
{
    // NewRecording makes documents without a window unless told otherwise, so the window limit
    // plays no part in this half.
    for (size_t i = 0; i < kMaxDocuments; ++i)
        ASSERT_NE(NewRecording(), nullptr) << i;
    EXPECT_EQ(NewRecording(), nullptr);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].boxId, kTooManyDocumentsBox);
    // The limit must have been filled into the message: the number is there and no format sign is
    // left.
    EXPECT_NE(boxes[0].text.find(u"32"), std::u16string::npos);
    EXPECT_EQ(boxes[0].text.find(u"%"), std::u16string::npos);
    EXPECT_EQ(manager->GetDocumentCount(), static_cast<int>(kMaxDocuments));
    manager->DiscardAll();
    // Reset comes before the new manager is made. A plain assignment would build the second
    // manager while the first one still existed.
    manager.reset();
    boxes.clear();

    manager = std::make_unique<KymarDocMan>(&host);
    // The host reports the number set here, however many windows are really made. One below the
    // limit lets a further window open; at the limit the next is refused. Flags of 0 ask for a
    // document with a window.
    host.windows = kMaxRecordingWindows - 1;
    EXPECT_NE(NewRecording(0), nullptr);
    host.windows = kMaxRecordingWindows;
    EXPECT_EQ(NewRecording(0), nullptr);
    // A document without a window does not count against the windows.
    EXPECT_NE(NewRecording(), nullptr);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].boxId, kTooManyWindowsBox);
    EXPECT_NE(boxes[0].text.find(u"8"), std::u16string::npos);
}

TEST_F(ManagerTest, SamplingRefusesNewAndOpenAndLimitsSaving)
{
    DKymarDocument* active = NewRecording(0);
    ASSERT_NE(active, nullptr);
    // No document is active yet, so there is nothing to save, even though a recording is open.
    EXPECT_FALSE(manager->CanSave());
    // The framework names the active document by its data object.
    manager->AddTopLevelDocument(active->GetIDocument());
    host.sampling = true;
    // The limit itself still allows saving and one above it does not. New and Open are refused at
    // either rate, since sampling alone rules them out.
    host.rate = kMaxSamplingRateForSaving;
    EXPECT_FALSE(manager->CanCreateOrOpen());
    EXPECT_TRUE(manager->CanSave());
    host.rate = kMaxSamplingRateForSaving + 1;
    EXPECT_FALSE(manager->CanSave());

    EXPECT_EQ(NewRecording(), nullptr);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, ManagerText(kIdsStopSamplingFirst).ToU16String());
    EXPECT_EQ(boxes[0].caption, ManagerText(kIdsNoFilesWhileSampling).ToU16String());
    EXPECT_EQ(manager->GetDocumentCount(), 1);

    // The rate stays above the limit on purpose: once sampling has stopped it no longer counts,
    // and saving is allowed again.
    host.sampling = false;
    EXPECT_TRUE(manager->CanCreateOrOpen());
    EXPECT_TRUE(manager->CanSave());
}

TEST_F(ManagerTest, OpeningAnOpenFileShowsItsWindowInsteadOfASecondDocument)
{
    const fs::path file = PathOf("trial.kelkym");
    SaveRecording(file);
    // The search for an open file has to pass over a document that has no path before it reaches
    // the right one.
    ASSERT_NE(NewRecording(), nullptr); // an untitled document ahead of it
    TDocument* first = Open(file);
    ASSERT_NE(first, nullptr);
    std::vector<std::pair<TDocument*, bool>> activated;
    manager->SetWindowActivator([&](TDocument& doc, bool toTop) { activated.emplace_back(&doc, toTop); });

    // The same file by another spelling of its path.
    EXPECT_EQ(Open(folder.Path() / "." / "trial.kelkym"), nullptr);
    // Nothing is returned for the second open, yet it is no failure: the user gets the duplicate
    // notice and the window of the first document is brought to the top. The count stays at 2, the
    // untitled document and the first.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].platform);
    EXPECT_EQ(boxes[0].text, manager->LoadText(IDS_DUPLICATEDOC));
    EXPECT_FALSE(boxes[0].text.empty());
    ASSERT_EQ(activated.size(), 1u);
    EXPECT_EQ(activated[0].first, first);
    EXPECT_TRUE(activated[0].second);
    EXPECT_EQ(manager->GetDocumentCount(), 2);
    EXPECT_EQ(manager->FindDocument(PathText(file).c_str()), first);
    // One more character at the end makes it another file, so a match on the beginning of the path
    // is not enough.
    EXPECT_EQ(manager->FindDocument(PathText(PathOf("trial.kelkym2")).c_str()), nullptr);
}

TEST_F(ManagerTest, CancelOnTheCloseQuestionClearsEveryDiscardedMark)
{
    DKymarDocument* kept = NewRecording();
    DKymarDocument* asked = NewRecording();
    ASSERT_TRUE(kept && asked);
    kept->SetDirty(true);
    asked->SetDirty(true);
    // Puts the first document in the state it has after a No earlier in the same closing round.
    // Cancel on the second document ends the round, so the mark must go, or the first would still
    // count as given up.
    kept->SetDiscarded();

    platformAnswer = IDCANCEL;
    EXPECT_FALSE(manager->QuerySaveOnClose(*asked));
    EXPECT_FALSE(kept->IsDiscarded());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].style & MB_TYPEMASK, static_cast<UINT>(MB_YESNOCANCEL));

    // Answering No discards the changes and marks the document.
    platformAnswer = IDNO;
    EXPECT_TRUE(manager->QuerySaveOnClose(*asked));
    EXPECT_TRUE(asked->IsDiscarded());

    // In a fatal-error exit the question has no Cancel.
    boxes.clear();
    kept->SetDirty(true);
    manager->SetEndedByException();
    // The box still answers No here, which lets the close go on just as it does outside a
    // fatal-error exit.
    EXPECT_TRUE(manager->QuerySaveOnClose(*kept));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].style & MB_TYPEMASK, static_cast<UINT>(MB_YESNO));
    manager->DiscardAll();
}

TEST_F(ManagerTest, OpenDocumentOfAMissingFileIsQuietWithANegativeMode)
{
    IDocManager* face = manager.get();
    // A value that is not null and is never followed, so the null found afterwards must have been
    // written by the call.
    IDocument* document = reinterpret_cast<IDocument*>(1);
    const Kel::String missing = PathText(PathOf("missing.kelkym"));
    EXPECT_EQ(face->OpenDocument(missing.c_str(), 0, -1, &document), S_FALSE);
    EXPECT_EQ(document, nullptr);
    EXPECT_TRUE(boxes.empty());
    // No template fits this path, which counts as a failure even with a negative mode; the quiet
    // S_FALSE is for a missing file of a known type.
    EXPECT_EQ(face->OpenDocument(u"/data/a.txt", 0, -1, &document), E_FAIL);

    // A positive mode tries it and reports the failure.
    EXPECT_EQ(face->OpenDocument(missing.c_str(), 0, 0, &document), E_FAIL);
    // One box for all the calls so far. The mode of 0 is already enough to have the failure
    // reported.
    EXPECT_EQ(boxes.size(), 1u);
    // Starts at -1 so that the 0 has to come from the call.
    int32_t count = -1;
    EXPECT_EQ(face->GetDocumentCount(&count), S_OK);
    EXPECT_EQ(count, 0);
    boxes.clear();
}

TEST_F(ManagerTest, ADamagedFileIsReportedWithItsPathAndLeavesNoDocument)
{
    const fs::path good = PathOf("good.kelkym");
    SaveRecording(good);
    std::string bytes;
    {
        std::ifstream in(good, std::ios::binary);
        std::stringstream all;
        all << in.rdbuf();
        bytes = all.str();
    }
    struct Case {
        const char* name;
        std::string file;
        std::function<void(const fs::path&)> make;
    };
    // Three kinds of damage: a real recording cut to its first 700 bytes, plain text under the
    // settings extension, and a sound compound file whose content belongs to something else. The
    // extension is a known one each time, so a template is found and the failure comes from
    // reading.
    const Case cases[] = {
        {"truncated data file", "cut.kelkym",
         [&](const fs::path& p) { std::ofstream(p, std::ios::binary) << bytes.substr(0, 700); }},
        {"settings file of text", "text.kelset",
         [](const fs::path& p) { std::ofstream(p, std::ios::binary) << "not a settings file"; }},
        {"OLE compound file", "other.kelkym",
         [](const fs::path& p) {
             // Both pointers let go when the lambda ends, which gives up the exclusive hold on the
             // file before the test opens it.
             Kel::COMPtr<IStorage> root;
             ASSERT_EQ(StgCreateDocfile(PathText(p).c_str(), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0,
                                        root.ClearForOutput()),
                       S_OK);
             Kel::COMPtr<IStream> stream;
             ASSERT_EQ(root->CreateStream(u"WordDocument", STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0,
                                          stream.ClearForOutput()),
                       S_OK);
             ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.clear();
        const fs::path path = PathOf(c.file);
        c.make(path);
        EXPECT_EQ(Open(path), nullptr);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_FALSE(boxes[0].platform);
        EXPECT_EQ(boxes[0].caption, PathText(path).ToU16String());
        EXPECT_EQ(manager->GetDocumentCount(), 0);
    }
    boxes.clear();
}

TEST_F(ManagerTest, AboutTextNamesTheDiskBufferFile)
{
    // The buffer has to be set up first, or there would be no file for the text to name.
    ASSERT_TRUE(manager->SetUpDiskBuffer(false));
    Kel::COMPtr<IAboutInfo> about;
    ASSERT_EQ(manager->QueryInterface(IAboutInfo::iid, about.ClearForOutputVoid()), S_OK);
    Kel::COMPtr<IAutoKelString> text;
    ASSERT_EQ(about->GetAboutText(text.ClearForOutput()), S_OK);
    const std::u16string line = Kel::String(text.get()).ToU16String();
    // Searching backwards from position 0 can match at the start alone, so this tests the prefix.
    // The prefix is 18 characters long; anything beyond that is the name of the file.
    EXPECT_EQ(line.rfind(u"Disk buffer file: ", 0), 0u) << Narrow(line);
    EXPECT_GT(line.size(), 18u);
}

// ---- the File commands -------------------------------------------------------------------

Kel::String TextOf(HRESULT (IQuonCommand::*get)(IAutoKelString**), IQuonCommand* command)
{
    Kel::String text;
    (command->*get)(text.OutArg());
    return text;
}

// The registry is asked and run by this menu id, which is not the command's own id from GetId.
ULONG MenuIdOf(IQuonCommand* command)
{
    ULONG id = 0;
    command->GetMenuCommandId(&id);
    return id;
}

TEST_F(ManagerTest, TheFileCommandsComeFromTheResourcesWithTheirKeysImagesAndPlaces)
{
    const KeyCombination none;
    const auto ctrl = [](char16_t key) { return KeyCombination(key, KeyCombination::kVirtualKey | KeyCombination::kControl); };
    struct Row {
        uint16_t number;
        const char16_t* path;
        const char16_t* menu;
        const char16_t* status;
        const char16_t* tip;
        KeyCombination key;
        bool image;
        const char16_t* placement;
        ULONG flags;
    };
    // The rows fall into two groups. New, Open and Save have a key, an image, a toolbar place and
    // flags of 10; Save As and Close have none of the three and flags of 2.
    const Row rows[] = {
        {kFileNewNumber, u"file|new^create_1", u"&New", u"Create a new file", u"New", ctrl(u'N'), true, u"FILE_10", 10},
        {kFileOpenNumber, u"file|open...^create_2", u"&Open...", u"Open a file", u"Open", ctrl(u'O'), true, u"FILE_20",
         10},
        {kFileSaveNumber, u"file|save^save_1", u"&Save", u"Save this file", u"Save", ctrl(u'S'), true, u"FILE_30", 10},
        {kFileSaveAsNumber, u"file|save as...^save_2", u"Save &As...",
         u"Save this file with a new name, location or format", u"Save As", none, false, u"", 2},
        {kFileCloseNumber, u"file|close^close", u"&Close", u"Close this file", u"Close", none, false, u"", 2},
    };
    IQuonCommandClass* registry = GetCommandRegistry();
    ASSERT_NE(registry, nullptr);
    for (const Row& row : rows) {
        SCOPED_TRACE(Kel::String(row.menu).NarrowText());
        IQuonCommand* command = manager->FileCommand(row.number);
        ASSERT_NE(command, nullptr);
        TQuonId id = 0;
        command->GetId(&id);
        EXPECT_EQ(id, QuonIdOf(kFileCommandGroup, row.number));
        EXPECT_EQ(TextOf(&IQuonCommand::GetMenuPath, command).ToU16String(), row.path);
        EXPECT_EQ(TextOf(&IQuonCommand::GetMenuText, command).ToU16String(), row.menu);
        Kel::String status, tip;
        // Status and tip texts come from the registry by menu id, while the other properties are
        // read from the command itself.
        registry->GetStatusText(MenuIdOf(command), status.OutArg());
        registry->GetToolTipText(MenuIdOf(command), tip.OutArg());
        EXPECT_EQ(status.ToU16String(), row.status);
        EXPECT_EQ(tip.ToU16String(), row.tip);
        ULONG packed = 0;
        command->GetKey(&packed);
        EXPECT_EQ(KeyCombination::FromPacked(packed), row.key);
        CommandBitmapHandle image = nullptr;
        Kel::String toolbar, placement;
        command->GetToolbarInfo(&image, toolbar.OutArg(), placement.OutArg());
        EXPECT_EQ(image != nullptr, row.image);
        EXPECT_EQ(placement.ToU16String(), row.placement);
        ULONG flags = 0;
        command->GetFlags(&flags);
        // Compares the low byte alone; higher bits may be set without failing the row.
        EXPECT_EQ(flags & 0xFF, row.flags);
    }
}

TEST_F(ManagerTest, TheFileCommandsRunTheFileOperationsAndFollowSamplingAndTheDocuments)
{
    IQuonCommandClass* registry = GetCommandRegistry();
    ASSERT_NE(registry, nullptr);
    // Asks the registry as a menu would before it opens. Each question gets a fresh enabler, so no
    // answer carries over from the one before.
    const auto enabled = [&](uint16_t number) {
        Kel::COMPtr<Quon::CommandEnabler> state;
        state.Attach(new Quon::CommandEnabler);
        state->AddRef();
        EXPECT_EQ(registry->EnableMenuCommand(MenuIdOf(manager->FileCommand(number)), state.get()), S_OK);
        return state->IsEnabled();
    };
    EXPECT_TRUE(enabled(kFileNewNumber));
    EXPECT_FALSE(enabled(kFileSaveNumber));
    EXPECT_FALSE(enabled(kFileCloseNumber));

    // New makes a recording through the window layer's New.
    ASSERT_EQ(registry->DoMenuCommand(MenuIdOf(manager->FileCommand(kFileNewNumber))), S_OK);
    ASSERT_EQ(manager->GetDocumentCount(), 1);
    auto* document = dynamic_cast<DKymarDocument*>(manager->GetDocuments().front());
    ASSERT_NE(document, nullptr);
    // Making a document does not make it the active one here. Save and Save As follow the active
    // document, so it is named before they are checked.
    manager->AddTopLevelDocument(document->GetIDocument());
    EXPECT_TRUE(enabled(kFileSaveNumber));
    EXPECT_TRUE(enabled(kFileSaveAsNumber));

    // Save goes to the document's side, which saves it under its name.
    const fs::path file = PathOf("saved.kelkym");
    document->GetMemData()->AppendSegment(::recording_test::SegmentOf(50, 2, 0, kRecordStart));
    document->GetMemData()->RebuildSegmentInfo();
    ASSERT_TRUE(document->SaveAsFile(PathText(file), false, 0, 0));
    // The file exists since the SaveAsFile above, so the mark going back to clean is the sign that
    // the command saved.
    document->SetDirty(true);
    ASSERT_EQ(registry->DoMenuCommand(MenuIdOf(manager->FileCommand(kFileSaveNumber))), S_OK);
    EXPECT_FALSE(document->IsDirty());
    EXPECT_TRUE(fs::exists(file));

    host.sampling = true;
    host.rate = kMaxSamplingRateForSaving + 1;
    EXPECT_FALSE(enabled(kFileNewNumber));
    EXPECT_FALSE(enabled(kFileOpenNumber));
    EXPECT_FALSE(enabled(kFileSaveAsNumber));
    host.rate = kMaxSamplingRateForSaving;
    EXPECT_TRUE(enabled(kFileSaveNumber));
}

TEST(FileCommands, LeaveTheRegistryWithTheirManager)
{
    // This test stands outside the fixture, so it sets up the framework itself and builds its
    // manager in an inner scope, whose end is the moment under test. The menu id is kept outside
    // to ask about it afterwards.
    SetUpFramework();
    ULONG menuId = 0;
    {
        KymarDocMan manager;
        ASSERT_NE(manager.FileCommand(kFileOpenNumber), nullptr);
        menuId = MenuIdOf(manager.FileCommand(kFileOpenNumber));
        EXPECT_EQ(GetCommandRegistry()->IsFreeMenuId(menuId), 0);
    }
    EXPECT_EQ(GetCommandRegistry()->IsFreeMenuId(menuId), 1);
    // Running the id of a command that has left must fail in the registry and not reach the
    // manager that is gone.
    EXPECT_EQ(GetCommandRegistry()->DoMenuCommand(menuId), E_FAIL);
}

// ---- the handler tree ----------------------------------------------------------------------

using Log = std::vector<std::string>;
constexpr DynId kTreeFamily = 0x9102;
// A function and not a constant, because the event table entry below is given its address.
TQuonId TreeMessageId() { return Quon::MakeQuonId(kTreeFamily, 1); }
constexpr TQuonId kChartType = 0x91030001;

// A view of a recording as the handler tree sees it: it logs the messages it is offered.
class TreeView final : public TView, public ViewMessageHandler {
    QUON_DECLARE_EVENT_TABLE()
public:
    // The view belongs to the document as a TView and hangs under that document's handler for
    // messages, which the manager supplies. The log is held by reference, so it must outlive the
    // view.
    TreeView(KymarDocMan& manager, TDocument& document, std::string name, Log& log)
        : TView(document), ViewMessageHandler(manager.GetDocumentHandler(document), kChartType),
          m_name(std::move(name)), m_log(log)
    {
    }
    const char16_t* GetViewName() override { return u"Chart"; }
    void Activate() override { MakeActive(); }
    long OnMessage(IMessage*)
    {
        m_log.push_back(m_name);
        return 1; // seen, passed on
    }

private:
    std::string m_name;
    Log& m_log;
};

// One entry takes any message of the family, so the number within the family does not matter.
QUON_BEGIN_EVENT_TABLE(TreeView, ViewMessageHandler)
Quon::MessageEntry<&TreeView::OnMessage>(&TreeMessageId, Quon::kMessageAnyInFamily),
QUON_END_EVENT_TABLE(TreeView, ViewMessageHandler)

class HandlerTree : public ManagerTestBase {
protected:
    // Sent to the manager's handler, as the main window sends its messages.
    Log Deliver(ULONG flags, ULONG instance = 0)
    {
        // Emptied first, so the result holds the views reached by this one message, in the order
        // they were reached.
        log.clear();
        auto message = windows_test::MakeAddressed(TreeMessageId(), flags, kChartType, instance);
        QuonMessageSender sender;
        sender.SendMessage(manager->GetMessageHandler(), message);
        return log;
    }
    // Shared by all views of a test. TearDown drops the manager, and the views with its documents,
    // before this member goes.
    Log log;
};

TEST_F(HandlerTree, RecordingViewsAreReachedThroughTheManagerByTypeAndNumberAndTheActiveOne)
{
    DKymarDocument* first = NewRecording();
    DKymarDocument* second = NewRecording();
    ASSERT_TRUE(first && second);
    auto* a1 = new TreeView(*manager, *first, "a1", log);
    auto* a2 = new TreeView(*manager, *first, "a2", log);
    auto* b1 = new TreeView(*manager, *second, "b1", log);
    EXPECT_EQ(a1->Document(), manager->GetDocumentHandler(*first));
    // Numbers count within one document and one view type: a2 is the second chart of the first
    // recording, while b1 starts again at 1 in the second. A message for number 1 therefore
    // reaches a view in each.
    EXPECT_EQ(a2->InstanceNumber(), 2);
    EXPECT_EQ(Deliver(Quon::kMsgFlagViewSpecific, 2), Log{"a2"});
    EXPECT_EQ(Deliver(Quon::kMsgFlagViewSpecific, 1), (Log{"a1", "b1"}));

    // Closing a view renumbers the rest of its type.
    delete a1;
    EXPECT_EQ(a2->InstanceNumber(), 1);
    EXPECT_EQ(Deliver(Quon::kMsgFlagViewSpecific, 1), (Log{"a2", "b1"}));
    EXPECT_EQ(Deliver(Quon::kMsgFlagViewSpecific, 2), Log{});

    b1->Activate();
    // Activating a view makes its document the active one as well.
    EXPECT_EQ(DocumentMessageHandler::ActiveDocument(), manager->GetDocumentHandler(*second));
    EXPECT_EQ(Deliver(Quon::kMsgFlagActiveView), Log{"b1"});

    // A closed document takes its handler and views along, the active ones too.
    ASSERT_TRUE(manager->CloseDocumentOf(second));
    EXPECT_EQ(DocumentMessageHandler::ActiveDocument(), nullptr);
    EXPECT_EQ(ViewMessageHandler::ActiveView(), nullptr);
    // Without flags the message goes to every view; a2 is the last one left.
    EXPECT_EQ(Deliver(0), Log{"a2"});
    EXPECT_EQ(Deliver(Quon::kMsgFlagActiveView), Log{});
}

} // namespace
