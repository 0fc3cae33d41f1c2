#pragma once
// Text conversion between UTF-16 and narrow code pages. The program's ANSI code page
// is UTF-8; code page 20127 (US-ASCII) maps everything above 0x7F to '?'.
#include <string>
#include <string_view>

#include "platform/com/Types.h"

inline constexpr UINT CP_ACP = 0;
inline constexpr UINT CP_OEMCP = 1;
inline constexpr UINT CP_MACCP = 2;
inline constexpr UINT CP_THREAD_ACP = 3;
inline constexpr UINT CP_US_ASCII = 20127;
inline constexpr UINT CP_UTF8 = 65001;

// The code page of the program's narrow texts.
UINT GetACP();

// The Windows calling forms: a length of -1 takes the text up to and including its
// terminator; an output size of 0 asks for the size needed. Returns the units written
// (or needed), 0 on failure (an unknown code page or a buffer too small).
int MultiByteToWideChar(UINT codePage, DWORD flags, const char* text, int length, WCHAR* out, int outSize);
int WideCharToMultiByte(UINT codePage, DWORD flags, const WCHAR* text, int length, char* out, int outSize,
                        const char* defaultChar, BOOL* usedDefault);

// Whole-text conversions; malformed input becomes U+FFFD (or '?' for narrow targets).
std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);
