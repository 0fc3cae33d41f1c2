// An interrupted commit, or a process that dies before committing, leaves the last
// committed state readable.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/storage/tests/StorageTestSupport.h"
#include "platform/testing/StoppingLockBytes.h"
#include "platform/testing/TempFolder.h"

namespace {

using namespace storage_test;

// What one image is judged by: the root's element names, the Journal bytes and the DocInfo bytes
// inside DocStg0. The content of other streams is not held here, so Old and New count by name
// alone.
struct State {
    std::vector<std::u16string> names;
    std::vector<uint8_t> journal;
    std::vector<uint8_t> info;
};

// Opens the raw bytes afresh, so the result shows what reached the image and not what an open root
// holds in memory. hr carries the outcome of opening the root and then DocStg0. On failure the
// state comes back empty or part filled, so check hr before comparing.
State ReadState(const std::vector<uint8_t>& image, HRESULT& hr)
{
    State state;
    Ref<IStorage> root;
    hr = OpenImage(image, root);
    if (FAILED(hr))
        return state;
    state.names = ElementNames(root.get());
    state.journal = ReadStream(root.get(), u"Journal");
    Ref<IStorage> doc;
    hr = root->OpenStorage(u"DocStg0", nullptr, kRead, nullptr, 0, doc.Put());
    if (SUCCEEDED(hr))
        state.info = ReadStream(doc.get(), u"DocInfo");
    return state;
}

bool operator==(const State& a, const State& b)
{
    return a.names == b.names && a.journal == b.journal && a.info == b.info;
}

// Runs the same change once without a limit to learn how many units it takes, then repeats it from
// the same starting image with each budget from 0 to that count. Whatever the cut, the image must
// open and equal one of two known states.
TEST(Crash, CommitStoppedAtAnyWriteLeavesOldOrNewState)
{
    std::vector<uint8_t> before;
    {
        Ref<ILockBytes> bytes;
        ASSERT_EQ(CreateILockBytesOnHGlobal(nullptr, TRUE, bytes.Put()), S_OK);
        Ref<IStorage> root;
        ASSERT_EQ(StgCreateDocfileOnILockBytes(bytes.get(), kCreate, 0, root.Put()), S_OK);
        WriteStream(root.get(), u"Journal", Pattern(60000, 1));
        WriteStream(root.get(), u"Old", Pattern(50, 2));
        Ref<IStorage> doc;
        ASSERT_EQ(root->CreateStorage(u"DocStg0", 0x12, 0, 0, doc.Put()), S_OK);
        WriteStream(doc.get(), u"DocInfo", Pattern(200, 3));
        doc.Reset();
        ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
        root.Reset();
        before = Image(bytes.get());
    }
    HRESULT hr;
    const State oldState = ReadState(before, hr);
    ASSERT_EQ(hr, S_OK);

    // Appends to the journal, rewrites a small stream, drops one and adds one.
    auto change = [](IStorage* root) {
        // An ASSERT in here leaves the lambda and not the test, which goes on to Commit with the
        // failure recorded.
        Ref<IStream> journal;
        ASSERT_EQ(root->OpenStream(u"Journal", nullptr, kReadWrite, 0, journal.Put()), S_OK);
        LARGE_INTEGER end{};
        ASSERT_EQ(journal->Seek(end, STREAM_SEEK_END, nullptr), S_OK);
        std::vector<uint8_t> more = Pattern(9000, 4);
        ASSERT_EQ(journal->Write(more.data(), static_cast<ULONG>(more.size()), nullptr), S_OK);
        Ref<IStorage> doc;
        ASSERT_EQ(root->OpenStorage(u"DocStg0", nullptr, 0x12, nullptr, 0, doc.Put()), S_OK);
        // The sizes cross storage boundaries: 200 bytes fill four 64-byte mini sectors and 260
        // need five, while New at 5000 bytes is over the 4096 cutoff and Old at 50 is under it.
        WriteStream(doc.get(), u"DocInfo", Pattern(260, 5));
        ASSERT_EQ(root->DestroyElement(u"Old"), S_OK);
        WriteStream(root, u"New", Pattern(5000, 6));
    };

    State newState;
    int totalWrites = 0;
    {
        // A budget this large is meant never to run out. The raw pointer stays beside the Ref
        // because Units() and Bytes() are called on the concrete class.
        auto* full = new StoppingLockBytes(before, 1 << 30);
        Ref<ILockBytes> bytes(full);
        Ref<IStorage> root;
        ASSERT_EQ(StgOpenStorageOnILockBytes(bytes.get(), nullptr, 0x110012, nullptr, 0, root.Put()), S_OK);
        change(root.get());
        ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
        totalWrites = full->Units();
        newState = ReadState(full->Bytes(), hr);
        ASSERT_EQ(hr, S_OK);
    }
    // If both states were equal, the loop below could not tell a kept old state from a new one.
    ASSERT_FALSE(newState == oldState);
    ASSERT_GT(totalWrites, 3);

    for (int budget = 0; budget <= totalWrites; ++budget) {
        auto* stopping = new StoppingLockBytes(before, budget);
        Ref<ILockBytes> bytes(stopping);
        Ref<IStorage> root;
        ASSERT_EQ(StgOpenStorageOnILockBytes(bytes.get(), nullptr, 0x110012, nullptr, 0, root.Put()), S_OK);
        change(root.get());
        // Either outcome is allowed, so the result is not asserted; it selects the state the image
        // must match.
        HRESULT committed = root->Commit(STGC_DEFAULT);
        State after = ReadState(stopping->Bytes(), hr);
        ASSERT_EQ(hr, S_OK) << "budget " << budget;
        // A reported success must mean the new state is complete, and a reported failure that the
        // old one is untouched.
        if (SUCCEEDED(committed))
            EXPECT_TRUE(after == newState) << "budget " << budget;
        else
            EXPECT_TRUE(after == oldState) << "budget " << budget;
    }
}

class KilledProcess : public TempFolderTest {};

TEST_F(KilledProcess, ExitBeforeCommitKeepsCommittedState)
{
    std::u16string path = PathOf("buffer.stg");
    pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child reports through exit codes, since a gtest failure recorded here would stay in its
    // own copy of memory.
    if (child == 0) {
        IStorage* root = nullptr;
        if (FAILED(StgCreateDocfile(path.c_str(), 0x111012, 0, &root)))
            _exit(2);
        IStream* stream = nullptr;
        std::vector<uint8_t> first = Pattern(10000, 1);
        root->CreateStream(u"RootInfo", kCreate, 0, 0, &stream);
        stream->Write(first.data(), static_cast<ULONG>(first.size()), nullptr);
        stream->Release();
        if (FAILED(root->Commit(STGC_DEFAULT)))
            _exit(3);
        // Uncommitted work, then the process ends without any clean-up.
        root->CreateStream(u"RootInfo", kCreate, 0, 0, &stream);
        std::vector<uint8_t> second = Pattern(900000, 2);
        stream->Write(second.data(), static_cast<ULONG>(second.size()), nullptr);
        IStorage* doc = nullptr;
        root->CreateStorage(u"DocStg0", 0x12, 0, 0, &doc);
        _exit(0);
    }
    int status = 0;
    // The child must have ended before the file is opened, because a writer holds it alone through
    // its locks.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    Ref<IStorage> root;
    ASSERT_EQ(StgOpenStorage(path.c_str(), nullptr, 0x110012, nullptr, 0, root.Put()), S_OK);
    // DocStg0 was created after the commit, so it must not show up.
    EXPECT_EQ(ElementNames(root.get()), std::vector<std::u16string>{u"RootInfo"});
    EXPECT_EQ(ReadStream(root.get(), u"RootInfo"), Pattern(10000, 1));
}

TEST_F(KilledProcess, KillDuringCommitsLeavesAConsistentFile)
{
    std::u16string path = PathOf("busy.stg");
    {
        Ref<IStorage> root;
        ASSERT_EQ(StgCreateDocfile(path.c_str(), kCreate, 0, root.Put()), S_OK);
        // Round 0 with Pattern(200000, 0) already meets the relation checked at the end.
        WriteStream(root.get(), u"Round", {0, 0, 0, 0});
        WriteStream(root.get(), u"Data", Pattern(200000, 0));
    }
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(ready[0]);
        IStorage* root = nullptr;
        if (FAILED(StgOpenStorage(path.c_str(), nullptr, 0x110012, nullptr, 0, &root)))
            _exit(2);
        for (uint32_t round = 1;; ++round) {
            // Both streams change in every commit; a reader must see them agree.
            IStream* stream = nullptr;
            root->CreateStream(u"Data", kCreate, 0, 0, &stream);
            // Length and content both follow from the round, so round 3 gives 200003 bytes and
            // Data can be rebuilt from the number in Round.
            std::vector<uint8_t> data = Pattern(200000 + round % 5000, round);
            stream->Write(data.data(), static_cast<ULONG>(data.size()), nullptr);
            stream->Release();
            root->CreateStream(u"Round", kCreate, 0, 0, &stream);
            stream->Write(&round, 4, nullptr);
            stream->Release();
            root->Commit(STGC_DEFAULT);
            // Sent after the third Commit has returned, which is why the parent may expect round 3
            // or later.
            if (round == 3)
                (void)!write(ready[1], "r", 1);
        }
    }
    // With the parent's write end closed, read returns 0 if the child dies early, where it would
    // otherwise block forever.
    close(ready[1]);
    char signal = 0;
    ASSERT_EQ(read(ready[0], &signal, 1), 1);
    close(ready[0]);
    // Lets the child run on through further commits, so the kill lands at an arbitrary point in
    // its loop.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);

    Ref<IStorage> root;
    ASSERT_EQ(StgOpenStorage(path.c_str(), nullptr, kRead, nullptr, 0, root.Put()), S_OK);
    std::vector<uint8_t> roundBytes = ReadStream(root.get(), u"Round");
    ASSERT_EQ(roundBytes.size(), 4u);
    uint32_t round = 0;
    std::memcpy(&round, roundBytes.data(), 4);
    EXPECT_GE(round, 3u);
    // Had Round come from commit 7 and Data from commit 6, the lengths would already differ,
    // 200007 against 200006.
    EXPECT_EQ(ReadStream(root.get(), u"Data"), Pattern(200000 + round % 5000, round));
}

} // namespace
