#pragma once
// Named shared memory in the calling forms of the Windows kernel, over POSIX shared
// memory. A block lives while a handle to it is open in any living process: the block
// counts the processes that hold it, and a block whose holders have all died is made anew.
#include "platform/com/Types.h"
#include "platform/kernel/FileSystem.h"
#include "platform/kernel/VirtualMemory.h"  // the page protections

inline constexpr DWORD FILE_MAP_WRITE = 0x0002;
inline constexpr DWORD FILE_MAP_READ = 0x0004;
inline constexpr DWORD FILE_MAP_ALL_ACCESS = 0x000F001F;

// Only the paging file (INVALID_HANDLE_VALUE) backs a mapping here, and a name is required.
// When the name exists already, the existing block is opened and the last error is
// ERROR_ALREADY_EXISTS; otherwise it is 0. A name held by an object that is not such a block
// gives null with ERROR_INVALID_HANDLE. Null on failure, with the error set.
HANDLE CreateFileMappingW(HANDLE file, void* security, DWORD protect, DWORD sizeHigh, DWORD sizeLow, LPCWSTR name);
// Null with ERROR_FILE_NOT_FOUND when no such block exists.
HANDLE OpenFileMappingW(DWORD access, BOOL inherit, LPCWSTR name);
// The whole block; offsets other than 0 are refused.
void* MapViewOfFile(HANDLE mapping, DWORD access, DWORD offsetHigh, DWORD offsetLow, SIZE_T bytes);
BOOL UnmapViewOfFile(const void* view);
// Closes a mapping handle (CloseHandle of the Windows code).
BOOL CloseFileMapping(HANDLE mapping);
// The size of a mapping's block in bytes.
SIZE_T FileMappingSize(HANDLE mapping);
