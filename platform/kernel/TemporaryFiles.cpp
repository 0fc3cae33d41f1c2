#include "platform/kernel/TemporaryFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <vector>

#include "platform/kernel/Path.h"
#include "platform/kernel/internal/TemporaryFileList.h"

namespace kernel {

namespace {

struct Listing {
    std::mutex lock;
    std::string folder;
    std::string listName; // "<pid>-<start time>.list", once a folder is set
    std::vector<internal::ListedFile> files;
};

Listing& TheListing()
{
    static Listing* listing = new Listing; // used by DeleteFileW until the very end
    return *listing;
}

// The start time of a process in clock ticks since boot (field 22 of its stat line), which
// tells a process from a later one given the same id; 0 when there is no such process.
unsigned long long StartTimeOf(long pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    const std::string line((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The name in parentheses may hold blanks and parentheses: the fields follow the last ')'.
    const size_t close = line.rfind(')');
    if (close == std::string::npos)
        return 0;
    const char* at = line.c_str() + close + 1;
    for (int field = 3; field < 22 && *at; ++field) {
        while (*at == ' ')
            ++at;
        while (*at && *at != ' ')
            ++at;
    }
    return std::strtoull(at, nullptr, 10);
}

// The device, inode and birth time (0 where the file system keeps none) of a regular file
// that is not a link; false for anything else.
bool IdentityOfRegular(const std::string& path, internal::ListedFile& file)
{
    struct statx info {};
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_INO | STATX_BTIME | STATX_UID, &info) != 0 ||
        !S_ISREG(info.stx_mode) || info.stx_uid != ::geteuid())
        return false;
    file.device = ::makedev(info.stx_dev_major, info.stx_dev_minor);
    file.inode = info.stx_ino;
    file.bornNs = (info.stx_mask & STATX_BTIME)
                      ? uint64_t(info.stx_btime.tv_sec) * 1000000000u + uint64_t(info.stx_btime.tv_nsec)
                      : 0;
    return true;
}

std::string OwnListName()
{
    const long pid = long(::getpid());
    return std::to_string(pid) + "-" + std::to_string(StartTimeOf(pid)) + ".list";
}

// Writes the list whole under a new name and renames it into place, so that a kill while
// it is written leaves the previous list; an empty list is removed.
void WriteList(Listing& listing)
{
    const std::string path = listing.folder + "/" + listing.listName;
    if (listing.files.empty()) {
        ::unlink(path.c_str());
        return;
    }
    const std::string bytes = internal::EncodeTemporaryFileList(listing.files);
    const std::string fresh = path + ".new";
    const int fd = ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return;
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            break;
        done += size_t(wrote);
    }
    ::close(fd);
    if (done != bytes.size() || ::rename(fresh.c_str(), path.c_str()) != 0)
        ::unlink(fresh.c_str());
}

std::string Absolute(std::string native)
{
    if (!native.empty() && native[0] != '/') {
        char folder[4096];
        if (::getcwd(folder, sizeof folder))
            native = std::string(folder) + "/" + native;
    }
    return native;
}

std::string AbsoluteNative(std::u16string_view path) { return Absolute(NativePathBytes(path)); }

// Whether a list's name is "<pid>-<start time>.list" (or its ".list.new"), with the two numbers.
bool ParseListName(const std::string& name, long& pid, unsigned long long& start)
{
    const size_t dash = name.find('-');
    const size_t dot = name.find(".list");
    if (dash == std::string::npos || dot == std::string::npos || dash == 0 || dot <= dash + 1)
        return false;
    const std::string tail = name.substr(dot);
    if (tail != ".list" && tail != ".list.new")
        return false;
    for (size_t i = 0; i < dot; ++i)
        if (i != dash && (name[i] < '0' || name[i] > '9'))
            return false;
    pid = std::strtol(name.c_str(), nullptr, 10);
    start = std::strtoull(name.c_str() + dash + 1, nullptr, 10);
    return pid > 0;
}

} // namespace

namespace internal {

std::string EncodeTemporaryFileList(const std::vector<ListedFile>& files)
{
    std::string bytes;
    for (const ListedFile& file : files) {
        bytes += std::to_string(file.device) + " " + std::to_string(file.inode) + " " + std::to_string(file.bornNs) + " " +
                 file.path;
        bytes += '\0';
    }
    return bytes;
}

std::vector<ListedFile> DecodeTemporaryFileList(std::string_view bytes)
{
    std::vector<ListedFile> files;
    while (!bytes.empty()) {
        const size_t end = std::min(bytes.find('\0'), bytes.size());
        const std::string_view entry = bytes.substr(0, end);
        bytes.remove_prefix(std::min(end + 1, bytes.size()));
        // "<device> <inode> <birth> <path>": three numbers of at most 20 digits, then an
        // absolute path; anything else is no entry.
        uint64_t numbers[3] = {};
        size_t at = 0;
        bool sound = true;
        for (uint64_t& number : numbers) {
            const size_t blank = entry.find(' ', at);
            if (blank == std::string_view::npos || blank == at || blank - at > 20) {
                sound = false;
                break;
            }
            for (size_t i = at; i < blank && sound; ++i)
                sound = entry[i] >= '0' && entry[i] <= '9';
            if (!sound)
                break;
            number = std::strtoull(std::string(entry.substr(at, blank - at)).c_str(), nullptr, 10);
            at = blank + 1;
        }
        if (!sound || at >= entry.size() || entry[at] != '/')
            continue;
        files.push_back({numbers[0], numbers[1], numbers[2], std::string(entry.substr(at))});
    }
    return files;
}

void ForgetListedFile(const std::string& native)
{
    Listing& listing = TheListing();
    const std::lock_guard<std::mutex> hold(listing.lock);
    if (listing.files.empty())
        return;
    const std::string path = Absolute(native);
    const size_t before = listing.files.size();
    std::erase_if(listing.files, [&](const ListedFile& file) { return file.path == path; });
    if (listing.files.size() != before)
        WriteList(listing);
}

bool ListPendingFile(const std::string& native)
{
    Listing& listing = TheListing();
    const std::lock_guard<std::mutex> hold(listing.lock);
    if (listing.folder.empty())
        return false;
    const std::string path = Absolute(native);
    std::erase_if(listing.files, [&](const ListedFile& listed) { return listed.path == path; });
    listing.files.push_back({0, 0, 0, path});
    WriteList(listing);
    return true;
}

void ConfirmListedFile(const std::string& native)
{
    Listing& listing = TheListing();
    const std::lock_guard<std::mutex> hold(listing.lock);
    const std::string path = Absolute(native);
    for (ListedFile& file : listing.files) {
        if (file.path == path && file.inode == 0) {
            IdentityOfRegular(path, file);
            WriteList(listing);
            return;
        }
    }
}

} // namespace internal

void ListTemporaryFilesIn(std::u16string_view folder)
{
    Listing& listing = TheListing();
    const std::lock_guard<std::mutex> hold(listing.lock);
    if (!listing.folder.empty() && !listing.files.empty()) {
        const std::string old = listing.folder + "/" + listing.listName;
        ::unlink(old.c_str());
    }
    listing.folder = NativePathBytes(folder);
    while (listing.folder.size() > 1 && listing.folder.back() == '/')
        listing.folder.pop_back();
    listing.listName = OwnListName();
    if (!listing.folder.empty())
        WriteList(listing);
}

bool NoteTemporaryFile(std::u16string_view path)
{
    Listing& listing = TheListing();
    const std::lock_guard<std::mutex> hold(listing.lock);
    if (listing.folder.empty())
        return false;
    internal::ListedFile file;
    file.path = AbsoluteNative(path);
    if (!IdentityOfRegular(file.path, file))
        return false;
    std::erase_if(listing.files, [&](const internal::ListedFile& listed) { return listed.path == file.path; });
    listing.files.push_back(std::move(file));
    WriteList(listing);
    const std::string written = listing.folder + "/" + listing.listName;
    return ::access(written.c_str(), F_OK) == 0;
}

void ForgetTemporaryFile(std::u16string_view path)
{
    internal::ForgetListedFile(AbsoluteNative(path));
}

int RemoveStaleTemporaryFiles(std::u16string_view folder)
{
    const std::string native = NativePathBytes(folder);
    DIR* dir = native.empty() ? nullptr : ::opendir(native.c_str());
    if (!dir)
        return 0;
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir))
        names.emplace_back(entry->d_name);
    ::closedir(dir);
    const std::string own = OwnListName();
    int removed = 0;
    for (const std::string& name : names) {
        long pid = 0;
        unsigned long long start = 0;
        if (!ParseListName(name, pid, start) || name.rfind(own, 0) == 0)
            continue;
        // A list of a process that still runs is its own business.
        if (StartTimeOf(pid) == start)
            continue;
        const std::string listPath = native + "/" + name;
        struct stat listInfo {};
        if (::lstat(listPath.c_str(), &listInfo) != 0 || !S_ISREG(listInfo.st_mode) || listInfo.st_uid != ::geteuid())
            continue;
        if (name.size() > 5 && name.compare(name.size() - 5, 5, ".list") == 0) {
            std::ifstream in(listPath, std::ios::binary);
            const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            for (const internal::ListedFile& file : internal::DecodeTemporaryFileList(bytes)) {
                // Only the very file listed: an inode number is given again to a later file. A
                // file the run was about to make when it ended is taken only while empty.
                internal::ListedFile now;
                struct stat info {};
                const bool same = IdentityOfRegular(file.path, now) &&
                                  (file.inode == 0 ? ::stat(file.path.c_str(), &info) == 0 && info.st_size == 0
                                                   : now.device == file.device && now.inode == file.inode &&
                                                         now.bornNs == file.bornNs);
                if (same && ::unlink(file.path.c_str()) == 0)
                    ++removed;
            }
        }
        ::unlink(listPath.c_str());
    }
    return removed;
}

} // namespace kernel
