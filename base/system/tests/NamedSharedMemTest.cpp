/*
 * Checks that objects with the same name share one block, within a process and across fork(), and
 * that the name is free again after its last holder. Each test uses a name of its own, so that it
 * cannot meet a block made by another test.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "base/system/NamedSharedMem.h"

namespace {

using Kel::NamedSharedMem;
using Kel::String;

String UniqueName(const char* what)
{
    // The process id keeps test runs going on at the same time apart.
    std::string n = std::string("KymarTest.") + what + "." + std::to_string(getpid());
    return String(n.c_str());
}

TEST(NamedSharedMemTest, SecondObjectSeesTheFirstTextAndThatItExisted)
{
    String name = UniqueName("same");
    NamedSharedMem first(name, u"owner 1234");
    ASSERT_TRUE(first.IsMapped());
    EXPECT_FALSE(first.Existed());
    EXPECT_EQ(first.Text(), String(u"owner 1234"));

    NamedSharedMem second(name, u"other text");
    EXPECT_TRUE(second.Existed());
    EXPECT_EQ(second.Text(), String(u"owner 1234"));  // not overwritten
    second.Chars()[0] = u'O';
    EXPECT_EQ(first.Text(), String(u"Owner 1234"));  // one block
}

TEST(NamedSharedMemTest, BlockIsSharedWithAnotherProcess)
{
    String name = UniqueName("fork");
    NamedSharedMem parent(name, u"parent!");
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int code = 0;
        {
            // The inner scope matters: _exit() runs no destructors, so the child's view has to be
            // closed before it.
            NamedSharedMem mine(name, u"child");
            if (!mine.Existed())
                code |= 1;
            if (!(mine.Text() == String(u"parent!")))
                code |= 2;
            // Index 6 is the '!' of "parent!", which the parent later finds changed to '?'.
            if (mine.IsMapped())
                mine.Chars()[6] = u'?';  // the answer
        }
        _exit(code);
    }
    int status = 0;
    // Waiting for the child makes sure its answer is written before the parent reads the text.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: no existed flag, 2: text not seen";
    EXPECT_EQ(parent.Text(), String(u"parent?"));
}

TEST(NamedSharedMemTest, NameIsFreeAgainOnceEveryHolderClosed)
{
    String name = UniqueName("gone");
    { NamedSharedMem once(name, u"a"); }
    NamedSharedMem again(name, u"b");
    EXPECT_FALSE(again.Existed());
    EXPECT_EQ(again.Text(), String(u"b"));
}

TEST(NamedSharedMemTest, EmptyTextMakesAOneByteBlock)
{
    NamedSharedMem empty(UniqueName("empty"), String());
    ASSERT_TRUE(empty.IsMapped());
    EXPECT_FALSE(empty.Existed());
    // One byte holds no whole character: 1 / 2 is 0.
    EXPECT_EQ(empty.Size(), 0u);
    EXPECT_TRUE(empty.Text().IsEmpty());
}

}  // namespace
