// The system is kept awake through the login manager only while a run is on; a stand-in of
// the manager on the test's own bus tells when its lock is taken and given back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "app/acquisition_ui/controller/tests/ControllerFixture.h"
#include "platform/dbus/SleepInhibitor.h"
#include "platform/testing/ChildProcess.h"

namespace {

using namespace controller_test;
using C = DataAcquisitionController;

TEST_F(ControllerTest, TheLoginManagersSleepLockIsHeldForEachRunOnly)
{
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS"))
        GTEST_SKIP() << "needs a session bus (dbus-run-session, Debian package dbus-daemon)";
    ChildProcess logind(KYMAR_FAKE_LOGIND, {});
    std::string line;
    ASSERT_TRUE(logind.ReadLine(line) && line == "ready") << line;
    controller->SetExecutionStateSetter([](uint32_t flags) { return SetThreadExecutionState(flags); });
    RecordAt(0.001);

    // Stopped by the proxy, then ended by the unit's last record.
    ASSERT_EQ(Start(), S_OK);
    ASSERT_TRUE(logind.ReadLine(line));
    EXPECT_EQ(line.rfind("inhibit sleep|", 0), 0u) << line;
    controller->StopSampling();
    ASSERT_TRUE(logind.ReadLine(line));
    EXPECT_EQ(line, "released");
    ASSERT_EQ(Start(), S_OK);
    ASSERT_TRUE(logind.ReadLine(line));
    EXPECT_EQ(line.rfind("inhibit sleep|", 0), 0u) << line;
    controller->OnUnitNotification(C::kRecordBegins, 0);
    controller->OnUnitNotification(C::kRecordEnded, 0);
    ASSERT_TRUE(logind.ReadLine(line));
    EXPECT_EQ(line, "released");
}

} // namespace
