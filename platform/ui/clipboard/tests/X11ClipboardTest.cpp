// The clipboard between two processes on a real X server.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "platform/testing/XServer.h"

namespace {

// A child process with pipes to its input and from its output.
class Child {
public:
    // The two pipes join the parent to the child's standard input and output. execve does not
    // search the path, so the first argument must name the program file itself; when it cannot be
    // started, the child ends with code 127.
    Child(const std::vector<std::string>& args, const std::vector<std::string>& env)
    {
        int in[2], out[2];
        if (::pipe(in) != 0 || ::pipe(out) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::dup2(in[0], STDIN_FILENO);
            ::dup2(out[1], STDOUT_FILENO);
            ::close(in[0]), ::close(in[1]), ::close(out[0]), ::close(out[1]);
            std::vector<char*> argv, envp;
            for (const std::string& a : args)
                argv.push_back(const_cast<char*>(a.c_str()));
            for (const std::string& e : env)
                envp.push_back(const_cast<char*>(e.c_str()));
            argv.push_back(nullptr);
            envp.push_back(nullptr);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        m_input = in[1];
        m_output = ::fdopen(out[0], "r");
    }
    ~Child()
    {
        // Input is closed before waiting, so that a child reading to the end of its input can
        // finish; the other order could block for good.
        CloseInput();
        Wait();
        if (m_output)
            std::fclose(m_output);
    }
    // The next line of output without its end, or empty at the end.
    std::string ReadLine()
    {
        std::string line;
        for (int c; m_output && (c = std::fgetc(m_output)) != EOF && c != '\n';)
            line.push_back(char(c));
        return line;
    }
    void CloseInput()
    {
        if (m_input >= 0)
            ::close(m_input);
        m_input = -1;
    }
    // The exit code, or -1 when a signal ended the child. The process is reaped once, and later
    // calls answer from the stored status.
    int Wait()
    {
        if (m_pid > 0) {
            ::waitpid(m_pid, &m_status, 0);
            m_pid = -1;
        }
        return WIFEXITED(m_status) ? WEXITSTATUS(m_status) : -1;
    }

private:
    pid_t m_pid = -1;
    int m_input = -1;
    FILE* m_output = nullptr;
    int m_status = 0;
};

class X11ClipboardTest : public XServerTest {};

TEST_F(X11ClipboardTest, ASecondProcessReadsTextAndARegisteredFormatAfterAFlush)
{
    Child writer({KYMAR_CLIPBOARD_PEER, "write", "Kanal 1 \xC2\xB5V", "samples of the unit"}, Environment());
    // Blocks until the writer reports, so the reader is not started too early.
    ASSERT_EQ(writer.ReadLine(), "ready");

    Child reader({KYMAR_CLIPBOARD_PEER, "read"}, Environment());
    EXPECT_EQ(reader.ReadLine(), "text=Kanal 1 \xC2\xB5V");
    EXPECT_EQ(reader.ReadLine(), "contents=samples of the unit");
    // The reader inherited the writer's input pipe at the fork, so it must be gone before
    // CloseInput can give the writer an end of input.
    EXPECT_EQ(reader.Wait(), 0);

    writer.CloseInput();
    EXPECT_EQ(writer.Wait(), 0);
}

}  // namespace
