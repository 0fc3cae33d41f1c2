/*
 * Implements push buttons that open a native popup menu and pass the choice on to a notify window.
 * A left press tracks the menu with the button as its owner, so the menu's init, measure, draw and
 * command messages all arrive at the button. Measuring and drawing go through the virtual contents
 * methods, which the derived buttons override to show grid cells, line samples or colour swatches;
 * the same drawing serves the menu items and the button's face. The menu handle and the selected
 * id are the shared state: a choice or a call from code updates the id, and the face, the check
 * marks and the label follow it. The tooltip variant adds a timer and mouse-leave tracking around
 * the same press handling.
 */
#include "controls/buttons/PopupMenu.h"

#include <algorithm>
#include <cstdlib>

#include "controls/dialogs/Popup.h"
#include "platform/ui/Cursor.h"
#include "platform/ui/MenuResource.h"
#include "platform/ui/MouseTracking.h"
#include "platform/ui/WindowClass.h"
#include "platform/ui/gadgets/UIPart.h"
#include "platform/ui/gdi/Frames.h"

namespace {

constexpr DWORD kPaintBrushWhereSourceIsWhite = 0x00E20746;
constexpr size_t kLabelTextLimit = 255;
constexpr size_t kItemTextLimit = 512;
const TSize kItemSize{100, 20};
const TSize kCellSize{50, 20};
// Room for the two-pixel sunken frame on both sides of the arrow: with a scroll bar width of 17
// the button is 21 wide and the arrow inside gets its full 17.
constexpr int kLabelButtonExtra = 4;
constexpr int kFaceInset = 3;

// The colours of a grid's columns; columns past the table take their colour modulo its size.
const COLORREF kGridColours[] = {
    RGB(0, 0, 0),     RGB(128, 0, 0),   RGB(0, 128, 0),   RGB(128, 128, 0), RGB(0, 0, 128),
    RGB(128, 0, 128), RGB(0, 128, 128), RGB(255, 0, 0),   RGB(0, 255, 0),   RGB(255, 255, 0),
    RGB(0, 0, 255),   RGB(255, 0, 255), RGB(0, 255, 255),
};
constexpr int kGridColourCount = int(std::size(kGridColours));

// An ampersand in a menu string marks the access key, so "&Open" becomes "Open" for text drawn
// outside the menu.
std::u16string WithoutAmpersands(std::u16string text)
{
    text.erase(std::remove(text.begin(), text.end(), u'&'), text.end());
    return text;
}

// Whether the menu (or one of its submenus) holds the command.
bool HoldsCommand(HMENU menu, UINT id) { return GetMenuState(menu, id, MF_BYCOMMAND) != kMenuStateInvalid; }

// The menu that holds the command itself, looking into submenus before the menu's own items.
HMENU MenuHolding(HMENU menu, UINT id)
{
    int count = GetMenuItemCount(menu);
    for (int i = 0; i < count; ++i)
        if (HMENU sub = GetSubMenu(menu, i))
            if (HMENU found = MenuHolding(sub, id))
                return found;
    // Entries that open a submenu are skipped because GetMenuItemID gives -1 for them; otherwise
    // the unset id 0xFFFFFFFF would match the first such entry.
    for (int i = 0; i < count; ++i)
        if (!GetSubMenu(menu, i) && GetMenuItemID(menu, i) == id)
            return menu;
    return nullptr;
}

// True when `to` is `from` itself or lies below it at any depth.
bool Leads(HMENU from, HMENU to)
{
    if (from == to)
        return true;
    int count = GetMenuItemCount(from);
    for (int i = 0; i < count; ++i)
        if (HMENU sub = GetSubMenu(from, i); sub && Leads(sub, to))
            return true;
    return false;
}

// Checks, by position, every submenu entry on the way from the menu to `target`.
void CheckPathTo(HMENU menu, HMENU target)
{
    // Say entry 2 opens A, and entry 0 of A opens the target: position 2 is checked here, then
    // position 0 in A. The recursion ends in the target, since none of its submenus leads back to
    // it. When the menu is the target itself, nothing is checked.
    int count = GetMenuItemCount(menu);
    for (int i = 0; i < count; ++i) {
        HMENU sub = GetSubMenu(menu, i);
        if (!sub || !Leads(sub, target))
            continue;
        CheckMenuItem(menu, UINT(i), MF_BYPOSITION | MF_CHECKED);
        CheckPathTo(sub, target);
    }
}

// Works by position because entries that open submenus have no command id to address them by.
void UncheckEverything(HMENU menu)
{
    int count = GetMenuItemCount(menu);
    for (int i = 0; i < count; ++i) {
        CheckMenuItem(menu, UINT(i), MF_BYPOSITION | MF_UNCHECKED);
        if (HMENU sub = GetSubMenu(menu, i))
            UncheckEverything(sub);
    }
}

// A two-pixel sunken frame.
void DrawSunkenFrame(TDC& dc, const TRect& r)
{
    // The bottom and right strips are painted last, so the top-right and bottom-left corner pixels
    // take the second colour.
    auto edge = [&](const TRect& rect, int topLeft, int bottomRight) {
        dc.FillRect(TRect(rect.left, rect.top, rect.right, rect.top + 1), TColor(GetSysColor(topLeft)));
        dc.FillRect(TRect(rect.left, rect.top, rect.left + 1, rect.bottom), TColor(GetSysColor(topLeft)));
        dc.FillRect(TRect(rect.left, rect.bottom - 1, rect.right, rect.bottom), TColor(GetSysColor(bottomRight)));
        dc.FillRect(TRect(rect.right - 1, rect.top, rect.right, rect.bottom), TColor(GetSysColor(bottomRight)));
    };
    edge(r, COLOR_BTNSHADOW, COLOR_BTNHIGHLIGHT);
    edge(TRect(r.left + 1, r.top + 1, r.right - 1, r.bottom - 1), COLOR_WINDOWFRAME, COLOR_BTNFACE);
}

// A flat combo-box arrow whose face shows in the window colour, framed in black.
void DrawFlatArrow(TDC& dc, const TRect& arrow, const TRect& whole)
{
    int w = arrow.Width(), h = arrow.Height();
    // Bitmaps of zero or negative size cannot be made, so a collapsed arrow area gets only the
    // outer frame.
    if (w > 0 && h > 0) {
        TMemoryDC image(dc);
        TBitmap picture(dc, w, h);
        image.SelectObject(picture);
        DrawFrameControl(image, TRect(0, 0, w, h), DFC_SCROLL, DFCS_FLAT | DFCS_SCROLLDOWN);
        TMemoryDC mask;
        TBitmap monochrome(w, h, 1, 1, nullptr);
        mask.SelectObject(monochrome);
        // A blit from a colour to a monochrome bitmap turns pixels of the source's background
        // colour white and all others black. Setting that colour to the button face is what makes
        // the mask pick out the face.
        image.SetBkColor(GetSysColor(COLOR_BTNFACE));
        mask.BitBlt(0, 0, w, h, image, 0, 0, SRCCOPY);  // white where the face is
        // Going back from monochrome to colour, white bits take the destination's background
        // colour and black bits its text colour. These two settings keep the mask pure white and
        // black, as the raster operation needs.
        image.SetBkColor(TColor::White);
        image.SetTextColor(TColor::Black);
        TBrush window(TColor(GetSysColor(COLOR_WINDOW)));
        image.SelectObject(window);
        // Where the mask is white the window brush is painted; where it is black the arrow's own
        // pixel stays.
        image.BitBlt(0, 0, w, h, mask, 0, 0, kPaintBrushWhereSourceIsWhite);
        // The brush must leave the DC before it is destroyed at the end of this block, which
        // happens ahead of the DC.
        image.RestoreBrush();
        dc.BitBlt(arrow.left, arrow.top, w, h, image, 0, 0, SRCCOPY);
    }
    // Drawn last so that the arrow, which may reach the edge of the whole area, does not cover the
    // frame.
    dc.FrameRect(whole, TBrush(TColor::Black));
}

}  // namespace

// ---- MenuHolder -------------------------------------------------------------------------

MenuHolder::MenuHolder() = default;

MenuHolder::MenuHolder(TModule* module, const TResId& menu)
    : TMenu(LoadMenu(module ? module->GetHandle() : nullptr, menu)), m_loaded(true)
{
}

// A failed load leaves a null handle and nothing to destroy. DestroyMenu takes the submenus along,
// so the sub-menu 0 that PopupMenu shows goes with its parent and must not be destroyed
// separately.
MenuHolder::~MenuHolder()
{
    if (m_loaded && GetHandle())
        DestroyMenu(GetHandle());
}

// ---- PopupMenu --------------------------------------------------------------------------

DEFINE_RESPONSE_TABLE1(PopupMenu, TOwnerDrawButton)
EV_WM_LBUTTONDOWN,
EV_MESSAGE(WM_DRAWITEM, EvDrawItem),
EV_MESSAGE(WM_MEASUREITEM, EvMeasureItem),
EV_WM_INITMENUPOPUP,
END_RESPONSE_TABLE;

// TWindow is a virtual base, so the most derived class constructs it; that is why each constructor
// in this hierarchy names it. Without a module, the menu resource is looked up in the parent's
// module.
PopupMenu::PopupMenu(TWindow* parent, int id, int x, int y, int w, int h, const TResId& menuResource, TStatic* label,
                     TWindow* notify, uint32_t style, TModule* module)
    : TWindow(parent, nullptr, module), TOwnerDrawButton(parent, id, u"", x, y, w, h, module),
      m_holder(module ? module : parent ? parent->GetModule() : nullptr, menuResource), m_label(label), m_style(style)
{
    m_popup = m_holder.GetHandle() ? GetSubMenu(m_holder.GetHandle(), 0) : nullptr;
    Init(notify);
}

PopupMenu::PopupMenu(TWindow* parent, int id, int x, int y, int w, int h, TWindow* notify, uint32_t style,
                     TModule* module)
    : TWindow(parent, nullptr, module), TOwnerDrawButton(parent, id, u"", x, y, w, h, module), m_style(style)
{
    Init(notify);
}

PopupMenu::PopupMenu(TWindow* parent, int resourceId, TWindow* notify, uint32_t style, TModule* module)
    : TWindow(parent, nullptr, module), TOwnerDrawButton(parent, resourceId, module), m_style(style)
{
    Init(notify);
}

// Must run after m_popup has had its chance to be set from the resource, because a null handle
// here means that an empty popup is created. From then on m_popup can be filled, which
// GridPopupMenu does in its own constructor. Without a notify window the parent gets the
// notifications.
void PopupMenu::Init(TWindow* notify)
{
    m_notify = notify ? notify : GetParentO();
    if (!m_popup) {
        // No resource menu (or none found): an empty popup that the owner fills.
        m_ownPopup = std::make_unique<TPopupMenu>();
        m_popup = m_ownPopup->GetHandle();
    }
}

// Destroys the window in the destructor's body, while the members that own the menu are still
// alive.
PopupMenu::~PopupMenu() { Destroy(); }

void PopupMenu::SetupWindow()
{
    TOwnerDrawButton::SetupWindow();
    if (!m_label)
        return;
    // The button takes its place from the label, whatever position it was constructed with. The
    // label gives up `a` pixels on both sides, which keeps it centred: with a = 21, X = 10 and W =
    // 200, the label spans 31 to 189 and the button 189 to 210.
    const int a = GetSystemMetrics(SM_CXVSCROLL) + kLabelButtonExtra;
    TRect labelRect(m_label->Attr.X + a, m_label->Attr.Y, m_label->Attr.X + m_label->Attr.W - a,
                    m_label->Attr.Y + m_label->Attr.H);
    m_label->MoveWindow(labelRect, true);
    MoveWindow(TRect(labelRect.right, labelRect.top, labelRect.right + a, labelRect.bottom), true);
}

void PopupMenu::ClearItems()
{
    // The items move up after each deletion, so position 0 is always the next one. DeleteMenu also
    // destroys a submenu that the item opens.
    while (GetMenuItemCount(m_popup) > 0)
        DeleteMenu(m_popup, 0, MF_BYPOSITION);
}

void PopupMenu::AppendOwnerDrawItems(UINT firstId, int count, const uint32_t* items)
{
    // Ids are cut to 16 bits, the size of the id in a WM_COMMAND; a range that passes 0xFFFF goes
    // on from 0.
    for (int i = 0; i < count; ++i)
        AppendMenu(m_popup, MF_OWNERDRAW, UINT(uint16_t(firstId + UINT(i))), reinterpret_cast<const char16_t*>(&items[i]));
}

void PopupMenu::SetItemText(UINT id, const char16_t* text)
{
    // MF_STRING replaces the item's type, so an owner-drawn item becomes a plain text item that
    // the system draws.
    ModifyMenu(m_popup, id, MF_BYCOMMAND | MF_STRING, id, text);
}

void PopupMenu::UncheckAll() { UncheckEverything(m_popup); }

// Selection from code sends nothing to the notify window; only EvCommand does. Without kKeepCheck
// the call has no effect, and the selected id stays as it was.
void PopupMenu::SelectItem(UINT id)
{
    if (!(m_style & kKeepCheck))
        return;
    CheckItem(id);
    ShowInLabel(id);
}

ULONG_PTR PopupMenu::ItemData(UINT id) const
{
    MENUITEMINFOW info;
    info.fMask = MIIM_DATA;
    // FALSE looks the item up by command, submenus included. A result of 0 can also be a real
    // datum: cell (0, 0) of a grid has it.
    return GetMenuItemInfo(m_popup, id, FALSE, &info) ? info.dwItemData : 0;
}

std::u16string PopupMenu::ItemLabel(UINT id, size_t limit) const
{
    std::u16string text = GetMenuString(m_popup, id, MF_BYCOMMAND);
    // The limit applies before the ampersands go, so a cut string can come out shorter than the
    // limit.
    if (text.size() > limit)
        text.resize(limit);
    return WithoutAmpersands(std::move(text));
}

void PopupMenu::ShowInLabel(UINT id)
{
    if (!m_label)
        return;
    std::u16string text = ItemLabel(id, kLabelTextLimit);
    // An unknown id or an item without text leaves the label's previous text in place.
    if (!text.empty())
        m_label->SetText(text.c_str());
}

// Clearing first keeps the marks to one item and the entries that lead to it. The id is stored
// even when the popup does not hold it; then no mark is set.
void PopupMenu::CheckItem(UINT id)
{
    UncheckAll();
    m_selectedId = id;
    if (HMENU holder = MenuHolding(m_popup, id)) {
        CheckMenuItem(holder, id, MF_BYCOMMAND | MF_CHECKED);
        CheckPathTo(m_popup, holder);
    }
    if (m_style & kChosenInFace)
        Invalidate(true);
}

LRESULT PopupMenu::EvCommand(UINT id, HWND control, UINT notifyCode)
{
    // A command from a control carries that control's handle, while a menu command has none. Ids
    // outside the popup go to the base class.
    if (control || !HoldsCommand(m_popup, id))
        return TOwnerDrawButton::EvCommand(id, control, notifyCode);
    // An item was chosen, so the next press has to open the menu again.
    m_reopenGuard = false;
    ShowInLabel(id);
    if (m_style & kKeepCheck)
        CheckItem(id);
    HWND notify = m_notify ? m_notify->GetHandle() : nullptr;
    // The first notice looks like an ordinary menu command: item id in the low word, notification
    // code in the high word, no control handle. While it is handled, GetSelectedId gives the new
    // id only with kKeepCheck; otherwise it is still the previous one.
    LRESULT result = notify ? ::SendMessage(notify, WM_COMMAND, WPARAM(id) | (WPARAM(notifyCode) << 16), 0) : 0;
    // Set again after the notice, so a different selection made by the handler does not replace
    // the user's choice in m_selectedId.
    m_selectedId = id;
    // The first notice may have closed the window, hence the second check. For a button with id
    // 0x65 the second notice carries 0xF0000065, with the button's handle in place of the null
    // one.
    if (notify && ::IsWindow(notify))
        ::SendMessage(notify, WM_COMMAND, WPARAM(uint32_t(GetId()) | kChoiceNotice), reinterpret_cast<LPARAM>(GetHandle()));
    return result;
}

void PopupMenu::EvLButtonDown(UINT keys, const TPoint& point)
{
    // Read before the default handling and the calls below move the focus; kRestoreFocus needs the
    // window that had it before the press.
    HWND focused = ::GetFocus();
    DefaultProcessing(WM_LBUTTONDOWN, keys, MAKELPARAM(WORD(int16_t(point.x)), WORD(int16_t(point.y))));
    ::SetFocus(nullptr);
    // Shows the button pressed for as long as the menu is open; the matching call with 0 below
    // releases it.
    SendMessage(BM_SETSTATE, 1);
    // The guard swallows one press. The first press opens the menu; a second press on the button
    // closes it and leaves the cursor here, which sets the guard; when that press reaches this
    // method it opens nothing and clears the guard, so the next one opens the menu again.
    const bool guarded = m_reopenGuard;
    if (!guarded) {
        TRect r = GetWindowRect();
        // Aligns the menu's right edge with the button's and hangs it from the bottom. The call
        // returns only when the menu has closed, so everything below runs after that.
        TrackPopupMenu(m_popup, TPM_RIGHTALIGN, r.right, r.bottom, 0, GetHandle());
    }
    SetFocus();
    POINT cursor{};
    GetCursorPos(&cursor);
    // A click on this button closed the menu: that click does not open it again.
    m_reopenGuard = WindowFromPoint(cursor) == GetHandle() && !guarded;
    if ((m_style & kRestoreFocus) && focused && ::IsWindow(focused))
        ::SetFocus(focused);
    else
        SetFocus();
    SendMessage(BM_SETSTATE, 0);
    // The menu took the click: the button itself does not go down and come up.
    TakeButtonMessage();
}

// The button owns the tracked menu, so this message does not reach the notify window by itself.
// Passing it on lets that window fill or update the items before they show.
void PopupMenu::EvInitMenuPopup(HMENU menu, UINT index, bool isSystemMenu)
{
    if (m_notify && m_notify->GetHandle())
        ::SendMessage(m_notify->GetHandle(), WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu),
                      MAKELPARAM(WORD(index), WORD(isSystemMenu)));
}

LRESULT PopupMenu::EvDrawItem(WPARAM, LPARAM info)
{
    if (auto* draw = reinterpret_cast<DRAWITEMSTRUCT*>(info))
        DrawItem(*draw);
    return TRUE;
}

LRESULT PopupMenu::EvMeasureItem(WPARAM, LPARAM info)
{
    if (auto* measure = reinterpret_cast<MEASUREITEMSTRUCT*>(info))
        MeasureItem(*measure);
    return TRUE;
}

void PopupMenu::MeasureItem(MEASUREITEMSTRUCT& info)
{
    // An override that leaves the size alone gets this default.
    TSize size = kItemSize;
    MeasureItemContents(info.itemID, info.itemData, size);
    // Clamped before the conversion, as a negative size would turn into a huge unsigned one.
    info.itemWidth = UINT(std::max(0, size.cx));
    info.itemHeight = UINT(std::max(0, size.cy));
}

void PopupMenu::DrawItem(DRAWITEMSTRUCT& info)
{
    if (!info.hDC)
        return;
    TDC& dc = *info.hDC;
    TRect rect(info.rcItem);
    // The same entry point serves the menu's items and the button itself; the control type tells
    // them apart.
    if (info.CtlType == ODT_MENU) {
        DrawMenuItem(dc, rect, info.itemID, info.itemData, info.itemAction, info.itemState);
        return;
    }
    const bool pushed = (info.itemState & ODS_SELECTED) != 0;
    // Without a label the face can show the selected item. With one, the label does that and the
    // button is only a framed arrow.
    if (!m_label) {
        PaintButtonFace(dc, rect, m_selectedId, ItemData(m_selectedId), info.itemState, pushed);
        return;
    }
    DrawSunkenFrame(dc, rect);
    UINT state = DFCS_SCROLLDOWN;
    if (info.itemState & (ODS_GRAYED | ODS_DISABLED))
        state |= DFCS_INACTIVE;
    if (pushed)
        state |= DFCS_PUSHED;
    DrawFrameControl(dc, TRect(rect.left + 2, rect.top + 2, rect.right - 2, rect.bottom - 2), DFC_SCROLL, state);
}

void PopupMenu::PaintButtonFace(TDC& dc, const TRect& rect, UINT itemId, ULONG_PTR itemData, UINT itemState,
                                bool pushed)
{
    // The arrow fills the whole button unless the face shows the choice. Then it shrinks to a
    // strip at the right: for a rect from 0 to 100 and a strip of 17, the arrow takes 83 to 100
    // and the item 3 to 83.
    TRect arrow = rect;
    if (m_style & kChosenInFace) {
        dc.FillRect(rect, TColor(GetSysColor(COLOR_BTNFACE)));
        arrow.left = rect.right - GetSystemMetrics(SM_CXHSCROLL);
        // Only the low 16 bits count, as in HasSelection, so the initial 0xFFFFFFFF draws no item.
        if ((itemId & 0xFFFF) != kNoneSelected) {
            TRect face(rect.left + kFaceInset, rect.top + kFaceInset, arrow.left, rect.bottom - kFaceInset);
            DrawItemContents(dc, face, itemId, itemData, ODA_DRAWENTIRE, itemState, true);
        }
    }
    if (m_style & kFlat) {
        DrawFlatArrow(dc, arrow, rect);
    } else {
        UINT state = DFCS_SCROLLCOMBOBOX;
        if (itemState & (ODS_GRAYED | ODS_DISABLED))
            state |= DFCS_INACTIVE;
        if (m_style & kChosenInFace)
            state |= DFCS_FLAT;
        if (pushed)
            state |= DFCS_PUSHED;
        DrawFrameControl(dc, arrow, DFC_SCROLL, state);
    }
    // The border comes last because the arrow strip reaches the right edge and would paint over
    // it.
    if (m_style & kChosenInFace) {
        UINT flags = (m_style & kFlat) ? BF_FLAT : 0;
        TUIBorder(rect, pushed ? TUIBorder::ButtonDn : TUIBorder::ButtonUp, flags).Paint(dc);
    }
}

void PopupMenu::DrawMenuItem(TDC& dc, const TRect& rect, UINT itemId, ULONG_PTR itemData, UINT itemAction,
                             UINT itemState)
{
    const int checkWidth = GetSystemMetrics(SM_CXMENUCHECK);
    const int checkHeight = GetSystemMetrics(SM_CYMENUCHECK);
    // The system draws no check mark for owner-drawn items, so it is made here in a monochrome
    // bitmap and copied over.
    if ((itemState & ODS_CHECKED) && checkWidth > 0 && checkHeight > 0) {
        TMemoryDC mark;
        TBitmap monochrome(checkWidth, checkHeight, 1, 1, nullptr);
        mark.SelectObject(monochrome);
        mark.PatBlt(0, 0, checkWidth, checkHeight, WHITENESS);
        mark.FrameRect(TRect(0, 0, checkWidth, checkHeight), TBrush(TColor::Black));
        DrawFrameControl(mark, TRect(0, 0, checkWidth, checkHeight), DFC_MENU, DFCS_MENUCHECK);
        // The blit gives white bits the background colour and black bits the text colour, so the
        // mark appears black on the menu's colour. Both are put back afterwards because the DC
        // belongs to the caller.
        TColor oldBack = dc.SetBkColor(GetSysColor(COLOR_MENU));
        TColor oldText = dc.SetTextColor(TColor::Black);
        int y = rect.top + (rect.Height() - checkHeight) / 2;
        dc.BitBlt(rect.left, y, checkWidth, checkHeight, mark, 0, 0, SRCCOPY);
        dc.SetBkColor(oldBack);
        dc.SetTextColor(oldText);
    }
    // The check column stays reserved for unchecked items too, which keeps the contents aligned.
    // With a check width of 15 and a rect of 115 by 20, the item area is 16 to 114 across and the
    // contents, two pixels further in, 18 to 112.
    TRect item(rect.left + checkWidth + 1, rect.top + 1, rect.right - 1, rect.bottom - 1);
    if (itemState & ODS_SELECTED)
        DrawFrameControl(dc, item, DFC_BUTTON, DFCS_BUTTONPUSH | ((itemState & ODS_GRAYED) ? DFCS_INACTIVE : 0));
    else
        dc.FillRect(item, TColor(GetSysColor(COLOR_MENU)));
    item = TRect(item.left + 2, item.top + 2, item.right - 2, item.bottom - 2);
    DrawItemContents(dc, item, itemId, itemData, itemAction, itemState, false);
}

void PopupMenu::DrawItemContents(TDC& dc, const TRect& rect, UINT itemId, ULONG_PTR, UINT, UINT, bool)
{
    // Both flags are needed; with only one of them this base version draws nothing.
    if ((m_style & (kChosenText | kKeepCheck)) != (kChosenText | kKeepCheck))
        return;
    std::u16string text = ItemLabel(itemId, kItemTextLimit);
    dc.DrawText(text.c_str(), int(text.size()), rect, DT_VCENTER | DT_SINGLELINE);
}

void PopupMenu::MeasureItemContents(UINT, ULONG_PTR, TSize& size) { size = kItemSize; }

// ---- GridPopupMenu ----------------------------------------------------------------------

GridPopupMenu::GridPopupMenu(TWindow* parent, int id, int x, int y, int w, int h, uint16_t firstId, int rows,
                             int columns, TWindow* notify, uint32_t style, TModule* module)
    : TWindow(parent, nullptr, module), PopupMenu(parent, id, x, y, w, h, notify, style, module), m_rows(rows),
      m_columns(columns), m_firstId(firstId)
{
    // Each row after the first starts a new popup column with a dividing line. CellId and CellData
    // are virtual, but a call from a constructor reaches the versions of this class, so an
    // override in a derived class does not affect the items made here. With first id 1000, cell
    // (2, 1) gets id 1000 + 2 + 256 = 1258.
    for (int r = 0; r < m_rows; ++r)
        for (int c = 0; c < m_columns; ++c) {
            UINT flags = MF_OWNERDRAW | (r > 0 && c == 0 ? MF_MENUBARBREAK : 0);
            // The cell's datum is its address in the grid itself.
            AppendMenu(GetPopupMenu(), flags, UINT(uint16_t(CellId(c, r))), reinterpret_cast<const char16_t*>(CellData(c, r)));
        }
}

void GridPopupMenu::DrawCell(TDC& dc, const TRect& rect, int column, int row)
{
    int y = (rect.top + rect.bottom) / 2;
    // The remainder keeps the sign of the column, so the size is added and the remainder taken
    // again: column 14 gives 1, and column -1 gives 12.
    int colour = ((column % kGridColourCount) + kGridColourCount) % kGridColourCount;
    // The row serves as the pen width. GDI draws a width of 0 one pixel wide, so rows 0 and 1 look
    // alike.
    TPen pen(TColor(kGridColours[colour]), row);
    dc.SelectObject(pen);
    dc.MoveTo(rect.left + 2, y);
    dc.LineTo(rect.right - 2, y);
    // Takes the pen out of the DC before it is destroyed on return.
    dc.RestorePen();
}

// DrawMenuItem takes the check column out of the item's width, so that width is added to keep room
// for the cell.
void GridPopupMenu::GetCellSize(int, int, TSize& size) { size = TSize(kCellSize.cx + GetSystemMetrics(SM_CXMENUCHECK), kCellSize.cy); }

void GridPopupMenu::DrawItemContents(TDC& dc, const TRect& rect, UINT, ULONG_PTR itemData, UINT, UINT, bool)
{
    DrawCell(dc, rect, ColumnOfData(itemData), RowOfData(itemData));
}

void GridPopupMenu::MeasureItemContents(UINT, ULONG_PTR itemData, TSize& size)
{
    GetCellSize(ColumnOfData(itemData), RowOfData(itemData), size);
}

// ---- LineStyleSelectionMenu -------------------------------------------------------------

namespace {
constexpr int kLineStyleRows = 2;
// Taken from the table, so another width there adds a column to the menu, to the lookups and to
// the drawing.
constexpr int kLineStyleColumns = int(std::size(LineStyleSelectionMenu::kWidths));
constexpr int kDottedRow = 0;
constexpr int kSolidRow = 1;
constexpr int kLineInset = 5;
}  // namespace

// The null notify window makes the parent the receiver. kKeepCheck is required, since
// SelectLineStyle goes through SelectItem, which does nothing without it.
LineStyleSelectionMenu::LineStyleSelectionMenu(TWindow* parent, int id, int x, int y, int w, int h, uint16_t firstId,
                                               TModule* module)
    : TWindow(parent, nullptr, module),
      GridPopupMenu(parent, id, x, y, w, h, firstId, kLineStyleRows, kLineStyleColumns, nullptr,
                    kKeepCheck | kChosenInFace, module)
{
}

UINT LineStyleSelectionMenu::GetLineStyleId(int width, bool dotted) const
{
    // The position in the table is the column: width 4 is at index 3, so with first id 1000 the
    // dotted line has id 1003 and the solid one 1259.
    const int* found = std::find(std::begin(kWidths), std::end(kWidths), width);
    int column = found == std::end(kWidths) ? 0 : int(found - std::begin(kWidths));
    return CellId(column, dotted ? kDottedRow : kSolidRow);
}

bool LineStyleSelectionMenu::GetLineStyle(int& width, bool& dotted) const
{
    if (!HasSelection())
        return false;
    // The masks turn any id into some column and row, so the range test has to follow: an id one
    // below the first gives column 255 and row 255. The outputs are left alone on failure.
    int column = ColumnOfId(GetSelectedId());
    int row = RowOfId(GetSelectedId());
    // An id selected from outside the grid names no width.
    if (column >= kLineStyleColumns || row >= kLineStyleRows)
        return false;
    width = kWidths[column];
    dotted = row == kDottedRow;
    return true;
}

void LineStyleSelectionMenu::DrawCell(TDC& dc, const TRect& rect, int column, int row)
{
    // Keeps the lookup below inside the table.
    if (column < 0 || column >= kLineStyleColumns)
        return;
    const int w = kWidths[column];
    const int y = (rect.top + rect.bottom) / 2;
    LOGBRUSH brush{BS_SOLID, m_colour, 0};
    // Square caps lengthen a line by half its width at both ends. The solid line is therefore
    // drawn w / 2 shorter on each side, so that with its caps it stays within the inset.
    TPen pen(PS_GEOMETRIC | PS_SOLID | PS_ENDCAP_SQUARE, w, brush);
    dc.SelectObject(pen);
    if (row == kSolidRow) {
        dc.MoveTo(rect.left + kLineInset + w / 2, y);
        dc.LineTo(rect.right - w / 2 - kLineInset, y);
    } else {
        // Each dot is a vertical stroke one pixel long, so the pen's width lies along x. A step of
        // w + 2 leaves a gap of two pixels: width 3 puts a dot every 5 pixels.
        for (int x = rect.left + kLineInset; x < rect.right - kLineInset; x += w + 2) {
            dc.MoveTo(x, y);
            dc.LineTo(x, y + 1);
        }
    }
    dc.RestorePen();
}

// ---- ColourMenu -------------------------------------------------------------------------

ColourMenu::ColourMenu(TWindow* parent, int resourceId, int32_t mode, TModule* module)
    : TWindow(parent, nullptr, module), PopupMenu(parent, resourceId, nullptr, kKeepCheck | kChosenInFace, module),
      m_mode(mode)
{
}

void ColourMenu::SelectColour(TColor colour)
{
    HMENU popup = GetPopupMenu();
    int count = GetMenuItemCount(popup);
    int nearest = -1;
    int nearestDistance = 0;
    for (int i = 0; i < count; ++i) {
        MENUITEMINFOW info;
        info.fMask = MIIM_DATA | MIIM_ID;
        // An item that cannot be read or has no datum ends the search, and the selection stays
        // unchanged.
        if (!GetMenuItemInfo(popup, UINT(i), TRUE, &info) || !info.dwItemData)
            return;
        TColor shown(*reinterpret_cast<const COLORREF*>(info.dwItemData));
        // An exact match wins in every mode, including the custom item added by an earlier call.
        if (shown == colour) {
            SelectItem(info.wID);
            return;
        }
        // The distance is the sum of the three channel differences: from (255, 0, 0) to (128, 0,
        // 0) it is 127. On a tie the earlier item is kept.
        int distance = std::abs(shown.Red() - colour.Red()) + std::abs(shown.Green() - colour.Green()) +
                       std::abs(shown.Blue() - colour.Blue());
        if (nearest < 0 || distance < nearestDistance) {
            nearest = i;
            nearestDistance = distance;
        }
    }
    if (m_mode == kCustomItem) {
        // The custom item's datum is the address of this member, so a later call recolours the
        // item by changing the value. The item is appended only once.
        m_customColour = colour;
        if (m_customPosition < 0) {
            // One above the last item's id, or 1 in an empty popup. The new item's position equals
            // the count taken before it was added.
            UINT id = count > 0 ? GetMenuItemID(popup, count - 1) + 1 : 1;
            AppendMenu(popup, MF_OWNERDRAW, id, reinterpret_cast<const char16_t*>(&m_customColour));
            m_customPosition = count;
        }
        SelectItem(GetMenuItemID(popup, m_customPosition));
        Invalidate(true);
        return;
    }
    if (m_mode == kNearestItem && nearest >= 0)
        SelectItem(GetMenuItemID(popup, nearest));
}

bool ColourMenu::GetColour(TColor& colour) const
{
    if (!HasSelection())
        return false;
    ULONG_PTR data = ItemData(GetSelectedId());
    // The datum is 0 when the popup no longer holds the selected id.
    if (!data)
        return false;
    colour = TColor(*reinterpret_cast<const COLORREF*>(data));
    return true;
}

void ColourMenu::DrawItemContents(TDC& dc, const TRect& rect, UINT, ULONG_PTR itemData, UINT, UINT, bool)
{
    if (itemData)
        dc.FillRect(rect, TBrush(TColor(*reinterpret_cast<const COLORREF*>(itemData))));
}

void ColourMenu::MeasureItemContents(UINT, ULONG_PTR, TSize& size) { size = kCellSize; }

// ---- PopupMenuWithTooltip ---------------------------------------------------------------

DEFINE_RESPONSE_TABLE1(PopupMenuWithTooltip, PopupMenu)
KYMAR_WM(WM_LBUTTONDOWN, MouseThunk, EvLButtonDownTip),
EV_WM_RBUTTONDOWN,
KYMAR_WM(WM_MBUTTONDOWN, MouseThunk, EvMButtonDown),
EV_WM_MOUSEMOVE,
EV_MESSAGE(WM_MOUSELEAVE, EvMouseLeave),
EV_WM_TIMER,
END_RESPONSE_TABLE;

PopupMenuWithTooltip::PopupMenuWithTooltip(TWindow* parent, int id, int x, int y, int w, int h, TWindow* notify,
                                           uint32_t style, TModule* module)
    : TWindow(parent, nullptr, module), PopupMenu(parent, id, x, y, w, h, notify, style, module)
{
}

// The tooltip was created with this button as its parent, so it goes before the base destructor
// destroys the button's window.
PopupMenuWithTooltip::~PopupMenuWithTooltip() { m_tooltip.reset(); }

void PopupMenuWithTooltip::EvMouseMove(UINT keys, const TPoint& point)
{
    DefaultProcessing(WM_MOUSEMOVE, keys, MAKELPARAM(WORD(int16_t(point.x)), WORD(int16_t(point.y))));
    // A leave request is used up once WM_MOUSELEAVE arrives, so EvMouseLeave clears the flag and
    // the next move asks again.
    if (!m_tracking) {
        TRACKMOUSEEVENT request;
        request.dwFlags = TME_LEAVE;
        request.hwndTrack = GetHandle();
        m_tracking = TrackMouseEvent(&request) != FALSE;
    }
    // Setting a timer that is already running restarts it. Each move thus puts off the first tick
    // until the mouse has rested for a whole interval.
    if (!m_shown && !m_tooltipText.IsEmpty())
        m_timerId = SetTimer(kTooltipTimer, kTooltipTickMs);
}

void PopupMenuWithTooltip::EvTimer(UINT timerId)
{
    if (timerId != kTooltipTimer) {
        PopupMenu::EvTimer(timerId);
        return;
    }
    if (m_tooltipText.IsEmpty())
        return;
    m_hoverTime += int32_t(kTooltipTickMs);
    // Counted from 0, the first tick gives 500 and shows the tooltip; the tenth gives 5000, which
    // is not yet over the limit, and the eleventh closes it. m_shown stays true, so moving on the
    // button does not start the timer again.
    if (m_hoverTime > kTooltipShownMs) {
        KillTimer(kTooltipTimer);
        m_hoverTime = 0;
        m_tooltip.reset();
        return;
    }
    // Later ticks only add up the time until the tooltip closes.
    if (m_shown)
        return;
    m_shown = true;
    POINT cursor{};
    GetCursorPos(&cursor);
    m_tooltip = std::make_unique<Kel::Popup>(this, TPoint(cursor.x - 3, cursor.y + 19), m_tooltipText, kTooltipWidth);
}

LRESULT PopupMenuWithTooltip::EvMouseLeave(WPARAM, LPARAM)
{
    if (!m_tooltipText.IsEmpty()) {
        KillTimer(kTooltipTimer);
        m_tooltip.reset();
        // Lets the next visit of the mouse show the tooltip again.
        m_shown = false;
    }
    m_tracking = false;
    return 0;
}

// Stops a pending tooltip or closes an open one. m_shown is not reset: a tooltip that was already
// shown stays away until the mouse leaves, while one still waiting can start again with the next
// move.
void PopupMenuWithTooltip::AfterButtonDown()
{
    if (!m_tooltipText.IsEmpty()) {
        KillTimer(kTooltipTimer);
        m_tooltip.reset();
    }
    Invalidate(true);
}

void PopupMenuWithTooltip::EvLButtonDownTip(UINT keys, const TPoint& point)
{
    // Returns only after the menu has closed, so the cleanup and the repaint follow the whole menu
    // session.
    EvLButtonDown(keys, point);
    AfterButtonDown();
}

void PopupMenuWithTooltip::EvRButtonDown(UINT keys, const TPoint& point)
{
    DefaultProcessing(WM_RBUTTONDOWN, keys, MAKELPARAM(WORD(int16_t(point.x)), WORD(int16_t(point.y))));
    AfterButtonDown();
}

void PopupMenuWithTooltip::EvMButtonDown(UINT keys, const TPoint& point)
{
    DefaultProcessing(WM_MBUTTONDOWN, keys, MAKELPARAM(WORD(int16_t(point.x)), WORD(int16_t(point.y))));
    AfterButtonDown();
}
