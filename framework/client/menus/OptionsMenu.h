#pragma once
// A popup menu listing the choices of one option: one item per choice, each tied to the
// choice's option record so that the chosen record can be read back and the current one
// checked when the menu opens.
#include <vector>

#include "base/string/KelString.h"
#include "framework/client/messages/ChannelMessages.h"
#include "platform/ui/Menu.h"

namespace KelDravex {

// One choice of an option: its record and the text the menu shows for it.
struct LabelledOption {
    QuickSetCode option;
    Kel::String label;
};

// What lists the choices of an option (a unit settings object).
class IOptionSource {
public:
    virtual ~IOptionSource() = default;
    // Fills `choices` in display order; false when the source does not know the option.
    virtual bool GetOptionChoices(ULONG optionListId, std::vector<LabelledOption>& choices) = 0;
};

// The control library's popup menu with tooltips, as the options menu needs it: the menu
// it shows. The control library calls OptionsMenu::BuildItems to fill it.
class ITooltipPopupMenu {
public:
    virtual ~ITooltipPopupMenu() = default;
    virtual HMENU GetMenuHandle() const = 0;
};

// A recorded item: the choice's record, the menu that holds the item, its command id.
struct OptionMenuItem {
    QuickSetCode option;
    HMENU menu = nullptr;
    UINT menuId = 0;
};

class OptionsMenu {
public:
    // `source` may be null (nothing to list); it and `popup` must outlive the menu.
    OptionsMenu(ITooltipPopupMenu& popup, IOptionSource* source, ULONG optionListId, UINT firstMenuId);
    virtual ~OptionsMenu();
    OptionsMenu(const OptionsMenu&) = delete;
    OptionsMenu& operator=(const OptionsMenu&) = delete;

    // Appends one item per choice of the option, command ids counting up from the first id.
    virtual void BuildItems();
    // Removes every item (submenus too) and the records, then builds again.
    void Rebuild();
    // Appends a plain item to the popup's menu and records it; false when the menu refused.
    virtual bool AddItem(const QuickSetCode& option, UINT menuId, const Kel::String& text);
    // For items appended elsewhere (a submenu of a derived menu).
    void RecordItem(const QuickSetCode& option, HMENU menu, UINT menuId);

    // Checks the item whose record has the option's code and value, and the entries of the
    // submenus that lead to it; every other item is unchecked, so the menu shows one
    // choice. False when no item has that record.
    bool CheckOption(const QuickSetCode& option);
    // The record of the first item shown checked; false when none is.
    bool GetCheckedOption(QuickSetCode* option) const;
    bool HasMenuId(UINT menuId) const;

    const std::vector<OptionMenuItem>& Items() const { return m_items; }
    HMENU MenuHandle() const { return m_popup.GetMenuHandle(); }
    ULONG OptionListId() const { return m_optionListId; }
    UINT FirstMenuId() const { return m_firstMenuId; }
    const Kel::String& TooltipText() const { return m_tooltip; }
    void SetTooltipText(const Kel::String& text) { m_tooltip = text; }

private:
    ITooltipPopupMenu& m_popup;
    IOptionSource* m_source;
    ULONG m_optionListId;
    UINT m_firstMenuId;
    std::vector<OptionMenuItem> m_items;
    Kel::String m_tooltip;
};

}  // namespace KelDravex
