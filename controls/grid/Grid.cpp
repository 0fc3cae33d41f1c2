/*
 * Lays out and scrolls a grid whose columns are each backed by an editor control. AddColumn links
 * the columns into a list, and FinishCreation measures them and moves the editors into the client
 * area once all of them have windows. Changes of window size pass through ArrangeChildren, which
 * decides on the scroll bars, counts the visible rows and places the child windows. The current
 * row is m_topRow plus m_cursorOffset, while a column's left is relative to the scrolled client
 * area, so it has to move whenever m_horizontalOffset does.
 */
#include "controls/grid/Grid.h"

#include <algorithm>

#include "controls/grid/GridEditors.h"
#include "platform/kernel/Profile.h"
#include "platform/ui/gadgets/Gadgets.h"
#include "platform/ui/gdi/Pictures.h"
#include "platform/ui/gdi/WindowDc.h"

namespace {

constexpr DWORD kGridWindowStyle = 0x5401000B;
constexpr int kMinimumDragWidth = 8;
constexpr int kSelectionQuantum = 32;
constexpr int kDefaultSelectionBits = 128;
constexpr int kScrollLimit = 0x7FFF;
constexpr int kScaleDivisor = 32768;

struct LanguageBase {
    const char16_t* names[3];
    int32_t base;
};
// The names are in capitals because InitGridLibrary raises the profile's value before comparing. A
// language not listed here gets 20300, the same base as ENG.
constexpr LanguageBase kLanguageBases[] = {
    {{u"DEU", nullptr, nullptr}, 20600}, {{u"ENG", u"ENU", nullptr}, 20300},
    {{u"ESN", u"ESP", nullptr}, 20900}, {{u"FRA", u"FRB", u"FRC"}, 20500},
    {{u"ITA", nullptr, nullptr}, 20700}, {{u"NLD", nullptr, nullptr}, 20400},
    {{u"PTG", nullptr, nullptr}, 20800},
};

GridDateFormats g_dateFormats;
bool g_newLook = false;

// The size counts the terminator, so a size of 4 returns at most three characters.
std::u16string ProfileText(const char16_t* key, const char16_t* fallback, DWORD size)
{
    std::vector<char16_t> buffer(size, 0);
    GetProfileStringW(u"intl", key, fallback, buffer.data(), size);
    return std::u16string(buffer.data());
}

// The low word of the dialog base units is the average character width of the system font, in
// pixels.
int AverageCharWidth() { return LOWORD(DWORD(GetDialogBaseUnits())); }

}  // namespace

const GridDateFormats& TheGridDateFormats() { return g_dateFormats; }
bool GridNewLook() { return g_newLook; }

// Fills the globals that TheGridDateFormats and GridNewLook hand out, so it has to run before a
// grid relies on them.
void InitGridLibrary()
{
    g_dateFormats.shortDate = ProfileText(u"sShortDate", u"MM/dd/yyyy", 80);
    g_dateFormats.longDate = ProfileText(u"sLongDate", u"dddd, MM/dd/yyyy", 80);
    std::u16string language = ProfileText(u"sLanguage", u"Eng", 4);
    for (char16_t& c : language)
        if (c >= u'a' && c <= u'z')
            c = char16_t(c - u'a' + u'A');
    int32_t base = 20300;
    bool found = false;
    for (const LanguageBase& entry : kLanguageBases) {
        for (const char16_t* name : entry.names)
            if (name && language == name && !found) {
                base = entry.base;
                found = true;
            }
    }
    g_dateFormats.textBase = g_dateFormats.textBaseCopy = base;
    // The system here is always newer than the old looks: the new look is always on.
    g_newLook = true;
}

// ---- TBitField ---------------------------------------------------------------------

TBitField::TBitField(int32_t bits, int32_t quantum) : m_quantum(std::max(1, quantum))
{
    if (bits < 0)
        return;
    // Bits are rounded up to words and words to a whole quantum: 100 bits need 4 words, which a
    // quantum of 32 raises to 32 words, a capacity of 1024 bits.
    int32_t words = (bits + 31) / 32;
    m_wordCount = m_quantum * ((words + m_quantum - 1) / m_quantum);
    // The array starts zeroed, so every bit is clear, and it has at least one word even for a
    // field of no bits.
    m_words = std::make_unique<uint32_t[]>(size_t(std::max(1, m_wordCount)));
    m_capacity = m_wordCount * 32;
}

TBitField::~TBitField() = default;

bool TBitField::Test(int32_t bit) const
{
    // A bit outside the capacity reads as clear, without growing the field.
    if (bit < 0 || bit >= m_capacity)
        return false;
    return (m_words[size_t(bit / 32)] >> (bit % 32)) & 1u;
}

// Makes room for a bit and keeps the old ones; the added words are zero. With a quantum of 32, bit
// 1024 needs 33 words and gets 64. Callers turn away negative bits first.
void TBitField::Grow(int32_t bit)
{
    if (bit < m_capacity)
        return;
    int32_t words = bit / 32 + 1;
    int32_t count = m_quantum * ((words + m_quantum - 1) / m_quantum);
    auto grown = std::make_unique<uint32_t[]>(size_t(count));
    for (int32_t i = 0; i < m_wordCount; ++i)
        grown[size_t(i)] = m_words[size_t(i)];
    m_words = std::move(grown);
    m_wordCount = count;
    m_capacity = count * 32;
}

// Like Set and Toggle, returns the new state of the bit; a negative bit is ignored and gives
// false.
bool TBitField::Clear(int32_t bit)
{
    if (bit < 0)
        return false;
    Grow(bit);
    m_words[size_t(bit / 32)] &= ~(1u << (bit % 32));
    return false;
}

bool TBitField::Set(int32_t bit)
{
    if (bit < 0)
        return false;
    Grow(bit);
    m_words[size_t(bit / 32)] |= 1u << (bit % 32);
    return true;
}

bool TBitField::Toggle(int32_t bit)
{
    if (bit < 0)
        return false;
    Grow(bit);
    m_words[size_t(bit / 32)] ^= 1u << (bit % 32);
    return Test(bit);
}

// Goes on from m_iterWord and m_iterBit and leaves them just past the bit it found, so a field
// supports one search at a time. Gives -1 at the end. A search for clear bits runs to the
// capacity, which may lie beyond the number of bits first asked for.
int32_t TBitField::Find(int value)
{
    // A word made up wholly of the other value can be passed over: zero when looking for set bits,
    // all ones when looking for clear ones.
    uint32_t skip = value ? 0u : ~0u;
    while (m_iterWord < m_wordCount) {
        uint32_t word = m_words[size_t(m_iterWord)];
        // The skip advances only the word, so it is limited to words not yet begun; a started word
        // is finished bit by bit.
        if (m_iterBit == 0 && word == skip) {
            ++m_iterWord;
            continue;
        }
        for (; m_iterBit < 32; ++m_iterBit)
            if (((word >> m_iterBit) & 1u) == uint32_t(value ? 1 : 0)) {
                int32_t found = m_iterWord * 32 + m_iterBit;
                ++m_iterBit;
                // A hit on the last bit moves to the next word, which keeps m_iterBit within 0 to
                // 31: after bit 63 the search resumes at word 2, bit 0.
                if (m_iterBit == 32)
                    m_iterBit = 0, ++m_iterWord;
                return found;
            }
        m_iterBit = 0;
        ++m_iterWord;
    }
    return -1;
}

// Restarts the search; FindNext continues it and must be given the same value to list one kind of
// bit.
int32_t TBitField::FindFirst(int value)
{
    m_iterWord = 0;
    m_iterBit = 0;
    return Find(value);
}

int32_t TBitField::FindNext(int value) { return Find(value); }

// ---- columns -----------------------------------------------------------------------

int GridColumn::Id() const { return editor ? editor->Attr.Id : 0; }

// ---- construction ------------------------------------------------------------------

DEFINE_RESPONSE_TABLE1(TGrid, TControl)
    EV_WM_SETFOCUS,
    EV_WM_KILLFOCUS,
    EV_WM_WINDOWPOSCHANGED,
END_RESPONSE_TABLE;

TGrid::TGrid(TWindow* parent, int id, int enterMode, int tabMode, int rowHeaderLook, int rows, uint32_t style,
             TModule* module)
    : TWindow(parent, nullptr, module), TControl(parent, id, nullptr, 0, 0, 0, 0, module)
{
    Attr.Style = kGridWindowStyle;
    Init(rows, enterMode, tabMode, rowHeaderLook, style);
}

TGrid::~TGrid()
{
    // The editors belong to the dialog (or to the owner that made them); the records go.
    m_columnRecords.clear();
}

// Turns the style bits into flags and makes the child objects. None of them has a window yet;
// FinishCreation creates those.
void TGrid::Init(int rows, int enterMode, int tabMode, int rowHeaderLook, uint32_t style)
{
    m_firstColumn = m_lastColumn = m_currentColumn = nullptr;
    m_declaredRows = rows;
    // A negative count declares an open-ended grid, which starts with no rows in use.
    m_rowsInUse = std::max(0, rows);
    m_enterMode = enterMode;
    m_tabMode = tabMode;
    m_rowHeaderLook = rowHeaderLook;
    m_backgroundColor = TColor(GetSysColor(COLOR_WINDOW));
    m_selectionBackground = TColor(GetSysColor(COLOR_HIGHLIGHT));
    m_selectionText = TColor(GetSysColor(COLOR_HIGHLIGHTTEXT));
    style &= 0xFFFF;
    // Centred titles imply titles, so the test passed to the Title object below holds for either
    // flag.
    if (style & GridStyle::kCentredTitles)
        style |= GridStyle::kTitles;
    m_autoHideHBar = style & GridStyle::kAutoHideHScroll;
    m_autoHideVBar = style & GridStyle::kAutoHideVScroll;
    m_disableHBar = style & GridStyle::kDisableHScroll;
    m_disableVBar = style & GridStyle::kDisableVScroll;
    m_centredTitles = style & GridStyle::kCentredTitles;
    m_rowMoving = style & GridStyle::kRowMoving;
    m_columnResizing = style & GridStyle::kColumnResizing;
    m_fitWidth = style & GridStyle::kFitWidth;
    m_fitRows = style & GridStyle::kFitRows;
    m_plainCursor = style & GridStyle::kPlainCursor;
    // Single selection wins when both flags are given. It is mode 3 and needs only m_selectedRow,
    // while mode 2 keeps one bit per row.
    if (style & GridStyle::kSingleSelection)
        m_selectionMode = 3;
    else if (style & GridStyle::kMultipleSelection)
        m_selectionMode = 2;
    // Without a declared row count the field starts from 128 bits; it grows by itself when a later
    // row is set.
    if (m_selectionMode == 2)
        m_selection = std::make_unique<TBitField>(m_declaredRows > 0 ? m_declaredRows : kDefaultSelectionBits,
                                                  kSelectionQuantum);

    // m_children owns the parts, and its order is the order in which FinishCreation creates their
    // windows. The plain pointers such as m_client only refer into it.
    auto client = std::make_unique<Client>(this);
    m_client = client.get();
    m_children.push_back(std::move(client));
    if (style & GridStyle::kVScroll) {
        auto bar = std::make_unique<VScroll>(this);
        m_vScroll = bar.get();
        m_children.push_back(std::move(bar));
        m_vBarWidth = GetSystemMetrics(SM_CXVSCROLL);
    }
    if (style & GridStyle::kHScroll) {
        auto bar = std::make_unique<HScroll>(this);
        m_hScroll = bar.get();
        m_children.push_back(std::move(bar));
        m_hBarHeight = GetSystemMetrics(SM_CYHSCROLL);
    }
    if (style & GridStyle::kRowHeader) {
        auto header = std::make_unique<VerticalBar>(this);
        m_rowHeader = header.get();
        m_children.push_back(std::move(header));
    }
    auto title = std::make_unique<Title>(this, (style & GridStyle::kTitles) != 0);
    m_title = title.get();
    m_children.push_back(std::move(title));

    TFont gui = DefaultGuiFont();
    m_cellFontDescription = std::make_unique<LOGFONTW>();
    *m_cellFontDescription = LOGFONTW{};
    // One place stays free for the terminator, which the zeroed record supplies.
    std::u16string face = gui.Face().substr(0, LF_FACESIZE - 1);
    std::copy(face.begin(), face.end(), m_cellFontDescription->lfFaceName);
    TScreenDC screen;
    // Nine points at the screen's resolution: 12 pixels at 96 DPI. A positive height asks for the
    // cell height, not the character height.
    m_cellFontDescription->lfHeight = MulDiv(screen.GetDeviceCaps(LOGPIXELSY), 9, 72);
    m_cellFontDescription->lfWeight = 700;
    m_buttonFaceBrush = TBrush(TColor(GetSysColor(COLOR_BTNFACE)));
}

bool TGrid::Create()
{
    Attr.Style = kGridWindowStyle;  // whatever the template asked for
    if (!TControl::Create())
        return false;
    // Some editors may still lack a window, and then the columns are not laid out yet; a later
    // call completes the work. The result is therefore not treated as a failure.
    FinishCreation();
    return true;
}

void TGrid::SetupWindow() { TControl::SetupWindow(); }

bool TGrid::CanClose()
{
    // The column is asked first, so its refusal leaves the cell uncommitted.
    if (m_currentColumn)
        return CanLeaveColumn(m_currentColumn) && CommitCell(GetCurrentRow());
    return CommitCell(GetCurrentRow());
}

bool TGrid::IsTitleShown() const { return m_title && m_title->IsShown(); }

// The known editor kinds report their own width; any other window gives the width in its
// attributes. EditorHeight works the same way.
int TGrid::EditorWidth(TWindow* editor) const
{
    if (auto* e = dynamic_cast<TGEdit*>(editor))
        return e->Width();
    if (auto* c = dynamic_cast<TGComboBox*>(editor))
        return c->Width();
    if (auto* c = dynamic_cast<TGCheckBox*>(editor))
        return c->Width();
    if (auto* b = dynamic_cast<TGButton*>(editor))
        return b->Width();
    return editor->Attr.W;
}

int TGrid::EditorHeight(TWindow* editor) const
{
    if (auto* e = dynamic_cast<TGEdit*>(editor))
        return e->Height();
    if (auto* c = dynamic_cast<TGComboBox*>(editor))
        return c->Height();
    if (auto* c = dynamic_cast<TGCheckBox*>(editor))
        return c->Height();
    if (auto* b = dynamic_cast<TGButton*>(editor))
        return b->Height();
    return editor->Attr.H;
}

// Repeats the layout at the present size, for changes that alter the room needed by columns or
// bars. It does nothing before the window exists.
void TGrid::ResizeToSelf()
{
    if (!GetHandle())
        return;
    TRect r = GetWindowRect();
    SetWindowPos(nullptr, 0, 0, r.Width(), r.Height(), SWP_NOMOVE | SWP_NOZORDER);
    // The same size is no change to the window system: arrange for it here.
    ArrangeChildren(r.Width(), r.Height(), SWP_NOMOVE);
}

void TGrid::SetVRange()
{
    if (!m_vScroll)
        return;
    // An open-ended grid gets a range about a ninth longer than the rows in use, so the thumb can
    // go past them: 90 rows give a maximum of 101. A fixed grid of 90 rows ends at 89.
    int maximum = m_declaredRows < 0 ? m_rowsInUse * 10 / 9 + 1 : m_declaredRows - 1;
    m_vScroll->SetGridRange(0, maximum);
}

// Can be called repeatedly and even from within itself, since the scroll bars call it from their
// own Create. The handle test keeps a child from being created twice, and m_created lets the
// layout below run only once.
bool TGrid::FinishCreation()
{
    if (GetHandle())
        for (auto& child : m_children)
            if (!child->GetHandle())
                child->Create();
    if (m_created || !GetHandle())
        return false;
    // The widths and heights come from the editors, so one without a window puts off the whole
    // layout.
    for (GridColumn* c = m_firstColumn; c; c = c->next)
        if (!c->editor || !c->editor->GetHandle())
            return false;
    m_created = true;
    if (!m_gridFont) {
        SetFont(new TGadgetWindowFont());
        if (m_headerFontDescription)
            CreateHeaderFont();
    }
    m_columnsWidth = 0;
    int x = 0;
    for (GridColumn* c = m_firstColumn; c; c = c->next) {
        // The -1 left by AddColumn marks a column to be hidden. It is measured like the others,
        // then its width moves to hiddenWidth and is taken back from x, so the next column starts
        // where this one did.
        bool addedHidden = c->hiddenWidth == -1;
        c->hiddenWidth = 0;
        int height = EditorHeight(c->editor);
        // The tallest editor sets the row height, and SetRowHeight adds a pixel: from no height,
        // editors of 20, 18 and 24 give 21, no change, then 25.
        if (height >= m_rowHeight)
            SetRowHeight(height);
        c->width = EditorWidth(c->editor) + (c->kind == gkCheckBox ? 3 : 1);
        c->left = x;
        x += c->width;
        m_columnsWidth += c->width;
        // With the client area as parent, an editor shares the coordinate system of the columns'
        // left values.
        c->editor->SetParent(m_client);
        c->editor->Show(SW_HIDE);
        if (addedHidden) {
            for (GridColumn* n = c->next; n; n = n->next)
                n->left -= c->width;
            x -= c->width;
            m_columnsWidth -= c->width;
            c->hiddenWidth = c->width;
            c->width = 0;
        }
    }
    SetVRange();
    if (m_vScroll)
        m_vScroll->SetGridPosition(0);
    if (m_hScroll) {
        m_hScroll->LineMagnitude = AverageCharWidth();
        m_hScroll->SetPosition(0);
    }
    // The layout comes before the cursor, because ArrangeChildren works out how many rows are
    // visible.
    ResizeToSelf();
    FirstColumn();
    if (m_selectionMode == 3)
        m_selectedRow = 0;
    return true;
}

// Appends a column, before or after the grid's creation; before it, measuring is left to
// FinishCreation. The grid keeps the editor's pointer but does not delete it unless RemoveColumn
// is told to.
void TGrid::AddColumn(TWindow* editor, const char16_t* title, int alignment, bool hidden)
{
    if (!editor)
        return;
    auto record = std::make_unique<GridColumn>();
    GridColumn* c = record.get();
    m_columnRecords.push_back(std::move(record));
    c->owner = this;
    c->editor = editor;
    c->title = title ? title : u"";
    c->previous = m_lastColumn;
    if (m_lastColumn)
        m_lastColumn->next = c;
    else
        m_firstColumn = c;
    m_lastColumn = c;
    bool known = true;
    if (auto* e = dynamic_cast<TGEdit*>(editor)) {
        c->kind = gkEdit;
        e->SetGrid(this);
    } else if (auto* b = dynamic_cast<TGCheckBox*>(editor)) {
        c->kind = gkCheckBox;
        b->SetGrid(this);
    } else if (auto* g = dynamic_cast<TGButton*>(editor)) {
        c->kind = gkButton;
        g->SetGrid(this);
    } else if (auto* combo = dynamic_cast<TGComboBox*>(editor)) {
        c->kind = gkComboBox;
        combo->SetGrid(this);
    } else {
        // Any other window is treated as an edit column, but is not told of the grid and does not
        // clear m_noEditorColumns.
        c->kind = gkEdit;
        known = false;
    }
    if (known && !c->IsStatic())
        m_noEditorColumns = false;
    // A button column ignores the alignment asked for.
    c->alignment = c->kind == gkButton ? 1 : alignment;
    // The width is not known yet; -1 asks the layout step to measure the column and then hide it.
    if (hidden)
        c->hiddenWidth = -1;
    if (!m_created)
        return;
    LayoutAddedColumn(c);
    RedrawVisibleRows();
}

// Does for one late column what FinishCreation does for all. Its left allows for scrolling: with
// 300 pixels of columns scrolled by 40 it starts at 260.
void TGrid::LayoutAddedColumn(GridColumn* column)
{
    column->width = EditorWidth(column->editor) + (column->kind == gkCheckBox ? 3 : 1);
    column->left = m_columnsWidth - m_horizontalOffset;
    // A hidden column keeps its measured width aside and adds nothing to m_columnsWidth.
    if (column->hiddenWidth == -1) {
        column->hiddenWidth = column->width;
        column->width = 0;
    }
    m_columnsWidth += column->width;
    column->editor->SetParent(m_client);
    column->editor->Show(SW_HIDE);
    ResizeToSelf();
    UpdateHScrollBar();
}

// Closes the gap, unlinks the column and frees its record, so the caller's pointer is invalid
// afterwards. The editor is destroyed and deleted only when destroyEditor is true.
void TGrid::RemoveColumn(GridColumn* column, bool destroyEditor)
{
    if (!column)
        return;
    // A hidden column has no width in the layout, so there is no gap to close.
    if (!column->IsHidden()) {
        for (GridColumn* n = column->next; n; n = n->next)
            n->left -= column->width;
        m_columnsWidth -= column->width;
        UpdateHScrollBar();
        if (m_client && m_client->GetHandle()) {
            m_client->Invalidate();
            if (m_title && m_title->GetHandle())
                m_title->Invalidate();
        }
    }
    // The cursor passes to the next column, or to the previous one from the last; removing the
    // only column leaves it null.
    if (column == m_currentColumn)
        m_currentColumn = column->next ? column->next : column->previous;
    if (column->previous)
        column->previous->next = column->next;
    else
        m_firstColumn = column->next;
    if (column->next)
        column->next->previous = column->previous;
    else
        m_lastColumn = column->previous;
    // Asked while the editor and the record still exist.
    bool wasStatic = column->IsStatic();
    if (destroyEditor && column->editor) {
        column->editor->Destroy();
        delete column->editor;
    }
    // Only the loss of a non-static column can change the flag. With no columns left it becomes
    // true.
    if (!wasStatic) {
        bool allStatic = true;
        for (GridColumn* c = m_firstColumn; c; c = c->next)
            allStatic = allStatic && c->IsStatic();
        m_noEditorColumns = allStatic;
    }
    // The record goes last, as the steps above still read it.
    std::erase_if(m_columnRecords, [column](const std::unique_ptr<GridColumn>& r) { return r.get() == column; });
}

void TGrid::RemoveColumnById(int columnId, bool destroyEditor) { RemoveColumn(FindColumnById(columnId), destroyEditor); }

void TGrid::ResizeColumn(GridColumn* column, int delta, int minimumWidth)
{
    if (!column || column->IsHidden())
        return;
    // Shrinking stops at the minimum, and a column already below it stays as it is: with a minimum
    // of 8, width 20 and delta -15 give -12, while width 5 gives 0.
    if (delta < 0 && column->width + delta < minimumWidth)
        delta = std::min(0, minimumWidth - column->width);
    column->width += delta;
    for (GridColumn* n = column->next; n; n = n->next)
        n->left += delta;
    m_columnsWidth += delta;
    UpdateHScrollBar();
    if (delta == 0 || !GetHandle())
        return;
    // If the columns still reach the right edge, only the part behind the resized column shifts.
    // Otherwise the view scrolls back to close the gap: columns now 470 wide, cells 400 and an
    // offset of 100 give an offset of 70, and all columns move right by 30.
    if (m_columnsWidth - m_horizontalOffset >= m_cellsWidth) {
        // The width already includes delta, so subtracting it gives the old right edge, where the
        // pixels to be moved begin.
        TRect right(column->left + column->width - delta, 0, m_cellsWidth, m_cellsHeight);
        ScrollWindowEx(*m_client, delta, 0, &right, nullptr, nullptr, nullptr, SW_INVALIDATE | SW_ERASE);
    } else {
        int offset = std::max(0, m_columnsWidth - m_cellsWidth);
        int change = m_horizontalOffset - offset;
        for (GridColumn* c = m_firstColumn; c; c = c->next)
            c->left += change;
        m_horizontalOffset = offset;
        if (m_hScroll)
            m_hScroll->SetPosition(offset);
        if (change != 0) {
            TRect left(0, 0, column->left, m_cellsHeight);
            ScrollWindowEx(*m_client, change, 0, &left, nullptr, nullptr, nullptr, SW_INVALIDATE | SW_ERASE);
        }
    }
    m_client->Invalidate();
    if (m_title->GetHandle())
        m_title->Invalidate();
    m_title->UpdateWindow();
    m_client->UpdateWindow();
    // With kFitWidth the cell area is cut down to the columns, so equal widths can conceal spare
    // room in the window. The second test finds that room, and the new layout lets the cells widen
    // into it.
    if (m_fitWidth) {
        TRect r = GetWindowRect();
        int barWidth = m_vScroll && !m_vBarHidden ? m_vBarWidth : 0;
        if (m_columnsWidth < m_cellsWidth ||
            (m_columnsWidth == m_cellsWidth && m_rowHeaderWidth + m_cellsWidth + barWidth < r.Width())) {
            ArrangeChildren(r.Width(), r.Height(), SWP_NOMOVE);
            Invalidate();
        }
    }
}

void TGrid::SetColumnWidth(int columnId, int width)
{
    // The lower limit applies to shrinking only: asking a column of 50 for 3 gives 8.
    GridColumn* c = FindColumnById(columnId);
    if (c && c->width != width)
        ResizeColumn(c, width - c->width, kMinimumDragWidth);
}

// Takes the first font there is: the header font, its description, the grid font, then the cell
// description. Six pixels are added to its height, so 16 gives 22; without a visible title the
// height is 0.
int TGrid::TitleHeightFor() const
{
    if (!IsTitleShown())
        return 0;
    // Holds a font made just for measuring. It is declared before the screen context, so the
    // context that has it selected is destroyed first.
    std::unique_ptr<TFont> made;
    const TFont* font = m_headerFont.get();
    if (!font && m_headerFontDescription)
        font = (made = std::make_unique<TFont>(*m_headerFontDescription)).get();
    if (!font)
        font = m_gridFont.get();
    if (!font)
        font = (made = std::make_unique<TFont>(*m_cellFontDescription)).get();
    TScreenDC dc;
    dc.SelectObject(*font);
    TEXTMETRICW metrics{};
    dc.GetTextMetrics(metrics);
    return std::max(int(metrics.tmHeight) + 6, 10);
}

int TGrid::RowHeaderWidthFor() const
{
    if (!m_rowHeader)
        return 0;
    std::unique_ptr<TFont> made;
    const TFont* font = m_headerFont ? m_headerFont.get() : m_gridFont.get();
    if (!font && m_cellFontDescription)
        font = (made = std::make_unique<TFont>(*m_cellFontDescription)).get();
    if (!font)
        return 16;
    TScreenDC dc;
    dc.SelectObject(*font);
    TEXTMETRICW metrics{};
    dc.GetTextMetrics(metrics);
    // Room for the given number of average characters plus 8 pixels: four characters of 6 pixels
    // give 32. The width is never below 16.
    return std::max(m_rowHeader->m_characters * int(metrics.tmAveCharWidth) + 8, 16);
}

// Tells whether the bar takes up room. The answer depends on m_cellsWidth at the moment of the
// call, which is why ArrangeChildren asks again after changing the sizes.
bool TGrid::HasHScroll()
{
    return m_hScroll && (!m_autoHideHBar || m_columnsWidth > m_cellsWidth);
}

// Without a row height or a positive row count it cannot be told whether all rows fit, so the bar
// keeps its place.
bool TGrid::HasVScroll()
{
    return m_vScroll && (!m_autoHideVBar || m_rowHeight == 0 || m_declaredRows <= 0 ||
                         m_cellsHeight / m_rowHeight < m_declaredRows);
}

void TGrid::EvWindowPosChanged(const WINDOWPOS& pos)
{
    ArrangeChildren(pos.cx, pos.cy, pos.flags);
    DefaultProcessing(WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&pos));
}

// Measures the title and row header, takes off the bars, settles the visible rows and only then
// places the children, since each step uses the sizes left by the one before. It does nothing
// until there is a column.
void TGrid::ArrangeChildren(int width, int height, UINT flags)
{
    if (!m_firstColumn)
        return;
    int oldTop = m_topRow, oldVisible = m_visibleRows;
    m_titleHeight = TitleHeightFor();
    m_rowHeaderWidth = RowHeaderWidthFor();
    m_cellsWidth = width - m_rowHeaderWidth - 2;
    m_cellsHeight = height - m_titleHeight - 2;
    // Each bar takes room from the other's direction, so the second is tested after the first is
    // subtracted. Take 10 rows of 20 in a height of 205, with columns too wide: no vertical bar is
    // needed at first, but a horizontal bar of 16 leaves 189, room for 9 rows, and the vertical
    // bar is needed after all.
    if (HasVScroll()) {
        m_cellsWidth -= m_vBarWidth;
        if (HasHScroll())
            m_cellsHeight -= m_hBarHeight;
    } else if (HasHScroll()) {
        m_cellsHeight -= m_hBarHeight;
        if (HasVScroll())
            m_cellsWidth -= m_vBarWidth;
    }
    GridColumn* first = m_firstColumn;
    // A wider window can uncover space behind the last column. The argument is negative and
    // scrolls back by just that much: columns 500, offset 150 and cells 400 give -50.
    if (m_columnsWidth - m_horizontalOffset < m_cellsWidth && first->left < 1 && m_horizontalOffset > 0)
        ScrollHorizontally(m_columnsWidth - m_horizontalOffset - m_cellsWidth);
    // The bar's state is reconsidered only when the size may have changed. ResizeToSelf passes
    // SWP_NOMOVE alone, so it gets here too.
    if (!(flags & SWP_NOSIZE) && m_hScroll && m_hScroll->GetHandle()) {
        if (m_columnsWidth > m_cellsWidth) {
            if (m_hBarHidden) {
                m_hBarHidden = false;
                m_hScroll->Show(SW_SHOWNA);
            }
            m_hScroll->EnableWindow(true);
        } else {
            if (m_disableHBar)
                m_hScroll->EnableWindow(false);
            if (m_autoHideHBar && !m_hBarHidden) {
                m_hBarHidden = true;
                m_hScroll->Show(SW_HIDE);
            }
        }
    }
    // A window of no height, or a grid whose row height is unknown, keeps its row state.
    if (height != 0 && m_rowHeight != 0) {
        m_visibleRows = m_cellsHeight / m_rowHeight;
        // An open-ended grid never counts as fitting, so its vertical bar stays in use.
        bool allFit = m_declaredRows >= 0 && m_visibleRows >= m_declaredRows;
        if (m_vScroll && m_vScroll->GetHandle()) {
            if (!allFit) {
                if (m_vBarHidden) {
                    m_vBarHidden = false;
                    m_vScroll->Show(SW_SHOWNA);
                }
                m_vScroll->EnableWindow(true);
            } else {
                if (m_disableVBar)
                    m_vScroll->EnableWindow(false);
                if (m_autoHideVBar && !m_vBarHidden) {
                    m_vBarHidden = true;
                    m_vScroll->Show(SW_HIDE);
                }
            }
        }
        if (allFit && m_fitRows)
            m_visibleRows = m_declaredRows;
        m_visibleRows = std::max(1, m_visibleRows);
        if (m_visibleRows != oldVisible) {
            SetVisibleRows(m_visibleRows);
            // The current row is taken from the old top before both parts are reset. Going to row
            // 0 and then back lets GoToRow place it under the new number of visible rows.
            int oldCurrent = oldTop + m_cursorOffset;
            m_topRow = 0;
            m_cursorOffset = 0;
            GoToRow(0, true);
            if (oldCurrent != 0)
                GoToRow(oldCurrent, true);
        }
        // The cell area is cut to whole rows: a height of 205 with rows of 20 becomes 200.
        m_cellsHeight = m_visibleRows * m_rowHeight;
    }
    if (m_fitWidth)
        m_cellsWidth = std::min(m_cellsWidth, m_columnsWidth);
    constexpr UINT kPlace = SWP_NOZORDER | SWP_NOACTIVATE;
    m_client->SetWindowPos(nullptr, m_rowHeaderWidth, m_titleHeight, m_cellsWidth - 1, m_cellsHeight, kPlace);
    if (m_rowHeader)
        m_rowHeader->SetWindowPos(nullptr, 0, m_titleHeight, m_rowHeaderWidth, m_cellsHeight, kPlace);
    m_title->SetWindowPos(nullptr, m_rowHeaderWidth, 0, m_cellsWidth - 1, m_titleHeight, kPlace);
    m_title->Show(m_titleHeight < 1 ? SW_HIDE : SW_SHOWNA);
    if (m_vScroll && !m_vBarHidden)
        m_vScroll->SetWindowPos(nullptr, m_cellsWidth + m_rowHeaderWidth - 1, m_titleHeight, m_vBarWidth, m_cellsHeight,
                                kPlace);
    if (m_hScroll && !m_hBarHidden) {
        m_hScroll->SetWindowPos(nullptr, m_rowHeaderWidth, m_cellsHeight + m_titleHeight, m_cellsWidth - 1,
                                m_hBarHeight, kPlace);
        UpdateHScrollRange();
    }
    // Reported after the children have their new places, and only if the top row or the row count
    // differs from its value on entry.
    if (m_topRow != oldTop || m_visibleRows != oldVisible)
        VisibleRowsChanged(m_topRow, m_topRow + m_visibleRows - 1);
}

void TGrid::UpdateHScrollBar()
{
    if (m_hScroll && m_hScroll->GetHandle()) {
        bool wider = m_columnsWidth > m_cellsWidth;
        // Equality means that the bar is in the wrong state: hidden while the columns are too
        // wide, or shown while they fit. Showing or hiding it changes the room for the cells, so
        // the whole layout is repeated.
        if (m_autoHideHBar && (m_hBarHidden == wider)) {
            ResizeToSelf();
        } else if (m_disableHBar && bool(m_hScroll->IsWindowEnabled()) != wider) {
            m_hScroll->EnableWindow(wider);
        }
    }
    UpdateHScrollRange();
}

void TGrid::UpdateHScrollRange()
{
    if (!m_hScroll || !m_hScroll->GetHandle())
        return;
    // Columns that fit give an empty range in place of a negative one. The page size set below is
    // the step that SBPageUp and SBPageDown use.
    m_hScroll->SetRange(0, std::max(0, m_columnsWidth - m_cellsWidth - 1));
    m_hScroll->PageMagnitude = m_cellsWidth;
}

// A positive dx shows more of the right. The offset is held between 0 and the excess of the
// columns over the cells: columns 500, cells 400, offset 80 and dx 50 give 100, not 130, and all
// columns move by -20.
void TGrid::ScrollHorizontally(int dx)
{
    int offset = std::max(0, m_horizontalOffset + dx);
    if (m_columnsWidth <= m_cellsWidth)
        offset = 0;
    else if (m_columnsWidth - offset < m_cellsWidth)
        offset = m_columnsWidth - m_cellsWidth;
    int move = m_horizontalOffset - offset;
    for (GridColumn* c = m_firstColumn; c; c = c->next)
        c->left += move;
    if (m_client && m_client->GetHandle() && move != 0) {
        ScrollWindowEx(*m_client, move, 0, nullptr, nullptr, nullptr, nullptr, SW_INVALIDATE | SW_ERASE);
        m_client->UpdateWindow();
    }
    if (IsTitleShown() && m_title->GetHandle()) {
        m_title->Invalidate();
        m_title->UpdateWindow();
    }
    // The offset is kept with the bar: without one it stays (the columns still move).
    if (m_hScroll) {
        m_horizontalOffset = offset;
        if (m_hScroll->GetHandle())
            m_hScroll->SetPosition(offset);
    }
}

void TGrid::ScrollToX(int x) { ScrollHorizontally(x - m_horizontalOffset); }

// Takes the unused part of the cell area off the window: cells of 400, columns of 340 and a window
// of 500 give 440. Returns false if there is nothing to take off or no window.
bool TGrid::ShrinkToColumns()
{
    if (m_columnsWidth >= m_cellsWidth || !GetHandle())
        return false;
    TRect r = GetWindowRect();
    SetWindowPos(nullptr, 0, 0, r.Width() - (m_cellsWidth - m_columnsWidth), r.Height(), SWP_NOMOVE | SWP_NOZORDER);
    return true;
}

// ---- fonts -------------------------------------------------------------------------

void TGrid::SetFont(TFont* font)
{
    // The grid owns the font passed in. Resetting the pointer to the font it already holds would
    // delete that font, hence the test.
    if (font != m_gridFont.get())
        m_gridFont.reset(font);
    if (GetHandle())
        ApplyFontToColumns();
}

TFont* TGrid::FontForColumn(GridColumn* column) { return column->font ? column->font.get() : m_gridFont.get(); }

void TGrid::ApplyFontToColumns()
{
    // The controls here keep the toolkit's font: the grid draws its cells in the column
    // fonts, and the editors over them are measured with the same fonts.
    if (!m_gridFont)
        return;
}

TFont* TGrid::GetColumnFont(int columnId)
{
    GridColumn* c = FindColumnById(columnId);
    return c && c->font ? c->font.get() : m_gridFont.get();
}

namespace {

// A null face or a zero height leaves that field as it was; the weight and the italic value are
// always written.
void DescribeFont(LOGFONTW& font, const char16_t* face, int height, int weight, int italic)
{
    if (face) {
        std::u16string f(face);
        f = f.substr(0, LF_FACESIZE - 1);
        // The copy writes no terminator, so the old name has to be cleared: "Arial" over "MS Shell
        // Dlg" would otherwise read "Arialell Dlg".
        std::fill(std::begin(font.lfFaceName), std::end(font.lfFaceName), u'\0');
        std::copy(f.begin(), f.end(), font.lfFaceName);
    }
    if (height != 0)
        font.lfHeight = height;
    font.lfWeight = weight;
    // The italic value fills the four bytes italic, underline, strike-out and character set.
    auto bits = uint32_t(italic);
    // A value of 1 gives plain italic, and 0x101 adds the underline.
    font.lfItalic = BYTE(bits & 0xFF);
    font.lfUnderline = BYTE((bits >> 8) & 0xFF);
    font.lfStrikeOut = BYTE((bits >> 16) & 0xFF);
    font.lfCharSet = BYTE((bits >> 24) & 0xFF);
}

}  // namespace

void TGrid::SetCellFontDescription(const char16_t* face, int height, int weight, int italic)
{
    // The description counts only until the window exists; later calls are ignored.
    if (GetHandle())
        return;
    DescribeFont(*m_cellFontDescription, face, height, weight, italic);
}

void TGrid::SetHeaderFontDescription(const char16_t* face, int height, int weight, int italic)
{
    if (GetHandle())
        return;
    // The header starts as a copy of the cell font at this moment, so later changes to the cell
    // description do not reach it.
    if (!m_headerFontDescription)
        m_headerFontDescription = std::make_unique<LOGFONTW>(*m_cellFontDescription);
    DescribeFont(*m_headerFontDescription, face, height, weight, italic);
}

void TGrid::CreateHeaderFont()
{
    if (!m_headerFontDescription)
        m_headerFontDescription = std::make_unique<LOGFONTW>(*m_cellFontDescription);
    m_headerFont = std::make_unique<TFont>(*m_headerFontDescription);
}

void TGrid::SetColumnFont(int columnId, const char16_t* face, int height, int weight, int italic)
{
    // A call with neither face nor height is ignored, even if it gives a weight or italic value.
    if (GetHandle() || (!face && height == 0))
        return;
    GridColumn* c = nullptr;
    // This loop takes in hidden columns, which FindColumnById skips. If an id occurs more than
    // once, the last column gets the font.
    for (GridColumn* k = m_firstColumn; k; k = k->next)
        if (k->Id() == columnId)
            c = k;
    if (!c)
        return;
    LOGFONTW description{};
    if (m_cellFontDescription)
        description = *m_cellFontDescription;
    DescribeFont(description, face, height, weight, italic);
    c->font = std::make_unique<TFont>(description);
}

// ---- rows --------------------------------------------------------------------------

void TGrid::SetRowHeight(int height)
{
    if (height == 0)
        return;
    // The stored height is one pixel more than asked for, so every division by m_rowHeight already
    // counts that pixel.
    m_rowHeight = height + 1;
    SetVisibleRows(m_cellsHeight / m_rowHeight);
}

void TGrid::SetVisibleRows(int count)
{
    m_visibleRows = count;
    // The bar's page step stays at 1 or more, even before the layout has found room for a row.
    if (m_vScroll)
        m_vScroll->PageMagnitude = std::max(1, count);
}

void TGrid::SetRowCount(int count)
{
    // A negative count makes the grid open-ended with its old declared rows in use: -1 after 50
    // leaves 50. This has to be read before m_declaredRows is overwritten.
    m_rowsInUse = std::max(0, count < 0 ? m_declaredRows : count);
    m_declaredRows = count;
    // The cursor is pulled back to the last remaining row; with no rows it stays where it is.
    if (GetCurrentRow() >= m_rowsInUse && m_rowsInUse > 0)
        GoToRow(m_rowsInUse - 1, true);
    SetVRange();
}

void TGrid::SetRowsInUse(int count)
{
    m_rowsInUse = std::max(0, count);
    if (GetCurrentRow() >= m_rowsInUse && m_rowsInUse > 0)
        GoToRow(m_rowsInUse - 1, true);
    if (!m_vScroll)
        return;
    // A fixed grid is ranged here by the rows in use, not by the declared count that SetVRange
    // takes.
    m_vScroll->SetGridRange(0, m_declaredRows < 0 ? m_rowsInUse * 10 / 9 + 1 : m_rowsInUse - 1);
}

void TGrid::SetDefaultCellState(int state)
{
    bool changed = state != m_defaultCellState;
    m_defaultCellState = state;
    if (changed)
        RedrawVisibleRows();
}

void TGrid::SetRowHeaderWidth(int characters)
{
    // The width can be chosen only before the row header has its window. Choosing one turns row
    // numbering off, and 0 stands for four characters.
    if (!m_rowHeader || m_rowHeader->GetHandle())
        return;
    m_rowHeader->m_numberedRows = false;
    m_rowHeader->m_characters = characters == 0 ? 4 : characters;
}

int TGrid::RowAtY(int y)
{
    // A y outside the visible rows gives 0, the same answer as for row 0. Otherwise, with top row
    // 10 and rows of 21 pixels, y = 50 gives row 12.
    if (m_rowHeight <= 0 || y < 0 || y / m_rowHeight >= m_visibleRows)
        return 0;
    return m_topRow + y / m_rowHeight;
}

// ---- hooks -------------------------------------------------------------------------

void TGrid::RowSelectionChanged(int, bool) {}
bool TGrid::GetCellColors(int, int, bool, TColor&, TColor&, TBrush*&) { return false; }

void TGrid::SetColumnTitle(int columnId, const char16_t* text)
{
    GridColumn* c = FindColumnById(columnId);
    if (!c)
        return;
    c->title = text ? text : u"";
    if (IsTitleShown() && m_title->GetHandle())
        m_title->Invalidate();
}

const char16_t* TGrid::GetColumnTitle(int columnId)
{
    GridColumn* c = FindColumnById(columnId);
    // The text belongs to the column and is good only until its title changes or the column is
    // removed.
    return c ? c->title.c_str() : nullptr;
}

TColor TGrid::GetColor(int index)
{
    // The system colours are read at each call and not cached; an unknown index gives black.
    switch (index) {
    case 0:
        return TColor(GetSysColor(COLOR_BTNTEXT));
    case 1:
        return TColor(GetSysColor(COLOR_BTNFACE));
    case 2:
        return TColor(GetSysColor(COLOR_BTNHIGHLIGHT));
    case 3:
        return TColor(GetSysColor(COLOR_BTNSHADOW));
    case 4:
        return TColor(GetSysColor(COLOR_WINDOWFRAME));
    default:
        return TColor::Black;
    }
}

// The target is not limited here: -1 from row 0 asks GoToRow for row -1.
void TGrid::MoveRowBy(int delta, bool activateEditor) { GoToRow(GetCurrentRow() + delta, activateEditor); }

void TGrid::ResetPosition()
{
    GoToRow(0, true);
    FirstColumn();
}

// These default answers accept any value and let the cursor leave or add rows, but report that no
// row was inserted or deleted.
void TGrid::TitleClicked(GridColumn*) {}
void TGrid::TitleReleased(GridColumn*) {}
void TGrid::CellChanged(int, int, const void*) {}
bool TGrid::ValidateCell(int, int, const void*) { return true; }
bool TGrid::DeleteRow(int) { return false; }
bool TGrid::InsertRow(int) { return false; }
bool TGrid::CanLeaveRow(int) { return true; }
void TGrid::CurrentRowChanged(int, int) {}
void TGrid::VisibleRowsChanged(int, int) {}
bool TGrid::CanAddRow(int&) { return true; }
int TGrid::GetCellState(int, int) { return m_defaultCellState; }

// ---- lookups -----------------------------------------------------------------------

GridColumn* TGrid::ColumnAtPoint(const TPoint& point) const
{
    // Both the point and left are in client coordinates, so no scroll offset is added. The right
    // edge is exclusive: with columns of 50, x = 49 is in the first and 50 in the second.
    for (GridColumn* c = m_firstColumn; c; c = c->next)
        if (!c->IsHidden() && point.x >= c->left && point.x < c->left + c->width && point.y >= 0 &&
            point.y < m_cellsHeight)
            return c;
    return nullptr;
}

GridColumn* TGrid::FindColumnByWindow(HWND window) const
{
    for (GridColumn* c = m_firstColumn; c; c = c->next)
        if (!c->IsHidden() && c->editor && c->editor->GetHandle() == window)
            return c;
    return nullptr;
}

// Hidden columns are passed over, so for calls that look up by id, such as SetColumnTitle, they do
// not exist.
GridColumn* TGrid::FindColumnById(int columnId) const
{
    for (GridColumn* c = m_firstColumn; c; c = c->next)
        if (!c->IsHidden() && c->Id() == columnId)
            return c;
    return nullptr;
}

const TBitmap& TGrid::SystemCheckBoxes()
{
    // Loaded at first use and kept for later calls; the null module asks for the system's own
    // bitmap.
    if (!m_systemCheckBoxes.IsOK())
        m_systemCheckBoxes = TBitmap(nullptr, OBM_CHECKBOXES);
    return m_systemCheckBoxes;
}

const TBitmap& TGrid::NewLookCheckBox(HINSTANCE module)
{
    constexpr UINT kNewLookCheckBox = 101;
    // The module matters only until the bitmap has loaded; later calls return the one kept.
    if (!m_newLookCheckBox.IsOK())
        m_newLookCheckBox = TBitmap(module, kNewLookCheckBox);
    return m_newLookCheckBox;
}

// ---- the scroll bars ---------------------------------------------------------------

TGrid::VScroll::VScroll(TGrid* grid)
    : TWindow(grid, nullptr, grid->GetModule()), TScrollBar(grid, -1, 0, 0, 0, 0, false, grid->GetModule()), m_grid(grid)
{
    // Keeps the Tab key from stopping at the bar.
    Attr.Style &= ~WS_TABSTOP;
}

bool TGrid::VScroll::Create()
{
    if (!TScrollBar::Create())
        return false;
    m_grid->FinishCreation();
    return true;
}

void TGrid::VScroll::SetGridRange(int minimum, int maximum)
{
    m_minimum = minimum;
    m_maximum = maximum;
    // Classic scroll positions are limited to 16 bits, so past 32767 one step of the thumb stands
    // for several rows: a maximum of 99999 gives a scale of 4 and a bar range of 0 to 24999.
    m_scale = maximum > kScrollLimit ? std::max(1, (maximum + 0x8000) / kScaleDivisor) : 1;
    // The scale is kept even without a window. A grid of no rows has a maximum of -1, which is
    // raised to the minimum so that the range does not turn round.
    if (GetHandle())
        SetRange(minimum / m_scale, std::max(minimum, maximum) / m_scale);
}

void TGrid::VScroll::SetGridPosition(int position)
{
    // The remainder is lost: at a scale of 4, row 10 puts the thumb at 2.
    if (GetHandle())
        SetPosition(position / m_scale);
}

bool TGrid::VScroll::PreProcessMsg(MSG& msg)
{
    // The grid is offered the key before the bar. The low word of lParam is the repeat count,
    // taken as at least 1.
    if (msg.message == WM_KEYDOWN && m_grid->ScrollBarKey(UINT(msg.wParam), std::max(1, int(LOWORD(DWORD(msg.lParam))))))
        return true;
    return TScrollBar::PreProcessMsg(msg);
}

// The vertical bar's commands move the current row and leave it to GoToRow to bring it into view.
void TGrid::VScroll::SBLineUp() { m_grid->MoveRowBy(-1, true); }
void TGrid::VScroll::SBLineDown() { m_grid->MoveRowBy(1, true); }
void TGrid::VScroll::SBPageUp() { m_grid->MoveRowBy(-m_grid->m_visibleRows, true); }
void TGrid::VScroll::SBPageDown() { m_grid->MoveRowBy(m_grid->m_visibleRows, true); }
void TGrid::VScroll::SBTop() { m_grid->GoToRow(0, true); }
void TGrid::VScroll::SBBottom() { m_grid->GoToRow(m_grid->m_rowsInUse - 1, true); }
// Undoes the scaling, so dragging reaches only multiples of m_scale: at a scale of 4, thumb 2 goes
// to row 8.
void TGrid::VScroll::SBThumbPosition(int thumbPos) { m_grid->GoToRow(thumbPos * m_scale, true); }
void TGrid::VScroll::SBThumbTrack(int thumbPos) { m_grid->GoToRow(thumbPos * m_scale, true); }

TGrid::HScroll::HScroll(TGrid* grid)
    : TWindow(grid, nullptr, grid->GetModule()), TScrollBar(grid, -1, 0, 0, 0, 0, true, grid->GetModule()), m_grid(grid)
{
    Attr.Style &= ~WS_TABSTOP;
}

bool TGrid::HScroll::Create()
{
    if (!TScrollBar::Create())
        return false;
    m_grid->FinishCreation();
    return true;
}

void TGrid::HScroll::SBLineUp() { m_grid->ScrollHorizontally(-LineMagnitude); }
void TGrid::HScroll::SBLineDown() { m_grid->ScrollHorizontally(LineMagnitude); }
void TGrid::HScroll::SBPageUp() { m_grid->ScrollHorizontally(-PageMagnitude); }
void TGrid::HScroll::SBPageDown() { m_grid->ScrollHorizontally(PageMagnitude); }

void TGrid::HScroll::SBTop()
{
    if (m_grid->m_horizontalOffset != 0)
        m_grid->ScrollToX(0);
}

void TGrid::HScroll::SBBottom()
{
    int minimum = 0, maximum = 0;
    // The end is taken from the bar's own range, which UpdateHScrollRange keeps in step with the
    // columns.
    GetRange(minimum, maximum);
    m_grid->ScrollToX(maximum);
}

void TGrid::HScroll::SBThumbPosition(int thumbPos)
{
    // The same position can arrive more than once, and ScrollHorizontally repaints a visible title
    // even when nothing moves.
    if (thumbPos != m_grid->m_horizontalOffset)
        m_grid->ScrollToX(thumbPos);
}

void TGrid::HScroll::SBThumbTrack(int thumbPos) { SBThumbPosition(thumbPos); }
