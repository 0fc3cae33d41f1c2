// The boot-log file of a run: the old logs move on, and runs that start at once each get a
// file of their own.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/bootlog/QuonBootLog.h"
#include "platform/com/CodePage.h"
#include "platform/testing/ChildProcess.h"
#include "platform/testing/TempFolder.h"

namespace {

namespace fs = std::filesystem;

std::string ReadRotatedFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class BootLogRotation : public TempFolderTest {
protected:
    fs::path LogFolder() const { return Folder() / "Kelvane" / "Kymar5"; }
    fs::path Log(int n) const
    {
        return LogFolder() / ("KelKymarBootLog" + (n ? std::to_string(n) : std::string()) + ".txt");
    }
    void WriteLogs(std::initializer_list<int> numbers)
    {
        fs::create_directories(LogFolder());
        for (int n : numbers)
            std::ofstream(Log(n)) << "run " << n;
    }
};

TEST_F(BootLogRotation, TheLogsOfFiveRunsMoveOnAndAGapMovesWithThem)
{
    // A first run: nothing to move, the folder is made, the log is new and empty.
    EXPECT_EQ(BootLogFilePath(LogFolder().string()), Log(0).string());
    EXPECT_TRUE(fs::is_directory(LogFolder()));
    EXPECT_EQ(fs::file_size(Log(0)), 0u);

    WriteLogs({0, 1, 2, 3, 4, 5});
    fs::remove(Log(2)); // deleted by hand
    EXPECT_EQ(BootLogFilePath(LogFolder().string()), Log(0).string());
    EXPECT_EQ(ReadRotatedFile(Log(0)), "");
    EXPECT_EQ(ReadRotatedFile(Log(1)), "run 0");
    EXPECT_EQ(ReadRotatedFile(Log(2)), "run 1");
    EXPECT_FALSE(fs::exists(Log(3)));
    EXPECT_EQ(ReadRotatedFile(Log(4)), "run 3");
    EXPECT_EQ(ReadRotatedFile(Log(5)), "run 4"); // the oldest is replaced
}

TEST_F(BootLogRotation, AnOldSlotThatIsNoFileIsPassedOver)
{
    struct Case {
        int folderAt;
        std::map<int, std::string> after; // slot: its content, "" for the new log
    };
    const Case cases[] = {
        // The oldest slot cannot be replaced: log 4 is dropped, the rest move on.
        {5, {{0, ""}, {1, "run 0"}, {2, "run 1"}, {3, "run 2"}, {4, "run 3"}}},
        // A slot in the middle: the logs before it move past it.
        {2, {{0, ""}, {1, "run 0"}, {3, "run 1"}, {4, "run 3"}, {5, "run 4"}}},
        // The most recent slot: the previous run's log still survives.
        {1, {{0, ""}, {2, "run 0"}, {3, "run 2"}, {4, "run 3"}, {5, "run 4"}}},
    };
    for (const Case& c : cases) {
        fs::remove_all(LogFolder());
        WriteLogs({0, 1, 2, 3, 4, 5});
        fs::remove(Log(c.folderAt));
        fs::create_directories(Log(c.folderAt));
        BootLogFilePath(LogFolder().string());
        EXPECT_TRUE(fs::is_directory(Log(c.folderAt))) << c.folderAt;
        for (int n = 0; n <= 5; ++n) {
            if (n == c.folderAt)
                continue;
            auto expected = c.after.find(n);
            if (expected == c.after.end())
                EXPECT_FALSE(fs::exists(Log(n))) << "folder at " << c.folderAt << ", slot " << n;
            else
                EXPECT_EQ(ReadRotatedFile(Log(n)), expected->second) << "folder at " << c.folderAt << ", slot " << n;
        }
    }
}

TEST_F(BootLogRotation, TheLogObjectWritesTheFileMadeForItsRunEvenAfterItMoved)
{
    const std::string path = BootLogFilePath(LogFolder().string());
    // Another run rotates before this one's log object opens the file.
    fs::rename(Log(0), Log(1));
    std::ofstream(Log(0)) << "other run";
    auto* log = new QuonBootLog(Kel::String(Utf8ToUtf16(path)));
    log->AddRef();
    Kel::String text(u"mine");
    EXPECT_EQ(log->LogString(text.Interface()), S_OK);
    log->Release();
    EXPECT_EQ(ReadRotatedFile(Log(0)), "other run");
    EXPECT_EQ(ReadRotatedFile(Log(1)), "mine\r\n");
}

// Lines of one run: its name, and the numbers of its lines in the order found.
struct RunLines {
    std::string file;
    std::vector<int> numbers;
    bool mixed = false;
};

std::map<std::string, RunLines> LinesByRun(const fs::path& folder)
{
    std::map<std::string, RunLines> runs;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().extension() != ".txt")
            continue;
        std::istringstream text(ReadRotatedFile(entry.path()));
        std::set<std::string> inFile;
        for (std::string line; std::getline(text, line);) {
            char run[64] = {};
            int number = -1;
            if (line.size() < 8 || std::sscanf(line.c_str() + 7, ": run %63s line %d", run, &number) != 2)
                continue;
            RunLines& lines = runs[run];
            if (!lines.file.empty() && lines.file != entry.path().filename().string())
                lines.mixed = true;
            lines.file = entry.path().filename().string();
            lines.numbers.push_back(number);
            inFile.insert(run);
        }
        if (inFile.size() > 1)
            for (const std::string& run : inFile)
                runs[run].mixed = true;
    }
    return runs;
}

TEST_F(BootLogRotation, TwoRunsStartingAtOnceEachKeepEveryLineInAFileOfTheirOwn)
{
    constexpr int kRounds = 20;
    constexpr int kLines = 300;
    std::vector<int> expected(kLines);
    for (int i = 0; i < kLines; ++i)
        expected[i] = i;
    for (int round = 0; round < kRounds; ++round) {
        const std::string first = std::to_string(round) + "a";
        const std::string second = std::to_string(round) + "b";
        ChildProcess a(KYMAR_BOOTLOG_WRITER, {LogFolder().string(), first, std::to_string(kLines)});
        ChildProcess b(KYMAR_BOOTLOG_WRITER, {LogFolder().string(), second, std::to_string(kLines)});
        ASSERT_TRUE(a.Started() && b.Started());
        a.Send("go\n");
        b.Send("go\n");
        ASSERT_EQ(a.Wait(), 0);
        ASSERT_EQ(b.Wait(), 0);
        std::map<std::string, RunLines> runs = LinesByRun(LogFolder());
        for (const std::string& run : {first, second}) {
            EXPECT_EQ(runs[run].numbers, expected) << "round " << round << ", run " << run;
            EXPECT_FALSE(runs[run].mixed) << "round " << round << ", run " << run << " shares a file";
        }
    }
}

} // namespace
