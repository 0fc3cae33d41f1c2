/*
 * Checks machine facts by relations that hold on any host, such as free memory not above the
 * total, and then the roaming data folder under two environments.
 */
#include "platform/kernel/MachineInfo.h"

#include <gtest/gtest.h>

#include "platform/kernel/SpecialFolders.h"
#include "platform/testing/ScopedEnv.h"

namespace {

using namespace kernel;

TEST(MachineInfo, DescribesTheMachineAsTheReportNeedsIt)
{
    const ProcessorInfo processors = GetProcessorInfo();
    EXPECT_GE(processors.count, 1u);
    EXPECT_GE(processors.pageSize, 4096u);
    // A power of two shares no bit with the number below it: 4096 & 4095 is 0, while 4097 & 4096
    // is 4096.
    EXPECT_EQ(processors.pageSize & (processors.pageSize - 1), 0u);
    const MemoryInfo memory = GetMemoryInfo();
    EXPECT_GT(memory.totalPhysical, 0u);
    EXPECT_LE(memory.availablePhysical, memory.totalPhysical);
    EXPECT_LE(memory.availableSwap, memory.totalSwap);
    EXPECT_FALSE(GetComputerName().empty());
    EXPECT_FALSE(GetUserName().empty());
}

TEST(SpecialFolders, RoamingDataFollowsTheConfigurationHome)
{
    {
        const ScopedEnv config("XDG_CONFIG_HOME", "/srv/config");
        EXPECT_EQ(RoamingAppDataFolder(), u"/srv/config/");
    }
    // A relative configuration home is passed over, so the folder falls back to .config under
    // HOME.
    const ScopedEnv config("XDG_CONFIG_HOME", "relative/is/ignored"), home("HOME", "/home/someone");
    EXPECT_EQ(RoamingAppDataFolder(), u"/home/someone/.config/");
}

} // namespace
