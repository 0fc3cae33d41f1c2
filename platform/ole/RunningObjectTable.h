#pragma once
// The running object table of this process, the OLE advise holder and the small OLE
// services around them. Only objects of this process are registered, so the table lives
// in memory; a registration holds its object until it is revoked, and one made with
// ROTFLAGS_REGISTRATIONKEEPSALIVE also holds a strong external connection on it.
#include "platform/com/Types.h"
#include "platform/com/Unknown.h"
#include "platform/ole/DataObject.h"
#include "platform/ole/Moniker.h"

inline constexpr DWORD ROTFLAGS_REGISTRATIONKEEPSALIVE = 0x1;
inline constexpr HRESULT MK_S_MONIKERALREADYREGISTERED = ToHResult(0x000401E7);
inline constexpr HRESULT MK_E_UNAVAILABLE = ToHResult(0x800401E3);
inline constexpr HRESULT OLE_E_NOCONNECTION = ToHResult(0x80040004);

// The forms of a class's user type.
inline constexpr DWORD USERCLASSTYPE_FULL = 1;
inline constexpr DWORD USERCLASSTYPE_SHORT = 2;
inline constexpr DWORD USERCLASSTYPE_APPNAME = 3;

struct IRunningObjectTable : IUnknown {
    static constexpr IID iid = MakeGuid("00000010-0000-0000-C000-000000000046");
    // A cookie for the registration (never 0); MK_S_MONIKERALREADYREGISTERED when an equal
    // moniker was registered before (the new registration stands beside it).
    virtual HRESULT Register(DWORD flags, IUnknown* object, IMoniker* moniker, DWORD* cookie) = 0;
    virtual HRESULT Revoke(DWORD cookie) = 0;
    virtual HRESULT IsRunning(IMoniker* moniker) = 0;
    virtual HRESULT GetObject(IMoniker* moniker, IUnknown** object) = 0;
    virtual HRESULT NoteChangeTime(DWORD cookie, FILETIME* time) = 0;
    virtual HRESULT GetTimeOfLastChange(IMoniker* moniker, FILETIME* time) = 0;
    virtual HRESULT EnumRunning(IEnumMoniker** enumerator) = 0;

protected:
    ~IRunningObjectTable() = default;
};

struct IOleAdviseHolder : IUnknown {
    static constexpr IID iid = MakeGuid("00000111-0000-0000-C000-000000000046");
    virtual HRESULT Advise(IAdviseSink* sink, DWORD* connection) = 0;
    virtual HRESULT Unadvise(DWORD connection) = 0;
    virtual HRESULT EnumAdvise(IUnknown** enumerator) = 0;
    virtual HRESULT SendOnRename(IMoniker* moniker) = 0;
    virtual HRESULT SendOnSave() = 0;
    virtual HRESULT SendOnClose() = 0;

protected:
    ~IOleAdviseHolder() = default;
};

// The process's table, with a reference for the caller.
HRESULT GetRunningObjectTable(DWORD reserved, IRunningObjectTable** table);
// Now, as a file time.
HRESULT CoFileTimeNow(FILETIME* time);
// Cuts the object off from clients in other processes; in process there are none, so it
// only checks its argument.
HRESULT CoDisconnectObject(IUnknown* object, DWORD reserved);
HRESULT CreateOleAdviseHolder(IOleAdviseHolder** holder);
// The class's user type from the registry (HKEY_CLASSES_ROOT\CLSID\{class}: the key's
// default value for the full form, else its "AuxUserType\<form>" key, falling back to the
// full form), allocated with CoTaskMemAlloc. REGDB_E_CLASSNOTREG without a class key.
HRESULT OleRegGetUserType(REFCLSID classId, DWORD form, LPOLESTR* userType);
