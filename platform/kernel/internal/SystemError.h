/*
 * One switch turns an errno value into the system error number that the kernel's file functions
 * leave as the thread's last error. It keeps no state, so the caller has to pass errno before
 * another system call overwrites it.
 */
#pragma once
// The system error number (ERROR_* of HResult.h) that stands for an errno value.
#include <cerrno>

#include "platform/com/HResult.h"

namespace kernel {

inline DWORD ErrorFromErrno(int error)
{
    switch (error) {
    case ENOENT:
        return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
        return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
        return ERROR_ACCESS_DENIED;
    case EROFS:
        return ERROR_WRITE_PROTECT;
    case EEXIST:
        return ERROR_FILE_EXISTS;
    case ENOTEMPTY:
        return ERROR_DIR_NOT_EMPTY;
    case ENOSPC:
    case EDQUOT:
        return ERROR_DISK_FULL;
    case EFBIG:
        return ERROR_FILE_TOO_LARGE;
    case ENAMETOOLONG:
        return ERROR_INVALID_NAME;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    case EBADF:
        return ERROR_INVALID_HANDLE;
    case EXDEV:
        return ERROR_NOT_SAME_DEVICE;
    case EAGAIN:
        return ERROR_LOCK_VIOLATION;
    // Unlisted values, 0 included, end here, so the answer is an error number even when errno was
    // not set.
    default:
        return ERROR_INVALID_PARAMETER;
    }
}

} // namespace kernel
