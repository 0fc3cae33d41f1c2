#pragma once
// What both kinds of the program's lock bytes share: opening the file by the structured-
// storage mode, and describing it in a STATSTG.
#include "base/string/KelString.h"
#include "platform/kernel/File.h"
#include "platform/storage/Storage.h"

namespace Kel::compound {

// Opens or creates the file as the mode says: read and write access for STGM_WRITE or
// STGM_READWRITE; STGM_SHARE_DENY_NONE shares reading and writing, STGM_SHARE_DENY_WRITE
// reading, anything else nothing. Creating: CREATE_ALWAYS with STGM_CREATE, else
// CREATE_NEW, and STGM_DELETEONRELEASE deletes the file with its handle; opening:
// CREATE_ALWAYS with STGM_CREATE, else OPEN_EXISTING. The name becomes the full path
// (spelled as given). INVALID_HANDLE_VALUE with the last error set on failure.
HANDLE OpenFileForMode(String& name, DWORD mode, bool create);

// The file's name (unless STATFLAG_NONAME), STGTY_LOCKBYTES, the mode, size and times.
HRESULT DescribeFile(HANDLE file, const String& name, DWORD mode, STATSTG& stat, DWORD flags);

// The system error of the last failed call as a result code (E_FAIL when there is none).
HRESULT LastErrorResult();

inline bool IsWritableMode(DWORD mode)
{
    return (mode & (STGM_WRITE | STGM_READWRITE)) != 0;
}

} // namespace Kel::compound
