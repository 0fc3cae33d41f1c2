#pragma once
// A window timer whose every tick posts WM_COMMAND (wParam = the timer's id, lParam 0) to
// its window, as a timer with a procedure that posts the command does.
#include "platform/ui/Win.h"

// Starts (or restarts) the timer; the id on success, 0 when the window does not exist.
UINT_PTR SetCommandTimer(HWND hwnd, UINT_PTR timerId, UINT elapseMs);
BOOL KillCommandTimer(HWND hwnd, UINT_PTR timerId);
// The period of a running timer, 0 when none runs.
UINT GetCommandTimerPeriod(HWND hwnd, UINT_PTR timerId);
// One tick now, as the clock would give it; false when no such timer runs.
bool TickCommandTimer(HWND hwnd, UINT_PTR timerId);
