// The grid's painting, its child windows' messages, editor colours and cursors.
#include <algorithm>
#include <cstdio>

#include "controls/grid/Grid.h"
#include "controls/grid/GridEditors.h"
#include "platform/ui/Cursor.h"
#include "platform/ui/gdi/Pictures.h"

namespace {

// The row numbers' text, written with "%d".
char16_t g_rowNumberText[16];

// Resource number that TitleCursor loads from the title's module.
constexpr int kResizeCursor = 500;

// Edges that merely meet do not count: spans 0 to 10 and 10 to 20 do not touch. The paint loops
// use this to skip cells outside the area to repaint.
bool Touches(const TRect& a, const TRect& b)
{
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// The wheel, the middle button and mouse moves are not included, so the windows that ask here
// leave those to their default handling.
bool IsButtonMessage(UINT msg)
{
    return msg == WM_LBUTTONDOWN || msg == WM_LBUTTONUP || msg == WM_LBUTTONDBLCLK || msg == WM_RBUTTONDOWN ||
           msg == WM_RBUTTONUP || msg == WM_RBUTTONDBLCLK;
}

// The casts keep the sign: during a captured drag the pointer can be left of the window, and
// 0xFFFB must be read as -5, not 65531.
TPoint PointOf(LPARAM lParam) { return TPoint(int16_t(LOWORD(DWORD(lParam))), int16_t(HIWORD(DWORD(lParam)))); }

// LineTo does not draw its end point, so callers pass an end one past the last pixel wanted.
void Line(TDC& dc, int x0, int y0, int x1, int y1)
{
    dc.MoveTo(x0, y0);
    dc.LineTo(x1, y1);
}

// The result lives in one shared buffer and holds only until the next call, so it must be drawn at
// once.
const char16_t* FormatRowNumber(int number)
{
    char text[16];
    std::snprintf(text, sizeof text, "%d", number);
    int i = 0;
    // Stopping at 15 leaves room for the closing zero. The longest int, with its sign, takes 11
    // characters.
    for (; text[i] && i < 15; ++i)
        g_rowNumberText[i] = char16_t(text[i]);
    g_rowNumberText[i] = 0;
    return g_rowNumberText;
}

}  // namespace

// The edges are inclusive. The first colour draws the top and left sides and the second the bottom
// and right, in one continuous path around the frame.
void TGrid::DrawBevelFrame(TDC& dc, int left, int top, int right, int bottom, int count, TColor first, TColor second)
{
    TPen firstPen(first), secondPen(second);
    // Each further pass draws a ring one pixel inside the last: a frame from 0 to 19 with a count
    // of 2 continues from 1 to 18.
    for (int i = 0; i < count; ++i, ++left, ++top, --right, --bottom) {
        dc.SelectObject(firstPen);
        dc.MoveTo(right, top);
        dc.LineTo(left, top);
        dc.LineTo(left, bottom);
        dc.SelectObject(secondPen);
        dc.LineTo(right, bottom);
        dc.LineTo(right, top);
        // Two pens were selected, so two are restored. A caller that had its own pen selected must
        // select it again, as PaintTitle does.
        dc.RestorePen();
        dc.RestorePen();
    }
}

void TGrid::DrawBevelRect(TDC& dc, const TRect& rect, int count, TColor first, TColor second)
{
    // Turns the rectangle's exclusive right and bottom into the inclusive edges the frame needs: a
    // width of 20 from 0 ends at 19.
    DrawBevelFrame(dc, rect.left, rect.top, rect.right - 1, rect.bottom - 1, count, first, second);
}

void TGrid::DrawCornerBox(TDC& dc, const TRect& rect)
{
    dc.FillRect(rect, TBrush(GetColor(1)));
    DrawBevelRect(dc, rect, 1, GetColor(2), GetColor(3));
}

void TGrid::Paint(TDC& dc, bool, TRect&)
{
    int H = m_rowHeaderWidth, C = m_cellsWidth, T = m_titleHeight, R = m_cellsHeight;
    // A hidden bar counts as zero, so its corner boxes and dividing line vanish and the frame
    // shrinks with it.
    int V = m_vScroll && !m_vBarHidden ? m_vBarWidth : 0;
    int B = m_hScroll && !m_hBarHidden ? m_hBarHeight : 0;
    TRect client = GetClientRect();
    // Outside the framed rectangle: the dialog's ground (button face here).
    TBrush ground(TColor(GetSysColor(COLOR_BTNFACE)));
    TRect framed(0, 0, H + C + V, T + R + B);
    dc.FillRect(TRect(framed.right, 0, client.right, client.bottom), ground);
    dc.FillRect(TRect(0, framed.bottom, framed.right, client.bottom), ground);
    dc.FrameRect(framed, TBrush(GetColor(4)));
    // A corner box is drawn only where two shown strips meet; the cells, title and bars paint
    // themselves.
    if (H && T)
        DrawCornerBox(dc, TRect(1, 1, 1 + H - 2, 1 + T - 1));
    if (V && T)
        DrawCornerBox(dc, TRect(H + C - 1, 1, H + C - 1 + V, 1 + T - 1));
    if (H && B)
        DrawCornerBox(dc, TRect(1, R + T, 1 + H - 2, R + T + B));
    if (V && B)
        DrawCornerBox(dc, TRect(H + C - 1, R + T, H + C - 1 + V, R + T + B));
    TPen frame(GetColor(4));
    dc.SelectObject(frame);
    if (H)
        Line(dc, H - 1, 0, H - 1, T + R + B);
    if (V)
        Line(dc, H + C - 2, 0, H + C - 2, T + R + B);
    if (T)
        Line(dc, 0, T, C + H + V, T);
    if (B)
        Line(dc, 0, T + R - 1, C + H + V, T + R - 1);
    dc.RestorePen();
}

LRESULT TGrid::DefaultProcessing(UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_ERASEBKGND:
        // Reports the background as erased so that it is not cleared before painting, which would
        // flicker.
        return TRUE;
    case WM_SHOWWINDOW:
        if (wParam) {
            Show(SW_SHOWNA);
            UpdateWindow();
        } else {
            Show(SW_HIDE);
        }
        return 0;
    default:
        break;
    }
    // A button message that arrives at the grid's own window is translated to the cells'
    // coordinates, so MouseEvent gets the same kind of point from either window.
    if (IsButtonMessage(msg) && m_client && m_client->GetHandle()) {
        POINT at = PointOf(lParam);
        MapWindowPoints(GetHandle(), *m_client, &at, 1);
        MouseEvent(UINT(wParam), TPoint(at.x, at.y), msg, true);
        return 0;
    }
    return TControl::DefaultProcessing(msg, wParam, lParam);
}

void TGrid::PaintCells(TDC& dc, const TRect& paint)
{
    TRegion clip(paint);
    dc.SelectClipRgn(&clip);
    TBrush background(m_backgroundColor);
    if (!m_firstColumn) {
        dc.FillRect(paint, background);
        return;
    }
    int C = m_cellsWidth, R = m_cellsHeight;
    for (int i = 0; i < m_visibleRows; ++i) {
        int y = i * m_rowHeight;
        int row = m_topRow + i;
        // Painting itself makes an open-ended grid grow: each visible row past the end is offered
        // to CanAddRow. A copy is passed, so the row used below stays the one being painted.
        if (m_declaredRows < 0 && row >= m_rowsInUse) {
            int candidate = row;
            if (!CanAddRow(candidate)) {
                // No further rows: the rest of the area is filled once, the scroll range ends at
                // the last real row and the loop stops.
                dc.FillRect(TRect(0, y, C, R), background);
                if (m_vScroll)
                    m_vScroll->SetGridRange(0, m_rowsInUse - 1);
                break;
            }
            SetRowsInUse(row + 1);
        }
        // Placed after the growth step, so that rows outside the area to repaint are still
        // counted.
        if (!Touches(TRect(0, y, C - 1, y + m_rowHeight - 1), paint))
            continue;
        for (GridColumn* c = m_firstColumn; c; c = c->next) {
            if (c->IsHidden())
                continue;
            if (TFont* font = FontForColumn(c))
                dc.SelectObject(*font);
            if (c->left + c->width <= 0 || c->left >= C)
                continue;
            // One pixel less on the right and below leaves room for the grid lines, which are
            // drawn last.
            TRect cell(c->left, y, c->left + c->width - 1, y + m_rowHeight - 1);
            if (!Touches(cell, paint))
                continue;
            const void* value = GetCellValue(row, c->Id());
            if ((m_declaredRows >= 0 && row >= m_declaredRows) || GetCellState(row, c->Id()) == csBlank) {
                dc.FillRect(cell, background);
                continue;
            }
            if (auto* edit = dynamic_cast<TGEdit*>(c->editor))
                edit->PaintCell(dc, cell, static_cast<const char16_t*>(value), c->alignment);
            else if (auto* combo = dynamic_cast<TGComboBox*>(c->editor))
                combo->PaintCell(dc, cell, value, 0);
            else if (auto* button = dynamic_cast<TGButton*>(c->editor))
                button->PaintCell(dc, cell, value, 0);
            else if (auto* check = dynamic_cast<TGCheckBox*>(c->editor))
                check->PaintCell(dc, cell, value, c->alignment);
            else
                dc.FillRect(cell, background);
        }
    }
    // The columns do not fill the window, so the space to their right is blanked and closed with a
    // line.
    if (m_columnsWidth <= C) {
        dc.FillRect(TRect(m_columnsWidth, 0, C, R), background);
        TPen frame{TColor(GetSysColor(COLOR_WINDOWFRAME))};
        dc.SelectObject(frame);
        Line(dc, m_columnsWidth, 0, m_columnsWidth, m_visibleRows * m_rowHeight);
        dc.RestorePen();
    }
    // The clip grows by one pixel on each side so that grid lines running along the edge of the
    // repainted area are drawn too.
    TRect wider(paint.left - 1, paint.top - 1, paint.right + 1, paint.bottom + 1);
    TRegion lineClip(wider);
    dc.SelectClipRgn(&lineClip);
    int rowsBottom = m_visibleRows * m_rowHeight;
    if (rowsBottom < R)
        dc.FillRect(TRect(0, rowsBottom - 1, C, R), background);
    TPen gridLine(m_gridLineColor);
    dc.SelectObject(gridLine);
    // With rows of 18 pixels the lines fall at 17, 35 and so on, the last pixel of each row. The
    // extra pass closes a row that is only partly visible.
    for (int k = 0; k <= m_visibleRows; ++k) {
        int y = m_rowHeight - 1 + k * m_rowHeight;
        Line(dc, 0, y, C, y);
    }
    // The separator stands one pixel left of each column, so a column starting at 0 gets none.
    for (GridColumn* c = m_firstColumn; c; c = c->next)
        if (!c->IsHidden() && c->left - 1 >= 0 && c->left - 1 < C)
            Line(dc, c->left - 1, 0, c->left - 1, rowsBottom);
    dc.RestorePen();
    dc.SelectClipRgn(nullptr);
}

void TGrid::PaintTitle(TDC& dc, const TRect& paint)
{
    if (!IsTitleShown())
        return;
    dc.FillRect(paint, TBrush(GetColor(1)));
    TRegion clip(paint);
    dc.SelectClipRgn(&clip);
    if (TFont* font = m_headerFont ? m_headerFont.get() : m_gridFont.get())
        dc.SelectObject(*font);
    TPen frame(GetColor(4));
    dc.SelectObject(frame);
    for (GridColumn* c = m_firstColumn; c; c = c->next) {
        if (c->IsHidden())
            continue;
        if (c->previous)
            Line(dc, c->left, 0, c->left, m_titleHeight);
        int right = c->left + c->width - 1, bottom = m_titleHeight - 1;
        DrawBevelFrame(dc, c->left + 1, 1, right, bottom, 1, GetColor(2), GetColor(3));
        // DrawBevelFrame ends by restoring the pen, so the frame pen must be selected again for
        // the next column's separator.
        dc.SelectObject(frame);
        TRect text(c->left + 2, 2, right - 1, bottom - 1);
        dc.SetTextColor(GetColor(0));
        dc.SetBkColor(GetColor(1));
        dc.SetBkMode(TRANSPARENT);
        // Centred titles override the columns' own alignment; otherwise 1 centres, 2 aligns right
        // and other values align left.
        UINT align = m_centredTitles ? DT_CENTER : UINT(c->alignment == 1 ? DT_CENTER : c->alignment == 2 ? DT_RIGHT : DT_LEFT);
        dc.DrawText(c->title.c_str(), -1, text, DT_SINGLELINE | DT_VCENTER | align);
    }
    TRect own = m_title->GetClientRect();
    Line(dc, 0, 0, 0, own.bottom);
    Line(dc, own.right - 1, 0, own.right - 1, own.bottom);
    Line(dc, 0, 0, own.right, 0);
    dc.RestorePen();
    dc.SelectClipRgn(nullptr);
}

void TGrid::PaintRowHeader(TDC& dc, const TRect& paint)
{
    dc.FillRect(paint, TBrush(GetColor(1)));
    if (TFont* font = m_headerFont ? m_headerFont.get() : m_gridFont.get())
        dc.SelectObject(*font);
    TPen frame(GetColor(4));
    int width = m_rowHeaderWidth;
    for (int i = 0; i < m_visibleRows; ++i) {
        int y = i * m_rowHeight;
        TRect strip(0, y, width, (i + 1) * m_rowHeight - 1);
        if (!Touches(strip, paint))
            continue;
        DrawBevelRect(dc, strip, 1, GetColor(2), GetColor(3));
        TRect area(1, y + 1, width - 3, y + m_rowHeight - 2);
        TRect text(area.left + 1, area.top + 1, area.right - 1, area.bottom - 1);
        bool current = i == m_cursorOffset;
        auto label = [&] {
            dc.FillRect(area, TBrush(GetColor(1)));
            if (m_rowHeaderLook == 2)
                DrawBevelFrame(dc, text.left - 2, text.top - 2, text.right + 1, text.bottom + 1, 1, GetColor(2), GetColor(3));
            // Numbers count from one: with top row 10 the first strip shows 11. Otherwise the text
            // is the row's value in column 0, and null leaves the strip blank.
            const char16_t* s = m_rowHeader->m_numberedRows ? FormatRowNumber(m_topRow + i + 1)
                                                             : static_cast<const char16_t*>(GetCellValue(m_topRow + i, 0));
            if (!s)
                return;
            dc.SetTextColor(GetColor(0));
            dc.SetBkColor(GetColor(1));
            dc.SetBkMode(TRANSPARENT);
            dc.DrawText(s, -1, text, DT_RIGHT | DT_VCENTER | DT_SINGLELINE);
        };
        auto mark = [&] {
            if (m_rowHeaderLook == 2) {
                dc.InvertRect(TRect(text.left - 2, text.top - 2, text.right + 2, text.bottom + 2));
                return;
            }
            if (m_rowHeaderLook == 0)
                dc.FillRect(area, TBrush(GetColor(1)));
            TPen ink(GetColor(0));
            dc.SelectObject(ink);
            int x = text.left + 4, top = text.top + 2, bottom = text.bottom - 2;
            // Draws a filled triangle pointing right from ever shorter vertical lines: a top of 5
            // and bottom of 13 give lengths 8, 6, 4 and 2. The test on x stops it at the text's
            // edge in narrow headers.
            for (; top < bottom && x < text.right; ++x, ++top, --bottom) {
                dc.MoveTo(x, top);
                dc.LineTo(x, bottom);
            }
            dc.RestorePen();
        };
        // In look 0 the mark replaces the label. In the others the label must come first, because
        // it fills the area and would wipe out the mark.
        if (current && m_rowHeaderLook == 0) {
            mark();
        } else if (current) {
            label();
            mark();
        } else {
            label();
        }
        dc.SelectObject(frame);
        Line(dc, 0, strip.bottom, width, strip.bottom);
        dc.RestorePen();
    }
}

LRESULT TGrid::EditorColors(HWND control, TDC* dc)
{
    GridColumn* column = FindColumnByWindow(control);
    if (!column || !dc)
        return 0;
    // The first answer wins: a selected row's button, then the colours given by GetCellColors,
    // then the editor's own.
    if (column->kind == gkButton && IsRowSelected(GetCurrentRow())) {
        dc->SetTextColor(m_selectionText);
        dc->SetBkColor(m_selectionBackground);
        // The brush is kept in the grid because its address is returned and used after this call
        // ends.
        m_selectionBrush = TBrush(m_selectionBackground);
        return reinterpret_cast<LRESULT>(&m_selectionBrush);
    }
    TColor background, text;
    TBrush* brush = nullptr;
    if (GetCellColors(GetCurrentRow(), column->Id(), true, background, text, brush)) {
        dc->SetTextColor(text);
        dc->SetBkColor(background);
        return reinterpret_cast<LRESULT>(brush);
    }
    if (auto* edit = dynamic_cast<TGEdit*>(column->editor))
        return reinterpret_cast<LRESULT>(edit->CtlColor(*dc));
    if (auto* combo = dynamic_cast<TGComboBox*>(column->editor))
        return reinterpret_cast<LRESULT>(combo->CtlColor(*dc));
    if (auto* check = dynamic_cast<TGCheckBox*>(column->editor))
        return reinterpret_cast<LRESULT>(check->CtlColor(*dc));
    // The 3-D and custom-control looks do not exist here: the default colours hold.
    return 0;
}

bool TGrid::SetCursorAt(const TPoint& point)
{
    if (m_plainCursor) {
        // Over the visible editor no cursor is set here and false is returned, leaving the choice
        // to others; everywhere else the arrow is used.
        if (m_currentColumn && m_currentColumn->editor && m_currentColumn->editor->IsWindowVisible()) {
            TRect r = m_currentColumn->editor->GetWindowRect();
            POINT origin{r.left, r.top};
            ScreenToClient(*m_client, &origin);
            TRect inside(origin.x, origin.y, origin.x + r.Width(), origin.y + r.Height());
            if (inside.Contains(point))
                return false;
        }
        SetCursor(LoadCursor(nullptr, IDC_ARROW));
        return true;
    }
    for (GridColumn* c = m_firstColumn; c; c = c->next) {
        if (c->IsHidden() || !(c->left <= point.x + 1 && point.x + 1 < c->left + c->width))
            continue;
        bool ibeam = c->IsEditKind();
        // Over a combo box the text cursor stops short of the right end by two average character
        // widths, 16 pixels for a width of 8. A plain drop-down list has no text to edit and gets
        // the arrow throughout.
        if (auto* combo = dynamic_cast<TGComboBox*>(c->editor))
            ibeam = point.x + 1 < c->left + c->width - 2 * int(LOWORD(DWORD(GetDialogBaseUnits()))) &&
                    !combo->IsDropDownList();
        SetCursor(LoadCursor(nullptr, ibeam ? IDC_IBEAM : IDC_ARROW));
        return true;
    }
    return false;
}

bool TGrid::TitleCursor()
{
    POINT at{};
    GetCursorPos(&at);
    ScreenToClient(*m_title, &at);
    if (GridColumn* c = TitleResizeHit(at.x); c && m_columnResizing) {
        if (HCURSOR resize = LoadCursor(m_title->GetModule() ? m_title->GetModule()->GetHandle() : nullptr,
                                        MAKEINTRESOURCEW(kResizeCursor)))
            SetCursor(resize);
        // Returns true even when the resource is missing; the cursor then stays as it was.
        return true;
    }
    SetCursor(LoadCursor(nullptr, IDC_ARROW));
    return true;
}

LRESULT TGrid::EvCommand(UINT id, HWND control, UINT notifyCode)
{
    // The editors' notifications go on to the window that made them (the dialog), as
    // they would without their move into the cells window.
    if (control && FindColumnByWindow(control) && GetParentO())
        return GetParentO()->SendMessage(WM_COMMAND, MAKEWPARAM(WORD(id), WORD(notifyCode)),
                                         reinterpret_cast<LPARAM>(control));
    return TControl::EvCommand(id, control, notifyCode);
}

// ---- child windows -----------------------------------------------------------------

TGrid::Client::Client(TGrid* grid)
    : TWindow(grid, nullptr, grid->GetModule()), TControl(grid, -1, nullptr, 0, 0, 0, 0, grid->GetModule()), m_grid(grid)
{
    // No tab stop: the cells are not a station of their own in the dialog's tab order.
    Attr.Style = (Attr.Style & ~WS_TABSTOP) | WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_BORDER;
}

bool TGrid::Client::Create()
{
    if (!TControl::Create())
        return false;
    // The title and the row header make the same call from their own Create, each only once its
    // window exists, so FinishCreation must cope with being called while others are still missing.
    m_grid->FinishCreation();
    return true;
}

void TGrid::Client::Paint(TDC& dc, bool, TRect& rect) { m_grid->PaintCells(dc, rect); }

LRESULT TGrid::Client::EvCommand(UINT id, HWND control, UINT notifyCode)
{
    // A combo editor hears of its own list first, as a notification reflected to it.
    if (auto* combo = dynamic_cast<TGComboBox*>(TWindow::FromHandle(control))) {
        if (notifyCode == CBN_CLOSEUP)
            combo->OnCloseUp();
        else if (notifyCode == CBN_DROPDOWN)
            combo->OnDropDown();
    }
    // Sent to the grid, whose EvCommand passes it on to the parent, so the dialog hears it after
    // the combo box has.
    return m_grid->SendMessage(WM_COMMAND, MAKEWPARAM(WORD(id), WORD(notifyCode)), reinterpret_cast<LPARAM>(control));
}

LRESULT TGrid::Client::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_ERASEBKGND:
        return TRUE;
    case WM_SETFOCUS:
        // For both focus messages the first parameter is the other window, which CellsFocus
        // compares with the current editor's handle.
        m_grid->CellsFocus(true, reinterpret_cast<HWND>(wParam));
        return 0;
    case WM_KILLFOCUS:
        m_grid->CellsFocus(false, reinterpret_cast<HWND>(wParam));
        return 0;
    case WM_SETCURSOR: {
        // Child editors pass this message up to their parent, so only the cells window's own
        // client area sets a cursor here. Returning TRUE ends the processing in either case.
        if (reinterpret_cast<HWND>(wParam) == GetHandle() && LOWORD(DWORD(lParam)) == HTCLIENT) {
            POINT at{};
            GetCursorPos(&at);
            ScreenToClient(GetHandle(), &at);
            m_grid->SetCursorAt(TPoint(at.x, at.y));
        }
        return TRUE;
    }
    case WM_DRAWITEM:
        // Owner-drawn editors are drawn by the grid's parent, which would not otherwise hear of
        // them because their own parent is this window.
        return m_grid->GetParentO() ? m_grid->GetParentO()->SendMessage(msg, wParam, lParam) : 0;
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
        // The DC travels as the drawing object in the first parameter.
        return m_grid->EditorColors(reinterpret_cast<HWND>(lParam), reinterpret_cast<TDC*>(wParam));
    default:
        break;
    }
    if (IsButtonMessage(msg)) {
        m_grid->MouseEvent(UINT(wParam), PointOf(lParam), msg, true);
        return 0;
    }
    return TControl::WindowProc(msg, wParam, lParam);
}

TGrid::Title::Title(TGrid* grid, bool visible)
    : TWindow(grid, nullptr, grid->GetModule()),
      TControl(grid, -1, nullptr, 0, 0, 0, 0, grid->GetModule()),
      m_visible(visible),
      m_grid(grid)
{
    // A title that is not wanted is still created, only without WS_VISIBLE, so code such as
    // GoToRow can test its handle.
    Attr.Style = (Attr.Style & ~(WS_TABSTOP | WS_BORDER)) | WS_CHILD | (visible ? WS_VISIBLE : 0);
}

bool TGrid::Title::Create()
{
    if (!TControl::Create())
        return false;
    m_grid->FinishCreation();
    return true;
}

void TGrid::Title::Paint(TDC& dc, bool, TRect& rect) { m_grid->PaintTitle(dc, rect); }

LRESULT TGrid::Title::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_MOUSEMOVE:
        m_grid->TitleMouse(msg, UINT(wParam), PointOf(lParam));
        return 0;
    case WM_SETCURSOR:
        // A hidden title or a pointer over another window sets no cursor, yet the message still
        // counts as handled.
        if (m_visible && reinterpret_cast<HWND>(wParam) == GetHandle() && LOWORD(DWORD(lParam)) == HTCLIENT)
            return m_grid->TitleCursor();
        return TRUE;
    default:
        return TControl::WindowProc(msg, wParam, lParam);
    }
}

TGrid::VerticalBar::VerticalBar(TGrid* grid)
    : TWindow(grid, nullptr, grid->GetModule()), TControl(grid, -1, nullptr, 0, 0, 0, 0, grid->GetModule()), m_grid(grid)
{
    Attr.Style = (Attr.Style & ~WS_TABSTOP) | WS_CHILD | WS_VISIBLE | WS_BORDER;
}

bool TGrid::VerticalBar::Create()
{
    if (!TControl::Create())
        return false;
    m_grid->FinishCreation();
    return true;
}

// Despite the class name this window is the strip of row labels at the left, not a scroll bar.
void TGrid::VerticalBar::Paint(TDC& dc, bool, TRect& rect) { m_grid->PaintRowHeader(dc, rect); }

LRESULT TGrid::VerticalBar::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (IsButtonMessage(msg)) {
        // Points stay relative to this strip; RowHeaderMouse uses the height to find the row.
        m_grid->RowHeaderMouse(msg, UINT(wParam), PointOf(lParam));
        return 0;
    }
    return TControl::WindowProc(msg, wParam, lParam);
}
