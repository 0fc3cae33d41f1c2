#pragma once
// A menu tree rendered into the window layer's menus.
#include "framework/client/commands/MenuModel.h"
#include "platform/ui/Menu.h"

namespace Quon {

// Appends the tree's children to the target: separators, command items under their menu
// command ids (text and shortcut text), and popups made for submenus.
void RenderMenu(const Menu& menu, HMENU target);

} // namespace Quon
