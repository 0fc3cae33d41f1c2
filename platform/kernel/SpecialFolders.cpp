#include "platform/kernel/SpecialFolders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/com/CodePage.h"

namespace kernel {

namespace {

std::string HomeFolder()
{
    if (const char* home = std::getenv("HOME"); home && *home == '/')
        return home;
    // No usable $HOME: the account's own folder, never a folder shared with others.
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd entry {};
    passwd* found = nullptr;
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

} // namespace kernel
