/*
 * A document attached to a manager with a buffer root keeps a storage of its own there, and these
 * tests follow that storage through opening, saving, closing and recovery. DocInfo ties it to a
 * file path, while FullMap and IncMap hold the block map and the log of later changes. Recovery is
 * staged by letting a changed document go without a save, opening its leftover storage by name and
 * handing it to the manager before the same file is opened again. Files to start from are saved
 * under a separate manager that is given no buffer root, so they leave no storage in the shared
 * one.
 */
#include <gtest/gtest.h>

#include "app/documents/recording/tests/RecordingDocumentFixture.h"
#include "base/persist/StorageStreams.h"
#include "app/editing/testing/StepAction.h"
#include "platform/com/ComObject.h"

namespace {

using namespace recording_test;

class DiskBufferTest : public RecordingDocumentTest {
protected:
    // The root has to exist before a test creates a document on this manager. A fatal failure here
    // keeps the test body from running, so the tests can use bufferRoot without checking it.
    void SetUp() override
    {
        RecordingDocumentTest::SetUp();
        ASSERT_EQ(KelStgCreateDocfile(PathText(PathOf("KymarDiskBufW.KelBuf")).c_str(),
                                      STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0,
                                      manager.bufferRoot.ClearForOutput()),
                  S_OK);
    }
    // The path that "DocInfo" names; fails when its header is not the data header.
    static std::u16string DocInfoPath(IStorage* buffer)
    {
        // The stream is read in sequence: the path comes first and the data header follows it, so
        // the two reads cannot change places.
        Kel::StorageBinInStream in(buffer, u"DocInfo");
        Kel::String path;
        EXPECT_EQ(in.ReadString(path), S_OK);
        EXPECT_NO_THROW(DataFile::CheckDataHeader(&in));
        return std::u16string(path.View());
    }
    // UINT64_MAX stands for a stream that cannot be opened, which the tests take as absent; an
    // existing but empty stream would give 0.
    static uint64_t StreamSize(IStorage* storage, const char16_t* name)
    {
        Kel::COMPtr<IStream> stream;
        if (FAILED(storage->OpenStream(name, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, stream.ClearForOutput())))
            return UINT64_MAX;
        STATSTG stat{};
        // Flag 1 is STATFLAG_NONAME: no name is allocated, so there is none to free afterwards.
        stream->Stat(&stat, 1);
        return stat.cbSize.QuadPart;
    }
};

TEST_F(DiskBufferTest, EachDocumentKeepsDocInfoAndRestartsItsMapsAfterEverySave)
{
    const fs::path path = PathOf("buffered.kelkym");
    {
        FakeDocMan plain;
        auto saver = std::make_unique<DKymarDocument>(&plain);
        ASSERT_TRUE(saver->InitDoc());
        saver->GetMemData()->AppendSegment(SegmentOf(100, 1, 0, kRecordStart));
        ASSERT_TRUE(saver->SaveAsFile(PathText(path), false, 0, 0));
    }
    auto document = OpenDocument(path);
    IStorage* buffer = document->GetBufferStorage();
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(DocInfoPath(buffer), std::u16string(PathText(path).View()));

    document->OpenBufferMaps();
    // This size is the baseline for a freshly started log. It is compared twice more, after the
    // second opening and after the first action that follows the save.
    const uint64_t firstIncMap = StreamSize(buffer, u"IncMap");
    ASSERT_NE(firstIncMap, UINT64_MAX);
    const uint64_t headerOnly = StreamSize(buffer, u"FullMap");
    // A second opening restarts the incremental log and states the whole map in the full one.
    document->OpenBufferMaps();
    EXPECT_EQ(StreamSize(buffer, u"IncMap"), firstIncMap);
    EXPECT_GT(StreamSize(buffer, u"FullMap"), headerOnly);

    document->SetDirty(true);
    ASSERT_TRUE(document->Commit(true));
    // After the save neither map stream can be opened any more, but DocInfo is still there and
    // names the same file.
    EXPECT_EQ(StreamSize(buffer, u"FullMap"), UINT64_MAX);
    EXPECT_EQ(StreamSize(buffer, u"IncMap"), UINT64_MAX);
    EXPECT_EQ(DocInfoPath(buffer), std::u16string(PathText(path).View()));
    // The save emptied the undo history; the next action reopens the map streams.
    EXPECT_FALSE(document->CanUndo());
    Kel::COMPtr<editing_test::StepAction> nothing = editing_test::NewStepAction();
    // An action that changes nothing is enough to bring the map streams back, and the log then has
    // its starting size again.
    nothing->changes = false;
    ASSERT_EQ(document->ExecuteAction(nothing.get()), S_OK);
    EXPECT_EQ(StreamSize(buffer, u"IncMap"), firstIncMap);
}

TEST_F(DiskBufferTest, UnsavedDocumentStaysInTheBufferUnlessClosedNormally)
{
    // Only the combination of unsaved changes and an abnormal close keeps the storage; a clean
    // document or a normal close removes it.
    struct Case {
        bool dirty;
        bool closingNormally;
        bool kept;
    } const cases[] = {{true, false, true}, {false, false, false}, {true, true, false}};
    for (const Case& c : cases) {
        manager.closingNormally = c.closingNormally;
        auto document = NewDocument();
        ASSERT_TRUE(document->InitDoc());
        ASSERT_NE(document->GetBufferStorage(), nullptr);
        EXPECT_EQ(DocInfoPath(document->GetBufferStorage()), u"");
        document->SetDirty(c.dirty);
        // The storage name ends in the manager's running number, so it has to be taken while this
        // document is the latest one to have received a name.
        const std::string name = "DocStg" + std::to_string(manager.bufferNames);
        // Destroying the document is the step under test: it decides whether the storage stays. It
        // also has to come before the exclusive opening below.
        document.reset();
        Kel::COMPtr<IStorage> left;
        const HRESULT hr = manager.bufferRoot->OpenStorage(Kel::String(name.c_str()).c_str(), nullptr,
                                                           STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0,
                                                           left.ClearForOutput());
        EXPECT_EQ(SUCCEEDED(hr), c.kept) << c.dirty << c.closingNormally;
    }
}

TEST_F(DiskBufferTest, RecoveryReplaysTheIncrementalLogOverTheFileAndSaysWhenItBreaksOff)
{
    const fs::path path = PathOf("recovered.kelkym");
    {
        FakeDocMan plain;
        auto saver = std::make_unique<DKymarDocument>(&plain);
        ASSERT_TRUE(saver->InitDoc());
        saver->GetMemData()->AppendSegment(SegmentOf(100, 1, 0, kRecordStart));
        ASSERT_TRUE(saver->SaveAsFile(PathText(path), false, 0, 0));
    }
    // A document that changed after its last save and went without closing normally.
    Kel::String name;
    {
        auto lost = OpenDocument(path);
        // The maps are opened before the comment is added, so that the change has a log to go to.
        // The file was saved without the comment, which means that finding it later proves it came
        // from the buffer.
        lost->OpenBufferMaps();
        lost->GetMemData()->AddComment(Kel::String(u"late"), -1, PackPosition(0, 40), 0, kPersistentNumbered);
        lost->SetDirty(true);
        name = Kel::String(std::u16string_view(u"DocStg" + Wide(std::to_string(manager.bufferNames))));
    }
    // Plays the part of a restart: the leftover storage is opened exclusively and handed to the
    // manager together with its name, for the next OpenDocument to pick up. The optional callback
    // can alter the storage first. Each use has to end with a reset of manager.recovery, or the
    // next exclusive opening meets a storage still in use.
    auto recover = [&](const std::function<void(IStorage*)>& damage) {
        ASSERT_EQ(manager.bufferRoot->OpenStorage(name.c_str(), nullptr, STGM_READWRITE | STGM_SHARE_EXCLUSIVE,
                                                  nullptr, 0, manager.recovery.ClearForOutput()),
                  S_OK);
        manager.recoveryName = name;
        if (damage)
            damage(manager.recovery.get());
    };

    recover(nullptr);
    {
        auto document = OpenDocument(path);
        EXPECT_EQ(CommentTexts(document->GetMemData(), 0), std::vector<std::u16string>{u"late@40"});
        EXPECT_TRUE(document->IsDirty()) << "recovered changes are not in the file yet";
        EXPECT_TRUE(boxes.empty());
        // Gone again without a save: the buffer keeps the document for the next try.
        manager.recovery.Reset();
    }

    // A log that breaks off in the middle of an entry keeps what came before and says so.
    recover([](IStorage* buffer) {
        Kel::COMPtr<IStream> log;
        ASSERT_EQ(buffer->OpenStream(u"IncMap", nullptr, STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0,
                                     log.ClearForOutput()),
                  S_OK);
        LARGE_INTEGER end{};
        // Seeking to the end keeps the intact entry for "late" in front of the eight torn bytes,
        // so there is something to replay before the log breaks off.
        log->Seek(end, STREAM_SEEK_END, nullptr);
        const uint32_t torn[] = {0x2, 0x0};  // an entry's kind and the start of its record
        log->Write(torn, sizeof torn, nullptr);
    });
    {
        auto document = OpenDocument(path);
        EXPECT_EQ(CommentTexts(document->GetMemData(), 0), std::vector<std::u16string>{u"late@40"});
        // Exactly one message is expected, although the comment itself was recovered.
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, DataFile::Text(DataFile::kIdsRecoveryPartial));
        manager.recovery.Reset();
        boxes.clear();
    }
}

TEST_F(DiskBufferTest, RecoveryReadsAFullMapThatNamesTheSourceOfEveryBlock)
{
    const fs::path path = PathOf("restated.kelkym");
    {
        FakeDocMan plain;
        auto saver = std::make_unique<DKymarDocument>(&plain);
        ASSERT_TRUE(saver->InitDoc());
        for (const AllChanRef& segment : TwoRecords())
            saver->GetMemData()->AppendSegment(segment);
        saver->GetMemData()->RebuildSegmentInfo();
        ASSERT_TRUE(saver->SaveAsFile(PathText(path), false, 0, 0));
    }
    Kel::String name;
    {
        auto lost = OpenDocument(path);
        // The second opening states the whole map in "FullMap", each block with its source.
        lost->OpenBufferMaps();
        lost->OpenBufferMaps();
        lost->GetMemData()->AddComment(Kel::String(u"late"), -1, PackPosition(1, 20), 0, kPersistentNumbered);
        lost->SetDirty(true);
        name = Kel::String(std::u16string_view(u"DocStg" + Wide(std::to_string(manager.bufferNames))));
    }
    ASSERT_EQ(manager.bufferRoot->OpenStorage(name.c_str(), nullptr, STGM_READWRITE | STGM_SHARE_EXCLUSIVE, nullptr,
                                              0, manager.recovery.ClearForOutput()),
              S_OK);
    manager.recoveryName = name;
    auto document = OpenDocument(path);
    KymarMemData* data = document->GetMemData();
    ASSERT_EQ(data->Segments().size(), 2u);
    // The start values of the two segments for SampleAt, indexed by segment: tick 99 of segment 1
    // is expected to equal SampleAt(700, 99, c).
    const int16_t firsts[] = {0, 700};
    for (uint32_t s = 0; s < 2; ++s)
        for (int32_t c = 0; c < 2; ++c)
            for (uint32_t tick : {0u, 99u, 299u}) {
                float value = 0;
                ASSERT_EQ(data->GetValueFloat(1, PackPosition(s, tick), c, nullptr, &value), S_OK);
                EXPECT_EQ(value, SampleAt(firsts[s], tick, static_cast<size_t>(c))) << s << " " << c << " " << tick;
            }
    EXPECT_EQ(CommentTexts(data, 1), std::vector<std::u16string>{u"late@20"});
    EXPECT_TRUE(boxes.empty());
    manager.recovery.Reset();
}

} // namespace
