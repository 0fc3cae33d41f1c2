/*
 * Tests the registry calls from the outside, through the Win32-style functions and the two string
 * helpers. The fixture sends each test to its own configuration folder, so a test starts without
 * hives and fills them itself. Some tests go round the calls and copy, write or read a hive file
 * directly, to check what is on disk and how hand-made content is taken. The last one forks
 * several processes that write to one hive together. Handles opened by a test or returned by
 * Create are closed by the test.
 */
#include "platform/registry/Registry.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/testing/TempFolder.h"

namespace {

namespace fs = std::filesystem;

class RegistryTest : public TempFolderTest {
protected:
    void SetUp() override
    {
        TempFolderTest::SetUp();
        UseConfigFolder(Folder());
    }

    // The last argument replaces a value already set, so a test can move to another folder halfway
    // through. The registry has to look the folder up again for that to work.
    static void UseConfigFolder(const fs::path& folder) { ::setenv("XDG_CONFIG_HOME", folder.c_str(), 1); }
    // An empty name gives a path ending in a separator, whose parent_path is the registry folder
    // itself. Tests use this to create the folder before any call has done so.
    fs::path HiveFile(const char* name) const { return Folder() / "KymarRegistry" / name; }

    // Returns null if the creation fails, with the failure already recorded. The caller closes the
    // handle.
    static HKEY Create(HKEY root, const char16_t* path)
    {
        HKEY key = nullptr;
        DWORD disposition = 0;
        EXPECT_EQ(RegCreateKeyExW(root, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, &disposition),
                  LSTATUS(ERROR_SUCCESS));
        return key;
    }

    // A failed ASSERT returns from this helper only; the calling test runs on.
    static void SetDword(HKEY key, const char16_t* name, DWORD value)
    {
        ASSERT_EQ(RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4),
                  LSTATUS(ERROR_SUCCESS));
    }

    // Uses EXPECT because ASSERT needs a function that returns void. If the query fails without
    // touching the buffer, the result is 0.
    static DWORD GetDword(HKEY key, const char16_t* name)
    {
        DWORD value = 0, type = 0, size = 4;
        EXPECT_EQ(RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size),
                  LSTATUS(ERROR_SUCCESS));
        EXPECT_EQ(type, REG_DWORD);
        return value;
    }

    // Digits are ASCII, so widening each char gives the right UTF-16 text: 12 becomes "v12".
    static std::u16string ValueName(int i)
    {
        std::string digits = std::to_string(i);
        return u"v" + std::u16string(digits.begin(), digits.end());
    }
};

TEST_F(RegistryTest, ValuesKeepTypeAndBytesAcrossAReadOfTheFile)
{
    HKEY key = Create(HKEY_CURRENT_USER, u"Software\\Kelvane\\Kymar5");
    SetDword(key, u"DiskBufUpdate", 1);
    // A zero at the start and bytes above 0x7F would show up any handling of the data as text.
    const BYTE position[] = {0, 1, 0xFE, 0xFF, 7};
    ASSERT_EQ(RegSetValueExW(key, u"Position", 0, REG_BINARY, position, sizeof position), LSTATUS(ERROR_SUCCESS));
    // Names with characters the file form has to escape.
    ASSERT_EQ(registry::SetString(key, nullptr, u"we[ir]d=@ na\\me%\u00e9", u"a value\n\u4e2d"), LSTATUS(ERROR_SUCCESS));
    // The null name sets the default value here, and the empty name reads it back below; both must
    // mean the same value.
    ASSERT_EQ(registry::SetString(key, u"Sub [1]", nullptr, u"default"), LSTATUS(ERROR_SUCCESS));
    RegCloseKey(key);

    // Reading a copy of the file in another folder proves what the file holds.
    fs::path copy = FileIn("copy");
    fs::create_directories(copy / "KymarRegistry");
    fs::copy_file(HiveFile("HKEY_CURRENT_USER.reg"), copy / "KymarRegistry" / "HKEY_CURRENT_USER.reg");
    // From here on the calls must read the copy, not the hive that this process has just written.
    UseConfigFolder(copy);

    HKEY opened = nullptr;
    // The path and the value name below are spelt in another case than when they were created, and
    // must still be found.
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"software\\KELVANE\\kymar5", 0, KEY_READ, &opened),
              LSTATUS(ERROR_SUCCESS));
    EXPECT_EQ(GetDword(opened, u"diskbufupdate"), 1u);
    BYTE bytes[16] = {};
    DWORD type = 0, size = sizeof bytes;
    ASSERT_EQ(RegQueryValueExW(opened, u"Position", nullptr, &type, bytes, &size), LSTATUS(ERROR_SUCCESS));
    EXPECT_EQ(type, REG_BINARY);
    // The buffer is larger than the data, so comparing by the returned size checks the length of 5
    // as well as the bytes.
    EXPECT_EQ(std::vector<BYTE>(bytes, bytes + size), std::vector<BYTE>(position, position + sizeof position));
    std::u16string text;
    ASSERT_TRUE(registry::QueryString(opened, nullptr, u"we[ir]d=@ na\\me%\u00e9", text));
    EXPECT_EQ(text, u"a value\n\u4e2d");
    ASSERT_TRUE(registry::QueryString(opened, u"Sub [1]", u"", text));
    EXPECT_EQ(text, u"default");
    RegCloseKey(opened);
}

TEST_F(RegistryTest, QueryReportsSizesAndMissingThings)
{
    HKEY key = Create(HKEY_CLASSES_ROOT, u"CLSID\\{818DA440-8037-11d3-80BC-005004AD3C53}");
    ASSERT_EQ(registry::SetString(key, nullptr, nullptr, u"Quon"), LSTATUS(ERROR_SUCCESS));

    DWORD type = 0, size = 0;
    EXPECT_EQ(RegQueryValueExW(key, nullptr, nullptr, &type, nullptr, &size), LSTATUS(ERROR_SUCCESS));
    EXPECT_EQ(size, 10u); // four characters and the terminator
    BYTE small[4];
    // Must be set again, because the size query above left 10 in it. Four bytes are too few for
    // the ten of the value.
    size = sizeof small;
    EXPECT_EQ(RegQueryValueExW(key, nullptr, nullptr, &type, small, &size), LSTATUS(ERROR_MORE_DATA));
    EXPECT_EQ(size, 10u);
    EXPECT_EQ(RegQueryValueExW(key, u"Missing", nullptr, &type, nullptr, &size), LSTATUS(ERROR_FILE_NOT_FOUND));

    HKEY missing = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, u"CLSID\\Nothing", 0, KEY_READ, &missing), LSTATUS(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(missing, nullptr);
    // A path may not begin with a backslash, even though the key after it exists.
    EXPECT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, u"\\CLSID", 0, KEY_READ, &missing), LSTATUS(ERROR_BAD_PATHNAME));

    HKEY readOnly = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, u"CLSID", 0, KEY_READ, &readOnly), LSTATUS(ERROR_SUCCESS));
    DWORD one = 1;
    // KEY_READ is 0x20019, which lacks the KEY_SET_VALUE bit 0x0002, so the handle's own rights
    // refuse the write.
    EXPECT_EQ(RegSetValueExW(readOnly, u"x", 0, REG_DWORD, reinterpret_cast<BYTE*>(&one), 4), LSTATUS(ERROR_ACCESS_DENIED));
    RegCloseKey(readOnly);
    RegCloseKey(key);
    EXPECT_EQ(RegCloseKey(key), LSTATUS(ERROR_INVALID_HANDLE));
}

TEST_F(RegistryTest, EnumeratesKeysByNameAndValuesInOrderOfSetting)
{
    HKEY root = Create(HKEY_LOCAL_MACHINE, u"Enum");
    // Created out of order: a list in order of creation would start with "beta".
    for (const char16_t* name : {u"beta", u"Alpha", u"gamma"})
        RegCloseKey(Create(root, name));
    SetDword(root, u"z", 1);
    SetDword(root, u"a", 2);
    SetDword(root, u"Z", 3); // same value as "z"

    std::vector<std::u16string> keys;
    for (DWORD i = 0;; ++i) {
        char16_t name[64];
        // On entry the room in the buffer, on return the length of the name, so it is reset for
        // each index.
        DWORD size = 64;
        LSTATUS status = RegEnumKeyExW(root, i, name, &size, nullptr, nullptr, nullptr, nullptr);
        if (status == LSTATUS(ERROR_NO_MORE_ITEMS))
            break;
        ASSERT_EQ(status, LSTATUS(ERROR_SUCCESS));
        keys.emplace_back(name, size);
    }
    EXPECT_EQ(keys, (std::vector<std::u16string>{u"Alpha", u"beta", u"gamma"}));

    std::vector<std::pair<std::u16string, DWORD>> values;
    for (DWORD i = 0;; ++i) {
        char16_t name[64];
        DWORD size = 64, type = 0, value = 0, bytes = 4;
        LSTATUS status = RegEnumValueW(root, i, name, &size, nullptr, &type, reinterpret_cast<BYTE*>(&value), &bytes);
        if (status == LSTATUS(ERROR_NO_MORE_ITEMS))
            break;
        ASSERT_EQ(status, LSTATUS(ERROR_SUCCESS));
        values.emplace_back(std::u16string(name, size), value);
    }
    // Three settings leave two values. Setting "Z" replaces the data of "z" but keeps its place
    // and its first spelling.
    EXPECT_EQ(values, (std::vector<std::pair<std::u16string, DWORD>>{{u"z", 3}, {u"a", 2}}));

    char16_t tiny[3];
    // Room for two characters and the terminator, while "Alpha" needs six.
    DWORD tinySize = 3;
    EXPECT_EQ(RegEnumKeyExW(root, 0, tiny, &tinySize, nullptr, nullptr, nullptr, nullptr), LSTATUS(ERROR_MORE_DATA));
    RegCloseKey(root);
}

TEST_F(RegistryTest, DeletingKeysAndValues)
{
    HKEY top = Create(HKEY_CLASSES_ROOT, u"Quon.FrameWork");
    // The path is relative to the handle, so this is Quon.FrameWork\CLSID.
    HKEY child = Create(top, u"CLSID");
    SetDword(child, u"v", 5);

    EXPECT_EQ(RegDeleteKeyW(HKEY_CLASSES_ROOT, u"Quon.FrameWork"), LSTATUS(ERROR_ACCESS_DENIED)); // has a subkey
    EXPECT_EQ(RegDeleteValueW(child, u"v"), LSTATUS(ERROR_SUCCESS));
    EXPECT_EQ(RegDeleteValueW(child, u"v"), LSTATUS(ERROR_FILE_NOT_FOUND));
    // Takes the subkey along, which RegDeleteKeyW refused to do above. Both handles are still open
    // at this point.
    EXPECT_EQ(RegDeleteTreeW(HKEY_CLASSES_ROOT, u"Quon.FrameWork"), LSTATUS(ERROR_SUCCESS));
    EXPECT_EQ(RegDeleteTreeW(HKEY_CLASSES_ROOT, u"Quon.FrameWork"), LSTATUS(ERROR_FILE_NOT_FOUND));

    // Handles that outlive their key say so.
    DWORD type = 0, size = 0;
    EXPECT_EQ(RegQueryValueExW(child, u"v", nullptr, &type, nullptr, &size), LSTATUS(ERROR_KEY_DELETED));
    // Null data with size 0 is a proper empty value, so the deleted key is the reason for the
    // error.
    EXPECT_EQ(RegSetValueExW(top, u"x", 0, REG_NONE, nullptr, 0), LSTATUS(ERROR_KEY_DELETED));
    RegCloseKey(child);
    RegCloseKey(top);
    // An empty path means the key itself. The root has no subkeys left by now, so the refusal is
    // about the root and not about its content.
    EXPECT_EQ(RegDeleteKeyW(HKEY_CLASSES_ROOT, u""), LSTATUS(ERROR_ACCESS_DENIED));
}

TEST_F(RegistryTest, DamagedHiveIsRefusedAndLeftAsItIs)
{
    // An ofstream does not create missing folders, and no registry call has made this one yet.
    fs::create_directories(HiveFile("").parent_path());
    // The damage is the data "abc", three hex digits that do not make whole bytes. The header
    // without a generation is valid and counts as generation 0.
    const std::string damaged = "KymarRegistry 1\n[Software]\nname=4:abc\n";
    std::ofstream(HiveFile("HKEY_CURRENT_USER.reg")) << damaged;

    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software", 0, KEY_READ, &key), LSTATUS(ERROR_BADDB));
    // Creating a key would normally save the hive, so this is the call that could overwrite the
    // damaged file.
    EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Other", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              LSTATUS(ERROR_BADDB));
    std::ifstream in(HiveFile("HKEY_CURRENT_USER.reg"));
    std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(kept, damaged);

    // The other hives are not affected.
    RegCloseKey(Create(HKEY_LOCAL_MACHINE, u"Fine"));
}

TEST_F(RegistryTest, AHandEditedHiveKeepsTheFirstPlaceAndLastDataOfARepeatedName)
{
    fs::create_directories(HiveFile("").parent_path());
    // The second [Edited] section adds to the first. FIRST matches "first" without regard to case,
    // so its data goes from 1 to 3, while "first" stays ahead of "second".
    std::ofstream(HiveFile("HKEY_CURRENT_USER.reg"))
        << "KymarRegistry 1\n[Edited]\nfirst=4:01000000\nsecond=4:02000000\n[Other]\n[Edited]\nFIRST=4:03000000\n";
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Edited", 0, KEY_READ, &key), LSTATUS(ERROR_SUCCESS));
    std::vector<std::pair<std::u16string, DWORD>> values;
    for (DWORD i = 0;; ++i) {
        char16_t name[16];
        DWORD nameSize = 16, type = 0, value = 0, size = 4;
        if (RegEnumValueW(key, i, name, &nameSize, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) !=
            ERROR_SUCCESS)
            break;
        values.emplace_back(std::u16string(name, nameSize), value);
    }
    EXPECT_EQ(values, (std::vector<std::pair<std::u16string, DWORD>>{{u"first", 3}, {u"second", 2}}));
    RegCloseKey(key);
}

// Every child changes the same hive file. If one saved from an outdated copy, values of the others
// would vanish and the reads at the end would fail.
TEST_F(RegistryTest, ProcessesWritingAtOnceLoseNothing)
{
    constexpr int kProcesses = 4;
    constexpr int kValuesEach = 40;
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // A failed check in a child would not reach the parent's test result, so failures are
            // counted and passed on through the exit status.
            int failures = 0;
            for (int i = 0; i < kValuesEach; ++i) {
                // The key is opened and closed for each value, so a child makes 40 create calls
                // and 40 set calls that interleave with those of the others.
                HKEY key = nullptr;
                // Adding p to '0' gives one digit, which holds for up to ten processes.
                std::u16string path = u"Shared\\P" + std::u16string(1, char16_t(u'0' + p));
                failures += RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                            &key, nullptr) != ERROR_SUCCESS;
                std::u16string name = ValueName(i);
                // Makes each value tell its writer and index: process 2 stores 2007 under "v7". A
                // value landing in the wrong key would be noticed.
                DWORD value = static_cast<DWORD>(p * 1000 + i);
                failures += RegSetValueExW(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<BYTE*>(&value), 4) !=
                            ERROR_SUCCESS;
                RegCloseKey(key);
            }
            ::_exit(failures == 0 ? 0 : 1);
        }
        children.push_back(pid);
    }
    // All children must have ended before the values are read, or some might not be written yet.
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        // WEXITSTATUS has a meaning only if the child exited normally, so WIFEXITED is tested
        // first.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    for (int p = 0; p < kProcesses; ++p) {
        std::u16string path = u"Shared\\P" + std::u16string(1, char16_t(u'0' + p));
        HKEY key = nullptr;
        ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key), LSTATUS(ERROR_SUCCESS));
        for (int i = 0; i < kValuesEach; ++i) {
            std::u16string name = ValueName(i);
            EXPECT_EQ(GetDword(key, name.c_str()), static_cast<DWORD>(p * 1000 + i));
        }
        RegCloseKey(key);
    }
}

} // namespace
