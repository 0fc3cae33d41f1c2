#pragma once
// The user's profile (what WIN.INI holds on Windows): one settings file per user,
// "win.ini" in the user's roaming application-data folder, read through the same rules as
// any settings file (IniFile.h).
#include <string>

#include "platform/com/Types.h"

namespace kernel {

// Where the user's profile lives.
std::u16string UserProfilePath();

} // namespace kernel

// The key's value as an integer: its leading decimal digits (an optional '-' first); 0
// when the value does not start with a number; the default when the key is missing.
UINT GetProfileIntW(LPCWSTR section, LPCWSTR key, int defaultValue);
// Copies the key's value (or the default) into out, cut to size - 1 characters and
// terminated; returns the characters copied.
DWORD GetProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR defaultText, LPWSTR out, DWORD size);
