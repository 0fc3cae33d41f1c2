/*
 * File and path helpers over the Win32-style file calls. The path functions rewrite the caller's
 * String in place, and NormalizePath chains two of them before lower-casing the result. The drive
 * functions also build on each other: GetFixedDrives measures each fixed drive with GetDiskFreeKB
 * and lets RankByFreeSpace choose the two roomiest. Failures come back as false, 0 or -1 rather
 * than as exceptions of their own.
 */
#include "base/files/FileOps.h"

#include <string>

#include "platform/crt/WideChar.h"
#include "platform/kernel/FileSystem.h"
#include "platform/kernel/ModulePath.h"

namespace Kel {

namespace {

// The largest size a uint32_t can report; bigger disks are shown as this value.
constexpr uint32_t kNoFit = 0xFFFFFFFF;
constexpr char16_t kSeparators[] = u"/\\";

size_t LastSeparator(std::u16string_view path)
{
    return path.find_last_of(kSeparators);
}

// Drive, folder, name and extension as _wsplitpath gives them; there are no drives here.
struct PathParts {
    std::u16string folder; // with its trailing separator
    std::u16string name;
    std::u16string extension; // with its dot
};

// The folder is cut off first, so its dots cannot be taken for an extension: "a.b/d.tar.gz" gives
// "a.b/", "d.tar" and ".gz".
PathParts SplitPath(std::u16string_view path)
{
    PathParts parts;
    size_t split = LastSeparator(path);
    if (split != std::u16string_view::npos) {
        parts.folder = path.substr(0, split + 1);
        path.remove_prefix(split + 1);
    }
    size_t dot = path.find_last_of(u'.');
    if (dot == std::u16string_view::npos) {
        parts.name = path;
    } else {
        parts.name = path.substr(0, dot);
        parts.extension = path.substr(dot);
    }
    return parts;
}

} // namespace

bool FileExists(const String& path)
{
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool IsReadOnlyFile(const String& path)
{
    DWORD attributes = GetFileAttributesW(path.c_str());
    // INVALID_FILE_ATTRIBUTES has all bits set, so without the first test a missing file would
    // look read-only.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY);
}

uint32_t DiskFreeKB(uint64_t freeClusters, uint64_t sectorsPerCluster, uint64_t bytesPerSector)
{
    // 128 bits hold the product of three 32-bit values, as GetDiskFreeKB passes them. 1000
    // clusters of 8 sectors of 512 bytes are 4,096,000 bytes, or 4000 KB; a remainder under 1 KB
    // is dropped.
    unsigned __int128 bytes = static_cast<unsigned __int128>(freeClusters) * sectorsPerCluster * bytesPerSector;
    unsigned __int128 kilobytes = bytes / 1024;
    return kilobytes > kNoFit ? kNoFit : static_cast<uint32_t>(kilobytes);
}

uint32_t GetDiskFreeKB(const String& root)
{
    DWORD sectorsPerCluster = 0;
    DWORD bytesPerSector = 0;
    DWORD freeClusters = 0;
    DWORD totalClusters = 0;
    // A drive that cannot be read counts as full, and RankByFreeSpace skips it.
    if (!GetDiskFreeSpaceW(root.c_str(), &sectorsPerCluster, &bytesPerSector, &freeClusters, &totalClusters))
        return 0;
    return DiskFreeKB(freeClusters, sectorsPerCluster, bytesPerSector);
}

bool GetActualFileName(String& path)
{
    if (path.IsEmpty())
        return false;
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW(path.c_str(), &found);
    if (find == INVALID_HANDLE_VALUE)
        return false;
    FindClose(find);
    std::u16string_view text = path.View();
    size_t split = LastSeparator(text);
    // The search gives the last component alone, so the folder keeps the caller's spelling and
    // just the file name takes the one on disk.
    std::u16string actual(split == std::u16string_view::npos ? std::u16string_view() : text.substr(0, split + 1));
    actual += found.cFileName;
    path = String(std::u16string_view(actual));
    return true;
}

bool GetFullPath(String& path)
{
    if (path.IsEmpty())
        return false;
    // Paths here may be longer than MAX_PATH: ask for the size needed.
    std::u16string buffer(MAX_PATH, u'\0');
    DWORD length = GetFullPathNameW(path.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
    // When the buffer is too small, the call returns the size needed with the terminator;
    // otherwise it returns the length without it. A result at or above the size therefore means
    // "too small", and the test after the second call catches a path that still does not fit.
    if (length >= buffer.size()) {
        buffer.assign(length, u'\0');
        length = GetFullPathNameW(path.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
    }
    if (length == 0 || length >= buffer.size())
        return false;
    path = String(std::u16string_view(buffer.data(), length));
    return true;
}

bool NormalizePath(String& path)
{
    // The file is looked up before lower-casing, as the lowered name might not be found where case
    // matters. The path is lowered even when the lookup fails; the result tells only whether the
    // file was found.
    GetFullPath(path);
    bool found = GetActualFileName(path);
    std::u16string lower(path.View());
    for (char16_t& c : lower)
        c = crt::towlower(c);
    path = String(std::u16string_view(lower));
    return found;
}

bool MakeTempFileName(const String& path, const String& prefix, String& name, bool keep)
{
    std::u16string_view text = path.View();
    size_t split = LastSeparator(text);
    // A bare name uses the current folder. "/x" leaves an empty folder, which stands for the root.
    std::u16string folder(split == std::u16string_view::npos ? std::u16string_view(u".") : text.substr(0, split));
    if (folder.empty())
        folder = u"/";
    WCHAR created[MAX_PATH] = {};
    // With 0 as the number, the call picks a unique name itself and creates the file.
    if (GetTempFileNameW(folder.c_str(), prefix.c_str(), 0, created) == 0)
        return false;
    name = String(created);
    (void)keep; // the file is always kept: see the header
    return true;
}

String ProgramFolderPath(const String& relative)
{
    std::u16string result = kernel::ProgramFolder();
    if (result.empty())
        return relative;
    PathParts relativeParts = SplitPath(relative.View());
    std::u16string_view folder = relativeParts.folder;
    // The folder is appended directly, so one leading separator is dropped to avoid doubling it.
    if (!result.empty() && !folder.empty() && (folder.front() == u'/' || folder.front() == u'\\'))
        folder.remove_prefix(1);
    result.append(folder);
    result += relativeParts.name;
    result += relativeParts.extension;
    for (char16_t& c : result)
        if (c == u'\\')
            c = u'/';
    return String(std::u16string_view(result));
}

// Gives indexes into freeKB, or -1 where there is no candidate. For {5, 0, 9, 7}, 5 leads first, 9
// pushes it to second, and 7 then beats 5, so best is 2 and second is 3. On a tie the earlier
// drive keeps its place.
void RankByFreeSpace(const std::vector<uint32_t>& freeKB, int& best, int& second)
{
    best = -1;
    second = -1;
    for (size_t i = 0; i < freeKB.size(); ++i) {
        uint32_t space = freeKB[i];
        if (space == 0)
            continue;
        int index = static_cast<int>(i);
        if (best < 0 || space > freeKB[static_cast<size_t>(best)]) {
            second = best;
            best = index;
        } else if (second < 0 || space > freeKB[static_cast<size_t>(second)]) {
            second = index;
        }
    }
}

void GetFixedDrives(std::vector<String>& names, std::vector<uint32_t>& freeKB, int& best, int& second)
{
    names.clear();
    freeKB.clear();
    best = -1;
    second = -1;
    // Asked with no buffer, the call returns the size needed, including the final terminator. The
    // second call returns the length without it, so a length at or above the size means the list
    // did not fit.
    DWORD size = GetLogicalDriveStringsW(0, nullptr);
    if (size == 0)
        return;
    std::u16string roots(size, u'\0');
    DWORD length = GetLogicalDriveStringsW(size, roots.data());
    if (length == 0 || length >= size)
        return;
    for (size_t at = 0; at < length && roots[at] != u'\0';) {
        String root(roots.c_str() + at);
        // The roots lie one after another, each ended by a null, so the next one starts one past
        // this one's length.
        at += static_cast<size_t>(root.Length()) + 1;
        if (GetDriveTypeW(root.c_str()) != DRIVE_FIXED)
            continue;
        // Both lists grow together, so that best and second are valid indexes into either.
        freeKB.push_back(GetDiskFreeKB(root));
        names.push_back(root);
    }
    RankByFreeSpace(freeKB, best, second);
}

} // namespace Kel
