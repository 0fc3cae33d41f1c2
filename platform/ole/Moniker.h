#pragma once
// Monikers as links name their sources: item monikers (a delimiter and an item text),
// file monikers (a path) and generic composites of them, with their display names and
// their stream form (IPersistStream). Binding and reduction are not implemented here
// (E_NOTIMPL).
#include "platform/com/Types.h"
#include "platform/com/Unknown.h"

struct IStream;
struct IMoniker;

inline constexpr HRESULT MK_E_NEEDGENERIC = ToHResult(0x80040008);
inline constexpr HRESULT MK_E_NOPREFIX = ToHResult(0x800401EE);

// IMoniker::IsSystemMoniker kinds.
inline constexpr DWORD MKSYS_NONE = 0;
inline constexpr DWORD MKSYS_GENERICCOMPOSITE = 1;
inline constexpr DWORD MKSYS_FILEMONIKER = 2;
inline constexpr DWORD MKSYS_ITEMMONIKER = 4;

inline constexpr CLSID CLSID_FileMoniker = MakeGuid("00000303-0000-0000-C000-000000000046");
inline constexpr CLSID CLSID_ItemMoniker = MakeGuid("00000304-0000-0000-C000-000000000046");
inline constexpr CLSID CLSID_CompositeMoniker = MakeGuid("00000309-0000-0000-C000-000000000046");

// The context of a binding or a display-name request; it carries nothing yet.
struct IBindCtx : IUnknown {
    static constexpr IID iid = MakeGuid("0000000E-0000-0000-C000-000000000046");

protected:
    ~IBindCtx() = default;
};

struct IPersist : IUnknown {
    static constexpr IID iid = MakeGuid("0000010C-0000-0000-C000-000000000046");
    virtual HRESULT GetClassID(CLSID* classId) = 0;

protected:
    ~IPersist() = default;
};

struct IPersistStream : IPersist {
    static constexpr IID iid = MakeGuid("00000109-0000-0000-C000-000000000046");
    virtual HRESULT IsDirty() = 0;
    virtual HRESULT Load(IStream* stream) = 0;
    virtual HRESULT Save(IStream* stream, BOOL clearDirty) = 0;
    virtual HRESULT GetSizeMax(ULARGE_INTEGER* size) = 0;

protected:
    ~IPersistStream() = default;
};

struct IEnumMoniker : IUnknown {
    static constexpr IID iid = MakeGuid("00000102-0000-0000-C000-000000000046");
    virtual HRESULT Next(ULONG count, IMoniker** monikers, ULONG* fetched) = 0;
    virtual HRESULT Skip(ULONG count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumMoniker** enumerator) = 0;

protected:
    ~IEnumMoniker() = default;
};

struct IMoniker : IPersistStream {
    static constexpr IID iid = MakeGuid("0000000F-0000-0000-C000-000000000046");
    virtual HRESULT BindToObject(IBindCtx* context, IMoniker* left, REFIID riid, void** result) = 0;
    virtual HRESULT BindToStorage(IBindCtx* context, IMoniker* left, REFIID riid, void** result) = 0;
    virtual HRESULT Reduce(IBindCtx* context, DWORD howFar, IMoniker** toLeft, IMoniker** reduced) = 0;
    // The composite of this moniker and right. With onlyIfNotGeneric set, a moniker that
    // has no composition of its own answers MK_E_NEEDGENERIC and a null result.
    virtual HRESULT ComposeWith(IMoniker* right, BOOL onlyIfNotGeneric, IMoniker** composite) = 0;
    // The parts of a composite, left to right (or right to left); null for a simple moniker.
    virtual HRESULT Enum(BOOL forward, IEnumMoniker** enumerator) = 0;
    virtual HRESULT IsEqual(IMoniker* other) = 0;
    virtual HRESULT Hash(DWORD* hash) = 0;
    virtual HRESULT IsRunning(IBindCtx* context, IMoniker* left, IMoniker* newlyRunning) = 0;
    virtual HRESULT GetTimeOfLastChange(IBindCtx* context, IMoniker* left, FILETIME* time) = 0;
    virtual HRESULT Inverse(IMoniker** inverse) = 0;
    virtual HRESULT CommonPrefixWith(IMoniker* other, IMoniker** prefix) = 0;
    virtual HRESULT RelativePathTo(IMoniker* other, IMoniker** path) = 0;
    // The text in task memory (CoTaskMemFree).
    virtual HRESULT GetDisplayName(IBindCtx* context, IMoniker* left, LPOLESTR* name) = 0;
    virtual HRESULT ParseDisplayName(IBindCtx* context, IMoniker* left, LPOLESTR name, ULONG* eaten,
                                     IMoniker** result) = 0;
    virtual HRESULT IsSystemMoniker(DWORD* kind) = 0;

protected:
    ~IMoniker() = default;
};

HRESULT CreateBindCtx(DWORD reserved, IBindCtx** context);
// The display name is the delimiter followed by the item.
HRESULT CreateItemMoniker(LPCOLESTR delimiter, LPCOLESTR item, IMoniker** moniker);
// The display name is the path.
HRESULT CreateFileMoniker(LPCOLESTR path, IMoniker** moniker);
// The composite of left then right; the parts of composites are joined flat. Either
// side null gives the other (with a reference).
HRESULT CreateGenericComposite(IMoniker* left, IMoniker* right, IMoniker** composite);

// The object's class id, then its stream form; a null object writes the null class id.
HRESULT OleSaveToStream(IPersistStream* object, IStream* stream);
// Reads what OleSaveToStream wrote: the monikers of this layer (REGDB_E_CLASSNOTREG for
// other classes; S_FALSE and null for the null class id). Damaged bytes give
// STG_E_DOCFILECORRUPT or the stream's read error.
HRESULT OleLoadFromStream(IStream* stream, REFIID riid, void** object);
