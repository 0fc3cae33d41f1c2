#include "base/bootlog/internal/LogRotation.h"

#include <cerrno>
#include <filesystem>
#include <mutex>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/ipc/LockFile.h"

namespace bootlog_detail {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kBaseName = "KelKymarBootLog";
constexpr std::string_view kExtension = ".txt";
constexpr std::string_view kLockName = "KelKymarBootLog.lock";
constexpr int kOldLogs = 5;
// Another program that makes the current log between our rotation and our creation
// (one that does not take the lock) sends us round again, but not for ever.
constexpr int kClaimAttempts = 8;

fs::path LogFile(const fs::path& folder, int number)
{
    std::string name(kBaseName);
    if (number > 0)
        name += static_cast<char>('0' + number);
    name += kExtension;
    return folder / name;
}

// A slot can hold a log when it is free or holds a plain file.
bool Usable(const fs::path& slot)
{
    std::error_code error;
    fs::file_status status = fs::symlink_status(slot, error);
    return status.type() == fs::file_type::not_found || status.type() == fs::file_type::regular;
}

bool Holds(const fs::path& slot)
{
    std::error_code error;
    return fs::symlink_status(slot, error).type() == fs::file_type::regular;
}

// Every log moves one usable slot on, the oldest usable slot being replaced; a missing
// log leaves its gap to move on. Slots that cannot hold a log are passed over.
void Rotate(const fs::path& folder)
{
    std::vector<fs::path> slots;
    for (int n = 0; n <= kOldLogs; ++n)
        if (fs::path slot = LogFile(folder, n); n == 0 || Usable(slot))
            slots.push_back(slot);
    std::error_code error;
    for (size_t k = slots.size() - 1; k-- > 0;) {
        if (!Holds(slots[k]))
            continue;
        const bool oldest = k + 2 == slots.size();
        if (!oldest && fs::exists(slots[k + 1], error))
            continue;
        fs::rename(slots[k], slots[k + 1], error);
        // A log that cannot move on is dropped rather than left to be overwritten.
        if (error)
            fs::remove(slots[k], error);
    }
}

struct ClaimedLog {
    std::mutex mutex;
    std::string path;
    std::FILE* file = nullptr;
};

ClaimedLog& Claimed()
{
    static ClaimedLog claimed;
    return claimed;
}

void Keep(const std::string& path, std::FILE* file)
{
    ClaimedLog& claimed = Claimed();
    std::lock_guard guard(claimed.mutex);
    if (claimed.file)
        std::fclose(claimed.file);
    claimed.path = path;
    claimed.file = file;
}

} // namespace

std::string ClaimNewLog(const std::string& folder)
{
    std::error_code error;
    fs::create_directories(folder, error);
    const fs::path current = LogFile(folder, 0);
    ipc::LockFile lock((fs::path(folder) / kLockName).string());
    for (int attempt = 0; attempt < kClaimAttempts; ++attempt) {
        if (fs::exists(current, error))
            Rotate(folder);
        // "x": made new and ours alone, or not at all.
        if (std::FILE* file = std::fopen(current.c_str(), "wbx")) {
            Keep(current.string(), file);
            break;
        }
        if (errno != EEXIST)
            break;
    }
    return current.string();
}

std::FILE* TakeClaimedLog(const std::string& path)
{
    ClaimedLog& claimed = Claimed();
    std::lock_guard guard(claimed.mutex);
    if (!claimed.file || claimed.path != path)
        return nullptr;
    std::FILE* file = claimed.file;
    claimed.file = nullptr;
    claimed.path.clear();
    return file;
}

} // namespace bootlog_detail
