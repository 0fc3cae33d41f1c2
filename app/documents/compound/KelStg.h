#pragma once
// The entry points of the program's own compound file, in the calling forms of the
// structured-storage functions. Each returns S_OK and a storage with one reference, or the
// failure code of what went wrong (the code of the XKel raised while building the storage:
// STG_E_OLDFORMAT, STG_E_OLDDLL, 0x80048210 for damage, a system error, ...).
//
// reserved: the low 4 bits are the cluster shift of a new file (0: 10, so 1 KiB clusters);
// with bit 31 the file is mapped into memory (MemMappedLockBytes, with the maximum size given
// and the growth step as both its initial size and its step), else read and written as a
// plain file (FileLockBytes).
#include "base/string/KelString.h"
#include "platform/storage/Storage.h"

inline constexpr DWORD KELSTG_MEMORY_MAPPED = 0x80000000u;
inline constexpr DWORD KELSTG_SHIFT_MASK = 0xF;

// Creates the file (null name: a new file "Kel*.TMP" in the temporary folder, with
// STGM_CREATE added) and a new storage in it.
HRESULT KelStgCreateDocfile(const WCHAR* name, DWORD mode, DWORD reserved, IStorage** storage,
                            uint64_t maximumSize = 0, uint64_t growthStep = 0);
// Opens the file and reads its storage; STGM_CREATE makes a new file and storage instead.
HRESULT KelStgOpenStorage(const WCHAR* name, IStorage* priority, DWORD mode, SNB exclude, DWORD reserved,
                          IStorage** storage, uint64_t maximumSize = 0, uint64_t growthStep = 0);
HRESULT KelStgCreateDocfileOnILockBytes(ILockBytes* lockBytes, DWORD mode, DWORD reserved, IStorage** storage);
// Reads the storage the lock bytes hold, or makes a new one with STGM_CREATE.
HRESULT KelStgOpenStorageOnILockBytes(ILockBytes* lockBytes, IStorage* priority, DWORD mode, SNB exclude,
                                      DWORD reserved, IStorage** storage);

namespace Kel {

// The size of a file of the own format, and the least size its cluster map says it has: up to
// the first byte of the highest cluster in use. False when the file does not open or its
// header or map cannot be read.
bool MeasureCompoundFile(const String& path, uint64_t& found, uint64_t& needed);

// A new, empty file in the user's temporary folder for a storage without a name.
String MakeTempStorageName();

// Makes the own format the one the base library's document storage functions use
// (SetDocumentStorageFormat).
void InstallKelStorageFormat();

} // namespace Kel
