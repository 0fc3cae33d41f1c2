/*
 * Maps views of a scratch file through a Win32-style handle, checking a writable view that grows
 * in place and the limits of a read-only one. The fixture opens a fresh file for each test, and
 * its size helper shows whether mapping changed the file's length. Growth depends on an order of
 * calls: reserve a range, map at its start, turn that part back into reservation, then map a
 * larger view at the same address.
 */
#include "platform/kernel/FileView.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/com/HResult.h"
#include "platform/testing/TempFolder.h"

namespace {

class FileViewTest : public TempFolderTest {
protected:
    void SetUp() override
    {
        TempFolderTest::SetUp();
        // CREATE_NEW fails on an existing file, so a test starts from a length of zero.
        m_file = CreateFileW(PathOf("view.bin").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0,
                             nullptr);
        ASSERT_NE(m_file, INVALID_HANDLE_VALUE);
    }
    void TearDown() override { CloseHandle(m_file); }

    int64_t FileSize()
    {
        LARGE_INTEGER size{};
        GetFileSizeEx(m_file, &size);
        return size.QuadPart;
    }

    HANDLE m_file = INVALID_HANDLE_VALUE;
};

TEST_F(FileViewTest, AGrowingViewKeepsItsAddressInsideTheReservation)
{
    const size_t granule = kernel::AllocationGranularity();
    const size_t reserved = 8 * granule;
    void* range = kernel::ReserveAddressSpace(reserved);
    ASSERT_NE(range, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(range) % granule, 0u);

    void* view = kernel::MapFileView(m_file, granule, kernel::ViewAccess::ReadWrite, range);
    ASSERT_EQ(view, range);
    EXPECT_EQ(FileSize(), static_cast<int64_t>(granule)) << "a writable view lengthens the file";
    // These three bytes end exactly at the end of the first granule, so finding them after growth
    // shows the old view's last bytes reached the file.
    std::memcpy(static_cast<char*>(view) + granule - 3, "abc", 3);

    // Back to reservation, then a larger view at the same place.
    ASSERT_TRUE(kernel::ReserveAt(view, granule));
    void* grown = kernel::MapFileView(m_file, 3 * granule, kernel::ViewAccess::ReadWrite, range);
    ASSERT_EQ(grown, range);
    EXPECT_EQ(std::memcmp(static_cast<char*>(grown) + granule - 3, "abc", 3), 0);
    std::memcpy(static_cast<char*>(grown) + 2 * granule, "xyz", 3);
    EXPECT_TRUE(kernel::FlushFileView(grown, 3 * granule));

    // What the view holds is the file's data.
    char read[3] = {};
    DWORD got = 0;
    // Writing through a view does not move the handle's file pointer, so it is set before the
    // read.
    ASSERT_NE(SetFilePointer(m_file, static_cast<LONG>(2 * granule), nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
    ASSERT_TRUE(ReadFile(m_file, read, 3, &got, nullptr));
    EXPECT_EQ(std::string(read, got), "xyz");
    EXPECT_TRUE(kernel::ReleaseAddressSpace(range, reserved));
}

TEST_F(FileViewTest, AReadOnlyViewStaysWithinTheFile)
{
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(m_file, "0123456789", 10, &written, nullptr));
    // The file has 10 bytes and a read-only view cannot lengthen it, so asking for 4096 gives null
    // and leaves the length at 10.
    EXPECT_EQ(kernel::MapFileView(m_file, 4096, kernel::ViewAccess::ReadOnly, nullptr), nullptr);
    EXPECT_EQ(FileSize(), 10);
    void* view = kernel::MapFileView(m_file, 10, kernel::ViewAccess::ReadOnly, nullptr);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(std::memcmp(view, "0123456789", 10), 0);
    EXPECT_TRUE(kernel::UnmapFileView(view, 10));
    EXPECT_EQ(kernel::MapFileView(INVALID_HANDLE_VALUE, 10, kernel::ViewAccess::ReadOnly, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

} // namespace
