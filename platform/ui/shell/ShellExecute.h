#pragma once
// Opening a document, a folder or a web address with the desktop's handler for it
// ("open", and "explore" for folders). Parameters are not passed on: the desktop's
// handler takes one address, and no command line is ever built from them.
#include <functional>
#include <string>

#include "platform/ui/Module.h"
#include "platform/ui/Win.h"

// Results of 32 and below are errors.
inline constexpr int SE_ERR_FNF = 2;
inline constexpr int SE_ERR_PNF = 3;
inline constexpr int SE_ERR_ACCESSDENIED = 5;
inline constexpr int SE_ERR_NOASSOC = 31;
inline constexpr int kShellExecuteSucceeded = 42;

HINSTANCE ShellExecuteW(HWND owner, LPCWSTR operation, LPCWSTR file, LPCWSTR parameters, LPCWSTR directory,
                        int showCommand);
inline HINSTANCE ShellExecute(HWND owner, LPCWSTR operation, LPCWSTR file, LPCWSTR parameters, LPCWSTR directory,
                              int showCommand)
{
    return ShellExecuteW(owner, operation, file, parameters, directory, showCommand);
}

// Receives the address (a URL; local files as file: URLs) instead of the desktop, and
// answers whether a handler took it. An empty function restores the desktop; returns
// the previous one.
using ShellOpener = std::function<bool(const std::u16string& url)>;
ShellOpener SetShellOpener(ShellOpener opener);
