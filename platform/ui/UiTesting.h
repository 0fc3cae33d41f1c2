#pragma once
// Input as the toolkit delivers it to a window, for tests and scripted runs: each call
// goes the way a user's key, click or drop goes (accelerators, queued mouse messages,
// WM_DROPFILES). The caller pumps messages afterwards to see queued effects.
#include <string>
#include <vector>

#include "platform/ui/Geometry.h"

// A key press and release at the window (it gets the focus first). `modifiers` holds
// FSHIFT, FCONTROL and FALT (Accelerator.h).
bool SimulateKey(HWND hwnd, UINT virtualKey, BYTE modifiers = 0);
// Only the press, or only the release, of a key at the window (it gets the focus first).
bool SimulateKeyDown(HWND hwnd, UINT virtualKey, BYTE modifiers = 0);
bool SimulateKeyUp(HWND hwnd, UINT virtualKey, BYTE modifiers = 0);
// A mouse message at a point of the window's client area: a button press, release,
// double click or a move. `keys` holds MK_ flags of buttons and modifiers held.
bool SimulateMouse(HWND hwnd, UINT mouseMessage, const TPoint& point, WPARAM keys = 0);
// A turn of the mouse wheel with the pointer at a point of the window's client area:
// `delta` in wheel units (120 a notch, positive away from the user), `keys` as above.
bool SimulateWheel(HWND hwnd, const TPoint& point, int delta, WPARAM keys = 0);
// The mouse leaving the window's client area.
bool SimulateMouseLeave(HWND hwnd);
// Local files dropped at a point of the window's client area.
bool SimulateFileDrop(HWND hwnd, const std::vector<std::u16string>& files, const TPoint& point);
// A new window rectangle (screen coordinates for a top-level window, the parent's client
// coordinates for a child) as a user's drag of the window's edges makes it.
bool SimulateUserResize(HWND hwnd, const TRect& rect);
// A user's drag of the window through the rectangles, one step each, between
// WM_ENTERSIZEMOVE and WM_EXITSIZEMOVE as the desktop sends them.
bool SimulateUserDrag(HWND hwnd, const std::vector<TRect>& steps);
// The period of a running window timer (SetTimer), 0 when none runs: tests read it and
// drive the timer by sending WM_TIMER themselves.
UINT GetTimerPeriod(HWND hwnd, UINT_PTR timerId);
// The window as a user sees it, written to a PNG file; false when it cannot be written.
bool SaveWindowPicture(HWND hwnd, const std::u16string& path);
