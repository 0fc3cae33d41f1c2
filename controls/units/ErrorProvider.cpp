/*
 * Draws a small error icon and brings up its help while the pointer is on it. SetError stores the
 * texts and shows or hides the icon; mouse messages then pass through WindowProc to the chosen
 * help style, either a balloon created at once or a popup opened by a timer. SetupWindow must run
 * first, because it reduces the flags to one icon kind and one help style, and the later
 * comparisons rely on that. The popup is owned here, whereas a balloon is let go once it has been
 * created.
 */
#include "controls/units/ErrorProvider.h"
#include "platform/ui/MouseTracking.h"

#include <cmath>
#include <vector>

#include "controls/balloon/BalloonHelp.h"
#include "platform/ui/Cursor.h"

namespace KelControls {
namespace {

constexpr unsigned kBalloonOptions = 0x5E38;
constexpr unsigned kBalloonLayout = 0x2211;
// In pixels, used both for the icon's own test of movement and as the balloon's tolerance.
constexpr int kMoveTolerance = 3;
constexpr int kPopupWidth = 300;
constexpr DWORD kSsNotify = 0x0100;  // SS_NOTIFY: the static tells its parent of clicks

// The three 12 x 12 pictures: a disc of the kind's colour on a white ground (the
// top-left pixel's colour is the transparent one) with a white mark.
TBitmap MakeIcon(COLORREF colour)
{
    constexpr int n = ErrorProvider::kIconSize;
    std::vector<uint8_t> bits(size_t(n) * n * 4, 0xFF);
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            // The centre lies between pixels 5 and 6, which keeps the disc symmetric in 12 pixels.
            // The corner (0, 0) is at 5.5 * 5.5 * 2 = 60.5, beyond 30, so it stays white and can
            // serve Paint as the transparent colour.
            const double dx = x - 5.5, dy = y - 5.5;
            const bool disc = dx * dx + dy * dy <= 30;
            const bool mark = x >= 5 && x <= 6 && ((y >= 2 && y <= 6) || (y >= 8 && y <= 9));
            if (!disc || mark)
                continue;
            uint8_t* p = &bits[(size_t(y) * n + x) * 4];
            // A pixel is stored as blue, green, red; the fourth byte keeps its 0xFF.
            p[0] = GetBValue(colour), p[1] = GetGValue(colour), p[2] = GetRValue(colour);
        }
    }
    return TBitmap(n, n, 1, 32, bits.data());
}

// A kind that is neither warning nor info gets the error picture.
int KindSlot(uint32_t kind) { return kind == ErrorProvider::kWarningIcon ? 1 : kind == ErrorProvider::kInfoIcon ? 2 : 0; }

}  // namespace

ErrorProvider::ErrorProvider(TWindow* parent, int resourceId, uint32_t flags, TModule* module)
    : TWindow(parent, nullptr, module), TStatic(parent, resourceId, module), m_flags(flags)
{
    m_bitmaps[0] = MakeIcon(RGB(200, 0, 0));
    m_bitmaps[1] = MakeIcon(RGB(230, 160, 0));
    m_bitmaps[2] = MakeIcon(RGB(0, 80, 200));
}

ErrorProvider::ErrorProvider(TWindow* parent, int id, int x, int y, uint32_t flags, TModule* module)
    : TWindow(parent, nullptr, module), TStatic(parent, id, u"", x, y, kIconSize, kIconSize, module), m_flags(flags)
{
    m_bitmaps[0] = MakeIcon(RGB(200, 0, 0));
    m_bitmaps[1] = MakeIcon(RGB(230, 160, 0));
    m_bitmaps[2] = MakeIcon(RGB(0, 80, 200));
}

ErrorProvider::~ErrorProvider()
{
    // The popup has this window as its parent, so it goes first, while the window still exists.
    DestroyPopup();
    Destroy();
}

const TBitmap& ErrorProvider::IconBitmap(uint32_t kind) const { return m_bitmaps[KindSlot(kind)]; }

void ErrorProvider::SetupWindow()
{
    TStatic::SetupWindow();
    Attr.Style |= kSsNotify;
    // Exactly one icon kind and one help style.
    uint32_t kind = (m_flags & kWarningIcon) ? kWarningIcon : (m_flags & kErrorIcon) ? kErrorIcon
                    : (m_flags & kInfoIcon)  ? kInfoIcon
                                             : kErrorIcon;
    uint32_t help = (m_flags & kBalloon) ? kBalloon : (m_flags & kHoverPopup) ? kHoverPopup
                    : (m_flags & kNoHelp)  ? kNoHelp
                                           : kBalloon;
    m_flags = (m_flags & ~uint32_t(0x3F)) | kind | help;
    Attr.Style &= ~WS_VISIBLE;
    Show(SW_HIDE);
    const TRect r = MapWindowRect(GetHandle(), GetParentH());
    const TBitmap& size = IconBitmap(kErrorIcon);
    // The left and bottom edges of the template's rectangle are kept: one 20 high at top 100 puts
    // the 12 pixel icon at 108.
    SetWindowPos(nullptr, r.left, r.top + r.Height() - size.Height(), size.Width(), size.Height(),
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

void ErrorProvider::SetError(bool show, const Kel::String& errorText, const Kel::String& detailText)
{
    m_errorText = errorText;
    m_detailText = detailText;
    // Before the window exists only the texts are kept. SetupWindow hides the icon, so an error
    // set that early needs another call to be seen.
    if (GetHandle())
        Show(show ? SW_SHOW : SW_HIDE);
}

void ErrorProvider::Paint(TDC& dc, bool, TRect&)
{
    const TBitmap& bitmap = IconBitmap(IconKind());
    TMemoryDC source(bitmap);
    // If the transparent copy fails, the picture is copied whole, with its white ground.
    const TColor transparent(source.GetPixel(0, 0));
    if (!dc.TransparentBlt(0, 0, bitmap.Width(), bitmap.Height(), source, 0, 0, bitmap.Width(), bitmap.Height(),
                           transparent))
        dc.BitBlt(0, 0, bitmap.Width(), bitmap.Height(), source, 0, 0, SRCCOPY);
}

LRESULT ErrorProvider::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_MOUSEMOVE:
        MouseMove(TPoint(short(LOWORD(DWORD(lParam))), short(HIWORD(DWORD(lParam)))));
        break;
    case WM_LBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_RBUTTONDOWN:
        ButtonDown();
        break;
    case WM_MOUSELEAVE:
        MouseLeave();
        return 0;
    default:
        break;
    }
    return TStatic::WindowProc(msg, wParam, lParam);
}

void ErrorProvider::MouseMove(const TPoint& point)
{
    // A request for WM_MOUSELEAVE is used up by the one message it brings, so it is made once per
    // visit and again after MouseLeave clears the flag.
    if (!m_tracking) {
        TRACKMOUSEEVENT request;
        request.dwFlags = TME_LEAVE;
        request.hwndTrack = GetHandle();
        TrackMouseEvent(&request);
        m_tracking = true;
    }
    if (HelpStyle() == kBalloon) {
        const double distance = std::hypot(double(point.x - m_lastPoint.x), double(point.y - m_lastPoint.y));
        // The starting point (-1000, -1000) makes the first move count. After that a shift of (3,
        // 0) is ignored, while (3, 1), about 3.16, opens a balloon.
        if (distance > kMoveTolerance) {
            m_lastPoint = point;
            ShowBalloon();
        }
    } else if (HelpStyle() == kHoverPopup) {
        StartHover();
    }
}

void ErrorProvider::ButtonDown()
{
    if (HelpStyle() == kBalloon)
        ShowBalloon();
    else if (HelpStyle() == kHoverPopup)
        StartHover();
}

void ErrorProvider::StartHover()
{
    // Setting a timer that is already running restarts it, so while the pointer keeps moving the
    // popup waits for a pause of 50 ms.
    if (!m_popupShown && !m_errorText.IsEmpty())
        SetTimer(kHoverTimer, kHoverTickMs);
}

void ErrorProvider::ShowBalloon()
{
    auto* balloon = new WTL::CBalloonHelp;  // deletes itself when it closes
    balloon->SetAnchorWindow(GetHandle());
    balloon->SetMouseMoveTolerance(kMoveTolerance);
    if (IconKind() != kInfoIcon)
        balloon->SetIconResource(IDI_WARNING);
    // A balloon that could not be created has no window whose closing would delete it, so it is
    // deleted here.
    if (!balloon->Create(GetHandle(), m_errorText.c_str(), m_detailText.c_str(), nullptr, kBalloonOptions, nullptr, 0,
                         kBalloonLayout))
        delete balloon;
}

void ErrorProvider::EvTimer(UINT timerId)
{
    if (timerId != kHoverTimer) {
        TStatic::EvTimer(timerId);
        return;
    }
    if (m_errorText.IsEmpty())
        return;
    m_hoverTime += kHoverTickMs;
    // From zero, the 101st tick is the first above the limit (5050 > 5000). It stops the timer and
    // removes the popup, and a later move can start the hover again.
    if (m_hoverTime > kHoverLimitMs) {
        KillTimer(kHoverTimer);
        m_hoverTime = 0;
        DestroyPopup();
        return;
    }
    if (HelpStyle() == kHoverPopup && !m_popupShown) {
        m_popupShown = true;
        POINT cursor{0, 0};
        GetCursorPos(&cursor);
        m_popup = std::make_unique<Kel::Popup>(this, TPoint(cursor.x - 3, cursor.y + 19), m_errorText, kPopupWidth);
    }
}

void ErrorProvider::DestroyPopup()
{
    m_popup.reset();
    m_popupShown = false;
}

void ErrorProvider::MouseLeave()
{
    if (HelpStyle() == kHoverPopup) {
        KillTimer(kHoverTimer);
        DestroyPopup();
    }
    m_tracking = false;
}

}  // namespace KelControls
