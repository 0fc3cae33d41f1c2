/*
 * Checks which URLs reach the desktop and which codes come back, without opening anything. The
 * fixture creates a file and a folder and installs an opener that records each URL and answers
 * with handlerTakesIt, so a test can also play a desktop without a handler.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "platform/testing/TempFolder.h"
#include "platform/ui/shell/ShellExecute.h"

namespace {

class ShellExecuteTest : public TempFolderTest {
protected:
    void SetUp() override
    {
        TempFolderTest::SetUp();
        std::ofstream(Folder() / "Guide.pdf") << "%PDF";
        std::filesystem::create_directory(Folder() / "Documentation");
        SetShellOpener([this](const std::u16string& url) {
            opened.push_back(url);
            return handlerTakesIt;
        });
    }
    // The opener refers to this fixture, so it must be removed before the fixture goes.
    void TearDown() override { SetShellOpener({}); }
    int Run(const char16_t* verb, const std::u16string& file, const char16_t* directory = nullptr)
    {
        return int(reinterpret_cast<intptr_t>(ShellExecute(nullptr, verb, file.c_str(), nullptr, directory, SW_SHOWNORMAL)));
    }
    // Joins the path unescaped, so it matches as long as the path has no characters that a URL
    // must encode.
    std::u16string FileUrl(const std::string& name) const { return u"file://" + PathOf(name); }

    std::vector<std::u16string> opened;
    bool handlerTakesIt = true;
};

TEST_F(ShellExecuteTest, OpensFilesFoldersAndAddressesThroughTheDesktop)
{
    EXPECT_GT(Run(u"open", u"\"" + PathOf("Guide.pdf") + u"\""), 32);  // quoted, as callers pass paths
    EXPECT_GT(Run(u"explore", PathOf("Documentation")), 32);
    // A relative name is looked up in the directory passed along, not in the current one.
    EXPECT_GT(Run(u"open", u"Guide.pdf", Folder().u16string().c_str()), 32);
    EXPECT_GT(Run(nullptr, u"https://example.invalid/reader"), 32);
    const std::vector<std::u16string> expected{FileUrl("Guide.pdf"), FileUrl("Documentation"), FileUrl("Guide.pdf"),
                                               u"https://example.invalid/reader"};
    EXPECT_EQ(opened, expected);
}

TEST_F(ShellExecuteTest, AnswersTheErrorsCallersTellApart)
{
    EXPECT_EQ(Run(u"open", PathOf("Missing.pdf")), SE_ERR_FNF);
    EXPECT_EQ(Run(u"open", PathOf("No folder/Guide.pdf")), SE_ERR_PNF);
    EXPECT_EQ(Run(u"explore", PathOf("Guide.pdf")), SE_ERR_PNF);  // not a folder
    EXPECT_EQ(Run(u"print", PathOf("Guide.pdf")), SE_ERR_NOASSOC);
    handlerTakesIt = false;
    EXPECT_EQ(Run(u"open", PathOf("Guide.pdf")), SE_ERR_NOASSOC);
    // The opener records before it answers, so a refused URL counts, while the earlier calls
    // failed before reaching it.
    EXPECT_EQ(opened.size(), 1u);  // only the last one reached the desktop
}

}  // namespace
