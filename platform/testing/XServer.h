#pragma once
// A private X server for tests that need a real one: Xvfb on a free display, started
// for the fixture and stopped after it. Child processes reach it through Environment().
//
//   class MyTest : public XServerTest {};   // skips with a message when Xvfb is missing
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

class XServer {
public:
    static constexpr int kFirstDisplay = 90;
    static constexpr int kLastDisplay = 250;
    static constexpr auto kStartTimeout = std::chrono::seconds(20);
    static constexpr auto kPollPeriod = std::chrono::milliseconds(10);

    // The Xvfb program found on PATH, or empty.
    static std::string FindProgram()
    {
        const char* path = std::getenv("PATH");
        std::string dirs = path ? path : "/usr/bin:/bin";
        size_t start = 0;
        while (start <= dirs.size()) {
            const size_t end = dirs.find(':', start);
            const std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
            const std::string candidate = (dir.empty() ? std::string(".") : dir) + "/Xvfb";
            if (::access(candidate.c_str(), X_OK) == 0)
                return candidate;
            if (end == std::string::npos)
                break;
            start = end + 1;
        }
        return {};
    }

    // Starts the server; false (with the reason in Error()) when it cannot.
    bool Start()
    {
        const std::string program = FindProgram();
        if (program.empty()) {
            m_error = "Xvfb is not installed (Debian package xvfb)";
            return false;
        }
        for (int display = kFirstDisplay; display <= kLastDisplay; ++display) {
            if (std::filesystem::exists(SocketOf(display)) || std::filesystem::exists(LockOf(display)))
                continue;
            if (Launch(program, display))
                return true;
        }
        if (m_error.empty())
            m_error = "no free X display";
        return false;
    }

    void Stop()
    {
        if (m_pid <= 0)
            return;
        ::kill(m_pid, SIGTERM);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_pid = -1;
    }

    ~XServer() { Stop(); }

    const std::string& Error() const { return m_error; }
    std::string DisplayName() const { return ":" + std::to_string(m_display); }

private:
    static std::string SocketOf(int display) { return "/tmp/.X11-unix/X" + std::to_string(display); }
    static std::string LockOf(int display) { return "/tmp/.X" + std::to_string(display) + "-lock"; }
    // The process id the display's lock file holds; -1 without one.
    static pid_t LockOwner(int display)
    {
        std::ifstream lock(LockOf(display));
        long owner = -1;
        if (!(lock >> owner))
            return -1;
        return static_cast<pid_t>(owner);
    }

    bool Launch(const std::string& program, int display)
    {
        const std::string name = ":" + std::to_string(display);
        const pid_t pid = ::fork();
        if (pid < 0) {
            m_error = "cannot start Xvfb";
            return false;
        }
        if (pid == 0) {
            const int devNull = ::open("/dev/null", O_RDWR);
            ::dup2(devNull, STDIN_FILENO), ::dup2(devNull, STDOUT_FILENO), ::dup2(devNull, STDERR_FILENO);
            ::execl(program.c_str(), program.c_str(), name.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
        while (std::chrono::steady_clock::now() < deadline) {
            // Another test's server may have taken the display a moment before ours: the
            // display is ours only when its lock names our server.
            if (std::filesystem::exists(SocketOf(display)) && LockOwner(display) == pid) {
                m_pid = pid;
                m_display = display;
                return true;
            }
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid)
                return false;  // taken meanwhile, or failed: try the next display
            std::this_thread::sleep_for(kPollPeriod);
        }
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        m_error = "Xvfb did not start";
        return false;
    }

    pid_t m_pid = -1;
    int m_display = 0;
    std::string m_error;
};

class XServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!m_server.Start())
            GTEST_SKIP() << "needs an X server: " << m_server.Error();
    }
    void TearDown() override { m_server.Stop(); }

    // The environment of a child that runs on the X server with the toolkit's X11 platform.
    std::vector<std::string> Environment() const
    {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            if (entry.rfind("DISPLAY=", 0) != 0 && entry.rfind("QT_QPA_PLATFORM=", 0) != 0 &&
                entry.rfind("WAYLAND_DISPLAY=", 0) != 0)
                env.push_back(entry);
        }
        env.push_back("DISPLAY=" + m_server.DisplayName());
        env.push_back("QT_QPA_PLATFORM=xcb");
        return env;
    }

private:
    XServer m_server;
};
