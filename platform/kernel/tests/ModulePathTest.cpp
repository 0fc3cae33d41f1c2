/*
 * Checks the program's own path and folder, the folder override, and the lookup of the file that
 * holds a given address.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include "platform/kernel/ModulePath.h"

namespace {

// Its address lies in the test program's own image, which the lookup must name.
int InThisProgram = 0;

TEST(ModulePath, ProgramFolderIsTheExecutablesFolderUnlessOverridden)
{
    std::u16string exe = kernel::ProgramFilePath();
    ASSERT_FALSE(exe.empty());
    EXPECT_NE(exe.find(u"kernel_tests"), std::u16string::npos);
    std::u16string folder = kernel::ProgramFolder();
    // The + 1 keeps the final slash, so /a/b gives /a/.
    EXPECT_EQ(folder, exe.substr(0, exe.rfind(u'/') + 1));

    // The override is normalized: backslashes turn into slashes and a final slash is added. It
    // holds for the whole process, so the empty string below takes it away again.
    kernel::SetProgramFolderOverride(u"C:\\run tree");
    EXPECT_EQ(kernel::ProgramFolder(), u"C:/run tree/");
    kernel::SetProgramFolderOverride(u"");
    EXPECT_EQ(kernel::ProgramFolder(), folder);
}

TEST(ModulePath, ModuleFileOfAnAddress)
{
    const std::u16string program = kernel::ModuleFilePath(&InThisProgram);
    EXPECT_NE(program.find(u"kernel_tests"), std::u16string::npos);
    const std::u16string library = kernel::ModuleFilePath(reinterpret_cast<const void*>(&::getpid));
    EXPECT_NE(library.find(u"libc.so"), std::u16string::npos) << "a library's code is in the library's file";
    EXPECT_EQ(kernel::ModuleFilePath(nullptr), u"");
}

} // namespace
