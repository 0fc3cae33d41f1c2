/*
 * Checks saving a document in a chosen file format and making numbered, dated or timed copies of
 * it. The fixture opens a one-segment recording and adds a fake module writer behind the built-in
 * file types, so that Save can reach both kinds through their format ids. The fake writes a file
 * even when it reports failure, which shows whether a failed save can touch the target. Results
 * are read from a separate copies folder, the message boxes and the save notifications. The file
 * type list, selection source and options asker are shared by the whole program, so SetUp resets
 * them for each test.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "app/documents/datainfo/DocumentSaving.h"
#include "app/documents/datainfo/FileDescriptors.h"
#include "app/documents/recording/DocManAccess.h"
#include "app/documents/recording/TextExport.h"
#include "app/documents/recording/tests/RecordingDocumentFixture.h"
#include "platform/resource/Resource.h"

namespace recording_test {
namespace {

// Binary mode keeps the bytes unchanged for comparison. A file that cannot be opened gives an
// empty string, just like an empty file.
std::string Contents(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Replaces any earlier content. The temporary stream closes at the end of the statement, so the
// file is complete when the function returns.
void Write(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::vector<std::string> FileNames(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // A directory iterator promises no order, so the names are sorted to make comparisons stable.
    std::sort(names.begin(), names.end());
    return names;
}

// A module's writer of its own file type: writes its text at the path it is given, or fails.
class FakeWriter final : public SingleThreadComObject<IDocFileDescr, IFileSaveAsClass2> {
public:
    static constexpr TQuonId kFormat = 0x7F030001;

    HRESULT GetExtension(IAutoKelString** text) override { return Hand(u"mod", text); }
    HRESULT GetDescription(IAutoKelString** text) override { return Hand(u"Module file", text); }
    HRESULT GetCapabilities(int32_t* capabilities) override { return *capabilities = 2, S_OK; }
    HRESULT GetFormatClassId(TQuonId* id) override { return *id = kFormat, S_OK; }
    HRESULT GetScopes(int32_t* scopes) override { return *scopes = 3, S_OK; }
    HRESULT SaveAs(ISubject*, const char16_t* path, int32_t kind, ULONG flags, IDocument*) override
    {
        // Keeps the arguments for the test, then writes the file before returning result. A
        // failing writer therefore always leaves output behind that the caller must not let reach
        // the target.
        writtenPath = path;
        writtenKind = kind;
        writtenFlags = flags;
        std::ofstream(std::string(Kel::String(std::u16string_view(path)).NarrowText()), std::ios::binary) << "partial";
        return result;
    }

    std::u16string writtenPath;
    int32_t writtenKind = 0;
    ULONG writtenFlags = 0;
    HRESULT result = S_OK;

private:
    static HRESULT Hand(const char16_t* text, IAutoKelString** out)
    {
        // The local string lets go of its text object on return, so the extra AddRef gives the
        // caller a reference of its own to release.
        const Kel::String value(text);
        *out = value.Interface();
        (*out)->AddRef();
        return S_OK;
    }
};

class FakeHost final : public DocumentHostAccess {
public:
    bool ApplicationCanPrint() override { return false; }
    bool IsAnyUnitSampling() override { return sampling; }
    double TotalSamplingRate() override { return rate; }
    bool sampling = false;
    double rate = 0;
};

class DocumentSavingTest : public RecordingDocumentTest {
protected:
    void SetUp() override
    {
        RecordingDocumentTest::SetUp();
        // Empties the shared list first, so the built-in types are added once and the fake writer
        // follows them.
        ReleaseDocumentGlobals();
        AddBuiltInFileDescriptors();
        writer.Attach(new FakeWriter);
        TheDocumentGlobals().fileDescriptors.emplace_back(static_cast<IDocFileDescr*>(writer.get()));
        // Without a source, no selection can be found, which the failure table below relies on.
        SetSelectionSource(nullptr);
        SetTextOptionsAsker(nullptr);
        const fs::path source = PathOf("trial.kelkym");
        SaveRecording(source, {SegmentOf(40, 2, 0, kRecordStart)});
        document = OpenDocument(source);
        // Kept apart from trial.kelkym, so that listing this folder shows only what a save left
        // there.
        m_copies = m_folder.Path() / "copies";
        fs::create_directory(m_copies);
    }
    void TearDown() override
    {
        // The document goes first, while the globals and the base fixture it was opened with still
        // exist.
        document.reset();
        ReleaseDocumentGlobals();
        RecordingDocumentTest::TearDown();
    }

    HRESULT Save(const fs::path& path, TQuonId format, int32_t kind = kSaveWhole, SaveNotifications* notify = nullptr)
    {
        // Looks the descriptor up by id, the same way for built-in types and the fake, and keeps
        // dialogs off so that a test cannot stop to wait for input.
        return SaveDocumentInFormat(*document, PathText(path), kind, kSaveWithoutDialogs, FindFileDescriptor(format),
                                    notify);
    }

    // The same object that the descriptor list holds, kept here so a test can choose its result
    // and read what it was passed.
    Kel::COMPtr<FakeWriter> writer;
    std::unique_ptr<DKymarDocument> document;
    fs::path m_copies;
};

TEST_F(DocumentSavingTest, AModuleWriterReplacesTheFileOnlyWhenItSucceeds)
{
    const fs::path target = m_copies / "out.mod";
    // Old content that must survive the failed save and give way to the successful one.
    Write(target, "previous");
    std::vector<std::string> events;
    SaveNotifications notify;
    notify.began = [&](const Kel::String&, int32_t kind, TQuonId format) {
        events.push_back("began " + std::to_string(kind) + (format == FakeWriter::kFormat ? " mod" : " ?"));
    };
    notify.ended = [&](const Kel::String&, HRESULT hr, const Kel::String&) {
        events.push_back(hr == S_OK ? "ended ok" : "ended failed");
    };

    writer->result = E_FAIL;
    // The writer's plain E_FAIL comes back as kSaveReported, because the user has been told by the
    // one box counted below.
    EXPECT_EQ(Save(target, FakeWriter::kFormat, kSaveSelection, &notify), kSaveReported);
    EXPECT_EQ(Contents(target), "previous");
    // Only the target remains: the file the writer made under its other path must be gone after a
    // failure as well as after a success.
    EXPECT_EQ(FileNames(m_copies), std::vector<std::string>{"out.mod"});
    EXPECT_NE(writer->writtenPath, PathText(target).View());
    EXPECT_EQ(writer->writtenKind, kSaveSelection);
    EXPECT_EQ(writer->writtenFlags, kSaveWithoutDialogs);
    ASSERT_EQ(boxes.size(), 1u);

    writer->result = S_OK;
    EXPECT_EQ(Save(target, FakeWriter::kFormat, kSaveWhole, &notify), S_OK);
    EXPECT_EQ(Contents(target), "partial");
    EXPECT_EQ(FileNames(m_copies), std::vector<std::string>{"out.mod"});
    // Selection prints as 2 and whole as 1. Each began has its ended, also when the writer fails,
    // so a listener can rely on the pair.
    EXPECT_EQ(events, (std::vector<std::string>{"began 2 mod", "ended failed", "began 1 mod", "ended ok"}));
    EXPECT_EQ(boxes.size(), 1u);
}

TEST_F(DocumentSavingTest, FailuresAreReportedOnceAndSilentOnesNot)
{
    struct Case {
        const char* name;
        TQuonId format;
        int32_t kind;
        HRESULT writerResult;
        HRESULT expected;
        size_t boxCount;
    };
    // The first three cases use built-in formats, so writerResult plays no part; they fail for
    // want of a selection or a Data Pad and show one box. In the last three the writer's own code
    // comes back unchanged and no box appears.
    const Case cases[] = {
        {"no selection to save as data", SaveFormatIdData(), kSaveSelection, S_OK, kSaveReported, 1},
        {"no selection to save as text", SaveFormatIdText(), kSaveSelection, S_OK, kSaveReported, 1},
        {"Data Pad file without the Data Pad", SaveFormatIdDataPadWorkbook(), kSaveWhole, S_OK, kSaveReported, 1},
        {"writer cancelled", FakeWriter::kFormat, kSaveWhole, kSaveAborted, kSaveAborted, 0},
        {"writer reported itself", FakeWriter::kFormat, kSaveWhole, kSaveReported, kSaveReported, 0},
        {"writer silent failure", FakeWriter::kFormat, kSaveWhole, kSaveSilent, kSaveSilent, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Emptied in each round, so boxCount holds for one case alone.
        boxes.clear();
        writer->result = c.writerResult;
        const fs::path target = m_copies / "out";
        EXPECT_EQ(Save(target, c.format, c.kind), c.expected);
        EXPECT_EQ(boxes.size(), c.boxCount);
        // Matters most for the writer cases, where the fake did write a file before it returned
        // its failure.
        EXPECT_FALSE(fs::exists(target));
    }
    boxes.clear();
}

TEST_F(DocumentSavingTest, SavedTextTypeAndDataTypeAreReadable)
{
    ASSERT_EQ(Save(m_copies / "whole.txt", SaveFormatIdText()), S_OK);
    EXPECT_FALSE(Contents(m_copies / "whole.txt").empty());

    // Assigns the selection and then returns true to say there is one. The range from 5 to 15
    // becomes a single segment of 15 - 5 = 10 ticks in the saved part.
    SetSelectionSource([](DKymarDocument&, DocumentSelection& s) { return s = {5, 15, 0x3}, true; });
    ASSERT_EQ(Save(m_copies / "part.kelkym", SaveFormatIdData(), kSaveSelection), S_OK);
    SetSelectionSource(nullptr);
    auto part = OpenDocument(m_copies / "part.kelkym");
    ASSERT_EQ(part->GetMemData()->Segments().size(), 1u);
    EXPECT_EQ(part->GetMemData()->Segments()[0]->m_info.length, 10u);
}

TEST_F(DocumentSavingTest, GeneratedNamesSkipTakenOnesAndHoldNoSlashOrColon)
{
    TimeDate now;
    now.FromDateTimeZone(3, 7, 2026, 12, 30, 5, 0);
    std::string date = now.FormatDate(false, false).NarrowText();
    // The date text may contain slashes, which cannot stand in a file name, so the expected name
    // has dashes in their place.
    std::replace(date.begin(), date.end(), '/', '-');
    const Kel::String folder = PathText(m_copies);

    Write(m_copies / "base1.kelkym", "");
    int32_t counter = 0;
    // With counter at 0 the first candidate is base1, which exists, so base2 is returned and
    // counter moves to 2. The call only finds a name; it does not create the file.
    EXPECT_EQ(GeneratedCopyPath(folder, Kel::String(u"base"), Kel::String(u"kelkym"), kCopyNumbered, counter, now),
              PathText(m_copies / "base2.kelkym"));
    EXPECT_EQ(counter, 2);

    const Kel::String dated =
        GeneratedCopyPath(folder, Kel::String(u"base"), Kel::String(u"kelkym"), kCopyDate, counter, now);
    EXPECT_EQ(dated, PathText(m_copies / ("base" + date + ".kelkym")));
    // Takes the plain dated name, so the next call has to add a number after a space.
    Write(m_copies / ("base" + date + ".kelkym"), "");
    EXPECT_EQ(GeneratedCopyPath(folder, Kel::String(u"base"), Kel::String(u"kelkym"), kCopyDate, counter, now),
              PathText(m_copies / ("base" + date + " 1.kelkym")));

    const std::string timed =
        GeneratedCopyPath(folder, Kel::String(u"base"), Kel::String(), kCopyTime, counter, now).NarrowText();
    // Only the file name is searched, as the folder part contains separators of its own. The time
    // appears as 12;30;05, with semicolons where colons would be.
    const std::string name = fs::path(timed).filename().string();
    EXPECT_NE(name.find("12;30;05"), std::string::npos) << name;
    EXPECT_EQ(name.find_first_of("/:\\"), std::string::npos) << name;
    // Dated and timed names leave the counter of the numbered copies alone.
    EXPECT_EQ(counter, 2);
}

TEST_F(DocumentSavingTest, SaveCopyWritesUnderTheNextNameInTheFolderItMakes)
{
    TimeDate now;
    now.FromDateTimeZone(3, 7, 2026, 12, 30, 5, 0);
    FakeHost host;
    int32_t counter = 0;
    // The folder sub does not exist yet, and run is the base name to which the numbers are added.
    const Kel::String path = PathText(m_copies / "sub" / "run.kelkym");
    SaveCopy(*document, path, SaveFormatIdData(), kCopyNumbered, counter, &host, now);
    // The counter carries over from the first call, so this copy becomes run2 and run1 is kept.
    SaveCopy(*document, path, SaveFormatIdData(), kCopyNumbered, counter, &host, now);
    EXPECT_EQ(FileNames(m_copies / "sub"), (std::vector<std::string>{"run1.kelkym", "run2.kelkym"}));
    EXPECT_EQ(OpenDocument(m_copies / "sub" / "run2.kelkym")->GetMemData()->Segments().size(), 1u);

    // Too fast to save: a message and no file; an unknown file type: nothing at all.
    host.sampling = true;
    host.rate = 4000;
    SaveCopy(*document, path, SaveFormatIdData(), kCopyNumbered, counter, &host, now);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, Kel::String(resource::LoadText(resource::ProgramModule(), kIdsSamplingTooFastToSave)));
    host.rate = 3201;
    // The host is still sampling here, yet an unknown format adds neither a box nor a file, so
    // both counts stay as they were.
    SaveCopy(*document, path, 0x7F7F0001, kCopyNumbered, counter, &host, now);
    EXPECT_EQ(FileNames(m_copies / "sub").size(), 2u);
    EXPECT_EQ(boxes.size(), 1u);
    boxes.clear();
}

} // namespace
} // namespace recording_test
