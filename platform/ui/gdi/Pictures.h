#pragma once
// Bitmaps, icons and cursors named by number. The program's pictures are not given: each
// deliverable registers small plain pictures of its own under the numbers its code
// loads, as it registers its string tables. The system's icons and cursors come from
// the toolkit.
#include <span>

#include "platform/resource/Resource.h"
#include "platform/ui/Geometry.h"

class TDC;

struct HICON__;
using HICON = HICON__*;
using HCURSOR = HICON;

inline constexpr uintptr_t RT_CURSOR_ID = 1;
inline constexpr uintptr_t RT_BITMAP_ID = 2;
inline constexpr uintptr_t RT_ICON_ID = 3;
inline constexpr uintptr_t RT_GROUP_CURSOR_ID = 12;
inline constexpr uintptr_t RT_GROUP_ICON_ID = 14;

// The system's icons (LoadIcon with a null module).
inline const LPCWSTR IDI_APPLICATION = MAKEINTRESOURCEW(32512);
inline const LPCWSTR IDI_HAND = MAKEINTRESOURCEW(32513);
inline const LPCWSTR IDI_ERROR = IDI_HAND;
inline const LPCWSTR IDI_QUESTION = MAKEINTRESOURCEW(32514);
inline const LPCWSTR IDI_EXCLAMATION = MAKEINTRESOURCEW(32515);
inline const LPCWSTR IDI_WARNING = IDI_EXCLAMATION;
inline const LPCWSTR IDI_ASTERISK = MAKEINTRESOURCEW(32516);
inline const LPCWSTR IDI_INFORMATION = IDI_ASTERISK;

// The system's cursors (LoadCursor with a null module).
inline const LPCWSTR IDC_ARROW = MAKEINTRESOURCEW(32512);
inline const LPCWSTR IDC_IBEAM = MAKEINTRESOURCEW(32513);
inline const LPCWSTR IDC_WAIT = MAKEINTRESOURCEW(32514);
inline const LPCWSTR IDC_CROSS = MAKEINTRESOURCEW(32515);
inline const LPCWSTR IDC_UPARROW = MAKEINTRESOURCEW(32516);
inline const LPCWSTR IDC_SIZENWSE = MAKEINTRESOURCEW(32642);
inline const LPCWSTR IDC_SIZENESW = MAKEINTRESOURCEW(32643);
inline const LPCWSTR IDC_SIZEWE = MAKEINTRESOURCEW(32644);
inline const LPCWSTR IDC_SIZENS = MAKEINTRESOURCEW(32645);
inline const LPCWSTR IDC_SIZEALL = MAKEINTRESOURCEW(32646);
inline const LPCWSTR IDC_NO = MAKEINTRESOURCEW(32648);
inline const LPCWSTR IDC_HAND = MAKEINTRESOURCEW(32649);
inline const LPCWSTR IDC_APPSTARTING = MAKEINTRESOURCEW(32650);
inline const LPCWSTR IDC_HELP = MAKEINTRESOURCEW(32651);

// The system's bitmaps (LoadBitmap with a null module): the check boxes are a row of four
// 13 x 13 images (unchecked, checked, pushed unchecked, pushed checked) for each of three
// kinds (check box, radio button, three-state box).
inline constexpr UINT OBM_CHECKBOXES = 32759;

namespace resource {

// A plain picture: a rectangle in the fill colour with a one-pixel frame in the ink
// colour and a diagonal in the ink from the top-left corner, so that pictures of
// different sizes and colours are told apart. A cursor's hot spot is given with it.
struct PlainPicture {
    UINT id = 0;
    int width = 16;
    int height = 16;
    COLORREF fill = RGB(192, 192, 192);
    COLORREF ink = RGB(0, 0, 0);
    POINT hotSpot{};
};

// One colour of a picture drawn in characters.
struct PictureInk {
    char code;
    COLORREF colour;
};

// A picture drawn in characters: one text a row from the top, as wide as its first row;
// each character names its ink, any other is the background (the transparent colour of
// toolbar pictures, say).
struct DrawnPicture {
    UINT id = 0;
    std::span<const char* const> rows;
};

// Registers a picture of width x height pixels (rows from the top) as a bitmap
// (RT_BITMAP_ID), icon (RT_GROUP_ICON_ID) or cursor (RT_GROUP_CURSOR_ID) of the module.
void AddPicture(HMODULE module, uintptr_t type, UINT id, int width, int height, const COLORREF* pixels,
                POINT hotSpot = {});
void AddPlainPictures(HMODULE module, uintptr_t type, std::span<const PlainPicture> pictures);
void AddDrawnPictures(HMODULE module, uintptr_t type, std::span<const DrawnPicture> pictures,
                      std::span<const PictureInk> inks, COLORREF background);

// A static object of this type registers a deliverable's pictures at start-up.
class PictureRegistration {
public:
    PictureRegistration(HMODULE module, uintptr_t type, std::span<const PlainPicture> pictures)
    {
        AddPlainPictures(module, type, pictures);
    }
};

}  // namespace resource

// The module's icon or cursor of that number, or the system's for a null module; null
// when there is none. The handles are shared and stay valid for the process.
HICON LoadIcon(HMODULE module, LPCWSTR name);
HCURSOR LoadCursor(HMODULE module, LPCWSTR name);
BOOL DestroyIcon(HICON icon);
BOOL DestroyCursor(HCURSOR cursor);
TSize GetIconSize(HICON icon);
// Draws the icon at its own size, or at width x height when both are above 0.
BOOL DrawIcon(TDC& dc, int x, int y, HICON icon);
BOOL DrawIconEx(TDC& dc, int x, int y, HICON icon, int width, int height);

// The cursor shown over the windows of the program; answers the one shown before.
HCURSOR SetCursor(HCURSOR cursor);
HCURSOR GetCursor();
