// Starting another program: the command line split as a registered command gives it, and
// every argument reaching the program as one, unchanged.
#include "platform/kernel/Process.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <fstream>
#include <iterator>

#include "platform/testing/TempFolder.h"

namespace {

TEST(SplitCommandLine, QuotesKeepBlanksAndGoAway)
{
    // A quote switches the splitting at blanks off or on and is dropped, even inside a word, so
    // a"b c"d is one part. An empty pair of quotes still makes a part. Backslashes are ordinary
    // characters, as paths need.
    const struct {
        std::u16string_view line;
        std::vector<std::u16string> parts;
    } cases[] = {
        {u"", {}},
        {u"  viewer   -a\t-b ", {u"viewer", u"-a", u"-b"}},
        {u"\"C:\\Program Files\\viewer.exe\" -mapid ", {u"C:\\Program Files\\viewer.exe", u"-mapid"}},
        {u"a\"b c\"d", {u"ab cd"}},
        {u"\"\" x", {u"", u"x"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kernel::SplitCommandLine(c.line), c.parts) << std::string(c.line.begin(), c.line.end());
}

TEST(StartProgram, EachArgumentArrivesWhole)
{
    TempFolder folder("kymar-process");
    ASSERT_TRUE(folder.Made());
    const std::string out = (folder.Path() / "args").string();
    // After -c and the script, sh takes the next argument as $0, here the output path, and the
    // other three as "$@". printf repeats its format for each of them, so a bar marks where each
    // one ends.
    const std::u16string script = u"printf '%s|' \"$@\" > \"$0\"";
    const int child = kernel::StartProgram(u"sh", {u"-c", script, std::u16string(out.begin(), out.end()),
                                                   u"two words", u"a\\b", u"$HOME;*"});
    ASSERT_GT(child, 0);
    int status = 0;
    // Waiting here ensures that the shell has finished writing before the file is read. It also
    // collects the exit status, so ReapProgram finds nothing left to collect.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_FALSE(kernel::ReapProgram(child)); // already collected
    std::ifstream in(out);
    const std::string seen((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The dollar sign, semicolon and star arrive as they were given, so no shell has parsed the
    // arguments on the way.
    EXPECT_EQ(seen, "two words|a\\b|$HOME;*|");

    // A program that cannot be started gives 0 and not a process id, and so does an empty name.
    EXPECT_EQ(kernel::StartProgram(u"/no/such/program", {}), 0);
    EXPECT_EQ(kernel::StartProgram(u"", {}), 0);
}

} // namespace

namespace {

// Under a file-size limit a write past it fails with its error; the process goes on.
TEST(FileSizeLimit, AWritePastTheLimitFailsInsteadOfEndingTheProcess)
{
    TempFolder folder;
    const std::string path = (folder.Path() / "big").string();
    // The limit is set in a forked child, because it holds for a whole process and would otherwise
    // cut the later writes of the test program.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const rlimit limit{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        // By default such a write raises SIGXFSZ, which ends the process, so this call has to come
        // before the writes.
        kernel::FailWritesPastTheFileSizeLimit();
        const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
        const std::string bytes(8192, 'x');
        // The first write starts below the limit and is cut to 4096 of its 8192 bytes. The second
        // starts at the limit, can store nothing and fails with EFBIG.
        const ssize_t first = ::write(fd, bytes.data(), bytes.size());
        const ssize_t second = ::write(fd, bytes.data(), bytes.size());
        ::_exit(first == 4096 && second < 0 && errno == EFBIG ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The child reports through its exit code, 0 or 3; death by a signal is told apart here.
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
