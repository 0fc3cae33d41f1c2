/*
 * Checks the crash report from outside the faulting process. RunChild() forks, lets the child
 * install the report with FileSink and run a body that faults, then hands the parent the wait
 * status and the log text. Lines() splits that text into boot-log entries, which the first two
 * tests match against the expected wording. The last two tests call the name and time formatters
 * directly, without a child.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cfenv>
#include <cmath>
#include <csignal>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "base/crash/CrashReport.h"
#include "platform/testing/TempFolder.h"

namespace {

// The child's boot log: lines written with CR LF ends, as the boot-log file has them.
int g_logFd = -1;

void FileSink(const char* line, size_t length)
{
    CrashWrite(g_logFd, line, length);
    CrashWrite(g_logFd, "\r\n", 2);
}

// The status is the raw value from waitpid(), so it must be read through the WIFSIGNALED and
// WIFEXITED families of macros.
struct ChildResult {
    int status = 0;
    std::string log;
};

// Runs body in a child process whose crash report goes to a file.
template <typename Body>
ChildResult RunChild(Body body)
{
    const TempFolder folder("kymar-crash");
    const std::string path = (folder / "report.txt").string();
    // Opened before the fork so that the child inherits a ready descriptor and the sink never has
    // to open a file inside the signal handler.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    EXPECT_GE(fd, 0);
    pid_t child = fork();
    if (child == 0) {
        g_logFd = fd;
        Kel::SetCrashReportSink(FileSink);
        if (!Kel::InstallCrashReport())
            _exit(90);
        // _exit() skips the exit handlers and stdio buffers copied from the test runner, which
        // would otherwise run or flush a second time in the child.
        _exit(body());
    }
    ChildResult result;
    waitpid(child, &result.status, 0);
    close(fd);
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    result.log = text.str();
    return result;
}

std::vector<std::string> Lines(const std::string& log)
{
    // A line ends with the sink's CR LF; the report's own CR LFs stay inside it.
    std::vector<std::string> lines;
    // Matches a time prefix such as "    2.5: " or "  4e+06: ". Register and module rows start
    // with a tab, so they do not count as a new entry.
    std::regex start(R"(^ *[0-9.e+]+: )");
    size_t from = 0;
    while (from < log.size()) {
        size_t next = log.find("\r\n", from);
        // A CR LF ends an entry only when a time prefix follows or the log stops there. The size
        // check comes first and keeps substr() within the text.
        while (next != std::string::npos && next + 2 < log.size() &&
               !std::regex_search(log.substr(next + 2, 20), start))
            next = log.find("\r\n", next + 2);
        if (next == std::string::npos)
            next = log.size();
        lines.push_back(log.substr(from, next - from));
        from = next + 2;
    }
    return lines;
}

// The volatile store cannot be dropped, and noinline hides the null argument from the optimizer.
// The sanitizers are off here so that the fault reaches the installed filter.
__attribute__((noinline, no_sanitize("address", "undefined"))) void WriteThrough(volatile int* p) { *p = 1; }

TEST(CrashReportTest, AccessViolationWritesOneLineAndEndsTheProcess)
{
    ChildResult r = RunChild([] {
        WriteThrough(nullptr);
        return 0;
    });
    ASSERT_TRUE(WIFSIGNALED(r.status)) << r.log;
    EXPECT_EQ(WTERMSIG(r.status), SIGSEGV);
    std::vector<std::string> lines = Lines(r.log);
    ASSERT_EQ(lines.size(), 1u) << r.log;
    EXPECT_TRUE(std::regex_search(lines[0], std::regex(R"(^ {0,6}[0-9.]{1,7}: SEHHandler: Kymar caused an EXCEPTION_ACCESS_VIOLATION at 0x[0-9A-F]{8,16}\r\n\t\tRAX=[0-9A-F]{16}  RBX=)")))
        << lines[0];
    EXPECT_NE(lines[0].find("RIP="), std::string::npos);
    EXPECT_NE(lines[0].find("CS="), std::string::npos);
    EXPECT_EQ(lines[0].substr(7, 2), ": ");
}

__attribute__((noinline)) double Divide(double a, double b)
{
    // The volatile divisor forces a division at run time; a folded constant would never raise the
    // trap.
    volatile double divisor = b;
    return a / divisor;
}

TEST(CrashReportTest, UnmaskedFloatingDivisionIsMaskedReportedTwiceAndGoesOn)
{
    ChildResult r = RunChild([] {
        int code = 0;
        for (int i = 0; i < 3; ++i) {
            // Enabled again in each round, because handling the previous fault leaves the
            // exception masked.
            feenableexcept(FE_DIVBYZERO);
            if (!std::isinf(Divide(1.0, 0.0)))
                code |= 1;
        }
        if (!Kel::TakeFPUExceptionsUnmasked())
            code |= 2;
        if (Kel::TakeFPUExceptionsUnmasked())
            code |= 4;  // cleared by the first read
        // Three faults but two reports: the third is still masked and yields infinity, without
        // being written.
        if (Kel::MaskedFaultReports() != 2)
            code |= 8;
        return code;
    });
    ASSERT_TRUE(WIFEXITED(r.status)) << r.log;
    EXPECT_EQ(WEXITSTATUS(r.status), 0) << "1 not infinite, 2 flag unset, 4 flag not cleared, 8 count";
    std::vector<std::string> lines = Lines(r.log);
    ASSERT_EQ(lines.size(), 4u) << r.log;
    // Each report takes two entries, the header and then the module list, so headers stand at 0
    // and 2.
    for (int i : {0, 2}) {
        EXPECT_NE(lines[size_t(i)].find("SEHHandler: Kymar caused an EXCEPTION_FLT_DIVIDE_BY_ZERO at 0x"), std::string::npos);
        EXPECT_NE(lines[size_t(i + 1)].find("SEHHandler Modules: \r\n\tBase       Size       End        Name\r\n\t0x"), std::string::npos);
        EXPECT_NE(lines[size_t(i + 1)].find("base_crash_tests\r\n"), std::string::npos);  // the program itself
    }
}

TEST(CrashReportTest, ExceptionNames)
{
    char buffer[32];
    struct Case {
        DWORD code;
        const char* name;
    } cases[] = {
        {0xC0000005, "EXCEPTION_ACCESS_VIOLATION"},
        {0xC00000FD, "EXCEPTION_STACK_OVERFLOW"},
        {0x80000003, "EXCEPTION_BREAKPOINT"},
        {0xE06D7363, "0xe06d7363"},
        {0x1, "0x1"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(Kel::CrashReportExceptionName(c.code, buffer), c.name);
}

TEST(CrashReportTest, TimePrefixHasSixSignificantDigitsInSevenPlaces)
{
    struct Case {
        uint32_t ms;
        const char* text;
    } cases[] = {
        {0, "      0"}, {2500, "    2.5"}, {999, "  0.999"}, {60000, "     60"},
        {1234567, "1234.57"}, {123456789, " 123457"}, {4000000000u, "4e+06"},
    };
    for (const Case& c : cases) {
        char buffer[16];
        size_t n = Kel::FormatBootLogSeconds(c.ms, buffer);
        // Pads shorter expectations to seven places, so the "4e+06" row (4000000 seconds, too long
        // for six digits) may omit its two leading spaces.
        EXPECT_EQ(std::string(buffer, n), std::string(c.text).size() < 7 ? std::string(7 - std::string(c.text).size(), ' ') + c.text : c.text) << c.ms;
    }
}

}  // namespace
