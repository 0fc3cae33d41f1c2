#pragma once
// The user-interface thread's message queue. Posted messages (from any thread) and the
// mouse messages of the windows wait in it in the order they came; the application's
// message loop takes them out and dispatches them. A loop of one's own (a drag that
// polls until the button is released) takes them with PeekMessage and may leave a
// message queued for the loop behind it. While any loop waits or peeks, the toolkit
// keeps painting, runs the timers and delivers messages sent from other threads; while
// the toolkit runs a modal loop of its own, the queue is dispatched as messages come.
#include "platform/ui/Win.h"

// The first queued message for the window (and its children; any window for a null
// handle) within [filterMin, filterMax] (0, 0 for all); with PM_REMOVE it is taken out.
// WM_QUIT comes when nothing else matches. FALSE when nothing waits.
BOOL PeekMessage(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags);
// Waits for a message and takes it; FALSE when it is WM_QUIT.
BOOL GetMessage(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax);
// Keyboard messages are delivered with their characters already; nothing to translate.
BOOL TranslateMessage(const MSG* msg);
LRESULT DispatchMessage(const MSG* msg);
// Returns when a message waits in the queue (at once when one does already).
BOOL WaitMessage();
// Asks the loop to end: WM_QUIT with the exit code comes once no other message waits.
void PostQuitMessage(int exitCode);
