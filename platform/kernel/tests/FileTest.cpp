/*
 * Exercises the handle-based file calls: opening under sharing rules, creation modes, the file
 * pointer, positional and batched transfers, byte-range locks and renames. Test files are written
 * and read back through standard streams, so a result does not rest on the calls being tested. An
 * open handle can refuse later opens of the same file, so the scopes in which Handle objects live
 * are part of what the tests set up. The last error is compared straight after the call that sets
 * it.
 */
#include "platform/kernel/File.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/com/HResult.h"
#include "platform/testing/TempFolder.h"

namespace {

class FileTest : public TempFolderTest {
protected:
    std::u16string Make(const std::string& name, const std::string& content)
    {
        std::ofstream(FileIn(name), std::ios::binary) << content;
        return PathOf(name);
    }
    // A missing file also gives an empty text, so an empty result does not prove that the file
    // exists.
    static std::string Content(const std::filesystem::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
};

// Closes the handle at the end of the scope.
struct Handle {
    // Owned by this object. A copy would close it a second time, so keep one Handle for an open
    // handle.
    HANDLE value;
    ~Handle()
    {
        // A refused open leaves this value, and there is nothing to close then.
        if (value != INVALID_HANDLE_VALUE)
            CloseHandle(value);
    }
    bool Valid() const { return value != INVALID_HANDLE_VALUE; }
};

constexpr DWORD R = GENERIC_READ;
constexpr DWORD RW = GENERIC_READ | GENERIC_WRITE;
constexpr DWORD ShareNone = 0;
constexpr DWORD ShareR = FILE_SHARE_READ;
constexpr DWORD ShareRW = FILE_SHARE_READ | FILE_SHARE_WRITE;

TEST_F(FileTest, SecondOpenFollowsTheSharingOfTheFirst)
{
    struct Case {
        DWORD firstAccess, firstShare, secondAccess, secondShare;
        bool opens;
    };
    // Two opens go together only when the access of each is covered by what the other shares. {R,
    // ShareR} then {RW, ShareRW} fails because the first does not share writing. {RW, ShareRW}
    // then {R, ShareR} fails the other way round: the second refuses to share the writing the
    // first already holds.
    const Case cases[] = {
        {R, ShareR, R, ShareR, true},         {R, ShareR, RW, ShareRW, false},  {RW, ShareNone, R, ShareRW, false},
        {R, ShareRW, RW, ShareRW, true},      {RW, ShareR, R, ShareRW, true},   {R, ShareRW, R, ShareR, true},
        {RW, ShareRW, R, ShareR, false},      {R, ShareNone, R, ShareRW, false},
    };
    const std::u16string path = Make("shared.bin", "data");
    for (const Case& c : cases) {
        // Both handles close at the end of the pass; one left open could make the first open of
        // the next case fail.
        Handle first{CreateFileW(path.c_str(), c.firstAccess, c.firstShare, nullptr, OPEN_EXISTING, 0, nullptr)};
        ASSERT_TRUE(first.Valid());
        Handle second{CreateFileW(path.c_str(), c.secondAccess, c.secondShare, nullptr, OPEN_EXISTING, 0, nullptr)};
        EXPECT_EQ(second.Valid(), c.opens) << c.firstAccess << "/" << c.firstShare << " then " << c.secondAccess << "/"
                                           << c.secondShare;
        if (!c.opens) {
            EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
        }
    }
    // Once the denying handle is closed the file opens again.
    Handle writer{CreateFileW(path.c_str(), RW, ShareNone, nullptr, OPEN_EXISTING, 0, nullptr)};
    ASSERT_TRUE(writer.Valid());
}

TEST_F(FileTest, CreationModes)
{
    const std::u16string existing = Make("existing.bin", "12345");
    const std::u16string missing = PathOf("missing.bin");

    EXPECT_EQ(CreateFileW(existing.c_str(), RW, 0, nullptr, CREATE_NEW, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
    EXPECT_EQ(CreateFileW(missing.c_str(), R, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    // A folder exists, but it does not open as a file even with full sharing.
    EXPECT_EQ(CreateFileW(Folder().u16string().c_str(), R, ShareRW, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);

    {
        // A replacing open that the sharing refuses leaves the file as it was.
        Handle reader{CreateFileW(existing.c_str(), R, ShareR, nullptr, OPEN_EXISTING, 0, nullptr)};
        EXPECT_EQ(CreateFileW(existing.c_str(), RW, ShareRW, nullptr, CREATE_ALWAYS, 0, nullptr),
                  INVALID_HANDLE_VALUE);
        EXPECT_EQ(Content(FileIn("existing.bin")), "12345");
    }
    // The inner block has closed the reader by now; with it open, this request to share nothing
    // would be refused.
    Handle replaced{CreateFileW(existing.c_str(), RW, 0, nullptr, CREATE_ALWAYS, 0, nullptr)};
    ASSERT_TRUE(replaced.Valid());
    // The open succeeded and still sets the last error, to tell that an existing file was
    // replaced. Only the handle shows whether the call failed.
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(GetFileSize(replaced.value, nullptr), 0u);

    Handle made{CreateFileW(missing.c_str(), RW, 0, nullptr, CREATE_NEW, 0, nullptr)};
    ASSERT_TRUE(made.Valid());
    EXPECT_TRUE(std::filesystem::exists(FileIn("missing.bin")));
}

TEST_F(FileTest, DeleteOnCloseRemovesTheFileWithItsHandle)
{
    const std::u16string path = PathOf("temporary.bin");
    // Held as a plain HANDLE because the test closes it by hand, and the destructor of Handle
    // would close it again.
    HANDLE file = CreateFileW(path.c_str(), RW, 0, nullptr, CREATE_NEW, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(std::filesystem::exists(FileIn("temporary.bin")));
    EXPECT_TRUE(CloseHandle(file));
    EXPECT_FALSE(std::filesystem::exists(FileIn("temporary.bin")));
    // Closing a handle twice has to be reported, not ignored.
    EXPECT_FALSE(CloseHandle(file));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(FileTest, PointerReadWriteAndEnd)
{
    const std::u16string path = PathOf("data.bin");
    Handle file{CreateFileW(path.c_str(), RW, 0, nullptr, CREATE_NEW, 0, nullptr)};
    ASSERT_TRUE(file.Valid());
    EXPECT_EQ(GetFileType(file.value), FILE_TYPE_DISK);
    DWORD done = 0;
    ASSERT_TRUE(WriteFile(file.value, "abcdefgh", 8, &done, nullptr));
    EXPECT_EQ(done, 8u);

    LONG high = 0;
    // Three back from the end of 8 bytes is position 5, so the read below gets "fgh" and reaches
    // the end.
    EXPECT_EQ(SetFilePointer(file.value, -3, nullptr, FILE_END), 5u);
    char buffer[8] = {};
    ASSERT_TRUE(ReadFile(file.value, buffer, sizeof buffer, &done, nullptr));
    EXPECT_EQ(std::string(buffer, done), "fgh");
    // The pointer stands at 8 after the read, and 8 - 10 would be -2.
    EXPECT_EQ(SetFilePointer(file.value, -10, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);

    // Past 4 GiB through the high part, then back to cut the file.
    high = 1;
    // High part 1 and low part 16 make position 4294967312. The return value carries only the low
    // half; the high half comes back through the variable.
    EXPECT_EQ(SetFilePointer(file.value, 16, &high, FILE_BEGIN), 16u);
    EXPECT_EQ(high, 1);
    // SetEndOfFile cuts at the pointer, so this move decides the final size of 4.
    EXPECT_EQ(SetFilePointer(file.value, 4, nullptr, FILE_BEGIN), 4u);
    ASSERT_TRUE(SetEndOfFile(file.value));
    LARGE_INTEGER size;
    ASSERT_TRUE(GetFileSizeEx(file.value, &size));
    EXPECT_EQ(size.QuadPart, 4);
    EXPECT_TRUE(FlushFileBuffers(file.value));

    Handle reader{CreateFileW(path.c_str(), R, ShareRW, nullptr, OPEN_EXISTING, 0, nullptr)};
    EXPECT_FALSE(reader.Valid()) << "the writer shares nothing";
}

TEST_F(FileTest, PositionalReadsAndWritesLeaveThePointer)
{
    Handle file{CreateFileW(PathOf("at.bin").c_str(), RW, 0, nullptr, CREATE_NEW, 0, nullptr)};
    ASSERT_TRUE(file.Valid());
    // The empty piece in the middle must neither end the write nor add to the count: 3 + 0 + 4 =
    // 7.
    const kernel::WritePiece pieces[] = {{"abc", 3}, {"", 0}, {"defg", 4}};
    DWORD done = 0;
    ASSERT_TRUE(kernel::WriteFileAt(file.value, 10, pieces, 3, &done));
    EXPECT_EQ(done, 7u);
    // The write went to offset 10, yet the pointer is still at the start.
    EXPECT_EQ(SetFilePointer(file.value, 0, nullptr, FILE_CURRENT), 0u);
    char buffer[20] = {};
    // The file ends at 10 + 7 = 17, so reading 20 bytes from 8 gives 9: two zeros from the gap
    // before the written data, then the seven letters.
    ASSERT_TRUE(kernel::ReadFileAt(file.value, 8, buffer, sizeof buffer, &done));
    EXPECT_EQ(std::string(buffer, done), std::string("\0\0abcdefg", 9));

    // CREATE_NEW makes the file even for a handle that may only read; the write is then refused
    // because of the access the handle was opened with.
    Handle reader{CreateFileW(PathOf("ro.bin").c_str(), R, 0, nullptr, CREATE_NEW, 0, nullptr)};
    EXPECT_FALSE(kernel::WriteFileAt(reader.value, 0, pieces, 1, &done));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

TEST_F(FileTest, ManyPiecesReadAtOnceEachTellWhatTheyGot)
{
    std::string bytes(100000, '\0');
    // Without the i / 251 term the bytes would repeat every 256 positions, and a piece read from
    // the wrong offset could still look right.
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 13 + i / 251);
    Handle file{CreateFileW(Make("pieces.bin", bytes).c_str(), R, ShareR, nullptr, OPEN_EXISTING, 0, nullptr)};
    ASSERT_TRUE(file.Valid());
    // Enough pieces for several threads; the last ones end at, cross and lie past the end.
    std::vector<uint64_t> offsets;
    // The multiplier scatters the offsets, so the pieces are not in file order. The modulus keeps
    // these 6000 wholly inside the file.
    for (uint64_t i = 0; i < 6000; ++i)
        offsets.push_back((i * 7919) % (bytes.size() - 16));
    // With 100000 bytes, these start at 99984, 99995 and 100003 and get 16, 5 and 0 bytes.
    offsets.insert(offsets.end(), {bytes.size() - 16, bytes.size() - 5, bytes.size() + 3});
    std::vector<char> out(offsets.size() * 16, 'x');
    std::vector<kernel::ReadPiece> pieces;
    // The count starts at 99, which no 16-byte piece can reach, so one left unset shows up below.
    for (size_t i = 0; i < offsets.size(); ++i)
        pieces.push_back({offsets[i], out.data() + 16 * i, 16, 99});
    ASSERT_TRUE(kernel::ReadPiecesAt(file.value, pieces.data(), pieces.size()));
    for (size_t i = 0; i < pieces.size(); ++i) {
        const size_t expected = offsets[i] >= bytes.size() ? 0 : std::min<size_t>(16, bytes.size() - offsets[i]);
        ASSERT_EQ(pieces[i].read, expected) << "piece at " << offsets[i];
        // The offset is limited to the size because substr throws when it starts past the end, as
        // the last piece would.
        ASSERT_EQ(std::string(out.data() + 16 * i, expected), bytes.substr(std::min<size_t>(offsets[i], bytes.size()), expected));
    }
    EXPECT_FALSE(kernel::ReadPiecesAt(INVALID_HANDLE_VALUE, pieces.data(), 1));
}

TEST_F(FileTest, WriteBackStartsOnWrittenRangesOfOpenFilesOnly)
{
    const std::u16string path = PathOf("back.bin");
    Handle file{CreateFileW(path.c_str(), RW, 0, nullptr, CREATE_NEW, 0, nullptr)};
    ASSERT_TRUE(file.Valid());
    const std::string bytes(70000, 'k');
    const kernel::WritePiece piece{bytes.data(), static_cast<DWORD>(bytes.size())};
    DWORD done = 0;
    ASSERT_TRUE(kernel::WriteFileAt(file.value, 0, &piece, 1, &done));
    EXPECT_TRUE(kernel::StartWriteBack(file.value, 0, 65536));
    // Only 4464 of the 70000 bytes lie after 65536, far fewer than the range asks for.
    EXPECT_TRUE(kernel::StartWriteBack(file.value, 65536, 1 << 20)) << "past the end is no fault";
    EXPECT_FALSE(kernel::StartWriteBack(INVALID_HANDLE_VALUE, 0, 4096));
    // Offset plus length would pass the largest 64-bit number and wrap round, so the range is
    // refused.
    EXPECT_FALSE(kernel::StartWriteBack(file.value, UINT64_MAX - 10, 4096));
    EXPECT_TRUE(FlushFileBuffers(file.value));
    // Starting the write-back must not change what the file holds.
    std::string back(bytes.size(), '\0');
    ASSERT_TRUE(kernel::ReadFileAt(file.value, 0, back.data(), static_cast<DWORD>(back.size()), &done));
    EXPECT_EQ(back, bytes);
}

TEST_F(FileTest, ByteRangeLocksExcludeEachOther)
{
    const std::u16string path = Make("locked.bin", std::string(100, 'x'));
    // Both handles share everything, so the refusals below come from the locks and not from the
    // opens. They also show that locks are held per handle, even within one process.
    Handle first{CreateFileW(path.c_str(), RW, ShareRW, nullptr, OPEN_EXISTING, 0, nullptr)};
    Handle second{CreateFileW(path.c_str(), RW, ShareRW, nullptr, OPEN_EXISTING, 0, nullptr)};
    ASSERT_TRUE(first.Valid() && second.Valid());
    // Covers bytes 10 to 29. The next request, 25 to 34, overlaps it in 25 to 29 and fails, while
    // 30 to 39 only touches it and succeeds.
    ASSERT_TRUE(LockFile(first.value, 10, 0, 20, 0));
    EXPECT_FALSE(LockFile(second.value, 25, 0, 10, 0));
    EXPECT_EQ(GetLastError(), ERROR_LOCK_VIOLATION);
    EXPECT_TRUE(LockFile(second.value, 30, 0, 10, 0));
    ASSERT_TRUE(UnlockFile(first.value, 10, 0, 20, 0));
    // Bytes 25 to 29 are free after the unlock and end just before the range this handle already
    // holds.
    EXPECT_TRUE(LockFile(second.value, 25, 0, 5, 0));
}

TEST_F(FileTest, MovingRefusesOrReplacesAnExistingName)
{
    const std::u16string from = Make("from.bin", "new");
    const std::u16string to = Make("to.bin", "old");
    EXPECT_FALSE(MoveFileW(from.c_str(), to.c_str()));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(Content(FileIn("to.bin")), "old");
    EXPECT_TRUE(MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(Content(FileIn("to.bin")), "new");
    EXPECT_TRUE(MoveFileW(to.c_str(), from.c_str()));
    // The move before it took "to.bin" away, while "from.bin" exists again. The missing source is
    // what gets reported, not the name already in use.
    EXPECT_FALSE(MoveFileW(to.c_str(), from.c_str()));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(FileTest, TheFullDeviceReportsAFullDisk)
{
    // On Linux this device fails writes with ENOSPC, which gives a full disk without filling one.
    Handle full{CreateFileW(u"/dev/full", RW, ShareRW, nullptr, OPEN_EXISTING, 0, nullptr)};
    ASSERT_TRUE(full.Valid());
    EXPECT_EQ(GetFileType(full.value), FILE_TYPE_CHAR);
    // Starts at 7 so that the 0 checked below proves the failing write reset the count.
    DWORD written = 7;
    EXPECT_FALSE(WriteFile(full.value, "x", 1, &written, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);
    EXPECT_EQ(written, 0u);
}

} // namespace
