#pragma once
// Menus: items with command ids, texts, MF_ states and submenus, by command or position.
#include <memory>
#include <string>

#include "platform/ui/Win.h"

HMENU CreateMenu();
HMENU CreatePopupMenu();
BOOL DestroyMenu(HMENU menu);
BOOL IsMenu(HMENU menu);
BOOL AppendMenu(HMENU menu, UINT flags, UINT_PTR idOrSubmenu, const char16_t* text);
BOOL InsertMenu(HMENU menu, UINT position, UINT flags, UINT_PTR idOrSubmenu, const char16_t* text);
// Replaces the item's kind, state, id and text (a submenu item keeps its submenu unless
// MF_POPUP gives a new one).
BOOL ModifyMenu(HMENU menu, UINT position, UINT flags, UINT_PTR idOrSubmenu, const char16_t* text);
BOOL DeleteMenu(HMENU menu, UINT position, UINT flags);  // destroys a submenu too
BOOL RemoveMenu(HMENU menu, UINT position, UINT flags);  // keeps a submenu
int GetMenuItemCount(HMENU menu);
UINT GetMenuItemID(HMENU menu, int position);  // 0xFFFFFFFF for a submenu or a bad position
// The item's MF_ flags (for a submenu, its item count in the high byte); 0xFFFFFFFF when
// the item does not exist.
UINT GetMenuState(HMENU menu, UINT item, UINT flags);
HMENU GetSubMenu(HMENU menu, int position);
std::u16string GetMenuString(HMENU menu, UINT item, UINT flags);
DWORD CheckMenuItem(HMENU menu, UINT item, UINT check);   // previous state or -1
BOOL EnableMenuItem(HMENU menu, UINT item, UINT enable);  // previous state or -1

// An owner-drawn item (MF_OWNERDRAW) carries a datum in place of its text: the last
// argument of AppendMenu, InsertMenu and ModifyMenu. Its owner draws it (WM_DRAWITEM with
// ODT_MENU) at the size it gives (WM_MEASUREITEM) when the menu shows.
inline constexpr UINT MIIM_STATE = 0x0001;
inline constexpr UINT MIIM_ID = 0x0002;
inline constexpr UINT MIIM_SUBMENU = 0x0004;
inline constexpr UINT MIIM_DATA = 0x0020;
inline constexpr UINT MIIM_FTYPE = 0x0100;

// GetMenuItemInfo's answer, of the parts that fMask asks for: fType the kind bits
// (MF_OWNERDRAW, MF_MENUBREAK, MF_MENUBARBREAK, MF_SEPARATOR), fState the state bits
// (MF_GRAYED, MF_DISABLED, MF_CHECKED, MF_HILITE, MF_DEFAULT).
struct MENUITEMINFOW {
    UINT cbSize = sizeof(MENUITEMINFOW);
    UINT fMask = 0;
    UINT fType = 0;
    UINT fState = 0;
    UINT wID = 0;
    HMENU hSubMenu = nullptr;
    ULONG_PTR dwItemData = 0;
};
BOOL GetMenuItemInfo(HMENU menu, UINT item, BOOL byPosition, MENUITEMINFOW* info);

// OWL's menu object over a handle; it destroys the menu it made itself.
class TMenu {
public:
    TMenu();
    explicit TMenu(HMENU handle);  // borrows
    ~TMenu();
    TMenu(const TMenu&) = delete;
    TMenu& operator=(const TMenu&) = delete;

    HMENU GetHandle() const { return handle_; }
    operator HMENU() const { return handle_; }
    bool AppendMenu(UINT flags, UINT_PTR id = 0, const char16_t* text = nullptr)
    {
        return ::AppendMenu(handle_, flags, id, text);
    }
    bool InsertMenu(UINT pos, UINT flags, UINT_PTR id = 0, const char16_t* text = nullptr)
    {
        return ::InsertMenu(handle_, pos, flags, id, text);
    }
    bool ModifyMenu(UINT pos, UINT flags, UINT_PTR id = 0, const char16_t* text = nullptr)
    {
        return ::ModifyMenu(handle_, pos, flags, id, text);
    }
    bool DeleteMenu(UINT pos, UINT flags) { return ::DeleteMenu(handle_, pos, flags); }
    bool RemoveMenu(UINT pos, UINT flags) { return ::RemoveMenu(handle_, pos, flags); }
    int GetMenuItemCount() const { return ::GetMenuItemCount(handle_); }
    UINT GetMenuItemID(int pos) const { return ::GetMenuItemID(handle_, pos); }
    UINT GetMenuState(UINT item, UINT flags) const { return ::GetMenuState(handle_, item, flags); }
    HMENU GetSubMenu(int pos) const { return ::GetSubMenu(handle_, pos); }
    std::u16string GetMenuString(UINT item, UINT flags) const { return ::GetMenuString(handle_, item, flags); }
    DWORD CheckMenuItem(UINT item, UINT check) { return ::CheckMenuItem(handle_, item, check); }
    bool EnableMenuItem(UINT item, UINT enable) { return ::EnableMenuItem(handle_, item, enable); }
    bool GetMenuItemInfo(UINT item, bool byPosition, MENUITEMINFOW& info) const
    {
        return ::GetMenuItemInfo(handle_, item, byPosition, &info);
    }

    // Takes the menu over: this object no longer destroys it.
    HMENU Release()
    {
        owned_ = false;
        return handle_;
    }

private:
    HMENU handle_ = nullptr;
    bool owned_ = false;
};

namespace ui_detail {
// Counts every change to any menu, so that a shown menu knows when to follow its model.
uint64_t MenuRevision();
}  // namespace ui_detail
