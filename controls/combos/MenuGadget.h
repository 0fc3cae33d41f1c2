#pragma once
// A gadget that opens a popup menu under itself and is labelled with the menu's first item.
#include <memory>

#include "controls/bars/ButtonGadgets.h"
#include "platform/ui/controls/PopupMenu.h"

class SizeableMenuGadget : public Kel::TextButtonGadget {
public:
    static constexpr int kInitialWidthInChars = 15;

    // The menu is copied; its commands go to the notify window.
    SizeableMenuGadget(HMENU menu, HWND notifyWindow, int id, const char16_t* text = nullptr);
    ~SizeableMenuGadget() override;

    int GetWidthInChars() const { return m_widthInChars; }
    int GetAlignment() const { return m_alignment; }
    TPopupMenu& GetMenu() const { return *m_menu; }

    void LButtonDown(UINT modKeys, const TPoint& point) override;
    void LButtonUp(UINT modKeys, const TPoint& point) override;

private:
    std::unique_ptr<TPopupMenu> m_menu;
    HWND m_notify;
};
