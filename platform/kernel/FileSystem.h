#pragma once
// Files, folders and volumes in the calling forms of the Windows kernel.
//
// Paths are UTF-16. A backslash separates folders like a slash does; paths handed back
// use slashes. A name is always opened as it is spelled (the file system here is case
// sensitive); only FindFirstFileW matches the last component of its pattern without
// regard to case, as the Windows file system does, and so reports the stored spelling.
// "Drives" are the mounted volumes, each named by its mount point with a trailing slash.
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/Types.h"

inline constexpr DWORD MAX_PATH = 260;

using HANDLE = void*;
inline HANDLE const INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1));

inline constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF;
inline constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x01;
inline constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
// Neither a folder nor a regular file: a pipe, socket or device node.
inline constexpr DWORD FILE_ATTRIBUTE_DEVICE = 0x40;
inline constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;

inline constexpr UINT DRIVE_UNKNOWN = 0;
inline constexpr UINT DRIVE_NO_ROOT_DIR = 1;
inline constexpr UINT DRIVE_REMOVABLE = 2;
inline constexpr UINT DRIVE_FIXED = 3;
inline constexpr UINT DRIVE_REMOTE = 4;
inline constexpr UINT DRIVE_CDROM = 5;
inline constexpr UINT DRIVE_RAMDISK = 6;

struct WIN32_FIND_DATAW {
    DWORD dwFileAttributes = 0;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh = 0;
    DWORD nFileSizeLow = 0;
    DWORD dwReserved0 = 0;
    DWORD dwReserved1 = 0;
    WCHAR cFileName[MAX_PATH] = {};
    WCHAR cAlternateFileName[14] = {};
};

enum GET_FILEEX_INFO_LEVELS { GetFileExInfoStandard = 0 };

struct WIN32_FILE_ATTRIBUTE_DATA {
    DWORD dwFileAttributes = 0;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh = 0;
    DWORD nFileSizeLow = 0;
};

// The error of the calling thread's last failed call (ERROR_* of HResult.h).
DWORD GetLastError();
void SetLastError(DWORD error);

// INVALID_FILE_ATTRIBUTES when the path does not exist. A file is read-only when the
// caller may not write it or it has no write permission at all.
DWORD GetFileAttributesW(LPCWSTR path);
BOOL GetFileAttributesExW(LPCWSTR path, GET_FILEEX_INFO_LEVELS level, void* information);

// The pattern's last component may hold '*' and '?'; matches are given in name order.
// "." and ".." are not reported.
HANDLE FindFirstFileW(LPCWSTR pattern, WIN32_FIND_DATAW* found);
BOOL FindNextFileW(HANDLE find, WIN32_FIND_DATAW* found);
BOOL FindClose(HANDLE find);

// Made absolute against the current folder, "." and ".." resolved by name. Returns the
// length without the terminator, or the size needed (with it) when the buffer is too
// small; 0 on failure. filePart, when given, points at the last component (null when
// the path ends with a separator).
DWORD GetFullPathNameW(LPCWSTR path, DWORD bufferLength, LPWSTR buffer, LPWSTR* filePart);

// "<folder>/<first 3 characters of prefix><hex number>.TMP" into a buffer of MAX_PATH.
// With unique 0 a free number is found and the file is created, exclusively and
// readable by the user only; the number is returned, 0 on failure.
UINT GetTempFileNameW(LPCWSTR pathName, LPCWSTR prefix, UINT unique, LPWSTR tempFileName);
// $TMPDIR when it is absolute, else /tmp, with a trailing slash.
DWORD GetTempPathW(DWORD bufferLength, LPWSTR buffer);

BOOL DeleteFileW(LPCWSTR path);

// The process's current folder, without a trailing separator (but "/"). Returns the length
// without the terminator, or the size needed (with it) when the buffer is too small; 0 on
// failure.
DWORD GetCurrentDirectoryW(DWORD bufferLength, LPWSTR buffer);

// Free space for the caller on the volume that holds the path, as clusters.
BOOL GetDiskFreeSpaceW(LPCWSTR rootPath, DWORD* sectorsPerCluster, DWORD* bytesPerSector,
                       DWORD* freeClusters, DWORD* totalClusters);
// Mount points of the mounted volumes in name order, one per volume (pseudo file
// systems left out), each NUL-terminated, then a final NUL. Returns the length
// without the final NUL, or the size needed when larger than the buffer; 0 on failure.
DWORD GetLogicalDriveStringsW(DWORD bufferLength, LPWSTR buffer);
UINT GetDriveTypeW(LPCWSTR rootPath);
// The mount point, as GetLogicalDriveStringsW lists it, of the volume that holds the path
// (for a path not there yet, its nearest existing folder).
BOOL GetVolumePathNameW(LPCWSTR fileName, LPWSTR volumePathName, DWORD bufferLength);

namespace kernel {

// Reads the whole file (other readers are not excluded); false when it cannot be opened
// or read, or is larger than maxSize.
bool ReadWholeFile(std::u16string_view path, std::vector<uint8_t>& content, size_t maxSize);

} // namespace kernel
