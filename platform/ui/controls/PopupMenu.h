#pragma once
// Popup menus shown where the program asks (a context menu, a menu button): the menu's
// owner hears WM_INITMENUPOPUP before each level opens and gets the chosen command.
#include "platform/ui/Geometry.h"
#include "platform/ui/Menu.h"

// Shows the menu at the screen point (aligned by the TPM_ flags) until the user chooses or
// dismisses it. With TPM_RETURNCMD the chosen command id is the answer (0 for none);
// otherwise the command is posted to the owner as WM_COMMAND and the answer is TRUE when
// one was chosen. A column break (MF_MENUBREAK, MF_MENUBARBREAK) starts a new column, and
// the owner measures and draws owner-drawn items (WM_MEASUREITEM, WM_DRAWITEM with
// ODT_MENU); in a level that holds submenus a column break shows as a separator.
BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int reserved, HWND owner, const RECT* excluded = nullptr);

// A popup menu object that owns its menu.
class TPopupMenu : public TMenu {
public:
    TPopupMenu();
    // A copy of another menu's items (its submenus copied too).
    explicit TPopupMenu(HMENU copyOf);
    ~TPopupMenu();

    BOOL TrackPopupMenu(UINT flags, int x, int y, int reserved, HWND owner, const RECT* excluded = nullptr)
    {
        return ::TrackPopupMenu(GetHandle(), flags, x, y, reserved, owner, excluded);
    }
    BOOL TrackPopupMenu(UINT flags, const TPoint& point, int reserved, HWND owner, const RECT* excluded = nullptr)
    {
        return TrackPopupMenu(flags, point.x, point.y, reserved, owner, excluded);
    }
};

// Copies the items of a menu (and of its submenus) to the end of another.
void CopyMenuItems(HMENU from, HMENU to);
