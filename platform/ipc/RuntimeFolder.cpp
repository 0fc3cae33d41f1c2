/*
 * Picks a folder that is closed to other users, trying XDG_RUNTIME_DIR first and a per-user folder
 * under /tmp second. Both must pass the same check of type, owner and mode, even when the folder
 * was just made.
 */
#include "platform/ipc/RuntimeFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace ipc {

namespace {

constexpr mode_t kOwnerOnlyFolder = 0700;

std::string FolderErrnoText(const char* what)
{
    return std::string(what) + ": " + std::strerror(errno);
}

// A folder that is the user's own and closed to everyone else.
bool IsPrivateFolder(const std::string& path, std::string& why)
{
    struct stat info{};
    // lstat does not follow a symbolic link, so a link at this path fails the folder test below.
    if (::lstat(path.c_str(), &info) != 0) {
        why = FolderErrnoText(path.c_str());
        return false;
    }
    if (!S_ISDIR(info.st_mode)) {
        why = path + " is not a folder";
        return false;
    }
    if (info.st_uid != ::getuid()) {
        why = path + " belongs to another user";
        return false;
    }
    // 077 covers the group and other bits: 0700 passes, 0750 does not.
    if ((info.st_mode & 077) != 0) {
        why = path + " is open to other users";
        return false;
    }
    return true;
}

} // namespace

std::string UserRuntimeFolder(const std::string& program, std::string& error)
{
    std::string why;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime == '/') {
        if (IsPrivateFolder(runtime, why))
            return runtime;
        // Not final: the fallback may still succeed with this text left in error, so callers go by
        // the returned path.
        error = "XDG_RUNTIME_DIR is not fit: " + why;
    }
    const std::string fallback = "/tmp/" + program + "-" + std::to_string(::getuid());
    if (::mkdir(fallback.c_str(), kOwnerOnlyFolder) != 0 && errno != EEXIST) {
        error = FolderErrnoText(fallback.c_str());
        return {};
    }
    if (!IsPrivateFolder(fallback, why)) {
        error = why;
        return {};
    }
    return fallback;
}

} // namespace ipc
