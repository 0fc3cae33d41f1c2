#include "platform/kernel/SafeFiles.h"

#include <gtest/gtest.h>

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

std::span<const uint8_t> Bytes(std::string_view text) { return {reinterpret_cast<const uint8_t*>(text.data()), text.size()}; }

std::string Contents(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

size_t EntryCount(const fs::path& folder) { return std::distance(fs::directory_iterator(folder), fs::directory_iterator()); }

class SafeFilesTest : public TempFolderTest {};

TEST_F(SafeFilesTest, ANewVersionReplacesTheFileOnlyWhenCommitted)
{
    const fs::path file = Folder() / "settings.kelpset";
    std::ofstream(file) << "old";
    {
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
    EXPECT_EXIT(
        {
            AtomicFileWriter writer;
            writer.Begin(path);
            writer.Write(Bytes("half of the new"));
            std::_Exit(7);
        },
        ::testing::ExitedWithCode(7), "");
    EXPECT_EQ(Contents(file), "old contents");
    ASSERT_TRUE(WriteFileAtomically(path, Bytes("after the crash")));
    EXPECT_EQ(Contents(file), "after the crash");
}

TEST_F(SafeFilesTest, WritingIntoAMissingFolderFails)
{
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(WriteFileAtomically(PathOf("no/such/folder/file"), Bytes("x")));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    AtomicFileWriter unopened;
    EXPECT_FALSE(unopened.Write(Bytes("x")));
    EXPECT_FALSE(unopened.Commit());
}

TEST_F(SafeFilesTest, FilesKeptAsideNeverReplaceEachOther)
{
    const fs::path file = Folder() / "settings.kelpset";
    std::u16string aside;
    for (const char* contents : {"first", "second", "third"}) {
        std::ofstream(file) << contents;
        ASSERT_TRUE(MoveFileAside(PathOf("settings.kelpset"), u".unreadable", aside));
        EXPECT_FALSE(fs::exists(file));
    }
    EXPECT_EQ(aside, PathOf("settings.kelpset.unreadable-3"));
    EXPECT_EQ(Contents(Folder() / "settings.kelpset.unreadable"), "first");
    EXPECT_EQ(Contents(Folder() / "settings.kelpset.unreadable-2"), "second");
    EXPECT_EQ(Contents(Folder() / "settings.kelpset.unreadable-3"), "third");
    EXPECT_FALSE(MoveFileAside(PathOf("settings.kelpset"), u".unreadable", aside));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(SafeFilesTest, FolderPathsAreCreatedWithTheirParents)
{
    EXPECT_TRUE(CreateFolderPath(PathOf("Kelvane/Kymar")));
    EXPECT_TRUE(fs::is_directory(Folder() / "Kelvane" / "Kymar"));
    EXPECT_TRUE(CreateFolderPath(PathOf("Kelvane/Kymar/"))); // an existing folder
    std::ofstream(Folder() / "plain") << "x";
    EXPECT_FALSE(CreateFolderPath(PathOf("plain")));
    EXPECT_FALSE(CreateFolderPath(PathOf("plain/below")));
}

} // namespace
