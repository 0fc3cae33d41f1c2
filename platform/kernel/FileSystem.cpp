/*
 * Answers Windows file system calls with POSIX ones: UTF-16 paths are turned into native byte
 * strings, passed to stat, readdir, unlink or statvfs, and the results are put back into Windows
 * structures and error codes. Failures leave a code in a per-thread last error, which callers read
 * after a failed return. A search is done in full by FindFirstFileW; its handle then owns the
 * stored matches until FindClose. Volumes come from the Linux mount table, sorted into drive types
 * by file system name, and GetVolumePathNameW builds on the same list that GetLogicalDriveStringsW
 * gives out.
 */
#include "platform/kernel/FileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <mntent.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <set>

#include "platform/com/CodePage.h"
#include "platform/com/HResult.h"
#include "platform/crt/WideChar.h"
#include "platform/kernel/Path.h"
#include "platform/kernel/internal/FileHelpers.h"
#include "platform/kernel/internal/SystemError.h"
#include "platform/kernel/internal/TemporaryFileList.h"

namespace {

using kernel::ErrorFromErrno;
using kernel::Fail;
using kernel::ToFileTime;
using kernel::ToText;

// One value per thread, so a failure in one thread cannot overwrite the code another is about to
// read. An old error stays until something replaces it, so it has meaning only right after a call
// reported failure.
thread_local DWORD lastError = ERROR_SUCCESS;

constexpr UINT kMaxTempNumber = 0xFFFF;
constexpr size_t kTempPrefixLength = 3;

// Yields exactly one attribute, never a combination: a read-only folder is just a directory.
// Whatever is neither folder nor regular file counts as a device, including pipes, sockets and a
// dangling link that FillFound describes through lstat.
DWORD AttributesOf(const std::string& native, const struct stat& info)
{
    if (S_ISDIR(info.st_mode))
        return FILE_ATTRIBUTE_DIRECTORY;
    if (!S_ISREG(info.st_mode))
        return FILE_ATTRIBUTE_DEVICE;
    // Both tests are needed: access succeeds for root even on a file without write bits, while the
    // bits alone miss files of other owners and read-only mounts.
    bool noWriteBits = (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
    if (noWriteBits || ::access(native.c_str(), W_OK) != 0)
        return FILE_ATTRIBUTE_READONLY;
    return FILE_ATTRIBUTE_NORMAL;
}

// A template because the find data and the attribute data are separate structures with the same
// field names. struct stat has no birth time, so the inode's change time fills the creation field;
// it moves when permissions change.
template <typename Data>
void FillTimesAndSize(Data& data, const struct stat& info)
{
    data.ftCreationTime = ToFileTime(info.st_ctim);
    data.ftLastAccessTime = ToFileTime(info.st_atim);
    data.ftLastWriteTime = ToFileTime(info.st_mtim);
    // Folders report size 0 instead of the size of their directory data. The size is split into
    // halves: 5 GiB is 0x140000000, so high is 1 and low is 0x40000000.
    uint64_t size = S_ISDIR(info.st_mode) ? 0 : static_cast<uint64_t>(info.st_size);
    data.nFileSizeHigh = static_cast<DWORD>(size >> 32);
    data.nFileSizeLow = static_cast<DWORD>(size);
}

// Copies text and terminator when it fits; else the size needed (with the terminator).
DWORD CopyOut(const std::u16string& text, DWORD bufferLength, LPWSTR buffer)
{
    // The two results are told apart by comparing with bufferLength: "abc" with room for 4 returns
    // 3, with room for 3 it returns 4 and writes nothing. A null buffer counts as too small
    // whatever length is given.
    if (!buffer || text.size() + 1 > bufferLength)
        return static_cast<DWORD>(text.size() + 1);
    std::copy(text.begin(), text.end(), buffer);
    buffer[text.size()] = u'\0';
    return static_cast<DWORD>(text.size());
}

// --- wildcard matching of names, without regard to case -----------------------------

bool SameCharacter(char16_t a, char16_t b)
{
    return a == b || crt::towlower(a) == crt::towlower(b);
}

// Walks both strings once and remembers only the latest star. On a mismatch that star swallows one
// more character and matching resumes behind it. For "*ab" against "aab", the first try fails at
// the second "a", resumeAt becomes 1, and "ab" then matches the rest.
bool MatchesPattern(std::u16string_view pattern, std::u16string_view name)
{
    // By Windows custom this pattern means every name, also one without a dot, which the literal
    // dot would reject.
    if (pattern == u"*.*")
        pattern = u"*";
    size_t p = 0;
    size_t n = 0;
    size_t starAt = std::u16string_view::npos;
    size_t resumeAt = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == u'*') {
            starAt = p++;
            resumeAt = n;
        } else if (p < pattern.size() && (pattern[p] == u'?' || SameCharacter(pattern[p], name[n]))) {
            ++p;
            ++n;
        } else if (starAt != std::u16string_view::npos) {
            p = starAt + 1;
            n = ++resumeAt;
        } else {
            return false;
        }
    }
    // Stars left over match nothing, so "a*" accepts "a"; any other leftover character means the
    // name was too short.
    while (p < pattern.size() && pattern[p] == u'*')
        ++p;
    return p == pattern.size();
}

bool HasWildcards(std::u16string_view text)
{
    return text.find_first_of(u"*?") != std::u16string_view::npos;
}

// Names that differ only in case tie in the folded comparison; the plain comparison then decides,
// so "A" and "a" have a fixed order.
bool CaseFoldedLess(const std::u16string& a, const std::u16string& b)
{
    int folded = crt::wcsicmp(a.c_str(), b.c_str());
    return folded != 0 ? folded < 0 : a < b;
}

// What a find handle points to: a snapshot of the matches and the index of the one to give out
// next. FindFirstFileW allocates it and FindClose deletes it.
struct FindState {
    std::vector<WIN32_FIND_DATAW> matches;
    size_t next = 0;
};

// Describes one entry; false means it is to be left out, either because its name with terminator
// does not fit cFileName or because it can no longer be examined.
bool FillFound(const std::string& folder, const std::u16string& name, WIN32_FIND_DATAW& data)
{
    if (name.size() >= MAX_PATH)
        return false;
    std::string native = folder + "/" + Utf16ToUtf8(name);
    struct stat info {};
    // stat describes the target of a link; when the target is missing, lstat describes the link
    // itself, so dangling links still show up in searches.
    if (::stat(native.c_str(), &info) != 0 && ::lstat(native.c_str(), &info) != 0)
        return false;
    // The reset also supplies the zero that ends cFileName, since the copy below brings no
    // terminator and data is reused from match to match.
    data = WIN32_FIND_DATAW();
    data.dwFileAttributes = AttributesOf(native, info);
    FillTimesAndSize(data, info);
    std::copy(name.begin(), name.end(), data.cFileName);
    return true;
}

// --- lexical full paths ---------------------------------------------------------------

std::u16string CurrentFolder()
{
    // Grows the buffer while getcwd finds it too small. Any other failure, such as a removed
    // current folder, yields the root, so that FullPath still has an absolute start;
    // GetCurrentDirectoryW reports the same failure to its caller instead.
    std::vector<char> buffer(4096);
    while (!::getcwd(buffer.data(), buffer.size())) {
        if (errno != ERANGE)
            return u"/";
        buffer.resize(buffer.size() * 2);
    }
    return Utf8ToUtf16(buffer.data());
}

} // namespace

DWORD GetCurrentDirectoryW(DWORD bufferLength, LPWSTR buffer)
{
    std::vector<char> bytes(4096);
    while (!::getcwd(bytes.data(), bytes.size())) {
        if (errno != ERANGE) {
            lastError = ERROR_PATH_NOT_FOUND;
            return 0;
        }
        bytes.resize(bytes.size() * 2);
    }
    const std::u16string folder = Utf8ToUtf16(bytes.data());
    if (!buffer || folder.size() + 1 > bufferLength)
        return static_cast<DWORD>(folder.size() + 1);
    std::copy(folder.begin(), folder.end(), buffer);
    buffer[folder.size()] = u'\0';
    return static_cast<DWORD>(folder.size());
}

namespace {

// Works on the text alone, so the path need not exist and ".." removes the name before it even
// where that is a link. "/a/./b//../c/" becomes "/a/c/", and ".." at the root is ignored. The path
// must not be empty, because its first character is read at once; callers check this.
std::u16string FullPath(std::u16string_view path)
{
    std::u16string joined;
    if (!kernel::IsPathSeparator(path.front()))
        joined = CurrentFolder() + u"/";
    joined.append(path);
    bool trailingSeparator = kernel::IsPathSeparator(joined.back());

    std::vector<std::u16string_view> parts;
    // The parts are views into joined, which must stay unchanged until the result has been put
    // together.
    std::u16string_view rest = joined;
    while (!rest.empty()) {
        size_t end = 0;
        while (end < rest.size() && !kernel::IsPathSeparator(rest[end]))
            ++end;
        std::u16string_view part = rest.substr(0, end);
        // Drops the part and its separator; the minimum covers the last part, which has no
        // separator behind it.
        rest.remove_prefix(std::min(rest.size(), end + 1));
        if (part.empty() || part == u".")
            continue;
        if (part == u"..") {
            if (!parts.empty())
                parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    std::u16string result;
    for (std::u16string_view part : parts) {
        result += u'/';
        result.append(part);
    }
    // A path reduced to nothing is the root. A separator at the end is kept, and GetFullPathNameW
    // uses it to tell that there is no file part.
    if (result.empty() || trailingSeparator)
        result += u'/';
    return result;
}

// --- volumes --------------------------------------------------------------------------

struct Mount {
    std::string point;
    std::string type;
    std::string device;
};

// Keeps the order of the mount table, on which GetDriveTypeW relies. An unreadable table gives an
// empty list, not an error.
std::vector<Mount> ReadMounts()
{
    std::vector<Mount> mounts;
    FILE* table = ::setmntent("/proc/self/mounts", "r");
    if (!table)
        return mounts;
    mntent entry {};
    char buffer[4096];
    // The entry's strings lie in buffer, which the next call overwrites, so they are copied into
    // each Mount here.
    while (::getmntent_r(table, &entry, buffer, sizeof buffer))
        mounts.push_back({entry.mnt_dir, entry.mnt_type, entry.mnt_fsname});
    ::endmntent(table);
    return mounts;
}

std::string WithoutTrailingSlash(std::string path)
{
    // Stops at one character so that the root stays "/" and does not become empty.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

bool OneOf(const std::string& type, std::initializer_list<const char*> types)
{
    return std::any_of(types.begin(), types.end(), [&](const char* t) { return type == t; });
}

// Asks sysfs through the device number. Whatever cannot be determined is false, which makes
// DriveTypeOf call the disk fixed.
bool IsRemovableDevice(const std::string& device)
{
    struct stat info {};
    if (::stat(device.c_str(), &info) != 0 || !S_ISBLK(info.st_mode))
        return false;
    std::string base = "/sys/dev/block/" + std::to_string(major(info.st_rdev)) + ":" +
                       std::to_string(minor(info.st_rdev));
    // A partition's directory has no such flag, only that of its disk. The number path is a link
    // into the device tree, so for partition 8:1 the ".." leads to the directory of the disk that
    // holds it.
    for (const char* file : {"/removable", "/../removable"}) {
        std::ifstream flag(base + file);
        int value = 0;
        if (flag >> value)
            return value == 1;
    }
    return false;
}

// Judges by file system type first and looks at the device only for ordinary disk formats.
// DRIVE_UNKNOWN is also the filter by which GetLogicalDriveStringsW leaves out pseudo file
// systems, so a type added here becomes a listed volume.
UINT DriveTypeOf(const Mount& mount)
{
    const std::string& type = mount.type;
    if (OneOf(type, {"nfs", "nfs4", "cifs", "smb3", "smbfs", "ncpfs", "afs", "9p", "ceph", "glusterfs",
                     "fuse.sshfs", "sshfs", "davfs", "fuse.glusterfs"}))
        return DRIVE_REMOTE;
    if (OneOf(type, {"tmpfs", "ramfs"}))
        return DRIVE_RAMDISK;
    if (OneOf(type, {"iso9660", "udf"}))
        return DRIVE_CDROM;
    // Accepted without a device check, as their source in the mount table need not be a path under
    // /dev.
    if (OneOf(type, {"overlay", "zfs", "btrfs"}))
        return DRIVE_FIXED;
    bool onDevice = mount.device.rfind("/dev/", 0) == 0;
    if (onDevice && OneOf(type, {"ext2", "ext3", "ext4", "xfs", "f2fs", "jfs", "reiserfs", "ntfs", "ntfs3",
                                 "fuseblk", "vfat", "msdos", "exfat", "hfsplus", "nilfs2", "bcachefs"}))
        return IsRemovableDevice(mount.device) ? DRIVE_REMOVABLE : DRIVE_FIXED;
    return DRIVE_UNKNOWN;
}

} // namespace

DWORD GetLastError()
{
    return lastError;
}

void SetLastError(DWORD error)
{
    lastError = error;
}

namespace kernel {

// Gives the whole file or nothing: content is empty after every failure. A file of exactly maxSize
// bytes is accepted. Failing to open reports the system's error; a folder, a file too large or a
// read error all report ERROR_INVALID_DATA.
bool ReadWholeFile(std::u16string_view path, std::vector<uint8_t>& content, size_t maxSize)
{
    content.clear();
    int fd = ::open(NativePathBytes(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return Fail(ErrorFromErrno(errno));
    struct stat info {};
    // Refuses a file known to be too large before anything is read; the loop below enforces the
    // limit again on the bytes that really arrive.
    bool ok = ::fstat(fd, &info) == 0 && !S_ISDIR(info.st_mode) && static_cast<uint64_t>(info.st_size) <= maxSize;
    if (ok) {
        // Read to the end rather than trusting the size: the file may be growing.
        uint8_t chunk[65536];
        for (;;) {
            ssize_t got = ::read(fd, chunk, sizeof chunk);
            if (got < 0 && errno == EINTR)
                continue;
            // Checked before the chunk is appended, so content never grows past maxSize, even if
            // the file does.
            if (got < 0 || content.size() + static_cast<size_t>(got) > maxSize) {
                ok = false;
                break;
            }
            if (got == 0)
                break;
            content.insert(content.end(), chunk, chunk + got);
        }
    }
    ::close(fd);
    if (!ok) {
        content.clear();
        return Fail(ERROR_INVALID_DATA);
    }
    return true;
}

} // namespace kernel

DWORD GetFileAttributesW(LPCWSTR path)
{
    if (!path || !*path) {
        lastError = ERROR_INVALID_NAME;
        return INVALID_FILE_ATTRIBUTES;
    }
    std::string native = kernel::NativePathBytes(ToText(path));
    struct stat info {};
    // Follows links, so a dangling link fails here although FindFirstFileW lists it.
    if (::stat(native.c_str(), &info) != 0) {
        lastError = ErrorFromErrno(errno);
        return INVALID_FILE_ATTRIBUTES;
    }
    return AttributesOf(native, info);
}

BOOL GetFileAttributesExW(LPCWSTR path, GET_FILEEX_INFO_LEVELS level, void* information)
{
    if (!path || !*path || level != GetFileExInfoStandard || !information)
        return Fail(ERROR_INVALID_PARAMETER);
    std::string native = kernel::NativePathBytes(ToText(path));
    struct stat info {};
    if (::stat(native.c_str(), &info) != 0)
        return Fail(ErrorFromErrno(errno));
    // The caller's structure is touched only once stat has succeeded; the level checked above
    // fixes its type.
    auto& data = *static_cast<WIN32_FILE_ATTRIBUTE_DATA*>(information);
    data.dwFileAttributes = AttributesOf(native, info);
    FillTimesAndSize(data, info);
    return TRUE;
}

// Collects all matches before returning, so files created or deleted later do not change what
// FindNextFileW gives out. The handle must be passed to FindClose, or the matches stay allocated.
HANDLE FindFirstFileW(LPCWSTR pattern, WIN32_FIND_DATAW* found)
{
    if (!pattern || !*pattern || !found) {
        lastError = ERROR_INVALID_PARAMETER;
        return INVALID_HANDLE_VALUE;
    }
    std::u16string text = ToText(pattern);
    size_t split = text.find_last_of(u"/\\");
    std::u16string folderText = split == std::u16string::npos ? u"." : text.substr(0, split);
    if (folderText.empty())
        folderText = u"/";
    std::u16string last = split == std::u16string::npos ? text : text.substr(split + 1);
    if (last.empty() || last == u"." || last == u"..") {
        lastError = ERROR_FILE_NOT_FOUND;
        return INVALID_HANDLE_VALUE;
    }
    std::string folder = kernel::NativePathBytes(folderText);

    auto state = std::make_unique<FindState>();
    WIN32_FIND_DATAW data;
    // The name as spelled is the stored one when it exists.
    if (!HasWildcards(last) && FillFound(folder, last, data)) {
        state->matches.push_back(data);
    } else {
        // Also reached without wildcards when the exact spelling is absent: "readme.txt" then
        // finds "README.TXT", and may find several names that differ in case.
        DIR* dir = ::opendir(folder.c_str());
        if (!dir) {
            // A missing folder is told apart from a folder without matches, which gives
            // ERROR_FILE_NOT_FOUND below.
            lastError = errno == ENOENT ? ERROR_PATH_NOT_FOUND : ErrorFromErrno(errno);
            return INVALID_HANDLE_VALUE;
        }
        std::vector<std::u16string> names;
        while (dirent* entry = ::readdir(dir)) {
            std::u16string name = Utf8ToUtf16(entry->d_name);
            if (name == u"." || name == u"..")
                continue;
            if (MatchesPattern(last, name))
                names.push_back(std::move(name));
        }
        ::closedir(dir);
        // readdir returns entries in no defined order; sorting makes the results repeatable.
        std::sort(names.begin(), names.end(), CaseFoldedLess);
        for (const std::u16string& name : names)
            if (FillFound(folder, name, data))
                state->matches.push_back(data);
    }
    if (state->matches.empty()) {
        lastError = ERROR_FILE_NOT_FOUND;
        return INVALID_HANDLE_VALUE;
    }
    *found = state->matches[0];
    // The first match has just been handed out, so the next call starts at the second. Releasing
    // the pointer passes ownership to the handle.
    state->next = 1;
    return state.release();
}

BOOL FindNextFileW(HANDLE find, WIN32_FIND_DATAW* found)
{
    if (!find || find == INVALID_HANDLE_VALUE || !found)
        return Fail(ERROR_INVALID_HANDLE);
    // The handle is used as a pointer without further checks, so it must come from FindFirstFileW
    // and not have been closed.
    auto* state = static_cast<FindState*>(find);
    if (state->next >= state->matches.size())
        return Fail(ERROR_NO_MORE_FILES);
    *found = state->matches[state->next++];
    return TRUE;
}

BOOL FindClose(HANDLE find)
{
    if (!find || find == INVALID_HANDLE_VALUE)
        return Fail(ERROR_INVALID_HANDLE);
    delete static_cast<FindState*>(find);
    return TRUE;
}

DWORD GetFullPathNameW(LPCWSTR path, DWORD bufferLength, LPWSTR buffer, LPWSTR* filePart)
{
    // Cleared before anything can fail; it stays null for an empty path and for a result that ends
    // in a separator.
    if (filePart)
        *filePart = nullptr;
    if (!path || !*path) {
        lastError = ERROR_INVALID_NAME;
        return 0;
    }
    std::u16string full = FullPath(ToText(path));
    DWORD result = CopyOut(full, bufferLength, buffer);
    if (result < bufferLength && filePart && !kernel::IsPathSeparator(full.back()))
        *filePart = buffer + full.find_last_of(u'/') + 1;
    return result;
}

namespace {

// GetTempFileNameW; a file it creates is listed first when asked (CreateListedTemporaryFile).
UINT MakeTemporaryName(LPCWSTR pathName, LPCWSTR prefix, UINT unique, LPWSTR tempFileName, bool listed)
{
    if (!pathName || !tempFileName) {
        lastError = ERROR_INVALID_PARAMETER;
        return 0;
    }
    std::u16string folder = ToText(pathName);
    if (folder.empty())
        folder = u".";
    if (!kernel::IsPathSeparator(folder.back()))
        folder += u'/';
    std::u16string start = folder + ToText(prefix).substr(0, kTempPrefixLength);

    auto nameOf = [&](UINT number) {
        char hex[8];
        // The mask limits the number to four hex digits, so the eight characters always suffice:
        // 0x1002A gives "2A".
        std::snprintf(hex, sizeof hex, "%X", number & kMaxTempNumber);
        std::u16string name = start + Utf8ToUtf16(hex) + u".TMP";
        for (char16_t& c : name)
            if (c == u'\\')
                c = u'/';
        return name;
    };
    auto giveOut = [&](const std::u16string& name, UINT number) -> UINT {
        if (name.size() >= MAX_PATH) {
            lastError = ERROR_INVALID_NAME;
            return 0;
        }
        std::copy(name.begin(), name.end(), tempFileName);
        tempFileName[name.size()] = u'\0';
        return number;
    };

    // With a number given, the name is only composed: no file is created and no existing one is
    // noticed. Folder "/tmp", prefix "abcd" and number 0x2A give "/tmp/abc2A.TMP".
    if (unique != 0) {
        std::u16string name = nameOf(unique);
        return giveOut(name, unique & kMaxTempNumber);
    }
    // Tests the longest name the loop could form, so that no file is created whose name would then
    // not fit the caller's buffer.
    if (nameOf(kMaxTempNumber).size() >= MAX_PATH) {
        lastError = ERROR_INVALID_NAME;
        return 0;
    }
    // Created exclusively: the name is ours the moment it is handed out.
    auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
    // Clock and process id spread the starting points, so that processes seldom try the same
    // names. The result lies in 1 to 65535, leaving 0 free to mean failure.
    UINT first = static_cast<UINT>((ticks ^ (::getpid() << 8)) % kMaxTempNumber) + 1;
    for (UINT tried = 0; tried < kMaxTempNumber; ++tried) {
        // Goes round the range so that each number is tried once: after 65535 comes 1.
        UINT number = (first - 1 + tried) % kMaxTempNumber + 1;
        std::u16string name = nameOf(number);
        const std::string native = kernel::NativePathBytes(name);
        // Listed before it exists, so that a kill at any moment leaves it on the list (where
        // nothing is listed, it is made all the same).
        if (listed)
            kernel::internal::ListPendingFile(native);
        int fd = ::open(native.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        // Saved at once, because the list calls below may change errno.
        const int openError = errno;
        if (fd >= 0) {
            ::close(fd);
            if (listed)
                kernel::internal::ConfirmListedFile(native);
            return giveOut(name, number);
        }
        // The attempt created nothing. If the name was taken, the file belongs to someone else and
        // must not stay on the list.
        if (listed)
            kernel::internal::ForgetListedFile(native);
        // Only a taken name is worth another number; a missing folder or lacking rights would fail
        // for the others too.
        if (openError != EEXIST) {
            lastError = ErrorFromErrno(openError);
            return 0;
        }
    }
    lastError = ERROR_FILE_EXISTS;
    return 0;
}

} // namespace

UINT GetTempFileNameW(LPCWSTR pathName, LPCWSTR prefix, UINT unique, LPWSTR tempFileName)
{
    return MakeTemporaryName(pathName, prefix, unique, tempFileName, false);
}

namespace kernel {

// Passes number 0, since only that way through MakeTemporaryName creates a file and lists it.
UINT CreateListedTemporaryFile(LPCWSTR folder, LPCWSTR prefix, LPWSTR name)
{
    return MakeTemporaryName(folder, prefix, 0, name, true);
}

} // namespace kernel

DWORD GetTempPathW(DWORD bufferLength, LPWSTR buffer)
{
    const char* variable = std::getenv("TMPDIR");
    // A relative TMPDIR is ignored, as its meaning would change with the current folder. Whether
    // the folder exists is not checked.
    std::string folder = variable && variable[0] == '/' ? variable : "/tmp";
    if (folder.back() != '/')
        folder += '/';
    return CopyOut(Utf8ToUtf16(folder), bufferLength, buffer);
}

BOOL DeleteFileW(LPCWSTR path)
{
    if (!path || !*path)
        return Fail(ERROR_INVALID_NAME);
    std::string native = kernel::NativePathBytes(ToText(path));
    struct stat info {};
    // lstat does not follow links, so a link to a folder can be deleted while the folder itself is
    // refused.
    if (::lstat(native.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
        return Fail(ERROR_ACCESS_DENIED);
    if (::unlink(native.c_str()) != 0)
        return Fail(ErrorFromErrno(errno));
    // Taken off the list only after the removal succeeded; a file that could not be deleted stays
    // listed.
    kernel::internal::ForgetListedFile(native);
    return TRUE;
}

BOOL GetDiskFreeSpaceW(LPCWSTR rootPath, DWORD* sectorsPerCluster, DWORD* bytesPerSector, DWORD* freeClusters,
                       DWORD* totalClusters)
{
    std::string native = rootPath && *rootPath ? kernel::NativePathBytes(ToText(rootPath)) : std::string(".");
    struct statvfs info {};
    if (::statvfs(native.c_str(), &info) != 0)
        return Fail(ErrorFromErrno(errno));
    // statvfs counts its blocks in fragments, so the fragment size is the unit where it is given.
    uint64_t blockSize = info.f_frsize ? info.f_frsize : info.f_bsize;
    // Blocks of 4096 bytes are reported as 8 sectors of 512; a size that 512 does not divide
    // becomes a single sector.
    uint64_t sectorSize = blockSize % 512 == 0 ? 512 : blockSize;
    uint64_t sectors = blockSize / sectorSize;
    // The blocks open to ordinary users, without those reserved for root.
    uint64_t available = info.f_bavail;
    uint64_t total = info.f_blocks;
    // Counts that do not fit 32 bits are given as fewer, larger clusters.
    while (total > 0xFFFFFFFFull || available > 0xFFFFFFFFull) {
        // Doubling the cluster while halving both counts keeps the sizes, apart from rounding
        // down: 6,000,000,000 clusters of 8 sectors become 3,000,000,000 of 16.
        sectors *= 2;
        total /= 2;
        available /= 2;
    }
    if (sectors > 0xFFFFFFFFull)
        return Fail(ERROR_INVALID_DATA);
    if (sectorsPerCluster)
        *sectorsPerCluster = static_cast<DWORD>(sectors);
    if (bytesPerSector)
        *bytesPerSector = static_cast<DWORD>(sectorSize);
    if (freeClusters)
        *freeClusters = static_cast<DWORD>(available);
    if (totalClusters)
        *totalClusters = static_cast<DWORD>(total);
    return TRUE;
}

DWORD GetLogicalDriveStringsW(DWORD bufferLength, LPWSTR buffer)
{
    // Pseudo file systems are no volumes; a volume mounted twice is listed once.
    std::vector<Mount> mounts = ReadMounts();
    // Decides which mount point stands for a volume mounted more than once: the first in this
    // order, so "/" wins over a deeper one.
    std::stable_sort(mounts.begin(), mounts.end(),
                     [](const Mount& a, const Mount& b) { return a.point < b.point; });
    std::u16string list;
    std::set<dev_t> volumes;
    for (const Mount& mount : mounts) {
        struct stat info {};
        // The insertion comes last, so that only a mount that passed the other tests claims its
        // device number.
        if (DriveTypeOf(mount) == DRIVE_UNKNOWN || ::stat(mount.point.c_str(), &info) != 0 ||
            !volumes.insert(info.st_dev).second)
            continue;
        std::string root = WithoutTrailingSlash(mount.point);
        if (root != "/")
            root += '/';
        list += Utf8ToUtf16(root);
        list += u'\0';
    }
    if (list.empty()) {
        lastError = ERROR_PATH_NOT_FOUND;
        return 0;
    }
    if (!buffer || list.size() + 1 > bufferLength)
        return static_cast<DWORD>(list.size() + 1);
    std::copy(list.begin(), list.end(), buffer);
    // Each root already ends in a zero; this one closes the list. "/" and "/home/" take 9
    // characters with their zeros, so 9 is returned and room for 10 is needed.
    buffer[list.size()] = u'\0';
    return static_cast<DWORD>(list.size());
}

BOOL GetVolumePathNameW(LPCWSTR fileName, LPWSTR volumePathName, DWORD bufferLength)
{
    if (!fileName || !*fileName || !volumePathName) {
        lastError = ERROR_INVALID_PARAMETER;
        return FALSE;
    }
    std::string path = kernel::NativePathBytes(FullPath(ToText(fileName)));
    struct stat info {};
    // The file need not exist: for "/data/new/x" this climbs to "/data/new", then "/data", until
    // something can be examined. Its device number then identifies the volume.
    while (::stat(path.c_str(), &info) != 0) {
        const size_t slash = WithoutTrailingSlash(path).find_last_of('/');
        if (slash == std::string::npos || path == "/") {
            lastError = ERROR_PATH_NOT_FOUND;
            return FALSE;
        }
        path = slash == 0 ? "/" : path.substr(0, slash);
    }
    // The listed volume of the same device; else the deepest mount point above the path.
    std::vector<char16_t> list(4096, u'\0');
    const DWORD length = GetLogicalDriveStringsW(DWORD(list.size()), list.data());
    std::u16string found;
    // A list that does not fit returns a length above the buffer's, which skips this loop and
    // leaves the answer to the mount table below.
    for (size_t at = 0; length > 0 && length < list.size() && at < length && list[at];) {
        const std::u16string root(list.data() + at);
        at += root.size() + 1;
        struct stat rootInfo {};
        // Compares devices, not text, so a path under a second mount of a volume gets the root
        // that GetLogicalDriveStringsW lists for it.
        if (::stat(kernel::NativePathBytes(root).c_str(), &rootInfo) == 0 && rootInfo.st_dev == info.st_dev) {
            found = root;
            break;
        }
    }
    if (found.empty()) {
        std::string deepest = "/";
        for (const Mount& mount : ReadMounts()) {
            const std::string point = WithoutTrailingSlash(mount.point);
            // The added slash keeps "/data" from claiming "/database". Among the mount points that
            // contain the path the longest wins, starting from the root.
            if ((path == point || path.rfind(point == "/" ? point : point + "/", 0) == 0) && point.size() > deepest.size())
                deepest = point;
        }
        found = Utf8ToUtf16(deepest == "/" ? deepest : deepest + "/");
    }
    if (found.size() + 1 > bufferLength) {
        lastError = ERROR_INSUFFICIENT_BUFFER;
        return FALSE;
    }
    std::copy(found.begin(), found.end(), volumePathName);
    volumePathName[found.size()] = u'\0';
    return TRUE;
}

// Only a mount point itself has a type; a folder below one gives DRIVE_NO_ROOT_DIR. A slash at the
// end makes no difference.
UINT GetDriveTypeW(LPCWSTR rootPath)
{
    if (!rootPath || !*rootPath)
        return DRIVE_NO_ROOT_DIR;
    std::string root = WithoutTrailingSlash(kernel::NativePathBytes(ToText(rootPath)));
    // The last mount of that point is the one in effect.
    std::vector<Mount> mounts = ReadMounts();
    for (auto it = mounts.rbegin(); it != mounts.rend(); ++it)
        if (WithoutTrailingSlash(it->point) == root)
            return DriveTypeOf(*it);
    return DRIVE_NO_ROOT_DIR;
}
