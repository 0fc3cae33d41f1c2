#include "platform/kernel/MachineInfo.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/kernel/SpecialFolders.h"

namespace {

using namespace kernel;

TEST(MachineInfo, DescribesTheMachineAsTheReportNeedsIt)
{
    const ProcessorInfo processors = GetProcessorInfo();
    EXPECT_GE(processors.count, 1u);
    EXPECT_GE(processors.pageSize, 4096u);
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
    // Both variables are put back at the end.
    struct Saved {
        const char* name;
        bool had;
        std::string value;
        explicit Saved(const char* n) : name(n), had(std::getenv(n) != nullptr), value(had ? std::getenv(n) : "") {}
        ~Saved() { had ? ::setenv(name, value.c_str(), 1) : ::unsetenv(name); }
    } config("XDG_CONFIG_HOME"), home("HOME");
    ::setenv("XDG_CONFIG_HOME", "/srv/config", 1);
    EXPECT_EQ(RoamingAppDataFolder(), u"/srv/config/");
    ::setenv("XDG_CONFIG_HOME", "relative/is/ignored", 1);
    ::setenv("HOME", "/home/someone", 1);
    EXPECT_EQ(RoamingAppDataFolder(), u"/home/someone/.config/");
}

} // namespace
