#pragma once
// What a window class may change after creation: its styles, its message handler
// (subclassing); the capture message and the size of the sizing grip.
#include "platform/ui/Window.h"

// The window loses the mouse capture (lParam: the window that takes it, or null).
inline constexpr UINT WM_CAPTURECHANGED = 0x0215;
// The width of a horizontal scroll bar's arrow, the side of the sizing grip.
inline constexpr int SM_CXHSCROLL = 21;

// GWL_STYLE (visibility, enabling and the show state aside: they follow their own calls) or
// GWL_EXSTYLE; answers the value before.
LONG SetWindowLong(HWND hwnd, int index, LONG value);
// Subclassing: an alias object of the window (TWindow(HWND)) takes its messages first;
// what the alias's table does not answer goes on to the window's own handler. The alias
// also paints after the window has painted. One alias at a time; false when the window
// is invalid, the object is not its alias, or another alias holds it. The alias undoes
// it when it goes.
BOOL SubclassWindow(HWND hwnd, TWindow* window);
BOOL UnsubclassWindow(HWND hwnd, TWindow* window);
