/*
 * A toolbar that keeps its own list of buttons, draws them and handles the mouse, driven by TB_
 * messages. DefaultProcessing decodes the messages; some name a button by command id, which
 * IndexOf resolves, and others by position. Rectangles are not stored: ItemRect works them out
 * from the current list, and painting, hit testing and measuring share it, so they agree. A press
 * marks a button and captures the mouse; a release over the same button leads to Click, which
 * updates the check state and tells the parent. TB_ADDBUTTONS is refused unless the size given by
 * TB_BUTTONSTRUCTSIZE matches.
 */
#include "platform/ui/controls/ToolBar.h"

#include <algorithm>

#include "platform/ui/Dc.h"
#include "platform/ui/EventHandler.h"
#include "platform/ui/WindowClass.h"
#include "platform/ui/gdi/Frames.h"

namespace {

constexpr int kButtonWidth = 23;
constexpr int kButtonHeight = 22;
constexpr int kSeparatorWidth = 8;
constexpr int kImageInset = 3;
constexpr int kTextGap = 4;

}  // namespace

// Whatever control class is asked for counts as present; the argument is not looked at.
bool CheckCommonControl(DWORD) { return true; }

// The controls of this window layer stand in for those of version 6.0.
DWORD GetCommonControlsVersion() { return 0x60000; }

TToolBar::TToolBar(TWindow* parent, int id, int x, int y, int w, int h, TModule* module)
    : TWindow(parent, nullptr, module), TControl(parent, id, nullptr, x, y, w, h, module)
{
}

// Separators are skipped, since a command number in one must not match. Hidden and disabled
// buttons are found, and the first match wins if a command is repeated.
int TToolBar::IndexOf(int command) const
{
    for (size_t i = 0; i < m_buttons.size(); ++i)
        if (!(m_buttons[i].info.fsStyle & BTNS_SEP) && m_buttons[i].info.idCommand == command)
            return int(i);
    return -1;
}

// Adds up widths from the left until it reaches the index. A plain button (23) followed by a
// separator without a width of its own (8) puts the third item at x = 31. A hidden item keeps its
// index but has no width, and an index outside the list gives an empty rectangle.
TRect TToolBar::ItemRect(int index) const
{
    bool list = (GetWindowLong(GetHandle(), GWL_STYLE) & TBSTYLE_LIST) != 0;
    bool mixed = (m_extendedStyle & TBSTYLE_EX_MIXEDBUTTONS) != 0;
    TScreenDC dc;
    int x = 0;
    for (int i = 0; i < int(m_buttons.size()); ++i) {
        const Button& b = m_buttons[size_t(i)];
        int width = 0;
        if (!(b.info.fsState & TBSTATE_HIDDEN)) {
            // A separator's image index is its width.
            if (b.info.fsStyle & BTNS_SEP)
                width = b.info.iBitmap > 0 ? b.info.iBitmap : kSeparatorWidth;
            else
                width = b.info.iBitmap == I_IMAGENONE ? kTextGap : kButtonWidth;
            // Labels show only in list style, and with mixed buttons only where BTNS_SHOWTEXT is
            // set. A picture button with a 40-pixel label is 23 + 40 + 4 = 67 wide.
            bool showText = list && !b.text.empty() && (!mixed || (b.info.fsStyle & BTNS_SHOWTEXT));
            if (showText && !(b.info.fsStyle & BTNS_SEP))
                width += dc.GetTextExtent(b.text.c_str(), int(b.text.size())).cx + kTextGap;
        }
        if (i == index)
            return TRect(x, 0, x + width, kButtonHeight);
        x += width;
    }
    return TRect();
}

// Disabled buttons are hit as well; the mouse-down handler turns them away.
int TToolBar::HitTest(const TPoint& point) const
{
    for (int i = 0; i < int(m_buttons.size()); ++i)
        if (!(m_buttons[size_t(i)].info.fsStyle & BTNS_SEP) && ItemRect(i).Contains(point))
            return i;
    return -1;
}

// Changes one state bit and leaves the others alone. The result goes straight back as the
// message's answer, so false means that no button has this command.
bool TToolBar::SetStateBit(int command, BYTE bit, bool on)
{
    int index = IndexOf(command);
    if (index < 0)
        return false;
    BYTE& state = m_buttons[size_t(index)].info.fsState;
    state = on ? BYTE(state | bit) : BYTE(state & ~bit);
    Invalidate();
    return true;
}

void TToolBar::Click(int index)
{
    TBBUTTON& info = m_buttons[size_t(index)].info;
    // BTNS_CHECKGROUP combines two style bits, so the test is for equality; a plain & would also
    // accept a button with just one of them. With buttons 2, 3 and 4 in a group, a click on 3
    // unchecks 2 and 4. The first neighbour without the group style ends the run, and clicking the
    // checked button leaves it checked.
    if ((info.fsStyle & BTNS_CHECKGROUP) == BTNS_CHECKGROUP) {
        // One of a group: the buttons next to it with the group style are unchecked.
        for (int i = index - 1; i >= 0 && (m_buttons[size_t(i)].info.fsStyle & BTNS_GROUP); --i)
            m_buttons[size_t(i)].info.fsState &= BYTE(~TBSTATE_CHECKED);
        for (size_t i = size_t(index) + 1; i < m_buttons.size() && (m_buttons[i].info.fsStyle & BTNS_GROUP); ++i)
            m_buttons[i].info.fsState &= BYTE(~TBSTATE_CHECKED);
        info.fsState |= TBSTATE_CHECKED;
    } else if (info.fsStyle & BTNS_CHECK) {
        info.fsState ^= TBSTATE_CHECKED;
    }
    Invalidate();
    // Told last, so a handler that asks for the check state sees the new one. Nothing here touches
    // the button after the call, so the handler may change the list.
    if (HWND parent = GetParentH())
        ::SendMessage(parent, WM_COMMAND, MAKEWPARAM(WORD(info.idCommand), BN_CLICKED),
                      reinterpret_cast<LPARAM>(GetHandle()));
}

LRESULT TToolBar::DefaultProcessing(UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case TB_BUTTONSTRUCTSIZE:
        m_structSize = UINT(wParam);
        return 0;
    case TB_ADDBUTTONS: {
        // The buttons' layout is known only for this build's structure.
        if (m_structSize != sizeof(TBBUTTON) || !lParam)
            return FALSE;
        const auto* buttons = reinterpret_cast<const TBBUTTON*>(lParam);
        for (WPARAM i = 0; i < wParam; ++i) {
            Button b{buttons[i], {}};
            // iString holds either a pointer or a small string number. Values up to 0xFFFF are
            // taken as numbers and leave the label empty; a pointer's text is copied.
            if (buttons[i].iString > 0xFFFF)
                b.text = reinterpret_cast<const char16_t*>(buttons[i].iString);
            m_buttons.push_back(std::move(b));
        }
        Invalidate();
        return TRUE;
    }
    case TB_DELETEBUTTON:
        if (wParam >= m_buttons.size())
            return FALSE;
        // Later buttons move down by one, so positions a caller noted earlier no longer fit.
        m_buttons.erase(m_buttons.begin() + std::ptrdiff_t(wParam));
        Invalidate();
        return TRUE;
    case TB_BUTTONCOUNT:
        return LRESULT(m_buttons.size());
    case TB_GETBUTTON:
        if (wParam >= m_buttons.size() || !lParam)
            return FALSE;
        *reinterpret_cast<TBBUTTON*>(lParam) = m_buttons[wParam].info;
        return TRUE;
    case TB_COMMANDTOINDEX:
        return IndexOf(int(wParam));
    case TB_AUTOSIZE:
        Invalidate();
        return 0;
    case TB_GETMAXSIZE: {
        if (!lParam)
            return FALSE;
        auto* size = reinterpret_cast<SIZE*>(lParam);
        size->cx = 0;
        // Separators count towards the width; hidden items add nothing.
        for (int i = 0; i < int(m_buttons.size()); ++i)
            size->cx += ItemRect(i).Width();
        size->cy = kButtonHeight;
        return TRUE;
    }
    case TB_CHANGEBITMAP: {
        int index = IndexOf(int(wParam));
        if (index < 0)
            return FALSE;
        m_buttons[size_t(index)].info.iBitmap = int(LOWORD(DWORD(lParam)));
        Invalidate();
        return TRUE;
    }
    case TB_GETBITMAP: {
        int index = IndexOf(int(wParam));
        return index < 0 ? 0 : m_buttons[size_t(index)].info.iBitmap;
    }
    case TB_GETBUTTONTEXTW: {
        int index = IndexOf(int(wParam));
        if (index < 0)
            return -1;
        const std::u16string& text = m_buttons[size_t(index)].text;
        // A null lParam asks just for the length. The message carries no buffer size, so the
        // caller must provide room for the length plus the closing zero.
        if (lParam) {
            auto* out = reinterpret_cast<char16_t*>(lParam);
            std::copy(text.begin(), text.end(), out);
            out[text.size()] = 0;
        }
        return LRESULT(text.size());
    }
    case TB_GETBUTTONINFOW:
    case TB_SETBUTTONINFOW:
        return ButtonInfoMessage(msg, wParam, reinterpret_cast<TBBUTTONINFOW*>(lParam));
    case TB_GETITEMRECT:
        if (wParam >= m_buttons.size() || !lParam)
            return FALSE;
        *reinterpret_cast<RECT*>(lParam) = ItemRect(int(wParam));
        return TRUE;
    case TB_ENABLEBUTTON:
        return SetStateBit(int(wParam), TBSTATE_ENABLED, LOWORD(DWORD(lParam)) != 0);
    case TB_CHECKBUTTON:
        return SetStateBit(int(wParam), TBSTATE_CHECKED, LOWORD(DWORD(lParam)) != 0);
    case TB_PRESSBUTTON:
        return SetStateBit(int(wParam), TBSTATE_PRESSED, LOWORD(DWORD(lParam)) != 0);
    case TB_HIDEBUTTON:
        return SetStateBit(int(wParam), TBSTATE_HIDDEN, LOWORD(DWORD(lParam)) != 0);
    case TB_ISBUTTONENABLED:
    case TB_ISBUTTONCHECKED: {
        int index = IndexOf(int(wParam));
        if (index < 0)
            return 0;
        BYTE bit = msg == TB_ISBUTTONENABLED ? TBSTATE_ENABLED : TBSTATE_CHECKED;
        return (m_buttons[size_t(index)].info.fsState & bit) ? TRUE : FALSE;
    }
    case TB_GETSTATE: {
        int index = IndexOf(int(wParam));
        // -1 sets an unknown command apart from a button whose state is 0.
        return index < 0 ? -1 : m_buttons[size_t(index)].info.fsState;
    }
    case TB_SETSTATE: {
        int index = IndexOf(int(wParam));
        if (index < 0)
            return FALSE;
        // Replaces the whole state byte, unlike SetStateBit: a bit missing from lParam is cleared.
        m_buttons[size_t(index)].info.fsState = BYTE(LOWORD(DWORD(lParam)));
        Invalidate();
        return TRUE;
    }
    case TB_SETIMAGELIST: {
        // Read before the list is replaced, because the caller gets the old handle back.
        LRESULT previous = reinterpret_cast<LRESULT>(m_images ? m_images->GetHandle() : nullptr);
        m_images = TImageList::FromHandle(reinterpret_cast<HIMAGELIST>(lParam));
        Invalidate();
        return previous;
    }
    case TB_GETIMAGELIST:
        return reinterpret_cast<LRESULT>(m_images ? m_images->GetHandle() : nullptr);
    case TB_GETEXTENDEDSTYLE:
        return LRESULT(m_extendedStyle);
    case TB_SETEXTENDEDSTYLE: {
        DWORD previous = m_extendedStyle;
        m_extendedStyle = DWORD(lParam);
        return LRESULT(previous);
    }
    case WM_LBUTTONDOWN: {
        int index = HitTest(ui_detail::PointOf(lParam));
        // A click on a gap or a disabled button is consumed without starting a press.
        if (index < 0 || !(m_buttons[size_t(index)].info.fsState & TBSTATE_ENABLED))
            return 0;
        m_pressed = index;
        m_buttons[size_t(index)].info.fsState |= TBSTATE_PRESSED;
        // With the capture, the release arrives here even when the mouse has left the toolbar, so
        // the pressed look can be undone.
        SetCapture(GetHandle());
        Invalidate();
        return 0;
    }
    case WM_LBUTTONUP: {
        int pressed = m_pressed;
        if (pressed < 0)
            return 0;
        // Reset before anything else happens, so code that runs from here on finds no press
        // pending.
        m_pressed = -1;
        ReleaseCapture();
        // Buttons may have been deleted while the mouse was held down.
        if (size_t(pressed) >= m_buttons.size())
            return 0;
        m_buttons[size_t(pressed)].info.fsState &= BYTE(~TBSTATE_PRESSED);
        Invalidate();
        // Sliding off the button before letting go cancels the click.
        if (HitTest(ui_detail::PointOf(lParam)) == pressed)
            Click(pressed);
        return 0;
    }
    default:
        return TControl::DefaultProcessing(msg, wParam, lParam);
    }
}

LRESULT TToolBar::ButtonInfoMessage(UINT msg, WPARAM wParam, TBBUTTONINFOW* info)
{
    if (!info || info->cbSize != sizeof(TBBUTTONINFOW))
        return -1;
    // wParam is a position with TBIF_BYINDEX and a command id without it. A position past the end
    // becomes -1 and is refused like an unknown command.
    int index = (info->dwMask & TBIF_BYINDEX) ? (wParam < m_buttons.size() ? int(wParam) : -1) : IndexOf(int(wParam));
    if (index < 0)
        return -1;
    Button& b = m_buttons[size_t(index)];
    if (msg == TB_GETBUTTONINFOW) {
        // Fields whose mask bit is not set are left as the caller had them.
        if (info->dwMask & TBIF_COMMAND)
            info->idCommand = b.info.idCommand;
        if (info->dwMask & TBIF_IMAGE)
            info->iImage = b.info.iBitmap;
        if (info->dwMask & TBIF_STATE)
            info->fsState = b.info.fsState;
        if (info->dwMask & TBIF_STYLE)
            info->fsStyle = b.info.fsStyle;
        if ((info->dwMask & TBIF_TEXT) && info->pszText && info->cchText > 0) {
            // Room is kept for the closing zero: a cchText of 10 takes at most 9 units, and longer
            // text is cut.
            size_t n = std::min(b.text.size(), size_t(info->cchText - 1));
            std::copy_n(b.text.begin(), n, info->pszText);
            info->pszText[n] = 0;
        }
        // A get answers with the position, which a caller that asked by command may not know.
        return index;
    }
    if (info->dwMask & TBIF_COMMAND)
        b.info.idCommand = info->idCommand;
    if (info->dwMask & TBIF_IMAGE)
        b.info.iBitmap = info->iImage;
    if (info->dwMask & TBIF_STATE)
        b.info.fsState = info->fsState;
    if (info->dwMask & TBIF_STYLE)
        b.info.fsStyle = info->fsStyle;
    // The text is copied; a null pointer clears the label.
    if (info->dwMask & TBIF_TEXT)
        b.text = info->pszText ? info->pszText : u"";
    // A new image or text can change this button's width and so shift the ones after it, hence the
    // full repaint.
    Invalidate();
    return TRUE;
}

void TToolBar::Paint(TDC& dc, bool, TRect&)
{
    TRect client = GetClientRect();
    dc.FillRect(client, TColor(GetSysColor(COLOR_BTNFACE)));
    for (int i = 0; i < int(m_buttons.size()); ++i) {
        const Button& b = m_buttons[size_t(i)];
        // A separator is just the gap that ItemRect leaves for it.
        if ((b.info.fsState & TBSTATE_HIDDEN) || (b.info.fsStyle & BTNS_SEP))
            continue;
        TRect r = ItemRect(i);
        bool enabled = (b.info.fsState & TBSTATE_ENABLED) != 0;
        if (b.info.fsState & (TBSTATE_CHECKED | TBSTATE_PRESSED)) {
            // The edge is drawn on a copy, so r stays as it was for the picture and the text.
            TRect edge = r;
            DrawEdge(dc, edge, BDR_SUNKENOUTER, BF_RECT);
        }
        // Negative image numbers mean no picture.
        if (m_images && b.info.iBitmap >= 0) {
            if (enabled)
                m_images->Draw(b.info.iBitmap, dc, r.left + kImageInset, r.top + kImageInset);
            else
                m_images->DrawDisabled(b.info.iBitmap, dc, r.left + kImageInset, r.top + kImageInset);
        }
        // The same base width as in ItemRect, so a wider rectangle means that a label was given
        // room there. A button 23 wide gets no text; one 67 wide has its text from 23 to 67. The
        // label rules need not be repeated here.
        int textLeft = b.info.iBitmap == I_IMAGENONE ? kTextGap : kButtonWidth;
        if (r.Width() > textLeft) {
            dc.SetBkMode(TRANSPARENT);
            dc.SetTextColor(GetSysColor(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
            TRect text(r.left + textLeft, r.top, r.right, r.bottom);
            dc.DrawText(b.text.c_str(), int(b.text.size()), text, DT_SINGLELINE | DT_VCENTER | DT_LEFT);
        }
    }
}
