#pragma once
// The special folders of the Windows shell as they stand here.
#include <string>
#include <string_view>

namespace kernel {

// The user's roaming application-data folder (CSIDL_APPDATA): $XDG_CONFIG_HOME when it
// is an absolute path, else $HOME/.config; with a trailing slash.
std::u16string RoamingAppDataFolder();
// The user's cache folder, kept across restarts: $XDG_CACHE_HOME when it is an absolute
// path, else $HOME/.cache; with a trailing slash.
std::u16string UserCacheFolder();

// A folder on the volume mounted at root that this user may write and keep files in, with
// a trailing slash: root itself when it is the user's own; on the volume of the home folder
// the cache folder (made when missing) or the home folder; on another volume its top, when
// the user may write there. Empty when there is none; never the top of the root file system.
std::u16string UserFolderOnVolume(std::u16string_view root);

} // namespace kernel
