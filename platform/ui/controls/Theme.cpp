/*
 * Answers the visual-styles calls as if styles were switched off: the queries say no, opening
 * gives null, and calls on theme data return a handle error.
 */
#include "platform/ui/controls/Theme.h"

namespace {
constexpr HRESULT kNoTheme = static_cast<HRESULT>(0x80070006);  // E_HANDLE
}

BOOL IsAppThemed() { return FALSE; }
BOOL IsThemeActive() { return FALSE; }
HTHEME OpenThemeData(HWND, const char16_t*) { return nullptr; }
HRESULT CloseThemeData(HTHEME) { return kNoTheme; }
HRESULT DrawThemeBackground(HTHEME, TDC*, int, int, const RECT*, const RECT*) { return kNoTheme; }
HRESULT DrawThemeText(HTHEME, TDC*, int, int, const char16_t*, int, DWORD, DWORD, const RECT*) { return kNoTheme; }
// The size and extent outputs stay unwritten, so callers must check the result before using them.
HRESULT GetThemePartSize(HTHEME, TDC*, int, int, const RECT*, int, SIZE*) { return kNoTheme; }
HRESULT GetThemeTextExtent(HTHEME, TDC*, int, int, const char16_t*, int, DWORD, const RECT*, RECT*) { return kNoTheme; }
HRESULT GetThemeBackgroundRegion(HTHEME, TDC*, int, int, const RECT*, void** region)
{
    // Cleared even on failure, so the caller is not left with a stray region pointer.
    if (region)
        *region = nullptr;
    return kNoTheme;
}
