/*
 * Presents an ordinary file as an ILockBytes byte array. Two factories open a named file or make a
 * temporary one, take a whole-file flock on the descriptor and only then hand it to the object,
 * which keeps descriptor and lock until it is destroyed. Reads and writes pass their own offset to
 * the system, so calls share no file position. System errors leave through ErrnoToHResult as
 * storage codes.
 */
#include "platform/storage/internal/LockBytes.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <memory>

#include "platform/com/CodePage.h"
#include "platform/com/ComObject.h"
#include "platform/storage/internal/Common.h"

namespace storage_detail {
namespace {

// Counts in steps of 100 nanoseconds: a time of 1 s and 250 ns adds 10000000 + 2 to the epoch
// offset, the remaining 50 ns being dropped.
FILETIME ToFileTime(const timespec& t)
{
    constexpr uint64_t kUnixEpochIn1601 = 116444736000000000ull;
    uint64_t v = kUnixEpochIn1601 + static_cast<uint64_t>(t.tv_sec) * 10000000ull + static_cast<uint64_t>(t.tv_nsec) / 100;
    return FILETIME{static_cast<DWORD>(v), static_cast<DWORD>(v >> 32)};
}

class FileLockBytes final : public ComObject<ILockBytes> {
public:
    FileLockBytes(int fd, std::string path, DWORD mode, bool deleteOnRelease)
        : m_fd(fd), m_path(std::move(path)), m_mode(mode), m_deleteOnRelease(deleteOnRelease)
    {
    }

    // Loops because pread may return less than asked. The end of the file is no error: asking for
    // 100 bytes at offset 0 of a 60-byte file returns S_OK with 60 in read, so callers must check
    // the count.
    HRESULT ReadAt(ULARGE_INTEGER offset, void* buffer, ULONG count, ULONG* read) override
    {
        ULONG done = 0;
        auto* p = static_cast<uint8_t*>(buffer);
        while (done < count) {
            ssize_t n = ::pread(m_fd, p + done, count - done, static_cast<off_t>(offset.QuadPart + done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                if (read)
                    *read = done;
                return ErrnoToHResult(errno, STG_E_READFAULT);
            }
            if (n == 0)
                break;
            done += static_cast<ULONG>(n);
        }
        if (read)
            *read = done;
        return S_OK;
    }

    HRESULT WriteAt(ULARGE_INTEGER offset, const void* buffer, ULONG count, ULONG* written) override
    {
        ULONG done = 0;
        auto* p = static_cast<const uint8_t*>(buffer);
        while (done < count) {
            ssize_t n = ::pwrite(m_fd, p + done, count - done, static_cast<off_t>(offset.QuadPart + done));
            if (n < 0 && errno == EINTR)
                continue;
            // A write of 0 bytes is treated as a full disk; otherwise the loop could repeat for
            // ever without progress. The bytes written before the failure are still reported.
            if (n <= 0) {
                if (written)
                    *written = done;
                return ErrnoToHResult(n < 0 ? errno : ENOSPC, STG_E_WRITEFAULT);
            }
            done += static_cast<ULONG>(n);
        }
        if (written)
            *written = done;
        return S_OK;
    }

    HRESULT Flush() override
    {
        // EINVAL means the descriptor does not support syncing, which is not counted as a failure.
        if (::fdatasync(m_fd) != 0 && errno != EINVAL)
            return ErrnoToHResult(errno, STG_E_WRITEFAULT);
        return S_OK;
    }

    // Works in both directions: a shorter size cuts the file, a longer one adds bytes that read as
    // zero.
    HRESULT SetSize(ULARGE_INTEGER size) override
    {
        if (::ftruncate(m_fd, static_cast<off_t>(size.QuadPart)) != 0)
            return ErrnoToHResult(errno, STG_E_MEDIUMFULL);
        return S_OK;
    }

    // Ranges cannot be locked; sharing is settled once for the whole file by LockForMode.
    HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
    HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }

    HRESULT Stat(STATSTG* stat, DWORD flags) override
    {
        if (!stat)
            return STG_E_INVALIDPOINTER;
        struct stat st;
        // Asked before the structure is reset, so a failure here leaves the caller's data
        // untouched.
        if (::fstat(m_fd, &st) != 0)
            return ErrnoToHResult(errno, STG_E_ACCESSDENIED);
        *stat = STATSTG{};
        if (!(flags & STATFLAG_NONAME)) {
            stat->pwcsName = CopyName(Utf8ToUtf16(m_path));
            if (!stat->pwcsName)
                return STG_E_INSUFFICIENTMEMORY;
        }
        stat->type = STGTY_LOCKBYTES;
        stat->cbSize.QuadPart = static_cast<uint64_t>(st.st_size);
        stat->mtime = ToFileTime(st.st_mtim);
        stat->atime = ToFileTime(st.st_atim);
        stat->ctime = ToFileTime(st.st_ctim);
        stat->grfMode = m_mode;
        return S_OK;
    }

private:
    ~FileLockBytes()
    {
        // The name is removed while the lock is still held. If the descriptor were closed first,
        // another process could lock the file and then lose its name from the folder.
        if (m_deleteOnRelease)
            ::unlink(m_path.c_str());
        ::close(m_fd);
    }

    int m_fd;
    std::string m_path;
    DWORD m_mode;
    // False for temporary files, whose name is either gone already or meant to stay.
    bool m_deleteOnRelease;
};

HRESULT LockForMode(int fd, DWORD mode)
{
    // A writer holds the file alone whatever it shares: it reuses sectors that another
    // open's image of the file may still refer to, and that open would read them mixed.
    DWORD share = mode & kShareMask;
    bool alone = Writes(mode) || share == STGM_SHARE_EXCLUSIVE || share == STGM_SHARE_DENY_READ;
    // LOCK_NB makes a conflict fail at once instead of waiting. The lock belongs to the open file,
    // so two opens within one process conflict as well.
    while (::flock(fd, (alone ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
        if (errno == EINTR)
            continue;
        return errno == EWOULDBLOCK ? STG_E_SHAREVIOLATION : ErrnoToHResult(errno, STG_E_LOCKVIOLATION);
    }
    return S_OK;
}

} // namespace

// Codes not listed give the caller's otherwise, which tells what was being done: EIO becomes
// STG_E_READFAULT from ReadAt but STG_E_WRITEFAULT from WriteAt.
HRESULT ErrnoToHResult(int error, HRESULT otherwise)
{
    switch (error) {
    case ENOENT:
        return STG_E_FILENOTFOUND;
    case ENOTDIR:
    case ENAMETOOLONG:
        return STG_E_PATHNOTFOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
        return STG_E_ACCESSDENIED;
    case EROFS:
        return STG_E_DISKISWRITEPROTECTED;
    case EEXIST:
        return STG_E_FILEALREADYEXISTS;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return STG_E_MEDIUMFULL;
    case EMFILE:
    case ENFILE:
        return STG_E_TOOMANYOPENFILES;
    case ENOMEM:
        return STG_E_INSUFFICIENTMEMORY;
    default:
        return otherwise;
    }
}

HRESULT CreateFileLockBytes(const std::string& path, DWORD mode, FileOpen how, bool deleteOnRelease,
                            ILockBytes** out)
{
    *out = nullptr;
    // Creating or replacing opens for writing even in a read mode, since ftruncate below needs a
    // writable descriptor.
    int flags = O_CLOEXEC | (Writes(mode) || how != FileOpen::Existing ? O_RDWR : O_RDONLY);
    if (how == FileOpen::CreateNew)
        flags |= O_CREAT | O_EXCL;
    else if (how == FileOpen::CreateOrReplace)
        flags |= O_CREAT;
    int fd = ::open(path.c_str(), flags, 0666);
    if (fd < 0)
        return ErrnoToHResult(errno, STG_E_ACCESSDENIED);
    if (HRESULT hr = LockForMode(fd, mode); FAILED(hr)) {
        ::close(fd);
        // Only CreateNew is certain to have made the file itself; in the other cases it may have
        // existed before and must stay.
        if (how == FileOpen::CreateNew)
            ::unlink(path.c_str());
        return hr;
    }
    // A replaced file is emptied only once it is ours.
    if (how == FileOpen::CreateOrReplace && ::ftruncate(fd, 0) != 0) {
        // errno is translated before close, which may overwrite it.
        HRESULT hr = ErrnoToHResult(errno, STG_E_ACCESSDENIED);
        ::close(fd);
        return hr;
    }
    std::error_code ec;
    // An absolute path keeps the later unlink and the name in Stat right if the current directory
    // changes. If it cannot be formed, the path is used as given.
    std::filesystem::path full = std::filesystem::absolute(path, ec);
    try {
        *out = new FileLockBytes(fd, ec ? path : full.string(), mode, deleteOnRelease);
    } catch (const std::bad_alloc&) {
        ::close(fd);
        // No object took over the descriptor, so it had to be closed here.
        return STG_E_INSUFFICIENTMEMORY;
    }
    return S_OK;
}

HRESULT CreateTemporaryFileLockBytes(DWORD mode, bool deleteOnRelease, std::string& path, ILockBytes** out)
{
    *out = nullptr;
    std::error_code ec;
    std::filesystem::path folder = std::filesystem::temp_directory_path(ec);
    if (ec)
        folder = "/tmp";
    std::string pattern = (folder / "kymar-stg-XXXXXX").string();
    // Replaces the X characters in place with a unique ending, so pattern must be writable and
    // holds the real name afterwards.
    int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0)
        return ErrnoToHResult(errno, STG_E_ACCESSDENIED);
    path = pattern;
    if (HRESULT hr = LockForMode(fd, mode); FAILED(hr)) {
        ::close(fd);
        ::unlink(path.c_str());
        return hr;
    }
    // Nobody opens a nameless temporary by name, so it goes from the folder at once
    // and cannot be left behind by a crash.
    if (deleteOnRelease)
        ::unlink(path.c_str());
    // An unlinked file stays usable through its descriptor and its space is freed at the last
    // close, so the object gets false and removes nothing itself.
    try {
        *out = new FileLockBytes(fd, path, mode, false);
    } catch (const std::bad_alloc&) {
        ::close(fd);
        return STG_E_INSUFFICIENTMEMORY;
    }
    return S_OK;
}

} // namespace storage_detail
