/*
 * Exercises the version rules, GUID text, widening, the string block and the registry key through
 * their public methods. Many cases sit at limits: versions next to a threshold, a buffer too short
 * for the text, a block that starts too small for its first string, and a key used before opening
 * and after closing.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "base/system/RegistryKey.h"
#include "base/system/System.h"
#include "platform/testing/TempFolder.h"

namespace {

using Kel::OsVersion;

TEST(SystemTest, VersionTests)
{
    // Platform 1 is the Windows 9x family and 2 is NT; the three flags are the answers expected
    // for that version.
    struct Case {
        DWORD platform, major, minor;
        bool is98, isXP, is7;
    } cases[] = {
        {1, 4, 10, true, false, false}, {1, 4, 0, false, false, false}, {2, 5, 0, false, false, false},
        {2, 5, 1, false, true, false},  {2, 5, 2, false, false, false}, {2, 6, 0, false, true, false},
        {2, 6, 1, false, true, true},   {2, 10, 0, false, true, true},
    };
    for (const Case& c : cases) {
        OsVersion v;
        v.platform = c.platform, v.major = c.major, v.minor = c.minor;
        EXPECT_EQ(Kel::IsWindows98OrMe(v), c.is98) << c.platform << " " << c.major << "." << c.minor;
        EXPECT_EQ(Kel::IsWindowsXPOrLater(v), c.isXP) << c.platform << " " << c.major << "." << c.minor;
        EXPECT_EQ(Kel::IsWindows7OrLater(v), c.is7) << c.platform << " " << c.major << "." << c.minor;
    }
    // This platform answers as a recent NT.
    EXPECT_TRUE(Kel::IsWindows7OrLater());
    EXPECT_FALSE(Kel::IsWindows98OrMe());
    EXPECT_EQ(Kel::GetSystemInfoCached().granularityMask, 0xFFFFu);
}

TEST(SystemTest, GuidText)
{
    EXPECT_EQ(Kel::GuidString().GetText(), Kel::String(u"{00000000-0000-0000-0000-000000000000}"));
    Kel::GuidString parsed(u"{d37e1349-de8a-4fc9-80bc-a281e82ad2de}");
    // Lower-case digits parse to the same GUID as upper-case ones, and the text made from it is
    // upper case.
    EXPECT_EQ(parsed.Guid(), MakeGuid("D37E1349-DE8A-4FC9-80BC-A281E82AD2DE"));
    EXPECT_EQ(parsed.GetText(), Kel::String(u"{D37E1349-DE8A-4FC9-80BC-A281E82AD2DE}"));
    EXPECT_EQ(&parsed.GetText(), &parsed.GetText());  // made once
}

TEST(SystemTest, ToWideRefusesNullsAndSmallBuffers)
{
    char16_t buffer[8];
    // Six bytes become five characters because C3 A9 is one letter; with the NUL they take 6 of
    // the 8 places.
    EXPECT_EQ(Kel::ToWide(buffer, "h\xC3\xA9llo", 8), buffer);
    EXPECT_EQ(std::u16string(buffer), u"h\u00E9llo");
    EXPECT_EQ(Kel::ToWide(nullptr, "x", 8), nullptr);
    EXPECT_EQ(Kel::ToWide(buffer, nullptr, 8), nullptr);
    // 13 characters and a NUL need 14 places, more than the 8 given.
    EXPECT_EQ(Kel::ToWide(buffer, "much too long", 8), nullptr);
}

TEST(SystemTest, StringBlockGrowsAndKeepsEveryString)
{
    // 10 bytes round up to 3 units of 4, which hold the first NULL and no string, so the first
    // Add() already has to grow.
    Kel::CSNB block(10);
    EXPECT_EQ(block.SizeInBytes(), 12u);
    EXPECT_EQ(block.Strings()[0], nullptr);
    std::vector<std::u16string> added;
    for (int i = 0; i < 200; ++i) {
        added.push_back(u"text " + std::u16string(size_t(i % 17), u'x'));
        block.Add(added.back().c_str());
    }
    ASSERT_EQ(block.Count(), 200u);
    for (size_t i = 0; i < added.size(); ++i)
        EXPECT_EQ(std::u16string(block.Strings()[i]), added[i]) << i;
    EXPECT_EQ(block.Strings()[200], nullptr);
}

TEST(SystemTest, SmallRules)
{
    EXPECT_EQ(Kel::PrefixLetter(u'u'), u'\u00B5');
    EXPECT_EQ(Kel::PrefixLetter(u'm'), u'm');
    EXPECT_EQ(Kel::PrefixLetter(u'U'), u'U');
}

TEST(RegistryKeyTest, CreateQueryAndClose)
{
    TempFolder hives; // the registry's hives of this run
    // XDG_CONFIG_HOME is pointed here before the first registry call so that the key lands in this
    // folder.
    ASSERT_TRUE(hives.Made());
    ::setenv("XDG_CONFIG_HOME", hives.Path().c_str(), 1);
    Kel::RegistryKey key;
    Kel::String text;
    EXPECT_FALSE(key.QueryString(u"Path", text));  // not open
    ASSERT_TRUE(key.Create(false, u"SOFTWARE\\Kelvane\\UtilTest"));
    // Returns true without opening the other key, which the later read of Path from the first one
    // confirms.
    EXPECT_TRUE(key.Create(false, u"SOFTWARE\\Other"));  // open already
    ASSERT_EQ(registry::SetString(HKEY_CURRENT_USER, u"SOFTWARE\\Kelvane\\UtilTest", u"Path", u"C:\\Data"), ERROR_SUCCESS);
    ASSERT_TRUE(key.QueryString(u"Path", text));
    EXPECT_EQ(text, Kel::String(u"C:\\Data"));
    EXPECT_FALSE(key.QueryString(u"Missing", text));
    key.Close();
    EXPECT_FALSE(key.IsOpen());
    EXPECT_FALSE(key.QueryString(u"Path", text));
}

}  // namespace
