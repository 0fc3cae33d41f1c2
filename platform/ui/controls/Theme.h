#pragma once
// The visual-styles library as the program binds it: here no visual style is ever active,
// so each call answers "no theme" and the controls draw their classic look.
#include "platform/com/HResult.h"
#include "platform/ui/Win.h"

class TDC;
struct HTHEME__;
using HTHEME = HTHEME__*;

BOOL IsAppThemed();
BOOL IsThemeActive();
// Null: no theme data for any class ("BUTTON", "TOOLTIP", ...).
HTHEME OpenThemeData(HWND hwnd, const char16_t* classList);
// The calls on theme data fail with E_HANDLE (there never is any).
HRESULT CloseThemeData(HTHEME theme);
HRESULT DrawThemeBackground(HTHEME theme, TDC* dc, int part, int state, const RECT* rect, const RECT* clip);
HRESULT DrawThemeText(HTHEME theme, TDC* dc, int part, int state, const char16_t* text, int count, DWORD flags,
                      DWORD flags2, const RECT* rect);
HRESULT GetThemePartSize(HTHEME theme, TDC* dc, int part, int state, const RECT* rect, int sizeKind, SIZE* size);
HRESULT GetThemeTextExtent(HTHEME theme, TDC* dc, int part, int state, const char16_t* text, int count, DWORD flags,
                           const RECT* bounds, RECT* extent);
HRESULT GetThemeBackgroundRegion(HTHEME theme, TDC* dc, int part, int state, const RECT* rect, void** region);
