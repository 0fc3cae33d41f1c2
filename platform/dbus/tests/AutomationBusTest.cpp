// Objects of the program driven from another process over the session bus: a python3-dbus
// client calls the members of a small application and its documents, made here.
#include "platform/dbus/AutomationBus.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/dbus/tests/FakeAutomation.h"
#include "platform/testing/ChildProcess.h"

namespace {

using namespace dbus_test;
using namespace std::chrono_literals;

constexpr char16_t kService[] = u"com.kelvane.KymarTest";

QCoreApplication& Toolkit()
{
    static int argc = 1;
    static char name[] = "platform_dbus_tests";
    static char* argv[] = {name, nullptr};
    static auto* app = new QCoreApplication(argc, argv);
    return *app;
}

std::string Python()
{
    const char* configured = std::getenv("KYMAR_PYTHON");
    return configured && *configured ? configured : "/usr/bin/python3";
}

class AutomationBusTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!std::getenv("DBUS_SESSION_BUS_ADDRESS"))
            GTEST_SKIP() << "needs a session bus (dbus-run-session, Debian package dbus-daemon)";
        Toolkit();
        m_application = new FakeApplication;
        m_application->AddRef();
        m_bus = std::make_unique<dbus::AutomationBus>(kService, ReadFakeType);
        ASSERT_TRUE(m_bus->Start()) << m_bus->Error();
        ASSERT_TRUE(m_bus->Publish(u"/Application", m_application));
        ASSERT_TRUE(m_bus->PublishClass(u"/Document", &m_class));
    }
    void TearDown() override
    {
        m_bus.reset();
        if (m_application)
            m_application->Release();
    }

    // Runs the client with the steps while this thread serves the bus; its output lines.
    std::vector<std::string> Client(const std::string& steps, const std::function<void()>& whileServing = {})
    {
        std::vector<std::string> lines;
        std::atomic<bool> done = false;
        std::thread client([&] {
            ChildProcess python(Python(), {KYMAR_SOURCE_DIR "/platform/dbus/tests/bus_client.py", "com.kelvane.KymarTest",
                                           steps});
            std::string line;
            while (python.ReadLine(line))
                lines.push_back(line);
            python.Wait();
            done = true;
        });
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (!done && std::chrono::steady_clock::now() < deadline) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            if (whileServing)
                whileServing();
        }
        client.join();
        return lines;
    }

    static std::string HResultError(const std::string& message)
    {
        return R"({"error": "com.kelvane.KymarTest.Error.HResult", "message": ")" + message + R"("})";
    }

    FakeApplication* m_application = nullptr;
    FakeDocumentClass m_class;
    std::unique_ptr<dbus::AutomationBus> m_bus;
};

TEST_F(AutomationBusTest, ClientDrivesTheApplicationAndItsActiveDocument)
{
    m_application->active = new FakeDocument;
    m_application->active->AddRef();
    const std::vector<std::string> lines = Client(R"([
        {"path": "/Application", "member": "Name"},
        {"path": "/Application", "member": "ActiveDocument"},
        {"path": "$1", "member": "StartSampling"},
        {"path": "$1", "member": "StopSampling"},
        {"path": "$1", "member": "SetSelectionRange", "args": [1, 250, 2, 40]},
        {"path": "$1", "member": "SelectionStartRecord"},
        {"path": "$1", "member": "SelectionStartOffset"},
        {"path": "$1", "member": "SelectionEndRecord"},
        {"path": "$1", "member": "SelectionEndOffset"},
        {"path": "$1", "member": "Saved"},
        {"path": "$1", "member": "AppendComment", "args": ["Drug A, 5 mg"], "signature": "s"},
        {"path": "$1", "member": "AppendComment", "args": ["Washout", 2]},
        {"path": "$1", "member": "Saved"},
        {"path": "/Application", "member": "ActiveDocument"}
    ])");
    const std::vector<std::string> expected = {
        R"({"ok": "Kelvane Kymar Application"})",
        R"({"ok": "/objects/1"})",
        HResultError("0x80004005: Unspecified error"),
        R"({"ok": null})",
        R"({"ok": null})",
        R"({"ok": 1})",
        R"({"ok": 250})",
        R"({"ok": 2})",
        R"({"ok": 40})",
        R"({"ok": true})",
        R"({"ok": null})",
        R"({"ok": null})",
        R"({"ok": false})",
        // The same document is the same bus object.
        R"({"ok": "/objects/1"})",
    };
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(m_application->active->comments, (std::vector<std::u16string>{u"Drug A, 5 mg", u"Washout"}));
    // A left-off optional argument reaches the object as "not given".
    EXPECT_EQ(m_application->active->channels, (std::vector<LONG>{-1, 2}));
    // Every call ran on this thread, the user-interface thread of a program.
    for (std::thread::id thread : FakeObject::invokeThreads)
        EXPECT_EQ(thread, std::this_thread::get_id());
}

TEST_F(AutomationBusTest, ClassObjectMakesNewDocumentsThatGoWithTheirClient)
{
    const int before = FakeDocument::living;
    const std::vector<std::string> lines = Client(R"([
        {"path": "/Document", "member": "CreateInstance"},
        {"path": "/Document", "member": "CreateInstance"},
        {"path": "$0", "member": "AppendComment", "args": ["first"], "signature": "s"},
        {"path": "$1", "member": "Saved"},
        {"path": "/Application", "member": "Describe", "args": [7, "$0"], "signature": "vo"}
    ])");
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], R"({"ok": "/objects/1"})");
    EXPECT_EQ(lines[1], R"({"ok": "/objects/2"})");
    EXPECT_EQ(lines[3], R"({"ok": true})") << "each document is its own";
    EXPECT_EQ(m_application->described, VT_I4);
    // The client left the bus: what it was handed goes.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (m_bus->HandedOutCount() > 0 && std::chrono::steady_clock::now() < deadline)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(m_bus->HandedOutCount(), 0u);
    EXPECT_EQ(FakeDocument::living, before);
}

TEST_F(AutomationBusTest, BadCallsGetErrorRepliesAndChangeNothing)
{
    const std::vector<std::string> lines = Client(R"([
        {"path": "/Application", "member": "ActiveDocument"},
        {"path": "/Application", "member": "SetVisible", "args": ["yes"], "signature": "s"},
        {"path": "/Application", "member": "SetVisible", "args": [true, true], "signature": "bb"},
        {"path": "/Application", "member": "Describe", "args": [1, "/nowhere"], "signature": "vo"},
        {"path": "/Application", "member": "Explode"},
        {"path": "/Application", "member": "SetVisible", "args": [false]}
    ])");
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], HResultError("0x80004005: Unspecified error")) << "no active document";
    const std::string invalidArgs = R"({"error": "org.freedesktop.DBus.Error.InvalidArgs")";
    EXPECT_EQ(lines[1].rfind(invalidArgs, 0), 0u) << lines[1];
    EXPECT_EQ(lines[2].rfind(invalidArgs, 0), 0u) << lines[2];
    EXPECT_EQ(lines[3].rfind(invalidArgs, 0), 0u) << lines[3];
    EXPECT_EQ(lines[4].rfind(R"({"error": "org.freedesktop.DBus.Error.UnknownMethod")", 0), 0u) << lines[4];
    EXPECT_EQ(lines[5], R"({"ok": null})");
    EXPECT_FALSE(m_application->visible);
    EXPECT_EQ(m_application->described, VT_EMPTY);
}

TEST_F(AutomationBusTest, NameLeavesTheBusWhenTheProgramStops)
{
    const std::vector<std::string> lines = Client(R"([
        {"do": "has-name"},
        {"path": "/Application", "member": "Quit", "args": [true]},
        {"do": "wait-gone"}
    ])",
                                                  [this] {
                                                      if (m_application->quit)
                                                          m_bus.reset();
                                                  });
    EXPECT_EQ(lines, (std::vector<std::string>{R"({"ok": true})", R"({"ok": null})", R"({"ok": true})"}));
    EXPECT_TRUE(m_application->quitDiscarding);
}

TEST(HResultMessageTest, NamesTheCodeAndItsMeaning)
{
    EXPECT_EQ(dbus::HResultMessage(E_INVALIDARG), u"0x80070057: One or more arguments are invalid");
    EXPECT_EQ(dbus::HResultMessage(ToHResult(0x80048210)), u"0x80048210: Error");
}

} // namespace
