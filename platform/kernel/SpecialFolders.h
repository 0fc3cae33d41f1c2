#pragma once
// The special folders of the Windows shell as they stand here.
#include <string>

namespace kernel {

// The user's roaming application-data folder (CSIDL_APPDATA): $XDG_CONFIG_HOME when it
// is an absolute path, else $HOME/.config; with a trailing slash.
std::u16string RoamingAppDataFolder();
// The user's cache folder, kept across restarts: $XDG_CACHE_HOME when it is an absolute
// path, else $HOME/.cache; with a trailing slash.
std::u16string UserCacheFolder();

} // namespace kernel
