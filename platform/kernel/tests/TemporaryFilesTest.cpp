// Temporary files of a run that is killed are removed by a later start, and nothing else:
// not the files the run renamed into place or deleted, not a file put at a listed name
// since, not the files of a run that still goes.
#include "platform/kernel/TemporaryFiles.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/kernel/File.h"
#include "platform/kernel/FileSystem.h"
#include "platform/kernel/internal/TemporaryFileList.h"
#include "platform/testing/ChildProcess.h"
#include "platform/testing/TempFolder.h"

namespace {

namespace fs = std::filesystem;

void Make(const fs::path& path, const std::string& text = "part of a save")
{
    std::ofstream(path, std::ios::binary) << text;
}

std::string Read(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

size_t ListsIn(const fs::path& folder)
{
    return static_cast<size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

TEST(TemporaryFiles, AKilledRunsFilesGoAtTheNextStartAndOnlyThose)
{
    TempFolder scratch("kymar-temporaries");
    ASSERT_TRUE(scratch.Made());
    const fs::path lists = scratch / "lists";
    fs::create_directory(lists);
    const fs::path left = scratch / "KYM1A.TMP", deleted = scratch / "KYM1B.TMP", moved = scratch / "KYM1C.TMP",
                   saved = scratch / "saved.kelkym", kept = scratch / "KYM1D.TMP", replaced = scratch / "KYM1E.TMP",
                   linked = scratch / "KYM1F.TMP";
    const ChildOutcome run = RunInChild([&]() -> std::string {
        kernel::ListTemporaryFilesIn(lists.u16string());
        for (const fs::path& path : {left, deleted, moved, kept, replaced, linked}) {
            Make(path);
            if (!kernel::NoteTemporaryFile(path.u16string()))
                return "not listed: " + path.string();
        }
        // Made listed, and one the run was about to make when it ended: empty, it goes; one
        // with contents at that name is someone else's.
        char16_t made[MAX_PATH] = {};
        if (kernel::CreateListedTemporaryFile(scratch.Path().u16string().c_str(), u"KYM", made) == 0)
            return "no listed file made";
        kernel::internal::ListPendingFile((scratch / "KYM2A.TMP").string());
        Make(scratch / "KYM2A.TMP", "");
        kernel::internal::ListPendingFile((scratch / "KYM2B.TMP").string());
        Make(scratch / "KYM2B.TMP", "someone else's");
        DeleteFileW(deleted.u16string().c_str());
        MoveFileExW(moved.u16string().c_str(), saved.u16string().c_str(), MOVEFILE_REPLACE_EXISTING);
        kernel::ForgetTemporaryFile(kept.u16string());
        ::raise(SIGKILL);
        return "not killed";
    });
    ASSERT_EQ(run.code, 128 + SIGKILL) << run.message;
    // Since the run, another program put a file of its own at one listed name, and a link
    // to a file of the user's at another.
    // The file system may give the new file the old one's inode; its birth time is later
    // (by more than the clock's step).
    fs::remove(replaced);
    ::usleep(50000);
    Make(replaced, "someone else's");
    const fs::path precious = scratch / "precious.kelkym";
    Make(precious, "the user's");
    fs::remove(linked);
    fs::create_symlink(precious, linked);
    ASSERT_EQ(ListsIn(lists), 1u);

    const size_t before = static_cast<size_t>(std::distance(fs::directory_iterator(scratch.Path()), fs::directory_iterator()));
    EXPECT_EQ(kernel::RemoveStaleTemporaryFiles(lists.u16string()), 3);
    EXPECT_EQ(static_cast<size_t>(std::distance(fs::directory_iterator(scratch.Path()), fs::directory_iterator())), before - 3);
    EXPECT_FALSE(fs::exists(left));
    EXPECT_FALSE(fs::exists(scratch / "KYM2A.TMP"));
    EXPECT_EQ(Read(scratch / "KYM2B.TMP"), "someone else's");
    EXPECT_EQ(Read(saved), "part of a save");
    EXPECT_TRUE(fs::exists(kept));
    EXPECT_EQ(Read(replaced), "someone else's");
    EXPECT_TRUE(fs::is_symlink(linked));
    EXPECT_EQ(Read(precious), "the user's");
    EXPECT_EQ(ListsIn(lists), 0u);
}

TEST(TemporaryFiles, TheFilesOfARunThatStillGoesStay)
{
    TempFolder scratch("kymar-temporaries");
    ASSERT_TRUE(scratch.Made());
    const fs::path lists = scratch / "lists";
    fs::create_directory(lists);
    const fs::path mine = scratch / "KYM2A.TMP", theirs = scratch / "KYM2B.TMP";
    // A second process that lists its file and waits.
    int ready[2], release[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    const pid_t other = ::fork();
    ASSERT_GE(other, 0);
    if (other == 0) {
        kernel::ListTemporaryFilesIn(lists.u16string());
        Make(theirs);
        const char listed = kernel::NoteTemporaryFile(theirs.u16string()) ? 'y' : 'n';
        (void)::write(ready[1], &listed, 1);
        char go = 0;
        (void)::read(release[0], &go, 1);
        ::_exit(0);
    }
    char listed = 0;
    ASSERT_EQ(::read(ready[0], &listed, 1), 1);
    EXPECT_EQ(listed, 'y');
    // This run lists its own file too.
    kernel::ListTemporaryFilesIn(lists.u16string());
    Make(mine);
    EXPECT_TRUE(kernel::NoteTemporaryFile(mine.u16string()));
    EXPECT_EQ(kernel::RemoveStaleTemporaryFiles(lists.u16string()), 0);
    EXPECT_TRUE(fs::exists(mine));
    EXPECT_TRUE(fs::exists(theirs));
    // Once the other has ended, its file goes; this run's stays listed.
    (void)::write(release[1], "g", 1);
    int status = 0;
    ASSERT_EQ(::waitpid(other, &status, 0), other);
    EXPECT_EQ(kernel::RemoveStaleTemporaryFiles(lists.u16string()), 1);
    EXPECT_FALSE(fs::exists(theirs));
    EXPECT_TRUE(fs::exists(mine));
    DeleteFileW(mine.u16string().c_str());
    kernel::ListTemporaryFilesIn(u"");
    for (int fd : {ready[0], ready[1], release[0], release[1]})
        ::close(fd);
}

TEST(TemporaryFiles, AListReadsBackAndDamagedEntriesAreSkipped)
{
    using kernel::internal::ListedFile;
    const std::vector<ListedFile> files = {{1, 2, 3, "/a b/KYM1.TMP"}, {18446744073709551615ull, 7, 0, "/x\n/KYM2.TMP"}};
    const std::vector<ListedFile> back = kernel::internal::DecodeTemporaryFileList(kernel::internal::EncodeTemporaryFileList(files));
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[1].device, files[1].device);
    EXPECT_EQ(back[0].bornNs, 3u);
    EXPECT_EQ(back[1].path, files[1].path);
    const struct {
        const char* name;
        std::string bytes;
    } damaged[] = {
        {"relative path", std::string("1 2 3 KYM.TMP")},
        {"no birth", std::string("1 2 /KYM.TMP")},
        {"letters", std::string("1x 2 3 /KYM.TMP")},
        {"a sign", std::string("1 -2 3 /KYM.TMP")},
        {"too long a number", std::string("123456789012345678901 2 3 /KYM.TMP")},
        {"nothing after the numbers", std::string("1 2 3 ")},
        {"empty entries", std::string("\0\0\0", 3)},
    };
    for (const auto& c : damaged)
        EXPECT_TRUE(kernel::internal::DecodeTemporaryFileList(c.bytes).empty()) << c.name;
    // One damaged entry costs only itself.
    EXPECT_EQ(kernel::internal::DecodeTemporaryFileList(std::string("1 /x") + '\0' + "3 4 5 /KYM.TMP").size(), 1u);
}

} // namespace
