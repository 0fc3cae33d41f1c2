/*
 * Measures a wrapped text, makes a window of that size, moves it to fit the monitor's work area
 * and paints the text. The constructor does it all: it sets Attr and calls Create, which runs
 * SetupWindow for the placement before the window is shown.
 */
#include "controls/dialogs/Popup.h"

#include <algorithm>

#include "framework/windows/ApplicationVisible.h"
#include "platform/ui/Monitor.h"
#include "platform/ui/gadgets/Gadgets.h"

namespace Kel {

namespace {

constexpr int kAnchorOffset = 2;
constexpr int kExtraWidth = 5;
constexpr int kExtraHeight = 2;
constexpr int kRightMargin = 10;
constexpr int kAboveGap = 3;

}  // namespace

Popup::Popup(TWindow* parent, const TPoint& point, const String& text, int maxWidth, TFont* font)
    : TWindow(parent, nullptr, nullptr),
      m_text(text),
      m_font(font ? font : new TGadgetWindowFont()),
      m_anchor(point.x + kAnchorOffset, point.y + kAnchorOffset)
{
    Attr.Style = WS_POPUP | WS_DISABLED | WS_BORDER;
    TScreenDC screen;
    // Measuring uses the same font and wrapping as Paint; otherwise the lines could break
    // differently and not fit the window.
    screen.SelectObject(*m_font);
    TRect measured(0, 0, maxWidth, 0);
    screen.DrawText(m_text.c_str(), m_text.Length(), measured, DT_CALCRECT | DT_WORDBREAK);
    screen.RestoreFont();
    Attr.X = m_anchor.x;
    Attr.Y = m_anchor.y;
    // The one-pixel border takes 2 of the 5 extra pixels and both of the extra rows, leaving a
    // client area 3 pixels wider than the text and exactly as high.
    Attr.W = measured.Width() + kExtraWidth;
    Attr.H = measured.Height() + kExtraHeight;
    Create();
}

Popup::~Popup() { Destroy(); }

bool Popup::Create()
{
    if (!TWindow::Create())
        return false;
    if (IsApplicationVisible())
        Show(SW_SHOWNOACTIVATE);
    return true;
}

void Popup::SetupWindow()
{
    TWindow::SetupWindow();
    TSize size = GetWindowRect().Size();
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    TRect work = GetWorkArea();
    if (GetMonitorInfo(MonitorFromPoint(POINT{m_anchor.x, m_anchor.y}, MONITOR_DEFAULTTONEAREST), &info))
        work = TRect(info.rcWork);
    // With a work area ending at 1920 and 1080 and a window of 100 by 40, an anchor at (1900,
    // 1060) gives x = 1810, and y = 1060 - 40 - 3 = 1017 because 1100 would pass the bottom.
    int x = std::min(m_anchor.x, work.right - size.cx - kRightMargin);
    int y = m_anchor.y + size.cy > work.bottom ? m_anchor.y - size.cy - kAboveGap : m_anchor.y;
    SetWindowPos(nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    Invalidate();
}

void Popup::Paint(TDC& dc, bool, TRect&)
{
    // The window's background is the note colour.
    dc.FillRect(GetClientRect(), TColor(kNoteBackground));
    TRect r = GetClientRect();
    r.Offset(1, 0);
    dc.SelectObject(*m_font);
    dc.SetBkColor(TColor(kNoteBackground));
    dc.SetTextColor(TColor(RGB(0, 0, 0)));
    dc.SetTextAlign(TA_LEFT | TA_TOP);
    dc.DrawText(m_text.c_str(), m_text.Length(), r, DT_WORDBREAK);
    dc.RestoreFont();
}

}  // namespace Kel
