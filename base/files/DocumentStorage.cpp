#include "base/files/DocumentStorage.h"

#include <atomic>

#include "base/files/FileOps.h"

namespace Kel {

namespace {

std::atomic<DocumentStorageFormat*> installedFormat{nullptr};

} // namespace

void SetDocumentStorageFormat(DocumentStorageFormat* format)
{
    installedFormat = format;
}

HRESULT CreateDocumentStorage(const String& name, IStorageProvider* provider, void* formatInformation, DWORD mode,
                              DWORD extra, IStorage** storage)
{
    if (!storage)
        return E_POINTER;
    *storage = nullptr;
    DocumentStorageFormat* format = installedFormat;
    if (!format)
        return E_NOTIMPL;
    if (!provider)
        return format->CreateDocfile(name.c_str(), mode, extra, storage);
    ILockBytes* lockBytes = nullptr;
    HRESULT hr = provider->CreateLockBytes(formatInformation, name.c_str(), mode, extra, &lockBytes);
    if (FAILED(hr))
        return hr;
    if (!lockBytes)
        return E_FAIL;
    hr = format->CreateDocfileOnILockBytes(lockBytes, mode, extra, storage);
    lockBytes->Release();
    return hr;
}

HRESULT OpenDocumentStorage(const String& name, IStorageProvider* provider, DWORD mode, DWORD extra,
                            IStorage** storage)
{
    if (!storage)
        return E_POINTER;
    *storage = nullptr;
    DocumentStorageFormat* format = installedFormat;
    if (!format)
        return E_NOTIMPL;
    if (!provider)
        return format->OpenStorage(name.c_str(), mode, extra, storage);
    ILockBytes* lockBytes = nullptr;
    HRESULT hr = provider->OpenLockBytes(name.c_str(), mode, extra, &lockBytes);
    if (FAILED(hr))
        return hr;
    if (!lockBytes)
        return E_FAIL;
    hr = format->OpenStorageOnILockBytes(lockBytes, mode, extra, storage);
    lockBytes->Release();
    return hr;
}

bool GetStorageFileName(IStorage* storage, String& name, bool normalize)
{
    if (!storage)
        return false;
    STATSTG stat;
    if (FAILED(storage->Stat(&stat, STATFLAG_DEFAULT)))
        return false;
    name = String(stat.pwcsName);
    CoTaskMemFree(stat.pwcsName);
    if (normalize)
        NormalizePath(name);
    return true;
}

} // namespace Kel
