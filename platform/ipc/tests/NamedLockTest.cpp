// The per-user named lock: one holder at a time, others told it is held, nothing left behind
// by a killed holder; and the named blocks' refusal of objects that are not blocks.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/com/HResult.h"
#include "platform/ipc/FileMapping.h"
#include "platform/ipc/NamedLock.h"
#include "platform/kernel/FileSystem.h"
#include "platform/testing/ScopedEnv.h"
#include "platform/testing/TempFolder.h"

namespace {

// Gives each test a runtime folder of its own and points XDG_RUNTIME_DIR at it. The order of the
// members matters: m_runtime takes its value from m_folder, so the folder must be declared first,
// and it is destroyed last.
class NamedLockTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.Made());
        ::chmod(m_folder.Path().c_str(), 0700);
    }

    const std::string& Name() const { return m_name; }

private:
    // The child forked below inherits this string, so it takes the same lock although its own
    // process id differs.
    std::string m_name = "TestLock" + std::to_string(::getpid());
    TempFolder m_folder{"kymar-lock"};
    ScopedEnv m_runtime{"XDG_RUNTIME_DIR", m_folder.Path().string()};
};

TEST_F(NamedLockTest, OneHolderAtATimeInAFileOfTheUserAlone)
{
    // Held by pointer so that it can be destroyed midway, while second still exists. The third
    // lock then shows that a failed try keeps nothing of the lock.
    auto first = std::make_unique<ipc::NamedLock>(Name());
    ASSERT_TRUE(first->Held()) << first->Error();
    EXPECT_FALSE(first->HeldElsewhere());
    struct stat info{};
    ASSERT_EQ(::stat(first->Path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    ipc::NamedLock second(Name());
    EXPECT_FALSE(second.Held());
    EXPECT_TRUE(second.HeldElsewhere());
    EXPECT_TRUE(second.Error().empty());

    first.reset();
    ipc::NamedLock third(Name());
    EXPECT_TRUE(third.Held());
}

TEST_F(NamedLockTest, AKilledHolderLeavesTheLockFree)
{
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child reports through the pipe whether it holds the lock, then sleeps until it is
    // killed. It never leaves this block, so the destructor of held does not run.
    if (child == 0) {
        ::close(ready[0]);
        ipc::NamedLock held(Name());
        const char mark = held.Held() ? 'y' : 'n';
        [[maybe_unused]] const ssize_t written = ::write(ready[1], &mark, 1);
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    char mark = 0;
    // Blocks until the child has made its try, so the checks below cannot run ahead of it.
    ASSERT_EQ(::read(ready[0], &mark, 1), 1);
    ::close(ready[0]);
    ASSERT_EQ(mark, 'y');
    {
        ipc::NamedLock meanwhile(Name());
        EXPECT_TRUE(meanwhile.HeldElsewhere());
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    // Made only after waitpid, when the child is gone and its descriptors are closed.
    ipc::NamedLock after(Name());
    EXPECT_TRUE(after.Held());
    EXPECT_FALSE(after.HeldElsewhere());
}

TEST(NamedLockPathTest, NameCannotLeaveTheFolder)
{
    EXPECT_EQ(ipc::NamedLockPath("/run/u", "../a/b c"), "/run/u/.._a_b_c.lock");
    EXPECT_EQ(ipc::NamedLockPath("/run/u", "KelvaneDravexMutex"), "/run/u/KelvaneDravexMutex.lock");
}

// Rebuilds the name of a block's shared memory object: for user 1000, "ClaimingBlock" gives
// "/kymar.1000.ClaimingBlock". Each unit is cut to one byte, so the names must be ASCII.
std::string BlockObjectName(const std::u16string& name)
{
    std::string out = "/kymar." + std::to_string(::getuid()) + ".";
    for (const char16_t c : name)
        out += static_cast<char>(c);
    return out;
}

TEST(FileMappingTrustTest, ANameHeldByAnotherKindOfObjectGivesNoMapping)
{
    const std::u16string name = u"ForeignObject" + std::u16string(1, char16_t(u'A' + ::getpid() % 26));
    const std::string object = BlockObjectName(name);
    // O_EXCL makes the test fail on a leftover object instead of writing into it.
    const int fd = ::shm_open(object.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "not a block at all", 18), 18);
    HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 16, name.c_str());
    EXPECT_EQ(mapping, nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    EXPECT_EQ(OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, name.c_str()), nullptr);
    ::close(fd);
    ::shm_unlink(object.c_str());
}

TEST(FileMappingTrustTest, ABlockClaimingMoreThanItHoldsIsCutToWhatItHolds)
{
    const std::u16string name = u"ClaimingBlock" + std::u16string(1, char16_t(u'A' + ::getpid() % 26));
    HANDLE made = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 10, name.c_str());
    ASSERT_NE(made, nullptr);
    // Another program of the user writes a larger size into the block's header.
    const int fd = ::shm_open(BlockObjectName(name).c_str(), O_RDWR, 0600);
    ASSERT_GE(fd, 0);
    // 1048576 bytes claimed by a block made for 10; the size checked below must still be 10.
    const uint64_t claimed = 1 << 20;
    ASSERT_EQ(::pwrite(fd, &claimed, sizeof claimed, 8), ssize_t(sizeof claimed));
    ::close(fd);
    HANDLE opened = OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, name.c_str());
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(FileMappingSize(opened), SIZE_T(10));
    void* view = MapViewOfFile(opened, FILE_MAP_ALL_ACCESS, 0, 0, 0);
    ASSERT_NE(view, nullptr);
    // Reads the last of the ten bytes; volatile keeps the compiler from dropping the access.
    EXPECT_EQ(static_cast<volatile char*>(view)[9], 0);
    UnmapViewOfFile(view);
    CloseFileMapping(opened);
    CloseFileMapping(made);
}

} // namespace
