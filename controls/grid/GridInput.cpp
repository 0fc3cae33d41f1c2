// The grid's cursor, editing protocol, selection, keys and mouse.
#include <algorithm>

#include "controls/grid/Grid.h"
#include "controls/grid/GridEditors.h"
#include "platform/ui/Accelerator.h"
#include "platform/ui/gdi/WindowDc.h"

namespace {

// True while the grid re-sends a click to an editor: the one mouse event that comes back
// from that editor is not the user's.
bool g_resendingClick = false;

// Goes into the key flags only from RowHeaderMouse. SelectRow below tests just MK_SHIFT and
// MK_CONTROL, so this bit does not alter its choice between a range, a toggle and a fresh
// selection.
constexpr UINT kRowHeaderClick = 0x20;
// Smallest width a column can be dragged to. TitleMouse uses it both to clamp the pointer and as
// the limit it hands to ResizeColumn, and the two must agree or the drag loses step with the
// pointer.
constexpr int kMinimumTitleDragWidth = 8;

// A null editor gives null here, so callers may pass a column's editor without testing it first.
TStdControl* AsControl(TWindow* editor) { return dynamic_cast<TStdControl*>(editor); }

}  // namespace

// ---- values between cells and editors ----------------------------------------------

void TGrid::TransferOut(TWindow* editor, void* buffer)
{
    // Does nothing for a null buffer or an editor that is not a TStdControl. EditorLostFocus
    // relies on this, since it passes the result of GetCellBuffer unchecked.
    if (auto* control = AsControl(editor); control && buffer)
        control->Transfer(buffer, tdGetData);
}

void TGrid::TransferIn(TWindow* editor, const void* value)
{
    // The cast is needed because Transfer takes one non-const pointer for both directions;
    // tdSetData makes the buffer the source. A null value leaves the editor's present content in
    // place.
    if (auto* control = AsControl(editor); control && value)
        control->Transfer(const_cast<void*>(value), tdSetData);
}

// Decides whether CommitCell has anything to store. Each editor kind keeps its own notion of
// change, so the casts pick the one to ask.
bool TGrid::EditorChanged(TWindow* editor)
{
    if (auto* edit = dynamic_cast<TGEdit*>(editor))
        return edit->IsModified();
    if (auto* check = dynamic_cast<TGCheckBox*>(editor))
        return check->HasChanged();
    if (auto* combo = dynamic_cast<TGComboBox*>(editor))
        return combo->HasChanged();
    if (auto* edit = dynamic_cast<TEdit*>(editor))
        return edit->IsModified();
    // An editor of another kind cannot be asked, so it counts as changed and CommitCell stores its
    // value each time rather than risk losing an edit.
    return true;
}

void TGrid::ResetEditorModified(TWindow* editor)
{
    // Counterpart of EditorChanged, run once a value has been stored. Without it the next
    // CommitCell would find the same edit again and repeat the store and its notification.
    if (auto* edit = dynamic_cast<TEdit*>(editor))
        edit->ClearModify();
    else if (auto* check = dynamic_cast<TGCheckBox*>(editor))
        check->Remember();
    else if (auto* combo = dynamic_cast<TGComboBox*>(editor))
        combo->Remember();
}

// The argument serves only as a null check: the editor tested is that of m_currentColumn, which is
// also what the callers here pass. Only a TGEdit can refuse.
bool TGrid::CanLeaveColumn(GridColumn* column)
{
    if (!column)
        return true;
    if (!m_currentColumn)
        return true;
    if (auto* edit = dynamic_cast<TGEdit*>(m_currentColumn->editor))
        return edit->IsValid(true);
    return true;
}

bool TGrid::CommitCell(int row)
{
    // An unchanged editor skips straight to the row check, so moving around without typing
    // triggers neither ValidateCell nor CellChanged.
    if (m_currentColumn && m_currentColumn->editor && EditorChanged(m_currentColumn->editor)) {
        int id = m_currentColumn->Id();
        void* buffer = GetCellBuffer(row, id);
        if (buffer) {
            // The order matters: the text must reach the buffer before ValidateCell can judge it,
            // and SetCellValue runs only on an accepted buffer. On refusal the editor stays marked
            // as changed, so the next attempt checks it again.
            TransferOut(m_currentColumn->editor, buffer);
            if (!ValidateCell(row, id, buffer))
                return false;
            SetCellValue(row, id, buffer);
            CellChanged(row, id, buffer);
            ResetEditorModified(m_currentColumn->editor);
        }
    }
    // Reached also when nothing had to be stored or the cell has no buffer, so the row as a whole
    // can still veto the move.
    return CanLeaveRow(row);
}

// ---- editors over the current cell -------------------------------------------------

void TGrid::ShowEditor(GridColumn* column)
{
    TWindow* editor = column->editor;
    // An editor that is already visible is left where it is. To reposition one, hide it first, as
    // TitleMouse does around a column drag.
    if (!editor || !editor->GetHandle() || editor->IsWindowVisible() || m_rowsInUse < 1 || column->IsHidden())
        return;
    int x = column->left;
    // The editor sits on the cursor's row counted from the top visible row: offset 3 with rows of
    // 18 pixels gives y = 54.
    int y = m_cursorOffset * m_rowHeight;
    auto* combo = dynamic_cast<TGComboBox*>(editor);
    // One pixel less than the row leaves the grid line below the cell uncovered. A combo box takes
    // its own full height instead.
    int height = combo ? combo->FullHeight() : m_rowHeight - 1;
    int width = column->width - (combo ? 1 : 0);
    if (column->kind == gkCheckBox && column->alignment == 1) {
        // A centred check box starts at the middle of the cell rather than its left edge. For a
        // width of 61, f is 24, so x moves right by 24 and 36 pixels of width remain.
        int f = (width - 13) / 2;
        x = column->left + f;
        width = width - f - 1;
        // In taller rows the box is pulled in by a pixel above and below: height 17 becomes 15,
        // starting one pixel lower.
        if (height > 14)
            y += 1, height -= 2;
    }
    // SW_SHOWNA and SWP_NOACTIVATE show the editor without activating it; giving it the focus is
    // ActivateEditor's task.
    editor->Show(SW_SHOWNA);
    editor->SetWindowPos(nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

void TGrid::HideEditor(GridColumn* column)
{
    // Accepts a null column, so callers can pass m_currentColumn even when the grid has no current
    // column.
    if (!column || !column->editor || !column->editor->GetHandle())
        return;
    // An open drop-down list is closed before its combo box is hidden, so that it does not stay on
    // screen without its owner.
    auto* combo = dynamic_cast<TGComboBox*>(column->editor);
    if (combo && combo->GetDroppedState())
        combo->HideList();
    column->editor->Show(SW_HIDE);
    if (combo && m_client->GetHandle())
        m_client->Invalidate();  // the combo's cell shows its drawn look again
}

bool TGrid::ActivateEditor(GridColumn* column)
{
    // Returns true only if the focus really ended in this column's editor. On any failure the
    // current column and the previous editor are put back, which lets NextColumn, PrevColumn and
    // ActivateNearestEditor simply try one column after another.
    if (!IsWindowEnabled() || !column || !column->editor || column->IsStatic() || column->IsHidden())
        return false;
    TWindow* editor = column->editor;
    if (!editor->GetHandle() || !editor->IsWindowEnabled())
        return false;
    // The state belongs to the cell, not the column, so a column can be editable in one row and
    // refused in the next.
    int state = GetCellState(GetCurrentRow(), column->Id());
    if (state == csReadOnly || state == csBlank)
        return false;
    // An editor without WS_TABSTOP never gets the focus this way. MouseEvent handles check boxes
    // of that sort by flipping the stored value directly.
    if (!(GetWindowLong(*editor, GWL_STYLE) & WS_TABSTOP))
        return false;
    GridColumn* previous = m_currentColumn;
    // Remembered before anything is hidden, because the rollback below may show the previous
    // editor again only if it was visible at the start.
    bool previousVisible = previous && previous != column && previous->editor && previous->editor->IsWindowVisible();
    if (previousVisible)
        HideEditor(previous);
    GridColumn* saved = m_currentColumn;
    m_currentColumn = column;  // the editor's focus handling asks for the current column
    ShowEditor(column);
    editor->SetFocus();
    // The focus is where it was asked to go: the column is current.
    if (::GetFocus() == editor->GetHandle() || IsChild(*editor, ::GetFocus())) {
        editor->UpdateWindow();
        return true;
    }
    // The focus went elsewhere, so undo the steps above. The current column must be restored
    // before ShowEditor brings the previous editor back.
    m_currentColumn = saved;
    editor->Show(SW_HIDE);
    if (previousVisible)
        ShowEditor(previous);
    return false;
}

void TGrid::EditorGotFocus(TWindow* editor, HWND)
{
    GridColumn* column = FindColumnByWindow(*editor);
    if (!column)
        return;
    // Scrolls only when the column's left edge lies outside the cells area; a column cut off on
    // its right stays put. m_activating holds this back while GoToRow re-enters a column.
    if ((column->left < 0 || (column->left > m_cellsWidth && column->left != 0)) && !m_activating)
        ScrollHorizontally(column->left);
    m_currentColumn = column;
    // The editor is filled on each entry from the current row, so what it held for another row
    // does not matter.
    TransferIn(editor, GetCellValue(GetCurrentRow(), column->Id()));
    // Usually the editor is visible already and this does nothing. It is needed when
    // EditorLostFocus has just hidden the editor of the column being entered.
    ShowEditor(column);
}

void TGrid::EditorLostFocus(TWindow* editor, HWND, bool commit)
{
    if (!m_currentColumn)
        return;
    GridColumn* column = FindColumnByWindow(*editor);
    if (column) {
        int row = GetCurrentRow();
        void* buffer = GetCellBuffer(row, column->Id());
        // The content reaches the cell's buffer even when commit is false; commit only decides
        // whether SetCellValue and CellChanged follow. ValidateCell is not called here: GoToRow
        // runs CommitCell, which does call it, before it moves the focus.
        TransferOut(editor, buffer);
        if (commit && buffer) {
            SetCellValue(row, column->Id(), buffer);
            CellChanged(row, column->Id(), buffer);
            ResetEditorModified(editor);
        }
    }
    // Hides the editor of m_currentColumn, not necessarily the one that lost the focus. While
    // ActivateEditor is moving the focus, that is already the new column, and ShowEditor in
    // EditorGotFocus makes it visible again.
    HideEditor(m_currentColumn);
    if (m_client->GetHandle())
        m_client->UpdateWindow();
}

void TGrid::ClearEditors()
{
    // Blanks what static, check box and button editors show from the old row. Edits and combo
    // boxes are left alone, since EditorGotFocus refills them on entry.
    for (GridColumn* c = m_firstColumn; c; c = c->next) {
        if (c->IsHidden() || !c->editor || !c->editor->GetHandle())
            continue;
        if (c->IsStatic())
            c->editor->SetCaption(u"");
        else if (auto* check = dynamic_cast<TGCheckBox*>(c->editor)) {
            // The same state is set and remembered, so that clearing the box is not taken for a
            // change by the user when EditorChanged asks.
            check->SetCheck(BST_INDETERMINATE);
            check->RememberState(BST_INDETERMINATE);
        } else if (c->kind == gkButton)
            c->editor->SetCaption(u"");
    }
}

// ---- rows --------------------------------------------------------------------------

void TGrid::PostFocusToVScroll()
{
    // Posted rather than sent, so the focus moves only after the current key or focus message is
    // finished. TRUE tells the dialog that the first parameter is a window handle, not a
    // direction.
    if (m_noEditorColumns && m_vScroll && m_vScroll->GetHandle() && GetParentO())
        GetParentO()->PostMessage(WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(m_vScroll->GetHandle()), TRUE);
}

void TGrid::GoToRow(int row, bool activateEditor)
{
    // A row past the end is pulled back to the last one when a row count was declared; otherwise
    // the grid tries to grow. If growth is refused, the scroll bar range is cut to the rows that
    // exist and the cursor stays.
    if (row >= m_rowsInUse) {
        if (m_declaredRows >= 1) {
            row = m_rowsInUse - 1;
        } else if (CanAddRow(row)) {
            SetRowsInUse(row + 1);
        } else {
            if (m_vScroll)
                m_vScroll->SetGridRange(0, m_rowsInUse - 1);
            return;
        }
    }
    if (m_rowsInUse == 0)
        return;
    row = std::max(0, row);
    int current = GetCurrentRow();
    // The test for the same row comes last on purpose: going to the current row still checks and
    // stores a pending edit.
    if (!CanLeaveColumn(m_currentColumn) || !CommitCell(current) || row == current)
        return;
    // The title takes the focus so that the active editor is left (and stores its value).
    if (m_title->GetHandle())
        m_title->SetFocus();
    ClearEditors();
    int oldTop = m_topRow;
    int step = row - current;
    // With top row 10, offset 3 and 8 visible rows, going from row 13 to 16 only changes the
    // offset to 6. Going to row 25 gives step 12, which scrolls.
    if (m_cursorOffset + step >= 0 && m_cursorOffset + step < m_visibleRows) {
        m_cursorOffset += step;
    } else {
        // The top moves by the same step, so the cursor keeps its place: top 10 and step 12 give
        // top 22 and offset 3 for row 25. With 26 declared rows and 8 visible, the top is held at
        // 18 and the offset becomes 7.
        int top = oldTop + step;
        if (m_declaredRows >= 0 && top + m_visibleRows > m_rowsInUse)
            top = m_rowsInUse - m_visibleRows;
        m_topRow = std::max(0, top);
        m_cursorOffset = std::clamp(row - m_topRow, 0, std::max(0, m_visibleRows - 1));
    }
    if (m_topRow != oldTop && m_client->GetHandle()) {
        // Rows that stay visible are shifted and only the uncovered strip is repainted: top 10 to
        // 12 gives -2, so the picture moves up two rows. A jump of a full page or more has no rows
        // in common and repaints everything.
        int rows = oldTop - m_topRow;
        if (std::abs(rows) < m_visibleRows)
            ScrollWindowEx(*m_client, 0, rows * m_rowHeight, nullptr, nullptr, nullptr, nullptr, SW_INVALIDATE | SW_ERASE);
        else
            m_client->Invalidate();
        m_client->UpdateWindow();
        if (m_rowHeader && m_rowHeader->GetHandle()) {
            m_rowHeader->Invalidate();
            m_rowHeader->UpdateWindow();
        }
    }
    if (m_vScroll)
        m_vScroll->SetGridPosition(GetCurrentRow());
    // Without a scroll the row header was not repainted above, yet its mark for the current row
    // has moved.
    if (m_topRow == oldTop && m_rowHeader && m_rowHeader->GetHandle()) {
        m_rowHeader->Invalidate(false);
        m_rowHeader->UpdateWindow();
    }
    if (m_currentColumn) {
        if (activateEditor) {
            // The flag stops EditorGotFocus from scrolling sideways while the cursor merely
            // changes rows. It must be cleared on both outcomes, which is why it surrounds the
            // fallback too.
            m_activating = true;
            if (!ActivateEditor(m_currentColumn))
                ActivateNearestEditor(m_currentColumn);
            m_activating = false;
        } else if (m_currentColumn->kind == gkComboBox) {
            RedrawCell(current, m_currentColumn->Id());
        }
    }
    if (m_topRow != oldTop)
        VisibleRowsChanged(m_topRow, m_topRow + m_visibleRows - 1);
    // Compares the real rows, because the clamping above may leave the cursor where it was. In
    // selection mode 3 the selected row follows the cursor.
    if (GetCurrentRow() != current) {
        CurrentRowChanged(GetCurrentRow(), current);
        if (m_selectionMode == 3 && m_selectedRow != GetCurrentRow())
            SelectRow(GetCurrentRow(), 0);
    }
    PostFocusToVScroll();
}

void TGrid::ActivateNearestEditor(GridColumn* column)
{
    if (!column)
        return;
    // Searches outwards from the column, left before right at each distance: from the fourth of
    // six visible columns it tries the third, fifth, second, sixth and first. The column itself is
    // not tried, as callers have just failed with it.
    GridColumn* left = column;
    GridColumn* right = column;
    while (left || right) {
        if (left) {
            left = left->previous;
            while (left && left->IsHidden())
                left = left->previous;
            if (left && ActivateEditor(left))
                return;
        }
        if (right) {
            right = right->next;
            while (right && right->IsHidden())
                right = right->next;
            if (right && ActivateEditor(right))
                return;
        }
    }
}

// ---- columns -----------------------------------------------------------------------

void TGrid::FirstColumn()
{
    HideEditor(m_currentColumn);
    // Set before the search so that a grid where no column takes the focus still has a current
    // column; a failed ActivateEditor puts this value back.
    m_currentColumn = m_firstColumn;
    for (GridColumn* c = m_firstColumn; c; c = c->next)
        if (!c->IsHidden() && ActivateEditor(c))
            return;
}

void TGrid::LastColumn()
{
    HideEditor(m_currentColumn);
    m_currentColumn = m_lastColumn;
    // If the last column cannot be entered, PrevColumn continues from it towards the left.
    if (!ActivateEditor(m_lastColumn))
        PrevColumn();
}

bool TGrid::NextColumn()
{
    // With no current column the walk starts at the first one. A true result means that a further
    // column took the focus.
    GridColumn* c = m_currentColumn ? m_currentColumn->next : m_firstColumn;
    while (c && c->IsHidden())
        c = c->next;
    // No visible column lies to the right, so nothing is touched. OnReturnKey and OnTabKey take
    // false as the signal to change rows.
    if (!c)
        return false;
    for (; c; c = c->next)
        if (!c->IsHidden() && ActivateEditor(c))
            return true;
    // Columns exist to the right but none can be entered, so the focus is returned to the
    // rightmost usable one. The chain LastColumn, PrevColumn, FirstColumn ends there, because
    // FirstColumn calls neither of the others.
    if (m_noEditorColumns && m_vScroll)
        PostFocusToVScroll();
    else
        LastColumn();
    return false;
}

bool TGrid::PrevColumn()
{
    // Mirror of NextColumn: a missing current column means starting from the last, and false again
    // tells callers to change rows.
    GridColumn* c = m_currentColumn ? m_currentColumn->previous : m_lastColumn;
    while (c && c->IsHidden())
        c = c->previous;
    if (!c)
        return false;
    for (; c; c = c->previous)
        if (!c->IsHidden() && ActivateEditor(c))
            return true;
    if (m_noEditorColumns && m_vScroll)
        PostFocusToVScroll();
    else
        FirstColumn();
    return false;
}

// ---- redrawing ---------------------------------------------------------------------

void TGrid::RedrawRow(int row)
{
    int i = row - m_topRow;
    if (i < 0 || i >= m_visibleRows || !m_client->GetHandle())
        return;
    // Invalidates the whole cells window, not just this row; the row only decides whether a
    // repaint is needed at all. The final call with column 0 refreshes the row header.
    m_client->Invalidate(false);
    m_client->UpdateWindow();
    RedrawCell(row, 0);
}

void TGrid::RedrawCell(int row, int columnId)
{
    int i = row - m_topRow;
    if (i < 0 || i >= m_visibleRows || !m_client->GetHandle())
        return;
    // The editor covers the cell in the current row, so repainting alone would leave the old value
    // showing. Column 0 is the row header and has no editor to refill.
    if (row == GetCurrentRow() && columnId != 0)
        if (GridColumn* c = FindColumnById(columnId))
            TransferIn(c->editor, GetCellValue(row, columnId));
    if (columnId != 0) {
        m_client->Invalidate(true);
        m_client->UpdateWindow();
    } else if (m_rowHeader && m_rowHeader->GetHandle()) {
        m_rowHeader->Invalidate(false);
        m_rowHeader->UpdateWindow();
    }
}

void TGrid::RedrawVisibleRows()
{
    for (int i = 0; i < m_visibleRows; ++i)
        RedrawRow(m_topRow + i);
}

void TGrid::MoveRow(int from, int to)
{
    // Does the display part of a move: it takes the focus out of the editor, repaints and enters a
    // cell again. It changes no cell data itself and leaves the cursor to the caller.
    if (from == to || from < 0 || to < 0)
        return;
    if (m_declaredRows >= 0 && (from >= m_declaredRows || to >= m_declaredRows))
        return;
    if (m_title->GetHandle())
        m_title->SetFocus();
    if (m_client->GetHandle()) {
        m_client->Invalidate(true);
        m_client->UpdateWindow();
    }
    if (!ActivateEditor(m_currentColumn))
        ActivateNearestEditor(m_currentColumn);
}

// ---- selection ---------------------------------------------------------------------

bool TGrid::IsRowSelected(int row) const
{
    // Mode 3 keeps its single row in m_selectedRow, the other modes a set of rows in m_selection.
    // The test for row >= 0 keeps -1, which stands for no selection, from matching itself.
    if (m_selectionMode == 3)
        return row >= 0 && row == m_selectedRow;
    if (m_selection)
        return m_selection->Test(row);
    return false;
}

int TGrid::GetSelectedRow()
{
    if (m_selectionMode == 0)
        return -1;
    if (m_selectedRow >= 0)
        return m_selectedRow;
    // With several rows selected this yields the first one; a negative result means none, as the
    // loop in ClearSelection shows.
    if (m_selection)
        return m_selection->FindFirst(1);
    return -1;
}

void TGrid::ClearSelection()
{
    if (m_selectionMode == 3 && m_selectedRow >= 0) {
        int row = m_selectedRow;
        // The state is changed before the redraw and the notification, so both already see the row
        // as unselected.
        m_selectedRow = -1;
        RedrawRow(row);
        RowSelectionChanged(row, false);
    } else if (m_selection) {
        // The rows are collected first, because FindFirst and FindNext share a running search that
        // clearing rows or a handler's own queries could disturb.
        std::vector<int> rows;
        for (int r = m_selection->FindFirst(1); r >= 0; r = m_selection->FindNext(1))
            rows.push_back(r);
        for (int r : rows) {
            m_selection->Clear(r);
            RedrawRow(r);
            RowSelectionChanged(r, false);
        }
    }
    // Without an anchor the next Shift click acts as a plain click instead of extending from a row
    // no longer selected.
    m_anchorRow = -1;
}

bool TGrid::SelectRow(int row, UINT keyFlags)
{
    // Only rows past the end are refused here. A negative row passes, and in mode 3 it serves to
    // drop the selection.
    if ((row >= 0 && row >= m_rowsInUse) || m_selectionMode == 0)
        return false;
    if (m_selectionMode == 3) {
        // Selecting the same row again succeeds without a redraw or notification, so GoToRow and a
        // mouse click can both ask for it.
        if (row == m_selectedRow)
            return true;
        int old = m_selectedRow;
        m_selectedRow = row;
        if (old >= 0) {
            RedrawRow(old);
            RowSelectionChanged(old, false);
        }
        if (row >= 0) {
            RedrawRow(row);
            RowSelectionChanged(row, true);
        }
        return true;
    }
    if (!m_selection)
        return false;
    if ((keyFlags & MK_SHIFT) && m_anchorRow >= 0) {
        // Walks from the row next to the anchor to the clicked one, in either direction: anchor 3
        // and row 6 cover 4, 5, 6, and row 1 covers 2, 1. Clicking the anchor itself covers
        // nothing. Rows already selected send no second notification.
        int step = row >= m_anchorRow ? 1 : -1;
        for (int r = m_anchorRow + step; r != row + step; r += step)
            if (!m_selection->Test(r)) {
                m_selection->Set(r);
                RedrawRow(r);
                RowSelectionChanged(r, true);
            }
    } else {
        // After ClearSelection the row is unselected, so the toggle below selects it. With Ctrl
        // the other rows stay and the toggle may also unselect.
        if (!(keyFlags & MK_CONTROL))
            ClearSelection();
        bool now = m_selection->Toggle(row);
        RedrawRow(row);
        RowSelectionChanged(row, now);
    }
    // Must come after ClearSelection, which resets the anchor.
    m_anchorRow = row;
    return true;
}

// ---- focus -------------------------------------------------------------------------

void TGrid::EvSetFocus(HWND lost) { CellsFocus(true, lost); }
void TGrid::EvKillFocus(HWND gets) { CellsFocus(false, gets); }

void TGrid::CellsFocus(bool gained, HWND other)
{
    if (gained) {
        // Returning to the grid prefers the column it was left in and falls back to the first one
        // that accepts the focus.
        if (!m_currentColumn || !ActivateEditor(m_currentColumn))
            FirstColumn();
        RedrawRow(GetCurrentRow());
        PostFocusToVScroll();
        return;
    }
    // When the focus is going to the current editor itself, that editor has to stay visible. It
    // also stays when its content may not be left.
    if (m_currentColumn && m_currentColumn->editor && m_currentColumn->editor->GetHandle() != other &&
        CanLeaveColumn(m_currentColumn))
        HideEditor(m_currentColumn);
}

// ---- keys --------------------------------------------------------------------------

bool TGrid::HandleKey(UINT virtualKey, int repeat)
{
    bool control = (GetKeyState(int(VK_CONTROL)) & 0x8000) != 0;
    bool shift = (GetKeyState(int(VK_SHIFT)) & 0x8000) != 0;
    // A repeat count of zero still performs the key once.
    repeat = std::max(1, repeat);
    switch (virtualKey) {
    case VK_TAB:
        return OnTabKey(control, shift, repeat);
    case VK_RETURN:
        return OnReturnKey(control, shift, repeat);
    case VK_ESCAPE:
        return OnEscapeKey(control, shift, repeat);
    case VK_PRIOR:
        return OnPageUpKey(control, shift, repeat);
    case VK_NEXT:
        return OnPageDownKey(control, shift, repeat);
    case VK_END:
        return OnEndKey(control, shift, repeat);
    case VK_HOME:
        return OnHomeKey(control, shift, repeat);
    case VK_LEFT:
        return OnLeftKey(control, shift, repeat);
    case VK_UP:
        return OnUpKey(control, shift, repeat);
    case VK_RIGHT:
        return OnRightKey(control, shift, repeat);
    case VK_DOWN:
        return OnDownKey(control, shift, repeat);
    case VK_INSERT:
        return OnInsertKey(control, shift, repeat);
    case VK_DELETE:
        return OnDeleteKey(control, shift, repeat);
    default:
        return false;
    }
}

bool TGrid::OnUpKey(bool control, bool, int repeat)
{
    if (!control) {
        MoveRowBy(-repeat, true);
        return true;
    }
    if (!m_rowMoving)
        return false;
    // The current row is read anew on each pass, since MoveRowBy changes it; the loop stops at row
    // 0 however large the repeat count is.
    for (int i = 0; i < repeat && GetCurrentRow() >= 1; ++i) {
        MoveRow(GetCurrentRow() - 1, GetCurrentRow());
        MoveRowBy(-1, true);
    }
    return true;
}

bool TGrid::OnDownKey(bool control, bool, int repeat)
{
    if (!control) {
        MoveRowBy(repeat, true);
        return true;
    }
    if (!m_rowMoving)
        return false;
    for (int i = 0; i < repeat && GetCurrentRow() < m_rowsInUse - 1; ++i) {
        MoveRow(GetCurrentRow(), GetCurrentRow() + 1);
        MoveRowBy(1, true);
    }
    return true;
}

bool TGrid::OnPageUpKey(bool control, bool, int repeat)
{
    if (control)
        GoToRow(0, true);
    else
        MoveRowBy(-repeat * m_visibleRows, true);
    return true;
}

bool TGrid::OnPageDownKey(bool control, bool, int repeat)
{
    if (control) {
        // Two moves: with 100 rows and 10 visible, first to row 89 and then to 99. Only the second
        // activates an editor, and GoToRow raises a negative first target to 0.
        GoToRow(m_rowsInUse - m_visibleRows - 1, false);
        GoToRow(m_rowsInUse - 1, true);
    } else {
        MoveRowBy(repeat * m_visibleRows, true);
    }
    return true;
}

bool TGrid::OnHomeKey(bool control, bool, int)
{
    // Without Ctrl the key is reported as unused. With Ctrl it counts as used even if the column
    // may not be left.
    if (!control)
        return false;
    if (CanLeaveColumn(m_currentColumn))
        FirstColumn();
    return true;
}

bool TGrid::OnEndKey(bool control, bool, int)
{
    if (!control)
        return false;
    if (CanLeaveColumn(m_currentColumn))
        LastColumn();
    return true;
}

bool TGrid::OnLeftKey(bool, bool, int repeat)
{
    for (int i = 0; i < repeat; ++i)
        if (!PrevColumn())
            break;
    return true;
}

bool TGrid::OnRightKey(bool, bool, int repeat)
{
    for (int i = 0; i < repeat; ++i)
        if (!NextColumn())
            break;
    return true;
}

bool TGrid::OnInsertKey(bool control, bool, int repeat)
{
    if (!control)
        return false;
    // A refused edit uses up the key: no row is inserted while the current one holds a value that
    // was turned down.
    if (!CanLeaveColumn(m_currentColumn) || !CommitCell(GetCurrentRow()))
        return true;
    if (m_title->GetHandle())
        m_title->SetFocus();
    for (int i = 0; i < repeat; ++i)
        if (!InsertRow(GetCurrentRow()))
            return true;
    if (m_client->GetHandle()) {
        m_client->Invalidate(true);
        m_client->UpdateWindow();
    }
    if (!ActivateEditor(m_currentColumn))
        ActivateNearestEditor(m_currentColumn);
    return true;
}

bool TGrid::OnDeleteKey(bool control, bool, int)
{
    if (!control)
        return false;
    // No CommitCell beforehand, so a value that fails validation cannot prevent the deletion. An
    // editor is entered again whether or not DeleteRow succeeds.
    if (m_title->GetHandle())
        m_title->SetFocus();
    if (DeleteRow(GetCurrentRow()) && m_client->GetHandle()) {
        m_client->Invalidate(true);
        m_client->UpdateWindow();
    }
    if (!ActivateEditor(m_currentColumn))
        ActivateNearestEditor(m_currentColumn);
    return true;
}

bool TGrid::OnEscapeKey(bool control, bool shift, int)
{
    if (control || shift)
        return false;
    // Only a dialog ends as cancelled; any other parent keeps the key for itself.
    auto* dialog = dynamic_cast<TDialog*>(GetParentO());
    if (!dialog || !dialog->GetHandle())
        return false;
    // Posted so that the dialog ends only after this key handler has returned.
    dialog->PostMessage(WM_COMMAND, MAKEWPARAM(WORD(IDCANCEL), BN_CLICKED), 0);
    return true;
}

bool TGrid::OnReturnKey(bool control, bool shift, int repeat)
{
    if (control)
        return false;
    if (shift && m_selectionMode != 0) {
        SelectRow(GetCurrentRow(), 0);
        return true;
    }
    // Mode 0 steps through the columns, mode 1 goes down, mode 3 uses up the key without effect,
    // and other values report it as unused.
    switch (m_enterMode) {
    case 0:
        if (CanLeaveColumn(m_currentColumn))
            for (int i = 0; i < repeat; ++i)
                if (!NextColumn()) {
                    // At the end of the row the cursor goes to the start of the next, and the rest
                    // of the repeat count is dropped. Passing false is enough because FirstColumn
                    // activates the editor.
                    MoveRowBy(1, false);
                    FirstColumn();
                    break;
                }
        return true;
    case 1:
        if (CanLeaveColumn(m_currentColumn)) {
            MoveRowBy(repeat, false);
            FirstColumn();
        }
        return true;
    case 3:
        return true;
    default:
        return false;
    }
}

bool TGrid::OnTabKey(bool control, bool shift, int repeat)
{
    if (control || m_tabMode == 2) {
        TWindow* parent = GetParentO();
        // The search only tests whether the dialog has a control to go to; the posted message
        // picks the real target, backwards for 1 and forwards for 0. A refused commit keeps the
        // focus in the grid.
        if (parent && CommitCell(GetCurrentRow()) && GetNextDlgTabItem(*parent, *parent, shift)) {
            HideEditor(m_currentColumn);
            parent->PostMessage(WM_NEXTDLGCTL, shift ? 1 : 0, 0);
        }
        return true;
    }
    if (!CanLeaveColumn(m_currentColumn))
        return true;
    // In this mode Tab wraps between rows, landing in the last column when going back and the
    // first when going forward. In the remaining modes it acts like the arrow keys and stays in
    // the row.
    if (m_tabMode == 1) {
        for (int i = 0; i < repeat; ++i) {
            if (shift ? PrevColumn() : NextColumn())
                continue;
            MoveRowBy(shift ? -1 : 1, false);
            if (shift)
                LastColumn();
            else
                FirstColumn();
        }
        return true;
    }
    return shift ? OnLeftKey(false, false, repeat) : OnRightKey(false, false, repeat);
}

bool TGrid::ScrollBarKey(UINT key, int repeat)
{
    if (key == VK_RETURN)
        return HandleKey(VK_RETURN, repeat);
    if (key == VK_SPACE) {
        SelectRow(GetCurrentRow(), 0);
        return true;
    }
    return false;
}

// ---- mouse -------------------------------------------------------------------------

void TGrid::MouseEvent(UINT keyFlags, const TPoint& point, UINT message, bool fromCellsWindow)
{
    // Clears the mark as it swallows the event, so just one returning click is ignored.
    if (g_resendingClick) {
        g_resendingClick = false;
        return;
    }
    if (message != WM_LBUTTONDOWN || m_rowHeight <= 0)
        return;
    int offset = point.y / m_rowHeight;
    GridColumn* column = ColumnAtPoint(point);
    if (offset != m_cursorOffset) {
        // If the edit may not be left, the click is dropped altogether and does not change the
        // selection either.
        if (!CanLeaveColumn(m_currentColumn))
            return;
        GoToRow(m_topRow + offset, false);
    }
    if (column && !column->IsStatic()) {
        int state = GetCellState(GetCurrentRow(), column->Id());
        if (state != csReadOnly && state != csBlank) {
            auto* check = dynamic_cast<TGCheckBox*>(column->editor);
            if (check && !(GetWindowLong(*check, GWL_STYLE) & WS_TABSTOP)) {
                // From here on the row is read back from the cursor, because GoToRow may have
                // refused or limited the move.
                int row = GetCurrentRow();
                const auto* value = static_cast<const BYTE*>(GetCellValue(row, column->Id()));
                // A missing value counts as unchecked and becomes 1; a non-zero first byte becomes
                // 0. The new value then takes the same path as in CommitCell.
                WORD flipped = WORD(value && value[0] ? 0 : 1);
                if (ValidateCell(row, column->Id(), &flipped)) {
                    SetCellValue(row, column->Id(), &flipped);
                    CellChanged(row, column->Id(), &flipped);
                    ResetEditorModified(check);
                }
                // Done after a refusal too, so the box shows what is stored.
                RedrawCell(row, column->Id());
            } else if (ActivateEditor(column) && fromCellsWindow && column->editor->GetHandle()) {
                // The click that opened the editor is passed on to it in its own coordinates, so
                // one click both enters the cell and places the caret. Clicks from the row header
                // are excluded, as their x does not refer to the cells.
                POINT at = point;
                MapWindowPoints(*m_client, *column->editor, &at, 1);
                g_resendingClick = true;
                column->editor->SendMessage(WM_LBUTTONDOWN, keyFlags, MAKELPARAM(WORD(int16_t(at.x)), WORD(int16_t(at.y))));
                // Cleared here as well, in case the editor sent nothing back; otherwise the user's
                // next click would be swallowed.
                g_resendingClick = false;
            }
        }
    }
    SelectRow(GetCurrentRow(), keyFlags);
}

void TGrid::RowHeaderMouse(UINT message, UINT keyFlags, const TPoint& point)
{
    if (message == WM_LBUTTONDOWN) {
        if (m_rowHeight > 0 && m_selectionMode != 0)
            SelectRow(point.y / m_rowHeight + m_topRow, keyFlags | kRowHeaderClick);
        HideEditor(m_currentColumn);
        // The row header shares the cells' vertical scale but not their horizontal one, hence
        // false: the click may move the cursor but is not resent to an editor.
        MouseEvent(keyFlags, point, WM_LBUTTONDOWN, false);
        return;
    }
    MouseEvent(keyFlags, point, message, true);
}

GridColumn* TGrid::TitleResizeHit(int x) const
{
    constexpr int kBorderReach = 4;
    if (!m_columnResizing)
        return nullptr;
    for (GridColumn* c = m_firstColumn; c; c = c->next) {
        if (c->IsHidden())
            continue;
        // A border is caught four pixels to either side: with a right edge of 50, x from 45 to 53
        // hits. Columns are tried left to right, so just past a border the column on its left
        // wins.
        int r = c->left + c->width;
        if (r - kBorderReach <= x + 1 && x + 1 <= r + kBorderReach)
            return c;
        if (x + 1 >= c->left && x + 1 < r)
            return nullptr;
    }
    return nullptr;
}

void TGrid::TitleMouse(UINT message, UINT, const TPoint& point)
{
    Title& title = *m_title;
    if (!title.IsShown())
        return;
    switch (message) {
    case WM_LBUTTONDOWN: {
        GridColumn* hit = title.m_resizing ? nullptr : TitleResizeHit(point.x);
        if (hit) {
            title.m_lastX = point.x;
            title.m_resizeColumn = hit;
            // Capture keeps the moves and the button release coming when the pointer leaves the
            // title. The editor is hidden because it would not follow the changing columns.
            SetCapture(title);
            title.m_resizing = true;
            title.m_editorWasVisible = m_currentColumn && m_currentColumn->editor && m_currentColumn->editor->IsWindowVisible();
            if (title.m_editorWasVisible)
                HideEditor(m_currentColumn);
        } else {
            TitleClicked(ColumnAtPoint(TPoint(point.x, 0)));
        }
        break;
    }
    case WM_MOUSEMOVE:
        if (title.m_resizing && title.m_resizeColumn) {
            // The clamped position is also the one remembered: with a left edge of 100, a pointer
            // at 90 counts as 108. Later moves are then measured from where the border really
            // stands.
            int x = std::max(point.x, title.m_resizeColumn->left + kMinimumTitleDragWidth);
            ResizeColumn(title.m_resizeColumn, x - title.m_lastX, kMinimumTitleDragWidth);
            title.m_lastX = x;
        }
        break;
    case WM_LBUTTONUP:
        if (title.m_resizing) {
            ReleaseCapture();
            title.m_resizing = false;
            m_client->Invalidate();
            // ShowEditor places the editor afresh, so it takes on the column's new position and
            // width.
            if (title.m_editorWasVisible && m_currentColumn)
                ShowEditor(m_currentColumn);
        } else {
            TitleReleased(ColumnAtPoint(TPoint(point.x, 0)));
        }
        break;
    default:
        break;
    }
}
