#pragma once
// Menus kept as data of the project: registered per module under a name or a number, and
// made anew each time LoadMenu asks for one.
#include <string>
#include <vector>

#include "platform/ui/Menu.h"
#include "platform/ui/Module.h"

struct MenuItemTemplate {
    UINT flags = MF_STRING;  // MF_ kind and state bits; a submenu has MF_POPUP and items
    UINT id = 0;
    std::u16string text;
    std::vector<MenuItemTemplate> items;
};

struct MenuTemplate {
    std::vector<MenuItemTemplate> items;
};

// A later template of the same module and id replaces an earlier one.
void AddMenuTemplate(HINSTANCE module, const TResId& id, MenuTemplate menu);
// A new menu (its submenus popup menus) made from the module's template; null when the
// module has no such template.
HMENU LoadMenu(HINSTANCE module, const TResId& id);
