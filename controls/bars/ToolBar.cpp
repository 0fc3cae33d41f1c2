/*
 * Applies a fixed style set to a common toolbar control and puts a size grip on an already
 * existing window by subclassing it. The bar's styles, structure size and image list are sent once
 * its window exists; buttons are refused while there is no handle. On idle the bar calls the
 * virtual UpdateButtons, which derived bars override. The grip uses one corner computation twice,
 * on the screen rectangle for hit testing and on the client rectangle for painting.
 */
#include "controls/bars/ToolBar.h"

#include "platform/ui/Dc.h"
#include "platform/ui/WindowClass.h"
#include "platform/ui/gdi/Frames.h"

namespace Kel {
namespace {

constexpr DWORD kToolBarStyles = TBSTYLE_TRANSPARENT | TBSTYLE_LIST | TBSTYLE_FLAT | TBSTYLE_TOOLTIPS | CCS_NODIVIDER |
                                 CCS_NOPARENTALIGN | CCS_NORESIZE;  // 0x994C
constexpr DWORD kToolBarExStyles =
    TBSTYLE_EX_MIXEDBUTTONS | TBSTYLE_EX_HIDECLIPPEDBUTTONS | TBSTYLE_EX_DOUBLEBUFFER;  // 0x98

}  // namespace

ToolBar::ToolBar(TWindow* parent, int id, int x, int y, int width, int height, TModule* module)
    : TWindow(parent, nullptr, module), TToolBar(parent, id, x, y, width, height, module)
{
    CheckCommonControl(ICC_BAR_CLASSES);
    Attr.Style &= ~(WS_GROUP | WS_TABSTOP);
    Attr.Style |= WS_CLIPCHILDREN | WS_CLIPSIBLINGS | CCS_NOPARENTALIGN | CCS_NORESIZE;
}

ToolBar::~ToolBar()
{
    // The control must not draw from a list that is gone.
    if (GetHandle())
        SendMessage(TB_SETIMAGELIST, 0, 0);
    m_imageList.reset();
}

void ToolBar::SetupWindow()
{
    SetWindowLong(GetHandle(), GWL_STYLE, LONG(DWORD(GetWindowLong(GetHandle(), GWL_STYLE)) | kToolBarStyles));
    TToolBar::SetupWindow();
    // The current extended styles are read first and combined with the fixed ones, because the set
    // message without a mask replaces the whole value.
    LRESULT extended = SendMessage(TB_GETEXTENDEDSTYLE);
    SendMessage(TB_SETEXTENDEDSTYLE, 0, LPARAM(DWORD(extended) | kToolBarExStyles));
    // The size of this build's button structure, which the control reads the buttons by.
    SendMessage(TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON));
    if (m_imageList)
        SendMessage(TB_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(m_imageList->GetHandle()));
}

bool ToolBar::AddButton(const TBBUTTON& button)
{
    if (!GetHandle())
        return false;
    return SendMessage(TB_ADDBUTTONS, 1, reinterpret_cast<LPARAM>(&button)) != 0;
}

bool ToolBar::IdleAction(long idleCount)
{
    if (idleCount == 0 && IsWindowVisible())
        UpdateButtons();
    return false;
}

}  // namespace Kel

TGetAGrip::TGetAGrip(HWND window) : TWindow(window)
{
    SubclassWindow(window, this);
}

namespace {

TRect CornerSquare(const TRect& rect)
{
    // The grip is a square with the width of a vertical scroll bar's arrow button: with a side of
    // 17, a corner at (400, 300) gives (383, 283) to (400, 300).
    int side = GetSystemMetrics(SM_CXHSCROLL);
    return TRect(rect.right - side, rect.bottom - side, rect.right, rect.bottom);
}

}  // namespace

LRESULT TGetAGrip::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_SIZE)
        Invalidate();  // the grip moves with the corner
    if (msg == WM_NCHITTEST && !IsZoomed()) {
        // The point is in signed screen coordinates. Left of the primary monitor x is negative,
        // and the word 0xFFF6 has to be read as -10, not 65526.
        TPoint point{int16_t(LOWORD(DWORD(lParam))), int16_t(HIWORD(DWORD(lParam)))};
        if (CornerSquare(GetWindowRect()).Contains(point))
            return HTBOTTOMRIGHT;
    }
    // Everything else is the window's own business.
    return DefaultProcessing(msg, wParam, lParam);
}

void TGetAGrip::Paint(TDC& dc, bool, TRect&)
{
    if (IsZoomed())
        return;
    DrawFrameControl(dc, CornerSquare(GetClientRect()), DFC_SCROLL, DFCS_SCROLLSIZEGRIP);
}
