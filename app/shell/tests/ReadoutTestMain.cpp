// The application object that the shell's read-out, marker box and command tests run
// under: the window layer's application whose table also holds the shell's command table
// while a test gives one.
#include "app/shell/tests/ReadoutTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace shell_test {

TEventHandler* CommandTableApplication::s_table = nullptr;

bool CommandTableApplication::Find(TEventInfo& info)
{
    // The shell's table answers before the application's own, as in the program.
    if (s_table && s_table->Find(info))
        return true;
    return TApplication::Find(info);
}

} // namespace shell_test

namespace {

class UiEnvironment : public testing::Environment {
public:
    void SetUp() override
    {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        app_ = std::make_unique<shell_test::CommandTableApplication>();
    }
    void TearDown() override { app_.reset(); }

private:
    std::unique_ptr<shell_test::CommandTableApplication> app_;
};

[[maybe_unused]] testing::Environment* const g_environment = testing::AddGlobalTestEnvironment(new UiEnvironment);

} // namespace
