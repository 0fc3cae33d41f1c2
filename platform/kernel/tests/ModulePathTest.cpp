#include <gtest/gtest.h>

#include "platform/kernel/ModulePath.h"

namespace {

TEST(ModulePath, ProgramFolderIsTheExecutablesFolderUnlessOverridden)
{
    std::u16string exe = kernel::ProgramFilePath();
    ASSERT_FALSE(exe.empty());
    EXPECT_NE(exe.find(u"kernel_tests"), std::u16string::npos);
    std::u16string folder = kernel::ProgramFolder();
    EXPECT_EQ(folder, exe.substr(0, exe.rfind(u'/') + 1));

    kernel::SetProgramFolderOverride(u"C:\\run tree");
    EXPECT_EQ(kernel::ProgramFolder(), u"C:/run tree/");
    kernel::SetProgramFolderOverride(u"");
    EXPECT_EQ(kernel::ProgramFolder(), folder);
}

} // namespace
