#pragma once
// Lock bytes over a file and over a global memory block.
#include <string>

#include "platform/storage/Storage.h"

namespace storage_detail {

// The HRESULT of an errno value.
HRESULT ErrnoToHResult(int error, HRESULT otherwise);

enum class FileOpen { Existing, CreateNew, CreateOrReplace };

// Opens or creates the file with the access and sharing of the STGM mode. Sharing is
// kept with advisory locks: a writer, or a reader that denies others, holds the file alone.
HRESULT CreateFileLockBytes(const std::string& path, DWORD mode, FileOpen how, bool deleteOnRelease,
                            ILockBytes** out);

// A new file of a unique name in the temporary folder; its path is returned.
HRESULT CreateTemporaryFileLockBytes(DWORD mode, bool deleteOnRelease, std::string& path, ILockBytes** out);

} // namespace storage_detail
