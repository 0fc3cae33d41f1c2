/*
 * Keeps menus as records in one process-wide table, keyed by made-up handle values that are looked
 * up and never dereferenced. Locate turns a command id or a position into an item, and calls that
 * alter a menu's contents raise one shared revision counter. Items refer to submenus by handle
 * alone, so a submenu must exist before AppendMenu, InsertMenu or ModifyMenu will attach it.
 * DestroyMenu and DeleteMenu take submenus down with them, while RemoveMenu leaves the submenu's
 * record in the table for the caller.
 */
#include "platform/ui/Menu.h"

#include <map>
#include <vector>

namespace {

struct MenuItem {
    UINT flags = 0;  // MF_ state and kind bits, without MF_BYPOSITION
    UINT id = 0;
    HMENU submenu = nullptr;
    std::u16string text;
    ULONG_PTR data = 0;  // an owner-drawn item's datum
};

struct MenuRec {
    bool popup = false;
    std::vector<MenuItem> items;
};

struct MenuTable {
    std::map<uintptr_t, MenuRec> menus;
    // Handles count up from here in steps of 4 and are not reused, so the handle of a destroyed
    // menu finds nothing instead of a newer menu.
    uintptr_t next = 0x20000;
    uint64_t revision = 0;
};

// The table is made on first use and not deleted, so it still exists when static objects are
// destroyed at exit.
MenuTable& Menus()
{
    static MenuTable* table = new MenuTable;
    return *table;
}

// Null for an unknown handle. The pointer stays valid while other menus are added or erased, as
// map nodes do not move, but dies when this menu is destroyed.
MenuRec* Find(HMENU menu)
{
    auto& menus = Menus().menus;
    auto found = menus.find(reinterpret_cast<uintptr_t>(menu));
    return found == menus.end() ? nullptr : &found->second;
}

void Changed() { ++Menus().revision; }

HMENU Make(bool popup)
{
    auto& table = Menus();
    HMENU handle = reinterpret_cast<HMENU>(table.next);
    table.next += 4;
    table.menus[reinterpret_cast<uintptr_t>(handle)].popup = popup;
    return handle;
}

// The bits an item may keep. Addressing bits such as MF_BYPOSITION are masked off here and don't
// end up in the stored flags.
constexpr UINT kStateBits = MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_HILITE | MF_DEFAULT | MF_MENUBREAK |
                            MF_MENUBARBREAK | MF_SEPARATOR | MF_POPUP | MF_OWNERDRAW;

// The item addressed by position, or by command searching submenus too.
struct ItemRef {
    // Null means that no item was found; index then has no meaning. A reference holds only until
    // the items of that menu change.
    MenuRec* menu = nullptr;
    size_t index = 0;
};

// By position, only the given menu is looked at. By command, the search goes depth first in item
// order and the first match wins: if the first entry's submenu holds ids 10 and 11 and a later
// top-level item also has id 11, asking for 11 gives index 1 of the submenu.
ItemRef Locate(HMENU handle, UINT item, UINT flags)
{
    MenuRec* menu = Find(handle);
    if (!menu)
        return {};
    if (flags & MF_BYPOSITION) {
        if (item >= menu->items.size())
            return {};
        return {menu, item};
    }
    for (size_t i = 0; i < menu->items.size(); ++i) {
        const MenuItem& m = menu->items[i];
        // An entry with a submenu does not match by its own id. If its submenu is no longer in the
        // table, the inner search comes back empty and the loop goes on.
        if (m.submenu) {
            if (ItemRef inner = Locate(m.submenu, item, flags); inner.menu)
                return inner;
        } else if (!(m.flags & MF_SEPARATOR) && m.id == item) {
            return {menu, i};
        }
    }
    return {};
}

MenuItem MakeItem(UINT flags, UINT_PTR idOrSubmenu, const char16_t* text)
{
    MenuItem item;
    item.flags = flags & kStateBits;
    if (flags & MF_POPUP)
        item.submenu = reinterpret_cast<HMENU>(idOrSubmenu);
    else
        item.id = UINT(idOrSubmenu);
    // For an owner-drawn item the pointer itself is the datum and is not read as a string. Other
    // text is copied, and a null text leaves the item's text empty.
    if (flags & MF_OWNERDRAW)
        item.data = reinterpret_cast<ULONG_PTR>(text);
    else if (text && !(flags & MF_SEPARATOR))
        item.text = text;
    return item;
}

}  // namespace

uint64_t ui_detail::MenuRevision() { return Menus().revision; }

HMENU CreateMenu() { return Make(false); }
HMENU CreatePopupMenu() { return Make(true); }
BOOL IsMenu(HMENU menu) { return Find(menu) != nullptr; }

BOOL DestroyMenu(HMENU menu)
{
    MenuRec* rec = Find(menu);
    if (!rec)
        return FALSE;
    // The submenu handles are copied out first, because erasing the record frees the items that
    // hold them.
    std::vector<HMENU> subs;
    for (const MenuItem& item : rec->items)
        if (item.submenu)
            subs.push_back(item.submenu);
    // Erasing before descending also ends the recursion if a menu can be reached from itself: the
    // second visit finds no record and returns FALSE.
    Menus().menus.erase(reinterpret_cast<uintptr_t>(menu));
    Changed();
    for (HMENU sub : subs)
        DestroyMenu(sub);
    return TRUE;
}

BOOL AppendMenu(HMENU menu, UINT flags, UINT_PTR idOrSubmenu, const char16_t* text)
{
    MenuRec* rec = Find(menu);
    if (!rec || ((flags & MF_POPUP) && !Find(reinterpret_cast<HMENU>(idOrSubmenu))))
        return FALSE;
    rec->items.push_back(MakeItem(flags, idOrSubmenu, text));
    Changed();
    return TRUE;
}

BOOL InsertMenu(HMENU menu, UINT position, UINT flags, UINT_PTR idOrSubmenu, const char16_t* text)
{
    MenuRec* rec = Find(menu);
    if (!rec || ((flags & MF_POPUP) && !Find(reinterpret_cast<HMENU>(idOrSubmenu))))
        return FALSE;
    if (flags & MF_BYPOSITION) {
        // A position past the end (such as -1) appends.
        size_t at = position >= rec->items.size() ? rec->items.size() : position;
        rec->items.insert(rec->items.begin() + long(at), MakeItem(flags & ~MF_BYPOSITION, idOrSubmenu, text));
        Changed();
        return TRUE;
    }
    // By command, the new item goes in front of the match, in whichever submenu that was found;
    // without a match nothing is inserted.
    ItemRef ref = Locate(menu, position, flags);
    if (!ref.menu)
        return FALSE;
    ref.menu->items.insert(ref.menu->items.begin() + long(ref.index), MakeItem(flags, idOrSubmenu, text));
    Changed();
    return TRUE;
}

BOOL ModifyMenu(HMENU menu, UINT position, UINT flags, UINT_PTR idOrSubmenu, const char16_t* text)
{
    ItemRef ref = Locate(menu, position, flags);
    if (!ref.menu || ((flags & MF_POPUP) && !Find(reinterpret_cast<HMENU>(idOrSubmenu))))
        return FALSE;
    MenuItem& item = ref.menu->items[ref.index];
    MenuItem replaced = MakeItem(flags & ~MF_BYPOSITION, idOrSubmenu, text);
    // Without MF_POPUP the argument is a command id, which MakeItem has stored; an item that opens
    // a submenu keeps that submenu instead, and the id is cleared.
    if (!(flags & MF_POPUP) && item.submenu && !(flags & MF_SEPARATOR)) {
        replaced.submenu = item.submenu;
        replaced.flags |= MF_POPUP;
        replaced.id = 0;
    }
    item = replaced;
    Changed();
    return TRUE;
}

static BOOL Remove(HMENU menu, UINT position, UINT flags, bool destroySubmenu)
{
    ItemRef ref = Locate(menu, position, flags);
    if (!ref.menu)
        return FALSE;
    // Read before the erase, which destroys the item holding it.
    HMENU sub = ref.menu->items[ref.index].submenu;
    ref.menu->items.erase(ref.menu->items.begin() + long(ref.index));
    Changed();
    if (destroySubmenu && sub)
        DestroyMenu(sub);
    return TRUE;
}

BOOL DeleteMenu(HMENU menu, UINT position, UINT flags) { return Remove(menu, position, flags, true); }
BOOL RemoveMenu(HMENU menu, UINT position, UINT flags) { return Remove(menu, position, flags, false); }

int GetMenuItemCount(HMENU menu)
{
    MenuRec* rec = Find(menu);
    return rec ? int(rec->items.size()) : -1;
}

UINT GetMenuItemID(HMENU menu, int position)
{
    MenuRec* rec = Find(menu);
    // The sign is tested before the cast, since a negative position would turn into a huge size_t.
    if (!rec || position < 0 || size_t(position) >= rec->items.size() || rec->items[size_t(position)].submenu)
        return kMenuStateInvalid;
    return rec->items[size_t(position)].id;
}

UINT GetMenuState(HMENU menu, UINT item, UINT flags)
{
    ItemRef ref = Locate(menu, item, flags);
    if (!ref.menu)
        return kMenuStateInvalid;
    const MenuItem& m = ref.menu->items[ref.index];
    // The count is shifted above the low byte and the flags are cut to that byte so the two don't
    // mix: three items give 0x300 plus the low flag bits.
    if (m.submenu)
        return (UINT(GetMenuItemCount(m.submenu)) << 8) | (m.flags & 0xFF) | MF_POPUP;
    return m.flags;
}

HMENU GetSubMenu(HMENU menu, int position)
{
    MenuRec* rec = Find(menu);
    if (!rec || position < 0 || size_t(position) >= rec->items.size())
        return nullptr;
    return rec->items[size_t(position)].submenu;
}

std::u16string GetMenuString(HMENU menu, UINT item, UINT flags)
{
    ItemRef ref = Locate(menu, item, flags);
    return ref.menu ? ref.menu->items[ref.index].text : std::u16string();
}

// The check argument carries both the addressing mode for Locate and the new MF_CHECKED bit. The
// revision rises only if the bit really flips.
DWORD CheckMenuItem(HMENU menu, UINT item, UINT check)
{
    ItemRef ref = Locate(menu, item, check);
    if (!ref.menu)
        return kMenuStateInvalid;
    MenuItem& m = ref.menu->items[ref.index];
    DWORD previous = m.flags & MF_CHECKED;
    if ((m.flags & MF_CHECKED) != (check & MF_CHECKED))
        Changed();
    m.flags = (m.flags & ~MF_CHECKED) | (check & MF_CHECKED);
    return previous;
}

BOOL EnableMenuItem(HMENU menu, UINT item, UINT enable)
{
    ItemRef ref = Locate(menu, item, enable);
    if (!ref.menu)
        return BOOL(kMenuStateInvalid);
    MenuItem& m = ref.menu->items[ref.index];
    // Both bits are replaced together, so passing neither enables the item. A result of 0 means it
    // was enabled before, which differs from the invalid value for a missing item.
    UINT previous = m.flags & (MF_GRAYED | MF_DISABLED);
    if (previous != (enable & (MF_GRAYED | MF_DISABLED)))
        Changed();
    m.flags = (m.flags & ~(MF_GRAYED | MF_DISABLED)) | (enable & (MF_GRAYED | MF_DISABLED));
    return BOOL(previous);
}

BOOL GetMenuItemInfo(HMENU menu, UINT item, BOOL byPosition, MENUITEMINFOW* info)
{
    ItemRef ref = Locate(menu, item, byPosition ? MF_BYPOSITION : MF_BYCOMMAND);
    if (!ref.menu || !info)
        return FALSE;
    const MenuItem& m = ref.menu->items[ref.index];
    // Only the fields named in fMask are written; the others keep what the caller had in them.
    if (info->fMask & MIIM_FTYPE)
        info->fType = m.flags & (MF_OWNERDRAW | MF_MENUBREAK | MF_MENUBARBREAK | MF_SEPARATOR);
    if (info->fMask & MIIM_STATE)
        info->fState = m.flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_HILITE | MF_DEFAULT);
    if (info->fMask & MIIM_ID)
        info->wID = m.id;
    if (info->fMask & MIIM_SUBMENU)
        info->hSubMenu = m.submenu;
    if (info->fMask & MIIM_DATA)
        info->dwItemData = m.data;
    return TRUE;
}

TMenu::TMenu() : handle_(CreateMenu()), owned_(true) {}
// owned_ keeps its default of false, so the destructor leaves a borrowed menu alone.
TMenu::TMenu(HMENU handle) : handle_(handle) {}
TMenu::~TMenu()
{
    if (owned_)
        DestroyMenu(handle_);
}
