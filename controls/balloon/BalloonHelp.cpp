/*
 * Shows a popup balloon with title, message, picture and close button beside an anchor point.
 * Create stores the content, makes the window if there is none and calls Place, which measures the
 * content, has Kel::PlaceBalloon choose rectangle and stem, moves the window and cuts it to that
 * shape. Painting and hit testing read the resulting m_placement, so a change of content or anchor
 * must go through Place again. Mouse, keyboard, timeout and link actions end in Close, which posts
 * WM_CLOSE, so the calling handler finishes before the window goes. The hooks capture this and
 * must be removed before the object dies.
 */
#include "controls/balloon/BalloonHelp.h"

#include <algorithm>
#include <utility>

#include "platform/ui/Cursor.h"
#include "platform/ui/WindowClass.h"
#include "platform/ui/Monitor.h"
#include "platform/ui/WindowShape.h"
#include "platform/ui/gdi/Frames.h"
#include "platform/ui/gdi/Pictures.h"
#include "platform/ui/shell/ShellExecute.h"

namespace WTL {
namespace {

using namespace Kel::BalloonOption;

constexpr int kBorder = 8;
constexpr int kGap = 8;
constexpr int kMaxTitle = 255;
constexpr UINT kHot = 0x1000;  // DFCS_HOT
constexpr UINT kPressed = DFCS_PUSHED;
constexpr UINT WM_THEMECHANGED = 0x031A;
constexpr UINT WM_MOUSEACTIVATE = 0x0021;
constexpr LRESULT MA_NOACTIVATE = 3;
// A colour with this bit set holds an index for GetSysColor in its low byte: 0x80000018 means
// system colour 24.
constexpr COLORREF kSystemColour = 0x80000000u;

// Mouse coordinates are signed: under capture, a point left of the window can be at -5, which
// without the cast would read as 65531.
TPoint PointOf(LPARAM l) { return TPoint(int16_t(LOWORD(DWORD(l))), int16_t(HIWORD(DWORD(l)))); }

// Uses the low two bits: 1 centres, 2 aligns right, 0 and 3 align left. The callers shift their
// field down first, so layout 0x40 gives 0x40 >> 5 = 2, a right-aligned message.
UINT Alignment(unsigned bits)
{
    switch (bits & 3) {
    case 1:
        return DT_CENTER;
    case 2:
        return DT_RIGHT;
    default:
        return DT_LEFT;
    }
}

// The region shrunk by `width` pixels on every edge.
TRegion Eroded(const TRegion& region, int width)
{
    // Each pass keeps a pixel when its four neighbours are inside too, by intersecting with the
    // region moved one pixel each way. A block of 10 by 10 is 6 by 6 after two passes. The shifts
    // start from inner, not next, so the four tests see the same region.
    TRegion inner = region;
    for (int i = 0; i < width; ++i) {
        TRegion next = inner;
        static constexpr std::pair<int, int> kNeighbours[] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
        for (auto [dx, dy] : kNeighbours) {
            TRegion moved = inner;
            moved.Offset(dx, dy);
            next.Combine(moved, RGN_AND);
        }
        inner = next;
    }
    return inner;
}

void FrameRegion(TDC& dc, const TRegion& region, TColor colour, int width)
{
    TRegion frame = region;
    frame.Combine(Eroded(region, width), RGN_DIFF);
    dc.FillRgn(frame, TBrush(colour));
}

}  // namespace

CBalloonHelp::CBalloonHelp() : TWindow(static_cast<TWindow*>(nullptr), u"") {}

CBalloonHelp::~CBalloonHelp() { RemoveHooks(); }

TColor CBalloonHelp::Foreground() const
{
    return (m_foreground & kSystemColour) ? GetSysColor(int(m_foreground & 0xFF)) : m_foreground;
}

TColor CBalloonHelp::Background() const
{
    return (m_background & kSystemColour) ? GetSysColor(int(m_background & 0xFF)) : m_background;
}

UINT CBalloonHelp::MessageFormat() const { return Alignment(m_layout >> 5); }
UINT CBalloonHelp::TitleFormat() const { return Alignment(m_layout >> 9); }

// Found at first use and then kept, so the monitor nearest the first anchor also bounds later
// placements. Without monitor data the general work area serves.
TRect CBalloonHelp::ScreenArea()
{
    if (m_screenArea.IsEmpty()) {
        MONITORINFO info;
        if (GetMonitorInfo(MonitorFromPoint(m_anchor, MONITOR_DEFAULTTONEAREST), &info))
            m_screenArea = info.rcWork;
        else
            m_screenArea = GetWorkArea();
    }
    return m_screenArea;
}

void CBalloonHelp::SetAnchorWindow(HWND window)
{
    RECT r;
    if (!::IsWindow(window) || !::GetWindowRect(window, &r))
        return;
    m_anchor = TPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    Place();
}

void CBalloonHelp::SetIcon(const TBitmap& bitmap, TColor mask)
{
    m_icon = std::make_unique<TImageList>(TSize(bitmap.Width(), bitmap.Height()), ILC_COLOR24 | ILC_MASK);
    m_icon->Add(bitmap, mask);
    Place();
}

void CBalloonHelp::SetIconResource(LPCWSTR name)
{
    HICON icon = LoadIcon(nullptr, name);
    if (!icon) {
        Place();
        return;
    }
    // Drawn large and reduced, so that the small picture keeps the large one's detail.
    TScreenDC screen;
    TBitmap large(screen, 32, 32);
    TBitmap small(screen, 16, 16);
    {
        // The block ends both memory contexts before SetIcon uses the small bitmap, because GDI
        // lets a bitmap be selected into one context at a time.
        TMemoryDC big(large);
        // The icon's bare areas keep this colour, which SetIcon gets as the mask below, so they
        // turn transparent.
        big.FillRect(TRect(0, 0, 32, 32), Background());
        DrawIconEx(big, 0, 0, icon, 32, 32);
        TMemoryDC reduced(small);
        reduced.StretchBlt(0, 0, 16, 16, big, 0, 0, 32, 32, SRCCOPY);
    }
    DestroyIcon(icon);
    SetIcon(small, Background());
}

// Returns 0 for a parent that is no window or for a failed creation, else 1. A null anchor keeps
// the previous one. Called again on a live balloon, it replaces the content and reuses the window,
// but the topmost style is set just at creation.
int CBalloonHelp::Create(HWND parent, const char16_t* title, const char16_t* message, const POINT* anchor,
                         unsigned options, const char16_t* url, UINT timeoutMs, unsigned layout)
{
    if (parent && !::IsWindow(parent))
        return 0;
    m_message = message ? message : u"";
    m_url = url ? url : u"";
    m_options = options;
    m_layout = layout;
    m_timeout = timeoutMs;
    if (anchor)
        m_anchor = *anchor;
    if (!m_messageFont)
        m_messageFont = DefaultGuiFont();
    if (!m_titleFont) {
        LOGFONTW bold = m_messageFont->GetObject();
        bold.lfWeight = 700;
        m_titleFont.emplace(bold);
    }
    SetCaption(title);
    if (!GetHandle()) {
        Attr.Style = WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
        Attr.ExStyle = WS_EX_TOOLWINDOW | ((options & kTopmost) ? WS_EX_TOPMOST : 0);
        if (!CreateNative(parent))
            return 0;
    }
    if (options & kDeleteThisOnClose)
        SetFlag(wfDeleteOnClose);
    m_theme = std::make_unique<KelLinkingUtils::ThemeData>(GetHandle(), u"TOOLTIP");
    m_theme->Open();
    Place();
    // Taken before the hooks go in, since MouseHook hands this point on as the cursor's start.
    GetCursorPos(&m_cursorStart);
    InstallHooks();
    if (m_timeout)
        SetTimer(kTimeoutTimer, m_timeout);
    // The system's tooltip fading is off here, so the balloon shows at once.
    if (!(options & kNoShow)) {
        Show(SW_SHOWNA);
        UpdateWindow();
    }
    return 1;
}

// Puts picture, close button and title side by side, with the message below, wrapped at half the
// screen area's width. A 16 by 16 picture, a 100 by 13 title and a 200 by 26 message give a header
// 16 + 8 + 100 = 124 wide and 16 high, and a result 200 wide and 16 + 26 + 8 = 50 high. It also
// stores the header height that DrawContent needs.
TSize CBalloonHelp::ContentSize()
{
    TScreenDC dc;
    TSize header(0, 0);
    if (m_icon)
        header = m_icon->GetImageSize();
    if (m_options & kCloseButton) {
        header.cx += m_closeSize.cx;
        header.cy = std::max(header.cy, m_closeSize.cy);
    }
    std::u16string title = GetCaption().substr(0, kMaxTitle);
    if (!title.empty()) {
        dc.SelectObject(*m_titleFont);
        TRect r(0, 0, 0, 0);
        dc.DrawText(title.c_str(), int(title.size()), r,
                    DT_CALCRECT | DT_SINGLELINE | DT_EXPANDTABS | DT_NOPREFIX | TitleFormat());
        dc.RestoreFont();
        if (header.cx > 0)
            header.cx += kGap;
        header.cx += r.Width();
        header.cy = std::max<LONG>(header.cy, r.Height());
    }
    TSize message(0, 0);
    if (!m_message.empty()) {
        dc.SelectObject(*m_messageFont);
        TRect r(0, 0, ScreenArea().Width() / 2, 0);
        dc.DrawText(m_message.c_str(), int(m_message.size()), r,
                    DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS | DT_NOPREFIX | MessageFormat());
        dc.RestoreFont();
        message = r.Size();
    }
    m_headerHeight = header.cy;
    return TSize(std::max(header.cx, message.cx), header.cy + message.cy + kGap);
}

void CBalloonHelp::Place()
{
    // Before Create there is nothing to move; the setters may run then, and Create calls Place
    // itself.
    if (!GetHandle())
        return;
    m_content = ContentSize();
    m_placement = Kel::PlaceBalloon(m_content, m_anchor, ScreenArea());
    const TRect& w = m_placement.window;
    SetWindowPos(nullptr, w.left, w.top, w.Width(), w.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
    ApplyShape();
}

void CBalloonHelp::ApplyShape()
{
    POINT stem[3] = {m_placement.base1, m_placement.base2, m_placement.tip};
    TRegion shape(stem, 3, ALTERNATE);
    shape.Combine(TRegion::RoundRect(m_placement.body, 24, 24), RGN_OR);
    if (!m_shape || !(*m_shape == shape)) {
        SetWindowRgn(GetHandle(), &shape, TRUE);
        m_shape = shape;
    }
    Invalidate();
}

TRect CBalloonHelp::GetContentRect() const
{
    TRect r(0, 0, m_placement.window.Width(), m_placement.window.Height());
    r.left += kBorder, r.top += kBorder, r.right -= kBorder, r.bottom -= kBorder;
    // In quadrants 0 and 1 the stem takes the top strip of the window, otherwise the bottom one.
    if (m_placement.quadrant < 2)
        r.top += Kel::BalloonPlacement::kStemHeight;
    else
        r.bottom -= Kel::BalloonPlacement::kStemHeight;
    // A window 0 wide gives left 8 and right -8; raising right to 8 yields an empty rectangle
    // rather than an inverted one.
    r.right = std::max(r.right, r.left);
    r.bottom = std::max(r.bottom, r.top);
    return r;
}

TRect CBalloonHelp::GetCloseButtonRect() const
{
    TRect client = GetContentRect();
    return TRect(client.right - m_closeSize.cx, client.top, client.right, client.top + m_closeSize.cy);
}

void CBalloonHelp::Paint(TDC& dc, bool, TRect&)
{
    // Through a picture in memory, so that the balloon does not flicker.
    const int width = m_placement.window.Width();
    const int height = m_placement.window.Height();
    if (width <= 0 || height <= 0)
        return;
    TMemoryDC buffer(width, height);
    DrawShape(buffer);
    DrawContent(buffer, GetContentRect());
    dc.BitBlt(0, 0, width, height, buffer, 0, 0, SRCCOPY);
}

void CBalloonHelp::DrawShape(TDC& dc)
{
    TColor back = Background();
    TColor fore = Foreground();
    dc.FillRect(TRect(0, 0, m_placement.window.Width(), m_placement.window.Height()), back);
    if (!m_shape)
        return;
    FrameRegion(dc, *m_shape, fore, 1);
    if (!(m_options & kShadow))
        return;
    auto light = [&](BYTE b) { return BYTE(b / 3 + 170); };
    // The sum reaches at most 85 + 170 = 255, so the byte cannot overflow; the light tone above
    // has the same ceiling.
    auto dark = [&](BYTE f, BYTE b) { return BYTE(f / 3 + 2 * (b / 3)); };
    TRegion shifted = *m_shape;
    shifted.Offset(1, 1);
    FrameRegion(dc, shifted, TColor(light(back.Red()), light(back.Green()), light(back.Blue())), 2);
    // Offset adds to the earlier shift, so this ring lies one pixel up and left of the shape.
    shifted.Offset(-2, -2);
    FrameRegion(dc, shifted,
                TColor(dark(fore.Red(), back.Red()), dark(fore.Green(), back.Green()), dark(fore.Blue(), back.Blue())),
                2);
}

void CBalloonHelp::DrawContent(TDC& dc, const TRect& client)
{
    TRect text(client.left, client.top, client.right, client.top + m_headerHeight);
    if (m_icon) {
        TSize icon = m_icon->GetImageSize();
        m_icon->SetBkColor(Background());
        if (m_layout & 0x2) {
            m_icon->Draw(0, dc, client.right - icon.cx, client.top, ILD_NORMAL);
            text.right -= icon.cx + kGap;
        } else if (m_layout & 0x1) {
            m_icon->Draw(0, dc, client.left, client.top, ILD_NORMAL);
            text.left += icon.cx + kGap;
        }
    }
    if (m_options & kCloseButton) {
        TRect button;
        if (m_layout & 0x1000) {
            button = TRect(text.left, text.top, text.left + m_closeSize.cx, text.top + m_closeSize.cy);
            text.left = button.right + kGap;
        } else {
            button = TRect(text.right - m_closeSize.cx, text.top, text.right, text.top + m_closeSize.cy);
            text.right = button.left;
        }
        // m_closeState is passed straight on as drawing flags, so it may hold just the hot and
        // pressed bits.
        DrawFrameControl(dc, button, DFC_CAPTION, DFCS_CAPTIONCLOSE | DFCS_FLAT | m_closeState);
    }
    dc.SetBkMode(TRANSPARENT);
    dc.SetTextColor(Foreground());
    std::u16string title = GetCaption().substr(0, kMaxTitle);
    if (!title.empty()) {
        dc.SelectObject(*m_titleFont);
        dc.DrawText(title.c_str(), int(title.size()), text, DT_SINGLELINE | DT_EXPANDTABS | DT_NOPREFIX | TitleFormat());
        dc.RestoreFont();
    }
    if (!m_message.empty()) {
        TRect body(client.left, client.top + m_headerHeight + kGap, client.right, client.bottom);
        dc.SelectObject(*m_messageFont);
        dc.DrawText(m_message.c_str(), int(m_message.size()), body,
                    DT_WORDBREAK | DT_EXPANDTABS | DT_NOPREFIX | MessageFormat());
        dc.RestoreFont();
    }
}

LRESULT CBalloonHelp::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_ERASEBKGND:
        return 1;  // painting fills the background itself
    case WM_SYSCOLORCHANGE:
    case WM_THEMECHANGED:
        // Without visual styles the theme data only closes.
        if (m_theme)
            m_theme->Close();
        Invalidate();
        return 0;
    case WM_ACTIVATEAPP:
        if (!wParam && (m_options & kCloseOnDeactivate))
            Close();
        return 0;
    case WM_MOUSEACTIVATE:
        return MA_NOACTIVATE;
    case WM_MOUSEMOVE:
        MouseMove(PointOf(lParam));
        return 0;
    case WM_LBUTTONDOWN:
        ButtonDown(PointOf(lParam));
        return 0;
    case WM_LBUTTONUP:
        ButtonUp(PointOf(lParam));
        return 0;
    case WM_CAPTURECHANGED:
        // Losing the capture to another window drops a half-finished press, so a later release
        // does not count as a click on the button.
        SetCloseState(0);
        return 0;
    default:
        return TWindow::WindowProc(msg, wParam, lParam);
    }
}

void CBalloonHelp::SetCloseState(UINT state)
{
    if (state == m_closeState)
        return;
    m_closeState = state;
    if (m_options & kCloseButton)
        Invalidate();
}

void CBalloonHelp::MouseMove(const TPoint& point)
{
    if (!(m_options & kCloseButton))
        return;
    bool pressed = (m_closeState & kPressed) != 0;
    if (GetCloseButtonRect().Contains(point)) {
        SetCloseState(kHot | (pressed ? kPressed : 0));
        // The hot look must end when the cursor leaves, which no message of ours tells.
        SetTimer(kHotTrackTimer, kHotTrackMs);
    } else {
        // A held press is kept outside the button, so the user can come back and release there to
        // close.
        SetCloseState(pressed ? kPressed : 0);
    }
}

void CBalloonHelp::ButtonDown(const TPoint& point)
{
    if (!(m_options & kCloseButton) || !GetCloseButtonRect().Contains(point))
        return;
    SetCloseState(kPressed | kHot);
    SetCapture(GetHandle());
}

void CBalloonHelp::ButtonUp(const TPoint& point)
{
    // Read before ReleaseCapture, which sends WM_CAPTURECHANGED at once and so clears
    // m_closeState. A release off the button cancels the press and does not open the link either.
    if (m_closeState & kPressed) {
        ReleaseCapture();
        m_closeState = 0;
        if (GetCloseButtonRect().Contains(point))
            Close();
        return;
    }
    if (!m_url.empty()) {
        // Close merely posts a message, so m_url is still there for the next line.
        Close();
        ShellExecute(nullptr, u"open", m_url.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    }
}

void CBalloonHelp::EvTimer(UINT timerId)
{
    if (timerId == kTimeoutTimer) {
        // A window timer repeats until it is killed; without this, Close could be called again.
        KillTimer(kTimeoutTimer);
        Close();
        return;
    }
    if (timerId == kHotTrackTimer) {
        POINT cursor;
        GetCursorPos(&cursor);
        TRect window = GetWindowRect();
        // The popup has no frame or caption, so subtracting the window's corner gives the
        // coordinates the button rectangle uses.
        TPoint local(cursor.x - window.left, cursor.y - window.top);
        MouseMove(local);
        if (!GetCloseButtonRect().Contains(local))
            KillTimer(kHotTrackTimer);
        return;
    }
    TWindow::EvTimer(timerId);
}

void CBalloonHelp::Close()
{
    // The system's tooltip fading is off here, so the balloon goes at once.
    if (GetHandle())
        PostMessage(WM_CLOSE);
}

void CBalloonHelp::InstallHooks()
{
    if ((m_options & kMouseClosing) && !m_mouseHook)
        m_mouseHook = SetWindowsHookEx(WH_MOUSE, [this](int code, WPARAM w, LPARAM l) { return MouseHook(code, w, l); });
    if ((m_options & kCloseOnKeyDown) && !m_keyboardHook)
        m_keyboardHook =
            SetWindowsHookEx(WH_KEYBOARD, [this](int code, WPARAM w, LPARAM l) { return KeyboardHook(code, w, l); });
}

void CBalloonHelp::RemoveHooks()
{
    if (m_mouseHook)
        UnhookWindowsHookEx(m_mouseHook);
    if (m_keyboardHook)
        UnhookWindowsHookEx(m_keyboardHook);
    // Cleared because CleanupWindow and the destructor both come here; the second call then finds
    // nothing to remove.
    m_mouseHook = m_keyboardHook = nullptr;
}

LRESULT CBalloonHelp::MouseHook(int code, WPARAM wParam, LPARAM lParam)
{
    HHOOK self = m_mouseHook;
    // Windows requires a hook to pass negative codes on without acting, and HC_ACTION is the code
    // that carries a mouse message.
    if (code == HC_ACTION && lParam) {
        const auto* info = reinterpret_cast<const MOUSEHOOKSTRUCT*>(lParam);
        if (Kel::BalloonMouseCloses(m_options, UINT(wParam), m_cursorStart, info->pt, m_tolerance))
            Close();
    }
    // Passed on whether or not the balloon closes, so the click can still reach its target window.
    return CallNextHookEx(self, code, wParam, lParam);
}

LRESULT CBalloonHelp::KeyboardHook(int code, WPARAM wParam, LPARAM lParam)
{
    HHOOK self = m_keyboardHook;
    if (code == HC_ACTION && Kel::BalloonKeyCloses(m_options, lParam))
        Close();
    return CallNextHookEx(self, code, wParam, lParam);
}

// The object may outlive its window, so the hooks go with the window; a later Create installs them
// anew.
void CBalloonHelp::CleanupWindow()
{
    RemoveHooks();
    TWindow::CleanupWindow();
}

}  // namespace WTL
