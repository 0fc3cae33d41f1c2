/*
 * Renders a menu tree into a Windows menu with a stack of open popups, the target at its bottom.
 * Separators and items go to the menu on top, and a popup joins its parent when it ends, after its
 * children.
 */
#include "framework/client/commands/WindowsMenu.h"

#include <vector>

namespace Quon {
namespace {

class WindowsMenuBuilder final : public MenuBuilder {
public:
    explicit WindowsMenuBuilder(HMENU target) { m_menus.push_back({target, {}, -1}); }

    void AddSeparator() override { AppendMenu(Current(), MF_SEPARATOR, 0, nullptr); }
    void AddItem(const Kel::String& text, int32_t menuId) override
    {
        AppendMenu(Current(), MF_STRING, static_cast<UINT>(menuId), text.c_str());
    }
    void BeginPopup(const Kel::String& text, int32_t menuId) override
    {
        m_menus.push_back({CreatePopupMenu(), text, menuId});
    }
    void EndPopup() override
    {
        // The target itself is never popped, so Current() has a level to read.
        if (m_menus.size() < 2)
            return;
        // Copied before the pop, which makes Current() the parent.
        Level popup = m_menus.back();
        m_menus.pop_back();
        AppendMenu(Current(), MF_POPUP | MF_STRING, reinterpret_cast<UINT_PTR>(popup.menu), popup.text.c_str());
    }

private:
    struct Level {
        HMENU menu;
        Kel::String text;
        int32_t menuId;
    };
    HMENU Current() const { return m_menus.back().menu; }
    std::vector<Level> m_menus;
};

} // namespace

void RenderMenu(const Menu& menu, HMENU target)
{
    WindowsMenuBuilder builder(target);
    RenderMenu(menu, builder);
}

} // namespace Quon
