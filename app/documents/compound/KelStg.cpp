/*
 * Turns the structured-storage calling forms into work on KelStorage: each entry point gets lock
 * bytes, either handed in or opened from a file, and has CreateRoot or OpenRoot build a root
 * storage on them. BuildStorage wraps that step, so the builders can throw and the caller still
 * gets a result code. A small adapter class passes the base library's document storage calls to
 * the same entry points once InstallKelStorageFormat has run. MeasureCompoundFile stands apart: it
 * reads the cluster map through an allocator of its own and builds no storage.
 */
#include "app/documents/compound/KelStg.h"

#include "app/documents/compound/FileLockBytes.h"
#include "app/documents/compound/KelStorage.h"
#include "app/documents/compound/MemMappedLockBytes.h"
#include "app/documents/compound/StorageAllocator.h"
#include "app/documents/compound/internal/LockBytesFile.h"
#include "base/files/DocumentStorage.h"

using namespace Kel;

namespace {

constexpr char16_t kTempPrefix[] = u"Kel";

// The other bits of reserved are dropped here: 0x8000000C gives 12, so 4 KiB clusters. A result of
// 0 passes through unchanged, and CreateRoot puts the default in its place.
uint32_t ShiftOf(DWORD reserved)
{
    return reserved & KELSTG_SHIFT_MASK;
}

COMPtr<ILockBytes> OpenFileLockBytes(const String& name, DWORD mode, bool create, DWORD reserved, uint64_t maximum,
                                     uint64_t growth)
{
    COMPtr<ILockBytes> lockBytes;
    if (reserved & KELSTG_MEMORY_MAPPED)
        lockBytes.Attach(MemMappedLockBytes::Open(name, mode, create, maximum, growth, growth));
    else
        lockBytes.Attach(FileLockBytes::Open(name, mode, create));
    return lockBytes;
}

// The storage the body builds, as the entry points hand it out.
template <typename Build>
HRESULT BuildStorage(IStorage** storage, Build build)
{
    // The result pointer is cleared before the build starts, so a build that throws leaves the
    // caller with null and not with an old value.
    if (!storage)
        return STG_E_INVALIDPOINTER;
    *storage = nullptr;
    return GuardedCall([&] {
        *storage = build();
        return S_OK;
    });
}

class KelDocumentStorageFormat final : public DocumentStorageFormat {
public:
    HRESULT CreateDocfile(const OLECHAR* name, DWORD mode, DWORD extra, IStorage** storage) override
    {
        return KelStgCreateDocfile(name, mode, extra, storage);
    }
    HRESULT CreateDocfileOnILockBytes(ILockBytes* lockBytes, DWORD mode, DWORD extra, IStorage** storage) override
    {
        return KelStgCreateDocfileOnILockBytes(lockBytes, mode, extra, storage);
    }
    HRESULT OpenStorage(const OLECHAR* name, DWORD mode, DWORD extra, IStorage** storage) override
    {
        return KelStgOpenStorage(name, nullptr, mode, nullptr, extra, storage);
    }
    HRESULT OpenStorageOnILockBytes(ILockBytes* lockBytes, DWORD mode, DWORD extra, IStorage** storage) override
    {
        return KelStgOpenStorageOnILockBytes(lockBytes, nullptr, mode, nullptr, extra, storage);
    }
};

} // namespace

namespace Kel {

String MakeTempStorageName()
{
    WCHAR folder[MAX_PATH] = {};
    WCHAR name[MAX_PATH] = {};
    // GetTempPathW returns 0 on failure and the size it needs when the buffer is too small, so a
    // length of MAX_PATH or more is a failure too. GetTempFileNameW, given 0 as its number, picks
    // a free name and also creates the empty file.
    const DWORD length = GetTempPathW(MAX_PATH, folder);
    if (length == 0 || length >= MAX_PATH || GetTempFileNameW(folder, kTempPrefix, 0, name) == 0)
        throw XKel(compound::LastErrorResult());
    return String(name);
}

void InstallKelStorageFormat()
{
    // The static outlives this call, which it must, as its address is handed on.
    static KelDocumentStorageFormat format;
    SetDocumentStorageFormat(&format);
}

} // namespace Kel

HRESULT KelStgCreateDocfile(const WCHAR* name, DWORD mode, DWORD reserved, IStorage** storage, uint64_t maximumSize,
                            uint64_t growthStep)
{
    return BuildStorage(storage, [&] {
        String path;
        if (name) {
            path = String(name);
        } else {
            path = MakeTempStorageName();
            // The temporary file exists by now, so the mode has to allow replacing it. The lambda
            // holds mode by reference, so CreateRoot sees the added flag as well.
            mode |= STGM_CREATE;
        }
        COMPtr<ILockBytes> lockBytes = OpenFileLockBytes(path, mode, true, reserved, maximumSize, growthStep);
        return KelStorage::CreateRoot(lockBytes.get(), mode, ShiftOf(reserved));
    });
}

HRESULT KelStgOpenStorage(const WCHAR* name, IStorage*, DWORD mode, SNB, DWORD reserved, IStorage** storage,
                          uint64_t maximumSize, uint64_t growthStep)
{
    if (!name)
        return STG_E_INVALIDNAME;
    return BuildStorage(storage, [&]() -> IStorage* {
        COMPtr<ILockBytes> lockBytes =
            OpenFileLockBytes(String(name), mode, false, reserved, maximumSize, growthStep);
        // STGM_CREATE chooses a new storage over reading the old one; the maximum size and growth
        // step have done their work by then, in opening the lock bytes.
        if (mode & STGM_CREATE)
            return KelStorage::CreateRoot(lockBytes.get(), mode, ShiftOf(reserved));
        return KelStorage::OpenRoot(lockBytes.get(), mode);
    });
}

HRESULT KelStgCreateDocfileOnILockBytes(ILockBytes* lockBytes, DWORD mode, DWORD reserved, IStorage** storage)
{
    return BuildStorage(storage, [&] { return KelStorage::CreateRoot(lockBytes, mode, ShiftOf(reserved)); });
}

HRESULT KelStgOpenStorageOnILockBytes(ILockBytes* lockBytes, IStorage*, DWORD mode, SNB, DWORD reserved,
                                      IStorage** storage)
{
    return BuildStorage(storage, [&]() -> IStorage* {
        if (mode & STGM_CREATE)
            return KelStorage::CreateRoot(lockBytes, mode, ShiftOf(reserved));
        return KelStorage::OpenRoot(lockBytes, mode);
    });
}

bool Kel::MeasureCompoundFile(const String& path, uint64_t& found, uint64_t& needed)
{
    found = needed = 0;
    try {
        COMPtr<ILockBytes> lockBytes;
        // Reading with nothing denied to others lets a file be measured while another opener that
        // permits reading has it open.
        lockBytes.Attach(FileLockBytes::Open(path, STGM_READ | STGM_SHARE_DENY_NONE, false));
        STATSTG stat{};
        if (!lockBytes || FAILED(lockBytes->Stat(&stat, STATFLAG_NONAME)))
            return false;
        // Set before the map is read: when ReadExisting throws, the result is false but found
        // already holds the size.
        found = stat.cbSize.QuadPart;
        StorageAllocator allocator(lockBytes.get());
        allocator.ReadExisting();
        // Just one byte of the highest cluster is asked for. If that cluster starts at offset
        // 5120, needed is 5121, and a file that ends partway through it still counts as long
        // enough.
        needed = allocator.FileOffset(allocator.HighestInUse(), 0) + 1;
    } catch (...) {
        return false;
    }
    return true;
}
