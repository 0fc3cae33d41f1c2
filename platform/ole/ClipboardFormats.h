#pragma once
// Clipboard format numbers: the standard ones, and those registered by name, which
// take numbers from 0xC000 up, one per name for the process (names compare without
// regard to case).
#include <string>

#include "platform/com/Types.h"

using CLIPFORMAT = WORD;

inline constexpr UINT CF_TEXT = 1;
inline constexpr UINT CF_BITMAP = 2;
inline constexpr UINT CF_METAFILEPICT = 3;
inline constexpr UINT CF_OEMTEXT = 7;
inline constexpr UINT CF_DIB = 8;
inline constexpr UINT CF_UNICODETEXT = 13;
inline constexpr UINT CF_ENHMETAFILE = 14;
inline constexpr UINT CF_HDROP = 15;
inline constexpr UINT kFirstRegisteredFormat = 0xC000;
inline constexpr UINT kLastRegisteredFormat = 0xFFFF;

// The format's number; 0 for a null or empty name, or when the numbers run out.
UINT RegisterClipboardFormatW(LPCWSTR name);
// The name of a registered format, copied into buffer (at most maxCount - 1 characters
// and a terminating null); the characters copied, 0 for a format that has no name.
int GetClipboardFormatNameW(UINT format, LPWSTR buffer, int maxCount);
std::u16string ClipboardFormatName(UINT format);
