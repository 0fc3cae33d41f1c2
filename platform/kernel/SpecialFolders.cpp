/*
 * Finds the user's folders from the XDG variables, then $HOME, then the account database, and
 * returns them as UTF-16 with a trailing slash. UserFolderOnVolume builds on these: it compares
 * device numbers to see whether the home folder lies on the asked volume and tests write access
 * before it offers a folder.
 */
#include "platform/kernel/SpecialFolders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/com/CodePage.h"
#include "platform/kernel/SafeFiles.h"

namespace kernel {

namespace {

std::string HomeFolder()
{
    if (const char* home = std::getenv("HOME"); home && *home == '/')
        return home;
    // No usable $HOME: the account's own folder, never a folder shared with others.
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when there is no fixed limit, hence the fallback size.
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd entry {};
    passwd* found = nullptr;
    // A missing account also returns 0, but with found left null. pw_dir points into buffer, so it
    // is copied into the returned string before the buffer goes.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir)
        return found->pw_dir;
    return {};
}

} // namespace

std::u16string RoamingAppDataFolder()
{
    std::string folder;
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config == '/')
        folder = config;
    else
        folder = HomeFolder() + "/.config";
    // back() needs a non-empty string: folder either starts with '/' or ends in "/.config".
    if (folder.back() != '/')
        folder += '/';
    return Utf8ToUtf16(folder);
}

std::u16string UserCacheFolder()
{
    std::string folder;
    if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && *cache == '/')
        folder = cache;
    else
        folder = HomeFolder() + "/.cache";
    if (folder.back() != '/')
        folder += '/';
    return Utf8ToUtf16(folder);
}

namespace {

bool FolderOnDevice(const std::string& path, dev_t device)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_dev == device;
}

// Creating a file in a folder takes search permission as well as write permission.
bool UserMayWrite(const std::string& folder) { return ::access(folder.c_str(), W_OK | X_OK) == 0; }

std::string FolderWithSlash(std::string folder)
{
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    return folder;
}

} // namespace

std::u16string UserFolderOnVolume(std::u16string_view root)
{
    std::string top = Utf16ToUtf8(root);
    // Stops at one character so that "/" survives; "/mnt/usb//" becomes "/mnt/usb".
    while (top.size() > 1 && top.back() == '/')
        top.pop_back();
    struct stat volume {};
    if (top.empty() || top.front() != '/' || ::stat(top.c_str(), &volume) != 0 || !S_ISDIR(volume.st_mode))
        return {};
    // A folder of the user's own (a volume mounted for the user) takes the buffer itself.
    if (top != "/" && volume.st_uid == ::getuid() && UserMayWrite(top))
        return Utf8ToUtf16(FolderWithSlash(top));
    const std::string home = HomeFolder();
    if (!home.empty() && FolderOnDevice(home, volume.st_dev)) {
        const std::u16string cache = UserCacheFolder();
        const std::string cacheBytes = Utf16ToUtf8(cache);
        // Created first, since stat needs it to exist. The device is checked again because
        // $XDG_CACHE_HOME or a link may lead to another volume.
        if (CreateFolderPath(cache) && FolderOnDevice(cacheBytes, volume.st_dev) && UserMayWrite(cacheBytes))
            return Utf8ToUtf16(FolderWithSlash(cacheBytes));
        if (UserMayWrite(home))
            return Utf8ToUtf16(FolderWithSlash(home));
        return {};
    }
    // The root file system is shared by every user: nothing of one user goes to its top.
    if (top == "/" || !UserMayWrite(top))
        return {};
    return Utf8ToUtf16(FolderWithSlash(top));
}

} // namespace kernel
