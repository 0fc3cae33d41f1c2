/*
 * Drives the grid control through a live dialog and checks it by what a user would see and by what
 * the grid asks of its table. A Fixture registers the dialog template, builds the grid and its
 * editor controls, adds the columns and shows the dialog; a test then sends simulated mouse and
 * key messages, pumps the queue and reads the results. The grid it uses, TableGrid, keeps rows in
 * memory and logs validate, set and changed calls in order, which tells a refused value from a
 * stored one. Where the outcome is drawn, colours grabbed from the cells window are compared
 * instead. The bit field and start-up tests need no window.
 */
#include "controls/grid/Grid.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "controls/grid/GridEditors.h"
#include "platform/ui/Accelerator.h"
#include "platform/ui/Application.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/UiTesting.h"
#include "platform/ui/gdi/Pictures.h"
#include "platform/testing/ScratchProfile.h"

namespace {

// These ids tie three things together: the control in the dialog template, the C++ object attached
// to it, and the column id the grid passes to the TableGrid callbacks.
constexpr int kGridId = 100;
constexpr int kEditId = 101;
constexpr int kComboId = 102;
constexpr int kCheckId = 103;
constexpr int kButtonId = 104;
constexpr int kStaticId = 105;
// The two halves of the check box picture use different inks, so a test can tell from a cell's
// pixels which state was painted.
constexpr COLORREF kUncheckedInk = RGB(0, 128, 0);
constexpr COLORREF kCheckedInk = RGB(200, 0, 0);

// Runs the messages already waiting. Tests call it after simulated input so that posted work is
// done before they look at focus, rows or the call log.
void Pump() { GetApplicationObject()->PumpWaitingMessages(); }

struct Row {
    std::u16string text;
    TComboBoxData combo;
    WORD check = 0;
    std::u16string button;
};

// A grid over an in-memory table that records what it is asked.
class TableGrid : public TGrid {
public:
    // TWindow is a virtual base, so this most derived class has to construct it itself. A row
    // count of -1 asks for an open-ended grid; the table then starts empty, because the count is
    // clamped to 0 for filling it.
    TableGrid(TWindow* parent, int rows, uint32_t style, int enterMode = 0, int tabMode = 0)
        : TWindow(parent, nullptr, nullptr), TGrid(parent, kGridId, enterMode, tabMode, 0, rows, style)
    {
        for (int i = 0; i < std::max(rows, 0); ++i)
            AddRow(i);
    }
    // Appends one row whose content follows from i: row 2 reads "r2" with "alpha" chosen, row 3
    // reads "r3" with "beta" chosen. The digit wraps at ten, so row 12 also reads "r2". The row
    // goes at the end whatever i is, so calls must come in row order for the content to match.
    void AddRow(int i)
    {
        Row row;
        row.text = u"r" + std::u16string(1, char16_t(u'0' + i % 10));
        row.combo.AddString(u"alpha", i % 2 == 0);
        row.combo.AddString(u"beta", i % 2 == 1);
        row.button = u"...";
        table.push_back(row);
    }

    std::vector<Row> table;
    // The order of entries matters: an accepted edit gives validate, set, changed, and a refused
    // one gives validate alone.
    std::vector<std::string> calls;
    // The answer ValidateCell gives; a test sets it to false to have the grid's new values
    // refused.
    bool accept = true;
    // Overrides of the cell state, keyed by row and column id. Cells without an entry keep the
    // state the base grid gives them.
    std::map<std::pair<int, int>, int> states;
    std::vector<UINT> mouseFromEditors;

    // Hands out one scratch buffer per kind of value, not per cell: the edit and button columns
    // even share m_text. What one cell leaves there is lost when the next is fetched. Rows outside
    // the table and the static column have no buffer and get null.
    void* GetCellBuffer(int row, int id) override
    {
        if (row < 0 || row >= int(table.size()))
            return nullptr;
        switch (id) {
        case kEditId:
        case kButtonId:
            return m_text;
        case kComboId:
            return &m_combo;
        case kCheckId:
            return &m_check;
        default:
            return nullptr;
        }
    }
    // The type behind the pointer depends on the column id: text for the edit, combo data for the
    // combo, a single byte for the check box, which is widened into the row's WORD. The row is
    // used as an index unchecked, so it must lie in the table. Other columns log the call but
    // store nothing.
    void SetCellValue(int row, int id, const void* value) override
    {
        calls.push_back("set");
        Row& r = table[size_t(row)];
        if (id == kEditId)
            r.text = static_cast<const char16_t*>(value);
        else if (id == kComboId)
            r.combo = *static_cast<const TComboBoxData*>(value);
        else if (id == kCheckId)
            r.check = *static_cast<const BYTE*>(value);
    }
    // Returns pointers straight into the table, so they hold only until that row's value is
    // changed or the vector grows. A row past the end yields null, which is what an open-ended
    // grid with an empty table gets.
    const void* GetCellValue(int row, int id) override
    {
        if (row < 0 || row >= int(table.size()))
            return nullptr;
        const Row& r = table[size_t(row)];
        switch (id) {
        case kEditId:
            return r.text.c_str();
        case kComboId:
            return &r.combo;
        case kCheckId:
            return &r.check;
        case kButtonId:
            return r.button.c_str();
        default:
            return nullptr;
        }
    }
    bool ValidateCell(int, int, const void*) override
    {
        calls.push_back("validate");
        return accept;
    }
    void CellChanged(int, int, const void*) override { calls.push_back("changed"); }
    // Looks for a test's override first and falls back to the base grid, so a test states just the
    // cells it wants to differ.
    int GetCellState(int row, int id) override
    {
        auto found = states.find({row, id});
        return found != states.end() ? found->second : TGrid::GetCellState(row, id);
    }
    // Records messages that came from an editor control rather than from the cells window, then
    // passes each one on so the grid still acts on it.
    void MouseEvent(UINT keys, const TPoint& point, UINT message, bool fromCells) override
    {
        if (!fromCells)
            mouseFromEditors.push_back(message);
        TGrid::MouseEvent(keys, point, message, fromCells);
    }

private:
    char16_t m_text[512] = {};
    TComboBoxData m_combo;
    WORD m_check = 0;
};

// A validator that refuses the text "bad" as a finished entry.
class NoBadText : public TValidator {
public:
    // Refuses the exact text "bad" alone; longer text containing it passes.
    bool IsValid(const char16_t* text) override { return std::u16string(text) != u"bad"; }
    std::u16string ErrorText() const override { return u"The text may not be bad."; }
};

// Chooses which controls and columns a Fixture builds. Setting staticOnly adds the static column
// but does not remove the others, so a caller wanting nothing else must switch those off as well.
// With hiddenCombo the combo control still exists; its column is added hidden.
struct Columns {
    bool edit = true, combo = true, check = true, button = true, staticOnly = false;
    bool checkTabStop = true, hiddenCombo = false;
};

// Must test the same flags as the Fixture constructor, since each control object attached there
// needs its item here. The grid comes first and so is the first tab stop. The editors' sizes
// matter because the column widths are taken from them.
DialogTemplate GridTemplate(const Columns& columns)
{
    DialogTemplate t;
    t.caption = u"Grid";
    t.cx = 260, t.cy = 150;
    t.style |= WS_VISIBLE;
    t.items.push_back({u"TGrid32", kGridId, u"", 5, 5, 240, 110, WS_VISIBLE | WS_TABSTOP});
    if (columns.edit)
        t.items.push_back({kEditClass, kEditId, u"", 0, 0, 50, 10, WS_VISIBLE | WS_TABSTOP});
    if (columns.combo)
        t.items.push_back({u"COMBOBOX", kComboId, u"", 0, 0, 50, 60, WS_VISIBLE | WS_TABSTOP | CBS_DROPDOWNLIST});
    if (columns.check)
        t.items.push_back({kButtonClass, kCheckId, u"", 0, 0, 14, 10,
                           WS_VISIBLE | BS_AUTOCHECKBOX | (columns.checkTabStop ? WS_TABSTOP : 0)});
    if (columns.button)
        t.items.push_back({kButtonClass, kButtonId, u"...", 0, 0, 20, 10, WS_VISIBLE | WS_TABSTOP});
    if (columns.staticOnly)
        t.items.push_back({kStaticClass, kStaticId, u"", 0, 0, 40, 10, WS_VISIBLE});
    t.items.push_back({kButtonClass, IDOK, u"OK", 5, 125, 40, 14, WS_VISIBLE | WS_TABSTOP});
    return t;
}

// Records how the dialog was asked to end. OK is noted without closing, so a test can go on using
// the window; Cancel is noted and then carried out, which destroys it.
class GridDialog : public TDialog {
public:
    // The cast on nullptr picks the constructor overload that takes a parent window.
    GridDialog(TModule* module) : TWindow(static_cast<TWindow*>(nullptr), nullptr, module), TDialog(nullptr, u"GridDlg", module) {}
    std::vector<int> ended;
    std::vector<UINT> commands;

protected:
    void CmOk() override { ended.push_back(IDOK); }
    void CmCancel() override
    {
        ended.push_back(IDCANCEL);
        TDialog::CmCancel();
    }
    // Notes the notification codes of the button column's control and forwards each command, so
    // normal dispatch still happens.
    LRESULT EvCommand(UINT id, HWND control, UINT code) override
    {
        if (id == kButtonId)
            commands.push_back(code);
        return TDialog::EvCommand(id, control, code);
    }
};

// A dialog holding a table grid with the asked columns, shown and active.
struct Fixture {
    // The order of steps matters: the template and the picture are in the module before the dialog
    // is created, and the columns are added before creation too. The window is shown and made
    // foreground before focus is set, because the tests rely on GetFocus.
    explicit Fixture(int rows = 6, uint32_t style = GridStyle::kVScroll | GridStyle::kTitles, Columns columns = {},
                     int enterMode = 0, int tabMode = 0)
    {
        InitGridLibrary();  // the application's start-up step: the new look
        module.AddDialog(u"GridDlg", GridTemplate(columns));
        // The new-look check box: two images side by side, unchecked then checked.
        std::vector<COLORREF> pixels(26 * 13);
        // Fills a 26 by 13 image row by row: x 0 to 12 gets the unchecked ink and x 13 to 25 the
        // checked one.
        for (int y = 0; y < 13; ++y)
            for (int x = 0; x < 26; ++x)
                pixels[size_t(y * 26 + x)] = x < 13 ? kUncheckedInk : kCheckedInk;
        resource::AddPicture(module.GetHandle(), RT_BITMAP_ID, 101, 26, 13, pixels.data());
        dialog = std::make_unique<GridDialog>(&module);
        grid = std::make_unique<TableGrid>(dialog.get(), rows, style, enterMode, tabMode);
        // Columns are added from left to right as edit, combo, check box, button, label. Key tests
        // depend on this order, for example Tab in the edit leading to the combo.
        if (columns.edit)
            grid->AddColumn(edit = new TGEdit(dialog.get(), kEditId, 0, &module), u"Name");
        if (columns.combo)
            grid->AddColumn(combo = new TGComboBox(dialog.get(), kComboId, 0, &module), u"Kind", 0, columns.hiddenCombo);
        if (columns.check)
            grid->AddColumn(check = new TGCheckBox(dialog.get(), kCheckId, nullptr, &module), u"On", 1);
        if (columns.button)
            grid->AddColumn(button = new TGButton(dialog.get(), kButtonId, &module), u"Set");
        if (columns.staticOnly)
            grid->AddColumn(label = new TStatic(dialog.get(), kStaticId, &module), u"Label");
        // Columns that were not asked for leave null entries here, which the destructor can delete
        // without harm.
        owned = {edit, combo, check, button, label};
        EXPECT_TRUE(dialog->Create());
        dialog->Show(SW_SHOW);
        SetForegroundWindow(dialog->GetHandle());
        Pump();
        grid->SetFocus();  // as the dialog's first tab stop
        Pump();
    }
    // The window goes first, then the control objects, and after this body the grid, the dialog
    // and the module in reverse order of declaration. A test that pressed Escape has already
    // destroyed the window, hence the check on the handle.
    ~Fixture()
    {
        if (dialog->GetHandle())
            dialog->Destroy();
        Pump();
        for (TWindow* w : owned)
            delete w;
    }
    Fixture(const Fixture&) = delete;
    Fixture& operator=(const Fixture&) = delete;

    TGrid::Client& cells() const { return *grid->GetClient(); }
    // The centre of a cell of a visible row, in cells coordinates.
    TPoint CellPoint(int row, int columnId) const
    {
        // The column must be visible, as a hidden one is not found by its id. With top row 3 and a
        // row height of 20, row 5 has its centre at y = 2 * 20 + 10 = 50.
        GridColumn* c = grid->FindColumnById(columnId);
        return TPoint(c->left + c->width / 2, (row - grid->GetTopRow()) * grid->GetRowHeight() + grid->GetRowHeight() / 2);
    }
    // Presses and releases the left button at the centre of a cell, with keys such as MK_SHIFT
    // held throughout. The queue is pumped in between so that a row change started by the press is
    // finished before the release. The point is worked out again for the release, in case the
    // press moved the top row or a column.
    void Click(int row, int columnId, WPARAM keys = 0)
    {
        SimulateMouse(cells(), WM_LBUTTONDOWN, CellPoint(row, columnId), keys | MK_LBUTTON);
        Pump();
        SimulateMouse(cells(), WM_LBUTTONUP, CellPoint(row, columnId), keys);
        Pump();
    }
    // Collects the distinct colours painted inside a cell, leaving out its last pixel column and
    // row. The row must not lie above the top row. A cell below the image gives an empty set,
    // which is not equal to a set holding the background.
    std::set<COLORREF> CellColours(int row, int columnId) const
    {
        WindowImage image;
        EXPECT_TRUE(GrabWindow(cells(), image));
        GridColumn* c = grid->FindColumnById(columnId);
        int y0 = (row - grid->GetTopRow()) * grid->GetRowHeight();
        std::set<COLORREF> colours;
        for (int y = y0; y < y0 + grid->GetRowHeight() - 1 && y < image.height; ++y)
            for (int x = c->left; x < c->left + c->width - 1 && x < image.width; ++x)
                colours.insert(image.At(x, y));
        return colours;
    }

    // Declared before the dialog and grid so that it is destroyed after them; both the dialog and
    // the controls are built with a pointer to it.
    TModule module{u"grid test module"};
    std::unique_ptr<GridDialog> dialog;
    std::unique_ptr<TableGrid> grid;
    TGEdit* edit = nullptr;
    TGComboBox* combo = nullptr;
    TGCheckBox* check = nullptr;
    TGButton* button = nullptr;
    TStatic* label = nullptr;
    std::vector<TWindow*> owned;
};

// ---- layout ------------------------------------------------------------------------

TEST(GridLayoutTest, StyleBitsAndColumnWidths)
{
    {
        // Both selection bits are set at once, and the mode is expected to read as their
        // combination, 3, with row 0 selected from the start.
        Fixture f(6, GridStyle::kVScroll | GridStyle::kCentredTitles | GridStyle::kSingleSelection |
                         GridStyle::kMultipleSelection);
        EXPECT_TRUE(f.grid->IsTitleShown());  // centred titles show the title row without 0x0004
        EXPECT_GT(f.grid->GetTitleHeight(), 0);
        EXPECT_EQ(f.grid->GetSelectionMode(), 3);
        EXPECT_EQ(f.grid->GetSelectedRow(), 0);
        // Editor widths: the check box column is 3 pixels wider, the others 1.
        EXPECT_EQ(f.grid->FindColumnById(kEditId)->width, f.edit->Width() + 1);
        EXPECT_EQ(f.grid->FindColumnById(kComboId)->width, f.combo->Width() + 1);
        EXPECT_EQ(f.grid->FindColumnById(kCheckId)->width, f.check->Width() + 3);
        EXPECT_EQ(f.grid->FindColumnById(kButtonId)->alignment, 1);
        // The cells are a whole number of rows, whatever height the grid is given.
        for (int height : {97, 120, 133}) {
            f.grid->SetWindowPos(nullptr, 0, 0, 300, height, SWP_NOMOVE | SWP_NOZORDER);
            Pump();
            EXPECT_EQ(f.grid->GetCellsHeight() % f.grid->GetRowHeight(), 0) << height;
            EXPECT_EQ(f.grid->GetCellsHeight(), f.grid->GetVisibleRows() * f.grid->GetRowHeight());
        }
    }
    {
        Fixture f(-1, GridStyle::kVScroll, Columns{.hiddenCombo = true});
        // Open-ended: rows are added as they are painted; the range runs past them.
        f.cells().Invalidate();
        WindowImage image;
        GrabWindow(f.cells(), image);
        ASSERT_GT(f.grid->GetRowsInUse(), 0);
        // Whole-number arithmetic: with 10 rows in use the maximum is 100 / 9 + 1 = 12, leaving
        // room to scroll past the rows painted so far.
        EXPECT_EQ(f.grid->GetVScroll()->GetRangeMaximum(), f.grid->GetRowsInUse() * 10 / 9 + 1);
        EXPECT_EQ(f.grid->GetSelectionMode(), 0);
        // A column added hidden takes no room and keeps its width as hidden width.
        GridColumn* hidden = f.grid->GetFirstColumn()->next;
        EXPECT_EQ(hidden->width, 0);
        EXPECT_EQ(hidden->hiddenWidth, f.combo->Width() + 1);
        EXPECT_EQ(hidden->next->left, f.edit->Width() + 1);
        EXPECT_EQ(f.grid->FindColumnById(kComboId), nullptr);
    }
    {
        // Row counts past a scroll bar's 16-bit limit: range and thumb are scaled.
        Fixture f(100000);
        TGrid::VScroll& bar = *f.grid->GetVScroll();
        // The last row is 99999, so the scale is 132767 / 32768 = 4 and the range maximum 99999 /
        // 4 = 24999. A thumb position of 1000 then means row 4000.
        EXPECT_EQ(bar.GetScale(), (99999 + 0x8000) / 32768);
        int minimum = 0, maximum = 0;
        bar.GetRange(minimum, maximum);
        EXPECT_EQ(maximum, 99999 / bar.GetScale());
        bar.SBThumbPosition(1000);
        EXPECT_EQ(f.grid->GetCurrentRow(), 1000 * bar.GetScale());
        // Going to the bottom must reach the true last row; scaling the maximum back up would give
        // 24999 * 4 = 99996, three rows short.
        bar.SBBottom();
        EXPECT_EQ(f.grid->GetCurrentRow(), 99999);
    }
}

TEST(GridLayoutTest, AGridWithoutColumnsPaintsOnlyItsBackground)
{
    Fixture f(4, GridStyle::kVScroll, Columns{.edit = false, .combo = false, .check = false, .button = false});
    // An explicit size makes sure there are pixels to compare; an empty image would give an empty
    // set and fail the check.
    f.cells().SetWindowPos(nullptr, 0, 0, 80, 40, SWP_NOMOVE | SWP_NOZORDER);
    WindowImage image;
    ASSERT_TRUE(GrabWindow(f.cells(), image));
    EXPECT_EQ(std::set<COLORREF>(image.pixels.begin(), image.pixels.end()),
              std::set<COLORREF>{f.grid->GetBackgroundColor()});
}

TEST(GridBitFieldTest, GrowsOnWritesAndFindsSetAndClearBits)
{
    // Capacity comes in steps of 32 bits: 10 bits take one word, and bit 70 falls in the third, so
    // the capacity becomes 96. Testing bit 500 answers false without growing the field.
    TBitField bits(10, 1);
    EXPECT_EQ(bits.Capacity(), 32);
    EXPECT_FALSE(bits.Test(500));
    EXPECT_TRUE(bits.Toggle(3));
    EXPECT_TRUE(bits.Toggle(70));  // grows to hold it
    EXPECT_EQ(bits.Capacity(), 96);
    EXPECT_TRUE(bits.Test(3));
    EXPECT_EQ(bits.FindFirst(1), 3);
    EXPECT_EQ(bits.FindNext(1), 70);
    EXPECT_EQ(bits.FindNext(1), -1);
    EXPECT_EQ(bits.FindFirst(0), 0);
    // The search for clear bits goes on from the last hit, so it gives 1 and 2, then skips the set
    // bit 3 and lands on 4.
    EXPECT_EQ(bits.FindNext(0), 1);
    EXPECT_EQ(bits.FindNext(0), 2);
    EXPECT_EQ(bits.FindNext(0), 4);
    // Toggle returns the bit's new state, so flipping bit 3 a second time gives false.
    EXPECT_FALSE(bits.Toggle(3));
    EXPECT_EQ(bits.FindFirst(1), 70);
}

class GridLibraryTest : public ScratchProfileTest {};

TEST_F(GridLibraryTest, StartUpReadsTheDateFormatsAndLanguageFromTheProfile)
{
    struct Case {
        const char* profile;
        std::u16string shortDate;
        int32_t textBase;
    } cases[] = {
        {"", u"MM/dd/yyyy", 20300},
        {"[intl]\nsShortDate=dd.MM.yyyy\nsLanguage=deu\n", u"dd.MM.yyyy", 20600},
        {"[intl]\nsLanguage=frc\n", u"MM/dd/yyyy", 20500},
        {"[intl]\nsLanguage=xyz\n", u"MM/dd/yyyy", 20300},  // not in the table
        {"[intl]\nsLanguage=FRAX\n", u"MM/dd/yyyy", 20500},  // read into four characters: FRA
    };
    // Start-up is run again for each profile, so a case also shows that nothing carries over: the
    // third returns to the default date format after the second had set another.
    for (const Case& c : cases) {
        WriteProfile(c.profile);
        InitGridLibrary();
        EXPECT_EQ(TheGridDateFormats().shortDate, c.shortDate) << c.profile;
        EXPECT_EQ(TheGridDateFormats().textBase, c.textBase) << c.profile;
        EXPECT_TRUE(GridNewLook());
    }
    EXPECT_EQ(TheGridDateFormats().longDate, u"dddd, MM/dd/yyyy");
}

// ---- editing -----------------------------------------------------------------------

TEST(GridEditingTest, AClickInAnotherRowMovesTheCursorThenEditsWithTheClickPassedOn)
{
    Fixture f;
    ASSERT_EQ(f.grid->GetCurrentRow(), 0);
    f.Click(2, kEditId);
    EXPECT_EQ(f.grid->GetCurrentRow(), 2);
    EXPECT_EQ(GetFocus(), f.edit->GetHandle());
    EXPECT_EQ(f.edit->GetText(), u"r2");
    int start = -1, end = -1;
    f.edit->GetSelection(start, end);
    EXPECT_EQ(start, end);  // the click placed the caret in the selected-all text
    EXPECT_TRUE(f.grid->calls.empty());  // nothing changed: nothing asked

    // Typing and Tab: validated, stored and told, in that order; the cell shows the text.
    std::set<COLORREF> before = f.CellColours(2, kEditId);
    f.edit->SetText(u"WWWW");
    // Text set from code does not count as typed, so the modify flag is raised by hand to make
    // this look like a user's edit.
    f.edit->SendMessage(EM_SETMODIFY, TRUE);
    SimulateKey(*f.edit, VK_TAB);
    Pump();
    EXPECT_EQ(f.grid->calls, (std::vector<std::string>{"validate", "set", "changed"}));
    EXPECT_EQ(f.grid->table[2].text, u"WWWW");
    EXPECT_EQ(f.grid->GetCurrentColumn()->Id(), kComboId);
    EXPECT_FALSE(f.edit->IsWindowVisible());
    std::set<COLORREF> after = f.CellColours(2, kEditId);
    EXPECT_GT(after.size(), before.size());  // the new text's ink is drawn in the cell

    // An edit left unchanged asks nothing.
    f.grid->calls.clear();
    f.Click(3, kEditId);
    SimulateKey(*f.edit, VK_TAB);
    Pump();
    EXPECT_TRUE(f.grid->calls.empty());
}

TEST(GridEditingTest, ACheckBoxFlippedAndBackStoresNothing)
{
    Fixture f;
    f.Click(1, kCheckId);
    ASSERT_EQ(GetFocus(), f.check->GetHandle());
    f.grid->calls.clear();
    f.check->Toggle();
    f.check->Toggle();
    // Down leaves the row, which is when the check box would be stored. After two flips its value
    // equals the stored one, so not even validation is asked for.
    SimulateKey(*f.check, VK_DOWN);
    Pump();
    EXPECT_EQ(f.grid->GetCurrentRow(), 2);
    EXPECT_TRUE(f.grid->calls.empty());
    EXPECT_EQ(f.grid->table[1].check, 0);
}

TEST(GridEditingTest, ADropDownListCommitsOnClosingOnlyWhenItsTextChanged)
{
    Fixture f;
    f.Click(0, kComboId);
    ASSERT_EQ(GetFocus(), f.combo->GetHandle());
    ASSERT_EQ(f.combo->GetText(), u"alpha");
    f.grid->calls.clear();
    f.combo->ShowList();
    f.combo->HideList();
    Pump();
    EXPECT_TRUE(f.grid->calls.empty());
    f.combo->ShowList();
    // Row 0 starts on "alpha", so index 1 is a real change to "beta". The commit is expected on
    // closing the list, while the combo still has the cell.
    f.combo->SetSelIndex(1);
    f.combo->HideList();
    Pump();
    EXPECT_EQ(f.grid->calls, (std::vector<std::string>{"validate", "set", "changed"}));
    EXPECT_EQ(f.grid->table[0].combo.GetSelection(), u"beta");
}

TEST(GridEditingTest, ACheckBoxWithoutTabStopTogglesOnOneClickWithoutItsEditor)
{
    Fixture f(6, GridStyle::kVScroll, Columns{.checkTabStop = false});
    // The control lacks WS_TABSTOP here, so the click flips the stored value directly. It still
    // goes through validate, set and changed like an edit in a control.
    f.Click(3, kCheckId);
    EXPECT_EQ(f.grid->GetCurrentRow(), 3);
    EXPECT_EQ(f.grid->table[3].check, 1);
    EXPECT_EQ(f.grid->calls, (std::vector<std::string>{"validate", "set", "changed"}));
    EXPECT_FALSE(f.check->IsWindowVisible());
    EXPECT_TRUE(f.CellColours(3, kCheckId).count(kCheckedInk));  // the new-look image, checked
    f.Click(3, kCheckId);
    EXPECT_EQ(f.grid->table[3].check, 0);
    EXPECT_TRUE(f.CellColours(3, kCheckId).count(kUncheckedInk));
}

TEST(GridPaintingTest, BlankCellsAndRowsBeyondTheCountShowTheBackgroundOnly)
{
    Fixture f(2);  // fewer rows than the grid shows
    f.grid->states[{1, kEditId}] = csBlank;  // row 0 holds the edit itself
    f.grid->states[{1, kCheckId}] = csReadOnly;  // read-only boxes: the system's image
    // The states were changed after the first paint, so the rows have to be drawn again before
    // their pixels are read.
    f.grid->RedrawVisibleRows();
    // Row 2 is the first row past the count; unless it is on screen, the colour checks below would
    // have no pixels to look at.
    ASSERT_GT(f.grid->GetVisibleRows(), 2);
    std::set<COLORREF> background{f.grid->GetBackgroundColor()};
    EXPECT_EQ(f.CellColours(1, kEditId), background);
    EXPECT_EQ(f.CellColours(2, kEditId), background);
    EXPECT_EQ(f.CellColours(2, kCheckId), background);
    std::set<COLORREF> readOnly = f.CellColours(1, kCheckId);
    EXPECT_FALSE(readOnly.count(kUncheckedInk));
    EXPECT_TRUE(readOnly.count(RGB(255, 255, 255)));  // the system box's white ground
    EXPECT_NE(f.CellColours(0, kComboId), background);  // a normal cell draws its look
}

// ---- keys --------------------------------------------------------------------------

TEST(GridKeysTest, CtrlPageDownLandsOnTheLastRowAtTheBottomOfThePage)
{
    Fixture f(40);
    ASSERT_EQ(GetFocus(), f.edit->GetHandle());
    SimulateKey(*f.edit, VK_NEXT, FCONTROL);
    Pump();
    EXPECT_EQ(f.grid->GetCurrentRow(), 39);
    EXPECT_EQ(f.grid->GetCursorOffset(), f.grid->GetVisibleRows() - 1);
    // With 40 rows the scale is (39 + 32768) / 32768 = 1, so the bar's position is the row number
    // itself.
    EXPECT_EQ(f.grid->GetVScroll()->GetPosition(), 39);
    SimulateKey(*f.edit, VK_PRIOR, FCONTROL);
    Pump();
    EXPECT_EQ(f.grid->GetCurrentRow(), 0);
    EXPECT_EQ(f.grid->GetTopRow(), 0);
}

TEST(GridKeysTest, EnterModesLeaveOrSwallowTheKey)
{
    struct Case {
        int mode;
        std::vector<int> ended;
        int column;
    } cases[] = {
        {2, {IDOK}, kEditId},   // the dialog's default button gets it
        {3, {}, kEditId},       // swallowed
        {0, {}, kComboId},      // the next column
    };
    // The mode is a constructor argument of the grid, so each case needs a new fixture. In the
    // first one the dialog notes OK without closing, which leaves the column available for the
    // check after it.
    for (const Case& c : cases) {
        Fixture f(6, GridStyle::kVScroll, {}, c.mode);
        ASSERT_EQ(GetFocus(), f.edit->GetHandle());
        SimulateKey(*f.edit, VK_RETURN);
        Pump();
        EXPECT_EQ(f.dialog->ended, c.ended) << c.mode;
        EXPECT_EQ(f.grid->GetCurrentColumn()->Id(), c.column) << c.mode;
    }
}

TEST(GridKeysTest, LeftAndRightMoveTheCaretInAnEditButTheColumnFromACheckBox)
{
    Fixture f;
    // The text is "r0" and the caret is put after the "r", so Right still has a character to cross
    // and belongs to the edit.
    f.edit->SetSelection(1, 1);
    SimulateKey(*f.edit, VK_RIGHT);
    Pump();
    int start = -1, end = -1;
    f.edit->GetSelection(start, end);
    EXPECT_EQ(start, 2);
    EXPECT_EQ(f.grid->GetCurrentColumn()->Id(), kEditId);

    f.Click(0, kCheckId);
    ASSERT_EQ(GetFocus(), f.check->GetHandle());
    SimulateKey(*f.check, VK_RIGHT);
    Pump();
    EXPECT_EQ(f.grid->GetCurrentColumn()->Id(), kButtonId);
    SimulateKey(*f.button, VK_LEFT);  // a button takes no arrows: the grid's Left is not offered
    SimulateKey(*f.check, VK_LEFT);
}

TEST(GridKeysTest, UpAndDownStayInAComboWhileItsListIsOpen)
{
    Fixture f;
    f.Click(1, kComboId);
    ASSERT_EQ(GetFocus(), f.combo->GetHandle());
    f.combo->ShowList();
    ASSERT_TRUE(f.combo->GetDroppedState());
    // Row 1 has "beta", the last entry, chosen, so Down inside the list changes nothing and
    // closing it leaves no new value to commit.
    SimulateKey(*f.combo, VK_DOWN);
    Pump();
    EXPECT_EQ(f.grid->GetCurrentRow(), 1);
    f.combo->HideList();
    SimulateKey(*f.combo, VK_DOWN);
    Pump();
    EXPECT_EQ(f.grid->GetCurrentRow(), 2);
}

TEST(GridKeysTest, AGridOfStaticColumnsRestsOnItsScrollBarWhereSpaceSelects)
{
    Fixture f(5, GridStyle::kVScroll | GridStyle::kMultipleSelection,
              Columns{.edit = false, .combo = false, .check = false, .button = false, .staticOnly = true});
    EXPECT_TRUE(f.grid->HasNoEditorColumns());
    f.grid->SetFocus();
    Pump();
    HWND bar = *f.grid->GetVScroll();
    ASSERT_EQ(GetFocus(), bar);
    SimulateKey(bar, VK_SPACE);
    EXPECT_TRUE(f.grid->IsRowSelected(0));
    EXPECT_EQ(f.grid->GetSelectedRow(), 0);
}

TEST(GridKeysTest, EscapeEndsOnlyADialogAsCancelled)
{
    {
        Fixture f;
        SimulateKey(*f.edit, VK_ESCAPE);
        Pump();
        // The window is gone but the C++ dialog object still belongs to the fixture, so its record
        // can be read.
        EXPECT_EQ(f.dialog->ended, std::vector<int>{IDCANCEL});
        EXPECT_FALSE(f.dialog->GetHandle());
    }
    TWindow parent(static_cast<TWindow*>(nullptr), u"not a dialog");
    TableGrid grid(&parent, 3, GridStyle::kVScroll);
    ASSERT_TRUE(parent.Create());
    // In a plain window there is no dialog to cancel: the grid reports Escape as not handled and
    // the parent stays open.
    EXPECT_FALSE(grid.HandleKey(VK_ESCAPE, 1));
    EXPECT_TRUE(parent.GetHandle());
}

// ---- selection ---------------------------------------------------------------------

TEST(GridSelectionTest, ShiftClickSelectsFromTheAnchorAndNeverUnselects)
{
    Fixture f(8, GridStyle::kVScroll | GridStyle::kMultipleSelection);
    f.Click(1, kEditId);
    f.Click(4, kEditId, MK_SHIFT);
    for (int row : {1, 2, 3, 4})
        EXPECT_TRUE(f.grid->IsRowSelected(row)) << row;
    // This Shift-click ends inside the selected range. Rows 3 and 4 stay selected, which a range
    // built afresh from row 1 to row 2 would have lost.
    f.Click(2, kEditId, MK_SHIFT);
    for (int row : {1, 2, 3, 4})
        EXPECT_TRUE(f.grid->IsRowSelected(row)) << row;
    EXPECT_FALSE(f.grid->IsRowSelected(0));
    f.Click(6, kEditId);  // a plain click selects that row alone
    EXPECT_EQ(f.grid->GetSelectedRow(), 6);
    EXPECT_FALSE(f.grid->IsRowSelected(4));
}

TEST(GridSelectionTest, SingleSelectionKeepsTheClickedSelectedRow)
{
    Fixture f(6, GridStyle::kVScroll | GridStyle::kSingleSelection);
    f.Click(2, kEditId);
    EXPECT_EQ(f.grid->GetSelectedRow(), 2);
    // A second click in the same row, but in another column, must not act as a toggle that clears
    // the selection.
    f.Click(2, kComboId);
    EXPECT_EQ(f.grid->GetSelectedRow(), 2);
    EXPECT_TRUE(f.grid->IsRowSelected(2));
}

TEST(GridSelectionTest, DraggingATitleBorderNeverMakesAColumnNarrowerThanEight)
{
    Fixture f(4, GridStyle::kVScroll | GridStyle::kTitles | GridStyle::kColumnResizing);
    GridColumn* column = f.grid->FindColumnById(kEditId);
    HWND title = *f.grid->GetTitle();
    int border = column->left + column->width;
    // The drag starts exactly on the column's right border. The width is checked before the button
    // is released, so it must follow the pointer during the drag.
    SimulateMouse(title, WM_LBUTTONDOWN, TPoint(border, 3), MK_LBUTTON);
    Pump();
    SimulateMouse(title, WM_MOUSEMOVE, TPoint(border + 15, 3), MK_LBUTTON);
    Pump();
    EXPECT_EQ(column->width, f.edit->Width() + 1 + 15);
    // This point is left of the column itself and would mean a negative width; the column stops at
    // 8 and the next one moves up against it.
    SimulateMouse(title, WM_MOUSEMOVE, TPoint(-40, 3), MK_LBUTTON);
    Pump();
    SimulateMouse(title, WM_LBUTTONUP, TPoint(-40, 3));
    Pump();
    EXPECT_EQ(column->width, 8);
    EXPECT_EQ(f.grid->FindColumnById(kComboId)->left, column->left + 8);
}

// ---- bad input ---------------------------------------------------------------------

TEST(GridBadInputTest, ARefusedValueStaysOutAndStopsTheRowChange)
{
    Fixture f;
    // The refusal comes from the grid's ValidateCell, not from a validator on the edit. The log
    // must stop at validate, with the table and the current row unchanged.
    f.grid->accept = false;
    f.edit->SetText(u"refused");
    f.edit->SendMessage(EM_SETMODIFY, TRUE);
    SimulateKey(*f.edit, VK_DOWN);
    Pump();
    EXPECT_EQ(f.grid->GetCurrentRow(), 0);
    EXPECT_EQ(f.grid->table[0].text, u"r0");
    EXPECT_EQ(f.grid->calls, std::vector<std::string>{"validate"});
}

TEST(GridBadInputTest, AnEditWhoseValidatorRejectsItsTextCannotBeLeft)
{
    Fixture f;
    std::vector<std::u16string> shown;
    // Answers the validator's error box from code, so the test does not wait for a user, and keeps
    // the text for checking.
    MessageBoxAnswerer previous = SetMessageBoxAnswerer([&](const MessageBoxRequest& request) {
        shown.push_back(request.text);
        return IDOK;
    });
    f.edit->SetValidator(new NoBadText);
    f.edit->SetText(u"bad");
    f.edit->SendMessage(EM_SETMODIFY, TRUE);
    SimulateKey(*f.edit, VK_TAB);
    Pump();
    // Restored before the checks because a failed ASSERT returns at once, and the lambda refers to
    // the local list of shown texts.
    SetMessageBoxAnswerer(previous);
    EXPECT_EQ(f.grid->GetCurrentColumn()->Id(), kEditId);
    EXPECT_EQ(GetFocus(), f.edit->GetHandle());
    EXPECT_EQ(f.grid->table[0].text, u"r0");
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.front(), u"The text may not be bad.");
}

// ---- the button cell ---------------------------------------------------------------

TEST(GridButtonTest, AButtonCellTellsTheGridOfItsClicksAndStillWorks)
{
    Fixture f;
    f.Click(2, kButtonId);
    ASSERT_EQ(f.grid->GetCurrentRow(), 2);
    ASSERT_TRUE(f.button->IsWindowVisible());
    // The click that brought the button to row 2 may have left entries of its own, so both records
    // are emptied before the button itself is pressed.
    f.grid->mouseFromEditors.clear();
    f.dialog->commands.clear();
    SimulateMouse(*f.button, WM_LBUTTONDOWN, TPoint(3, 3), MK_LBUTTON);
    SimulateMouse(*f.button, WM_LBUTTONUP, TPoint(3, 3));
    Pump();
    EXPECT_EQ(f.grid->mouseFromEditors, (std::vector<UINT>{WM_LBUTTONDOWN, WM_LBUTTONUP}));
    EXPECT_EQ(f.dialog->commands, std::vector<UINT>{BN_CLICKED});
}

TEST(GridCursorTest, EditCellsShowTheIBeamAndOtherCellsTheArrow)
{
    Fixture f;
    EXPECT_TRUE(f.grid->SetCursorAt(f.CellPoint(0, kEditId)));
    // Comparing handles works because LoadCursor gives the same shared handle each time for a
    // system cursor.
    EXPECT_EQ(GetCursor(), LoadCursor(nullptr, IDC_IBEAM));
    EXPECT_TRUE(f.grid->SetCursorAt(f.CellPoint(0, kComboId)));  // a drop-down list: the arrow
    EXPECT_EQ(GetCursor(), LoadCursor(nullptr, IDC_ARROW));
    // A point to the right of the last column belongs to no cell, so the grid declines to set a
    // cursor.
    EXPECT_FALSE(f.grid->SetCursorAt(TPoint(f.grid->GetColumnsWidth() + 5, 2)));
}

}  // namespace
