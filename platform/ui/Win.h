/*
 * Supplies the Win32 vocabulary that the window code is written against: opaque handles, packing
 * helpers for colours and message parameters, plain message structures, and the numbers of
 * messages, styles, flags and metrics. A message travels as a number with two parameters; for some
 * messages a parameter is a pointer to one of the structures, so sender and handler must agree on
 * the cast. Some groups are bit flags, others are plain numbers kept in a few bits of a larger
 * value, and different groups reuse the same bits. A value therefore has a meaning only together
 * with its own group, its mask and the class of the window it is used with.
 */
#pragma once
// The Win32 user-interface types and numbers as the system's code uses them.
#include <cstdint>

#include "platform/com/Types.h"

// The handle structs are left incomplete here. Because each handle is a pointer to its own struct
// type, a menu handle cannot be passed by mistake where a window handle is expected. Handles are
// compared and passed on as values, not dereferenced.
struct HWND__;
using HWND = HWND__*;
struct HMENU__;
using HMENU = HMENU__*;
struct HACCEL__;
using HACCEL = HACCEL__*;
struct HMONITOR__;
using HMONITOR = HMONITOR__*;
struct HDROP__;
using HDROP = HDROP__*;

using COLORREF = DWORD;
using ATOM = WORD;

// Red goes into the lowest byte, so the hex value reads blue, green, red: RGB(0x12, 0x34, 0x56) is
// 0x00563412. Each byte is widened before the shift, so that the result is built in an unsigned
// 32-bit value.
constexpr COLORREF RGB(BYTE r, BYTE g, BYTE b)
{
    return static_cast<COLORREF>(r) | (static_cast<COLORREF>(g) << 8) | (static_cast<COLORREF>(b) << 16);
}
// The three getters undo RGB by shifting their byte down and masking it: from 0x00563412 they take
// 0x12, then 0x34, then 0x56. The top byte is ignored.
constexpr BYTE GetRValue(COLORREF c) { return static_cast<BYTE>(c & 0xFF); }
constexpr BYTE GetGValue(COLORREF c) { return static_cast<BYTE>((c >> 8) & 0xFF); }
constexpr BYTE GetBValue(COLORREF c) { return static_cast<BYTE>((c >> 16) & 0xFF); }
// The first argument ends up in the low word. MAKEWPARAM(101, 2) gives 0x00020065, from which
// LOWORD takes 101 and HIWORD takes 2; WM_COMMAND carries the control id and the notification code
// this way.
constexpr WPARAM MAKEWPARAM(WORD low, WORD high) { return MAKELONG(low, high); }
constexpr LPARAM MAKELPARAM(WORD low, WORD high) { return static_cast<LPARAM>(MAKELONG(low, high)); }

// The zero defaults matter to the structures below that hold a POINT without an initializer of
// their own: they start at 0,0 as well.
struct POINT {
    LONG x = 0;
    LONG y = 0;
};

struct SIZE {
    LONG cx = 0;
    LONG cy = 0;
};

// The right and bottom edges lie just outside the rectangle, so the width is right - left: edges
// 10 and 110 enclose 100 pixels, 10 to 109. Rectangle types that count the last pixel as the edge
// need an adjustment of one.
struct RECT {
    LONG left = 0;
    LONG top = 0;
    LONG right = 0;
    LONG bottom = 0;
};

using LPRECT = RECT*;
using LPCRECT = const RECT*;

// A message as the queue holds it.
struct MSG {
    // Null for a message that was posted to the thread and not to a window.
    HWND hwnd = nullptr;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    DWORD time = 0;
    POINT pt;
};

// WM_GETMINMAXINFO: sizes a window may take, in pixels, frame included.
struct MINMAXINFO {
    POINT ptReserved;
    POINT ptMaxSize;
    POINT ptMaxPosition;
    // The track sizes bound what a user can drag the window to, while ptMaxSize and ptMaxPosition
    // describe the maximised window.
    POINT ptMinTrackSize;
    POINT ptMaxTrackSize;
};

// The header of a WM_NOTIFY message.
struct NMHDR {
    // Controls put this header first in a larger structure of their own, so that a handler can
    // read hwndFrom and code through an NMHDR pointer and then cast to the full type that the code
    // implies.
    HWND hwndFrom = nullptr;
    UINT_PTR idFrom = 0;
    UINT code = 0;
};

struct WINDOWPLACEMENT {
    // The system reads the size to tell which layout it was given, so it has to be set before a
    // call; the default does that. A member initializer may use sizeof of its own struct because
    // the type counts as complete there.
    UINT length = sizeof(WINDOWPLACEMENT);
    UINT flags = 0;
    UINT showCmd = 0;
    POINT ptMinPosition;
    POINT ptMaxPosition;
    RECT rcNormalPosition;
};

// WM_WINDOWPOSCHANGED: where the window went (a child's position in its parent's client
// coordinates) and SWP_ flags that tell what did not change.
struct WINDOWPOS {
    HWND hwnd = nullptr;
    HWND hwndInsertAfter = nullptr;
    int x = 0;
    int y = 0;
    int cx = 0;
    int cy = 0;
    // The SWP_ flags are negative: with SWP_NOMOVE set, x and y say nothing new, and with
    // SWP_NOSIZE set the same holds for cx and cy.
    UINT flags = 0;
};

struct MONITORINFO {
    // Filled in for the same reason as WINDOWPLACEMENT::length; code that clears the whole
    // structure has to set it again.
    DWORD cbSize = sizeof(MONITORINFO);
    RECT rcMonitor;
    RECT rcWork;
    DWORD dwFlags = 0;
};

// Multiplies two 32-bit values and divides by a third, rounded to nearest; -1 for a zero divisor.
int MulDiv(int number, int numerator, int denominator);

// Window messages.
inline constexpr UINT WM_NULL = 0x0000;
inline constexpr UINT WM_CREATE = 0x0001;
inline constexpr UINT WM_DESTROY = 0x0002;
inline constexpr UINT WM_MOVE = 0x0003;
inline constexpr UINT WM_SIZE = 0x0005;
inline constexpr UINT WM_ACTIVATE = 0x0006;
inline constexpr UINT WM_SETFOCUS = 0x0007;
inline constexpr UINT WM_KILLFOCUS = 0x0008;
inline constexpr UINT WM_ENABLE = 0x000A;
inline constexpr UINT WM_SETTEXT = 0x000C;
inline constexpr UINT WM_GETTEXT = 0x000D;
inline constexpr UINT WM_GETTEXTLENGTH = 0x000E;
inline constexpr UINT WM_PAINT = 0x000F;
inline constexpr UINT WM_CLOSE = 0x0010;
inline constexpr UINT WM_QUIT = 0x0012;
inline constexpr UINT WM_SHOWWINDOW = 0x0018;
// WM_SETCURSOR: the mouse moves over the window (wParam the window, lParam the hit test
// and the mouse message); a window that sets the cursor itself answers TRUE.
inline constexpr UINT WM_SETCURSOR = 0x0020;
// A nonzero answer says that the background has been painted. The default handling in TWindow
// answers 1 after its fill and 0 when it had nothing to paint with.
inline constexpr UINT WM_ERASEBKGND = 0x0014;
inline constexpr UINT WM_SYSCOLORCHANGE = 0x0015;
inline constexpr UINT WM_ACTIVATEAPP = 0x001C;
inline constexpr UINT WM_GETMINMAXINFO = 0x0024;
// wParam is the id of the control and lParam points to an NMHDR, which stays valid only while the
// message is being handled, so it should be sent and not posted.
inline constexpr UINT WM_NOTIFY = 0x004E;
inline constexpr UINT WM_WINDOWPOSCHANGED = 0x0047;
inline constexpr UINT WM_NCHITTEST = 0x0084;
inline constexpr UINT WM_NCACTIVATE = 0x0086;
inline constexpr UINT WM_KEYDOWN = 0x0100;
inline constexpr UINT WM_KEYUP = 0x0101;
inline constexpr UINT WM_CHAR = 0x0102;
inline constexpr UINT WM_SYSKEYDOWN = 0x0104;
inline constexpr UINT WM_SYSKEYUP = 0x0105;
inline constexpr UINT WM_INITDIALOG = 0x0110;
// The low word of wParam is the command or control id, the high word the notification code, and
// lParam the control's handle. A menu command has a null lParam, which is how a handler tells it
// from a control's notification.
inline constexpr UINT WM_COMMAND = 0x0111;
inline constexpr UINT WM_SYSCOMMAND = 0x0112;
inline constexpr UINT WM_TIMER = 0x0113;
inline constexpr UINT WM_INITMENUPOPUP = 0x0117;
inline constexpr UINT WM_MENUSELECT = 0x011F;
inline constexpr UINT WM_MOUSEMOVE = 0x0200;
inline constexpr UINT WM_LBUTTONDOWN = 0x0201;
inline constexpr UINT WM_LBUTTONUP = 0x0202;
inline constexpr UINT WM_LBUTTONDBLCLK = 0x0203;
inline constexpr UINT WM_RBUTTONDOWN = 0x0204;
inline constexpr UINT WM_RBUTTONUP = 0x0205;
inline constexpr UINT WM_RBUTTONDBLCLK = 0x0206;
inline constexpr UINT WM_MBUTTONDOWN = 0x0207;
inline constexpr UINT WM_MBUTTONUP = 0x0208;
inline constexpr UINT WM_MBUTTONDBLCLK = 0x0209;
inline constexpr UINT WM_MOUSEWHEEL = 0x020A;
// What a scroll bar control tells its parent.
inline constexpr UINT WM_HSCROLL = 0x0114;
// lParam holds the scroll bar control. It is null when the message comes from a window's own
// built-in bar.
inline constexpr UINT WM_VSCROLL = 0x0115;
inline constexpr UINT WM_SIZING = 0x0214;
inline constexpr UINT WM_MDIDESTROY = 0x0221;
inline constexpr UINT WM_MDIACTIVATE = 0x0222;
inline constexpr UINT WM_MDIRESTORE = 0x0223;
inline constexpr UINT WM_MDINEXT = 0x0224;
inline constexpr UINT WM_MDIMAXIMIZE = 0x0225;
inline constexpr UINT WM_MDITILE = 0x0226;
inline constexpr UINT WM_MDICASCADE = 0x0227;
inline constexpr UINT WM_MDIICONARRANGE = 0x0228;
inline constexpr UINT WM_MDIGETACTIVE = 0x0229;
inline constexpr UINT WM_MDISETMENU = 0x0230;
// A user's drag of the window's caption or edges begins and ends.
inline constexpr UINT WM_ENTERSIZEMOVE = 0x0231;
inline constexpr UINT WM_EXITSIZEMOVE = 0x0232;
inline constexpr UINT WM_DROPFILES = 0x0233;
// Numbers from here up are private to a window class, so different classes give the same number
// different meanings: PBM_SETRANGE and DM_SETDEFID are both 0x0401. Send such a message only to a
// window of the class it belongs to.
inline constexpr UINT WM_USER = 0x0400;
// Asks the command's handler chain for the state of a menu item or button; the
// message's second parameter points to the TCommandEnabler (the layer's own number).
inline constexpr UINT WM_COMMAND_ENABLE = 0x7FFF;
// Registered messages (RegisterWindowMessage) lie in this range.
inline constexpr UINT kFirstRegisteredMessage = 0xC000;
// The last number belongs to the range, so a range test needs <= here.
inline constexpr UINT kLastRegisteredMessage = 0xFFFF;

// WM_NCHITTEST answers: where in the window a point lies.
inline constexpr LRESULT HTNOWHERE = 0;
inline constexpr LRESULT HTCLIENT = 1;
inline constexpr LRESULT HTBOTTOMRIGHT = 17;

// WM_SIZE kinds.
inline constexpr WPARAM SIZE_RESTORED = 0;
inline constexpr WPARAM SIZE_MINIMIZED = 1;
inline constexpr WPARAM SIZE_MAXIMIZED = 2;

// WM_SIZING edges.
inline constexpr WPARAM WMSZ_LEFT = 1;
// These are numbers, not flags, but a corner is the sum of its two edges: top 3 plus left 1 is 4,
// and bottom 6 plus right 2 is 8. A plain & test fails, as WMSZ_TOP (3) shares bits with both left
// and right.
inline constexpr WPARAM WMSZ_RIGHT = 2;
inline constexpr WPARAM WMSZ_TOP = 3;
inline constexpr WPARAM WMSZ_TOPLEFT = 4;
inline constexpr WPARAM WMSZ_TOPRIGHT = 5;
inline constexpr WPARAM WMSZ_BOTTOM = 6;
inline constexpr WPARAM WMSZ_BOTTOMLEFT = 7;
inline constexpr WPARAM WMSZ_BOTTOMRIGHT = 8;

// System commands (low four bits are the system's own).
inline constexpr WPARAM SC_MINIMIZE = 0xF020;
// Mask wParam with 0xFFF0 before comparing it with these values: 0xF032 & 0xFFF0 is 0xF030, which
// is SC_MAXIMIZE.
inline constexpr WPARAM SC_MAXIMIZE = 0xF030;
inline constexpr WPARAM SC_NEXTWINDOW = 0xF040;
inline constexpr WPARAM SC_PREVWINDOW = 0xF050;
inline constexpr WPARAM SC_CLOSE = 0xF060;
inline constexpr WPARAM SC_RESTORE = 0xF120;

// Mouse-message key flags.
inline constexpr WPARAM MK_LBUTTON = 0x0001;
inline constexpr WPARAM MK_RBUTTON = 0x0002;
inline constexpr WPARAM MK_SHIFT = 0x0004;
inline constexpr WPARAM MK_CONTROL = 0x0008;
inline constexpr WPARAM MK_MBUTTON = 0x0010;
// The wheel's travel for one notch. A turn of 240 is two notches, and the sign gives the
// direction; finer wheels may report less than one notch at a time.
inline constexpr int WHEEL_DELTA = 120;

// Virtual keys.
inline constexpr UINT VK_BACK = 0x08;
inline constexpr UINT VK_TAB = 0x09;
inline constexpr UINT VK_RETURN = 0x0D;
inline constexpr UINT VK_SHIFT = 0x10;
inline constexpr UINT VK_CONTROL = 0x11;
// The Alt key.
inline constexpr UINT VK_MENU = 0x12;
inline constexpr UINT VK_ESCAPE = 0x1B;
inline constexpr UINT VK_SPACE = 0x20;
// VK_PRIOR is Page Up and VK_NEXT is Page Down.
inline constexpr UINT VK_PRIOR = 0x21;
inline constexpr UINT VK_NEXT = 0x22;
inline constexpr UINT VK_END = 0x23;
inline constexpr UINT VK_HOME = 0x24;
inline constexpr UINT VK_LEFT = 0x25;
inline constexpr UINT VK_UP = 0x26;
inline constexpr UINT VK_RIGHT = 0x27;
inline constexpr UINT VK_DOWN = 0x28;
inline constexpr UINT VK_INSERT = 0x2D;
inline constexpr UINT VK_DELETE = 0x2E;
inline constexpr UINT VK_F1 = 0x70;
// Function keys are numbered without gaps, so F-key n is VK_F1 + n - 1: F4 is 0x70 + 3 = 0x73 and
// F12 is 0x70 + 11 = 0x7B.
inline constexpr UINT VK_F4 = 0x73;
inline constexpr UINT VK_F6 = 0x75;
inline constexpr UINT VK_F12 = 0x7B;
inline constexpr UINT VK_OEM_COMMA = 0xBC;
inline constexpr UINT VK_OEM_MINUS = 0xBD;
inline constexpr UINT VK_OEM_PERIOD = 0xBE;
inline constexpr UINT VK_OEM_5 = 0xDC;  // the backslash key

// Button messages and notifications.
inline constexpr UINT BM_GETCHECK = 0x00F0;
inline constexpr UINT BM_SETCHECK = 0x00F1;
inline constexpr UINT BM_CLICK = 0x00F5;
// Zero is also what the high word holds for a menu command, so this code alone does not prove that
// a button was clicked; look at the control handle too.
inline constexpr UINT BN_CLICKED = 0;

// Gauge (progress bar) messages.
inline constexpr UINT PBM_SETRANGE = WM_USER + 1;
// Answers the previous position. PBM_SETRANGE packs the minimum into the low word of lParam and
// the maximum into the high word, so both ends are limited to 0..65535.
inline constexpr UINT PBM_SETPOS = WM_USER + 2;
inline constexpr UINT PBM_GETPOS = WM_USER + 8;

// Dialog keyboard handling: a control tells which keys it wants itself (WM_GETDLGCODE);
// the dialog moves the focus (WM_NEXTDLGCTL) and names its default button (DM_GETDEFID).
inline constexpr UINT WM_NEXTDLGCTL = 0x0028;
inline constexpr UINT WM_GETDLGCODE = 0x0087;

inline constexpr LRESULT DLGC_WANTARROWS = 0x0001;
inline constexpr LRESULT DLGC_WANTTAB = 0x0002;
// The same bit as DLGC_WANTMESSAGE: a control that wants all keys cannot be told from one that
// wants just the message being asked about.
inline constexpr LRESULT DLGC_WANTALLKEYS = 0x0004;
inline constexpr LRESULT DLGC_WANTMESSAGE = 0x0004;
inline constexpr LRESULT DLGC_HASSETSEL = 0x0008;
inline constexpr LRESULT DLGC_DEFPUSHBUTTON = 0x0010;
inline constexpr LRESULT DLGC_UNDEFPUSHBUTTON = 0x0020;
inline constexpr LRESULT DLGC_RADIOBUTTON = 0x0040;
inline constexpr LRESULT DLGC_WANTCHARS = 0x0080;
inline constexpr LRESULT DLGC_STATIC = 0x0100;
inline constexpr LRESULT DLGC_BUTTON = 0x2000;
inline constexpr UINT DM_GETDEFID = WM_USER + 0;
inline constexpr UINT DM_SETDEFID = WM_USER + 1;
// The high word of the answer to DM_GETDEFID when the low word really is a button id. Without this
// mark, an answer of zero means that the dialog has no default button.
inline constexpr WORD DC_HASDEFID = 0x534B;
// The same bit as WS_MINIMIZEBOX: on a control it starts a group, on a framed top-level window it
// asks for the minimise button.
inline constexpr DWORD WS_GROUP = 0x00020000;


// Dialog answers and standard control ids.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDABORT = 3;
inline constexpr int IDRETRY = 4;
inline constexpr int IDIGNORE = 5;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

// Window styles.
inline constexpr DWORD WS_OVERLAPPED = 0x00000000;
inline constexpr DWORD WS_POPUP = 0x80000000;
inline constexpr DWORD WS_CHILD = 0x40000000;
inline constexpr DWORD WS_VISIBLE = 0x10000000;
inline constexpr DWORD WS_DISABLED = 0x08000000;
inline constexpr DWORD WS_MINIMIZE = 0x20000000;
inline constexpr DWORD WS_CLIPSIBLINGS = 0x04000000;
inline constexpr DWORD WS_CLIPCHILDREN = 0x02000000;
inline constexpr DWORD WS_MAXIMIZE = 0x01000000;
// Two bits, one of which is WS_BORDER: 0x00C00000 is 0x00800000 plus 0x00400000. An & with this
// mask is therefore nonzero for a border alone; a test for exactly a caption compares the masked
// value with the whole constant.
inline constexpr DWORD WS_CAPTION = 0x00C00000;
inline constexpr DWORD WS_BORDER = 0x00800000;
inline constexpr DWORD WS_VSCROLL = 0x00200000;
inline constexpr DWORD WS_HSCROLL = 0x00100000;
inline constexpr DWORD WS_SYSMENU = 0x00080000;
inline constexpr DWORD WS_THICKFRAME = 0x00040000;
inline constexpr DWORD WS_MINIMIZEBOX = 0x00020000;
inline constexpr DWORD WS_MAXIMIZEBOX = 0x00010000;
// The same bit as WS_MAXIMIZEBOX; which meaning applies depends on whether the window is a control
// or a framed top-level window.
inline constexpr DWORD WS_TABSTOP = 0x00010000;
// The parts combine to 0x00CF0000, with WS_OVERLAPPED adding nothing because it is zero. For the
// same reason WS_OVERLAPPED cannot be tested with &; it means that neither WS_POPUP nor WS_CHILD
// is set.
inline constexpr DWORD WS_OVERLAPPEDWINDOW =
    WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
inline constexpr DWORD WS_EX_TOPMOST = 0x00000008;
inline constexpr DWORD WS_EX_ACCEPTFILES = 0x00000010;
inline constexpr DWORD WS_EX_TOOLWINDOW = 0x00000080;
// A position or size the system chooses.
inline constexpr int CW_USEDEFAULT = static_cast<int>(0x80000000);
// The button kinds are numbers in the low four bits. Compare Style & 0xF with them, because
// BS_AUTOCHECKBOX (3) also contains the bit of BS_DEFPUSHBUTTON (1).
inline constexpr DWORD BS_PUSHBUTTON = 0x00000000;
inline constexpr DWORD BS_DEFPUSHBUTTON = 0x00000001;
inline constexpr DWORD BS_AUTOCHECKBOX = 0x00000003;
// The alignment kinds are numbers too: SS_ICON (3) contains the bit of SS_CENTER (1), so mask
// first and then compare. SS_NOPREFIX is a true flag.
inline constexpr DWORD SS_LEFT = 0x00000000;
inline constexpr DWORD SS_CENTER = 0x00000001;
inline constexpr DWORD SS_ICON = 0x00000003;
inline constexpr DWORD SS_NOPREFIX = 0x00000080;
// A static control's icon (wParam the icon; answers the previous one) and its question.
inline constexpr UINT STM_SETICON = 0x0170;
inline constexpr UINT STM_GETICON = 0x0171;
inline constexpr DWORD DS_MODALFRAME = 0x00000080;

// Negative indexes select the system's own values for a window; indexes from zero up are for the
// extra bytes of a window class.
inline constexpr int GWL_EXSTYLE = -20;
inline constexpr int GWL_STYLE = -16;
inline constexpr int GWL_ID = -12;

// Show commands.
inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOWNORMAL = 1;
inline constexpr int SW_NORMAL = SW_SHOWNORMAL;
inline constexpr int SW_SHOWMINIMIZED = 2;
inline constexpr int SW_SHOWMAXIMIZED = 3;
inline constexpr int SW_MAXIMIZE = SW_SHOWMAXIMIZED;
inline constexpr int SW_SHOWNOACTIVATE = 4;
inline constexpr int SW_SHOW = 5;
inline constexpr int SW_MINIMIZE = 6;
inline constexpr int SW_SHOWMINNOACTIVE = 7;
inline constexpr int SW_SHOWNA = 8;
inline constexpr int SW_RESTORE = 9;
inline constexpr int SW_SHOWDEFAULT = 10;

// SetWindowPos flags.
inline constexpr UINT SWP_NOSIZE = 0x0001;
// Each SWP_NO... flag switches one effect off. With no flags at all, SetWindowPos moves, resizes,
// reorders and activates the window.
inline constexpr UINT SWP_NOMOVE = 0x0002;
inline constexpr UINT SWP_NOZORDER = 0x0004;
inline constexpr UINT SWP_NOREDRAW = 0x0008;
inline constexpr UINT SWP_NOACTIVATE = 0x0010;
inline constexpr UINT SWP_SHOWWINDOW = 0x0040;
inline constexpr UINT SWP_HIDEWINDOW = 0x0080;
inline constexpr UINT SWP_NOOWNERZORDER = 0x0200;
// Places SetWindowPos takes for the window to go: first and last among its siblings.
inline const HWND HWND_TOP = nullptr;
// A marker value and not a real window, so it must not reach code that looks up handles. It is
// const and not constexpr because a reinterpret_cast is not allowed in a constant expression.
inline const HWND HWND_BOTTOM = reinterpret_cast<HWND>(1);

// MDI tiling.
inline constexpr UINT MDITILE_VERTICAL = 0x0000;
inline constexpr UINT MDITILE_HORIZONTAL = 0x0001;

// Monitor lookup.
inline constexpr DWORD MONITOR_DEFAULTTONULL = 0;
inline constexpr DWORD MONITOR_DEFAULTTOPRIMARY = 1;
inline constexpr DWORD MONITOR_DEFAULTTONEAREST = 2;
inline constexpr DWORD MONITORINFOF_PRIMARY = 1;

// System metrics.
inline constexpr int SM_CXSCREEN = 0;
inline constexpr int SM_CYSCREEN = 1;
inline constexpr int SM_CXVSCROLL = 2;
inline constexpr int SM_CYHSCROLL = 3;
inline constexpr int SM_CYCAPTION = 4;
inline constexpr int SM_CXBORDER = 5;
inline constexpr int SM_CYBORDER = 6;
inline constexpr int SM_CYMENU = 15;
inline constexpr int SM_CXFRAME = 32;
inline constexpr int SM_CYFRAME = 33;
inline constexpr int SM_CXMINTRACK = 34;
inline constexpr int SM_CYMINTRACK = 35;
inline constexpr int SM_CYSMCAPTION = 51;
inline constexpr int SM_CXDRAG = 68;
inline constexpr int SM_CXMENUCHECK = 71;
inline constexpr int SM_CYMENUCHECK = 72;
inline constexpr int SM_CYDRAG = 69;
inline constexpr int SM_CMONITORS = 80;

// PeekMessage.
inline constexpr UINT PM_NOREMOVE = 0x0000;
// Without this flag the message stays in the queue, and the next peek finds it again.
inline constexpr UINT PM_REMOVE = 0x0001;

// SystemParametersInfo actions.
inline constexpr UINT SPI_GETWORKAREA = 0x0030;

// Message-box styles.
inline constexpr UINT MB_OK = 0x00000000;
inline constexpr UINT MB_OKCANCEL = 0x00000001;
inline constexpr UINT MB_ABORTRETRYIGNORE = 0x00000002;
inline constexpr UINT MB_YESNOCANCEL = 0x00000003;
inline constexpr UINT MB_YESNO = 0x00000004;
inline constexpr UINT MB_RETRYCANCEL = 0x00000005;
// The button set is a number under this mask and the icon a number under MB_ICONMASK. For MB_YESNO
// | MB_ICONQUESTION | MB_DEFBUTTON2, which is 0x124, the masks give 0x4 and 0x20.
inline constexpr UINT MB_TYPEMASK = 0x0000000F;
inline constexpr UINT MB_ICONHAND = 0x00000010;
inline constexpr UINT MB_ICONERROR = MB_ICONHAND;
inline constexpr UINT MB_ICONSTOP = MB_ICONHAND;
inline constexpr UINT MB_ICONQUESTION = 0x00000020;
inline constexpr UINT MB_ICONEXCLAMATION = 0x00000030;
inline constexpr UINT MB_ICONWARNING = MB_ICONEXCLAMATION;
inline constexpr UINT MB_ICONASTERISK = 0x00000040;
inline constexpr UINT MB_ICONINFORMATION = MB_ICONASTERISK;
// Compare after masking: MB_ICONEXCLAMATION (0x30) contains the bits of both MB_ICONHAND (0x10)
// and MB_ICONQUESTION (0x20).
inline constexpr UINT MB_ICONMASK = 0x000000F0;
inline constexpr UINT MB_DEFBUTTON2 = 0x00000100;
inline constexpr UINT MB_DEFBUTTON3 = 0x00000200;
inline constexpr UINT MB_APPLMODAL = 0x00000000;
inline constexpr UINT MB_SYSTEMMODAL = 0x00001000;
inline constexpr UINT MB_TASKMODAL = 0x00002000;

// Menu flags and states.
inline constexpr UINT MF_STRING = 0x0000;
// The flags with value zero are the defaults and cannot be tested with &: an item is enabled when
// neither MF_GRAYED nor MF_DISABLED is set, and an id is meant unless MF_BYPOSITION is set.
inline constexpr UINT MF_BYCOMMAND = 0x0000;
inline constexpr UINT MF_ENABLED = 0x0000;
inline constexpr UINT MF_UNCHECKED = 0x0000;
inline constexpr UINT MF_GRAYED = 0x0001;
inline constexpr UINT MF_DISABLED = 0x0002;
inline constexpr UINT MF_CHECKED = 0x0008;
inline constexpr UINT MF_POPUP = 0x0010;
inline constexpr UINT MF_MENUBARBREAK = 0x0020;
inline constexpr UINT MF_MENUBREAK = 0x0040;
inline constexpr UINT MF_HILITE = 0x0080;
inline constexpr UINT MF_OWNERDRAW = 0x0100;
inline constexpr UINT MF_BYPOSITION = 0x0400;
inline constexpr UINT MF_SEPARATOR = 0x0800;
inline constexpr UINT MF_DEFAULT = 0x1000;
// Every bit is set, so an & with any flag above would succeed. Compare a state with this value
// before testing flags in it.
inline constexpr UINT kMenuStateInvalid = 0xFFFFFFFF;

// System colour indexes.
inline constexpr int COLOR_SCROLLBAR = 0;
inline constexpr int COLOR_BACKGROUND = 1;
inline constexpr int COLOR_ACTIVECAPTION = 2;
inline constexpr int COLOR_INACTIVECAPTION = 3;
inline constexpr int COLOR_MENU = 4;
inline constexpr int COLOR_WINDOW = 5;
inline constexpr int COLOR_WINDOWFRAME = 6;
inline constexpr int COLOR_WINDOWTEXT = 8;
inline constexpr int COLOR_CAPTIONTEXT = 9;
inline constexpr int COLOR_APPWORKSPACE = 12;
inline constexpr int COLOR_HIGHLIGHT = 13;
inline constexpr int COLOR_HIGHLIGHTTEXT = 14;
inline constexpr int COLOR_BTNFACE = 15;
// Some indexes have two names for one colour, so a switch cannot list both.
inline constexpr int COLOR_3DFACE = COLOR_BTNFACE;
inline constexpr int COLOR_BTNSHADOW = 16;
inline constexpr int COLOR_3DSHADOW = COLOR_BTNSHADOW;
inline constexpr int COLOR_GRAYTEXT = 17;
inline constexpr int COLOR_BTNTEXT = 18;
inline constexpr int COLOR_INACTIVECAPTIONTEXT = 19;
inline constexpr int COLOR_BTNHIGHLIGHT = 20;
inline constexpr int COLOR_3DHILIGHT = COLOR_BTNHIGHLIGHT;
inline constexpr int COLOR_3DDKSHADOW = 21;
inline constexpr int COLOR_3DLIGHT = 22;
inline constexpr int COLOR_INFOTEXT = 23;
inline constexpr int COLOR_INFOBK = 24;

// Device capabilities.
inline constexpr int TECHNOLOGY = 2;
inline constexpr int HORZSIZE = 4;
inline constexpr int VERTSIZE = 6;
// The ...SIZE values are in millimetres and the ...RES values in pixels; do not mix them in one
// calculation.
inline constexpr int HORZRES = 8;
inline constexpr int VERTRES = 10;
inline constexpr int BITSPIXEL = 12;
inline constexpr int LOGPIXELSX = 88;
inline constexpr int LOGPIXELSY = 90;
// An answer to the TECHNOLOGY query, not an index to ask for.
inline constexpr int DT_RASDISPLAY = 1;

// ExtTextOut options.
inline constexpr UINT ETO_OPAQUE = 0x0002;
inline constexpr UINT ETO_CLIPPED = 0x0004;

// Map modes.
inline constexpr int MM_TEXT = 1;
// In the metric modes y grows upwards, while in MM_TEXT it grows downwards. A unit is 0.1 mm here
// and 0.01 mm in MM_HIMETRIC, so 1 cm is 100 or 1000 units.
inline constexpr int MM_LOMETRIC = 2;
inline constexpr int MM_HIMETRIC = 3;
inline constexpr int MM_ISOTROPIC = 7;
inline constexpr int MM_ANISOTROPIC = 8;
