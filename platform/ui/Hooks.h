#pragma once
// Thread hooks of the user-interface thread: procedures that see every key and every mouse
// message of the program's windows before the window does, as WH_KEYBOARD and WH_MOUSE
// hooks of that thread do. The newest hook is called first; it passes the event on with
// CallNextHookEx, and a result other than 0 keeps the event from the window.
#include <functional>

#include "platform/ui/Win.h"
#include "platform/ui/WindowClass.h"

struct HHOOK__;
using HHOOK = HHOOK__*;

inline constexpr int WH_KEYBOARD = 2;
inline constexpr int WH_MOUSE = 7;
inline constexpr int HC_ACTION = 0;

// The mouse hook's third argument points to this; its second is the mouse message.
struct MOUSEHOOKSTRUCT {
    POINT pt;              // the cursor, screen coordinates
    HWND hwnd = nullptr;   // the window that gets the message
    UINT wHitTestCode = UINT(HTCLIENT);
    ULONG_PTR dwExtraInfo = 0;
};

// Keyboard hook: the virtual key and the key's message flags (repeat count in bits 0-15,
// bit 29 Alt held, bit 30 the key was down before, bit 31 the key is being released).
// A hook procedure may be any callable, so that one object can own its hook.
using HOOKPROC = std::function<LRESULT(int code, WPARAM wParam, LPARAM lParam)>;

// Installs a hook of the user-interface thread; null for a kind other than WH_KEYBOARD
// and WH_MOUSE, or an empty procedure.
HHOOK SetWindowsHookEx(int idHook, HOOKPROC proc);
BOOL UnhookWindowsHookEx(HHOOK hook);
// Calls the hook installed before this one (0 when there is none).
LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam);
