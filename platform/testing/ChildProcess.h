#pragma once
// Real processes for the tests: a helper program run with pipes to its standard input and
// from its standard output, and a piece of the test run in a forked child.
//
//   ChildProcess writer(KYMAR_REGISTRY_WRITER, {"3", "100"});
//   writer.Send("go\n");
//   std::string line;
//   while (writer.ReadLine(line)) ...
//   writer.Kill();
//
//   ChildOutcome outcome = RunInChild([] { return std::string(); }); // text of failures, empty when fine
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace child_process_detail {

inline bool WriteAll(int fd, std::string_view text)
{
    while (!text.empty()) {
        ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        text.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

inline std::string ReadAll(int fd)
{
    std::string text;
    char buffer[4096];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return text;
        text.append(buffer, static_cast<size_t>(n));
    }
}

// The exit code, or 128 + the signal that ended the process (as a shell reports it).
inline int StatusCode(int status)
{
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

} // namespace child_process_detail

class ChildProcess {
public:
    ChildProcess(const std::string& program, const std::vector<std::string>& arguments)
    {
        int input[2];
        int output[2];
        if (::pipe2(input, O_CLOEXEC) != 0)
            return;
        if (::pipe2(output, O_CLOEXEC) != 0) {
            ::close(input[0]);
            ::close(input[1]);
            return;
        }
        std::vector<std::string> words{program};
        words.insert(words.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        m_pid = ::fork();
        if (m_pid == 0) {
            ::dup2(input[0], STDIN_FILENO);
            ::dup2(output[1], STDOUT_FILENO);
            ::execv(program.c_str(), argv.data());
            ::_exit(127);
        }
        ::close(input[0]);
        ::close(output[1]);
        m_input = input[1];
        m_output = output[0];
        if (m_pid < 0) {
            CloseInput();
            ::close(m_output);
            m_output = -1;
        }
    }
    ~ChildProcess()
    {
        CloseInput();
        if (m_output >= 0)
            ::close(m_output);
        if (m_pid > 0 && !m_reaped) {
            ::kill(m_pid, SIGKILL);
            Wait();
        }
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Started() const { return m_pid > 0; }
    pid_t Id() const { return m_pid; }

    bool Send(std::string_view text) { return m_input >= 0 && child_process_detail::WriteAll(m_input, text); }
    void CloseInput()
    {
        if (m_input >= 0)
            ::close(m_input);
        m_input = -1;
    }

    // One line of the child's output without its line end; false at the end of its output.
    bool ReadLine(std::string& line)
    {
        for (;;) {
            if (size_t end = m_pending.find('\n'); end != std::string::npos) {
                line = m_pending.substr(0, end);
                m_pending.erase(0, end + 1);
                return true;
            }
            char buffer[4096];
            ssize_t n = m_output >= 0 ? ::read(m_output, buffer, sizeof buffer) : 0;
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            m_pending.append(buffer, static_cast<size_t>(n));
        }
    }

    void Kill(int signal = SIGKILL)
    {
        if (m_pid > 0 && !m_reaped)
            ::kill(m_pid, signal);
    }

    // Waits for the end of the process: its exit code, or 128 + the signal that ended it.
    int Wait()
    {
        if (m_pid <= 0)
            return -1;
        if (m_reaped)
            return m_code;
        int status = 0;
        while (::waitpid(m_pid, &status, 0) < 0) {
            if (errno != EINTR)
                return -1;
        }
        m_reaped = true;
        m_code = child_process_detail::StatusCode(status);
        return m_code;
    }

private:
    pid_t m_pid = -1;
    int m_input = -1;
    int m_output = -1;
    std::string m_pending;
    bool m_reaped = false;
    int m_code = -1;
};

struct ChildOutcome {
    int code = -1;        // exit code, or 128 + signal
    std::string message;  // what the body returned
};

// Runs body in a forked copy of the test process and hands back its text. Nothing the
// child does (mounts, memory use, crashes) reaches the test process.
inline ChildOutcome RunInChild(const std::function<std::string()>& body)
{
    ChildOutcome outcome;
    int channel[2];
    if (::pipe2(channel, O_CLOEXEC) != 0) {
        outcome.message = "cannot make a pipe";
        return outcome;
    }
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(channel[0]);
        std::string message = body();
        child_process_detail::WriteAll(channel[1], message);
        ::_exit(0);
    }
    ::close(channel[1]);
    if (pid < 0) {
        ::close(channel[0]);
        outcome.message = "cannot fork";
        return outcome;
    }
    outcome.message = child_process_detail::ReadAll(channel[0]);
    ::close(channel[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    outcome.code = child_process_detail::StatusCode(status);
    return outcome;
}
