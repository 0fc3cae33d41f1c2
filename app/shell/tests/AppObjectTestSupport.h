#pragma once
// What the application-object tests share: a program folder and a configuration folder of
// the test's own, the framework's services, and a report section the test writes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "app/shell/ConfigInfo.h"
#include "framework/client/QuonAccess.h"
#include "framework/quon/server/testing/FrameworkServices.h"
#include "platform/kernel/ModulePath.h"
#include "platform/testing/ScopedEnv.h"
#include "platform/testing/TempFolder.h"
#include "platform/ui/Application.h"

namespace appobject_test {

class TestFramework final : public quon_test::FrameworkServices {};

inline TestFramework& Framework()
{
    static TestFramework* framework = [] {
        auto* made = new TestFramework;
        UseFrameworkObject(made);
        return made;
    }();
    return *framework;
}

inline void Pump() { GetApplicationObject()->PumpWaitingMessages(); }

// The program stands in a folder of the test's own, with its "Essential Files"; the
// per-user files and the registry live in another.
class ProgramFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_program.Made() && m_config.Made());
        std::filesystem::create_directories(m_program.Path() / "Essential Files");
        m_configEnv.emplace("XDG_CONFIG_HOME", m_config.Path().string());
        kernel::SetProgramFolderOverride(ProgramFolder());
        Framework();
    }
    void TearDown() override { kernel::SetProgramFolderOverride(u""); }

    std::u16string ProgramFolder() const { return m_program.PathOf("") ; }
    std::filesystem::path Essential(const std::string& name) const { return m_program.Path() / "Essential Files" / name; }
    static void Touch(const std::filesystem::path& path, const std::string& bytes = "x")
    {
        std::ofstream(path, std::ios::binary) << bytes;
    }
    const TempFolder& Config() const { return m_config; }

private:
    TempFolder m_program{"kymar-program"};
    TempFolder m_config{"kymar-config"};
    std::optional<ScopedEnv> m_configEnv;
};

// A section whose name, position and text the test chooses.
class TestSection final : public ConfigInfo {
public:
    TestSection(const char16_t* name, LONG position, const char16_t* text) : m_name(name), m_position(position), m_text(text) {}
    Kel::String NameText() override { return m_name; }
    void WriteText(Kel::WOStream& stream, LONG) override { stream << m_text; }
    LONG Position() override { return m_position; }

private:
    Kel::String m_name;
    LONG m_position;
    Kel::String m_text;
};

} // namespace appobject_test
