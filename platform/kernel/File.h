#pragma once
// File handles in the calling forms of the Windows kernel: CreateFileW with its access,
// sharing and creation modes, reading and writing at the file pointer, the file's end,
// byte-range locks and moving files.
//
// Sharing is kept between every handle that CreateFileW opens, in this process and in
// others: a handle records what it does and what it denies with open-file-description
// locks far beyond any file data, and an open that would contradict a handle already open
// fails with ERROR_SHARING_VIOLATION. Byte-range locks are advisory here: they stop other
// LockFile calls, not reads and writes. Devices (such as /dev/full) open without sharing
// rules.
#include "platform/kernel/Handle.h"

inline constexpr DWORD GENERIC_READ = 0x80000000;
inline constexpr DWORD GENERIC_WRITE = 0x40000000;

inline constexpr DWORD FILE_SHARE_READ = 0x1;
inline constexpr DWORD FILE_SHARE_WRITE = 0x2;
inline constexpr DWORD FILE_SHARE_DELETE = 0x4;

inline constexpr DWORD CREATE_NEW = 1;
inline constexpr DWORD CREATE_ALWAYS = 2;
inline constexpr DWORD OPEN_EXISTING = 3;
inline constexpr DWORD OPEN_ALWAYS = 4;
inline constexpr DWORD TRUNCATE_EXISTING = 5;

inline constexpr DWORD FILE_FLAG_DELETE_ON_CLOSE = 0x04000000;

inline constexpr DWORD FILE_BEGIN = 0;
inline constexpr DWORD FILE_CURRENT = 1;
inline constexpr DWORD FILE_END = 2;
inline constexpr DWORD INVALID_SET_FILE_POINTER = 0xFFFFFFFF;
inline constexpr DWORD INVALID_FILE_SIZE = 0xFFFFFFFF;

inline constexpr DWORD MOVEFILE_REPLACE_EXISTING = 0x1;

inline constexpr DWORD FILE_TYPE_UNKNOWN = 0x0;
inline constexpr DWORD FILE_TYPE_DISK = 0x1;
inline constexpr DWORD FILE_TYPE_CHAR = 0x2;
inline constexpr DWORD FILE_TYPE_PIPE = 0x3;

// The name is opened as it is spelled. Creation: CREATE_NEW fails when the file exists;
// CREATE_ALWAYS and OPEN_ALWAYS set ERROR_ALREADY_EXISTS as the last error when it did;
// CREATE_ALWAYS and TRUNCATE_EXISTING empty the file only once the sharing rules allow
// the open. FILE_FLAG_DELETE_ON_CLOSE removes the file when this handle is closed (when
// its name still names the same file). Folders cannot be opened (ERROR_ACCESS_DENIED).
// The security and template arguments are ignored. INVALID_HANDLE_VALUE on failure.
HANDLE CreateFileW(LPCWSTR name, DWORD access, DWORD share, void* security, DWORD creation, DWORD flags,
                   HANDLE templateFile);

// Both move the file pointer. ReadFile reads until the count or the end of the file;
// WriteFile writes everything or fails (the bytes written so far are reported). The
// overlapped argument must be null.
BOOL ReadFile(HANDLE file, void* buffer, DWORD count, DWORD* read, void* overlapped);
BOOL WriteFile(HANDLE file, const void* buffer, DWORD count, DWORD* written, void* overlapped);

// The move is the 64-bit value of high:low when high is given, else low sign-extended.
// Returns the low 32 bits of the new position (its high bits into high); on failure
// INVALID_SET_FILE_POINTER with the last error set (and 0 as the last error on success,
// so that a position whose low bits are 0xFFFFFFFF can be told apart).
DWORD SetFilePointer(HANDLE file, LONG move, LONG* high, DWORD method);
BOOL SetFilePointerEx(HANDLE file, LARGE_INTEGER move, LARGE_INTEGER* newPosition, DWORD method);
// The file ends at the file pointer.
BOOL SetEndOfFile(HANDLE file);
BOOL FlushFileBuffers(HANDLE file);
DWORD GetFileSize(HANDLE file, DWORD* high);
BOOL GetFileSizeEx(HANDLE file, LARGE_INTEGER* size);
BOOL GetFileTime(HANDLE file, FILETIME* created, FILETIME* accessed, FILETIME* written);
// FILE_TYPE_DISK for a file, FILE_TYPE_CHAR for a device such as /dev/full, FILE_TYPE_PIPE;
// FILE_TYPE_UNKNOWN with the last error set for a bad handle.
DWORD GetFileType(HANDLE file);

// An exclusive lock of the range (shared on a handle opened for reading only); fails at
// once with ERROR_LOCK_VIOLATION when another handle holds a lock that overlaps it.
BOOL LockFile(HANDLE file, DWORD offsetLow, DWORD offsetHigh, DWORD countLow, DWORD countHigh);
BOOL UnlockFile(HANDLE file, DWORD offsetLow, DWORD offsetHigh, DWORD countLow, DWORD countHigh);

// Renames a file or folder; MoveFileW fails with ERROR_ALREADY_EXISTS when the new name
// exists, MoveFileExW with MOVEFILE_REPLACE_EXISTING replaces a file of that name. A move
// to another volume fails with ERROR_NOT_SAME_DEVICE.
BOOL MoveFileW(LPCWSTR existing, LPCWSTR newName);
BOOL MoveFileExW(LPCWSTR existing, LPCWSTR newName, DWORD flags);

namespace kernel {

// Reading and writing at a position, leaving the file pointer where it is. A write takes its
// bytes from up to 16 pieces in one call (as one write(2) would from one buffer); it writes
// everything or fails with the bytes written so far reported.
struct WritePiece {
    const void* data = nullptr;
    DWORD size = 0;
};
BOOL ReadFileAt(HANDLE file, uint64_t offset, void* buffer, DWORD count, DWORD* read);
BOOL WriteFileAt(HANDLE file, uint64_t offset, const WritePiece* pieces, DWORD pieceCount, DWORD* written);
// Many small reads at scattered places (the heads of a file's records, say), whose cost is
// that of the calls rather than of the bytes: each piece reads up to its count at its
// offset, fewer at the file's end, and tells how many in read (0 for a piece that failed).
// Many pieces are read on several threads at once. False for a handle that is no file.
struct ReadPiece {
    uint64_t offset = 0;
    void* buffer = nullptr;
    DWORD count = 0;
    DWORD read = 0;
};
bool ReadPiecesAt(HANDLE file, ReadPiece* pieces, size_t pieceCount);
// Starts the disk writing what the range holds without waiting for it, so that a later
// FlushFileBuffers has less left to wait for. A hint: false where the system takes none.
bool StartWriteBack(HANDLE file, uint64_t offset, uint64_t count);

// The descriptor behind a file handle, -1 for any other handle (for the kernel layer's own
// file services, such as file views).
int FileDescriptorOf(HANDLE file);
// Cuts the file behind a descriptor at the size; async-signal-safe (one ftruncate).
bool TruncateDescriptor(int fd, uint64_t size);

} // namespace kernel
