/*
 * Exercises the Kel file helpers against a real temporary folder: existence, read-only state, path
 * rewriting, temp files, the program folder and drive ranking. The fixture fills a fresh folder
 * before its tests, which build paths with K and compare the results in UTF-8 through Narrow. Two
 * pieces of process-wide state change on the way, the current folder and the program folder
 * override, and TearDown resets both so that one test can't disturb the next. The expectations on
 * letter case need a file system that tells upper from lower case.
 */
#include "base/files/FileOps.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/com/CodePage.h"
#include "platform/kernel/ModulePath.h"
#include "platform/testing/TempFolder.h"

namespace {

namespace fs = std::filesystem;

Kel::String K(const fs::path& path)
{
    return Kel::String(std::u16string_view(Utf8ToUtf16(path.string())));
}

std::string Narrow(const Kel::String& text)
{
    return Utf16ToUtf8(text.View());
}

class FileOpsTest : public testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here skips the test body, but TearDown still runs.
        ASSERT_TRUE(m_folder.Made());
        m_root = m_folder.Path();
        std::ofstream(m_root / "Recording One.KelKym") << "data";
        std::ofstream(m_root / "locked.kelkym") << "data";
        fs::permissions(m_root / "locked.kelkym", fs::perms::owner_read);
        fs::create_directory(m_root / "Sub Folder");
    }
    void TearDown() override
    {
        // Leaves the temp folder before m_folder is destroyed, which happens after TearDown.
        fs::current_path(m_previous);
        kernel::SetProgramFolderOverride(u"");
        // The folder's removal needs the owner's rights on what a test locked.
        std::error_code ignored;
        // The error_code overload doesn't throw when the file is missing, as it is when SetUp
        // stopped early.
        fs::permissions(m_root / "locked.kelkym", fs::perms::owner_all, fs::perm_options::add, ignored);
    }

    TempFolder m_folder{"kymar-files"};
    fs::path m_root;
    // Taken at construction, before a test body can change the current folder.
    fs::path m_previous = fs::current_path();
};

TEST_F(FileOpsTest, ExistenceAndReadOnlyState)
{
    struct Case {
        const char* name;
        bool exists;
        bool readOnly;
    };
    // A folder counts as existing, and a missing file is not read-only.
    const Case cases[] = {
        {"Recording One.KelKym", true, false},
        {"locked.kelkym", true, true},
        {"Sub Folder", true, false},
        {"missing.kelkym", false, false},
        {"recording one.kelkym", false, false}, // opened as spelled
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Kel::FileExists(K(m_root / c.name)), c.exists);
        EXPECT_EQ(Kel::IsReadOnlyFile(K(m_root / c.name)), c.readOnly);
    }
    EXPECT_FALSE(Kel::FileExists(Kel::String()));
    // The Windows separators of stored paths work too.
    Kel::String windowsForm = K(m_root);
    // Mixes the slashes of the root with backslashes; "Sub Folder" has to exist for ".." to
    // resolve through it.
    windowsForm += u"\\Sub Folder\\..\\locked.kelkym";
    EXPECT_TRUE(Kel::FileExists(windowsForm));
}

TEST_F(FileOpsTest, ActualNameFullAndNormalizedPaths)
{
    Kel::String path = K(m_root / "RECORDING one.kelkym");
    ASSERT_TRUE(Kel::GetActualFileName(path));
    EXPECT_EQ(Narrow(path), (m_root / "Recording One.KelKym").string());

    // On a miss the text keeps the spelling it came with.
    Kel::String missing = K(m_root / "Missing.kelkym");
    EXPECT_FALSE(Kel::GetActualFileName(missing));
    EXPECT_EQ(Narrow(missing), (m_root / "Missing.kelkym").string());

    fs::current_path(m_root);
    // GetFullPath folds ".." but keeps the given letter case, so no file of that spelling has to
    // exist.
    Kel::String relative(u"Sub Folder\\..\\recording ONE.kelkym");
    ASSERT_TRUE(Kel::GetFullPath(relative));
    EXPECT_EQ(Narrow(relative), (m_root / "recording ONE.kelkym").string());
    Kel::String empty;
    EXPECT_FALSE(Kel::GetFullPath(empty));

    Kel::String normal(u"./recording ONE.KELKYM");
    EXPECT_TRUE(Kel::NormalizePath(normal));
    // NormalizePath lowers the whole path, temp folder included, so the expected root is lowered
    // too.
    std::string lowerRoot = m_root.string();
    for (char& c : lowerRoot)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(Narrow(normal), lowerRoot + "/recording one.kelkym");

    // The result is false for an absent file, yet the text is still made absolute and lower case.
    Kel::String absent(u"Sub Folder/New File.KelKym");
    EXPECT_FALSE(Kel::NormalizePath(absent));
    EXPECT_EQ(Narrow(absent), lowerRoot + "/sub folder/new file.kelkym");
}

TEST_F(FileOpsTest, TempFilesAreCreatedAndKept)
{
    Kel::String name;
    ASSERT_TRUE(Kel::MakeTempFileName(K(m_root / "Sub Folder" / "doc.kelkym"), u"KYM", name, true));
    EXPECT_EQ(fs::path(Narrow(name)).parent_path(), m_root / "Sub Folder");
    EXPECT_TRUE(Kel::FileExists(name));

    // Without keep the file stays too: the name is reserved until the caller uses it.
    Kel::String reserved;
    ASSERT_TRUE(Kel::MakeTempFileName(K(m_root / "doc.kelkym"), u"Kel", reserved, false));
    EXPECT_TRUE(Kel::FileExists(reserved));
    EXPECT_NE(Narrow(reserved), Narrow(name));

    // A bare file name uses the current folder.
    fs::current_path(m_root / "Sub Folder");
    Kel::String bare;
    ASSERT_TRUE(Kel::MakeTempFileName(u"doc.kelkym", u"Kel", bare, true));
    // The five characters are "./" and the prefix "Kel"; substr(2) below drops the "./" again.
    EXPECT_EQ(Narrow(bare).substr(0, 5), "./Kel");
    EXPECT_TRUE(fs::exists(m_root / "Sub Folder" / Narrow(bare).substr(2)));

    EXPECT_FALSE(Kel::MakeTempFileName(K(m_root / "no folder" / "doc.kelkym"), u"Kel", name, true));
}

TEST_F(FileOpsTest, ProgramFolderPath)
{
    kernel::SetProgramFolderOverride(Utf8ToUtf16(m_root.string()));
    EXPECT_EQ(Narrow(Kel::ProgramFolderPath(u"Essential Files\\Ofig.kelini")),
              (m_root / "Essential Files" / "Ofig.kelini").string());
    EXPECT_EQ(Narrow(Kel::ProgramFolderPath(u"Quon.dll")), (m_root / "Quon.dll").string());
    // Without the override the real program folder applies, and an empty name gives that folder
    // itself.
    kernel::SetProgramFolderOverride(u"");
    EXPECT_TRUE(Kel::FileExists(Kel::ProgramFolderPath(u"")));
}

TEST(FileOps, DiskSpaceLimitsAndRanking)
{
    // 1000 x 8 x 512 bytes are 4000 KB. With 4 KB per unit, 2^30 units would need 2^32 KB, one
    // more than 32 bits hold, so the result saturates; one unit fewer gives 2^32 - 4 = 0xFFFFFFFC
    // exactly.
    EXPECT_EQ(Kel::DiskFreeKB(1000, 8, 512), 4000u);
    EXPECT_EQ(Kel::DiskFreeKB(0xFFFFFFFF, 8, 512), 0xFFFFFFFFu); // 16 TiB
    EXPECT_EQ(Kel::DiskFreeKB(1073741824ull, 8, 512), 0xFFFFFFFFu); // exactly 4 TiB
    EXPECT_EQ(Kel::DiskFreeKB(1073741823ull, 8, 512), 0xFFFFFFFCu);
    const TempFolder folder;
    EXPECT_GT(Kel::GetDiskFreeKB(K(folder.Path())), 0u);
    // A failed query reads as 0, the same as a full volume.
    EXPECT_EQ(Kel::GetDiskFreeKB(u"/no such volume"), 0u);

    struct Case {
        std::vector<uint32_t> free;
        int best, second;
    };
    // -1 means no such drive. A drive with 0 free is not ranked, and ties go to the lower index:
    // {3, 9, 9, 1} gives 1, then 2.
    const Case cases[] = {
        {{}, -1, -1},
        {{500}, 0, -1},
        {{0, 500}, 1, -1},
        {{0, 0}, -1, -1},
        {{500, 500}, 0, 1},
        {{3, 9, 9, 1}, 1, 2},
        {{9, 3, 7}, 0, 2},
        {{1, 2, 3}, 2, 1},
    };
    for (const Case& c : cases) {
        // 7 is no index in these lists, so an output left unwritten shows up.
        int best = 7, second = 7;
        Kel::RankByFreeSpace(c.free, best, second);
        EXPECT_EQ(best, c.best);
        EXPECT_EQ(second, c.second);
    }

    // The old entries must be cleared: "stale" would fail the existence check below.
    std::vector<Kel::String> names{u"stale"};
    std::vector<uint32_t> free{1};
    int best = 7, second = 7;
    Kel::GetFixedDrives(names, free, best, second);
    ASSERT_EQ(names.size(), free.size());
    for (const Kel::String& name : names)
        EXPECT_TRUE(Kel::FileExists(name));
    // The drives depend on the machine, so the ranking is checked just for the one case with a
    // known answer.
    if (names.size() == 1 && free[0] > 0) {
        EXPECT_EQ(best, 0);
        EXPECT_EQ(second, -1);
    }
}

} // namespace
