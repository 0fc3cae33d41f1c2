#pragma once
// A fixture whose user configuration folder (XDG_CONFIG_HOME) is a scratch folder while each
// test runs; WriteProfile puts the user's profile file ("win.ini") into it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "platform/testing/TempFolder.h"

class ScratchProfileTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.Made());
        if (const char* old = std::getenv("XDG_CONFIG_HOME"))
            m_saved = old;
        ::setenv("XDG_CONFIG_HOME", m_folder.Path().c_str(), 1);
    }
    void TearDown() override
    {
        if (m_saved)
            ::setenv("XDG_CONFIG_HOME", m_saved->c_str(), 1);
        else
            ::unsetenv("XDG_CONFIG_HOME");
    }
    void WriteProfile(const std::string& text) { std::ofstream(m_folder / "win.ini", std::ios::binary) << text; }

    TempFolder m_folder;
    std::optional<std::string> m_saved;
};
