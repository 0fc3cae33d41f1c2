/*
 * Places windows, tidies menus and draws simple shapes on a caller's device context. The two
 * placement functions first ask whether the window is also a WindowLocation: then the wish is
 * stored and takes effect when Apply runs, otherwise the window moves at once through the helpers
 * of WindowPlacement.h. The drawing functions keep no state between calls.
 */
#include "base/winops/Drawing.h"

#include <cstring>
#include <vector>

#include "base/winops/WindowPlacement.h"

namespace Kel {

void MoveWindowTo(TWindow& window, const TRect& rect)
{
    // WindowLocation does not derive from TWindow, so this is a cross cast: it succeeds for an
    // object that has both as bases and gives null for a plain window.
    if (auto* location = dynamic_cast<WindowLocation*>(&window)) {
        location->MoveWindowTo(rect.TopLeft());
        return;
    }
    // Only the corner of rect counts. The window's own size is needed so that the right and bottom
    // edges can be tested against the work area.
    TRect target(rect.TopLeft(), window.GetWindowRect().Size());
    KeepRectInWorkArea(target);
    window.SetWindowPos(nullptr, target.left, target.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
}

void SetWindowLocationMode(TWindow& window, int mode)
{
    if (auto* location = dynamic_cast<WindowLocation*>(&window)) {
        location->SetWindowLocationMode(mode);
        return;
    }
    PositionWindow(window, mode, TPoint());
}

int RemoveRedundantSeparators(HMENU menu)
{
    bool previousWasSeparator = true;  // a separator at the top goes
    // The index advances only past an item that stays; after a deletion the next item has moved
    // into position i. The count is read afresh each round for the same reason.
    for (int i = 0; i < GetMenuItemCount(menu);) {
        UINT state = GetMenuState(menu, UINT(i), MF_BYPOSITION);
        if (state == kMenuStateInvalid)
            return -1;
        // Submenus are tested first because GetMenuState puts their item count in the high byte: a
        // submenu of 8 items gives 0x0800, which is also MF_SEPARATOR.
        if (state & MF_POPUP) {
            if (RemoveRedundantSeparators(GetSubMenu(menu, i)) < 0)
                return -1;
            previousWasSeparator = false;
            ++i;
            continue;
        }
        bool separator = (state & MF_SEPARATOR) != 0;
        if (separator && previousWasSeparator) {
            DeleteMenu(menu, UINT(i), MF_BYPOSITION);
            continue;
        }
        previousWasSeparator = separator;
        ++i;
    }
    // The first loop can leave one separator at the end, which goes here. The popup test again
    // keeps an item count from being read as the separator bit.
    for (int last = GetMenuItemCount(menu) - 1; last >= 0; --last) {
        UINT state = GetMenuState(menu, UINT(last), MF_BYPOSITION);
        if (state == kMenuStateInvalid)
            return -1;
        if ((state & MF_POPUP) || !(state & MF_SEPARATOR))
            break;
        DeleteMenu(menu, UINT(last), MF_BYPOSITION);
    }
    return 0;
}

void EllipsisText(TDC& dc, char16_t* text, int width)
{
    static constexpr char16_t kDots[] = u"...";
    int length = int(std::char_traits<char16_t>::length(text));
    int fit = 0;
    TSize size;
    // The dots' width is taken off first. With fit = 10, nine characters stay and the dots fill
    // positions 9 to 11; with fit = 0 the result is the dots alone.
    int room = width - dc.GetTextExtent(kDots, 3).cx;
    dc.GetTextExtentExPoint(text, length, room, &fit, nullptr, size);
    int keep = fit > 0 ? fit - 1 : 0;
    // The size includes the terminating zero, so the text ends right after the dots.
    std::memcpy(text + keep, kDots, sizeof(kDots));
}

int PointsToLogical(const TDC& dc, int points)
{
    // MulDiv rounds to whole pixels before the scaling: 10 points at 96 per inch give 13, and
    // extents of 2 to 1 then give 26.
    int pixels = MulDiv(points, dc.GetDeviceCaps(LOGPIXELSY), 72);
    return MulDiv(pixels, dc.GetWindowExt().cy, dc.GetViewportExt().cy);
}

void Draw3DFrame(TDC& dc, const TRect& r, TColor light, TColor dark)
{
    TColor background = dc.GetBkColor();
    // An opaque ExtTextOut without characters fills the rectangle with the background colour, so
    // no brush is needed.
    auto strip = [&](int l, int t, int rr, int b) {
        TRect s(l, t, rr, b);
        dc.ExtTextOut(0, 0, ETO_OPAQUE, &s, u"", 0);
    };
    dc.SetBkColor(light);
    strip(r.left, r.top, r.right - 1, r.top + 1);
    strip(r.left, r.top, r.left + 1, r.bottom - 1);
    // The light strips stop one pixel short, so the top right and bottom left corners are dark.
    dc.SetBkColor(dark);
    strip(r.right - 1, r.top, r.right, r.bottom);
    strip(r.left, r.bottom - 1, r.right, r.bottom);
    dc.SetBkColor(background);
}

void InvertRectangle(TDC& dc, const TRect& rect) { dc.InvertRect(rect); }

void InvertRegion(TDC& dc, const TRegion& region)
{
    constexpr DWORD kUsualBytes = 2048;
    unsigned char usual[kUsualBytes];
    std::vector<unsigned char> large;
    unsigned char* data = usual;
    DWORD bytes = region.GetRegionData(kUsualBytes, usual);
    if (bytes == 0) {
        // More rectangles than the usual buffer holds: read them all into a larger one.
        large.resize(region.GetRegionData(0, nullptr));
        bytes = region.GetRegionData(DWORD(large.size()), large.data());
        data = large.data();
    }
    if (bytes < kRegionHeaderSize)
        return;
    DWORD count = 0;
    // The rectangle count is the third 32-bit field of the region header, hence offset 8.
    std::memcpy(&count, data + 8, 4);
    // The second condition keeps each 16-byte read within the bytes that were returned.
    for (DWORD i = 0; i < count && kRegionHeaderSize + (i + 1) * 16 <= bytes; ++i) {
        LONG v[4];
        std::memcpy(v, data + kRegionHeaderSize + i * 16, 16);
        dc.InvertRect(TRect(v[0], v[1], v[2], v[3]));
    }
}

}  // namespace Kel
