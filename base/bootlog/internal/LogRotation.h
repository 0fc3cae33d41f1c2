#pragma once
// How a run gets a boot-log file of its own: the old logs move on under a lock and the new
// log is made exclusively, then kept open until the run's boot-log object takes it.
#include <cstdio>
#include <string>

namespace bootlog_detail {

// Rotates the logs in the folder and makes the new current log; its path. The new file
// stays open for TakeClaimedLog. Where it cannot be made, the path is still returned.
std::string ClaimNewLog(const std::string& folder);

// The open file that ClaimNewLog made at that path, now the caller's; null when there is none.
std::FILE* TakeClaimedLog(const std::string& path);

} // namespace bootlog_detail
