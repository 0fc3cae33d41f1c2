#pragma once
// The shape of a window: only the part inside its region shows and takes the mouse.
#include "platform/ui/Dc.h"

// The region is in window coordinates (the window's top-left corner at 0, 0); null gives
// the window back its whole rectangle. False for an invalid handle.
BOOL SetWindowRgn(HWND hwnd, const TRegion* region, BOOL redraw);
// The region last set: its kind (NULLREGION when none was), ERROR for an invalid handle.
int GetWindowRgn(HWND hwnd, TRegion& region);
