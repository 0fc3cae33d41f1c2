#pragma once
// The storage and stream objects over a compound file.
#include "platform/storage/internal/CompoundFile.h"

namespace storage_detail {

// The root storage of an opened or created file; it owns the file's use of its lock bytes.
HRESULT MakeRootStorage(std::shared_ptr<CompoundFile> file, DWORD mode, IStorage** out);

// STG_E_INVALIDFLAG for modes that mean nothing (access 3, unknown sharing, create with convert).
HRESULT CheckMode(DWORD mode);

} // namespace storage_detail
