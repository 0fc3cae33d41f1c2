/*
 * Records a handler's answer to a command query and passes it on to the menu item at a given
 * position.
 */
#include "platform/ui/CommandEnabler.h"

void TCommandEnabler::Enable(bool enable)
{
    m_enabled = enable;
    m_handled = true;
}

void TMenuItemEnabler::Enable(bool enable)
{
    TCommandEnabler::Enable(enable);
    ::EnableMenuItem(m_menu, UINT(m_position), MF_BYPOSITION | (enable ? MF_ENABLED : MF_GRAYED));
}

void TMenuItemEnabler::SetText(const char16_t* text)
{
    // ModifyMenu replaces the item's flags along with its text, so the grayed, disabled and
    // checked bits are read first and handed back.
    UINT state = ::GetMenuState(m_menu, UINT(m_position), MF_BYPOSITION);
    if (state == kMenuStateInvalid)
        return;
    ::ModifyMenu(m_menu, UINT(m_position), MF_BYPOSITION | MF_STRING | (state & (MF_GRAYED | MF_DISABLED | MF_CHECKED)), m_id, text);
}

void TMenuItemEnabler::SetCheck(int state)
{
    // Menus have no third state; an indeterminate item shows checked.
    ::CheckMenuItem(m_menu, UINT(m_position), MF_BYPOSITION | (state == Unchecked ? MF_UNCHECKED : MF_CHECKED));
}
