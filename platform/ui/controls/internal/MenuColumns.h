#pragma once
// A popup menu level laid out by the menu's own rules: items in columns (a new column at
// each MF_MENUBREAK or MF_MENUBARBREAK item, the latter with a line before it) and items
// that the menu's owner measures and draws (MF_OWNERDRAW, WM_MEASUREITEM and WM_DRAWITEM
// with ODT_MENU).
#include <QWidget>

#include <string>
#include <vector>

#include "platform/ui/Menu.h"

class QMenu;

namespace ui_detail {

// What the user chose in a column level of a tracked menu.
struct MenuChoice {
    bool chosen = false;
    UINT id = 0;
};

class MenuColumnsWidget : public QWidget {
public:
    // Whether the level needs this layout: it has owner-drawn items or column breaks, and
    // no submenus (a level with submenus shows a column break as a separator).
    static bool Wanted(HMENU menu);

    MenuColumnsWidget(HMENU menu, HWND owner, MenuChoice* choice, QWidget* parent = nullptr);

    // As a click on the enabled item with that command: the choice is kept and the open
    // menus close. False when the level has no such item.
    bool Choose(UINT id);
    // The same for the first enabled text item with that text.
    bool ChooseText(const std::u16string& text);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    struct Cell {
        UINT id = 0;
        UINT flags = 0;
        ULONG_PTR data = 0;
        std::u16string text;
        QRect rect;
    };
    void Layout();
    int CellAt(const QPoint& point) const;
    bool Selectable(const Cell& cell) const;

    HMENU m_menu;
    HWND m_owner;
    MenuChoice* m_choice;
    std::vector<Cell> m_cells;
    std::vector<int> m_barLines;  // x of the line before each bar-break column
    QSize m_size;
    int m_hot = -1;
};

}  // namespace ui_detail
