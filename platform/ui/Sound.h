#pragma once
// Wave files played without waiting for them to end, and calls run once after a delay on
// the user-interface thread (a highlight that goes again without blocking the thread).
#include <functional>
#include <string>
#include <vector>

#include "platform/resource/Module.h"
#include "platform/ui/Win.h"

inline constexpr DWORD SND_ASYNC = 0x0001;
inline constexpr DWORD SND_FILENAME = 0x00020000;

// Starts playing the wave file and returns at once; false for an empty path, other flags,
// or a system that cannot play sounds.
BOOL PlaySoundW(const char16_t* path, HMODULE module, DWORD flags);

// Whether the path names an existing regular file (or a link to one) that the program may
// read: what a sound named by stored data must be before it is played.
bool IsReadableSoundFile(const std::u16string& path);

// Replaces what plays the files (tests); returns the previous player, empty for the
// system's.
using SoundPlayer = std::function<bool(const std::u16string& path)>;
SoundPlayer SetSoundPlayer(SoundPlayer player);

// Runs the call once, `delayMs` from now, from the message loop; its id (never 0).
UINT_PTR CallAfterDelay(UINT delayMs, std::function<void()> call);
// False when the call ran already or was cancelled.
bool CancelDelayedCall(UINT_PTR id);
// The delay of a pending call, 0 when none is pending (tests).
UINT GetDelayedCallDelay(UINT_PTR id);
// The pending calls, oldest first (tests).
std::vector<UINT_PTR> PendingDelayedCalls();
// Runs a pending call now, as its timer would (tests); false when none is pending.
bool RunDelayedCall(UINT_PTR id);
