/*
 * Implements the Win32 file calls on Linux descriptors. CreateFileW opens the file, settles
 * sharing, empties the file if asked and wraps the descriptor in a FileObject; the other handle
 * calls find that object again through FileOf. ReadFile, WriteFile and the pointer calls share the
 * descriptor's file position, while the calls at an offset leave it alone. Sharing and range locks
 * are both locks of the open file description, kept in separate byte ranges. Moves work on paths
 * and need no handle.
 */
#include "platform/kernel/File.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/com/HResult.h"
#include "platform/crt/WideChar.h"
#include "platform/kernel/Path.h"
#include "platform/kernel/internal/FileHelpers.h"
#include "platform/kernel/internal/SystemError.h"
#include "platform/kernel/internal/TemporaryFileList.h"

namespace {

using kernel::Fail;
using kernel::FailFromErrno;
using kernel::ToFileTime;
using kernel::ToText;

// Sharing is recorded with read locks on four bytes far behind any file data: one for each
// kind of access a handle makes and one for each it denies. Opens contradict each other
// when one holds an access byte whose denial byte another holds.
constexpr off_t kShareLockBase = LLONG_MAX - 16;
// Read locks do not exclude each other, so many handles can hold the same one of these bytes at
// once. A conflict is found by probing, not by a failed lock.
constexpr off_t kReadAccessByte = kShareLockBase + 0;
constexpr off_t kWriteAccessByte = kShareLockBase + 1;
constexpr off_t kDenyReadByte = kShareLockBase + 2;
constexpr off_t kDenyWriteByte = kShareLockBase + 3;

// Owns the descriptor and closes it when the object goes. The device and inode are kept from the
// open, so that the file can be recognised later even if its path has come to name another one.
class FileObject final : public kernel::KernelObject {
public:
    FileObject(int fd, std::string path, bool deleteOnClose, const struct stat& info)
        : m_fd(fd), m_path(std::move(path)), m_deleteOnClose(deleteOnClose), m_device(info.st_dev),
          m_inode(info.st_ino)
    {
    }
    ~FileObject() override
    {
        if (m_deleteOnClose) {
            // Deletes only when the path still leads to the file that was opened. If that file was
            // renamed and another put in its place, the newcomer stays.
            struct stat info {};
            if (::stat(m_path.c_str(), &info) == 0 && info.st_dev == m_device && info.st_ino == m_inode)
                ::unlink(m_path.c_str());
        }
        ::close(m_fd);
    }

    int Descriptor() const { return m_fd; }
    bool Writable() const { return m_writable; }
    void SetWritable(bool writable) { m_writable = writable; }

private:
    int m_fd;
    std::string m_path;
    bool m_deleteOnClose;
    // The access the caller asked for, which the descriptor does not tell: a writer is usually
    // open for reading as well. CreateFileW sets it right after construction.
    bool m_writable = false;
    dev_t m_device;
    ino_t m_inode;
};

// Null for a handle of another kind of object as well, so callers need a single check. The pointer
// is borrowed from the handle.
FileObject* FileOf(HANDLE handle)
{
    return dynamic_cast<FileObject*>(kernel::KernelObject::FromHandle(handle));
}

// The lock belongs to the open file description and not to the process. Two opens within one
// process therefore see each other, and closing one descriptor does not drop the locks of another.
// The lock goes with the last close of its own description.
bool HoldShareByte(int fd, off_t byte)
{
    struct flock lock {};
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = byte;
    lock.l_len = 1;
    return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

// Whether another open file description holds the byte.
bool OtherHolds(int fd, off_t byte)
{
    struct flock lock {};
    // Asks about a write lock because that conflicts with the read locks the others hold; a read
    // lock would find no conflict. Nothing is taken, and the caller's own locks are not reported.
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = byte;
    lock.l_len = 1;
    if (::fcntl(fd, F_OFD_GETLK, &lock) != 0)
        return false;
    return lock.l_type != F_UNLCK;
}

// Records this handle's access and denials, then looks for a handle it contradicts. Taking
// the bytes before looking means two opens racing each other see each other.
bool ApplySharing(int fd, bool reads, bool writes, DWORD share)
{
    // Example: a reader that shares only reading holds the read access byte and the deny write
    // byte. A writer that comes later finds deny write held by another and is refused; a second
    // reader that shares reading gets in.
    const bool deniesRead = (share & FILE_SHARE_READ) == 0;
    const bool deniesWrite = (share & FILE_SHARE_WRITE) == 0;
    if ((reads && !HoldShareByte(fd, kReadAccessByte)) || (writes && !HoldShareByte(fd, kWriteAccessByte)) ||
        (deniesRead && !HoldShareByte(fd, kDenyReadByte)) || (deniesWrite && !HoldShareByte(fd, kDenyWriteByte)))
        return true; // a file system without locks: no sharing rules
    // True admits the open. After a refusal the bytes taken above are still held; the caller gives
    // them back by closing the descriptor.
    return !((reads && OtherHolds(fd, kDenyReadByte)) || (writes && OtherHolds(fd, kDenyWriteByte)) ||
             (deniesRead && OtherHolds(fd, kReadAccessByte)) || (deniesWrite && OtherHolds(fd, kWriteAccessByte)));
}

// No O_TRUNC for the modes that empty a file: CreateFileW truncates after the sharing check, as
// otherwise a refused open would already have wiped a file in use. An unknown mode gives -1, which
// cannot be mistaken for the 0 of a plain open.
int OpenFlags(DWORD creation)
{
    switch (creation) {
    case CREATE_NEW:
        return O_CREAT | O_EXCL;
    case CREATE_ALWAYS:
    case OPEN_ALWAYS:
        return O_CREAT;
    case OPEN_EXISTING:
    case TRUNCATE_EXISTING:
        return 0;
    default:
        return -1;
    }
}

// Locks of the caller's ranges stay clear of the sharing bytes.
bool LockRange(DWORD offsetLow, DWORD offsetHigh, DWORD countLow, DWORD countHigh, off_t& start, off_t& length)
{
    uint64_t offset = (static_cast<uint64_t>(offsetHigh) << 32) | offsetLow;
    uint64_t count = (static_cast<uint64_t>(countHigh) << 32) | countLow;
    // A count of 0 must not get through: to fcntl a length of 0 means up to the end of the file
    // and beyond, which would cover the sharing bytes.
    if (count == 0 || offset >= static_cast<uint64_t>(kShareLockBase))
        return false;
    start = static_cast<off_t>(offset);
    // Cuts the range off before the sharing bytes. A lock on everything, offset 0 and count
    // 0xFFFFFFFFFFFFFFFF, gets the length kShareLockBase and ends at the byte before the first of
    // them.
    length = static_cast<off_t>(std::min<uint64_t>(count, static_cast<uint64_t>(kShareLockBase) - offset));
    return true;
}

BOOL SetRangeLock(HANDLE file, short type, DWORD offsetLow, DWORD offsetHigh, DWORD countLow, DWORD countHigh)
{
    FileObject* object = FileOf(file);
    if (!object)
        return Fail(ERROR_INVALID_HANDLE);
    struct flock lock {};
    if (!LockRange(offsetLow, offsetHigh, countLow, countHigh, lock.l_start, lock.l_len))
        return Fail(ERROR_INVALID_PARAMETER);
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    // Does not wait: a range held through another open fails at once. EAGAIN and EACCES both mean
    // such a conflict, so both give a lock violation.
    if (::fcntl(object->Descriptor(), F_OFD_SETLK, &lock) != 0)
        return Fail(errno == EAGAIN || errno == EACCES ? ERROR_LOCK_VIOLATION : kernel::ErrorFromErrno(errno));
    return TRUE;
}

BOOL RenameListed(const std::string& from, const std::string& to, bool replace);

// A listed temporary file that moves leaves the list: under its new name it is no longer
// temporary.
BOOL Rename(LPCWSTR existing, LPCWSTR newName, bool replace)
{
    if (!existing || !*existing || !newName || !*newName)
        return Fail(ERROR_INVALID_NAME);
    const std::string from = kernel::NativePathBytes(ToText(existing));
    const BOOL moved = RenameListed(from, kernel::NativePathBytes(ToText(newName)), replace);
    // Only after a move that worked; after a failure the file is still at its old path and stays
    // listed.
    if (moved)
        kernel::internal::ForgetListedFile(from);
    return moved;
}

BOOL RenameListed(const std::string& from, const std::string& to, bool replace)
{
    if (replace) {
        // Uses stat, so a link to a directory counts as a directory and is not replaced.
        struct stat info {};
        if (::stat(to.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
            return Fail(ERROR_ACCESS_DENIED);
        return ::rename(from.c_str(), to.c_str()) == 0 ? TRUE : FailFromErrno();
    }
    // The kernel checks and renames in one step, so a file made at the target meanwhile is not
    // overwritten.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return TRUE;
    if (errno == EEXIST)
        return Fail(ERROR_ALREADY_EXISTS);
    // EINVAL and ENOSYS mean that the flag may be unsupported and lead to the second way below;
    // other errors are final.
    if (errno != EINVAL && errno != ENOSYS)
        return FailFromErrno();
    // A file system that cannot refuse to replace: look first.
    struct stat info {};
    // Uses lstat, so even a link that leads nowhere counts as existing.
    if (::lstat(to.c_str(), &info) == 0)
        return Fail(ERROR_ALREADY_EXISTS);
    return ::rename(from.c_str(), to.c_str()) == 0 ? TRUE : FailFromErrno();
}

} // namespace

namespace kernel {

// Reads at a given offset with pread and neither uses nor moves the file position. Short reads are
// continued until the count is reached or the file ends. The end of the file is a success with a
// smaller count, so callers must look at *read.
BOOL ReadFileAt(HANDLE file, uint64_t offset, void* buffer, DWORD count, DWORD* read)
{
    if (read)
        *read = 0;
    FileObject* object = FileOf(file);
    if (!object)
        return Fail(ERROR_INVALID_HANDLE);
    if ((!buffer && count) || offset > static_cast<uint64_t>(LLONG_MAX))
        return Fail(ERROR_INVALID_PARAMETER);
    DWORD total = 0;
    auto* bytes = static_cast<char*>(buffer);
    while (total < count) {
        ssize_t got = ::pread(object->Descriptor(), bytes + total, count - total, static_cast<off_t>(offset + total));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            // On an error the bytes already in the buffer are still reported.
            if (read)
                *read = total;
            return FailFromErrno();
        }
        if (got == 0)
            break;
        total += static_cast<DWORD>(got);
    }
    if (read)
        *read = total;
    return TRUE;
}

// Gathers up to 16 pieces into one run of bytes at the offset, without moving the file position.
// On a failure *written tells how much of the run had already gone out.
BOOL WriteFileAt(HANDLE file, uint64_t offset, const WritePiece* pieces, DWORD pieceCount, DWORD* written)
{
    if (written)
        *written = 0;
    FileObject* object = FileOf(file);
    if (!object)
        return Fail(ERROR_INVALID_HANDLE);
    if ((!pieces && pieceCount) || offset > static_cast<uint64_t>(LLONG_MAX))
        return Fail(ERROR_INVALID_PARAMETER);
    if (!object->Writable())
        return Fail(ERROR_ACCESS_DENIED);
    constexpr DWORD kMaxPieces = 16;
    if (pieceCount > kMaxPieces)
        return Fail(ERROR_INVALID_PARAMETER);
    iovec left[kMaxPieces];
    int count = 0;
    // Empty pieces are left out, so the list holds only pieces with bytes to write and a result of
    // 0 means that no progress was made. The const_cast is needed because iovec has no const form;
    // pwritev only reads the data.
    for (DWORD i = 0; i < pieceCount; ++i)
        if (pieces[i].size > 0)
            left[count++] = {const_cast<void*>(pieces[i].data), pieces[i].size};
    DWORD total = 0;
    int first = 0;
    while (first < count) {
        ssize_t put = ::pwritev(object->Descriptor(), left + first, count - first, static_cast<off_t>(offset + total));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0) {
            if (written)
                *written = total;
            return put == 0 ? Fail(ERROR_DISK_FULL) : FailFromErrno();
        }
        total += static_cast<DWORD>(put);
        // Steps over what was written. With pieces of 100 and 50 bytes and 120 written, the first
        // is used up and the second moves on by 20, leaving 30 for the next call at offset + 120.
        for (size_t rest = static_cast<size_t>(put); rest > 0 && first < count;) {
            const size_t take = std::min(rest, left[first].iov_len);
            left[first].iov_base = static_cast<char*>(left[first].iov_base) + take;
            left[first].iov_len -= take;
            rest -= take;
            if (left[first].iov_len == 0)
                ++first;
        }
    }
    if (written)
        *written = total;
    return TRUE;
}

// Fills many pieces, on several threads when there are enough of them. True means only that the
// handle was good: each piece tells in its own read count how far it got, and a bad or failed
// piece does not stop the others. No last error is set.
bool ReadPiecesAt(HANDLE file, ReadPiece* pieces, size_t pieceCount)
{
    FileObject* object = FileOf(file);
    if (!object)
        return false;
    const int fd = object->Descriptor();
    // Threads can share the descriptor because pread does not touch the file position, and each
    // writes only to the pieces of its own share.
    auto readRange = [fd, pieces](size_t from, size_t to) {
        for (size_t i = from; i < to; ++i) {
            ReadPiece& piece = pieces[i];
            piece.read = 0;
            if (piece.offset > static_cast<uint64_t>(LLONG_MAX) || (!piece.buffer && piece.count))
                continue;
            auto* bytes = static_cast<char*>(piece.buffer);
            while (piece.read < piece.count) {
                const ssize_t got = ::pread(fd, bytes + piece.read, piece.count - piece.read,
                                            static_cast<off_t>(piece.offset + piece.read));
                if (got < 0 && errno == EINTR)
                    continue;
                if (got <= 0)
                    break;
                piece.read += static_cast<DWORD>(got);
            }
        }
    };
    // A read from the page cache costs about a microsecond of system call: a few thousand
    // pieces are worth a thread, and more than a few threads only contend for the file.
    constexpr size_t kPiecesPerThread = 1024;
    constexpr size_t kMostThreads = 4;
    // hardware_concurrency may answer 0 when the number is unknown.
    const size_t cores = std::max<size_t>(1, std::thread::hardware_concurrency());
    // Example: 3000 pieces on 8 cores give 3000 / 1024 = 2 threads, with the shares 0 to 1500 and
    // 1500 to 3000. Fewer than 2048 pieces are read on the calling thread alone.
    const size_t threads = std::min({kMostThreads, cores, std::max<size_t>(1, pieceCount / kPiecesPerThread)});
    std::vector<std::thread> helpers;
    for (size_t t = 1; t < threads; ++t) {
        try {
            helpers.emplace_back(readRange, pieceCount * t / threads, pieceCount * (t + 1) / threads);
        } catch (const std::system_error&) {
            // No thread to be had: this one reads that share too.
            readRange(pieceCount * t / threads, pieceCount * (t + 1) / threads);
        }
    }
    // The caller's thread takes the first share. The helpers must be joined before the return,
    // since they write into the caller's pieces.
    readRange(0, pieceCount / threads);
    for (std::thread& helper : helpers)
        helper.join();
    return true;
}

// The descriptor stays the property of the handle: it must not be closed by the caller and is good
// only as long as the handle is open. -1 for a handle that is no file.
int FileDescriptorOf(HANDLE file)
{
    FileObject* object = FileOf(file);
    return object ? object->Descriptor() : -1;
}

// Repeats the call when a signal interrupts it. Sets no last error; the reason of a failure is
// left in errno.
bool TruncateDescriptor(int fd, uint64_t size)
{
    int result = 0;
    do {
        result = ::ftruncate(fd, static_cast<off_t>(size));
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

// Starts writing dirty pages to the disk without waiting for them to arrive. This makes nothing
// durable; FlushFileBuffers does that. A count of 0 means up to the end of the file.
bool StartWriteBack(HANDLE file, uint64_t offset, uint64_t count)
{
    FileObject* object = FileOf(file);
    // The last test is written as a subtraction because offset + count could overflow.
    if (!object || offset > static_cast<uint64_t>(LLONG_MAX) || count > static_cast<uint64_t>(LLONG_MAX) - offset)
        return false;
#ifdef SYNC_FILE_RANGE_WRITE
    return ::sync_file_range(object->Descriptor(), static_cast<off_t>(offset), static_cast<off_t>(count),
                             SYNC_FILE_RANGE_WRITE) == 0;
#else
    return false;
#endif
}

} // namespace kernel

HANDLE CreateFileW(LPCWSTR name, DWORD access, DWORD share, void*, DWORD creation, DWORD flags, HANDLE)
{
    if (!name || !*name) {
        SetLastError(ERROR_INVALID_NAME);
        return INVALID_HANDLE_VALUE;
    }
    const int createFlags = OpenFlags(creation);
    const bool reads = (access & GENERIC_READ) != 0;
    const bool writes = (access & GENERIC_WRITE) != 0;
    if (createFlags < 0 || (creation == TRUNCATE_EXISTING && !writes)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    const std::string path = kernel::NativePathBytes(ToText(name));
    // Asked before the open, since open with O_CREAT does not tell whether it made the file.
    const bool existed = ::access(path.c_str(), F_OK) == 0;

    // Writers open for reading too where they may, so that the sharing bytes can be held.
    int fd = -1;
    if (writes) {
        fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | createFlags, 0666);
        // A caller that wants only to write may lack the right to read the file. Such a descriptor
        // cannot take read locks, so ApplySharing lets it in without sharing rules.
        if (fd < 0 && errno == EACCES && !reads)
            fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | createFlags, 0666);
    } else {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | createFlags, 0666);
    }
    if (fd < 0) {
        FailFromErrno();
        return INVALID_HANDLE_VALUE;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        ::close(fd);
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    // Only regular files take part in sharing; devices and pipes are let through.
    if (S_ISREG(info.st_mode) && !ApplySharing(fd, reads, writes, share)) {
        ::close(fd);
        SetLastError(ERROR_SHARING_VIOLATION);
        return INVALID_HANDLE_VALUE;
    }
    const bool empties = creation == TRUNCATE_EXISTING || (creation == CREATE_ALWAYS && existed);
    if (empties && S_ISREG(info.st_mode) && ::ftruncate(fd, 0) != 0) {
        // The error is recorded before the close, which may change errno.
        FailFromErrno();
        ::close(fd);
        return INVALID_HANDLE_VALUE;
    }
    // From here on the object owns the descriptor.
    auto* object = new FileObject(fd, path, (flags & FILE_FLAG_DELETE_ON_CLOSE) != 0, info);
    object->SetWritable(writes);
    // The last error is set on success as well: it is how a caller learns that the file was
    // already there.
    SetLastError((creation == CREATE_ALWAYS || creation == OPEN_ALWAYS) && existed ? ERROR_ALREADY_EXISTS
                                                                                   : ERROR_SUCCESS);
    return object->Handle();
}

// Reads from the file position and moves it on by what was read. Overlapped calls are refused. As
// in ReadFileAt, the end of the file is a success with a smaller count.
BOOL ReadFile(HANDLE file, void* buffer, DWORD count, DWORD* read, void* overlapped)
{
    if (read)
        *read = 0;
    FileObject* object = FileOf(file);
    if (!object)
        return Fail(ERROR_INVALID_HANDLE);
    if (overlapped || (!buffer && count))
        return Fail(ERROR_INVALID_PARAMETER);
    DWORD total = 0;
    auto* bytes = static_cast<char*>(buffer);
    while (total < count) {
        ssize_t got = ::read(object->Descriptor(), bytes + total, count - total);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            if (read)
                *read = total;
            return FailFromErrno();
        }
        if (got == 0)
            break;
        total += static_cast<DWORD>(got);
    }
    if (read)
        *read = total;
    return TRUE;
}

BOOL WriteFile(HANDLE file, const void* buffer, DWORD count, DWORD* written, void* overlapped)
{
    if (written)
        *written = 0;
    FileObject* object = FileOf(file);
    if (!object)
        return Fail(ERROR_INVALID_HANDLE);
    if (overlapped || (!buffer && count))
        return Fail(ERROR_INVALID_PARAMETER);
    // Checked here because the descriptor alone does not decide it; the refusal follows the access
    // asked for at the open.
    if (!object->Writable())
        return Fail(ERROR_ACCESS_DENIED);
    DWORD total = 0;
    const auto* bytes = static_cast<const char*>(buffer);
    while (total < count) {
        ssize_t put = ::write(object->Descriptor(), bytes + total, count - total);
        if (put < 0 && errno == EINTR)
            continue;
        // A count of 0 never enters the loop, so a write of nothing succeeds and a result of 0 in
        // here means no progress.
        if (put <= 0) {
            if (written)
                *written = total;
            return put == 0 ? Fail(ERROR_DISK_FULL) : FailFromErrno();
        }
        total += static_cast<DWORD>(put);
    }
    if (written)
        *written = total;
    return TRUE;
}

BOOL SetFilePointerEx(HANDLE file, LARGE_INTEGER move, LARGE_INTEGER* newPosition, DWORD method)
{
    FileObject* object = FileOf(file);
    if (!object)
        return Fail(ERROR_INVALID_HANDLE);
    int whence = method == FILE_BEGIN ? SEEK_SET : method == FILE_CURRENT ? SEEK_CUR : method == FILE_END ? SEEK_END : -1;
    if (whence < 0)
        return Fail(ERROR_INVALID_PARAMETER);
    // The target is worked out as an absolute position first, so that it can be checked before
    // anything moves. At position 10, a move of -20 is refused and the position stays 10.
    off_t from = 0;
    if (whence == SEEK_CUR) {
        from = ::lseek(object->Descriptor(), 0, SEEK_CUR);
    } else if (whence == SEEK_END) {
        struct stat info {};
        from = ::fstat(object->Descriptor(), &info) == 0 ? info.st_size : -1;
    }
    if (from < 0)
        return FailFromErrno();
    // The upper bound is tested by subtraction because the sum could overflow. A negative move
    // cannot overflow, as from is never negative here.
    if ((move.QuadPart < 0 && from + move.QuadPart < 0) || (move.QuadPart > 0 && move.QuadPart > LLONG_MAX - from))
        return Fail(ERROR_NEGATIVE_SEEK);
    off_t at = ::lseek(object->Descriptor(), from + move.QuadPart, SEEK_SET);
    if (at < 0)
        return FailFromErrno();
    if (newPosition)
        newPosition->QuadPart = at;
    return TRUE;
}

DWORD SetFilePointer(HANDLE file, LONG move, LONG* high, DWORD method)
{
    LARGE_INTEGER distance;
    // With a high part, both halves are joined as unsigned bits: high -1 and low -10 make -10. The
    // casts keep the sign of the low half from running into the high one. Without a high part, the
    // move is an ordinary signed 32-bit distance.
    distance.QuadPart = high ? static_cast<LONGLONG>((static_cast<uint64_t>(static_cast<uint32_t>(*high)) << 32) |
                                                     static_cast<uint32_t>(move))
                             : static_cast<LONGLONG>(move);
    LARGE_INTEGER at;
    if (!SetFilePointerEx(file, distance, &at, method))
        return INVALID_SET_FILE_POINTER;
    if (!high && at.QuadPart > 0xFFFFFFFFll) {
        // The position cannot be told to a caller that gives no high part.
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    if (high)
        *high = at.HighPart;
    // 0xFFFFFFFF can be the low half of a real position and is also the failure value; a cleared
    // last error lets the caller tell them apart.
    SetLastError(ERROR_SUCCESS);
    return at.LowPart;
}

BOOL SetEndOfFile(HANDLE file)
{
    FileObject* object = FileOf(file);
    if (!object)
        return Fail(ERROR_INVALID_HANDLE);
    // The file ends at the current position afterwards; if that lies behind the old end, the gap
    // reads as zeros.
    off_t at = ::lseek(object->Descriptor(), 0, SEEK_CUR);
    // Linux reports EINVAL for truncating a descriptor that is not open for writing; on such a
    // handle it is turned into access denied.
    if (at < 0 || ::ftruncate(object->Descriptor(), at) != 0)
        return errno == EINVAL && !object->Writable() ? Fail(ERROR_ACCESS_DENIED) : FailFromErrno();
    return TRUE;
}

BOOL FlushFileBuffers(HANDLE file)
{
    FileObject* object = FileOf(file);
    if (!object)
        return Fail(ERROR_INVALID_HANDLE);
    // EINVAL and EROFS come from files that cannot be synced, such as pipes, and count as success.
    if (::fsync(object->Descriptor()) != 0 && errno != EINVAL && errno != EROFS)
        return FailFromErrno();
    return TRUE;
}

BOOL GetFileSizeEx(HANDLE file, LARGE_INTEGER* size)
{
    FileObject* object = FileOf(file);
    if (!object)
        return Fail(ERROR_INVALID_HANDLE);
    if (!size)
        return Fail(ERROR_INVALID_PARAMETER);
    struct stat info {};
    if (::fstat(object->Descriptor(), &info) != 0)
        return FailFromErrno();
    // Pipes and devices have no length to report and give 0.
    size->QuadPart = S_ISREG(info.st_mode) ? info.st_size : 0;
    return TRUE;
}

DWORD GetFileSize(HANDLE file, DWORD* high)
{
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file, &size))
        return INVALID_FILE_SIZE;
    if (high)
        *high = static_cast<DWORD>(size.HighPart);
    // As with SetFilePointer, a low half of 0xFFFFFFFF is told from a failure by the cleared last
    // error. A file of 5 GiB gives 1 in the high part and 0x40000000 here.
    SetLastError(ERROR_SUCCESS);
    return size.LowPart;
}

BOOL GetFileTime(HANDLE file, FILETIME* created, FILETIME* accessed, FILETIME* written)
{
    FileObject* object = FileOf(file);
    if (!object)
        return Fail(ERROR_INVALID_HANDLE);
    struct stat info {};
    if (::fstat(object->Descriptor(), &info) != 0)
        return FailFromErrno();
    // Each pointer may be null when that time is not wanted. The first comes from st_ctim, the
    // inode's last status change, as struct stat has no time of birth.
    if (created)
        *created = ToFileTime(info.st_ctim);
    if (accessed)
        *accessed = ToFileTime(info.st_atim);
    if (written)
        *written = ToFileTime(info.st_mtim);
    return TRUE;
}

DWORD GetFileType(HANDLE file)
{
    FileObject* object = FileOf(file);
    struct stat info {};
    if (!object || ::fstat(object->Descriptor(), &info) != 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FILE_TYPE_UNKNOWN;
    }
    // Cleared so that an unknown type, returned at the end, differs from a bad handle, which
    // returns the same value with an error.
    SetLastError(ERROR_SUCCESS);
    if (S_ISREG(info.st_mode))
        return FILE_TYPE_DISK;
    if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode))
        return FILE_TYPE_CHAR;
    if (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode))
        return FILE_TYPE_PIPE;
    return FILE_TYPE_UNKNOWN;
}

BOOL LockFile(HANDLE file, DWORD offsetLow, DWORD offsetHigh, DWORD countLow, DWORD countHigh)
{
    FileObject* object = FileOf(file);
    // A write lock needs a descriptor open for writing, so other handles take a shared read lock.
    // A bad handle gets through here and is refused in SetRangeLock.
    const short type = object && object->Writable() ? F_WRLCK : F_RDLCK;
    return SetRangeLock(file, type, offsetLow, offsetHigh, countLow, countHigh);
}

BOOL UnlockFile(HANDLE file, DWORD offsetLow, DWORD offsetHigh, DWORD countLow, DWORD countHigh)
{
    // The range is cut in the same way as for locking, so an unlock of everything cannot release
    // the sharing bytes either.
    return SetRangeLock(file, F_UNLCK, offsetLow, offsetHigh, countLow, countHigh);
}

BOOL MoveFileW(LPCWSTR existing, LPCWSTR newName)
{
    return Rename(existing, newName, false);
}

BOOL MoveFileExW(LPCWSTR existing, LPCWSTR newName, DWORD flags)
{
    // Of the flags only the one for replacing has an effect; the others are ignored.
    return Rename(existing, newName, (flags & MOVEFILE_REPLACE_EXISTING) != 0);
}
