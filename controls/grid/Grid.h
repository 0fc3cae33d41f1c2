/*
 * Puts one grid window together from helper windows: the cells, the title, the row header and two
 * scroll bars each keep a pointer back to the grid, which holds the state they share. Painting,
 * mouse, focus and colour requests have entry points among the grid's public methods, while the
 * virtual operations are where a derived grid joins in. Columns form a doubly linked list of
 * records owned by the grid, and the current cell is a column pointer plus a row kept as top row
 * and offset. InitGridLibrary has to run before the date formats or the new-look flag are relied
 * on.
 */
#pragma once
// The grid control: a table of rows and columns in which one cell at a time is edited.
// Each column is bound to one editor control (an edit, a combo box, a check box, a
// button) that the grid moves over the current cell while it is edited; every other cell
// is drawn by that editor's drawing operation from the value the grid asks for. The grid
// owns no cell data: a derived grid supplies values, buffers and states and may validate
// and react to every change through the virtual operations.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Dc.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/controls/Controls.h"

// GridColumn stores a TGrid pointer before TGrid is defined, so the name has to be declared first.
class TGrid;
class TGEdit;
class TGComboBox;
class TGCheckBox;
class TGButton;

// Cell states that GetCellState answers.
enum CellState : int32_t {
    // GetCellState returns a plain int and SetDefaultCellState takes one, so the compiler does not
    // stop a value outside 0 to 3. The states from csReadOnly up are the ones that are never
    // activated; keep that split if a state is added.
    csNormal = 0,    // drawn with the editor's full look, editable
    csPlain = 1,     // drawn as text or box only, editable
    csReadOnly = 2,  // drawn as in 1, never activated
    csBlank = 3,     // painted in the background colour, never activated
};

// Style bits of the grid (its constructor's style).
namespace GridStyle {
// Each style is a single bit, so styles are combined with the or operator: kVScroll, kTitles and
// kRowHeader together give 0x000D. The values fill bits 0 to 15, so a further style has to start
// at 0x10000, which still fits the 32-bit type.
inline constexpr uint32_t kVScroll = 0x0001;
inline constexpr uint32_t kHScroll = 0x0002;
inline constexpr uint32_t kTitles = 0x0004;
inline constexpr uint32_t kRowHeader = 0x0008;
inline constexpr uint32_t kAutoHideHScroll = 0x0010;
inline constexpr uint32_t kAutoHideVScroll = 0x0020;
inline constexpr uint32_t kDisableHScroll = 0x0040;
inline constexpr uint32_t kDisableVScroll = 0x0080;
inline constexpr uint32_t kCentredTitles = 0x0100;
inline constexpr uint32_t kRowMoving = 0x0200;
inline constexpr uint32_t kColumnResizing = 0x0400;
inline constexpr uint32_t kFitWidth = 0x0800;
inline constexpr uint32_t kSingleSelection = 0x1000;
inline constexpr uint32_t kMultipleSelection = 0x2000;
inline constexpr uint32_t kPlainCursor = 0x4000;
inline constexpr uint32_t kFitRows = 0x8000;
}  // namespace GridStyle

// Column kinds, from the editor's class.
enum GridColumnKind : uint32_t {
    // The numbers matter, because IsEditKind tests for 0 and for the unbroken run from 5 to 9. A
    // new kind numbered 10 or more is not an edit kind until that test is widened.
    gkEdit = 0,
    gkStatic = 1,
    gkComboBox = 2,
    gkButton = 3,
    gkCheckBox = 4,
    gkDateEdit = 5,
    gkTimeEdit = 6,
    gkDoubleEdit = 7,
    gkLongEdit = 8,
    gkShortEdit = 9,
};

// A growable array of bits (the rows selected in multiple selection).
class TBitField {
public:
    TBitField(int32_t bits, int32_t quantum);
    virtual ~TBitField();
    TBitField(const TBitField&) = delete;
    TBitField& operator=(const TBitField&) = delete;

    // Being const, Test cannot call Grow, so asking about a bit never enlarges the array.
    bool Test(int32_t bit) const;
    bool Clear(int32_t bit);
    bool Set(int32_t bit);
    bool Toggle(int32_t bit);
    // The next bit equal to value (1 or 0), from bit 0 or after the last one found; -1 at the end.
    int32_t FindFirst(int value);
    // The search position lives in the object, not with the caller. With bits 2 and 5 set,
    // FindFirst(1) gives 2, FindNext(1) gives 5 and the next FindNext(1) gives -1. A second search
    // started inside a running one moves the same position, so finish one before starting another.
    int32_t FindNext(int value);
    int32_t Capacity() const { return m_capacity; }

private:
    void Grow(int32_t bit);
    int32_t Find(int value);

    // The pointer does not know how long its array is, so m_wordCount has to change together with
    // it whenever the array is replaced.
    std::unique_ptr<uint32_t[]> m_words;
    int32_t m_capacity = 0;
    int32_t m_wordCount = 0;
    int32_t m_iterWord = 0;
    int32_t m_iterBit = 0;
    int32_t m_quantum = 1;
};

struct GridColumn {
    TGrid* owner = nullptr;
    // The record does not own the editor. RemoveColumn takes a separate flag for destroying it, so
    // an editor window can outlive its column.
    TWindow* editor = nullptr;
    // The links do not own their neighbours; the records belong to TGrid::m_columnRecords. A
    // record has to be unlinked on both sides before it is freed, or a walk along the list reaches
    // freed memory.
    GridColumn* next = nullptr;
    GridColumn* previous = nullptr;
    int32_t left = 0;
    int32_t width = 0;
    int32_t hiddenWidth = 0;  // a hidden column's width before hiding; -1 for one added hidden and not laid out
    int32_t alignment = 0;
    uint32_t kind = gkEdit;
    std::u16string title;
    std::unique_ptr<TFont> font;

    // Any nonzero value means hidden, so -1 counts just as a saved width of 80 does. Showing a
    // column again has to put hiddenWidth back to 0, or the column goes on being reported as
    // hidden.
    bool IsHidden() const { return hiddenWidth != 0; }
    bool IsStatic() const { return kind == gkStatic; }
    // gkDoubleEdit is 7, inside 5 to 9, and passes; gkComboBox is 2, neither 0 nor in the run, and
    // fails. A static column fails too, although it shows text.
    bool IsEditKind() const { return kind == gkEdit || (kind >= gkDateEdit && kind <= gkShortEdit); }
    int Id() const;
};

// The date formats and language text base of the grid's date columns, read at start-up.
struct GridDateFormats {
    std::u16string shortDate;
    std::u16string longDate;
    // A record that nothing has filled in has empty formats and 20300 in both text bases.
    int32_t textBase = 20300;
    int32_t textBaseCopy = 20300;
};
const GridDateFormats& TheGridDateFormats();
// The process-wide new-look flag (always set on this platform once the library is started).
bool GridNewLook();
// Start-up step: date formats from the profile's "intl" section, and the new-look flag.
void InitGridLibrary();

class TGrid : public TControl {
public:
    class Client;
    class Title;
    class VerticalBar;
    class VScroll;
    class HScroll;

    // While this constructor runs, virtual calls stay in TGrid and do not reach the derived grid,
    // and the three pure operations must not be called at all. Work that needs cell values or
    // derived hooks has to wait until the object is complete.
    TGrid(TWindow* parent, int id, int enterMode, int tabMode, int rowHeaderLook, int rows, uint32_t style,
          TModule* module = nullptr);
    ~TGrid() override;

    std::u16string GetClassName() const override { return u"TGrid32"; }
    bool Create() override;
    bool CanClose() override;

    // ---- the table's operations (hooks for derived grids) ----
    virtual void RowSelectionChanged(int row, bool selected);
    // Default arguments come from the static type used in the call, not from the override that
    // runs. An override should repeat the same defaults, or a call through TGrid and one through
    // the derived type will pass different values.
    virtual void AddColumn(TWindow* editor, const char16_t* title, int alignment = 0, bool hidden = false);
    // The colours and the brush are passed by reference, so an override answers by writing to
    // them. The brush pointer is read after the override returns, so it must not point to a local
    // object.
    virtual bool GetCellColors(int row, int columnId, bool forEditor, TColor& background, TColor& text, TBrush*& brush);
    virtual void ResizeColumn(GridColumn* column, int delta, int minimumWidth);
    virtual void SetColumnTitle(int columnId, const char16_t* text);
    virtual int RowAtY(int y);
    virtual TColor GetColor(int index);
    // The result is a bare pointer, so an override has to return text that outlives the call; the
    // buffer of a local string would be gone by the time the caller reads it.
    virtual const char16_t* GetColumnTitle(int columnId);
    virtual void GoToRow(int row, bool activateEditor);
    virtual void FirstColumn();
    virtual void LastColumn();
    virtual bool NextColumn();
    virtual bool PrevColumn();
    virtual bool ShrinkToColumns();
    virtual void MoveRowBy(int delta, bool activateEditor);
    virtual void RedrawVisibleRows();
    virtual void RedrawCell(int row, int columnId);
    virtual void RedrawRow(int row);
    virtual void ResetPosition();
    virtual void RemoveColumn(GridColumn* column, bool destroyEditor);
    virtual void RemoveColumnById(int columnId, bool destroyEditor);
    virtual bool SelectRow(int row, UINT keyFlags);
    virtual void SetFont(TFont* font);
    virtual void SetColumnFont(int columnId, const char16_t* face, int height, int weight, int italic);
    virtual void SetCellFontDescription(const char16_t* face, int height, int weight, int italic);
    virtual void SetRowHeight(int height);
    virtual void SetRowCount(int count);
    virtual void SetRowsInUse(int count);
    virtual void SetDefaultCellState(int state);
    virtual void MoveRow(int from, int to);
    virtual void TitleClicked(GridColumn* column);
    virtual void TitleReleased(GridColumn* column);
    virtual void CellChanged(int row, int columnId, const void* value);
    virtual bool ValidateCell(int row, int columnId, const void* value);
    virtual bool DeleteRow(int row);
    virtual bool InsertRow(int row);
    virtual bool CanLeaveRow(int row);
    virtual void CurrentRowChanged(int newRow, int oldRow);
    virtual void VisibleRowsChanged(int first, int last);
    // These three have no default, so a grid can be created only from a class that implements
    // them. The pointers carry neither type nor size: the derived grid has to use the data layout
    // that the column's editor expects, and the compiler cannot check it.
    virtual void* GetCellBuffer(int row, int columnId) = 0;
    virtual void SetCellValue(int row, int columnId, const void* value) = 0;
    virtual const void* GetCellValue(int row, int columnId) = 0;
    virtual void LayoutAddedColumn(GridColumn* column);
    virtual bool FinishCreation();
    virtual bool CanLeaveColumn(GridColumn* column);
    virtual void ArrangeChildren(int width, int height, UINT positionFlags);
    virtual void UpdateHScrollBar();
    virtual void ResetEditorModified(TWindow* editor);
    virtual void DrawCornerBox(TDC& dc, const TRect& rect);
    virtual void ActivateNearestEditor(GridColumn* column);
    virtual TFont* GetColumnFont(int columnId);
    virtual bool HasHScroll();
    virtual bool HasVScroll();
    virtual bool HandleKey(UINT virtualKey, int repeat);
    virtual void EditorLostFocus(TWindow* editor, HWND gettingFocus, bool commit);
    virtual void EditorGotFocus(TWindow* editor, HWND losingFocus);
    virtual void ScrollHorizontally(int dx);
    virtual void ScrollToX(int x);
    virtual void MouseEvent(UINT keyFlags, const TPoint& point, UINT message, bool fromCellsWindow);
    virtual bool SetCursorAt(const TPoint& point);
    virtual void UpdateHScrollRange();
    virtual void SetHeaderFontDescription(const char16_t* face, int height, int weight, int italic);
    virtual void CreateHeaderFont();
    virtual void SetRowHeaderWidth(int characters);
    virtual void SetVisibleRows(int count);
    virtual bool CommitCell(int row);
    // The row is passed by reference, so an override can change the caller's row number as well as
    // answer yes or no.
    virtual bool CanAddRow(int& row);
    virtual int GetCellState(int row, int columnId);
    // The key hooks share one parameter list. Control and shift are both bool, so arguments given
    // in the wrong order still compile.
    virtual bool OnDeleteKey(bool control, bool shift, int repeat);
    virtual bool OnDownKey(bool control, bool shift, int repeat);
    virtual bool OnEndKey(bool control, bool shift, int repeat);
    virtual bool OnEscapeKey(bool control, bool shift, int repeat);
    virtual bool OnHomeKey(bool control, bool shift, int repeat);
    virtual bool OnInsertKey(bool control, bool shift, int repeat);
    virtual bool OnLeftKey(bool control, bool shift, int repeat);
    virtual bool OnPageDownKey(bool control, bool shift, int repeat);
    virtual bool OnPageUpKey(bool control, bool shift, int repeat);
    virtual bool OnReturnKey(bool control, bool shift, int repeat);
    virtual bool OnRightKey(bool control, bool shift, int repeat);
    virtual bool OnTabKey(bool control, bool shift, int repeat);
    virtual bool OnUpKey(bool control, bool shift, int repeat);

    // ---- for derived grids and owners ----
    void ApplyFontToColumns();
    GridColumn* ColumnAtPoint(const TPoint& point) const;
    GridColumn* FindColumnByWindow(HWND window) const;
    GridColumn* FindColumnById(int columnId) const;
    void SetColumnWidth(int columnId, int width);
    bool IsRowSelected(int row) const;
    int GetSelectedRow();
    void ClearSelection();

    // ---- state, read by the editors and by tests ----
    int GetCurrentRow() const { return m_topRow + m_cursorOffset; }
    int GetTopRow() const { return m_topRow; }
    int GetCursorOffset() const { return m_cursorOffset; }
    int GetVisibleRows() const { return m_visibleRows; }
    int GetRowHeight() const { return m_rowHeight; }
    int GetRowsInUse() const { return m_rowsInUse; }
    int GetDeclaredRowCount() const { return m_declaredRows; }
    int GetCellsWidth() const { return m_cellsWidth; }
    int GetCellsHeight() const { return m_cellsHeight; }
    int GetColumnsWidth() const { return m_columnsWidth; }
    int GetTitleHeight() const { return m_titleHeight; }
    int GetRowHeaderWidth() const { return m_rowHeaderWidth; }
    int GetSelectionMode() const { return m_selectionMode; }
    int GetHorizontalOffset() const { return m_horizontalOffset; }
    int GetAnchorRow() const { return m_anchorRow; }
    bool HasNoEditorColumns() const { return m_noEditorColumns; }
    bool IsCreated() const { return m_created; }
    // Title is only declared at this point, so a body that looks into it cannot be written inline
    // here.
    bool IsTitleShown() const;
    GridColumn* GetFirstColumn() const { return m_firstColumn; }
    GridColumn* GetCurrentColumn() const { return m_currentColumn; }
    TColor GetBackgroundColor() const { return m_backgroundColor; }
    TColor GetSelectionBackground() const { return m_selectionBackground; }
    TColor GetSelectionTextColor() const { return m_selectionText; }
    TColor GetGridLineColor() const { return m_gridLineColor; }
    // The grid keeps ownership and the result is null while no font has been set. A pointer kept
    // by a caller is left dangling when the grid replaces its font.
    TFont* GetGridFont() const { return m_gridFont.get(); }
    Client* GetClient() const { return m_client; }
    Title* GetTitle() const { return m_title; }
    VerticalBar* GetRowHeader() const { return m_rowHeader; }
    VScroll* GetVScroll() const { return m_vScroll; }
    HScroll* GetHScroll() const { return m_hScroll; }
    // The check-box images the editors draw with, loaded once and kept by the grid.
    const TBitmap& SystemCheckBoxes();
    // Both references lead to bitmaps held inside the grid, so they must not be used after the
    // grid is destroyed.
    const TBitmap& NewLookCheckBox(HINSTANCE module);

    // Painting of the cells window, the title and the row header (GridPaint.cpp).
    void PaintCells(TDC& dc, const TRect& paint);
    void PaintTitle(TDC& dc, const TRect& paint);
    void PaintRowHeader(TDC& dc, const TRect& paint);
    // WM_CTLCOLOR of an editor reaching the cells window.
    LRESULT EditorColors(HWND control, TDC* drawing);
    void TitleMouse(UINT message, UINT keyFlags, const TPoint& point);
    bool TitleCursor();
    void RowHeaderMouse(UINT message, UINT keyFlags, const TPoint& point);
    void CellsFocus(bool gained, HWND other);
    // The vertical scroll bar's keys while the focus rests on it.
    bool ScrollBarKey(UINT key, int repeat);

    // The bevel helpers are static and use no grid state, so an editor can draw with them from
    // just a device context.
    static void DrawBevelFrame(TDC& dc, int left, int top, int right, int bottom, int count, TColor first, TColor second);
    static void DrawBevelRect(TDC& dc, const TRect& rect, int count, TColor first, TColor second);

protected:
    // The order differs from the constructor's: rows comes first here but after rowHeaderLook
    // there. Since these are all int, passing them on in the constructor's order compiles and
    // silently turns the enter mode into the row count.
    void Init(int rows, int enterMode, int tabMode, int rowHeaderLook, uint32_t style);
    bool ActivateEditor(GridColumn* column);
    void ShowEditor(GridColumn* column);
    void HideEditor(GridColumn* column);
    void Paint(TDC& dc, bool erase, TRect& rect) override;
    void SetupWindow() override;
    LRESULT DefaultProcessing(UINT msg, WPARAM wParam, LPARAM lParam) override;

    LRESULT EvCommand(UINT id, HWND control, UINT notifyCode) override;
    // The focus and position handlers are not overrides; the response table declared below ties
    // them to their window messages. Windows may give a null handle for the other window, for
    // instance when the focus moves to or from another program.
    void EvSetFocus(HWND lost);
    void EvKillFocus(HWND gets);
    void EvWindowPosChanged(const WINDOWPOS& pos);
    DECLARE_RESPONSE_TABLE(TGrid);

private:
    // Nested classes can reach the private members of TGrid in any case, VerticalBar included. The
    // reverse does not hold: TGrid sees the private members of Title and VerticalBar only because
    // those two name it as a friend, and Client, VScroll and HScroll do not.
    friend class Client;
    friend class Title;
    friend class VScroll;
    friend class HScroll;
    bool EditorChanged(TWindow* editor);
    // The constness shows the direction: TransferOut writes the editor's content to the buffer,
    // and TransferIn reads a value for the editor. No size is passed, so the buffer has to be
    // large enough for whatever that editor writes.
    void TransferOut(TWindow* editor, void* buffer);
    void TransferIn(TWindow* editor, const void* value);
    int TitleHeightFor() const;
    int RowHeaderWidthFor() const;
    void ResizeToSelf();
    void SetVRange();
    void PostFocusToVScroll();
    int EditorWidth(TWindow* editor) const;
    int EditorHeight(TWindow* editor) const;
    GridColumn* TitleResizeHit(int x) const;
    void ClearEditors();
    TFont* FontForColumn(GridColumn* column);

    Title* m_title = nullptr;
    GridColumn* m_firstColumn = nullptr;
    GridColumn* m_lastColumn = nullptr;
    GridColumn* m_currentColumn = nullptr;
    bool m_created = false;
    bool m_rowMoving = false;
    bool m_centredTitles = false;
    bool m_disableHBar = false;
    bool m_disableVBar = false;
    bool m_autoHideHBar = false;
    bool m_autoHideVBar = false;
    bool m_vBarHidden = false;
    bool m_hBarHidden = false;
    bool m_columnResizing = false;
    bool m_activating = false;
    bool m_fitWidth = false;
    bool m_fitRows = false;
    // Starts true because a new grid has no columns at all.
    bool m_noEditorColumns = true;
    int32_t m_rowHeight = 0;
    int32_t m_topRow = 0;
    // Counted from m_topRow, not from the start of the table: top row 10 and offset 3 make row 13
    // current. Scrolling that changes m_topRow alone therefore also changes the current row, so
    // both have to be adjusted together to keep the cursor on the same row.
    int32_t m_cursorOffset = 0;
    int32_t m_visibleRows = 0;
    // Rows count from 0, so -1 stands for no row, here and in m_selectedRow.
    int32_t m_anchorRow = -1;
    int32_t m_declaredRows = 0;
    int32_t m_rowsInUse = 0;
    int32_t m_horizontalOffset = 0;
    int32_t m_selectedRow = -1;
    int32_t m_columnsWidth = 0;
    int32_t m_cellsWidth = 0;
    int32_t m_cellsHeight = 0;
    int32_t m_titleHeight = 0;
    int32_t m_rowHeaderWidth = 0;
    int32_t m_vBarWidth = 0;
    int32_t m_hBarHeight = 0;
    // Null until a bit field is made, so code has to know that one exists before it tests or sets
    // a row in it.
    std::unique_ptr<TBitField> m_selection;
    uint32_t m_plainCursor = 0;
    VScroll* m_vScroll = nullptr;
    HScroll* m_hScroll = nullptr;
    VerticalBar* m_rowHeader = nullptr;
    Client* m_client = nullptr;
    TColor m_gridLineColor = TColor(RGB(128, 128, 128));  // gray
    TColor m_backgroundColor;
    TColor m_selectionBackground;
    TColor m_selectionText;
    int32_t m_enterMode = 0;
    int32_t m_tabMode = 0;
    int32_t m_rowHeaderLook = 0;
    int32_t m_defaultCellState = 0;
    int32_t m_selectionMode = 0;
    std::unique_ptr<TFont> m_gridFont;
    std::unique_ptr<TFont> m_headerFont;
    TBitmap m_systemCheckBoxes;
    TBitmap m_newLookCheckBox;
    std::unique_ptr<LOGFONTW> m_cellFontDescription;
    std::unique_ptr<LOGFONTW> m_headerFontDescription;
    TBrush m_buttonFaceBrush;
    TBrush m_selectionBrush;
    // Holding each record by pointer keeps its address fixed when the vector grows, so the list
    // links and m_currentColumn survive the adding of a column. Removing a record frees it, so
    // m_currentColumn and the title's m_resizeColumn must not still point to it.
    std::vector<std::unique_ptr<GridColumn>> m_columnRecords;
    // Declared last, so it is destroyed first once the destructor body has finished: the windows
    // held here go before the column records, brushes, bitmaps and fonts declared above. Moving
    // this member up would let those windows outlive things they may still use.
    std::vector<std::unique_ptr<TWindow>> m_children;
};

// The cells window: the editors are its children.
class TGrid::Client : public TControl {
public:
    explicit Client(TGrid* grid);
    std::u16string GetClassName() const override { return u"TGrid::Client32"; }
    bool Create() override;

protected:
    void Paint(TDC& dc, bool erase, TRect& rect) override;
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
    // Windows sends a control's notifications to its parent. The editors are children of this
    // window, so their notifications arrive here first and not at the grid.
    LRESULT EvCommand(UINT id, HWND control, UINT notifyCode) override;

private:
    // Not owned, and without a default value, so the constructor has to set it before the first
    // message is handled.
    TGrid* m_grid;
};

class TGrid::Title : public TControl {
public:
    Title(TGrid* grid, bool visible);
    std::u16string GetClassName() const override { return u"TGrid::Title32"; }
    bool Create() override;
    bool IsShown() const { return m_visible; }

protected:
    void Paint(TDC& dc, bool erase, TRect& rect) override;
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

private:
    friend class TGrid;
    // A resize runs over several mouse messages, from press to release, so its state has to live
    // in the object between calls.
    bool m_resizing = false;
    bool m_editorWasVisible = false;
    bool m_visible = false;
    int32_t m_lastX = 0;
    GridColumn* m_resizeColumn = nullptr;
    TGrid* m_grid;
};

// The row header.
class TGrid::VerticalBar : public TControl {
public:
    explicit VerticalBar(TGrid* grid);
    std::u16string GetClassName() const override { return u"TGrid::VerticalBar32"; }
    bool Create() override;

protected:
    void Paint(TDC& dc, bool erase, TRect& rect) override;
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

private:
    friend class TGrid;
    TGrid* m_grid;
    bool m_numberedRows = true;
    // A width in characters, not pixels; the grid keeps its own row header width in
    // m_rowHeaderWidth.
    int32_t m_characters = 4;
};

class TGrid::VScroll : public TScrollBar {
public:
    explicit VScroll(TGrid* grid);
    bool Create() override;
    // Range and position scaled to the 16-bit limit of a scroll bar.
    void SetGridRange(int minimum, int maximum);
    void SetGridPosition(int position);
    int GetScale() const { return m_scale; }
    int GetRangeMaximum() const { return m_maximum; }
    // HScroll has no such override, so handling messages ahead of dispatch is particular to the
    // vertical bar.
    bool PreProcessMsg(MSG& msg) override;

    void SBLineUp() override;
    void SBLineDown() override;
    void SBPageUp() override;
    void SBPageDown() override;
    void SBThumbPosition(int thumbPos) override;
    void SBThumbTrack(int thumbPos) override;
    void SBTop() override;
    void SBBottom() override;

private:
    int32_t m_minimum = 0;
    int32_t m_maximum = 100;
    // At the starting factor of 1, bar positions and grid positions are the same. Sixteen bits
    // reach no further than 65535, so a table of 100000 rows cannot be matched one to one, and
    // code that reads a position from the bar has to allow for this factor.
    int32_t m_scale = 1;
    TGrid* m_grid;
};

class TGrid::HScroll : public TScrollBar {
public:
    explicit HScroll(TGrid* grid);
    bool Create() override;

    void SBLineUp() override;
    void SBLineDown() override;
    void SBPageUp() override;
    void SBPageDown() override;
    void SBThumbPosition(int thumbPos) override;
    void SBThumbTrack(int thumbPos) override;
    void SBTop() override;
    void SBBottom() override;

private:
    // This bar keeps no range or scale of its own, unlike VScroll; the horizontal offset is held
    // by the grid.
    TGrid* m_grid;
};
