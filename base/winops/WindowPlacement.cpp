/*
 * Computes a window's new rectangle from its mode, pulls it into the work area and then moves the
 * window. WindowLocation and DialogPositioner both end in PositionWindow, so they share the same
 * limits.
 */
#include "base/winops/WindowPlacement.h"

#include "base/winops/AppShell.h"
#include "platform/ui/Cursor.h"

namespace Kel {

void KeepRectInWorkArea(TRect& rect)
{
    TRect work = GetWorkArea();
    // Right and bottom come before left and top, so the later steps win. In a work area from 0 to
    // 100, a rectangle from 10 to 210 first moves to -100 and then back to 0.
    if (rect.bottom > work.bottom)
        rect.Offset(0, work.bottom - rect.bottom);
    if (rect.right > work.right)
        rect.Offset(work.right - rect.right, 0);
    if (rect.top < work.top)
        rect.Offset(0, work.top - rect.top);
    if (rect.left < work.left)
        rect.Offset(work.left - rect.left, 0);
}

TPoint WindowTopLeft(const TWindow& window) { return window.GetWindowRect().TopLeft(); }

void PositionWindow(TWindow& window, int mode, const TPoint& point)
{
    TRect r = window.GetWindowRect();
    TSize size = r.Size();
    switch (mode) {
    case kCentreOnMainWindow: {
        TRect reference = GetWorkArea();
        // The main window itself is not centred on its own rectangle; it uses the work area
        // instead.
        if (HWND main = GetAppShell().GetMainWindow(); main && main != window.GetHandle())
            GetWindowRect(main, &reference);
        TPoint centre((reference.left + reference.right) / 2, (reference.top + reference.bottom) / 2);
        r = TRect(TPoint(centre.x - size.cx / 2, centre.y - size.cy / 2), size);
        break;
    }
    case kAtCursor: {
        POINT cursor{};
        GetCursorPos(&cursor);
        r = TRect(TPoint(cursor), size);
        break;
    }
    case kAtPoint:
        r = TRect(point, size);
        break;
    // The rectangle read at the start stays as it is, so only the work-area limit can move the
    // window.
    default:
        break;
    }
    KeepRectInWorkArea(r);
    window.SetWindowPos(nullptr, r.left, r.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
}

// Moves the dialog passed in, not the window that the location may point to; the location supplies
// just the mode and the point.
void DialogPositioner::Apply(TWindow& dialog, const WindowLocation& location)
{
    PositionWindow(dialog, location.GetWindowLocationMode(), location.GetWindowLocationPoint());
}

}  // namespace Kel
