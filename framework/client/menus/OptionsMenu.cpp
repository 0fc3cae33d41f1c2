/*
 * Fills a popup menu from an option source and keeps a record beside each appended item, so that a
 * check mark can be traced back to an option. BuildItems passes the source's choices to AddItem,
 * which appends first and records only on success; Rebuild empties both menu and records before
 * building again. CheckOption goes from a record to its menu item, GetCheckedOption from the
 * menu's state back to a record.
 */
#include "framework/client/menus/OptionsMenu.h"

namespace KelDravex {
namespace {

// Works by position, because an entry that opens a submenu has no command id to address it by.
void UncheckAll(HMENU menu)
{
    const int count = ::GetMenuItemCount(menu);
    for (int pos = 0; pos < count; ++pos) {
        if (HMENU sub = ::GetSubMenu(menu, pos))
            UncheckAll(sub);
        ::CheckMenuItem(menu, static_cast<UINT>(pos), MF_BYPOSITION | MF_UNCHECKED);
    }
}

// Depth-first, so an item inside a submenu is found through the submenu's entry, which is
// checked as well: the entry shows which submenu holds the current choice.
bool CheckById(HMENU menu, UINT menuId)
{
    const int count = ::GetMenuItemCount(menu);
    for (int pos = 0; pos < count; ++pos) {
        HMENU sub = ::GetSubMenu(menu, pos);
        // Only a leaf is compared by id; a level whose submenu reports true then checks its own
        // entry as the recursion unwinds.
        const bool found = sub ? CheckById(sub, menuId) : ::GetMenuItemID(menu, pos) == menuId;
        if (found) {
            ::CheckMenuItem(menu, static_cast<UINT>(pos), MF_BYPOSITION | MF_CHECKED);
            return true;
        }
    }
    return false;
}

}  // namespace

OptionsMenu::OptionsMenu(ITooltipPopupMenu& popup, IOptionSource* source, ULONG optionListId, UINT firstMenuId)
    : m_popup(popup), m_source(source), m_optionListId(optionListId), m_firstMenuId(firstMenuId)
{
}

OptionsMenu::~OptionsMenu() = default;

void OptionsMenu::BuildItems()
{
    if (!m_source)
        return;
    std::vector<LabelledOption> choices;
    if (!m_source->GetOptionChoices(m_optionListId, choices))
        return;
    // The id advances even when AddItem refuses, so a choice's id stays the first id plus its
    // index.
    UINT menuId = m_firstMenuId;
    for (const LabelledOption& choice : choices)
        AddItem(choice.option, menuId++, choice.label);
}

void OptionsMenu::Rebuild()
{
    if (HMENU menu = MenuHandle()) {
        // Deleting an entry also destroys its submenu; the break keeps a refused deletion from
        // looping forever.
        while (::GetMenuItemCount(menu) > 0)
            if (!::DeleteMenu(menu, 0, MF_BYPOSITION))
                break;
    }
    m_items.clear();
    BuildItems();
}

bool OptionsMenu::AddItem(const QuickSetCode& option, UINT menuId, const Kel::String& text)
{
    HMENU menu = MenuHandle();
    if (!menu || !::AppendMenu(menu, MF_STRING, menuId, text.c_str()))
        return false;
    RecordItem(option, menu, menuId);
    return true;
}

void OptionsMenu::RecordItem(const QuickSetCode& option, HMENU menu, UINT menuId)
{
    m_items.push_back({option, menu, menuId});
}

bool OptionsMenu::CheckOption(const QuickSetCode& option)
{
    HMENU menu = MenuHandle();
    if (!menu)
        return false;
    for (const OptionMenuItem& item : m_items) {
        if (item.option.code != option.code || item.option.value != option.value)
            continue;
        // Reached only after a match, so an unknown option leaves the current check in place.
        UncheckAll(menu);
        return CheckById(menu, item.menuId);
    }
    return false;
}

bool OptionsMenu::GetCheckedOption(QuickSetCode* option) const
{
    for (const OptionMenuItem& item : m_items) {
        const UINT state = ::GetMenuState(item.menu, item.menuId, MF_BYCOMMAND);
        // GetMenuState returns all bits set for a missing item, which would otherwise pass the
        // MF_CHECKED test.
        if (state != 0xFFFFFFFFu && (state & MF_CHECKED)) {
            if (option)
                *option = item.option;
            return true;
        }
    }
    return false;
}

bool OptionsMenu::HasMenuId(UINT menuId) const
{
    for (const OptionMenuItem& item : m_items)
        if (item.menuId == menuId)
            return true;
    return false;
}

}  // namespace KelDravex
