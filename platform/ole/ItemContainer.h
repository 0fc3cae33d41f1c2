#pragma once
// Objects that keep themselves in files, and containers of named items: the faces by
// which a link's client reaches a document (IPersistFile) and the item inside it that the
// link's item moniker names (IOleItemContainer).
#include "platform/ole/Moniker.h"

inline constexpr HRESULT MK_E_EXCEEDEDDEADLINE = ToHResult(0x800401E1);
inline constexpr HRESULT MK_E_SYNTAX = ToHResult(0x800401E4);
inline constexpr HRESULT MK_E_NOOBJECT = ToHResult(0x800401E5);
inline constexpr HRESULT MK_E_NOSTORAGE = ToHResult(0x800401ED);

// How long GetObject may take.
inline constexpr DWORD BINDSPEED_INDEFINITE = 1;
inline constexpr DWORD BINDSPEED_MODERATE = 2;
inline constexpr DWORD BINDSPEED_IMMEDIATE = 3;

struct IEnumUnknown;

struct IPersistFile : IPersist {
    static constexpr IID iid = MakeGuid("0000010B-0000-0000-C000-000000000046");
    virtual HRESULT IsDirty() = 0;
    virtual HRESULT Load(LPCOLESTR path, DWORD mode) = 0;
    virtual HRESULT Save(LPCOLESTR path, BOOL remember) = 0;
    virtual HRESULT SaveCompleted(LPCOLESTR path) = 0;
    // The name in task memory (CoTaskMemFree).
    virtual HRESULT GetCurFile(LPOLESTR* path) = 0;

protected:
    ~IPersistFile() = default;
};

struct IParseDisplayName : IUnknown {
    static constexpr IID iid = MakeGuid("0000011A-0000-0000-C000-000000000046");
    virtual HRESULT ParseDisplayName(IBindCtx* context, LPOLESTR displayName, ULONG* eaten, IMoniker** moniker) = 0;

protected:
    ~IParseDisplayName() = default;
};

struct IOleContainer : IParseDisplayName {
    static constexpr IID iid = MakeGuid("0000011B-0000-0000-C000-000000000046");
    virtual HRESULT EnumObjects(DWORD flags, IEnumUnknown** objects) = 0;
    virtual HRESULT LockContainer(BOOL lock) = 0;

protected:
    ~IOleContainer() = default;
};

struct IOleItemContainer : IOleContainer {
    static constexpr IID iid = MakeGuid("0000011C-0000-0000-C000-000000000046");
    virtual HRESULT GetObject(LPOLESTR item, DWORD speed, IBindCtx* context, REFIID riid, void** object) = 0;
    virtual HRESULT GetObjectStorage(LPOLESTR item, IBindCtx* context, REFIID riid, void** storage) = 0;
    virtual HRESULT IsRunning(LPOLESTR item) = 0;

protected:
    ~IOleItemContainer() = default;
};
