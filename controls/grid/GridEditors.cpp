/*
 * Implements the controls that edit grid cells in place and also paint the cells of their column
 * that are not being edited. A control works as an ordinary one until SetGrid gives it a grid;
 * from then on it offers navigation keys to that grid first and reports left and right button
 * messages to it before acting itself. The edit, combo box and check box also report focus
 * changes: on gaining focus they note a baseline, and later input is measured against it to decide
 * whether the cell changed. PaintCell works from a passed value, not from the control's content,
 * so one control can serve a whole column.
 */
#include "controls/grid/GridEditors.h"

#include <algorithm>
#include <vector>

#include "platform/ui/gdi/Frames.h"

namespace {

// The id by which PaintCell finds the combo's child edit, whose formatting rectangle it borrows.
constexpr int kComboEditId = 1001;
// Counted in UTF-16 units. The current and the remembered text are both cut here, so a difference
// beyond the first 255 units does not count as a change.
constexpr size_t kComboTextLimit = 255;
constexpr int kCheckImageGap = 4;
constexpr int kSystemCheckImageGap = 5;

TColor SysColour(int index) { return TColor(GetSysColor(index)); }

// Left and right buttons only; moves, the wheel and the middle button stay with the editor.
bool IsEditorButtonMessage(UINT msg)
{
    return msg == WM_LBUTTONDOWN || msg == WM_LBUTTONUP || msg == WM_LBUTTONDBLCLK || msg == WM_RBUTTONDOWN ||
           msg == WM_RBUTTONUP || msg == WM_RBUTTONDBLCLK;
}

// An editor's button message, told to its grid in cells coordinates before the editor acts.
void ForwardMouse(TGrid* grid, HWND editor, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (!grid || !grid->GetClient() || !IsEditorButtonMessage(msg))
        return;
    // The coordinates are signed 16-bit values: with the mouse captured, a release left of the
    // editor may carry 0xFFFB, which must become -5 and not 65531.
    POINT at{int16_t(LOWORD(DWORD(lParam))), int16_t(HIWORD(DWORD(lParam)))};
    MapWindowPoints(editor, *grid->GetClient(), &at, 1);
    grid->MouseEvent(UINT(wParam), TPoint(at.x, at.y), msg, false);
}

// The colours of a cell that is not being edited.
void CellColours(TGrid* grid, const TRect& rect, int columnId, TColor& background, TColor& text)
{
    if (!grid)
        return;
    // The row is found from the top of the rectangle, so callers must pass the cell's rectangle in
    // the coordinates that RowAtY takes. Selection wins over any colours set for the single cell.
    int row = grid->RowAtY(rect.top);
    if (grid->IsRowSelected(row)) {
        background = grid->GetSelectionBackground();
        text = grid->GetSelectionTextColor();
        return;
    }
    TColor b, t;
    TBrush* brush = nullptr;
    // When the grid has no colours for this cell, background and text are left untouched. Callers
    // must therefore fill both with their defaults before the call.
    if (grid->GetCellColors(row, columnId, false, b, t, brush))
        background = b, text = t;
}

bool InKeys(UINT key, std::initializer_list<UINT> keys) { return std::find(keys.begin(), keys.end(), key) != keys.end(); }

// The low word of lParam is the key's repeat count. A message made with lParam 0 still counts as
// one press.
int Repeat(const MSG& msg) { return std::max(1, int(LOWORD(DWORD(msg.lParam)))); }

bool IsDialogKey(UINT key) { return key == VK_TAB || key == VK_RETURN || key == VK_ESCAPE; }

// The editor's WM_GETDLGCODE: every key, except one its grid has just declined (so that the
// dialog gets it: the default button's Enter, for example).
LRESULT EditorDialogCode(LRESULT base, UINT& declinedKey, LPARAM lParam)
{
    auto* msg = reinterpret_cast<const MSG*>(lParam);
    // The note works once. After a declined Enter (13), the next query about a message with wParam
    // 13 gets the control's own code and clears the note; the query after that asks for all keys
    // again. lParam may be null when the query is not about a particular message.
    if (msg && declinedKey && msg->wParam == declinedKey) {
        declinedKey = 0;
        return base;
    }
    return base | DLGC_WANTALLKEYS;
}

// The grid's part in a key: true when the grid took it; a declined dialog key is noted.
bool OfferKey(TGrid* grid, const MSG& msg, UINT& declinedKey)
{
    UINT key = UINT(msg.wParam);
    if (grid->HandleKey(key, Repeat(msg)))
        return true;
    // Any other declined key clears the note, so an older Tab, Enter or Esc cannot affect a later
    // WM_GETDLGCODE.
    declinedKey = IsDialogKey(key) ? key : 0;
    return false;
}

void DrawCaption(TDC& dc, const std::u16string& caption, const TRect& area)
{
    // The area can be empty or inverted when the cell is narrower than the check picture and its
    // gap.
    if (caption.empty() || area.right <= area.left)
        return;
    dc.SetBkMode(TRANSPARENT);
    dc.DrawText(caption.c_str(), -1, area, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
}

}  // namespace

// ---- TGEdit ------------------------------------------------------------------------

TGEdit::TGEdit(TWindow* parent, int resourceId, UINT textLimit, TModule* module)
    : TWindow(parent, nullptr, module), TEdit(parent, resourceId, textLimit, module)
{
    // Init is virtual, but a call from a constructor runs this class's version; an override in a
    // derived class is not reached from here.
    Init();
}

TGEdit::TGEdit(TWindow* parent, int id, const char16_t* text, int x, int y, int w, int h, UINT textLimit,
               TModule* module)
    : TWindow(parent, text, module), TEdit(parent, id, text, x, y, w, h, textLimit, false, module)
{
    Init();
}

TGEdit::~TGEdit() = default;

void TGEdit::Init()
{
    // Two backgrounds are kept: one for the live edit and one for cells painted by PaintCell. With
    // the new look only the painted cells take the button face colour, so the cell being edited
    // stands out.
    m_backgroundColor = m_cellBackgroundColor = SysColour(COLOR_WINDOW);
    m_textColor = SysColour(COLOR_WINDOWTEXT);
    if (GridNewLook())
        m_cellBackgroundColor = SysColour(COLOR_BTNFACE);
    m_brush = TBrush(m_backgroundColor);
}

// The brush stays owned by the control; the caller gets a pointer to the member and must not
// delete it. The member is assigned anew by SetColors and Init.
TBrush* TGEdit::CtlColor(TDC& dc)
{
    dc.SetTextColor(m_textColor);
    dc.SetBkColor(m_backgroundColor);
    return &m_brush;
}

void TGEdit::SetColors(TColor text, TColor background)
{
    m_textColor = text;
    // An explicit colour ends the difference between the live edit and the painted cells that Init
    // may have set up.
    m_backgroundColor = m_cellBackgroundColor = background;
    m_brush = TBrush(background);
}

bool TGEdit::Create()
{
    // The requested size is kept for Width and Height, which go on returning it even if the window
    // is resized later.
    m_creationWidth = Attr.W;
    m_creationHeight = Attr.H;
    if (!TEdit::Create())
        return false;
    // The grid is told only after the window exists; a failed creation returns before this.
    if (m_grid)
        m_grid->FinishCreation();
    return true;
}

void TGEdit::PaintCell(TDC& dc, const TRect& rect, const char16_t* text, int alignment)
{
    TColor background = m_cellBackgroundColor, ink = m_textColor;
    CellColours(m_grid, rect, GetId(), background, ink);
    dc.FillRect(rect, TBrush(background));
    if (!text || !*text)
        return;
    TRect format;
    // The live edit's formatting rectangle is used so that the text does not shift when a cell
    // changes between painted and edited. Its left margin serves on both sides: with format
    // (1,1,81,17) and a cell (100,40,200,60) the area is (101,41,199,57).
    if (GetHandle())
        GetRect(format);
    TRect area(rect.left + format.left, rect.top + format.top, rect.right - format.left, rect.top + format.top + format.Height());
    // A formatting rectangle without width or height is no use, so the text is inset by 2 pixels
    // instead.
    if (format.Width() <= 0 || format.Height() <= 0)
        area = TRect(rect.left + 2, rect.top + 2, rect.right - 2, rect.bottom - 2);
    dc.SetTextColor(ink);
    dc.SetBkColor(background);
    dc.SetBkMode(TRANSPARENT);
    UINT align = alignment == 1 ? DT_CENTER : alignment == 2 ? DT_RIGHT : DT_LEFT;
    dc.DrawText(text, -1, area, align | DT_NOPREFIX | DT_WORDBREAK);
}

bool TGEdit::PreProcessMsg(MSG& msg)
{
    // Left and Right are not in the list: they move the caret within the text. The listed keys
    // reach the edit only when the grid declines them.
    if (m_grid && msg.message == WM_KEYDOWN &&
        InKeys(UINT(msg.wParam), {VK_TAB, VK_RETURN, VK_ESCAPE, VK_PRIOR, VK_NEXT, VK_END, VK_HOME, VK_UP, VK_DOWN,
                                  VK_INSERT, VK_DELETE})) {
        if (OfferKey(m_grid, msg, m_declinedKey))
            return true;
        // A multi-line edit of a dialog would keep the Esc: the dialog is cancelled.
        if (msg.wParam == VK_ESCAPE && (Attr.Style & ES_MULTILINE))
            if (auto* dialog = dynamic_cast<TDialog*>(GetParentO() ? m_grid->GetParentO() : nullptr)) {
                dialog->SendMessage(WM_COMMAND, MAKEWPARAM(WORD(IDCANCEL), BN_CLICKED), 0);
                return true;
            }
    }
    return TEdit::PreProcessMsg(msg);
}

LRESULT TGEdit::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (!m_grid)
        return TEdit::WindowProc(msg, wParam, lParam);
    switch (msg) {
    case WM_SETFOCUS:
        // The flag is cleared before the grid is told, so that modification left from earlier
        // editing is not taken for a change, and again afterwards, so that the text put in for
        // this cell becomes the baseline. Only what the user types after that makes IsModified
        // true at WM_KILLFOCUS.
        ClearModify();
        m_grid->EditorGotFocus(this, reinterpret_cast<HWND>(wParam));
        SetSelection(0, -1);
        ClearModify();
        return TEdit::WindowProc(msg, wParam, lParam);
    case WM_KILLFOCUS: {
        LRESULT result = TEdit::WindowProc(msg, wParam, lParam);
        // For WM_KILLFOCUS wParam is the window that receives the focus, and it may be null.
        HWND gets = reinterpret_cast<HWND>(wParam);
        bool commit = false;
        if (IsModified()) {
            // The size that Transfer reports is doubled and 2 is added, so the buffer has room for
            // a terminator even when the reported size is 0.
            std::vector<char16_t> text(size_t(Transfer(nullptr, tdSizeData)) * 2 + 2, 0);
            GetText(text.data(), int(text.size()));
            // Validation runs before EditorLostFocus, while the current row is still asked for as
            // the edited one. commit is true only for modified text that the grid accepted.
            commit = m_grid->ValidateCell(m_grid->GetCurrentRow(), GetId(), text.data());
        }
        m_grid->EditorLostFocus(this, gets, commit);
        // The edit's own validator complains only when the focus goes to a window that is no
        // column of this grid; moving between cells raises no message here.
        GridColumn* next = m_grid->FindColumnByWindow(gets);
        if (!next && !IsValid(false))
            ValidatorError();
        return result;
    }
    case WM_GETDLGCODE:
        return EditorDialogCode(TEdit::WindowProc(msg, wParam, lParam), m_declinedKey, lParam);
    default:
        // The grid hears the button first, and the edit then handles the same message as usual.
        ForwardMouse(m_grid, GetHandle(), msg, wParam, lParam);
        return TEdit::WindowProc(msg, wParam, lParam);
    }
}

// ---- TGComboBox --------------------------------------------------------------------

TGComboBox::TGComboBox(TWindow* parent, int resourceId, UINT textLimit, TModule* module)
    : TWindow(parent, nullptr, module), TComboBox(parent, resourceId, textLimit, module)
{
    Init();
}

TGComboBox::TGComboBox(TWindow* parent, int id, int x, int y, int w, int h, DWORD style, UINT textLimit, TModule* module)
    : TWindow(parent, nullptr, module), TComboBox(parent, id, x, y, w, h, style, textLimit, module)
{
    Init();
}

TGComboBox::~TGComboBox() = default;

void TGComboBox::Init()
{
    m_backgroundColor = m_cellBackgroundColor = SysColour(COLOR_WINDOW);
    m_textColor = SysColour(COLOR_WINDOWTEXT);
    if (GridNewLook())
        m_cellBackgroundColor = SysColour(COLOR_BTNFACE);
    m_listSelectionBackground = SysColour(COLOR_HIGHLIGHT);
    m_listSelectionText = SysColour(COLOR_HIGHLIGHTTEXT);
    // During construction m_grid is still null, so the system highlight colours stand. The grid's
    // selection colours are taken only when Init runs again after SetGrid.
    if (m_grid) {
        m_listSelectionBackground = m_grid->GetSelectionBackground();
        m_listSelectionText = m_grid->GetSelectionTextColor();
    }
    m_brush = TBrush(m_backgroundColor);
}

TBrush* TGComboBox::CtlColor(TDC& dc)
{
    dc.SetTextColor(m_textColor);
    dc.SetBkColor(m_backgroundColor);
    return &m_brush;
}

void TGComboBox::SetColors(TColor text, TColor background)
{
    m_textColor = text;
    m_backgroundColor = m_cellBackgroundColor = background;
    m_brush = TBrush(background);
}

bool TGComboBox::Create()
{
    m_creationWidth = Attr.W;
    m_creationHeight = Attr.H;
    if (!TComboBox::Create())
        return false;
    // The list drops as a separate window here: the editor is as high as its row.
    m_fullHeight = Height();
    if (m_grid)
        m_grid->FinishCreation();
    return true;
}

std::u16string TGComboBox::TextOfControl() const
{
    std::u16string text = GetText();
    if (text.size() > kComboTextLimit)
        text.resize(kComboTextLimit);
    return text;
}

bool TGComboBox::HasChanged() const
{
    // A drop-down list has no free text, so its index tells everything. With an edit part the text
    // is compared, since typing can change it without selecting an item.
    if (IsDropDownList())
        return GetSelIndex() != m_rememberedIndex;
    return TextOfControl() != m_rememberedText;
}

void TGComboBox::Remember()
{
    // For a drop-down list the remembered text is left alone, because HasChanged looks only at its
    // index.
    if (!IsDropDownList())
        m_rememberedText = TextOfControl();
    m_rememberedIndex = GetSelIndex();
}

int TGComboBox::Height() const
{
    DWORD style = Attr.Style;
    bool ownerDrawn = style & (CBS_OWNERDRAWFIXED | CBS_OWNERDRAWVARIABLE);
    TFont* font = m_grid ? m_grid->GetColumnFont(GetId()) : nullptr;
    // Without a window or a column font, or when owner-drawn, the height comes from the dialog
    // base unit. For a base height of 16 that is 16*5/4 = 20, or 16*3/2 = 24 when owner-drawn,
    // less 1 without the new look.
    if (!GetHandle() || !font || ownerDrawn) {
        int n = ownerDrawn ? 3 : 5;
        return MulDiv(HIWORD(DWORD(GetDialogBaseUnits())), n, n - 1) - (GridNewLook() ? 0 : 1);
    }
    TScreenDC dc;
    dc.SelectObject(*font);
    TEXTMETRICW metrics{};
    dc.GetTextMetrics(metrics);
    int h = metrics.tmHeight;
    // The room for the border grows in steps with the font: a text height of 16 gets 8 more, which
    // makes 24, or 25 with the new look.
    int extra = h <= 7 ? 5 : h <= 11 ? 6 : h <= 15 ? 7 : h <= 19 ? 8 : 9;
    return h + extra + (GridNewLook() ? 1 : 0);
}

std::u16string TGComboBox::GetCurrentText() const
{
    int index = GetSelIndex();
    return index >= 0 ? GetString(index) : GetText();
}

void TGComboBox::OnCloseUp()
{
    // A choice is stored as soon as the list closes, without waiting for the focus to leave.
    // Closing the list with the text unchanged writes nothing.
    if (m_grid && TextOfControl() != m_rememberedText) {
        int row = m_grid->GetCurrentRow();
        // The buffer comes from the grid and is not freed here; null means that nothing is stored.
        // The order matters: the control fills the buffer, the grid validates it, and only an
        // accepted value is set and then announced through CellChanged. The remembered text moves
        // on only in that case.
        if (void* buffer = m_grid->GetCellBuffer(row, GetId())) {
            Transfer(buffer, tdGetData);
            if (m_grid->ValidateCell(row, GetId(), buffer)) {
                m_grid->SetCellValue(row, GetId(), buffer);
                m_grid->CellChanged(row, GetId(), buffer);
                m_rememberedText = TextOfControl();
            }
        }
    }
    m_rememberedIndex = GetSelIndex();
}

void TGComboBox::OnSetFocusNotify()
{
    m_rememberedText = TextOfControl();
    m_rememberedIndex = GetSelIndex();
    if (m_grid)
        m_grid->EditorGotFocus(this, nullptr);
}

void TGComboBox::OnKillFocusNotify()
{
    if (m_grid)
        m_grid->EditorLostFocus(this, nullptr, false);
}

bool TGComboBox::PreProcessMsg(MSG& msg)
{
    if (m_grid && msg.message == WM_KEYDOWN) {
        UINT key = UINT(msg.wParam);
        // These keys are offered to the grid even while the list is dropped. The paging and arrow
        // keys go to it only while the list is closed, since in an open list they move the
        // selection.
        bool always = InKeys(key, {VK_TAB, VK_RETURN, VK_ESCAPE, VK_INSERT, VK_DELETE});
        bool listKey = InKeys(key, {VK_PRIOR, VK_NEXT, VK_END, VK_HOME, VK_UP, VK_DOWN});
        if ((always || (listKey && !GetDroppedState())) && OfferKey(m_grid, msg, m_declinedKey))
            return true;
    }
    return TComboBox::PreProcessMsg(msg);
}

LRESULT TGComboBox::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (!m_grid)
        return TComboBox::WindowProc(msg, wParam, lParam);
    switch (msg) {
    case WM_SETFOCUS:
        m_grid->EditorGotFocus(this, reinterpret_cast<HWND>(wParam));
        // What the cell gave the combo is what a change is measured against.
        m_rememberedText = TextOfControl();
        m_rememberedIndex = GetSelIndex();
        return TComboBox::WindowProc(msg, wParam, lParam);
    case WM_KILLFOCUS:
        // The grid is told before the base class handles the message, the reverse of the order in
        // TGEdit.
        m_grid->EditorLostFocus(this, reinterpret_cast<HWND>(wParam), false);
        return TComboBox::WindowProc(msg, wParam, lParam);
    case WM_GETDLGCODE:
        return EditorDialogCode(TComboBox::WindowProc(msg, wParam, lParam), m_declinedKey, lParam);
    default:
        ForwardMouse(m_grid, GetHandle(), msg, wParam, lParam);
        return TComboBox::WindowProc(msg, wParam, lParam);
    }
}

void TGComboBox::PaintCell(TDC& dc, const TRect& rect, const void* value, int)
{
    const auto* data = static_cast<const TComboBoxData*>(value);
    std::u16string text = data ? data->GetSelection() : std::u16string();
    // Without a grid the cell is painted as a normal one.
    int row = m_grid ? m_grid->RowAtY(rect.top) : 0;
    int state = m_grid ? m_grid->GetCellState(row, GetId()) : csNormal;
    TColor background = m_cellBackgroundColor, ink = m_textColor;
    CellColours(m_grid, rect, GetId(), background, ink);
    TBrush ground(background);
    dc.SetTextColor(ink);
    dc.SetBkColor(background);
    dc.SetBkMode(TRANSPARENT);
    constexpr UINT kLine = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX;
    // Plain and read-only cells show just the text, with no arrow that would suggest a choice.
    if (state == csPlain || state == csReadOnly) {
        dc.FillRect(rect, ground);
        dc.DrawText(text.c_str(), -1, rect, kLine);
        return;
    }
    // A cell in any remaining state is left entirely unpainted, background included.
    if (state != csNormal)
        return;
    TRect r = rect;
    int rowHeight = Height();
    // In a row taller than the combo, the strip below is filled and the combo is drawn at the top:
    // for a row of 30 and a Height of 24, the lower 6 pixels are plain background.
    if (rowHeight < r.Height()) {
        dc.FillRect(TRect(r.left, r.top + rowHeight, r.right, r.bottom), ground);
        r.bottom = r.top + rowHeight;
    }
    int average = LOWORD(DWORD(GetDialogBaseUnits()));
    // With an average character width of 8 the arrow takes the last 17 pixels and the text part
    // ends 16 from the right. They overlap by one pixel, so the arrow has to be drawn after the
    // fill.
    TRect arrow(r.right - 2 * average - 1, r.top, r.right, r.bottom);
    TRect textPart(r.left, r.top, r.right - 2 * average, r.bottom);
    dc.FillRect(textPart, ground);
    // A combo with an edit part keeps one more character width free before the arrow. That strip
    // is already filled and merely gets no text.
    if (!IsDropDownList())
        textPart.right -= average;
    DrawFrameControl(dc, arrow, DFC_SCROLL, DFCS_SCROLLDOWN);
    TRect area(textPart.left + 3, textPart.top + 2, textPart.right - 3, textPart.bottom - 2);
    if (!IsDropDownList())
        if (auto* edit = dynamic_cast<TEdit*>(ChildWithId(kComboEditId))) {
            TRect format;
            edit->GetRect(format);
            area = TRect(textPart.left + format.left, textPart.top + format.top, textPart.right - format.left,
                         textPart.top + format.top + format.Height());
        }
    dc.SetTextColor(ink);
    dc.DrawText(text.c_str(), -1, area, kLine);
}

void TGComboBox::MeasureItem(MEASUREITEMSTRUCT& info) { info.itemHeight = HIWORD(DWORD(GetDialogBaseUnits())); }

void TGComboBox::DrawItem(DRAWITEMSTRUCT& info)
{
    // An item number of 0xFFFFFFFF, which is -1 as an int, means there is no item to draw, as in
    // an empty list.
    if (!info.hDC || int(info.itemID) < 0)
        return;
    TDC& dc = *info.hDC;
    bool selected = info.itemState & ODS_SELECTED;
    TRect r(info.rcItem);
    dc.FillRect(r, TBrush(selected ? m_listSelectionBackground : m_backgroundColor));
    bool enabled = !(info.itemState & ODS_DISABLED);
    // A selected but disabled item keeps the selection background and takes the ordinary text
    // colour.
    dc.SetTextColor(selected && enabled ? m_listSelectionText : m_textColor);
    dc.SetBkMode(TRANSPARENT);
    std::u16string text = GetString(int(info.itemID));
    dc.DrawText(text.c_str(), -1, r, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
}

// ---- TGCheckBox --------------------------------------------------------------------

TGCheckBox::TGCheckBox(TWindow* parent, int resourceId, TGroupBox* group, TModule* module)
    : TWindow(parent, nullptr, module), TCheckBox(parent, resourceId, group, module)
{
    Init();
}

TGCheckBox::TGCheckBox(TWindow* parent, int id, const char16_t* title, int x, int y, int w, int h, TGroupBox* group,
                       TModule* module)
    : TWindow(parent, title, module), TCheckBox(parent, id, title, x, y, w, h, group, module)
{
    Init();
}

TGCheckBox::~TGCheckBox() = default;

void TGCheckBox::Init()
{
    bool buttonLook = GridNewLook();
    // Unlike the edit and the combo, the check box has a single background, used both for the live
    // control and for painted cells.
    m_backgroundColor = SysColour(buttonLook ? COLOR_BTNFACE : COLOR_WINDOW);
    m_textColor = SysColour(buttonLook ? COLOR_BTNTEXT : COLOR_WINDOWTEXT);
    m_brush = TBrush(m_backgroundColor);
}

TBrush* TGCheckBox::CtlColor(TDC& dc)
{
    dc.SetTextColor(m_textColor);
    dc.SetBkColor(m_backgroundColor);
    return &m_brush;
}

void TGCheckBox::SetColors(TColor text, TColor background)
{
    m_textColor = text;
    m_backgroundColor = background;
    m_brush = TBrush(background);
}

bool TGCheckBox::Create()
{
    m_creationWidth = Attr.W;
    m_creationHeight = Attr.H;
    if (!TCheckBox::Create())
        return false;
    if (m_grid)
        m_grid->FinishCreation();
    return true;
}

bool TGCheckBox::PreProcessMsg(MSG& msg)
{
    // Left and Right are offered too, because a check box has no caret that would need them.
    if (m_grid && msg.message == WM_KEYDOWN &&
        InKeys(UINT(msg.wParam), {VK_TAB, VK_RETURN, VK_ESCAPE, VK_PRIOR, VK_NEXT, VK_END, VK_HOME, VK_LEFT, VK_UP,
                                  VK_RIGHT, VK_DOWN, VK_INSERT, VK_DELETE}) &&
        OfferKey(m_grid, msg, m_declinedKey))
        return true;
    return TCheckBox::PreProcessMsg(msg);
}

LRESULT TGCheckBox::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (!m_grid)
        return TCheckBox::WindowProc(msg, wParam, lParam);
    switch (msg) {
    case WM_SETFOCUS:
        m_grid->EditorGotFocus(this, reinterpret_cast<HWND>(wParam));
        // The state is noted after the grid has been told, so that what it put into the control
        // for this cell is the baseline.
        Remember();
        return TCheckBox::WindowProc(msg, wParam, lParam);
    case WM_KILLFOCUS: {
        bool commit = false;
        // HasChanged compares only zero with non-zero, so going from state 1 to state 2 is no
        // change. The value passed for validation is a single byte, the same form that PaintCell
        // reads.
        if (HasChanged()) {
            BYTE state = BYTE(GetCheck());
            commit = m_grid->ValidateCell(m_grid->GetCurrentRow(), GetId(), &state);
        }
        m_grid->EditorLostFocus(this, reinterpret_cast<HWND>(wParam), commit);
        // The new baseline is taken only after the change test and the report to the grid; taken
        // earlier, it would hide the change.
        Remember();
        return TCheckBox::WindowProc(msg, wParam, lParam);
    }
    case WM_GETDLGCODE:
        return EditorDialogCode(TCheckBox::WindowProc(msg, wParam, lParam), m_declinedKey, lParam);
    default:
        ForwardMouse(m_grid, GetHandle(), msg, wParam, lParam);
        return TCheckBox::WindowProc(msg, wParam, lParam);
    }
}

void TGCheckBox::PaintCell(TDC& dc, const TRect& rect, const void* value, int alignment)
{
    // A null value is drawn as unchecked.
    bool checked = value && static_cast<const BYTE*>(value)[0] != 0;
    int row = m_grid ? m_grid->RowAtY(rect.top) : 0;
    int state = m_grid ? m_grid->GetCellState(row, GetId()) : csNormal;
    TColor background = m_backgroundColor, ink = m_textColor;
    CellColours(m_grid, rect, GetId(), background, ink);
    dc.FillRect(rect, TBrush(background));
    // The check pictures belong to the grid, so without one only the background is painted. A
    // picture that is not OK ends the painting in the same way, caption included.
    if (!m_grid)
        return;
    const TBitmap* images = nullptr;
    int imageWidth = 0, imageHeight = 0, sourceX = 0, gap = kCheckImageGap;
    int x = rect.left;
    if (GridNewLook() && state == csNormal) {
        images = &m_grid->NewLookCheckBox(GetModule() ? GetModule()->GetHandle() : nullptr);
        if (!images->IsOK())
            return;
        // Two pictures stand side by side here, unchecked and then checked.
        imageWidth = images->Width() / 2;
        imageHeight = images->Height();
        sourceX = checked ? imageWidth : 0;
        if (alignment == 1)
            x += (rect.Width() - imageWidth) / 2;
    } else {
        images = &m_grid->SystemCheckBoxes();
        if (!images->IsOK())
            return;
        // This sheet has 4 columns and 3 rows, of which the first two pictures of the top row are
        // used. A sheet of 52 by 39 gives 13 by 13 pictures, the checked one starting at x = 13.
        imageWidth = images->Width() / 4;
        imageHeight = images->Height() / 3;
        sourceX = checked ? imageWidth : 0;
        gap = kSystemCheckImageGap;
        if (alignment == 1)
            x += (rect.Width() - imageWidth) / 2;
        else if (alignment != 0)
            x = rect.right - imageWidth;
    }
    int y = rect.top + (rect.Height() - imageHeight) / 2;
    TMemoryDC source(*images);
    dc.BitBlt(x, y, imageWidth, imageHeight, source, sourceX, 0, SRCCOPY);
    // The caption goes to the right of the box for alignment 0 and to its left otherwise. With the
    // 13-wide system picture in a cell from 100 to 200, alignment 0 gives a caption from 118 to
    // 200; alignment 2 puts the box at 187 and the caption from 101 to 182.
    TRect caption = alignment != 0 ? TRect(rect.left + 1, rect.top, x - gap, rect.bottom)
                                   : TRect(x + imageWidth + gap, rect.top, rect.right, rect.bottom);
    dc.SetTextColor(ink);
    DrawCaption(dc, GetCaption(), caption);
}

// ---- TGButton ----------------------------------------------------------------------

TGButton::TGButton(TWindow* parent, int resourceId, TModule* module)
    : TWindow(parent, nullptr, module), TStdControl(parent, resourceId, module)
{
}

TGButton::TGButton(TWindow* parent, int id, const char16_t* text, int x, int y, int w, int h, TModule* module)
    : TWindow(parent, text, module), TStdControl(parent, id, text, x, y, w, h, module)
{
}

bool TGButton::Create()
{
    m_creationWidth = Attr.W;
    m_creationHeight = Attr.H;
    if (!TStdControl::Create())
        return false;
    if (m_grid)
        m_grid->FinishCreation();
    return true;
}

UINT TGButton::Transfer(void* buffer, TTransferDirection direction)
{
    constexpr UINT kCaptionLimit = 256;
    if (direction == tdSetData && buffer)
        SetCaption(static_cast<const char16_t*>(buffer));
    if (direction == tdGetData && buffer) {
        // At most 255 units are copied, which leaves the last of the 256 for the terminator. A
        // receiving buffer must have room for the full 256.
        std::u16string caption = GetCaption().substr(0, kCaptionLimit - 1);
        auto* out = static_cast<char16_t*>(buffer);
        std::copy(caption.begin(), caption.end(), out);
        out[caption.size()] = 0;
    }
    // The size in bytes, 512, is returned for every direction, so a call with a null buffer just
    // asks for it.
    return kCaptionLimit * UINT(sizeof(char16_t));
}

LRESULT TGButton::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam)
{
    // No test for a grid is needed, since ForwardMouse returns at once without one. Focus changes
    // are not reported to the grid by this class.
    ForwardMouse(m_grid, GetHandle(), msg, wParam, lParam);
    return TStdControl::WindowProc(msg, wParam, lParam);
}

void TGButton::PaintCell(TDC& dc, const TRect& rect, const void* value, int)
{
    TColor face = SysColour(COLOR_BTNFACE), ink = SysColour(COLOR_BTNTEXT);
    CellColours(m_grid, rect, GetId(), face, ink);
    dc.FillRect(rect, TBrush(face));
    TGrid::DrawBevelRect(dc, rect, 1, SysColour(COLOR_BTNHIGHLIGHT), SysColour(COLOR_BTNSHADOW));
    // A null value leaves a blank button face.
    if (const auto* text = static_cast<const char16_t*>(value)) {
        dc.SetTextColor(ink);
        dc.SetBkMode(TRANSPARENT);
        dc.DrawText(text, -1, rect, DT_SINGLELINE | DT_VCENTER | DT_CENTER | DT_NOPREFIX);
    }
}
