// Keeping the system awake through the login manager, played here by a stand-in on the
// test's own bus.
#include "platform/dbus/SleepInhibitor.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <cstdlib>

#include "platform/testing/ChildProcess.h"

namespace {

class SleepInhibitorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!std::getenv("DBUS_SESSION_BUS_ADDRESS"))
            GTEST_SKIP() << "needs a session bus (dbus-run-session, Debian package dbus-daemon)";
        static int argc = 1;
        static char name[] = "platform_dbus_tests";
        static char* argv[] = {name, nullptr};
        // A process may have only one application object, and another test may have made it
        // already. It is never deleted, hence the static arguments.
        if (!QCoreApplication::instance())
            new QCoreApplication(argc, argv);
        m_logind = std::make_unique<ChildProcess>(KYMAR_FAKE_LOGIND, std::vector<std::string>{});
        std::string line;
        ASSERT_TRUE(m_logind->ReadLine(line) && line == "ready") << line;
    }

    std::unique_ptr<ChildProcess> m_logind;
};

TEST_F(SleepInhibitorTest, HoldsTheLoginManagersLockUntilReleased)
{
    dbus::SleepInhibitor inhibitor;
    ASSERT_TRUE(inhibitor.Acquire(u"Kymar", u"A recording unit is connected")) << inhibitor.Error();
    std::string line;
    ASSERT_TRUE(m_logind->ReadLine(line));
    // Acquire was given the two middle words; "sleep" and "block" are added by the inhibitor
    // itself.
    EXPECT_EQ(line, "inhibit sleep|Kymar|A recording unit is connected|block");
    EXPECT_TRUE(inhibitor.Held());
    inhibitor.Release();
    // Comes only once the write end of the pipe is closed, so it proves that Release really closed
    // the descriptor.
    ASSERT_TRUE(m_logind->ReadLine(line));
    EXPECT_EQ(line, "released");
}

TEST_F(SleepInhibitorTest, ExecutionStateKeepsTheSystemAwakeUntilReset)
{
    // The function returns the state before the call, so the first request reports plain
    // ES_CONTINUOUS and the later ones report the state set here.
    ASSERT_EQ(SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED), ES_CONTINUOUS) << SleepInhibitorError();
    std::string line;
    ASSERT_TRUE(m_logind->ReadLine(line));
    EXPECT_EQ(line.rfind("inhibit sleep|", 0), 0u) << line;
    // Asked again while held: nothing new is asked of the manager.
    EXPECT_EQ(SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED), ES_CONTINUOUS | ES_SYSTEM_REQUIRED);
    EXPECT_EQ(SetThreadExecutionState(ES_CONTINUOUS), ES_CONTINUOUS | ES_SYSTEM_REQUIRED);
    ASSERT_TRUE(m_logind->ReadLine(line));
    // That this is the very next line also shows that the repeated request sent no second inhibit.
    EXPECT_EQ(line, "released");
}

TEST(SleepInhibitorWithoutManagerTest, RefusalIsReportedNotHidden)
{
    static int argc = 1;
    static char name[] = "platform_dbus_tests";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS"))
        GTEST_SKIP() << "needs a session bus";
    // The test's bus (its system bus too) has no login manager now.
    dbus::SleepInhibitor inhibitor;
    EXPECT_FALSE(inhibitor.Acquire(u"Kymar", u"test"));
    EXPECT_FALSE(inhibitor.Held());
    EXPECT_NE(inhibitor.Error().find("refused"), std::string::npos) << inhibitor.Error();
}

} // namespace
