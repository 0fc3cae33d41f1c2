/*
 * Checks how the preferences object reads its values from the registry when constructed, and what
 * it writes back. Each test fills the key through the SetText() and SetDword() helpers, constructs
 * a UserRegPrefs on it, and compares the getters with the stored values. The fixture points the
 * registry at a fresh temporary folder before any key is touched, so tests start from an empty
 * key.
 */
#include "app/shell/UserRegPrefs.h"

#include <gtest/gtest.h>

#include <optional>

#include "platform/registry/Registry.h"
#include "platform/testing/ByteBuilder.h"
#include "platform/testing/ScopedEnv.h"
#include "platform/testing/TempFolder.h"

namespace {

constexpr char16_t kPath[] = u"SOFTWARE\\Kelvane\\Kymar";

// A registry of the test's own: the hives live under $XDG_CONFIG_HOME.
class UserRegPrefsTest : public TempFolderTest {
protected:
    // The base class runs first because Folder() supplies the path for the variable.
    void SetUp() override
    {
        TempFolderTest::SetUp();
        m_config.emplace("XDG_CONFIG_HOME", Folder().string());
    }
    void TearDown() override { m_config.reset(); }

    // Returns an empty list when the key does not exist.
    static std::vector<std::u16string> ValueNames()
    {
        std::vector<std::u16string> names;
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, kPath, 0, KEY_READ, &key) != ERROR_SUCCESS)
            return names;
        for (DWORD index = 0;; ++index) {
            char16_t name[256];
            // The call overwrites the size with the length of the name it read, so it must be set
            // again in each round.
            DWORD size = 256;
            if (RegEnumValueW(key, index, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
                break;
            names.emplace_back(name, size);
        }
        RegCloseKey(key);
        return names;
    }
    // Creates the key if needed. A failed assertion leaves only this helper; the calling test goes
    // on.
    static void SetDword(const char16_t* name, DWORD value)
    {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kPath, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  LSTATUS(ERROR_SUCCESS));
        const std::vector<uint8_t> bytes = ByteBuilder().U32(value).Take();
        RegSetValueExW(key, name, 0, REG_DWORD, bytes.data(), 4);
        RegCloseKey(key);
    }
    static void SetText(const char16_t* name, const std::u16string& text)
    {
        ASSERT_EQ(registry::SetString(HKEY_CURRENT_USER, kPath, name, text), LSTATUS(ERROR_SUCCESS));
    }

private:
    // Optional because the folder's path is known only in SetUp(), after the fixture is
    // constructed.
    std::optional<ScopedEnv> m_config;
};

TEST_F(UserRegPrefsTest, ANewUsersFirstRunWritesOnlyTheVersion)
{
    UserRegPrefs prefs(Kel::String(kPath), Kel::String(u"v5.3.0"));
    // StoredVersion() is what the key held before construction, so it is empty here although the
    // constructor has written the version.
    EXPECT_TRUE(prefs.StoredVersion().IsEmpty());
    EXPECT_TRUE(prefs.DiskBufferUpdate());
    EXPECT_TRUE(prefs.DiskBufferDrive().IsEmpty());
    EXPECT_FALSE(prefs.RestoreSettings());
    EXPECT_EQ(ValueNames(), std::vector<std::u16string>{u"Version"});
    std::u16string version;
    ASSERT_TRUE(registry::QueryString(HKEY_CURRENT_USER, kPath, u"Version", version));
    EXPECT_EQ(version, u"v5.3.0");
}

TEST_F(UserRegPrefsTest, EachValueIsReadOnlyAfterTheOnesBefore)
{
    // The values are read in the order Version, DiskBufUpdate, DiskBufDrive, RestoreSettings, and
    // the first that cannot be read leaves the rest at their defaults.
    SetText(u"Version", u"v5.3.0");
    SetDword(u"DiskBufUpdate", 0);
    SetDword(u"RestoreSettings", 1);
    {
        // No drive: the restore choice is not read.
        UserRegPrefs prefs(Kel::String(kPath), Kel::String(u"v5.3.0"));
        EXPECT_FALSE(prefs.DiskBufferUpdate());
        EXPECT_FALSE(prefs.RestoreSettings());
    }
    SetText(u"DiskBufDrive", u"/data/");
    {
        UserRegPrefs prefs(Kel::String(kPath), Kel::String(u"v5.3.0"));
        EXPECT_EQ(prefs.DiskBufferDrive(), Kel::String(u"/data/"));
        EXPECT_TRUE(prefs.RestoreSettings());
    }
    // A value of the wrong type counts as not read.
    SetText(u"DiskBufUpdate", u"1");
    {
        UserRegPrefs prefs(Kel::String(kPath), Kel::String(u"v5.3.0"));
        EXPECT_TRUE(prefs.DiskBufferUpdate()); // the default
        // RestoreSettings is still stored as 1, but reading stopped at DiskBufUpdate.
        EXPECT_FALSE(prefs.RestoreSettings());
    }
}

TEST_F(UserRegPrefsTest, UpgradingRewritesTheVersionAndDiskBufferSettingsAreStored)
{
    SetText(u"Version", u"v5.2.0");
    UserRegPrefs prefs(Kel::String(kPath), Kel::String(u"v5.3.0"));
    // The object keeps the old version for its callers while the registry already holds the new
    // one.
    EXPECT_EQ(prefs.StoredVersion(), Kel::String(u"v5.2.0"));
    std::u16string text;
    ASSERT_TRUE(registry::QueryString(HKEY_CURRENT_USER, kPath, u"Version", text));
    EXPECT_EQ(text, u"v5.3.0");

    DiskBufferSettings settings;
    settings.drive = u"/scratch/";
    settings.update = false;
    prefs.SetDiskBufferSettings(settings);
    EXPECT_EQ(prefs.DiskBufferDrive(), Kel::String(u"/scratch/"));
    // A second object shows that the settings reached the registry and not just the first object's
    // memory.
    UserRegPrefs again(Kel::String(kPath), Kel::String(u"v5.3.0"));
    EXPECT_EQ(again.DiskBufferDrive(), Kel::String(u"/scratch/"));
    EXPECT_FALSE(again.DiskBufferUpdate());

    // A text longer than 512 bytes is not read.
    SetText(u"DiskBufDrive", std::u16string(300, u'x'));
    // 300 characters of two bytes each make 600 bytes, over the limit.
    UserRegPrefs tooLong(Kel::String(kPath), Kel::String(u"v5.3.0"));
    EXPECT_TRUE(tooLong.DiskBufferDrive().IsEmpty());
}

} // namespace
