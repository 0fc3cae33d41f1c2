/*
 * Shows a popup menu on a mouse press and keeps the gadget pressed while the menu is open.
 * TrackPopupMenu runs its own message loop, so LButtonDown goes on only after the menu has closed,
 * then deals with a waiting click and ends the pressed state.
 */
#include "controls/combos/MenuGadget.h"

#include <string>

#include "platform/ui/MessageQueue.h"
#include "platform/ui/Window.h"

SizeableMenuGadget::SizeableMenuGadget(HMENU menu, HWND notifyWindow, int id, const char16_t* text)
    : TextButtonGadget(id, AlignLeft, kInitialWidthInChars, text, NonExclusive, true, Up, false),
      m_menu(std::make_unique<TPopupMenu>(menu)), m_notify(notifyWindow)
{
    SetShrinkWrap(true, true);
    std::u16string first = m_menu->GetMenuItemCount() > 0 ? m_menu->GetMenuString(0, MF_BYPOSITION) : std::u16string();
    if (!first.empty())
        SetText(first.c_str());
    m_alignment = AlignCentre;
    std::u16string given = text ? text : u"";
    // A given text sets the width even when the menu's first item has replaced it as the label;
    // without one, the label's length counts.
    m_widthInChars = int(!given.empty() || !GetText() ? given.size() : std::u16string(GetText()).size());
}

SizeableMenuGadget::~SizeableMenuGadget() = default;

void SizeableMenuGadget::LButtonDown(UINT, const TPoint& point)
{
    BeginPressed(point);
    if (m_window && m_window->GetHandle()) {
        POINT corner{m_bounds.left, m_bounds.top};
        ClientToScreen(m_window->GetHandle(), &corner);
        m_menu->TrackPopupMenu(0, corner.x, corner.y, 0, m_notify);
        // The click that closed the menu must not open it again.
        MSG waiting;
        if (PeekMessage(&waiting, m_window->GetHandle(), WM_LBUTTONDOWN, WM_LBUTTONDOWN, PM_NOREMOVE)) {
            // The halves are read as signed, so points left of or above the window stay negative.
            TPoint at(short(LOWORD(DWORD(waiting.lParam))), short(HIWORD(DWORD(waiting.lParam))));
            if (m_bounds.Contains(at))
                PeekMessage(&waiting, m_window->GetHandle(), WM_LBUTTONDOWN, WM_LBUTTONDOWN, PM_REMOVE);
        }
    }
    if (m_pressed)
        CancelPressed(point, false);
}

void SizeableMenuGadget::LButtonUp(UINT, const TPoint& point)
{
    if (m_pressed)
        CancelPressed(point, false);
}
