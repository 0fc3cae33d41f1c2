/*
 * Finds a dialog's control and stores its rectangle, converted from screen to client coordinates;
 * a missing control or a failed query leaves the base rectangle untouched.
 */
#include "base/winops/DlgItemRect.h"

#include "platform/ui/Window.h"

DlgItemRect::DlgItemRect(HWND dialog, int controlId)
{
    HWND control = GetDlgItem(dialog, controlId);
    RECT screen{};
    if (!control || !GetWindowRect(control, &screen))
        return;
    POINT corners[2] = {{screen.left, screen.top}, {screen.right, screen.bottom}};
    // A null source window means screen coordinates.
    MapWindowPoints(nullptr, dialog, corners, 2);
    left = corners[0].x, top = corners[0].y;
    right = corners[1].x, bottom = corners[1].y;
}
