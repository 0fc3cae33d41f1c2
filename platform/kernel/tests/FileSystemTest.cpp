/*
 * Runs the Windows-style path, attribute, search, temporary-name and volume calls against a real
 * folder on disk. The fixture gives a test its own temporary folder, fills it through the standard
 * library rather than through the calls under test, and converts paths to UTF-16 on the way in.
 * Failures are checked through the returned value and then through the last error, which has to be
 * read before another call can change it. Where the answer depends on the machine, as with drives
 * and free space, the tests compare results with each other instead of with fixed numbers.
 */
#include "platform/kernel/FileSystem.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/com/CodePage.h"
#include "platform/com/HResult.h"
#include "platform/kernel/SpecialFolders.h"
#include "platform/testing/TempFolder.h"

namespace {

namespace fs = std::filesystem;

std::u16string U(const fs::path& path)
{
    return Utf8ToUtf16(path.string());
}

class FileSystemTest : public testing::Test {
protected:
    // A fatal failure here makes the test framework skip the test body, so no test goes on with an
    // empty m_root.
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.Made());
        m_root = m_folder.Path();
    }
    // A test may take the owner's rights away; the folder's removal needs them back.
    void TearDown() override
    {
        std::error_code ignored;
        // The overload with an error code does not throw, so a folder that is already gone does
        // not fail the teardown.
        fs::permissions(m_root, fs::perms::owner_all, fs::perm_options::add, ignored);
    }
    fs::path Make(const std::string& name, const std::string& content = "x")
    {
        fs::path path = m_root / name;
        // Parents are made first so that a name such as "sub/d.kyxmod" works.
        fs::create_directories(path.parent_path());
        // The unnamed stream is closed at the end of this statement, so the content is in the file
        // before the path is returned.
        std::ofstream(path) << content;
        return path;
    }
    // Gives the names in the order the search reports them. An empty list stands for both no match
    // and a missing folder; a test that has to tell them apart calls FindFirstFileW itself.
    std::vector<std::u16string> FindAll(const std::u16string& pattern)
    {
        std::vector<std::u16string> names;
        WIN32_FIND_DATAW data;
        HANDLE find = FindFirstFileW(pattern.c_str(), &data);
        if (find == INVALID_HANDLE_VALUE)
            return names;
        // The first match is already in data when the search opens, so it is stored before the
        // next one is asked for.
        do
            names.push_back(data.cFileName);
        while (FindNextFileW(find, &data));
        // A search that ended for another reason would give a short list that looks complete. The
        // check comes before FindClose, which could change the last error.
        EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
        FindClose(find);
        return names;
    }

    TempFolder m_folder{"kymar-fs"};
    fs::path m_root;
};

TEST_F(FileSystemTest, AttributesOfFilesFoldersAndMissingPaths)
{
    fs::path file = Make("Data File.kelkym", "12345");
    fs::path locked = Make("locked.kelkym");
    // The default option replaces the whole mode, leaving 0440 without a write bit.
    fs::permissions(locked, fs::perms::owner_read | fs::perms::group_read);

    EXPECT_EQ(GetFileAttributesW(U(file).c_str()), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(GetFileAttributesW(U(locked).c_str()), FILE_ATTRIBUTE_READONLY);
    EXPECT_EQ(GetFileAttributesW(U(m_root).c_str()), FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(GetFileAttributesW(U(m_root / "missing").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(GetFileAttributesW(u""), INVALID_FILE_ATTRIBUTES);

    // Backslashes separate folders.
    std::u16string windowsForm = U(m_root) + u"\\Data File.kelkym";
    EXPECT_EQ(GetFileAttributesW(windowsForm.c_str()), FILE_ATTRIBUTE_NORMAL);

    WIN32_FILE_ATTRIBUTE_DATA data;
    ASSERT_TRUE(GetFileAttributesExW(U(file).c_str(), GetFileExInfoStandard, &data));
    EXPECT_EQ(data.nFileSizeLow, 5u);
    EXPECT_EQ(data.nFileSizeHigh, 0u);
    // Even 1970 lies 116444736000000000 units of 100 ns after 1601, which is more than 32 bits
    // hold, so a zero high half would mean that the time was not filled in.
    EXPECT_NE(data.ftLastWriteTime.dwHighDateTime, 0u);
    EXPECT_FALSE(GetFileAttributesExW(U(m_root / "missing").c_str(), GetFileExInfoStandard, &data));
}

TEST_F(FileSystemTest, FindMatchesTheLastComponentWithoutRegardToCase)
{
    Make("b.kyxmod");
    Make("A.KYXMOD");
    Make("c.kyxmodx");
    Make("sub/d.kyxmod");
    Make("Stored Name.TXT");

    // The files were made in the order b, A, so this also checks that the names come back sorted.
    EXPECT_EQ(FindAll(U(m_root) + u"/*.kyxmod"), (std::vector<std::u16string>{u"A.KYXMOD", u"b.kyxmod"}));
    // The last question mark needs a character of its own: "c.kyxmodx" has one after "kyxmod",
    // "b.kyxmod" does not.
    EXPECT_EQ(FindAll(U(m_root) + u"\\?.kyxmod?"), (std::vector<std::u16string>{u"c.kyxmodx"}));
    // Five entries are the four files at the top and the folder "sub"; d.kyxmod lies one level
    // down and is not counted.
    EXPECT_EQ(FindAll(U(m_root) + u"/*").size(), 5u); // no "." or ".."
    // "*.*" has to match names without a dot as well, or "sub" would be missing from the count.
    EXPECT_EQ(FindAll(U(m_root) + u"/*.*").size(), 5u);
    // A plain name reports the stored spelling.
    EXPECT_EQ(FindAll(U(m_root) + u"/stored name.txt"), (std::vector<std::u16string>{u"Stored Name.TXT"}));
    // The folders are taken as spelled.
    EXPECT_TRUE(FindAll(U(m_root) + u"/SUB/d.kyxmod").empty());
    EXPECT_EQ(FindAll(U(m_root) + u"/sub/D.KYXMOD"), (std::vector<std::u16string>{u"d.kyxmod"}));

    WIN32_FIND_DATAW data;
    // Both failures return the same handle value, and only the last error tells an existing folder
    // without a match from a folder that is not there.
    EXPECT_EQ(FindFirstFileW((U(m_root) + u"/*.none").c_str(), &data), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(FindFirstFileW((U(m_root) + u"/nofolder/*").c_str(), &data), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

TEST_F(FileSystemTest, FullPathsAreAbsoluteAndResolvedByName)
{
    std::u16string cwd = U(fs::current_path());
    struct Case {
        std::u16string in;
        std::u16string out;
    };
    // None of these paths is made on disk, so the text alone decides. In the first, ".." removes
    // "b" and "." removes nothing, giving "/a/c/d". A ".." at the root stays there, repeated
    // slashes become one, and a trailing separator is kept.
    const Case cases[] = {
        {u"/a/b/../c/./d", u"/a/c/d"},
        {u"\\a\\b\\", u"/a/b/"},
        {u"/..", u"/"},
        {u"//a//b", u"/a/b"},
        {u"rel\\name.txt", cwd + u"/rel/name.txt"},
        {u".", cwd},
    };
    for (const Case& c : cases) {
        WCHAR buffer[MAX_PATH];
        LPWSTR filePart = nullptr;
        DWORD length = GetFullPathNameW(c.in.c_str(), MAX_PATH, buffer, &filePart);
        EXPECT_EQ(std::u16string(buffer, length), c.out);
        // A result that ends in a slash names a folder and has no last component, so the file part
        // must be null.
        if (c.out.back() == u'/')
            EXPECT_EQ(filePart, nullptr);
        else
            EXPECT_EQ(std::u16string(filePart), c.out.substr(c.out.rfind(u'/') + 1));
    }

    WCHAR tiny[4];
    // "/abc/def" has 8 characters and the null makes 9, so a buffer of 4 is too small and the
    // needed size comes back.
    EXPECT_EQ(GetFullPathNameW(u"/abc/def", 4, tiny, nullptr), 9u); // size needed
    EXPECT_EQ(GetFullPathNameW(u"", MAX_PATH, tiny, nullptr), 0u);
}

TEST_F(FileSystemTest, TempFileNamesAreCreatedExclusively)
{
    WCHAR name[MAX_PATH];
    UINT first = GetTempFileNameW(U(m_root).c_str(), u"Kelvane", 0, name);
    ASSERT_NE(first, 0u);
    fs::path created = Utf16ToUtf8(name);
    EXPECT_EQ(created.parent_path(), m_root);
    // Seven letters were passed as the prefix, and just the first three are used.
    EXPECT_EQ(created.filename().string().substr(0, 3), "Kel");
    EXPECT_EQ(created.extension(), ".TMP");
    ASSERT_TRUE(fs::exists(created));
    // Exactly 0600, so the file's mode gives other users no access to it.
    EXPECT_EQ(fs::status(created).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

    // Every call gives a new file, never one that exists.
    WCHAR second[MAX_PATH];
    ASSERT_NE(GetTempFileNameW(U(m_root).c_str(), u"Kel", 0, second), 0u);
    EXPECT_NE(std::u16string(name), std::u16string(second));

    // With a number of its own the name is only composed.
    ASSERT_EQ(GetTempFileNameW((U(m_root) + u"\\").c_str(), u"KY", 0x1A2B, name), 0x1A2Bu);
    // The number 0x1A2B appears in the name as its hexadecimal digits.
    EXPECT_EQ(fs::path(Utf16ToUtf8(name)), m_root / "KY1A2B.TMP");
    EXPECT_FALSE(fs::exists(m_root / "KY1A2B.TMP"));

    EXPECT_EQ(GetTempFileNameW(U(m_root / "nofolder").c_str(), u"Kel", 0, name), 0u);

    ASSERT_TRUE(DeleteFileW(second));
    EXPECT_FALSE(DeleteFileW(second));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(FileSystemTest, VolumesAndFreeSpace)
{
    // With no buffer the answer is the size to allocate, counting the final null; the filling call
    // below returns one less because it leaves that null out.
    DWORD size = GetLogicalDriveStringsW(0, nullptr);
    ASSERT_GT(size, 1u);
    std::vector<WCHAR> buffer(size);
    ASSERT_EQ(GetLogicalDriveStringsW(size, buffer.data()), size - 1);
    std::vector<std::u16string> roots;
    // The roots lie one after another, each ended by a null, and an empty string ends the list.
    // The + 1 steps over the null of the current root.
    for (const WCHAR* at = buffer.data(); *at; at += std::u16string(at).size() + 1)
        roots.push_back(at);
    ASSERT_FALSE(roots.empty());
    EXPECT_EQ(roots.front(), u"/");
    for (const std::u16string& root : roots) {
        EXPECT_EQ(root.back(), u'/');
        EXPECT_NE(GetDriveTypeW(root.c_str()), DRIVE_NO_ROOT_DIR);
    }
    // An existing folder is still no drive when it is not the top of a volume.
    EXPECT_EQ(GetDriveTypeW(U(m_root).c_str()), DRIVE_NO_ROOT_DIR);
    EXPECT_EQ(GetDriveTypeW(u"/proc"), DRIVE_UNKNOWN);

    DWORD sectors = 0, bytes = 0, freeClusters = 0, total = 0;
    ASSERT_TRUE(GetDiskFreeSpaceW(U(m_root).c_str(), &sectors, &bytes, &freeClusters, &total));
    // Widened before the multiplication, so that the product cannot wrap to 0 in 32 bits.
    EXPECT_GT(sectors * uint64_t{bytes}, 0u);
    EXPECT_LE(freeClusters, total);
    EXPECT_FALSE(GetDiskFreeSpaceW(U(m_root / "missing").c_str(), &sectors, &bytes, &freeClusters, &total));
}

TEST_F(FileSystemTest, APathsVolumeIsTheListedDriveOfItsDevice)
{
    std::vector<WCHAR> volume(4096);
    // Neither "not" nor "there" exists, so the volume has to be found from the part of the path
    // that does.
    ASSERT_TRUE(GetVolumePathNameW(U(m_root / "not" / "there").c_str(), volume.data(), DWORD(volume.size())));
    const std::u16string root(volume.data());
    struct stat folder {}, top {};
    ASSERT_EQ(::stat(m_root.c_str(), &folder), 0);
    ASSERT_EQ(::stat(Utf16ToUtf8(root).c_str(), &top), 0);
    // The mount point depends on the machine, so the device numbers are compared instead of a
    // fixed path.
    EXPECT_EQ(folder.st_dev, top.st_dev) << Utf16ToUtf8(root);
    EXPECT_EQ(root.back(), u'/');
    EXPECT_FALSE(GetVolumePathNameW(u"", volume.data(), DWORD(volume.size())));

    std::vector<WCHAR> here(4096);
    const DWORD length = GetCurrentDirectoryW(DWORD(here.size()), here.data());
    ASSERT_GT(length, 0u);
    EXPECT_EQ(std::u16string(here.data(), length), U(fs::current_path()));
    // The size needed counts the null, while the length returned on success does not.
    EXPECT_EQ(GetCurrentDirectoryW(1, here.data()), length + 1) << "the size it needs";
}

// The disk buffer's folder on a drive: the user's cache folder on the home's volume, made
// when missing; nothing for what is no folder; never the top of the root file system
// unless it holds the home.
TEST_F(FileSystemTest, TheUsersFolderOnAVolume)
{
    const char* oldHome = std::getenv("HOME");
    const char* oldCache = std::getenv("XDG_CACHE_HOME");
    // Copied before the variables are changed, because setenv may invalidate the pointers getenv
    // returned.
    const std::string savedHome = oldHome ? oldHome : "";
    const std::string savedCache = oldCache ? oldCache : "";
    fs::create_directories(m_root / "home");
    ::setenv("HOME", (m_root / "home").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (m_root / "home" / "cache").c_str(), 1);
    std::vector<WCHAR> volume(4096);
    ASSERT_TRUE(GetVolumePathNameW(U(m_root).c_str(), volume.data(), DWORD(volume.size())));
    // Only "home" exists up to here, so the next check shows that the call made the cache folder
    // itself.
    EXPECT_EQ(kernel::UserFolderOnVolume(volume.data()), U(m_root / "home" / "cache") + u"/");
    EXPECT_TRUE(fs::is_directory(m_root / "home" / "cache"));
    EXPECT_EQ(kernel::UserFolderOnVolume(U(Make("plain.txt"))), u"");
    EXPECT_EQ(kernel::UserFolderOnVolume(u"relative/"), u"");
    // When the temporary folder lies on the root volume, "/" holds the home and a folder is a
    // proper answer, so the refusal is checked only on other machines.
    if (std::u16string(volume.data()) != u"/") {
        EXPECT_EQ(kernel::UserFolderOnVolume(u"/"), u"") << "no folder at the top of /";
    }
    ::setenv("HOME", savedHome.c_str(), 1);
    // The old pointer serves only to tell unset from empty; the text comes from the copy.
    if (oldCache)
        ::setenv("XDG_CACHE_HOME", savedCache.c_str(), 1);
    else
        ::unsetenv("XDG_CACHE_HOME");
}

TEST_F(FileSystemTest, ReadWholeFile)
{
    // The length is given because the text holds a null, at which a plain literal would end after
    // "ab".
    fs::path file = Make("content.bin", std::string("ab\0cd", 5));
    std::vector<uint8_t> content;
    ASSERT_TRUE(kernel::ReadWholeFile(U(file), content, 100));
    EXPECT_EQ(content, (std::vector<uint8_t>{'a', 'b', 0, 'c', 'd'}));
    // Five bytes exceed the limit of 4: the call fails and empties the vector rather than handing
    // back the first four.
    EXPECT_FALSE(kernel::ReadWholeFile(U(file), content, 4));
    EXPECT_TRUE(content.empty());
    EXPECT_FALSE(kernel::ReadWholeFile(U(m_root / "missing"), content, 100));
    EXPECT_FALSE(kernel::ReadWholeFile(U(m_root), content, 100));
}

TEST_F(FileSystemTest, EntriesThatAreNoRegularFilesAreDevices)
{
    // Opening a pipe for reading can block until a writer comes, so callers need the attribute to
    // recognise one without opening it. The extension lets the search below match it like a module
    // file.
    const fs::path pipe = m_root / "pipe.kyxmod";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    EXPECT_EQ(GetFileAttributesW(U(pipe).c_str()), FILE_ATTRIBUTE_DEVICE);
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW(U(m_root / "*.kyxmod").c_str(), &found);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    EXPECT_EQ(found.dwFileAttributes, FILE_ATTRIBUTE_DEVICE);
    FindClose(find);
}

} // namespace
