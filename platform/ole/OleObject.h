/*
 * Declares the interface a container calls on an embedded or linked object, with the few constants
 * and the size type its signatures need. It holds no behaviour. Monikers, data objects and advise
 * sinks come in through the included headers, while the remaining window and menu types are only
 * named.
 */
#pragma once
// IOleObject: an embeddable or linkable object as its container sees it, in slot order.
// Types of operations that nothing here implements are declared only.
#include "platform/com/Types.h"
#include "platform/com/Unknown.h"
#include "platform/ole/DataObject.h"
#include "platform/ole/Moniker.h"
#include "platform/ole/RunningObjectTable.h"

// Incomplete types are enough here because the methods take them by pointer; code that reads their
// fields needs the full definitions.
struct IOleClientSite;
struct IEnumOLEVERB;
struct tagMSG;
struct tagLOGPALETTE;
struct RECT;
struct HWND__;
// Defined in full, unlike the types above; a default-constructed value is 0 by 0.
struct SIZEL {
    LONG cx = 0;
    LONG cy = 0;
};

// The three values are alternatives and not bits: 3 is not a mix of 1 and 2, so compare with
// equality.
inline constexpr DWORD OLEWHICHMK_CONTAINER = 1;
inline constexpr DWORD OLEWHICHMK_OBJREL = 2;
inline constexpr DWORD OLEWHICHMK_OBJFULL = 3;
// A single bit, to be tested with a mask.
inline constexpr DWORD OLEMISC_CANTLINKINSIDE = 0x00040000;

struct IOleObject : IUnknown {
    static constexpr IID iid = MakeGuid("00000112-0000-0000-C000-000000000046");
    virtual HRESULT SetClientSite(IOleClientSite* site) = 0;
    virtual HRESULT GetClientSite(IOleClientSite** site) = 0;
    virtual HRESULT SetHostNames(LPCOLESTR application, LPCOLESTR object) = 0;
    virtual HRESULT Close(DWORD saveOption) = 0;
    virtual HRESULT SetMoniker(DWORD which, IMoniker* moniker) = 0;
    virtual HRESULT GetMoniker(DWORD assign, DWORD which, IMoniker** moniker) = 0;
    virtual HRESULT InitFromData(IDataObject* data, BOOL creation, DWORD reserved) = 0;
    virtual HRESULT GetClipboardData(DWORD reserved, IDataObject** data) = 0;
    virtual HRESULT DoVerb(LONG verb, tagMSG* message, IOleClientSite* site, LONG index, HWND__* parent,
                           const RECT* position) = 0;
    virtual HRESULT EnumVerbs(IEnumOLEVERB** verbs) = 0;
    virtual HRESULT Update() = 0;
    virtual HRESULT IsUpToDate() = 0;
    virtual HRESULT GetUserClassID(CLSID* classId) = 0;
    virtual HRESULT GetUserType(DWORD form, LPOLESTR* userType) = 0;
    virtual HRESULT SetExtent(DWORD aspect, SIZEL* size) = 0;
    virtual HRESULT GetExtent(DWORD aspect, SIZEL* size) = 0;
    virtual HRESULT Advise(IAdviseSink* sink, DWORD* connection) = 0;
    virtual HRESULT Unadvise(DWORD connection) = 0;
    virtual HRESULT EnumAdvise(IUnknown** enumerator) = 0;
    virtual HRESULT GetMiscStatus(DWORD aspect, DWORD* status) = 0;
    virtual HRESULT SetColorScheme(tagLOGPALETTE* palette) = 0;

protected:
    // Protected and not virtual: delete through this interface does not compile, so a holder gives
    // it up with Release.
    ~IOleObject() = default;
};
