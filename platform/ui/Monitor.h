#pragma once
// Monitors: the screens of the desktop, each with its work area (the part that the
// desktop's panels leave free).
#include "platform/ui/Geometry.h"

// The monitor that the rectangle (point, window) overlaps most; with
// MONITOR_DEFAULTTONULL null when it overlaps none, else the primary or the nearest one.
HMONITOR MonitorFromRect(const RECT* rect, DWORD flags);
HMONITOR MonitorFromPoint(POINT point, DWORD flags);
HMONITOR MonitorFromWindow(HWND hwnd, DWORD flags);
BOOL GetMonitorInfo(HMONITOR monitor, MONITORINFO* info);

// A window rectangle (screen coordinates) that lies on no monitor moves, its size kept,
// to the centre of the work area of the nearest monitor; true when it moved.
bool BringOntoMonitor(TRect& rect);
