#pragma once
// The faces of a recording document's data object besides its automation face: the
// automation wrapper, message hooks, the file format and the document's path and title.
#include "base/files/DocumentStorage.h"
#include "framework/interfaces/AutoKelString.h"
#include "framework/interfaces/QuonLib.h"

struct IDocWrapperAccess : IUnknown {
    static constexpr IID iid = MakeGuid("CE6BC8FE-42D6-4CBB-93FD-DAEA9189983D");
    // E_FAIL and null when the document has no wrapper or is gone.
    virtual HRESULT GetDocumentWrapper(IUnknown** wrapper) = 0;

protected:
    ~IDocWrapperAccess() = default;
};

// Offered each message before the document sees it; 1 consumes it, 0 lets it pass.
struct IMessageHook : IUnknown {
    static constexpr IID iid = MakeGuid("4F0D3B62-7A1C-4E85-B9D2-6C3E1A58F7B4");
    virtual HRESULT OfferMessage(IMessage** message) = 0;

protected:
    ~IMessageHook() = default;
};

struct IMessageInterceptor : IUnknown {
    static constexpr IID iid = MakeGuid("65215E3B-AB57-40DD-8507-6E642FDFF2A3");
    // E_FAIL when the hook is installed already.
    virtual HRESULT AddMessageHook(IMessageHook* hook) = 0;
    // E_FAIL when it is not installed.
    virtual HRESULT RemoveMessageHook(IMessageHook* hook) = 0;

protected:
    ~IMessageInterceptor() = default;
};

struct IDocFormatInfo : IUnknown {
    static constexpr IID iid = MakeGuid("23527328-06EF-4D59-956A-12E0C93BA553");
    // 0 for the program's own format.
    virtual HRESULT GetFormatClassId(TQuonId* classId) = 0;
    // Null for the program's own format.
    virtual HRESULT GetFormatProvider(IStorageProvider** provider) = 0;
    // S_FALSE and null when the storage is not the program's own compound file.
    virtual HRESULT GetLockBytes(ILockBytes** lockBytes) = 0;

protected:
    ~IDocFormatInfo() = default;
};

struct IFileDocumentInfo : IUnknown {
    static constexpr IID iid = MakeGuid("78E62D9B-4AE4-478B-9D9E-A105693478D5");
    virtual HRESULT GetPath(IAutoKelString** path) = 0;
    // The path the document had when its data object was made.
    virtual HRESULT GetOpenPath(IAutoKelString** path) = 0;
    virtual HRESULT GetTitle(IAutoKelString** title) = 0;

protected:
    ~IFileDocumentInfo() = default;
};
