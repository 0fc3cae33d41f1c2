// The application object that the window helpers' tests run under.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdlib>
#include <memory>

#include "platform/testing/TempFolder.h"
#include "platform/ui/Application.h"

namespace {

class UiEnvironment : public testing::Environment {
public:
    void SetUp() override
    {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        // The registry's hives go to a folder of this run.
        m_folder = std::make_unique<TempFolder>("kymar-util");
        if (m_folder->Made())
            setenv("XDG_CONFIG_HOME", m_folder->Path().c_str(), 1);
        m_app = std::make_unique<TApplication>(u"util tests");
    }
    void TearDown() override
    {
        m_app.reset();
        m_folder.reset();
    }

private:
    std::unique_ptr<TempFolder> m_folder;
    std::unique_ptr<TApplication> m_app;
};

[[maybe_unused]] testing::Environment* const g_environment = testing::AddGlobalTestEnvironment(new UiEnvironment);

}  // namespace
