// The application object that the window helpers' tests run under.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <memory>

#include "platform/ui/Application.h"

namespace {

class UiEnvironment : public testing::Environment {
public:
    void SetUp() override
    {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        // The registry's hives go to a folder of this run.
        char folder[] = "/tmp/kymar-util-XXXXXX";
        if (mkdtemp(folder)) {
            folder_ = folder;
            setenv("XDG_CONFIG_HOME", folder, 1);
        }
        app_ = std::make_unique<TApplication>(u"util tests");
    }
    void TearDown() override
    {
        app_.reset();
        if (!folder_.empty())
            std::filesystem::remove_all(folder_);
    }

private:
    std::string folder_;
    std::unique_ptr<TApplication> app_;
};

[[maybe_unused]] testing::Environment* const g_environment = testing::AddGlobalTestEnvironment(new UiEnvironment);

}  // namespace
