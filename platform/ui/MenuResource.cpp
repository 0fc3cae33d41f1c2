/*
 * Keeps menu templates in a map keyed by module and resource id, and builds a fresh menu tree from
 * one on each LoadMenu, so that changes to a loaded menu do not reach the template.
 */
#include "platform/ui/MenuResource.h"

#include <map>
#include <utility>

namespace {

using MenuKey = std::pair<HINSTANCE, std::u16string>;

// Made on first call, so registration works whichever static initialiser runs first.
std::map<MenuKey, MenuTemplate>& Templates()
{
    static auto* templates = new std::map<MenuKey, MenuTemplate>;  // filled by static initialisers
    return *templates;
}

void AppendItems(HMENU menu, const std::vector<MenuItemTemplate>& items)
{
    for (const MenuItemTemplate& item : items) {
        if (item.flags & MF_POPUP) {
            // The popup must exist before AppendMenu accepts its handle; the template's id is not
            // used here.
            HMENU sub = CreatePopupMenu();
            AppendItems(sub, item.items);
            AppendMenu(menu, item.flags, reinterpret_cast<UINT_PTR>(sub), item.text.c_str());
            continue;
        }
        AppendMenu(menu, item.flags, item.id, item.text.c_str());
    }
}

}  // namespace

void AddMenuTemplate(HINSTANCE module, const TResId& id, MenuTemplate menu)
{
    Templates()[MenuKey(module, id.Key())] = std::move(menu);
}

HMENU LoadMenu(HINSTANCE module, const TResId& id)
{
    auto found = Templates().find(MenuKey(module, id.Key()));
    if (found == Templates().end())
        return nullptr;
    HMENU menu = CreateMenu();
    AppendItems(menu, found->second.items);
    return menu;
}
