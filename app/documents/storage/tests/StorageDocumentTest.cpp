/*
 * Runs the storage documents through saving, failing, reverting, attaching and reading, on real
 * files in a scratch folder, on storages in memory and on a provider that keeps its files in a
 * map. The cases share TextDocument: a commit reaches its Save, which writes m_text into the
 * stream "Data", and ReadText reads that stream back from the storage the document holds at that
 * moment. A save is made to fail through m_failure or by a volume that is too small. The cases
 * then compare the bytes of the old file and the names in its folder with what was there before.
 */
#include "app/documents/storage/StorageDocument.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "app/documents/compound/KelStg.h"
#include "base/errors/Errors.h"
#include "platform/com/CodePage.h"
#include "platform/testing/ChildProcess.h"
#include "platform/testing/ScratchVolume.h"
#include "platform/testing/TempFolder.h"

namespace {

namespace fs = std::filesystem;
using StaticOWL::DocumentModeOf;
using StaticOWL::StorageModeOf;

// A file that cannot be opened gives an empty vector, the same as an empty file, so the result
// alone does not tell the two apart.
std::vector<char> FileBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The order of a directory_iterator is unspecified, so the names are sorted before they are
// compared with an expected list. Subfolders are listed by name but not entered.
std::vector<std::string> FolderNames(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Turns each byte into one UTF-16 unit without decoding UTF-8, so it holds for ASCII paths only.
std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// A document whose content is one stream "Data"; its save can fail after writing part of
// the content, or end the process there.
class TextDocument : public KelStorageDoc {
public:
    using KelStorageDoc::KelStorageDoc;
    // AfterPart makes Save return STG_E_MEDIUMFULL after the first write; Exit ends the whole
    // process there with code 9.
    enum class Failure { None, AfterPart, Exit };

    std::string m_text;
    // How often Save writes m_text, so that a stream much larger than the string can be made: 64
    // rounds of 64 KiB give 4 MiB.
    size_t m_repeat = 1;
    Failure m_failure = Failure::None;
    // Noted inside Save, because a test can look only after the commit, when a temporary file has
    // already been moved or removed.
    std::u16string m_fileWrittenBySave;

    // Stops at the first write that fails and returns its result, which the commit has to turn
    // into a failed save. The injected failures are looked at in the first round only, so they
    // need m_repeat to be at least 1.
    HRESULT Save(IStorage* storage, BOOL, ULONG, BOOL) override
    {
        if (!storage)
            return E_POINTER;
        m_fileWrittenBySave = GetSaveFileName().ToU16String();
        IStream* stream = nullptr;
        // STGM_CREATE replaces a stream of the same name, so content from an earlier save cannot
        // remain behind shorter new text.
        HRESULT hr = storage->CreateStream(u"Data", STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0, &stream);
        if (FAILED(hr))
            return hr;
        for (size_t i = 0; i < m_repeat && SUCCEEDED(hr); ++i) {
            hr = stream->Write(m_text.data(), ULONG(m_text.size()), nullptr);
            // The commit pushes the partial content out before the process ends. _exit runs no
            // destructors, so neither the document nor the storage gets a chance to tidy up, as in
            // a real kill.
            if (i == 0 && m_failure == Failure::Exit) {
                storage->Commit(STGC_DEFAULT);
                ::_exit(9);
            }
            // This path leaves before the common release below, so it has to release the stream
            // itself.
            if (i == 0 && m_failure == Failure::AfterPart) {
                stream->Release();
                return STG_E_MEDIUMFULL;
            }
        }
        stream->Release();
        return hr;
    }

    // Back on the document's file after a save, as the recording document does.
    void ReopenOnBlockFile(bool) override { KelTStorageDocument::Open(ofReadWrite | ofNoCreate, nullptr); }

    std::string ReadText()
    {
        IStream* stream = nullptr;
        if (!GetStorage() || FAILED(GetStorage()->OpenStream(u"Data", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0,
                                                             &stream)))
            return "<none>";
        std::string text;
        char buffer[256];
        ULONG read = 0;
        // A read at the end of the stream can succeed with no bytes, so the count ends the loop as
        // well as a failure does. With full reads, 600 bytes arrive as 256, 256 and 88, and the
        // fourth read gives 0.
        while (SUCCEEDED(stream->Read(buffer, sizeof buffer, &read)) && read)
            text.append(buffer, read);
        stream->Release();
        return text;
    }
};

// Makes a document file with the text and leaves the document open on it.
void MakeFile(TextDocument& document, const std::u16string& path, const std::string& text)
{
    document.SetDocPath(path.c_str());
    document.InitDoc();
    document.m_text = text;
    // Forced, because assigning m_text does not tell the document that anything has changed.
    document.Commit(true);
}

TEST(StorageModes, ConvertBothWays)
{
    struct Case {
        int document;
        DWORD storage;
    };
    // The document's share modes name what others may still do, the storage's what they are
    // denied: shRead pairs with STGM_SHARE_DENY_WRITE and shWrite with STGM_SHARE_DENY_READ. Each
    // row is used in both directions, so a row must lose nothing on the way there or back.
    const Case cases[] = {
        {ofRead | shRead, STGM_READ | STGM_SHARE_DENY_WRITE},
        {ofReadWrite | shReadWrite, STGM_READWRITE | STGM_SHARE_DENY_NONE},
        {ofReadWrite | shNone | ofTransacted, STGM_READWRITE | STGM_SHARE_EXCLUSIVE | STGM_TRANSACTED},
        {ofWrite | shWrite | ofTemporary, STGM_WRITE | STGM_SHARE_DENY_READ | STGM_DELETEONRELEASE},
        {ofRead | shCompat | ofPriority | ofPreserve, STGM_READ | STGM_PRIORITY | 0x20000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StorageModeOf(c.document), c.storage) << std::hex << c.document;
        EXPECT_EQ(DocumentModeOf(c.storage), c.document) << std::hex << c.storage;
    }
}

class StorageDocumentTest : public ::testing::Test {
protected:
    // Members are initialised in the order of declaration: m_file is built from m_folder and
    // m_path from m_file, so the three must stay in this order. Each test gets a fixture, and so a
    // folder, of its own.
    TempFolder m_folder;
    fs::path m_file = m_folder / "recording.kelkym";
    std::u16string m_path = Wide(m_file.string());
};

// With no file at the target there is nothing to preserve, so the name seen inside Save is the
// target itself and not a temporary one.
TEST_F(StorageDocumentTest, NewDocumentWritesItsTargetDirectly)
{
    TextDocument document;
    MakeFile(document, m_path, "first");
    EXPECT_EQ(document.m_fileWrittenBySave, m_path);
    EXPECT_EQ(FolderNames(m_folder.Path()), std::vector<std::string>{"recording.kelkym"});
    EXPECT_EQ(document.ReadText(), "first");
}

TEST_F(StorageDocumentTest, SavingOverItsOwnFileGoesThroughAKymFileBesideIt)
{
    TextDocument document;
    MakeFile(document, m_path, "first");
    document.m_text = "second, longer than the first";
    document.Commit(true);
    EXPECT_EQ(document.ReadText(), "second, longer than the first");
    document.Close();

    // The second save has overwritten the name noted by the first, so this is the file that was
    // written beside the original.
    const fs::path written(std::string(document.m_fileWrittenBySave.begin(), document.m_fileWrittenBySave.end()));
    EXPECT_EQ(written.parent_path(), m_folder.Path());
    // rfind with position 0 can match only at the start, which makes this a test for the prefix.
    EXPECT_EQ(written.filename().string().rfind("KYM", 0), 0u) << written;
    EXPECT_EQ(FolderNames(m_folder.Path()), std::vector<std::string>{"recording.kelkym"});

    // A second document reads the file from disk, which shows that the new content arrived under
    // the old name and not only in the first document's storage.
    TextDocument reader;
    reader.SetDocPath(m_path.c_str());
    ASSERT_TRUE(reader.Open(ofRead, nullptr));
    EXPECT_EQ(reader.ReadText(), "second, longer than the first");
}

TEST_F(StorageDocumentTest, FailedSaveKeepsTheOldFileAndLeavesNoTemporaryFile)
{
    TextDocument document;
    MakeFile(document, m_path, "kept");
    const std::vector<char> before = FileBytes(m_file);

    document.m_text = "lost";
    document.m_failure = TextDocument::Failure::AfterPart;
    EXPECT_THROW(document.Commit(true), XKel);

    EXPECT_EQ(FileBytes(m_file), before);
    EXPECT_EQ(FolderNames(m_folder.Path()), std::vector<std::string>{"recording.kelkym"});
    // The document is back on its old storage after the failure, although m_text still holds the
    // text that was not saved.
    EXPECT_EQ(document.ReadText(), "kept");
}

// The document never opens the file at its target, and that file is not even a storage. Its bytes
// must survive a failed save all the same.
TEST_F(StorageDocumentTest, SaveOverAnotherExistingFileKeepsItUntilTheNewOneIsComplete)
{
    std::ofstream(m_file, std::ios::binary) << "someone else's file";
    const std::vector<char> before = FileBytes(m_file);
    TextDocument document;
    document.SetDocPath(m_path.c_str());
    document.m_text = "new";
    document.m_failure = TextDocument::Failure::AfterPart;
    EXPECT_THROW(document.Commit(true), XKel);
    EXPECT_EQ(FileBytes(m_file), before);
    EXPECT_EQ(FolderNames(m_folder.Path()), std::vector<std::string>{"recording.kelkym"});
}

TEST_F(StorageDocumentTest, KilledSaveLeavesTheOldFileAsItWas)
{
    {
        TextDocument document;
        MakeFile(document, m_path, "kept");
    }
    const std::vector<char> before = FileBytes(m_file);
    // Save ends its process in this case, so the commit runs in a child. Code 9 shows that the
    // save got as far as the injected exit; a returned text means that it did not.
    ChildOutcome outcome = RunInChild([&]() -> std::string {
        TextDocument document;
        document.SetDocPath(m_path.c_str());
        document.InitDoc();
        if (!document.Open(ofReadWrite | ofNoCreate, nullptr))
            return "cannot open";
        // Far longer than "kept", so that writing into the old file would show in its length as
        // well as in its bytes.
        document.m_text = std::string(100000, 'x');
        document.m_failure = TextDocument::Failure::Exit;
        document.Commit(true);
        return "the save did not stop";
    });
    EXPECT_EQ(outcome.code, 9) << outcome.message;
    // The document's own file was open for writing while the new file was written: it is
    // neither changed nor lengthened.
    EXPECT_EQ(FileBytes(m_file), before);
    TextDocument reader;
    reader.SetDocPath(m_path.c_str());
    ASSERT_TRUE(reader.Open(ofRead, nullptr));
    EXPECT_EQ(reader.ReadText(), "kept");
}

TEST_F(StorageDocumentTest, AnUnreadableFileIsToldForWhatItIs)
{
    {
        // A file of the program's own format with a stream of some clusters.
        IStorage* storage = nullptr;
        ASSERT_EQ(KelStgCreateDocfile(m_path.c_str(), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, &storage),
                  S_OK);
        IStream* stream = nullptr;
        ASSERT_EQ(storage->CreateStream(u"Blocks_0", STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0, &stream),
                  S_OK);
        const std::string bytes(5000, 'x');
        ULONG written = 0;
        EXPECT_EQ(stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written), S_OK);
        stream->Release();
        EXPECT_EQ(storage->Commit(STGC_DEFAULT), S_OK);
        storage->Release();
    }
    const std::vector<char> whole = FileBytes(m_file);
    // The cut case below keeps the first 3,000 bytes, so the whole file has to be longer than that
    // for anything to be missing.
    ASSERT_GT(whole.size(), 5000u);
    // The unnamed ofstream is destroyed at the end of its statement, so the file is flushed and
    // closed before its path is handed to the code that reads it.
    auto write = [&](const char* name, const std::string& bytes) {
        const fs::path path = m_folder / name;
        std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return Kel::String(Wide(path.string()).c_str());
    };
    const std::string kept(whole.begin(), whole.end());
    fs::create_directory(m_folder / "folder.kelkym");
    // Null words mean that no reason is expected, as for the intact file and for one that does not
    // exist.
    struct Case {
        Kel::String path;
        const char16_t* words;
    };
    // The text expected for the cut file stops before the second size, since that follows from the
    // file's own map. The truncation check after the loop takes the cut file by its index, 2, so
    // new rows belong after it.
    const Case cases[] = {
        {write("empty.kelkym", ""), u"The file is empty"},
        {write("text.kelkym", "Time\tChannel 1\n0\t1.5\n"), u"This is not a Kymar file."},
        {write("cut.kelkym", kept.substr(0, 3000)), u"it holds 3,000 bytes, but its contents say it has at least "},
        {Kel::String(Wide((m_folder / "folder.kelkym").string()).c_str()), u"is a folder, not a file."},
        {Kel::String(m_path.c_str()), nullptr},
        {Kel::String(Wide((m_folder / "missing.kelkym").string()).c_str()), nullptr},
    };
    for (const Case& c : cases) {
        const Kel::String why = UnreadableFileReason(c.path);
        if (!c.words)
            EXPECT_TRUE(why.IsEmpty()) << Utf16ToUtf8(why.View());
        else
            EXPECT_NE(why.View().find(c.words), std::u16string_view::npos) << Utf16ToUtf8(why.View());
    }
    EXPECT_TRUE(IsTruncatedDataFile(cases[2].path));
    EXPECT_FALSE(IsTruncatedDataFile(Kel::String(m_path.c_str())));
}

TEST(StorageDocumentFullDisk, SaveThatFillsTheDiskKeepsTheOldFile)
{
    // Here the failure comes from the volume itself and not from m_failure: 2 << 20 is 2 MiB, and
    // the old file has to survive a write that really runs out of room.
    ScratchVolumeOutcome run = RunOnScratchVolume(2 << 20, [](const fs::path& volume) -> std::string {
        const fs::path file = volume / "full.kelkym";
        const std::u16string path = Wide(file.string());
        TextDocument document;
        MakeFile(document, path, "kept");
        const std::vector<char> before = FileBytes(file);
        document.m_text = std::string(64 * 1024, 'y');
        document.m_repeat = 64; // 4 MiB on a 2 MiB volume
        // The exception is the expected outcome, so it is swallowed and the checks on the file and
        // the folder follow.
        try {
            document.Commit(true);
            return "the save reported success on a full disk";
        } catch (const XKel&) {
        }
        if (FileBytes(file) != before)
            return "the old file changed";
        if (FolderNames(volume) != std::vector<std::string>{"full.kelkym"})
            return "a temporary file was left";
        return "";
    });
    // A machine that cannot mount the scratch volume skips the test instead of failing it.
    if (!run.mounted)
        GTEST_SKIP() << run.message;
    EXPECT_EQ(run.message, "");
}

// On POSIX systems a rename over a file needs write permission for the folder, not for the file,
// so moving a new file into place would not be stopped by mode 0444. The save has to notice the
// read-only target itself.
TEST_F(StorageDocumentTest, SavingOverAReadOnlyFileReportsItAndLeavesIt)
{
    {
        TextDocument document;
        MakeFile(document, m_path, "read only");
    }
    ::chmod(m_file.c_str(), 0444);
    const std::vector<char> before = FileBytes(m_file);
    TextDocument document;
    document.SetDocPath(m_path.c_str());
    document.m_text = "replaced";
    try {
        document.Commit(true);
        ADD_FAILURE() << "no failure";
    } catch (const XKel& error) {
        EXPECT_EQ(error.Code(), HRESULT(0x80048210));
        Kel::String expected = StorageDocumentText(StorageDocumentTexts::kReadOnly);
        // Only the path and the word "read-only" are required, which leaves the rest of the
        // message free to change.
        const std::u16string message = error.Message().ToU16String();
        EXPECT_NE(message.find(m_path), std::u16string::npos) << error.what();
        EXPECT_NE(message.find(u"read-only"), std::u16string::npos) << error.what();
    }
    ::chmod(m_file.c_str(), 0644);
    EXPECT_EQ(FileBytes(m_file), before);
    EXPECT_EQ(FolderNames(m_folder.Path()), std::vector<std::string>{"recording.kelkym"});
}

TEST(StorageDocumentAttach, NamelessStorageGivesTwoBlanksAndNoTextInstance)
{
    // With a null handle and TRUE the lock bytes allocate their own memory and free it at the last
    // release. A storage on them has no file name, hence the blanks as the document path.
    ILockBytes* bytes = nullptr;
    ASSERT_EQ(CreateILockBytesOnHGlobal(nullptr, TRUE, &bytes), S_OK);
    IStorage* storage = nullptr;
    ASSERT_EQ(KelStgCreateDocfileOnILockBytes(bytes, STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, &storage),
              S_OK);
    TextDocument document;
    ASSERT_TRUE(document.AttachStorage(storage, true));
    EXPECT_EQ(document.GetDocPath(), u"  ");

    const int instance = document.FindProperty(u"IStorage Instance");
    EXPECT_EQ(instance, StaticOWL::KelTStorageDocument::IStorageInstance);
    // A text length above 0 asks for the property as text, which a storage pointer does not have,
    // so the result is 0. With length 0 the pointer itself is copied and its size returned.
    char16_t text[32] = {};
    EXPECT_EQ(document.GetProperty(instance, text, 32), 0);
    IStorage* held = nullptr;
    EXPECT_EQ(document.GetProperty(instance, &held, 0), int(sizeof held));
    EXPECT_EQ(held, storage);
    storage->Release();
    bytes->Release();
}

TEST(StorageDocumentAttach, AnAttachedOwnFormatStorageKeepsItsOpenMode)
{
    ILockBytes* bytes = nullptr;
    ASSERT_EQ(CreateILockBytesOnHGlobal(nullptr, TRUE, &bytes), S_OK);
    IStorage* storage = nullptr;
    ASSERT_EQ(KelStgCreateDocfileOnILockBytes(bytes, STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, &storage),
              S_OK);
    STATSTG stat{};
    ASSERT_EQ(storage->Stat(&stat, STATFLAG_DEFAULT), S_OK);
    // Stat with STATFLAG_DEFAULT leaves the name to the caller to free; CoTaskMemFree accepts
    // null, should a nameless storage give none.
    CoTaskMemFree(stat.pwcsName);
    // The mask keeps the access bits and the sharing bits (0x10 to 0x40) and drops others such as
    // STGM_CREATE, which say nothing about how the storage may be used.
    EXPECT_EQ(stat.grfMode & (STGM_READWRITE | STGM_WRITE | 0x70), DWORD(STGM_READWRITE | STGM_SHARE_EXCLUSIVE));

    TextDocument document;
    ASSERT_TRUE(document.AttachStorage(storage, true));
    // AttachStorage is given no mode, so the document has to derive its own from the storage:
    // read-write access, and shNone from STGM_SHARE_EXCLUSIVE.
    EXPECT_EQ(document.GetOpenMode() & ofReadWrite, ofReadWrite);
    EXPECT_EQ(document.GetOpenMode() & shMask, shNone);
    storage->Release();
    bytes->Release();
}

TEST_F(StorageDocumentTest, ChildDocumentLivesInASubStorageOfItsParent)
{
    TextDocument parent;
    MakeFile(parent, m_path, "parent");
    auto* part = new TextDocument(&parent); // the parent deletes it
    part->SetDocPath(u"Part");
    // Opened without ofNoCreate, so the missing sub-storage "Part" is created in the parent's
    // storage.
    ASSERT_TRUE(part->Open(ofReadWrite, nullptr));
    ASSERT_NE(part->GetStorage(), nullptr);
    // The child must let go of its sub-storage first: the parent's storage cannot open "Part"
    // again while another instance of it is still open.
    EXPECT_TRUE(part->ReleaseAndClose());
    EXPECT_EQ(part->GetStorage(), nullptr);

    IStorage* sub = nullptr;
    EXPECT_EQ(parent.GetStorage()->OpenStorage(u"Part", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0, &sub),
              S_OK);
    if (sub)
        sub->Release();
}

// A document that reads its text back when it is opened, and counts how often its children are
// reverted.
class ReadingDocument : public TextDocument {
public:
    using TextDocument::TextDocument;
    int m_reads = 0;
    // One entry for each revert, holding the clear flag it came with, so a test sees both that the
    // parent passed the call on and what it passed.
    std::vector<bool> m_childReverts;

    // Puts the stored text over m_text, so edits that were not saved disappear when a revert reads
    // the document.
    bool ReadDocument() override
    {
        ++m_reads;
        m_text = ReadText();
        return true;
    }
    bool Revert(bool clear) override
    {
        // A root document is reverted by the test itself; only calls that come down from a parent
        // are recorded.
        if (!IsRootDocument())
            m_childReverts.push_back(clear);
        return TextDocument::Revert(clear);
    }
};

class EventView final : public TView {
public:
    using TView::TView;
    std::vector<std::pair<UINT, LPARAM>> m_events;
    const char16_t* GetViewName() override { return u"Events"; }
    // Records the event and leaves the answer to TView, so watching does not change how the
    // notification ends.
    bool Notify(UINT event, LPARAM item, bool& answer) override
    {
        m_events.emplace_back(event, item);
        return TView::Notify(event, item, answer);
    }
};

TEST_F(StorageDocumentTest, RevertReadsTheFileAgainAndTellsChildrenAndViews)
{
    ReadingDocument document;
    MakeFile(document, m_path, "saved");
    auto* child = new ReadingDocument(&document); // the parent deletes it
    child->SetDocPath(u"Part");
    auto* view = new EventView(document); // the document deletes it

    struct Case {
        bool clear;
        int reads;
    };
    // Reverting reads the document again; clearing only drops the changes without reading.
    for (const Case& c : {Case{false, 1}, Case{true, 0}}) {
        document.m_text = "edited, not saved";
        document.SetDirty(true);
        // MakeFile and the previous round may already have left reads, reverts and events, so the
        // counts start afresh for each case.
        document.m_reads = 0;
        child->m_childReverts.clear();
        view->m_events.clear();

        EXPECT_TRUE(document.Revert(c.clear));
        EXPECT_EQ(document.m_reads, c.reads) << c.clear;
        if (!c.clear) {
            EXPECT_EQ(document.m_text, "saved");
        }
        // The cast selects the document's own dirty state, as opposed to the IsDirty(ULONG) of the
        // persistence interface.
        EXPECT_FALSE(static_cast<TDocument&>(document).IsDirty()) << c.clear;
        EXPECT_EQ(child->m_childReverts, std::vector<bool>{c.clear});
        // Other notifications may arrive during a revert, so only vnRevert events that carry this
        // round's flag are counted.
        const auto reverts = std::count_if(view->m_events.begin(), view->m_events.end(), [&](const auto& event) {
            return event.first == vnRevert && event.second == LPARAM(c.clear);
        });
        EXPECT_EQ(reverts, 1) << c.clear;
    }
    // The file itself is still what was saved.
    EXPECT_EQ(document.ReadText(), "saved");
}

// A provider of a foreign format that keeps its files in memory, by name.
class MemoryProvider final : public IStorageProvider {
public:
    struct Call {
        std::u16string operation;
        std::u16string name;
        TQuonId formatClass = 0;
        DWORD extra = 0;
    };
    std::vector<Call> calls;
    // Holds a reference to each file's bytes, so the content outlives the storage that wrote it
    // and can be opened again by name.
    std::map<std::u16string, Kel::COMPtr<ILockBytes>> files;

    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        *object = riid == IUnknown::iid || riid == IStorageProvider::iid ? this : nullptr;
        return *object ? S_OK : E_NOINTERFACE;
    }
    // Fixed counts, since the provider lives on the test's stack and must not be deleted by a
    // release.
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT ProviderOperation3() override { return E_NOTIMPL; }
    HRESULT ProviderOperation4() override { return E_NOTIMPL; }
    HRESULT ProviderOperation5() override { return E_NOTIMPL; }
    HRESULT QueryAvailability(IUnknown*, ULONG*) override { return E_NOTIMPL; }
    // Creating a name that exists drops the map's old bytes and starts with new ones. The map and
    // the caller then share the same lock bytes, so what is written through the caller's pointer
    // is what a later open finds.
    HRESULT CreateLockBytes(void* format, const OLECHAR* name, DWORD, DWORD extra, ILockBytes** out) override
    {
        calls.push_back({u"create", name, *static_cast<TQuonId*>(format), extra});
        Kel::COMPtr<ILockBytes>& bytes = files[name];
        bytes.Reset();
        HRESULT hr = CreateILockBytesOnHGlobal(nullptr, TRUE, bytes.ClearForOutput());
        return SUCCEEDED(hr) ? bytes.CopyTo(out) : hr;
    }
    // An open is given no format class, so 0 is recorded. An unknown name answers as a missing
    // file would.
    HRESULT OpenLockBytes(const OLECHAR* name, DWORD, DWORD extra, ILockBytes** out) override
    {
        calls.push_back({u"open", name, 0, extra});
        auto found = files.find(name);
        if (found == files.end())
            return STG_E_FILENOTFOUND;
        return found->second.CopyTo(out);
    }
};

class ForeignDocument final : public TextDocument {
public:
    // The base class returns 0; a class id other than 0 marks the format as foreign and sends its
    // files through the provider.
    TQuonId GetFormatClassId() override { return 0x00120003; }
};

TEST(StorageDocumentProvider, FilesOfAForeignFormatGoThroughTheProvider)
{
    // Declared before the document, so that it is destroyed after it and the document's pointer to
    // it stays valid to the end.
    MemoryProvider provider;
    ForeignDocument document;
    document.SetStorageProvider(&provider);
    ASSERT_EQ(document.GetStorageProvider(), static_cast<IUnknown*>(&provider));
    // The folder does not exist, so a save that went to the disk instead of the provider could not
    // succeed unnoticed.
    document.SetDocPath(u"/nowhere/foreign.dat");
    document.m_text = "through the provider";
    document.Commit(true);
    ASSERT_GE(provider.calls.size(), 2u);
    EXPECT_EQ(provider.calls[0].operation, u"create");
    EXPECT_EQ(provider.calls[0].name, u"/nowhere/foreign.dat");
    EXPECT_EQ(provider.calls[0].formatClass, 0x00120003u);
    // The document sets no shift of its own, so this is the default of m_clusterShift.
    EXPECT_EQ(provider.calls[0].extra, 10u) << "the cluster shift";
    // After the save the document goes back onto its file, and that too has to pass through the
    // provider.
    EXPECT_EQ(provider.calls[1].operation, u"open");
    EXPECT_EQ(document.ReadText(), "through the provider");
    EXPECT_FALSE(fs::exists("/nowhere/foreign.dat"));

}

TEST(StorageDocumentDataFile, AFileThatCannotBeOpenedIsReportedWithItsName)
{
    std::vector<Kel::String> shown;
    // Stands in for the message box, so the report is collected and no one has to answer it; 1 is
    // the button returned.
    auto previous = Kel::SetAppMessageBox([&shown](const Kel::MessageBoxCall& call) {
        shown.push_back(call.text);
        return 1;
    });
    IStorage* storage = nullptr;
    EXPECT_FALSE(OpenDataFileStorage(Kel::String(u"/nowhere/missing.kelkym"), &storage, nullptr));
    EXPECT_EQ(storage, nullptr);
    // The hook refers to the local vector, so the previous one is put back before the ASSERT below
    // can leave the function.
    Kel::SetAppMessageBox(previous);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].ToU16String().find(u"/nowhere/missing.kelkym"), std::u16string::npos) << shown[0].NarrowText();
}

} // namespace
