// OEM names: the token table and the OEM settings file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/oem/OemNames.h"
#include "platform/com/CodePage.h"
#include "platform/kernel/ModulePath.h"
#include "platform/resource/Resource.h"

using Kel::OemTokenTable;
using Kel::String;

namespace {

constexpr LANGID kEnglish = MAKELANGID(LANG_ENGLISH, SUBLANG_DEFAULT);

// A run tree of its own with an optional "Essential Files/Ofig.kelini".
class OemNamesTest : public testing::Test {
protected:
    // The folder is named after the running test, so one test's settings file is not seen by
    // another. No settings file exists until a test calls WriteIni.
    void SetUp() override
    {
        m_folder = std::filesystem::path(testing::TempDir()) /
                   ("oem-" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
        std::filesystem::create_directories(m_folder / "Essential Files");
        kernel::SetProgramFolderOverride(Utf8ToUtf16(m_folder.string()));
    }
    void TearDown() override
    {
        // The override goes first, so that the program folder no longer names the tree when it is
        // deleted.
        kernel::SetProgramFolderOverride(u"");
        std::filesystem::remove_all(m_folder);
    }
    void WriteIni(const std::string& text)
    {
        // The temporary stream closes at the end of the statement, so the text is on disk before
        // the next statement reads it. A second call replaces the earlier file.
        std::ofstream(m_folder / "Essential Files" / "Ofig.kelini", std::ios::binary) << text;
    }

    std::filesystem::path m_folder;
};

std::u16string Replaced(const OemTokenTable& table, const char16_t* text)
{
    String s(text);
    table.ReplaceTokens(s);
    return s.ToU16String();
}

TEST_F(OemNamesTest, IniPathLiesUnderTheProgramFolder)
{
    EXPECT_EQ(OemIniPath().ToU16String(), Utf8ToUtf16((m_folder / "Essential Files" / "Ofig.kelini").string()));
}

TEST_F(OemNamesTest, StandardTableKeepsItsOrderAndDefaults)
{
    WriteIni("[OEM Specific]\nAppName=Rebranded\nOEMName=Partner\n");
    OemTokenTable table = OemTokenTable::Standard(nullptr);
    // The entries run one after the other, so their order matters. With KYMAR first,
    // KYMARFORWINDOWS would turn into KymarFORWINDOWS and the longer token could no longer match;
    // with KEL first, KELVANE would turn into KelvaneVANE.
    const std::pair<std::u16string, std::u16string> expected[] = {
        {u"KYMARFORWINDOWS", u"Kymar for Windows"}, {u"KYMAR", u"Kymar"},  {u"DRAVEX", u"Dravex"},
        {u"KELVANE", u"Kelvane"},                   {u"KEL", u"Kelvane"}, {u"OEM", u"Kelvane"},
    };
    // A mismatch must stop the test here, because the loop indexes the table by the expected
    // count.
    ASSERT_EQ(table.Entries().size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(table.Entries()[i].token.ToU16String(), expected[i].first);
        // Entries without a string id keep their defaults, whatever the settings file says.
        EXPECT_EQ(table.Entries()[i].replacement.ToU16String(), expected[i].second);
    }
}

TEST_F(OemNamesTest, TokensAreReplacedInListOrder)
{
    OemTokenTable table = OemTokenTable::Standard(nullptr);
    struct Case {
        const char16_t* text;
        std::u16string expected;
    };
    // The match depends on case: KELVANE becomes Kelvane, which the later entry KEL leaves alone.
    // Otherwise it would come out as Kelvanevane.
    const Case cases[] = {
        {u"Welcome to KYMARFORWINDOWS", u"Welcome to Kymar for Windows"},
        {u"KYMAR and KYMAR", u"Kymar and Kymar"},
        {u"KELVANE", u"Kelvane"},
        {u"KEL", u"Kelvane"},
        {u"DRAVEX units by OEM", u"Dravex units by Kelvane"},
        {u"no tokens here", u"no tokens here"},
        {u"", u""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Replaced(table, c.text), c.expected) << Utf16ToUtf8(c.text);
}

TEST_F(OemNamesTest, AReplacementHoldingItsTokenIsNotReplacedAgain)
{
    OemTokenTable table;
    table.AddEntry(String(), String(), nullptr, OemTokenTable::kNoStringId, String(u"AB"), String(u"xABy"));
    EXPECT_EQ(Replaced(table, u"AB-AB"), u"xABy-xABy");
    // Three tokens become six letters. A search that resumed inside the inserted text would find
    // the token again without end.
    OemTokenTable growing;
    growing.AddEntry(String(), String(), nullptr, OemTokenTable::kNoStringId, String(u"A"), String(u"AA"));
    EXPECT_EQ(Replaced(growing, u"AAA"), u"AAAAAA");
}

TEST_F(OemNamesTest, EntriesWithAStringIdLookFurther)
{
    HMODULE module = resource::ModuleNamed(u"oem-entry-test");
    const resource::StringResource moduleTexts[] = {{700, u"from module"}};
    resource::AddStringTable(module, kEnglish, moduleTexts);
    const resource::StringResource programTexts[] = {{701, u"from program"}};
    resource::AddStringTable(resource::ProgramModule(), kEnglish, programTexts);
    WriteIni("[OEM Specific]\nFromIni=from settings\n");
    const String ini = OemIniPath();

    // T1 finds its key. T2 does not and takes text 700 of the module. T3 names an existing key but
    // gives no settings path, so the file does not supply its text. Text 701 exists only in the
    // program, which serves T4, and text 702 in neither, so T5 gets the default.
    OemTokenTable table;
    table.AddEntry(ini, String(u"FromIni"), module, 700, String(u"T1"), String(u"default"));
    table.AddEntry(ini, String(u"Absent"), module, 700, String(u"T2"), String(u"default"));
    table.AddEntry(String(), String(u"FromIni"), module, 700, String(u"T3"), String(u"default"));
    table.AddEntry(ini, String(u"Absent"), module, 701, String(u"T4"), String(u"default"));
    table.AddEntry(ini, String(u"Absent"), module, 702, String(u"T5"), String(u"default"));
    const char16_t* expected[] = {u"from settings", u"from module", u"from module", u"from program", u"default"};
    for (size_t i = 0; i < std::size(expected); ++i)
        EXPECT_EQ(table.Entries()[i].replacement.ToU16String(), expected[i]) << i;
}

TEST_F(OemNamesTest, ResourceTextsGetTheProcessTableOnceTheReplacerIsInstalled)
{
    HMODULE module = resource::ModuleNamed(u"oem-load-test");
    const resource::StringResource texts[] = {{5, u"KYMARFORWINDOWS talks to DRAVEX, KEL and KEL"}};
    resource::AddStringTable(module, kEnglish, texts);
    const std::u16string raw = u"KYMARFORWINDOWS talks to DRAVEX, KEL and KEL";
    EXPECT_EQ(String(module, 5).ToU16String(), raw) << "linking the library alone replaces nothing";
    // The replacer is process-wide state, so it is removed again below; left in place, it would
    // change texts loaded by later tests.
    Kel::SetOemTokenReplacer(&Kel::ReplaceOemTokens);
    EXPECT_EQ(String(module, 5).ToU16String(), u"Kymar for Windows talks to Dravex, Kelvane and Kelvane");
    // The third argument turns replacement off for this load, even with a replacer installed.
    EXPECT_EQ(String(module, 5, false).ToU16String(), raw);
    Kel::SetOemTokenReplacer(nullptr);
    // The first use fixes the table, so a different instance still gets the same object.
    EXPECT_EQ(&OemTokenTable::Instance(nullptr), &OemTokenTable::Instance(module));
}

TEST_F(OemNamesTest, FlagsAndTextsOfTheSettingsFile)
{
    // No settings file: the defaults.
    EXPECT_TRUE(OemIniFlag(String(u"ShowSplash"), true));
    EXPECT_FALSE(OemIniFlag(String(u"ShowSplash"), false));
    EXPECT_EQ(OemIniString(String(u"Title"), String(u"fallback")).ToU16String(), u"fallback");

    WriteIni("[OEM Specific]\nA=Yes\nB=on\nC=1\nD=TRUE\nE=0\nTitle= Partner Edition \n[Other]\nF=true\n");
    struct Case {
        const char16_t* key;
        bool defaultValue;
        bool expected;
    };
    // A present value outside the accepted words is false and does not fall back to the default: B
    // holds "on" with default true, yet reads false. F stands in another section, so its "true" is
    // not seen.
    const Case cases[] = {
        {u"A", false, true}, {u"B", true, false}, {u"C", false, true}, {u"D", false, true},
        {u"E", true, false}, {u"F", false, false}, {u"Missing", true, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OemIniFlag(String(c.key), c.defaultValue), c.expected) << Utf16ToUtf8(c.key);
    EXPECT_EQ(OemIniString(String(u"Title"), String()).ToU16String(), u"Partner Edition");

    // A long value is cut to the 255 characters that fit the buffer.
    WriteIni("[OEM Specific]\nLong=" + std::string(400, 'x') + "\n");
    EXPECT_EQ(OemIniString(String(u"Long"), String()).Length(), 255);

    // The length is given because the text starts with a NUL, at which a plain C string would end.
    // Such a damaged file must still yield the default.
    WriteIni(std::string("\x00\x01[OEM Specific\n=\n\xFF", 19));
    EXPECT_TRUE(OemIniFlag(String(u"A"), true));
}

} // namespace
