// Settings files read from disk.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/com/CodePage.h"
#include "platform/kernel/IniFile.h"
#include "platform/testing/ByteBuilder.h"

namespace {

// The folder is named after the running test, so tests in this suite do not see one another's
// files.
class IniFileTest : public testing::Test {
protected:
    void SetUp() override
    {
        m_folder = std::filesystem::path(testing::TempDir()) /
                   ("ini-" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
        std::filesystem::create_directories(m_folder);
    }
    void TearDown() override { std::filesystem::remove_all(m_folder); }

    // Binary mode keeps the line endings and odd bytes as given. The path comes back in UTF-16
    // because that is what the profile call takes.
    std::u16string Write(const std::string& name, const std::string& bytes)
    {
        std::filesystem::path path = m_folder / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return Utf8ToUtf16(path.string());
    }

    static std::u16string Read(const std::u16string& file, const char16_t* section, const char16_t* key,
                               const char16_t* fallback = u"<default>", DWORD size = 256)
    {
        // The buffer starts full of '#', so a missing terminator shows: the length found below
        // would then run past the count returned. The count therefore has to leave the terminator
        // out.
        std::u16string buffer(size, u'#');
        DWORD n = GetPrivateProfileStringW(section, key, fallback, buffer.data(), size, file.c_str());
        EXPECT_EQ(n, std::char_traits<char16_t>::length(buffer.c_str()));
        return buffer.substr(0, n);
    }

    std::filesystem::path m_folder;
};

TEST_F(IniFileTest, ReadsValuesAsTheProfileCallsDo)
{
    // Several rules meet in this text. The first AppName wins over the later one, a value starts
    // after the first '=' so Equation gives a=b, and blanks around a value go unless quotes hold
    // them. One pair of single or double quotes is taken off. CRLF and LF endings are mixed, and
    // the last section repeats the first in another case.
    std::u16string file = Write("a.kelini",
                                "; comment\r\n"
                                "[OEM Specific]\r\n"
                                "  AppName =  My Kymar  \r\n"
                                "Quoted=\"  spaced  \"\r\n"
                                "Single='x'\r\n"
                                "Empty=\r\n"
                                ";AppTitle=hidden\r\n"
                                "Equation=a=b\r\n"
                                "AppName=second\r\n"
                                "[Other]\n"
                                "Key=other section\n"
                                "[oem specific]\n"
                                "Late=ignored\n");
    struct Case {
        const char16_t* section;
        const char16_t* key;
        std::u16string expected;
    };
    // An empty value is a value, so Empty gives an empty string, while a key behind a semicolon
    // counts as missing and gives the default.
    const Case cases[] = {
        {u"OEM Specific", u"AppName", u"My Kymar"},
        {u"oem specific", u"APPNAME", u"My Kymar"},
        {u"OEM Specific", u"Quoted", u"  spaced  "},
        {u"OEM Specific", u"Single", u"x"},
        {u"OEM Specific", u"Empty", u""},
        {u"OEM Specific", u"AppTitle", u"<default>"},
        {u"OEM Specific", u"Equation", u"a=b"},
        {u"OEM Specific", u"Late", u"<default>"},  // only the first such section counts
        {u"Other", u"Key", u"other section"},
        {u"Missing", u"Key", u"<default>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Read(file, c.section, c.key), c.expected) << Utf16ToUtf8(c.key);
}

TEST_F(IniFileTest, MissingOrMalformedFilesGiveTheDefault)
{
    // The garbage bytes begin with a zero, which would end a C string at once, so their length of
    // 10 is given. None of these files may yield an error or a partial value; the caller sees the
    // default alone.
    const std::u16string files[] = {
        Utf8ToUtf16((m_folder / "absent.kelini").string()),
        Write("garbage.kelini", std::string("\x00\xFF\xFE[\x80=\x81\n\x01\x02", 10)),
        Write("nosection.kelini", "AppName=outside any section\n"),
        Write("noequals.kelini", "[OEM Specific]\nAppName\n[OEM Specific\n"),
        Write("empty.kelini", ""),
        Utf8ToUtf16(m_folder.string()),  // a folder, not a file
    };
    for (const std::u16string& file : files)
        EXPECT_EQ(Read(file, u"OEM Specific", u"AppName"), u"<default>") << Utf16ToUtf8(file);

    std::u16string valid = Write("valid.kelini", "[S]\nK=v\n");
    EXPECT_EQ(Read(valid, u"S", u"K", nullptr), u"v");
    // A null default acts as an empty string.
    EXPECT_EQ(Read(valid, u"S", u"Missing", nullptr), u"");
    // Trailing blanks are cut from the caller's default, as they are from a value in the file.
    EXPECT_EQ(Read(valid, u"S", u"Missing", u"trailing   "), u"trailing");
    // With a null section the default comes back, although K stands under [S].
    EXPECT_EQ(Read(valid, nullptr, u"K"), u"<default>");
}

TEST_F(IniFileTest, EncodingsAndTruncation)
{
    // The same name is stored as UTF-16 behind the mark 0xFEFF and below as UTF-8 behind EF BB BF;
    // both must decode to the same text.
    const std::vector<uint8_t> bytes = ByteBuilder().U16(0xFEFF).Text16(u"[S]\r\nName=G\u00E9rard\r\n").Take();
    // Built from iterators, the string keeps the zero bytes that UTF-16 has beside each ASCII
    // letter.
    const std::string utf16(bytes.begin(), bytes.end());
    EXPECT_EQ(Read(Write("utf16.kelini", utf16), u"S", u"Name"), u"G\u00E9rard");
    std::u16string utf8 = Write("utf8.kelini", "\xEF\xBB\xBF[S]\nName=G\xC3\xA9rard\n");
    EXPECT_EQ(Read(utf8, u"S", u"Name"), u"G\u00E9rard");

    // A size of 4 leaves room for three UTF-16 units and the terminator. The accented letter takes
    // two bytes in the file but one unit here, so the cut falls after the r.
    EXPECT_EQ(Read(utf8, u"S", u"Name", nullptr, 4), u"G\u00E9r");
    char16_t one[1] = {u'#'};
    // With room for one unit, just the terminator is stored and the count is 0.
    EXPECT_EQ(GetPrivateProfileStringW(u"S", u"Name", nullptr, one, 1, utf8.c_str()), 0u);
    EXPECT_EQ(one[0], u'\0');
    // A size of 0 leaves no room even for the terminator, and the count is again 0.
    EXPECT_EQ(GetPrivateProfileStringW(u"S", u"Name", nullptr, one, 0, utf8.c_str()), 0u);

    // Backslash separators as the system's code writes them.
    std::u16string backslashed = utf8;
    // The path with backslashes must open the same file as the one with slashes.
    std::replace(backslashed.begin(), backslashed.end(), u'/', u'\\');
    EXPECT_EQ(Read(backslashed, u"S", u"Name"), u"G\u00E9rard");
}

} // namespace
