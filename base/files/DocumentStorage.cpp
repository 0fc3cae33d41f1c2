/*
 * Creates and opens document storages by one shared path. MakeStorage goes straight to the
 * installed format when there is no provider; otherwise it gets lock bytes from the provider and
 * has the format build the storage on them. The public functions supply the steps that differ. A
 * format must be installed first, even for files that come through a provider.
 */
#include "base/files/DocumentStorage.h"

#include <atomic>

#include "base/files/FileOps.h"

namespace Kel {

namespace {

// Held as a plain pointer and never deleted here, so the format must outlive its use.
std::atomic<DocumentStorageFormat*> installedFormat{nullptr};

// A storage through the installed format: on the named file when there is no provider,
// otherwise over the lock bytes the provider gives.
template <typename OnFile, typename GetLockBytes, typename OnLockBytes>
HRESULT MakeStorage(IStorageProvider* provider, IStorage** storage, OnFile onFile, GetLockBytes getLockBytes,
                    OnLockBytes onLockBytes)
{
    if (!storage)
        return E_POINTER;
    *storage = nullptr;
    // Read once, so that the check and the calls below use the same format even if another is
    // installed meanwhile.
    DocumentStorageFormat* format = installedFormat;
    if (!format)
        return E_NOTIMPL;
    if (!provider)
        return onFile(*format);
    ILockBytes* lockBytes = nullptr;
    HRESULT hr = getLockBytes(&lockBytes);
    if (FAILED(hr))
        return hr;
    // A provider may report success and still give nothing; that counts as a failure.
    if (!lockBytes)
        return E_FAIL;
    hr = onLockBytes(*format, lockBytes);
    // Gives up the provider's reference whether or not the storage was made; a storage that goes
    // on using the lock bytes needs its own.
    lockBytes->Release();
    return hr;
}

} // namespace

void SetDocumentStorageFormat(DocumentStorageFormat* format)
{
    installedFormat = format;
}

HRESULT CreateDocumentStorage(const String& name, IStorageProvider* provider, void* formatInformation, DWORD mode,
                              DWORD extra, IStorage** storage)
{
    return MakeStorage(
        provider, storage,
        [&](DocumentStorageFormat& format) { return format.CreateDocfile(name.c_str(), mode, extra, storage); },
        [&](ILockBytes** lockBytes) {
            return provider->CreateLockBytes(formatInformation, name.c_str(), mode, extra, lockBytes);
        },
        [&](DocumentStorageFormat& format, ILockBytes* lockBytes) {
            return format.CreateDocfileOnILockBytes(lockBytes, mode, extra, storage);
        });
}

HRESULT OpenDocumentStorage(const String& name, IStorageProvider* provider, DWORD mode, DWORD extra,
                            IStorage** storage)
{
    return MakeStorage(
        provider, storage,
        [&](DocumentStorageFormat& format) { return format.OpenStorage(name.c_str(), mode, extra, storage); },
        [&](ILockBytes** lockBytes) { return provider->OpenLockBytes(name.c_str(), mode, extra, lockBytes); },
        [&](DocumentStorageFormat& format, ILockBytes* lockBytes) {
            return format.OpenStorageOnILockBytes(lockBytes, mode, extra, storage);
        });
}

bool GetStorageFileName(IStorage* storage, String& name, bool normalize)
{
    if (!storage)
        return false;
    STATSTG stat;
    if (FAILED(storage->Stat(&stat, STATFLAG_DEFAULT)))
        return false;
    name = String(stat.pwcsName);
    // STATFLAG_DEFAULT makes Stat allocate the name, and the caller has to free it.
    CoTaskMemFree(stat.pwcsName);
    if (normalize)
        NormalizePath(name);
    return true;
}

} // namespace Kel
