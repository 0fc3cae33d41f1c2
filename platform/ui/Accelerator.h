#pragma once
// Accelerator tables: keys that give commands. A table is made at run time from entries
// or loaded from a module's accelerator resource; TranslateAccelerator turns a key
// message that matches an entry into WM_COMMAND (notification code 1) to the window.
#include <vector>

#include "platform/ui/Module.h"

struct ACCEL {
    BYTE fVirt = 0;  // FVIRTKEY and the modifiers
    WORD key = 0;    // a virtual key with FVIRTKEY, else a character
    WORD cmd = 0;
};

inline constexpr BYTE FVIRTKEY = 0x01;
inline constexpr BYTE FNOINVERT = 0x02;
inline constexpr BYTE FSHIFT = 0x04;
inline constexpr BYTE FCONTROL = 0x08;
inline constexpr BYTE FALT = 0x10;
// The notification code of a command that an accelerator gave.
inline constexpr UINT kAcceleratorNotifyCode = 1;

// Resource type of accelerator tables: 8-byte entries (flags word, 0x80 on the last one;
// key; command; padding), little-endian.
inline constexpr uintptr_t RT_ACCELERATOR_ID = 9;

HACCEL CreateAcceleratorTable(const ACCEL* entries, int count);
BOOL DestroyAcceleratorTable(HACCEL table);
// Copies at most `count` entries; with no buffer, answers the number of entries.
int CopyAcceleratorTable(HACCEL table, ACCEL* entries, int count);
// The table of the module's accelerator resource, or null (missing or damaged resource).
HACCEL LoadAccelerators(HINSTANCE module, const TResId& name);
// For WM_KEYDOWN / WM_SYSKEYDOWN (virtual-key entries) and WM_CHAR / WM_SYSCHAR
// (character entries) that match an entry with the modifiers held: sends the command to
// the window and answers non-zero.
int TranslateAccelerator(HWND hwnd, HACCEL table, MSG* msg);

// The state of a key as of the message being handled: the high bit is set while the key
// is down. Known for the modifier keys (shift, control, alt).
SHORT GetKeyState(int virtualKey);

// The key as the application has seen it: the high bit (0x8000) while it is down, the low
// bit (0x0001) when it was pressed since the last query of that key. Known for Escape and,
// from the modifiers, shift, control and alt. Only keys that reached the program's own
// windows count: another program's keys are never seen.
SHORT GetAsyncKeyState(int virtualKey);
