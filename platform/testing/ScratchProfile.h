#pragma once
// A fixture whose user configuration folder (XDG_CONFIG_HOME) is a scratch folder while each
// test runs; WriteProfile puts the user's profile file ("win.ini") into it.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>

#include "platform/testing/ScopedEnv.h"
#include "platform/testing/TempFolder.h"

class ScratchProfileTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.Made());
        m_config.emplace("XDG_CONFIG_HOME", m_folder.Path().string());
    }
    void TearDown() override { m_config.reset(); }
    void WriteProfile(const std::string& text) { std::ofstream(m_folder / "win.ini", std::ios::binary) << text; }

    TempFolder m_folder;
    std::optional<ScopedEnv> m_config;
};
