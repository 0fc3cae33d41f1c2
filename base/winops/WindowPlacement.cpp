#include "base/winops/WindowPlacement.h"

#include "platform/ui/Cursor.h"

namespace Kel {

void KeepRectInWorkArea(TRect& rect)
{
    TRect work = GetWorkArea();
    int dx = 0, dy = 0;
    if (rect.right > work.right)
        dx = work.right - rect.right;
    if (rect.left + dx < work.left)
        dx = work.left - rect.left;
    if (rect.bottom > work.bottom)
        dy = work.bottom - rect.bottom;
    if (rect.top + dy < work.top)
        dy = work.top - rect.top;
    rect.Offset(dx, dy);
}

void PositionWindow(TWindow& window, int mode, const TRect& rect)
{
    TRect current = window.GetWindowRect();
    TSize size = current.Size();
    TRect target;
    switch (mode) {
    case kAtPoint:
        target = TRect(rect.TopLeft(), size);
        break;
    case kAtCursor: {
        POINT cursor;
        GetCursorPos(&cursor);
        target = TRect(TPoint(cursor), size);
        break;
    }
    case kCentreOnOwner:
    case kCentreOnWorkArea:
    default: {
        TRect around = GetWorkArea();
        HWND owner = window.GetParentH();
        if (mode == kCentreOnOwner && owner && IsWindowVisible(owner))
            GetWindowRect(owner, &around);
        target = TRect(TPoint(around.left + (around.Width() - size.cx) / 2, around.top + (around.Height() - size.cy) / 2), size);
        break;
    }
    }
    KeepRectInWorkArea(target);
    window.SetWindowPos(nullptr, target.left, target.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
}

void DialogPositioner::Apply(TWindow& dialog, const WindowLocation& location)
{
    TPoint p = location.GetWindowLocationPoint();
    PositionWindow(dialog, location.GetWindowLocationMode(), TRect(p, TSize()));
}

}  // namespace Kel
