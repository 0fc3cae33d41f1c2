/*
 * Shows one level of a popup menu as side-by-side columns and turns a click in it into a chosen
 * command. The caller first asks Wanted whether a level needs this. The constructor then reads the
 * items once into cells with fixed rectangles, which painting, hit testing and choosing work from.
 * Owner-drawn cells are measured and painted through messages sent to the owner window. A choice
 * is written to the MenuChoice the caller passed in, and closing the open popups ends the menu.
 */
#include "platform/ui/controls/internal/MenuColumns.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

#include "platform/ui/controls/ControlMessages.h"
#include "platform/ui/internal/Native.h"

namespace ui_detail {
namespace {

constexpr UINT kBreaks = MF_MENUBREAK | MF_MENUBARBREAK;
constexpr int kTextMargin = 20;      // room for a check mark on the left, and as much on the right
constexpr int kSeparatorHeight = 8;
constexpr int kBarGap = 3;           // the line before a bar-break column, with room either side

// Translates menu flags into the ODS_ bits that a WM_DRAWITEM handler reads. The bits add up: a
// checked item under the mouse gives ODS_SELECTED | ODS_CHECKED.
UINT ItemState(UINT flags, bool hot)
{
    UINT state = 0;
    if (hot)
        state |= ODS_SELECTED;
    if (flags & MF_CHECKED)
        state |= ODS_CHECKED;
    if (flags & MF_GRAYED)
        state |= ODS_GRAYED;
    if (flags & MF_DISABLED)
        state |= ODS_DISABLED;
    return state;
}

}  // namespace

bool MenuColumnsWidget::Wanted(HMENU menu)
{
    int count = GetMenuItemCount(menu);
    bool wanted = false;
    for (int i = 0; i < count; ++i) {
        // A submenu anywhere rules the whole level out, even after an earlier item asked for
        // columns, so the loop cannot stop at the first match.
        if (GetSubMenu(menu, i))
            return false;
        UINT state = GetMenuState(menu, UINT(i), MF_BYPOSITION);
        // A break on item 0 does not count, because there is no column before it to break from.
        wanted = wanted || (state & MF_OWNERDRAW) || (i > 0 && (state & kBreaks));
    }
    return wanted;
}

MenuColumnsWidget::MenuColumnsWidget(HMENU menu, HWND owner, MenuChoice* choice, QWidget* parent)
    : QWidget(parent), m_menu(menu), m_owner(owner), m_choice(choice)
{
    // Without tracking, Qt reports moves only while a button is held, and the highlight would not
    // follow the mouse.
    setMouseTracking(true);
    // Layout computes m_size, so it has to run before the size is fixed.
    Layout();
    setFixedSize(m_size);
}

void MenuColumnsWidget::Layout()
{
    const QFontMetrics metrics(font());
    int count = GetMenuItemCount(m_menu);
    // Each column's cells, measured; a column is as wide as its widest cell.
    std::vector<std::vector<Cell>> columns;
    // Runs parallel to columns, one entry for each: whether a line is drawn before it.
    std::vector<bool> barBefore;
    for (int i = 0; i < count; ++i) {
        MENUITEMINFOW info;
        info.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_ID | MIIM_DATA | MIIM_SUBMENU;
        GetMenuItemInfo(m_menu, UINT(i), TRUE, &info);
        Cell cell;
        cell.id = info.wID;
        // Type and state bits share one word from here on, and MF_POPUP is added by hand from the
        // submenu handle.
        cell.flags = info.fType | info.fState | (info.hSubMenu ? MF_POPUP : 0);
        cell.data = info.dwItemData;
        cell.text = GetMenuString(m_menu, UINT(i), MF_BYPOSITION);
        QSize size;
        if (cell.flags & MF_OWNERDRAW) {
            MEASUREITEMSTRUCT measure;
            measure.CtlType = ODT_MENU;
            measure.itemID = cell.id;
            measure.itemData = cell.data;
            if (m_owner && IsWindow(m_owner))
                GuardedSend(m_owner, WM_MEASUREITEM, 0, reinterpret_cast<LPARAM>(&measure));
            size = QSize(int(measure.itemWidth), int(measure.itemHeight));
        } else if (cell.flags & MF_SEPARATOR) {
            size = QSize(kTextMargin, kSeparatorHeight);
        } else {
            // A text 60 pixels wide takes 60 + 2 * 20 = 100.
            size = QSize(metrics.horizontalAdvance(ToQString(cell.text)) + 2 * kTextMargin, metrics.height() + 6);
        }
        // The first item opens a column with or without a break, so a break on it leaves no empty
        // column in front.
        if (columns.empty() || (cell.flags & kBreaks)) {
            columns.emplace_back();
            barBefore.push_back(columns.size() > 1 && (cell.flags & MF_MENUBARBREAK));
        }
        // Only the size counts for now; the position and the final width need the finished column.
        cell.rect = QRect(QPoint(0, 0), size);
        columns.back().push_back(cell);
    }
    int x = 0;
    int height = 0;
    for (size_t c = 0; c < columns.size(); ++c) {
        // With columns 100 and 80 wide and a bar between them, the line is at 100 + 3 / 2 = 101,
        // the second column starts at 103 and the total width is 183.
        if (barBefore[c]) {
            m_barLines.push_back(x + kBarGap / 2);
            x += kBarGap;
        }
        int width = 0;
        for (const Cell& cell : columns[c])
            width = std::max(width, cell.rect.width());
        int y = 0;
        for (Cell& cell : columns[c]) {
            // Stretched to the column's width, so that the highlight and the mouse cover the full
            // row and not just the text.
            cell.rect = QRect(x, y, width, cell.rect.height());
            y += cell.rect.height();
            m_cells.push_back(cell);
        }
        height = std::max(height, y);
        x += width;
    }
    // An empty menu still gives a widget of 1 by 1.
    m_size = QSize(std::max(x, 1), std::max(height, 1));
}

QSize MenuColumnsWidget::sizeHint() const { return m_size; }

bool MenuColumnsWidget::Selectable(const Cell& cell) const
{
    return !(cell.flags & (MF_SEPARATOR | MF_GRAYED | MF_DISABLED | MF_POPUP));
}

// Answers -1 in the gap of a bar and in the space below a short column.
int MenuColumnsWidget::CellAt(const QPoint& point) const
{
    for (size_t i = 0; i < m_cells.size(); ++i)
        if (m_cells[i].rect.contains(point))
            return int(i);
    return -1;
}

bool MenuColumnsWidget::Choose(UINT id)
{
    // Where an id is repeated, the first selectable cell with it is enough. With none, the menu
    // stays open and the result is untouched.
    auto found = std::find_if(m_cells.begin(), m_cells.end(),
                              [&](const Cell& cell) { return cell.id == id && Selectable(cell); });
    if (found == m_cells.end())
        return false;
    if (m_choice) {
        m_choice->chosen = true;
        m_choice->id = id;
    }
    // The choice ends the whole menu, as a click on a plain item does.
    while (QWidget* popup = QApplication::activePopupWidget())
        popup->close();
    return true;
}

bool MenuColumnsWidget::ChooseText(const std::u16string& text)
{
    // Owner-drawn cells are passed over, and the text has to match exactly, case included.
    auto found = std::find_if(m_cells.begin(), m_cells.end(), [&](const Cell& cell) {
        return !(cell.flags & MF_OWNERDRAW) && cell.text == text && Selectable(cell);
    });
    return found != m_cells.end() && Choose(found->id);
}

void MenuColumnsWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QPalette& colours = palette();
    painter.fillRect(rect(), colours.window());
    for (size_t i = 0; i < m_cells.size(); ++i) {
        const Cell& cell = m_cells[i];
        bool hot = int(i) == m_hot && Selectable(cell);
        if (cell.flags & MF_OWNERDRAW) {
            // This DC lives for one cell's message, so the owner must not keep hDC afterwards.
            PainterDC dc(painter, *this);
            DRAWITEMSTRUCT draw;
            draw.CtlType = ODT_MENU;
            draw.itemID = cell.id;
            draw.itemAction = ODA_DRAWENTIRE;
            draw.itemState = ItemState(cell.flags, hot);
            draw.hwndItem = reinterpret_cast<HWND>(m_menu);
            draw.hDC = &dc;
            // QRect::right() is left + width - 1, while a Win32 rectangle excludes its right edge:
            // a cell at 0 with width 100 has right() 99 and is passed as 100.
            draw.rcItem = TRect(cell.rect.left(), cell.rect.top(), cell.rect.right() + 1, cell.rect.bottom() + 1);
            draw.itemData = cell.data;
            // Without a live owner the cell keeps the plain background.
            if (m_owner && IsWindow(m_owner))
                GuardedSend(m_owner, WM_DRAWITEM, 0, reinterpret_cast<LPARAM>(&draw));
            continue;
        }
        if (cell.flags & MF_SEPARATOR) {
            int middle = cell.rect.center().y();
            painter.setPen(colours.color(QPalette::Mid));
            painter.drawLine(cell.rect.left() + 2, middle, cell.rect.right() - 2, middle);
            continue;
        }
        if (hot)
            painter.fillRect(cell.rect, colours.highlight());
        bool enabled = !(cell.flags & (MF_GRAYED | MF_DISABLED));
        painter.setPen(hot ? colours.color(QPalette::HighlightedText)
                           : colours.color(enabled ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
        QRect text = cell.rect.adjusted(kTextMargin, 0, -kTextMargin, 0);
        painter.drawText(text, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextShowMnemonic, ToQString(cell.text));
        // The check mark goes into the left margin that the text rectangle leaves free.
        if (cell.flags & MF_CHECKED)
            painter.drawText(QRect(cell.rect.left(), cell.rect.top(), kTextMargin, cell.rect.height()), Qt::AlignCenter,
                             QString(QChar(0x2713)));
    }
    painter.setPen(palette().color(QPalette::Mid));
    for (int x : m_barLines)
        painter.drawLine(x, 0, x, height() - 1);
}

void MenuColumnsWidget::mouseMoveEvent(QMouseEvent* event)
{
    int hot = CellAt(event->position().toPoint());
    // Moves within one cell cause no repaint.
    if (hot == m_hot)
        return;
    m_hot = hot;
    update();
}

void MenuColumnsWidget::mouseReleaseEvent(QMouseEvent* event)
{
    int at = CellAt(event->position().toPoint());
    // A release on a gap, a separator or a disabled item leaves the menu open.
    if (at < 0 || !Selectable(m_cells[size_t(at)]))
        return;
    Choose(m_cells[size_t(at)].id);
}

void MenuColumnsWidget::leaveEvent(QEvent*)
{
    // Otherwise the last item would stay highlighted after the mouse has gone.
    m_hot = -1;
    update();
}

}  // namespace ui_detail
