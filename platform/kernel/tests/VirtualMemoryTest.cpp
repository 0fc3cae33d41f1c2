/*
 * Checks the Win32-style memory calls: reserving a range, committing and decommitting parts of it,
 * prefaulting pages and releasing the whole. The tests write patterns into committed pages and
 * read them back to tell kept contents from fresh zero pages. Requests that cross the end of a
 * reservation must fail with an error code. A last test checks that the memory status figures
 * agree with each other.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/kernel/FileSystem.h"
#include "platform/kernel/MemoryStatus.h"
#include "platform/kernel/VirtualMemory.h"

namespace {

constexpr SIZE_T kMiB = 1024 * 1024;

TEST(VirtualMemory, ReservedRangeCommitsInPiecesAndReleasesWhole)
{
    auto* range = static_cast<uint8_t*>(VirtualAlloc(nullptr, 8 * kMiB, MEM_RESERVE, PAGE_NOACCESS));
    ASSERT_NE(range, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(range) % kAllocationGranularity, 0u);

    // The chunk starts inside the range, so a commit need not begin at the reservation's base.
    uint8_t* chunk = range + 2 * kMiB;
    ASSERT_EQ(VirtualAlloc(chunk, 2 * kMiB, MEM_COMMIT, PAGE_READWRITE), chunk);
    EXPECT_EQ(chunk[0], 0);
    std::memset(chunk, 0x5A, 2 * kMiB);

    // Decommitted pages come back zero-filled.
    ASSERT_TRUE(VirtualFree(chunk, 2 * kMiB, MEM_DECOMMIT));
    ASSERT_EQ(VirtualAlloc(chunk, 2 * kMiB, MEM_COMMIT, PAGE_READWRITE), chunk);
    // This byte held 0x5A before the decommit, so zero proves that the page was replaced.
    EXPECT_EQ(chunk[kMiB], 0);

    // Commits never reach outside the reservation, and a release takes the start only.
    EXPECT_EQ(VirtualAlloc(range + 7 * kMiB, 2 * kMiB, MEM_COMMIT, PAGE_READWRITE), nullptr);
    // The request starts at 7 MiB and needs 2 MiB, so it would end at 9 MiB, past the 8 MiB
    // reservation.
    EXPECT_EQ(GetLastError(), ERROR_INVALID_ADDRESS);
    EXPECT_FALSE(VirtualFree(chunk, 0, MEM_RELEASE));
    EXPECT_TRUE(VirtualFree(range, 0, MEM_RELEASE));
    // The first release ended the reservation, so the same address no longer names one.
    EXPECT_FALSE(VirtualFree(range, 0, MEM_RELEASE));
}

TEST(VirtualMemory, PrefaultedPagesKeepWhatTheyHoldAndStayInTheReservation)
{
    auto* range = static_cast<uint8_t*>(VirtualAlloc(nullptr, 4 * kMiB, MEM_RESERVE, PAGE_NOACCESS));
    ASSERT_NE(range, nullptr);
    ASSERT_EQ(VirtualAlloc(range, 2 * kMiB, MEM_COMMIT, PAGE_READWRITE), range);
    // Fills bytes 100 to 5099. The checks below read both edges of the pattern, the zero byte just
    // after it and the last committed byte.
    std::memset(range + 100, 0x5A, 5000);
    // Where the system offers it, the pages come in without their contents changing.
    if (PrefaultPages(range, 2 * kMiB)) {
        EXPECT_EQ(range[100], 0x5A);
        EXPECT_EQ(range[5099], 0x5A);
        EXPECT_EQ(range[5100], 0);
        EXPECT_EQ(range[2 * kMiB - 1], 0);
    }
    // From 3 MiB, a length of 2 MiB ends at 5 MiB, beyond the 4 MiB range.
    EXPECT_FALSE(PrefaultPages(range + 3 * kMiB, 2 * kMiB));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_ADDRESS);
    EXPECT_FALSE(PrefaultPages(range, 0));
    EXPECT_TRUE(VirtualFree(range, 0, MEM_RELEASE));
}

TEST(VirtualMemory, CommitWithoutAddressReservesAndCommits)
{
    auto* block = static_cast<uint8_t*>(VirtualAlloc(nullptr, 100000, MEM_COMMIT, PAGE_READWRITE));
    ASSERT_NE(block, nullptr);
    // The last byte asked for must be writable even though 100000 is not a multiple of the page
    // size.
    block[99999] = 7;
    EXPECT_TRUE(VirtualFree(block, 0, MEM_RELEASE));
}

TEST(MemoryStatus, PageFileFiguresAreTheCommitLimit)
{
    MEMORYSTATUS status;
    GlobalMemoryStatus(&status);
    EXPECT_GT(status.dwTotalPhys, 0u);
    EXPECT_LE(status.dwAvailPhys, status.dwTotalPhys);
    // Physical memory counts in, so a machine without swap still has room to commit.
    EXPECT_GE(status.dwTotalPageFile, status.dwTotalPhys);
    EXPECT_GE(status.dwAvailPageFile, status.dwAvailPhys);
    EXPECT_GT(status.dwAvailPageFile, 0u);
    EXPECT_GT(status.dwAvailVirtual, 0u);
    EXPECT_LE(status.dwAvailVirtual, status.dwTotalVirtual);
}

} // namespace
