#pragma once
// Address space in the calling forms of the Windows kernel: a range is reserved (no access,
// no memory behind it), pages inside it are committed (read-write, zero-filled) and
// decommitted, and the whole reservation is released at once.
//
// Reservations start on a multiple of the allocation granularity (64 KiB), as Windows
// places them. Failures answer null or FALSE and set the thread's last error.
#include "platform/com/Types.h"

inline constexpr DWORD MEM_COMMIT = 0x00001000;
inline constexpr DWORD MEM_RESERVE = 0x00002000;
inline constexpr DWORD MEM_DECOMMIT = 0x00004000;
inline constexpr DWORD MEM_RELEASE = 0x00008000;

inline constexpr DWORD PAGE_NOACCESS = 0x01;
inline constexpr DWORD PAGE_READONLY = 0x02;
inline constexpr DWORD PAGE_READWRITE = 0x04;

inline constexpr uint32_t ERROR_INVALID_ADDRESS = 487;

inline constexpr SIZE_T kAllocationGranularity = 0x10000;

// MEM_RESERVE with a null address reserves a new range; MEM_COMMIT with an address commits
// the pages that cover [address, address + size) inside one reservation; MEM_COMMIT (with or
// without MEM_RESERVE) and a null address reserves and commits a new range.
LPVOID VirtualAlloc(LPVOID address, SIZE_T size, DWORD allocationType, DWORD protect);
// MEM_RELEASE (size 0, the address a reservation starts at) gives the whole range back;
// MEM_DECOMMIT makes the pages covering the range inaccessible and drops their contents.
BOOL VirtualFree(LPVOID address, SIZE_T size, DWORD freeType);
// Makes the committed read-write pages covering [address, address + size) resident without
// changing what they hold, so that the first writes to them take no page faults; safe while
// other threads use the same pages. FALSE where the system cannot (the pages then fault in
// when they are first written, as before).
BOOL PrefaultPages(LPVOID address, SIZE_T size);
