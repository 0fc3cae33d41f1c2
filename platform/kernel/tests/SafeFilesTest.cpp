/*
 * Checks the file helpers that replace a file atomically, keep an unreadable file aside, create
 * folder paths and make a folder private to the user. Each test works in the fixture's temporary
 * folder: it sets the scene with the standard library through Folder(), passes PathOf() names to
 * the helper, then reads the disk back independently. Contents shows which version of a file
 * survived, and EntryCount shows whether a helper left extra entries behind.
 */
#include "platform/kernel/SafeFiles.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/com/HResult.h"
#include "platform/kernel/FileSystem.h"
#include "platform/testing/TempFolder.h"

namespace {

using namespace kernel;
namespace fs = std::filesystem;

// The span borrows the text and leaves out a literal's terminating null, so the text must outlive
// every use of the span.
std::span<const uint8_t> Bytes(std::string_view text) { return {reinterpret_cast<const uint8_t*>(text.data()), text.size()}; }

std::string Contents(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Counts direct children only, files and folders alike, so a leftover temporary file raises the
// result by one.
size_t EntryCount(const fs::path& folder) { return std::distance(fs::directory_iterator(folder), fs::directory_iterator()); }

class SafeFilesTest : public TempFolderTest {};

TEST_F(SafeFilesTest, ANewVersionReplacesTheFileOnlyWhenCommitted)
{
    const fs::path file = Folder() / "settings.kelpset";
    std::ofstream(file) << "old";
    {
        // The inner block ends the writer's life without a Commit, so the checks below it see what
        // an abandoned version leaves on disk.
        AtomicFileWriter writer;
        ASSERT_TRUE(writer.Begin(PathOf("settings.kelpset")));
        ASSERT_TRUE(writer.Write(Bytes("new, not committed")));
        EXPECT_EQ(Contents(file), "old");
    }
    EXPECT_EQ(Contents(file), "old");
    EXPECT_EQ(EntryCount(Folder()), 1u) << "an abandoned version leaves nothing behind";

    ASSERT_TRUE(WriteFileAtomically(PathOf("settings.kelpset"), Bytes("new")));
    EXPECT_EQ(Contents(file), "new");
    EXPECT_EQ(EntryCount(Folder()), 1u);
}

TEST_F(SafeFilesTest, AProcessKilledBetweenWriteAndRenameLeavesTheOldFileWhole)
{
    const fs::path file = Folder() / "settings.kelpset";
    std::ofstream(file) << "old contents";
    const std::u16string path = PathOf("settings.kelpset");
    // The statement runs in a child process. _Exit skips destructors, so the writer gets no chance
    // to tidy up, as in a real kill. Exit code 7 shows that the child came through both calls and
    // did not die earlier.
    EXPECT_EXIT(
        {
            AtomicFileWriter writer;
            writer.Begin(path);
            writer.Write(Bytes("half of the new"));
            std::_Exit(7);
        },
        ::testing::ExitedWithCode(7), "");
    EXPECT_EQ(Contents(file), "old contents");
    // Whatever the killed writer left in the folder must not block the next save.
    ASSERT_TRUE(WriteFileAtomically(path, Bytes("after the crash")));
    EXPECT_EQ(Contents(file), "after the crash");
}

TEST_F(SafeFilesTest, WritingIntoAMissingFolderFails)
{
    // Clears the thread's last error, so the code checked below must come from this call.
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(WriteFileAtomically(PathOf("no/such/folder/file"), Bytes("x")));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    // Without a Begin there is no file to write to, and both calls must report that by returning
    // false.
    AtomicFileWriter unopened;
    EXPECT_FALSE(unopened.Write(Bytes("x")));
    EXPECT_FALSE(unopened.Commit());
}

TEST_F(SafeFilesTest, FilesKeptAsideNeverReplaceEachOther)
{
    const fs::path file = Folder() / "settings.kelpset";
    std::u16string aside;
    // The source name is free again after each pass, so the same file can be made three times. The
    // first move takes the plain suffix, the second finds it in use and takes -2, the third takes
    // -3.
    for (const char* contents : {"first", "second", "third"}) {
        std::ofstream(file) << contents;
        ASSERT_TRUE(MoveFileAside(PathOf("settings.kelpset"), u".unreadable", aside));
        EXPECT_FALSE(fs::exists(file));
    }
    // The out parameter holds the name chosen by the latest move.
    EXPECT_EQ(aside, PathOf("settings.kelpset.unreadable-3"));
    EXPECT_EQ(Contents(Folder() / "settings.kelpset.unreadable"), "first");
    EXPECT_EQ(Contents(Folder() / "settings.kelpset.unreadable-2"), "second");
    EXPECT_EQ(Contents(Folder() / "settings.kelpset.unreadable-3"), "third");
    // The third pass moved the file away, so there is no source left to move.
    EXPECT_FALSE(MoveFileAside(PathOf("settings.kelpset"), u".unreadable", aside));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(SafeFilesTest, FolderPathsAreCreatedWithTheirParents)
{
    EXPECT_TRUE(CreateFolderPath(PathOf("Kelvane/Kymar")));
    EXPECT_TRUE(fs::is_directory(Folder() / "Kelvane" / "Kymar"));
    EXPECT_TRUE(CreateFolderPath(PathOf("Kelvane/Kymar/"))); // an existing folder
    // A plain file cannot stand in for a folder, neither as the last part of the path nor as a
    // parent.
    std::ofstream(Folder() / "plain") << "x";
    EXPECT_FALSE(CreateFolderPath(PathOf("plain")));
    EXPECT_FALSE(CreateFolderPath(PathOf("plain/below")));
}

} // namespace

TEST_F(SafeFilesTest, PrivateFoldersAreTheUsersOwnAndClosedToOthers)
{
    // The folder's name is the given prefix, a hyphen and the effective user id: user 1000 gets
    // Buffer-1000.
    const std::string name = "Buffer-" + std::to_string(::geteuid());
    const fs::path expected = Folder() / name;
    std::u16string made;
    ASSERT_TRUE(PrivateFolderIn(PathOf(""), u"Buffer", made));
    EXPECT_EQ(fs::path(made), expected);
    // The mask keeps only the nine read, write and execute bits, so a set-group-id bit inherited
    // from the parent does not matter here.
    EXPECT_EQ(fs::status(expected).permissions() & fs::perms::all, fs::perms::owner_all);

    // An existing folder of the user's is taken and closed again.
    fs::permissions(expected, fs::perms::all);
    std::u16string again;
    ASSERT_TRUE(PrivateFolderIn(PathOf(""), u"Buffer", again));
    EXPECT_EQ(again, made);
    EXPECT_EQ(fs::status(expected).permissions() & fs::perms::all, fs::perms::owner_all);

    // A link in its place is refused, wherever it points; so is a file.
    const fs::path elsewhere = Folder() / "elsewhere";
    fs::create_directory(elsewhere);
    fs::create_directory(Folder() / "linked");
    // The link leads to a real folder that the same user owns. Following it would find nothing to
    // object to, so the refusal must come from looking at the link itself.
    fs::create_directory_symlink(elsewhere, Folder() / "linked" / name);
    std::u16string refused;
    EXPECT_FALSE(PrivateFolderIn(PathOf("linked"), u"Buffer", refused));
    fs::create_directory(Folder() / "filed");
    std::ofstream(Folder() / "filed" / name) << "x";
    EXPECT_FALSE(PrivateFolderIn(PathOf("filed"), u"Buffer", refused));
    // A refusal leaves the out parameter without a path, so a caller cannot go on with a refused
    // folder by mistake.
    EXPECT_TRUE(refused.empty());
    // Unlike CreateFolderPath, this call does not make missing parents.
    EXPECT_FALSE(PrivateFolderIn(PathOf("missing/deeper"), u"Buffer", refused));
}
