#pragma once
// The user's own folder for the runtime objects of a program: sockets and locks that only
// the user's processes may reach.
#include <string>

namespace ipc {

// The user's runtime folder: $XDG_RUNTIME_DIR when it is a folder of the user that nobody
// else may enter, else "/tmp/<program>-<uid>" (made owner-only when missing, refused when it
// belongs to another user or others may enter it). Empty, with the reason, when neither is fit.
std::string UserRuntimeFolder(const std::string& program, std::string& error);

} // namespace ipc
