#pragma once
// The one temporary folder of the tests: made under $TMPDIR (else the system's temporary
// folder), removed with everything in it at the end of the test.
//
//   class MyTest : public TempFolderTest {};          // a fixture with Folder() and PathOf()
//   TempFolder scratch;                               // or a folder of one's own
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <unistd.h>

class TempFolder {
public:
    explicit TempFolder(const std::string& prefix = "kymar-test")
    {
        const char* tmp = std::getenv("TMPDIR");
        std::filesystem::path base = tmp && *tmp ? std::filesystem::path(tmp) : std::filesystem::temp_directory_path();
        std::string pattern = (base / (prefix + "-XXXXXX")).string();
        if (::mkdtemp(pattern.data()))
            m_path = pattern;
    }
    ~TempFolder()
    {
        std::error_code ignored;
        if (!m_path.empty())
            std::filesystem::remove_all(m_path, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    bool Made() const { return !m_path.empty(); }
    const std::filesystem::path& Path() const { return m_path; }
    std::filesystem::path operator/(const std::string& name) const { return m_path / name; }
    // A path inside the folder in the program's text form (UTF-16).
    std::u16string PathOf(const std::string& name) const
    {
        const std::u8string utf8 = (m_path / name).u8string();
        std::u16string wide;
        for (size_t i = 0; i < utf8.size();) {
            char32_t c = static_cast<unsigned char>(utf8[i]);
            int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
            c = more == 3 ? c & 0x07 : more == 2 ? c & 0x0F : more == 1 ? c & 0x1F : c;
            ++i;
            for (; more > 0 && i < utf8.size(); --more, ++i)
                c = (c << 6) | (static_cast<unsigned char>(utf8[i]) & 0x3F);
            if (c >= 0x10000) {
                c -= 0x10000;
                wide.push_back(char16_t(0xD800 + (c >> 10)));
                wide.push_back(char16_t(0xDC00 + (c & 0x3FF)));
            } else {
                wide.push_back(char16_t(c));
            }
        }
        return wide;
    }

private:
    std::filesystem::path m_path;
};

// A fixture whose every test gets a fresh folder.
class TempFolderTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_folder.Made()) << "cannot make a temporary folder"; }

    const std::filesystem::path& Folder() const { return m_folder.Path(); }
    std::filesystem::path FileIn(const std::string& name) const { return m_folder / name; }
    std::u16string PathOf(const std::string& name) const { return m_folder.PathOf(name); }

private:
    TempFolder m_folder;
};
