#pragma once
// Opening and creating a document's storage: the program's own compound-file format,
// or a foreign format through its storage provider.
#include "base/string/KelString.h"
#include "platform/com/Unknown.h"
#include "platform/storage/Storage.h"

// The object a document keeps for files of a foreign format.
struct IStorageProvider : IUnknown {
    static constexpr IID iid = MakeGuid("5264FAD7-86A6-4654-A3F5-CAA375D4AB66");

    // Slots 3 to 5 are the format's own operations, which the base library does not call.
    virtual HRESULT ProviderOperation3() = 0;
    virtual HRESULT ProviderOperation4() = 0;
    virtual HRESULT ProviderOperation5() = 0;
    // Whether the provider is available, for the subject (a document) or in general (null);
    // flags 0x40000000 keep its file type out of a document's save types.
    virtual HRESULT QueryAvailability(IUnknown* subject, ULONG* flags) = 0;
    // The lock bytes come back with a reference, which the caller releases.
    virtual HRESULT CreateLockBytes(void* formatInformation, const OLECHAR* name, DWORD mode, DWORD extra,
                                    ILockBytes** lockBytes) = 0;
    virtual HRESULT OpenLockBytes(const OLECHAR* name, DWORD mode, DWORD extra, ILockBytes** lockBytes) = 0;

protected:
    ~IStorageProvider() = default;
};

namespace Kel {

// The mode in which a storage document creates its storage (0x1012).
inline constexpr DWORD kDocumentCreateMode = STGM_CREATE | STGM_SHARE_EXCLUSIVE | STGM_READWRITE;

// The program's own compound-file format. The documents layer installs it at start-up
// (SetDocumentStorageFormat); until then the storage operations answer E_NOTIMPL.
class DocumentStorageFormat {
public:
    virtual HRESULT CreateDocfile(const OLECHAR* name, DWORD mode, DWORD extra, IStorage** storage) = 0;
    virtual HRESULT CreateDocfileOnILockBytes(ILockBytes* lockBytes, DWORD mode, DWORD extra,
                                              IStorage** storage) = 0;
    virtual HRESULT OpenStorage(const OLECHAR* name, DWORD mode, DWORD extra, IStorage** storage) = 0;
    virtual HRESULT OpenStorageOnILockBytes(ILockBytes* lockBytes, DWORD mode, DWORD extra, IStorage** storage) = 0;

protected:
    ~DocumentStorageFormat() = default;
};

void SetDocumentStorageFormat(DocumentStorageFormat* format);

HRESULT CreateDocumentStorage(const String& name, IStorageProvider* provider, void* formatInformation, DWORD mode,
                              DWORD extra, IStorage** storage);
HRESULT OpenDocumentStorage(const String& name, IStorageProvider* provider, DWORD mode, DWORD extra,
                            IStorage** storage);

// The file name the storage reports, normalised (NormalizePath) when asked; false
// when Stat fails.
bool GetStorageFileName(IStorage* storage, String& name, bool normalize);

} // namespace Kel
