/*
 * Checks what KymarDocMan's disk buffer keeps, offers and deletes when a run ends in a kill, a
 * fault, a plain teardown or a normal close. The fixture points XDG_CACHE_HOME at a temporary
 * folder, so the runs of one test share a buffer file there. Typically a first manager, in an
 * inner scope or a child process, leaves that file behind, and a second one calls
 * RecoverDiskBuffers, whose result is the number of documents recovered. The first manager has to
 * be gone before the file is read or recovered. Message boxes are answered by hooks, so no test
 * waits for a user.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/data/testing/SimulatedDataSource.h"
#include "app/documents/manager/tests/ManagerFixture.h"
#include "app/documents/recording/tests/RecordingDocumentFixture.h"
#include "base/persist/StorageStreams.h"
#include "platform/com/TaskMemory.h"
#include "platform/testing/ChildProcess.h"
#include "platform/testing/ScopedEnv.h"
#include "platform/testing/TempFolder.h"

namespace {

namespace fs = std::filesystem;
using namespace manager_test;

struct Box {
    std::u16string text;
    std::u16string caption;
};

class DiskBufferTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        SetUpFramework();
        InstallFakeViews();
    }
    void SetUp() override
    {
        // Boxes are collected instead of shown. Questions other than the one about a document's
        // data get the default answer their caller chose.
        m_previous = Kel::SetAppMessageBox([this](const Kel::MessageBoxCall& call) {
            boxes.push_back({call.text.ToU16String(), call.caption.ToU16String()});
            // The question about one document's data.
            if (call.caption == ManagerText(kIdsRecoveryCaption) && (call.style & MB_YESNO))
                return documentAnswer;
            return call.defaultAnswer;
        });
        // Boxes of the platform layer go through a hook of their own; they are answered with OK
        // and don't appear in boxes.
        m_platform = SetMessageBoxAnswerer([](const MessageBoxRequest&) { return IDOK; });
    }
    // The first hook captures this fixture, so the former ones must be back before the fixture
    // goes. The collected boxes are printed only for a failed test, where they may tell the
    // reason.
    void TearDown() override
    {
        if (HasFailure())
            for (const Box& box : boxes)
                ADD_FAILURE() << "message box: " << Kel::String(std::u16string_view(box.text)).NarrowText();
        Kel::SetAppMessageBox(m_previous);
        SetMessageBoxAnswerer(m_platform);
    }

    fs::path BufferFolder() const { return fs::path(std::u16string(KymarDocMan::DiskBufferFolder().View())); }
    fs::path BufferFile() const { return BufferFolder() / "KymarDiskBufW.KelBuf"; }

    // Lists the names at the root of a buffer file, sorted so that tests can compare whole lists
    // whatever the enumeration order. A file that can't be opened gives an empty list.
    static std::vector<std::u16string> Elements(const fs::path& file)
    {
        std::vector<std::u16string> names;
        Kel::COMPtr<IStorage> root;
        // The open denies other writers, so the tests call this after the manager that wrote the
        // file has ended.
        if (FAILED(StgOpenStorage(PathText(file).c_str(), nullptr, STGM_READ | STGM_SHARE_DENY_WRITE, nullptr, 0,
                                  root.ClearForOutput())))
            return names;
        Kel::COMPtr<IEnumSTATSTG> found;
        root->EnumElements(0, nullptr, 0, found.ClearForOutput());
        STATSTG stat{};
        ULONG fetched = 0;
        while (found && found->Next(1, &stat, &fetched) == S_OK && fetched == 1) {
            names.emplace_back(stat.pwcsName);
            // The enumerator allocates each name for the caller, who must free it.
            CoTaskMemFree(stat.pwcsName);
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    // Reads the heap file paths named in the "RootInfo" stream, in the order written. A file or
    // stream that can't be opened gives an empty list.
    static std::vector<std::u16string> RootInfoOf(const fs::path& file)
    {
        std::vector<std::u16string> paths;
        Kel::COMPtr<IStorage> root;
        if (FAILED(StgOpenStorage(PathText(file).c_str(), nullptr, STGM_READ | STGM_SHARE_DENY_WRITE, nullptr, 0,
                                  root.ClearForOutput())))
            return paths;
        Kel::StorageBinInStream in(root.get(), u"RootInfo");
        Kel::String path;
        // The stream state is tested after the read and before the path is added, so a string cut
        // off at the end of the stream doesn't get into the list. An empty string ends the list
        // too.
        while (in.OpenResult() == S_OK && in.ReadString(path) == S_OK && in.StreamState() == S_OK && !path.IsEmpty())
            paths.push_back(path.ToU16String());
        return paths;
    }

    // Starts the recorder, kills it once it has completed the segments, recovers its recording
    // and checks it sample for sample.
    void KillWhileSamplingAndRecover(size_t segmentsBeforeTheKill);

    // A run that leaves an unsaved, untitled recording in the buffer, as a crash would.
    void LeaveUnsavedRecording()
    {
        FakeHost host;
        KymarDocMan manager(&host);
        ASSERT_EQ(manager.RecoverDiskBuffers(), 0);
        TDocument* doc = manager.CreateDocument(RecordingDataTemplate(), nullptr, nullptr, kCreateNew);
        ASSERT_NE(doc, nullptr);
        // The manager goes out of scope without SetNormalEnd, so the buffer file stays; with that
        // call it would be deleted, as the test of the normal close shows.
        doc->SetDirty(true);
    }

    // Declared before cacheHome, which takes its path; members go in reverse order, so the
    // variable's guard ends while the folder still exists.
    TempFolder cache;
    ScopedEnv cacheHome{"XDG_CACHE_HOME", cache.Path().string()};
    std::vector<Box> boxes;
    // The answer to the question about one document's data; a test that declines the recovery sets
    // it to IDNO first.
    int documentAnswer = IDYES;

private:
    Kel::AppMessageBoxFunction m_previous;
    MessageBoxAnswerer m_platform;
};

TEST_F(DiskBufferTest, ARecordingKilledWhileSamplingIsRecoveredSampleForSample)
{
    // Kills land anywhere in the writing of a segment: several runs, each recovered whole.
    for (int run = 0; run < 4; ++run) {
        SCOPED_TRACE(run);
        // The four runs wait for 3, 4, 5 and 6 completed segments.
        KillWhileSamplingAndRecover(3 + run);
        // Removed before the failure check, so that no run starts with the buffer of the one
        // before. The check itself is needed because a failed ASSERT in the helper returns from
        // the helper alone.
        fs::remove(BufferFile());
        if (HasFatalFailure())
            return;
    }
}

void DiskBufferTest::KillWhileSamplingAndRecover(size_t segmentsBeforeTheKill)
{
    boxes.clear();
    // The child inherits XDG_CACHE_HOME and so writes its buffer where BufferFile looks for it.
    ChildProcess recorder(KYMAR_RECORDER, {});
    ASSERT_TRUE(recorder.Started());
    std::string line;
    long long committedTicks = 0;
    size_t committedSegments = 0;
    while (recorder.ReadLine(line)) {
        ASSERT_TRUE(line.rfind("segments", 0) == 0 || line.rfind("sampling", 0) == 0) << line;
        // Both numbers must be read for a line to count, so a "sampling" line leaves the last
        // committed values as they were.
        if (std::sscanf(line.c_str(), "segments %zu ticks %lld", &committedSegments, &committedTicks) == 2 &&
            committedSegments >= segmentsBeforeTheKill)
            break;
    }
    ASSERT_GE(committedSegments, segmentsBeforeTheKill) << "the recorder ended before its segments were complete";
    // SIGKILL can't be caught, so the recorder has no chance to tidy up or flush. Its end is
    // reported as 128 plus the signal number, here 128 + 9 = 137.
    recorder.Kill(SIGKILL);
    ASSERT_EQ(recorder.Wait(), 128 + SIGKILL);
    ASSERT_TRUE(fs::exists(BufferFile()));

    FakeHost host;
    KymarDocMan manager(&host);
    ASSERT_EQ(manager.RecoverDiskBuffers(), 1);
    EXPECT_EQ(host.recoverQuestions, 1);
    ASSERT_EQ(manager.GetDocuments().size(), 1u);
    auto* document = dynamic_cast<DKymarDocument*>(manager.GetDocuments().front());
    ASSERT_NE(document, nullptr);
    EXPECT_TRUE(document->IsDirty());
    KymarMemData& data = *document->GetMemData();
    // The recorder may complete further segments between its last line read and the kill, so the
    // committed counts are lower bounds here.
    ASSERT_GE(data.Segments().size(), committedSegments);
    for (size_t channel = 0; channel < 2; ++channel) {
        const std::vector<int16_t> samples = ChannelSamples(data, channel);
        ASSERT_GE(samples.size(), static_cast<size_t>(committedTicks)) << channel;
        // Every tick recovered is the tick recorded, also past the last committed one.
        for (size_t i = 0; i < samples.size(); ++i)
            ASSERT_EQ(samples[i], Kymar::testing::KnownSample(static_cast<int32_t>(channel), static_cast<long long>(i)))
                << "channel " << channel << " tick " << i << " of " << samples.size() << ", " << committedTicks
                << " committed";
    }

    // The recovered document keeps its storage; a new one never takes a recovered name.
    EXPECT_GE(manager.NextDocStorageNumber(), 1);
    // The recovered document holds "DocStg0", so the next free name is "DocStg1".
    const Kel::String next = manager.NextDocStorageName();
    EXPECT_EQ(next, Kel::String(u"DocStg1"));
}

// The full map restates the whole recording with the source of every block: recovered
// from it alone (the journal after it empty), every sample comes back.
TEST_F(DiskBufferTest, ARecordingWhoseFullMapWasRewrittenIsRecoveredFromIt)
{
    int64_t ticks = 0;
    size_t segments = 0;
    {
        FakeHost host;
        KymarDocMan manager(&host);
        ASSERT_EQ(manager.RecoverDiskBuffers(), 0);
        auto* document = dynamic_cast<DKymarDocument*>(
            manager.CreateDocument(RecordingDataTemplate(), nullptr, nullptr, kCreateNew));
        ASSERT_NE(document, nullptr);
        ASSERT_NE(document->GetBufferStorage(), nullptr);
        KymarMemData& data = *document->GetMemData();
        // The order matters to the scenario: channels first, then the buffer maps, then sampling,
        // so that the maps are open when the first data arrive.
        PrepareLiveChannels(data, 2);
        document->OpenBufferMaps();
        auto* source = new Kymar::testing::SimulatedDataSource();
        const TimeDate start(1000.0, 0.0);
        ASSERT_EQ(data.BeginSampling(source, &start, 0, 0, 0, VARIANT_TRUE), S_OK);
        // Sixty steps of 813 ticks add 48780 in all. Since 813 is odd, the steps don't line up
        // with blocks of an even size.
        for (int step = 0; step < 60; ++step) {
            // The source is moved on before the data are added, so that the 813 ticks asked for
            // exist by then.
            source->produced += 813;
            ASSERT_EQ(data.AddSampledData(813), S_OK);
        }
        ASSERT_EQ(data.EndSampling(), S_OK);
        // Gives up the reference that came with new, once sampling has ended.
        source->Release();
        segments = data.Segments().size();
        // With a single segment the test would not cover the passage from one segment to the next.
        ASSERT_GE(segments, 2u);
        // The length is summed from the segments themselves, and the recovered channels must match
        // it exactly; unlike after a kill, the end of the recording is known here.
        for (const AllChanRef& segment : data.Segments())
            ticks += segment->m_info.length;
        data.ResetJournal();
        // Marks the recording as unsaved, so that the second manager has something to recover.
        document->SetDirty(true);
    }

    FakeHost host;
    KymarDocMan manager(&host);
    ASSERT_EQ(manager.RecoverDiskBuffers(), 1);
    ASSERT_EQ(manager.GetDocuments().size(), 1u);
    auto* document = dynamic_cast<DKymarDocument*>(manager.GetDocuments().front());
    ASSERT_NE(document, nullptr);
    KymarMemData& data = *document->GetMemData();
    EXPECT_EQ(data.Segments().size(), segments);
    for (size_t channel = 0; channel < 2; ++channel) {
        const std::vector<int16_t> samples = ChannelSamples(data, channel);
        ASSERT_EQ(samples.size(), static_cast<size_t>(ticks)) << channel;
        for (int64_t i = 0; i < ticks; ++i)
            ASSERT_EQ(samples[static_cast<size_t>(i)], Kymar::testing::KnownSample(static_cast<int32_t>(channel), i))
                << "channel " << channel << " tick " << i;
    }
}

TEST_F(DiskBufferTest, ABufferWithOnlyRootInfoIsNeverOfferedAndOnlyOwnHeapFilesGo)
{
    // No manager has run yet in this test, so the folder has to be made by hand.
    fs::create_directories(BufferFolder());
    // An old heap file of the program, and a file of someone else's that "RootInfo" names.
    const fs::path ownHeap = BufferFolder() / "Kel1234.tmp";
    {
        std::ofstream out(ownHeap, std::ios::binary);
        // The header word marks the file as a heap file of the program; the 300 bytes after it are
        // filler. The foreign file lacks this word, which is what must keep it from being deleted
        // although "RootInfo" names it too.
        const uint32_t word = KelUtil::PersistentHeap::kHeaderWordBase | (3u << 16);
        out.write(reinterpret_cast<const char*>(&word), sizeof word);
        out << std::string(300, 'x');
    }
    const fs::path foreign = cache.Path() / "notes.txt";
    std::ofstream(foreign) << "keep me";
    {
        Kel::COMPtr<IStorage> root;
        ASSERT_EQ(StgCreateDocfile(PathText(BufferFile()).c_str(), kBufferCreateMode, 0, root.ClearForOutput()), S_OK);
        Kel::StorageBinOutStream out(root.get(), u"RootInfo", Kel::OpenMode::out | Kel::OpenMode::binary);
        out.WriteString(PathText(ownHeap));
        out.WriteString(PathText(foreign));
        // The text must leave the stream's buffer before the commit, or the committed file could
        // lack the paths. The scope then closes the storage, so that the manager can open it.
        out.Flush();
        ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
    }
    std::u16string heapFile;
    {
        FakeHost host;
        KymarDocMan manager(&host);
        EXPECT_EQ(manager.RecoverDiskBuffers(), 0);
        EXPECT_EQ(host.recoverQuestions, 0);
        // Copied while the manager lives, because the heap belongs to it.
        heapFile = manager.BufferHeap().FilePath().ToU16String();
    }
    EXPECT_FALSE(fs::exists(ownHeap));
    EXPECT_TRUE(fs::exists(foreign));
    // The fresh buffer names only that run's heap file.
    EXPECT_EQ(RootInfoOf(BufferFile()), std::vector<std::u16string>{heapFile});
}

TEST_F(DiskBufferTest, ARunThatEndsWithItsDocumentsSavedOffersNoRecovery)
{
    // A run that saves its recording and then ends as a kill would end it, with nothing closed;
    // and one killed while it saves the unchanged document again, under another name.
    for (const bool duringASave : {false, true}) {
        SCOPED_TRACE(duringASave ? "killed during a save" : "ended after its save");
        const fs::path file = cache.Path() / (duringASave ? "saved again.kelkym" : "saved.kelkym");
        const fs::path copy = cache.Path() / "copy.kelkym";
        // The child gets a copy of the fixture and leaves by _exit on each path, so that no
        // destructor or test teardown runs in it; otherwise it could delete the temporary folder
        // under the parent.
        const pid_t run = ::fork();
        ASSERT_GE(run, 0);
        if (run == 0) {
            FakeHost host;
            auto* manager = new KymarDocMan(&host);
            auto* document = manager->RecoverDiskBuffers() == 0
                                 ? dynamic_cast<DKymarDocument*>(manager->CreateDocument(
                                       RecordingDataTemplate(), nullptr, nullptr, kCreateNew | kCreateNoView))
                                 : nullptr;
            if (!document)
                ::_exit(2);
            // Twelve segments of 15000 make each save last long enough for the parent to catch it
            // halfway; the plain case needs just one segment of 50.
            for (int s = 0; s < (duringASave ? 12 : 1); ++s)
                document->GetMemData()->AppendSegment(
                    ::recording_test::SegmentOf(duringASave ? 15000 : 50, 2, static_cast<int16_t>(s), kRecordStart));
            document->GetMemData()->RebuildSegmentInfo();
            if (!document->SaveAsFile(PathText(file), false, 0, 0))
                ::_exit(3);
            // Saves the same copy again and again until the parent kills the process; in the other
            // case the loop is skipped and the child ends with 0.
            while (duringASave)
                document->SaveAsFile(PathText(copy), false, 0, 0);
            ::_exit(0);
        }
        bool killed = false;
        // Looks for the temporary file of a save under way, sleeping a millisecond between looks,
        // for 20000 turns or at least about 20 seconds.
        for (int wait = 0; duringASave && wait < 20000 && !killed; ++wait) {
            // The save's file beside the copy (the heap's files beside it are "Kel*.TMP").
            for (const auto& entry : fs::directory_iterator(cache.Path()))
                killed = killed || (entry.path().extension() == ".TMP" && entry.path().filename().string().rfind("KYM", 0) == 0);
            if (killed)
                ::kill(run, SIGKILL);
            else
                ::usleep(1000);
        }
        // If no save was caught, the child still loops and must be ended, or waitpid would not
        // return. The check on killed below then fails the test.
        if (duringASave && !killed)
            ::kill(run, SIGKILL);
        int status = -1;
        ASSERT_EQ(::waitpid(run, &status, 0), run);
        if (duringASave)
            ASSERT_TRUE(killed && WIFSIGNALED(status)) << status;
        else
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        // "RootInfo" and the document's storage are both still there. So the missing offer below
        // comes from the recording being saved, not from an empty buffer.
        ASSERT_EQ(Elements(BufferFile()).size(), 2u);
        {
            FakeHost host;
            KymarDocMan manager(&host);
            EXPECT_EQ(manager.RecoverDiskBuffers(), 0);
            EXPECT_EQ(host.recoverQuestions, 0);
        }
        EXPECT_TRUE(boxes.empty());
        EXPECT_TRUE(fs::exists(file));
        // The second round must not find the buffer of the first.
        fs::remove(BufferFile());
    }
}

TEST_F(DiskBufferTest, AStartThatFindsItsBufferHeldByARunningOneSaysSoAndMakesNoFile)
{
    // A run that holds its buffer, as the running program does, until it is told to end.
    int ready[2], release[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    const pid_t running = ::fork();
    ASSERT_GE(running, 0);
    // The child reports only after RecoverDiskBuffers has returned, so the parent starts its own
    // manager when the buffer is surely held. It then blocks in read, with its manager alive,
    // until the parent writes a byte.
    if (running == 0) {
        FakeHost host;
        KymarDocMan manager(&host);
        const char started = manager.RecoverDiskBuffers() == 0 ? 'y' : 'n';
        (void)::write(ready[1], &started, 1);
        char go = 0;
        (void)::read(release[0], &go, 1);
        ::_exit(0);
    }
    char started = 0;
    ASSERT_EQ(::read(ready[0], &started, 1), 1);
    ASSERT_EQ(started, 'y');
    // Listed after the child has reported, so that its files are part of the picture.
    std::vector<fs::path> before;
    for (const auto& entry : fs::recursive_directory_iterator(cache.Path()))
        before.push_back(entry.path());

    {
        FakeHost host;
        KymarDocMan manager(&host);
        // The result is a code of its own here, not a count of documents.
        EXPECT_EQ(manager.RecoverDiskBuffers(), kDiskBufferHeldElsewhere);
        EXPECT_EQ(host.recoverQuestions, 0);
    }
    ASSERT_EQ(boxes.size(), 1u);
    // The user reads a sentence about the cause, without a raw result code of the form 0x8.
    EXPECT_NE(boxes[0].text.find(u"cannot reach it"), std::u16string::npos);
    EXPECT_EQ(boxes[0].text.find(u"0x8"), std::u16string::npos);
    boxes.clear();
    // Nothing of the second start is left, and the running one's buffer is as it was.
    std::vector<fs::path> after;
    for (const auto& entry : fs::recursive_directory_iterator(cache.Path()))
        after.push_back(entry.path());
    // Directory iteration has no fixed order, so both lists are sorted before they are compared.
    std::sort(before.begin(), before.end());
    std::sort(after.begin(), after.end());
    EXPECT_EQ(after, before);

    (void)::write(release[1], "g", 1);
    int status = 0;
    ASSERT_EQ(::waitpid(running, &status, 0), running);
    // The child had made no document, so its buffer holds "RootInfo" alone, and the second start
    // has added nothing to it.
    EXPECT_EQ(Elements(BufferFile()), std::vector<std::u16string>{u"RootInfo"});
    for (int fd : {ready[0], ready[1], release[0], release[1]})
        ::close(fd);
}

TEST_F(DiskBufferTest, ADamagedBufferFileGivesAFreshBuffer)
{
    LeaveUnsavedRecording();
    const auto size = fs::file_size(BufferFile());
    // A third of the file is left, too little for the recording to be read back from it.
    fs::resize_file(BufferFile(), size / 3);
    {
        FakeHost host;
        KymarDocMan manager(&host);
        EXPECT_EQ(manager.RecoverDiskBuffers(), 0);
        EXPECT_EQ(host.recoverQuestions, 0);
        EXPECT_NE(manager.BufferRootStorage(), nullptr);
    }
    // "DocStg0" of the damaged file is gone: the buffer was started anew, not repaired.
    EXPECT_EQ(Elements(BufferFile()), std::vector<std::u16string>{u"RootInfo"});
}

TEST_F(DiskBufferTest, AnInvisibleStartKeepsTheOldBufferForTheNextVisibleOne)
{
    LeaveUnsavedRecording();
    ASSERT_EQ(Elements(BufferFile()), (std::vector<std::u16string>{u"DocStg0", u"RootInfo"}));
    {
        FakeHost host;
        host.visible = false;
        KymarDocMan manager(&host);
        EXPECT_EQ(manager.RecoverDiskBuffers(), 0);
        EXPECT_EQ(host.recoverQuestions, 0);
        // The old "DocStg0" still counts as taken, so documents of the invisible run can't
        // overwrite it.
        EXPECT_EQ(manager.NextDocStorageName(), Kel::String(u"DocStg1"));
        // Even a normal end must leave this buffer in place, since it holds a recording the user
        // hasn't been asked about.
        manager.SetNormalEnd();
    }
    EXPECT_EQ(Elements(BufferFile()), (std::vector<std::u16string>{u"DocStg0", u"RootInfo"}));
    FakeHost host;
    KymarDocMan manager(&host);
    EXPECT_EQ(manager.RecoverDiskBuffers(), 1);
    EXPECT_EQ(host.recoverQuestions, 1);
}

TEST_F(DiskBufferTest, ADeclinedRecordingKeepsItsStorageAndItsHeapFile)
{
    LeaveUnsavedRecording();
    const std::vector<std::u16string> heapFiles = RootInfoOf(BufferFile());
    ASSERT_EQ(heapFiles.size(), 1u);
    documentAnswer = IDNO;
    {
        FakeHost host;
        KymarDocMan manager(&host);
        // The count covers documents recovered, not offered, so a declined one gives 0.
        EXPECT_EQ(manager.RecoverDiskBuffers(), 0);
        EXPECT_TRUE(manager.GetDocuments().empty());
    }
    // The storage that is kept refers to data in the heap file, so one without the other would be
    // useless for a later recovery.
    EXPECT_TRUE(fs::exists(fs::path(heapFiles.front())));
    const std::vector<std::u16string> elements = Elements(BufferFile());
    EXPECT_NE(std::find(elements.begin(), elements.end(), u"DocStg0"), elements.end());
}

TEST_F(DiskBufferTest, TheDiskBufferingCommandMovesOnlyAnEmptyHeap)
{
    TempFolder other;
    std::u16string moved;
    {
        FakeHost host;
        KymarDocMan manager(&host);
        ASSERT_EQ(manager.RecoverDiskBuffers(), 0);
        const Kel::String before = manager.BufferHeap().FilePath();
        host.dialogChoice.drive = PathText(other.Path());
        // One block in use is enough to pin the heap: the first call stores the new drive in the
        // preferences but leaves the file where it is. After Free the same choice moves it.
        void* held = manager.BufferHeap().Alloc(1000);
        ASSERT_NE(held, nullptr);
        manager.ShowDiskBufferingDialog();
        EXPECT_EQ(manager.BufferHeap().FilePath(), before);
        EXPECT_EQ(host.prefs.drive, host.dialogChoice.drive);
        manager.BufferHeap().Free(held);
        manager.ShowDiskBufferingDialog();
        moved = manager.BufferHeap().FilePath().ToU16String();
        EXPECT_NE(moved, before.ToU16String());
        EXPECT_TRUE(moved.starts_with(PathText(other.Path()).View()));
    }
    // The new file is named for the recovery of that run's documents.
    const std::vector<std::u16string> listed = RootInfoOf(BufferFile());
    ASSERT_FALSE(listed.empty());
    // Earlier heap files may still be listed, so the test looks at the last entry.
    EXPECT_EQ(listed.back(), moved);
}

// noinline and volatile keep the compiler from seeing the null pointer and dropping the write. The
// sanitizers are switched off here so that the fault arrives as a plain SIGSEGV.
__attribute__((noinline, no_sanitize("address", "undefined"))) void WriteThrough(volatile int* p) { *p = 1; }

// In a process of its own: the fault ends it as a crash would.
TEST_F(DiskBufferTest, AFatalFaultLeavesTheBufferAndTheHeapFileCutAtItsUsedSize)
{
    const fs::path note = cache.Path() / "heap.txt";
    const ChildOutcome outcome = RunInChild([&] {
        FakeHost host;
        KymarDocMan manager(&host);
        if (manager.RecoverDiskBuffers() != 0 || !manager.BufferHeap().Alloc(5000))
            return std::string("no buffer");
        // The child can't return these values once it faults, so it leaves them in a file. The
        // stream is a temporary, closed at the end of the statement and therefore written out
        // before the fault.
        std::ofstream(note) << fs::path(manager.BufferHeap().FilePath().ToU16String()).string() << "\n"
                            << manager.BufferHeap().HighWaterOffset() << "\n";
        if (!InstallCrashFilter(&KymarDocMan::FatalSignalFilter))
            return std::string("no filter");
        WriteThrough(nullptr);
        // Reached only if the write doesn't fault; the exit code checked below would then differ.
        return std::string("survived");
    });
    // The filter does its work and the signal still ends the process: 128 + 11 = 139.
    ASSERT_EQ(outcome.code, 128 + SIGSEGV) << outcome.message;
    std::ifstream in(note);
    std::string heapFile;
    uint64_t used = 0;
    ASSERT_TRUE(std::getline(in, heapFile) && (in >> used));
    ASSERT_TRUE(fs::exists(heapFile));
    // The file ends exactly at the highest offset used, with no unused reserve behind it.
    EXPECT_EQ(fs::file_size(heapFile), used);
    EXPECT_EQ(Elements(BufferFile()), std::vector<std::u16string>{u"RootInfo"});
}

TEST_F(DiskBufferTest, AUserWithoutACacheFolderYetGetsOneForTheBuffer)
{
    const fs::path fresh = cache.Path() / "new user" / ".cache";
    // Overrides the fixture's variable for this test. Two folder levels are missing, so creating
    // the last one alone would not do.
    ScopedEnv freshCache{"XDG_CACHE_HOME", fresh.string()};
    FakeHost host;
    KymarDocMan manager(&host);
    ASSERT_EQ(manager.RecoverDiskBuffers(), 0);
    EXPECT_EQ(BufferFolder().parent_path(), fresh);
    EXPECT_TRUE(fs::exists(BufferFile()));
    // The new cache folder is open to its owner alone; the mask leaves out special bits such as
    // set-group-id, which may come from the parent folder.
    EXPECT_EQ(fs::status(fresh).permissions() & fs::perms::all, fs::perms::owner_all);
    manager.SetNormalEnd();
}

TEST_F(DiskBufferTest, ANormalCloseDeletesTheBufferAndTheHeapFile)
{
    fs::path heapFile;
    {
        FakeHost host;
        KymarDocMan manager(&host);
        ASSERT_EQ(manager.RecoverDiskBuffers(), 0);
        heapFile = fs::path(manager.BufferHeap().FilePath().ToU16String());
        TDocument* doc = manager.CreateDocument(RecordingDataTemplate(), nullptr, nullptr, kCreateNew);
        ASSERT_NE(doc, nullptr);
        // The document is unsaved on purpose of the check: after SetNormalEnd, even a dirty one
        // doesn't keep the buffer.
        doc->SetDirty(true);
        manager.SetNormalEnd();
    }
    // Looked at after the scope, because the files go with the manager.
    EXPECT_FALSE(fs::exists(BufferFile()));
    EXPECT_FALSE(fs::exists(heapFile));
}

} // namespace
