/*
 * Converts UTF-16 paths to native bytes and runs POSIX file calls on them. The functions that
 * change something return false and set the thread's last error on failure, while the queries
 * answer with an empty or None value. AtomicFileWriter keeps a descriptor and a temporary name
 * between calls: Begin creates the temporary beside the target, Write appends to it, and Commit
 * syncs, closes and renames it over the target. Discard clears up whatever a failed or abandoned
 * run leaves, and the destructor relies on it.
 */
#include "platform/kernel/SafeFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <climits>
#include <cstdlib>

#include "platform/com/CodePage.h"
#include "platform/com/HResult.h"
#include "platform/kernel/FileSystem.h"
#include "platform/kernel/internal/FileHelpers.h"
#include "platform/kernel/Path.h"
#include "platform/kernel/internal/SystemError.h"

namespace kernel {

namespace {

constexpr mode_t kUserOnlyFolder = 0700;
// Names tried by MoveFileAside before it gives up.
constexpr int kMaxAsideNames = 1000;

// Renames without replacing: link, then unlink the old name.
bool RenameNoReplace(const std::string& from, const std::string& to)
{
    // The kernel refuses an existing name with EEXIST in the same step that creates the link, so
    // no other process can slip a file in between.
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return true;
    }
    // Every other error goes back with errno intact, because MoveFileAside reads it to tell a
    // taken name from a real failure.
    if (errno != EPERM && errno != EOPNOTSUPP)
        return false;
    // File systems without hard links: look first, then rename.
    struct stat info {};
    if (::lstat(to.c_str(), &info) == 0) {
        // A successful lstat sets no errno, so the taken name is reported by hand in the form link
        // would use.
        errno = EEXIST;
        return false;
    }
    return ::rename(from.c_str(), to.c_str()) == 0;
}

} // namespace

bool LinkFile(std::u16string_view existing, std::u16string_view newName)
{
    const std::string from = NativePathBytes(existing);
    const std::string to = NativePathBytes(newName);
    if (from.empty() || to.empty() || ::link(from.c_str(), to.c_str()) != 0)
        return kernel::FailFromErrno();
    return true;
}

FileKind KindOfFile(std::u16string_view path)
{
    const std::string native = NativePathBytes(path);
    if (native.empty())
        return FileKind::None;
    // PATH_MAX counts the terminating null: with a limit of 4096, 4095 bytes still pass.
    if (native.size() >= PATH_MAX)
        return FileKind::TooLong;
    // Measures each name between slashes in bytes, not characters. This comes before stat, which
    // would report a missing parent folder first and hide the overlong name after it.
    for (size_t start = 0; start < native.size();) {
        size_t end = native.find('/', start);
        if (end == std::string::npos)
            end = native.size();
        if (end - start > NAME_MAX)
            return FileKind::TooLong;
        start = end + 1;
    }
    struct stat info {};
    // A file system may have a tighter limit than the constants above. Other errors, such as a
    // parent that may not be searched, count as None.
    if (::stat(native.c_str(), &info) != 0)
        return errno == ENAMETOOLONG ? FileKind::TooLong : FileKind::None;
    if (S_ISREG(info.st_mode))
        return FileKind::Regular;
    return S_ISDIR(info.st_mode) ? FileKind::Folder : FileKind::Other;
}

std::u16string LinkTarget(std::u16string_view path)
{
    const std::string native = NativePathBytes(path);
    struct stat info {};
    // lstat looks at the link itself; stat would follow it and S_ISLNK could not be true.
    if (native.empty() || ::lstat(native.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
        return {};
    // With a null buffer realpath allocates the result with malloc, so it must be freed here. It
    // fails when the link leads nowhere.
    char* resolved = ::realpath(native.c_str(), nullptr);
    if (!resolved)
        return {};
    std::u16string target = Utf8ToUtf16(resolved);
    std::free(resolved);
    return target;
}

FileIdentity IdentityOf(std::u16string_view path)
{
    const std::string native = NativePathBytes(path);
    struct stat info {};
    if (native.empty() || ::stat(native.c_str(), &info) != 0)
        return {};
    // The time is one count of nanoseconds: 2 s and 5 ns give 2000000005.
    return {static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino), static_cast<uint64_t>(info.st_size),
            static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
}

bool CopyFileAccess(std::u16string_view from, std::u16string_view to)
{
    const std::string source = NativePathBytes(from);
    const std::string target = NativePathBytes(to);
    struct stat info {};
    if (source.empty() || target.empty() || ::stat(source.c_str(), &info) != 0)
        return kernel::FailFromErrno();
    // Owner and group first: changing them may clear the set-id bits the mode then restores.
    // A user may give a file only a group of their own, and only root another owner.
    if (::chown(target.c_str(), info.st_uid, info.st_gid) != 0)
        (void)!::chown(target.c_str(), static_cast<uid_t>(-1), info.st_gid);
    // The mask drops the file type and keeps the permission, set-id and sticky bits: 0100644
    // becomes 0644.
    if (::chmod(target.c_str(), info.st_mode & 07777) != 0)
        return kernel::FailFromErrno();
    return true;
}

bool CreateFolderPath(std::u16string_view folder)
{
    const std::string path = NativePathBytes(folder);
    if (path.empty()) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    // Starts at 1 so that the leading slash does not yield an empty name. For "/a/b" it makes "/a"
    // at i = 2 and "/a/b" at i = 4.
    for (size_t i = 1; i <= path.size(); ++i) {
        if (i != path.size() && path[i] != '/')
            continue;
        const std::string part = path.substr(0, i);
        if (::mkdir(part.c_str(), kUserOnlyFolder) != 0 && errno != EEXIST)
            return kernel::FailFromErrno();
    }
    // EEXIST is also the answer for a plain file, so the end result is checked. A link to a folder
    // passes, since stat follows it.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return kernel::FailFromErrno();
    if (!S_ISDIR(info.st_mode)) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    return true;
}

bool PrivateFolderIn(std::u16string_view parent, std::u16string_view stem, std::u16string& folder)
{
    std::string path = NativePathBytes(parent);
    if (path.empty()) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    // Parent "/tmp", stem "app" and user 1000 give "/tmp/app-1000".
    if (path.back() != '/')
        path += '/';
    path += NativePathBytes(stem);
    path += '-';
    path += std::to_string(::geteuid());
    // An existing name is no failure yet; the checks on the opened folder decide whether it is
    // taken.
    if (::mkdir(path.c_str(), kUserOnlyFolder) != 0 && errno != EEXIST)
        return kernel::FailFromErrno();
    // Opened without following a link, so that what is checked is what is used.
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return kernel::FailFromErrno();
    struct stat info {};
    const bool ours = ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid();
    // Mode 0755 has 055 left under the mask, so it is reset to 0700. A folder that fails the
    // ownership check is not touched.
    const bool closed = ours && ((info.st_mode & 077) == 0 || ::fchmod(fd, kUserOnlyFolder) == 0);
    ::close(fd);
    if (!closed) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    folder = Utf8ToUtf16(path);
    return true;
}

AtomicFileWriter::~AtomicFileWriter() { Discard(); }

// Works in any state: the descriptor goes back to -1 and the name is emptied, so a second call
// does nothing.
void AtomicFileWriter::Discard()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    if (!m_temporary.empty())
        ::unlink(m_temporary.c_str());
    m_temporary.clear();
}

bool AtomicFileWriter::Begin(std::u16string_view path)
{
    Discard();
    m_failed = false;
    m_target = NativePathBytes(path);
    // The temporary shares the target's folder because rename cannot cross file systems. mkostemp
    // overwrites the six X characters in place with a unique ending.
    std::string pattern = m_target + ".new-XXXXXX";
    m_fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (m_fd < 0)
        return kernel::FailFromErrno();
    // Recorded only once the file exists, so Discard cannot unlink a name this writer did not
    // create.
    m_temporary = pattern;
    return true;
}

bool AtomicFileWriter::Write(std::span<const uint8_t> bytes)
{
    if (m_fd < 0 || m_failed) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    // write may take fewer bytes than asked, so the loop goes on from the first byte not yet
    // written.
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t written = ::write(m_fd, bytes.data() + done, bytes.size() - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            // The temporary may now hold part of the data, so Write and Commit refuse until the
            // next Begin.
            m_failed = true;
            return kernel::FailFromErrno();
        }
        done += static_cast<size_t>(written);
    }
    return true;
}

bool AtomicFileWriter::Commit()
{
    if (m_fd < 0 || m_failed) {
        Discard();
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    // The contents reach the disk before the name points at them.
    bool ok = ::fsync(m_fd) == 0;
    // close stands first so that it runs even when fsync failed.
    ok = ::close(m_fd) == 0 && ok;
    // Cleared whatever close returned, or Discard would close a number that another thread may
    // have been given since.
    m_fd = -1;
    if (!ok || ::rename(m_temporary.c_str(), m_target.c_str()) != 0) {
        // Comes before Discard, whose own system calls could overwrite errno.
        kernel::FailFromErrno();
        Discard();
        return false;
    }
    // The temporary name is now the target, so there is nothing left for Discard to remove.
    m_temporary.clear();
    return true;
}

bool WriteFileAtomically(std::u16string_view path, std::span<const uint8_t> bytes)
{
    AtomicFileWriter writer;
    // The first failing step ends the chain, and the writer's destructor then removes the
    // temporary.
    return writer.Begin(path) && writer.Write(bytes) && writer.Commit();
}

bool MoveFileAside(std::u16string_view path, std::u16string_view suffix, std::u16string& newPath)
{
    const std::string from = NativePathBytes(path);
    const std::string base = from + Utf16ToUtf8(suffix);
    // With suffix ".bak" the names run "a.bak", "a.bak-2" up to "a.bak-1000". Only a taken name
    // leads to the next one; another error ends the search.
    for (int n = 1; n <= kMaxAsideNames; ++n) {
        const std::string to = n == 1 ? base : base + "-" + std::to_string(n);
        if (RenameNoReplace(from, to)) {
            newPath = Utf8ToUtf16(to);
            return true;
        }
        if (errno != EEXIST)
            return kernel::FailFromErrno();
    }
    SetLastError(ERROR_FILE_EXISTS);
    return false;
}

} // namespace kernel
