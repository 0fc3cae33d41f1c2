/*
 * Implements drop-down lists with rows that cannot be selected, and a variant whose rows carry
 * check marks. Separator rows are remembered by index in a vector that drawing, measuring, arrow
 * keys and logical selection consult, so rows have to be appended and the list emptied through
 * ClearList for those indices to stay right. The check-box variant keeps each mark as item data in
 * the control and caches the joined text of the ticked rows. A click goes through ClickItem to
 * SetItemChecked, which stores the mark, notifies the parent and rebuilds the cache; text queries
 * and painting then read that cache.
 */
#include "controls/combos/MenuCombo.h"

#include <algorithm>
#include <cstring>

#include "base/number/NumberText.h"
#include "controls/fonts/ControlTexts.h"
#include "controls/fonts/Fonts.h"
#include "platform/ui/gdi/Frames.h"
#include "platform/ui/controls/ControlMessages.h"

namespace KelControls {
namespace {

constexpr DWORD kComboTypeMask = 0x3;
constexpr DWORD kOwnerDrawVariable = 0x0020;
constexpr DWORD kHasStrings = 0x0200;
constexpr char16_t kEmptyListSeparator[] = u";";

const TColor kSeparatorLine(192, 192, 192);
constexpr UINT kItemText = DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS;

// A separator without a text: a light-grey line across the middle of the item.
void DrawSeparatorLine(TDC& dc, const TRect& item)
{
    dc.FillRect(item, TColor(GetSysColor(COLOR_WINDOW)));
    int middle = (item.top + item.bottom) / 2;
    dc.FillRect(TRect(item.left + 2, middle, item.right - 2, middle + 1), kSeparatorLine);
}

// Fills the text rectangle in the item's colours and draws the text in it.
void DrawItemText(TDC& dc, const TRect& rect, const std::u16string& text, bool selected)
{
    TColor back = GetSysColor(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW);
    dc.SetBkColor(back);
    dc.SetTextColor(GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
    dc.FillRect(rect, back);
    int oldMode = dc.SetBkMode(TRANSPARENT);
    dc.DrawText(text.c_str(), int(text.size()), rect, kItemText);
    dc.SetBkMode(oldMode);
}

bool IsArrow(WPARAM key) { return key == VK_DOWN || key == VK_RIGHT || key == VK_UP || key == VK_LEFT; }
bool IsDownArrow(WPARAM key) { return key == VK_DOWN || key == VK_RIGHT; }

}  // namespace

// Walks over adjoining separators and stops one short of the next selectable row, so the caller
// still adds its own step. With 5 rows, separators at 1 and 2 and the selection at 0, moving down
// returns 2 and the caller selects 3. A run of separators that reaches the end of the list gives
// -1.
int MenuListKeyStart(int current, int count, bool down, const std::function<bool(int)>& isSeparator)
{
    int last = count - 1;
    int i = current;
    if (down) {
        if (i >= last)
            return -1;
        while (isSeparator(i + 1)) {
            ++i;
            if (i >= last)
                return -1;
        }
        return i;
    }
    if (i <= 0)
        return -1;
    while (isSeparator(i - 1)) {
        --i;
        if (i <= 0)
            return -1;
    }
    return i;
}

MenuCombo::MenuCombo(TWindow* parent, int resourceId, UINT textLimit, TModule* module)
    : TWindow(parent, nullptr, module), TComboBox(parent, resourceId, textLimit, module)
{
}

MenuCombo::MenuCombo(TWindow* parent, int id, int x, int y, int w, int h, UINT textLimit, TModule* module)
    : TWindow(parent, nullptr, module), TComboBox(parent, id, x, y, w, h, CBS_DROPDOWNLIST, textLimit, module)
{
    // The owner-draw bit makes the control ask for each row's height and painting. The strings bit
    // keeps the texts in the control, which DrawItem relies on when it fetches a row with
    // GetString.
    Attr.Style = (Attr.Style & ~kComboTypeMask) | CBS_DROPDOWNLIST | kOwnerDrawVariable | kHasStrings;
}

MenuCombo::~MenuCombo() = default;

int MenuCombo::AddSeparator() { return AddHeading(u""); }

int MenuCombo::AddHeading(const char16_t* text)
{
    int index = AddString(text);
    // A failed add returns a negative index, which must not be recorded as a separator.
    if (index >= 0)
        m_separators.push_back(index);
    return index;
}

void MenuCombo::ClearList()
{
    TComboBox::ClearList();
    // Indices left behind would turn ordinary rows added later at those positions into separators.
    m_separators.clear();
}

bool MenuCombo::IsSeparator(int index) const
{
    return std::find(m_separators.begin(), m_separators.end(), index) != m_separators.end();
}

int MenuCombo::GetLogicalSelection() const
{
    int selected = GetSelIndex();
    // -1 (no selection) and row 0 have no separators below them to subtract. With separators at 2
    // and 5, row 6 becomes logical 4.
    if (selected < 1)
        return selected;
    int below = int(std::count_if(m_separators.begin(), m_separators.end(), [&](int s) { return s < selected; }));
    return selected - below;
}

int MenuCombo::SetLogicalSelection(int n)
{
    // The inverse of GetLogicalSelection: with a separator at 2, n = 2 counts rows 0 and 1, skips
    // 2 and selects row 3.
    if (n < 0)
        return -1;
    int count = GetCount();
    int seen = 0;
    for (int i = 0; i < count; ++i) {
        if (IsSeparator(i))
            continue;
        if (seen++ == n)
            return SetSelIndex(i);
    }
    return -1;
}

void MenuCombo::DrawItem(DRAWITEMSTRUCT& d)
{
    if (!d.hDC)
        return;
    TDC& dc = *d.hDC;
    int index = int(d.itemID);
    TRect item(d.rcItem);
    bool separator = index >= 0 && IsSeparator(index);
    // A negative index means that no list row is being drawn, so the text comes from the control
    // itself.
    std::u16string text = index >= 0 ? GetString(index) : GetText();
    if (separator && text.empty()) {
        DrawSeparatorLine(dc, item);
        return;
    }
    TFont font = Kel::CreatePointFont(&dc, 0, 0, separator, false, separator);
    dc.SelectObject(font);
    // A heading shows no selection and no focus.
    bool selected = !separator && (d.itemState & ODS_SELECTED);
    DrawItemText(dc, item, (separator ? u" " : u"  ") + text, selected);
    if (selected && (d.itemState & ODS_FOCUS))
        dc.DrawFocusRect(item);
    dc.RestoreFont();
}

void MenuCombo::MeasureItem(MEASUREITEMSTRUCT& m)
{
    if (!GetHandle())
        return;
    // The font is chosen as in DrawItem, so a heading's row is measured with the font that it is
    // drawn in.
    bool separator = IsSeparator(int(m.itemID));
    TScreenDC dc;
    TFont font = Kel::CreatePointFont(&dc, 0, 0, separator, false, separator);
    dc.SelectObject(font);
    TEXTMETRICW metrics{};
    dc.GetTextMetrics(metrics);
    dc.RestoreFont();
    m.itemHeight = UINT(metrics.tmHeight + metrics.tmExternalLeading + 2);
    // The selection field follows the list's own height here.
    m_itemHeightSet = true;
}

bool MenuCombo::FilterListInput(UINT msg, WPARAM wParam, LPARAM)
{
    if (msg != WM_KEYDOWN || !IsArrow(wParam))
        return false;
    bool down = IsDownArrow(wParam);
    int start = MenuListKeyStart(GetSelIndex(), GetCount(), down, [this](int i) { return IsSeparator(i); });
    // The key counts as handled even though nothing moves; passed on, it would let the control
    // step onto a separator.
    if (start < 0)
        return true;
    // The list's own step from the start lands on the next selectable item.
    SetSelIndex(down ? start + 1 : start - 1);
    return true;
}

LRESULT MenuCombo::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam)
{
    // A true result ends the message here, so the base class never sees a filtered arrow key.
    if (FilterListInput(msg, wParam, lParam))
        return 0;
    return TComboBox::WindowProc(msg, wParam, lParam);
}

CheckBoxCombo::CheckBoxCombo(TWindow* parent, int resourceId, UINT textLimit, TModule* module)
    : TWindow(parent, nullptr, module), MenuCombo(parent, resourceId, textLimit, module)
{
}

CheckBoxCombo::CheckBoxCombo(TWindow* parent, int id, int x, int y, int w, int h, UINT textLimit, TModule* module)
    : TWindow(parent, nullptr, module), MenuCombo(parent, id, x, y, w, h, textLimit, module)
{
}

CheckBoxCombo::~CheckBoxCombo() = default;

void CheckBoxCombo::AddAllNoneItems(bool separatorAfter)
{
    // On an empty list the default order gives "All" row 0, "None" row 1 and the separator row 2,
    // so items start at row 3. The two recorded indices are what drawing, clicking and CheckAll
    // use to tell these rows from items.
    if (!separatorAfter)
        AddSeparator();
    m_allIndex = AddString(Kel::ControlText(Kel::kAllItemTextId).c_str());
    m_noneIndex = AddString(Kel::ControlText(Kel::kNoneItemTextId).c_str());
    if (separatorAfter)
        AddSeparator();
}

int CheckBoxCombo::SetItemChecked(int index, bool checked)
{
    int result = int(SendMessage(CB_SETITEMDATA, WPARAM(index), checked ? 1 : 0));
    // A failed store returns before the parent is told and before the text is touched.
    if (result < 0)
        return result;
    // The notice carries the edit control's EN_CHANGE code rather than a combo box code, and is
    // sent synchronously. CheckAll comes through here too, so it sends one notice per item row.
    if (HWND parent = GetParentH())
        ::SendMessage(parent, WM_COMMAND, MAKEWPARAM(WORD(GetId()), WORD(EN_CHANGE)), reinterpret_cast<LPARAM>(GetHandle()));
    // UpdateText returns at once while the cache counts as valid, so the flag has to be cleared
    // first.
    m_textValid = false;
    UpdateText();
    Invalidate(false);
    return result;
}

// Both an unticked row (0) and a failed query (negative) read as unticked.
bool CheckBoxCombo::IsItemChecked(int index) const { return Send(CB_GETITEMDATA, WPARAM(index)) > 0; }

void CheckBoxCombo::CheckAll(bool checked)
{
    int count = GetCount();
    for (int i = 0; i < count; ++i) {
        // Only item rows carry marks, so that "All", "None" and headings never show as ticked.
        if (i == m_allIndex || i == m_noneIndex || IsSeparator(i))
            continue;
        SetItemChecked(i, checked);
    }
}

void CheckBoxCombo::DrawItem(DRAWITEMSTRUCT& d)
{
    if (!d.hDC)
        return;
    TDC& dc = *d.hDC;
    int index = int(d.itemID);
    TRect item(d.rcItem);
    if (index >= 0 && IsSeparator(index)) {
        DrawSeparatorLine(dc, item);
        return;
    }
    // The closed field has no row index and shows the joined text, which must be current before it
    // is copied below.
    UpdateText();
    std::u16string text = index < 0 ? std::u16string(m_displayText.c_str()) : GetString(index);
    TFont font = Kel::CreatePointFont(&dc, 0, 0, false, false, false);
    dc.SelectObject(font);
    TRect textRect = item;
    if (index >= 0 && index != m_allIndex && index != m_noneIndex) {
        TEXTMETRICW metrics{};
        dc.GetTextMetrics(metrics);
        // The box is as wide as a text line is high, plus 6: a 16-pixel font without external
        // leading gives 22 pixels, and the row's text starts at that edge.
        TRect box(0, item.top + 1, metrics.tmHeight + metrics.tmExternalLeading + 6, item.bottom - 1);
        dc.FillRect(box, TColor(GetSysColor(COLOR_WINDOW)));
        dc.SetTextColor(GetSysColor(COLOR_WINDOWTEXT));
        UINT state = DFCS_BUTTONCHECK | DFCS_MONO | DFCS_FLAT | 0x1000 /* DFCS_HOT */;
        if (IsItemChecked(index))
            state |= DFCS_CHECKED;
        DrawFrameControl(dc, box, DFC_BUTTON, state);
        textRect.left = box.right;
    }
    bool selected = (d.itemState & ODS_SELECTED) != 0;
    DrawItemText(dc, textRect, u" " + text, selected);
    if (selected && (d.itemState & ODS_FOCUS))
        dc.DrawFocusRect(textRect);
    dc.RestoreFont();
}

// Joins the ticked rows in list order: "A" and "C" ticked with separator ";" give "A; C". Nothing
// ticked gives an empty text.
void CheckBoxCombo::UpdateText()
{
    if (m_textValid)
        return;
    Kel::String separator = LocaleInfo::EnsureInstance().listSeparator;
    if (separator.IsEmpty())
        separator = kEmptyListSeparator;
    separator += u" ";
    Kel::String text;
    int count = GetCount();
    bool first = true;
    for (int i = 0; i < count; ++i) {
        if (!IsItemChecked(i))
            continue;
        if (!first)
            text += separator.c_str();
        first = false;
        text += GetString(i).c_str();
    }
    m_displayText = text;
    // Set before SetText, so that a text query arriving during that call finds a valid cache and
    // does not start another rebuild.
    m_textValid = true;
    SetText(m_displayText.c_str());
}

// "All" and "None" act as commands on the item rows and take no mark themselves; a separator or an
// index outside the list changes no mark.
void CheckBoxCombo::ClickItem(int index)
{
    if (index < 0 || index >= GetCount())
        return;
    Invalidate(false);
    if (index == m_allIndex)
        return CheckAll(true);
    if (index == m_noneIndex)
        return CheckAll(false);
    if (IsSeparator(index))
        return;
    SetItemChecked(index, !IsItemChecked(index));
}

void CheckBoxCombo::ClearList()
{
    MenuCombo::ClearList();
    // No row has index -1, so rows added later are not mistaken for "All" or "None" until
    // AddAllNoneItems runs again.
    m_allIndex = m_noneIndex = -1;
    m_textValid = false;
}

bool CheckBoxCombo::FilterListInput(UINT msg, WPARAM wParam, LPARAM)
{
    // The arrows would move a selection that the marks have taken the place of.
    return msg == WM_KEYDOWN && IsArrow(wParam);
}

LRESULT CheckBoxCombo::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_GETTEXT: {
        UpdateText();
        auto* buffer = reinterpret_cast<char16_t*>(lParam);
        int size = int(wParam);
        if (!buffer || size <= 0)
            return 0;
        // The size passed in includes the terminator. For "A; C" and a size of 4, three characters
        // and the null are written and 3 is returned.
        int copied = std::min(m_displayText.Length(), size - 1);
        std::memcpy(buffer, m_displayText.c_str(), sizeof(char16_t) * size_t(copied));
        buffer[copied] = 0;
        return copied;
    }
    case WM_GETTEXTLENGTH:
        UpdateText();
        return m_displayText.Length();
    default:
        return MenuCombo::WindowProc(msg, wParam, lParam);
    }
}

}  // namespace KelControls
