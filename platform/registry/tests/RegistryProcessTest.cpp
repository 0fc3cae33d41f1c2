// Writers that die mid-save, and files that another process replaced.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/com/CodePage.h"
#include "platform/registry/Registry.h"
#include "platform/testing/ChildProcess.h"
#include "platform/testing/TempFolder.h"

namespace {

namespace fs = std::filesystem;

// The hive file bears its root key's name, and the temporaries planted or looked for below start
// with the same text.
constexpr char kHive[] = "HKEY_CURRENT_USER.reg";

// Points the registry of this process at the test's own folder. The tests count on the writer
// processes taking over the same environment, so that both sides work on one hive file.
class RegistryProcesses : public TempFolderTest {
protected:
    void SetUp() override
    {
        TempFolderTest::SetUp();
        ::setenv("XDG_CONFIG_HOME", Folder().c_str(), 1);
    }

    fs::path RegistryFolder() const { return Folder() / "KymarRegistry"; }

    // The directory iterator throws when the folder does not exist, so call this only after
    // something has been saved or the folder made.
    std::vector<std::string> Temporaries() const
    {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(RegistryFolder()))
            if (entry.path().filename().string().find(".tmp.") != std::string::npos)
                found.push_back(entry.path().filename().string());
        return found;
    }

    // Writes are numbered from first on. The tests pass a count of 0 for a writer that must go on
    // until it is killed, and another count for one that ends by itself. The writer is told to
    // begin only by the "go" line.
    static std::unique_ptr<ChildProcess> StartWriter(int writer, unsigned long first, unsigned long count)
    {
        auto child = std::make_unique<ChildProcess>(
            KYMAR_REGISTRY_WRITER,
            std::vector<std::string>{std::to_string(writer), std::to_string(first), std::to_string(count)});
        EXPECT_TRUE(child->Started());
        child->Send("go\n");
        return child;
    }

    // The values of a writer's key, by number.
    static std::map<unsigned long, DWORD> ValuesOf(int writer)
    {
        std::map<unsigned long, DWORD> values;
        HKEY key = nullptr;
        const std::u16string path = u"Writers\\W" + Utf8ToUtf16(std::to_string(writer));
        EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key), LSTATUS(ERROR_SUCCESS));
        // A failed open leaves the key null, which skips the loop. Otherwise it ends at the first
        // index that gives no value.
        for (DWORD i = 0; key; ++i) {
            char16_t name[32];
            // The sizes are set anew on each pass, because the call overwrites them with the
            // lengths it returns.
            DWORD nameSize = 32, type = 0, value = 0, size = sizeof value;
            if (RegEnumValueW(key, i, name, &nameSize, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) !=
                ERROR_SUCCESS)
                break;
            // Drops the leading letter and reads the rest as the number: "v12" has size 3 and
            // gives 12. A name without digits after its first character would make stoul throw.
            values[std::stoul(Utf16ToUtf8(std::u16string_view(name + 1, nameSize - 1)))] = value;
        }
        RegCloseKey(key);
        return values;
    }
};

TEST_F(RegistryProcesses, KilledWritersLoseNoCompletedWriteAndLeaveNoTemporary)
{
    constexpr int kWriters = 3;
    constexpr int kKills = 40;
    // The fixed seed repeats the same line counts in every run; the exact moment of each kill
    // still varies.
    std::mt19937 random(7);
    std::vector<std::unique_ptr<ChildProcess>> writers;
    // With -1 for "nothing reported yet", completed + 1 makes a restarted writer begin at 0.
    std::vector<long> completed(kWriters, -1); // the last write each writer reported done
    for (int w = 0; w < kWriters; ++w)
        writers.push_back(StartWriter(w, 0, 0));

    // Reads until the output ends, so with an unlimited writer it must come after Kill, or it
    // would not return.
    auto collect = [&](int w) {
        std::string line;
        while (writers[w]->ReadLine(line))
            completed[w] = std::stol(line);
    };
    for (int kill = 0; kill < kKills; ++kill) {
        const int w = kill % kWriters;
        // Let the writer get going, then kill it at a moment of chance, mostly mid-save.
        std::string line;
        // Waits for one to eight reports, so each writer has finished at least one write before it
        // is killed.
        for (int lines = 1 + static_cast<int>(random() % 8); lines > 0 && writers[w]->ReadLine(line); --lines)
            completed[w] = std::stol(line);
        writers[w]->Kill();
        // Reports sent before the kill still count. A write that was finished but not reported is
        // simply done again under the same number with the same value.
        collect(w);
        // 128 + SIGKILL is 137. Any other code means the writer stopped before the kill, for
        // example after a failed write.
        ASSERT_EQ(writers[w]->Wait(), 128 + SIGKILL) << "writer " << w << " ended on its own";
        writers[w] = StartWriter(w, static_cast<unsigned long>(completed[w] + 1), 0);
    }
    for (int w = 0; w < kWriters; ++w) {
        writers[w]->Kill();
        collect(w);
        writers[w]->Wait();
    }
    // Writers that end cleanly clear away what the killed ones left.
    for (int w = 0; w < kWriters; ++w) {
        // A count of 2 lets this writer finish by itself, hence the expected exit code of 0.
        auto last = StartWriter(w, static_cast<unsigned long>(completed[w] + 1), 2);
        collect(w);
        EXPECT_EQ(last->Wait(), 0) << "writer " << w;
        writers[w] = std::move(last);
    }

    EXPECT_EQ(Temporaries(), std::vector<std::string>{});
    for (int w = 0; w < kWriters; ++w) {
        std::map<unsigned long, DWORD> values = ValuesOf(w);
        // Guards the cast below: -1 as an unsigned long would be the largest number and the loop
        // would hardly end.
        ASSERT_GE(completed[w], 0);
        // The last report is only a lower bound. Values beyond it may exist and are no error; a
        // missing one up to it is.
        for (unsigned long i = 0; i <= static_cast<unsigned long>(completed[w]); ++i) {
            auto found = values.find(i);
            ASSERT_NE(found, values.end()) << "writer " << w << " lost its write " << i;
            EXPECT_EQ(found->second, i);
        }
    }
}

TEST_F(RegistryProcesses, ALeftoverTemporaryOfTheSameProcessNumberDoesNotFailAWrite)
{
    auto writer = std::make_unique<ChildProcess>(KYMAR_REGISTRY_WRITER, std::vector<std::string>{"0", "0", "3"});
    ASSERT_TRUE(writer->Started());
    // What a killed process of the same number would have left, before the writer starts.
    fs::create_directories(RegistryFolder());
    // The process number is known once the child has started, while the child still waits for
    // "go". That gap allows its temporary names to be taken beforehand.
    const std::string stem = std::string(kHive) + ".tmp." + std::to_string(writer->Id()) + ".";
    for (int n = 0; n < 3; ++n)
        std::ofstream(RegistryFolder() / (stem + std::to_string(n))) << "half a hive";
    writer->Send("go\n");
    EXPECT_EQ(writer->Wait(), 0) << "a write failed";
    EXPECT_EQ(ValuesOf(0).size(), 3u);
    EXPECT_EQ(Temporaries(), std::vector<std::string>{});
}

TEST_F(RegistryProcesses, AFileThatLooksLikeOursButIsNewerIsReadAgain)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Shared", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              LSTATUS(ERROR_SUCCESS));
    const DWORD mine = 1;
    ASSERT_EQ(RegSetValueExW(key, u"v", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&mine), 4), LSTATUS(ERROR_SUCCESS));

    // Another process saves its change into a file with the size, time and inode of ours.
    const fs::path hive = RegistryFolder() / kHive;
    // Kept so that the rewritten file can be given the same time again.
    const auto written = fs::last_write_time(hive);
    std::string text;
    {
        std::ifstream in(hive, std::ios::binary);
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Our two saves (the key, the value) made generation 2; theirs is the next.
    const std::string ours = "KymarRegistry 1 2\n", theirs = "KymarRegistry 1 3\n";
    ASSERT_EQ(text.rfind(ours, 0), 0u) << text;
    // Type 4 is REG_DWORD and the data is little-endian, so 1 becomes 01000000. Both replacements
    // are as long as what they replace, which keeps the file size unchanged.
    const std::string myValue = "v=4:01000000", theirValue = "v=4:02000000";
    const size_t at = text.find(myValue);
    ASSERT_NE(at, std::string::npos) << text;
    text.replace(at, myValue.size(), theirValue);
    text.replace(0, ours.size(), theirs);
    {
        // Opening for both reading and writing neither truncates nor replaces the file, so the
        // inode stays. The block closes the stream before the time is put back, since a later
        // flush would change it again.
        std::fstream out(hive, std::ios::in | std::ios::out | std::ios::binary);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
    }
    fs::last_write_time(hive, written);

    DWORD value = 0, type = 0, size = 4;
    ASSERT_EQ(RegQueryValueExW(key, u"v", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size),
              LSTATUS(ERROR_SUCCESS));
    // The handle was opened before the swap, and size, time and inode all match, so the 2 can only
    // be seen if the generation is compared.
    EXPECT_EQ(value, 2u);
    RegCloseKey(key);
}

} // namespace
