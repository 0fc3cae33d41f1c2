/*
 * Declares the COM interfaces and structures through which programs pass data, with their flags
 * and result codes. A receiver describes what it wants in a FORMATETC, asks an IDataObject for it
 * and gets a STGMEDIUM. To follow changes it registers an IAdviseSink through DAdvise and later
 * gives the connection number back to DUnadvise; a data object can leave that bookkeeping to an
 * IDataAdviseHolder. The interface ids and the order of the virtual methods are the binary
 * contract, so neither may change.
 */
#pragma once
// Uniform data transfer: a data object offers its data in formats (FORMATETC), each
// handed over in a storage medium (STGMEDIUM) that the receiver releases.
#include "platform/com/Enumerator.h"
#include "platform/com/Unknown.h"
#include "platform/ole/ClipboardFormats.h"

struct IStream;
struct IStorage;
struct HENHMETAFILE__;
using HENHMETAFILE = HENHMETAFILE__*;
struct HBITMAP__;
using HBITMAP = HBITMAP__*;

inline constexpr DWORD DVASPECT_CONTENT = 1;
inline constexpr DWORD DVASPECT_THUMBNAIL = 2;
inline constexpr DWORD DVASPECT_ICON = 4;
inline constexpr DWORD DVASPECT_DOCPRINT = 8;

// Each kind is one bit, so a FORMATETC can accept several at once: TYMED_HGLOBAL | TYMED_ISTREAM
// is 5. A filled STGMEDIUM names just one.
inline constexpr DWORD TYMED_NULL = 0;
inline constexpr DWORD TYMED_HGLOBAL = 1;
inline constexpr DWORD TYMED_FILE = 2;
inline constexpr DWORD TYMED_ISTREAM = 4;
inline constexpr DWORD TYMED_ISTORAGE = 8;
inline constexpr DWORD TYMED_GDI = 16;
inline constexpr DWORD TYMED_MFPICT = 32;
inline constexpr DWORD TYMED_ENHMF = 64;

inline constexpr DWORD DATADIR_GET = 1;
inline constexpr DWORD DATADIR_SET = 2;

inline constexpr DWORD ADVF_NODATA = 1;
inline constexpr DWORD ADVF_PRIMEFIRST = 2;
inline constexpr DWORD ADVF_ONLYONCE = 4;

inline constexpr HRESULT OLE_E_ADVISENOTSUPPORTED = ToHResult(0x80040003);
inline constexpr HRESULT OLE_E_NOTRUNNING = ToHResult(0x80040005);
inline constexpr HRESULT DV_E_FORMATETC = ToHResult(0x80040064);
inline constexpr HRESULT DV_E_LINDEX = ToHResult(0x80040068);
inline constexpr HRESULT DV_E_TYMED = ToHResult(0x80040069);
inline constexpr HRESULT DV_E_DVASPECT = ToHResult(0x8004006B);
// A success code, its top bit clear: SUCCEEDED is true for it, so a caller that cares must compare
// the value itself.
inline constexpr HRESULT DATA_S_SAMEFORMATETC = ToHResult(0x00040130);
inline constexpr HRESULT CLIPBRD_E_CANT_OPEN = ToHResult(0x800401D0);
inline constexpr HRESULT CLIPBRD_E_CANT_EMPTY = ToHResult(0x800401D1);
inline constexpr HRESULT CLIPBRD_E_CANT_SET = ToHResult(0x800401D2);
inline constexpr HRESULT CLIPBRD_E_BAD_DATA = ToHResult(0x800401D3);

// The target device of a rendering; the data objects here render for none.
struct DVTARGETDEVICE;

struct FORMATETC {
    CLIPFORMAT cfFormat = 0;
    DVTARGETDEVICE* ptd = nullptr;
    DWORD dwAspect = DVASPECT_CONTENT;
    // -1 stands for the whole of the data rather than one piece of it.
    LONG lindex = -1;
    DWORD tymed = TYMED_NULL;
};

struct STGMEDIUM {
    // Tells which member of the union holds the data; read no other.
    DWORD tymed = TYMED_NULL;
    union {
        HBITMAP hBitmap;
        HGLOBAL hMetaFilePict;
        HENHMETAFILE hEnhMetaFile;
        HGLOBAL hGlobal;
        LPOLESTR lpszFileName;
        IStream* pstm;
        IStorage* pstg;
    };
    // When set, releasing the medium releases this object instead of freeing the data.
    IUnknown* pUnkForRelease = nullptr;
    // The union needs one member chosen at the start; a null handle goes with TYMED_NULL, a medium
    // that holds nothing.
    STGMEDIUM() : hGlobal(nullptr) {}
};

struct IEnumFORMATETC : IUnknown {
    static constexpr IID iid = MakeGuid("00000103-0000-0000-C000-000000000046");
    virtual HRESULT Next(ULONG count, FORMATETC* formats, ULONG* fetched) = 0;
    virtual HRESULT Skip(ULONG count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumFORMATETC** enumerator) = 0;

protected:
    // Protected and not virtual, as in the interfaces below: an object is given up through
    // Release, never deleted through an interface pointer.
    ~IEnumFORMATETC() = default;
};

// The enumerator of formats: a snapshot of the formats given.
using FormatEnumerator = Enumerator<IEnumFORMATETC, FORMATETC>;

struct IAdviseSink : IUnknown {
    static constexpr IID iid = MakeGuid("0000010F-0000-0000-C000-000000000046");
    // The medium remains the sender's: a sink copies what it wants to keep and does not release
    // it.
    virtual void OnDataChange(FORMATETC* format, STGMEDIUM* medium) = 0;
    virtual void OnViewChange(DWORD aspect, LONG index) = 0;
    virtual void OnRename(IUnknown* moniker) = 0;
    virtual void OnSave() = 0;
    virtual void OnClose() = 0;

protected:
    ~IAdviseSink() = default;
};

struct STATDATA {
    FORMATETC formatetc;
    DWORD advf = 0;
    IAdviseSink* pAdvSink = nullptr;
    DWORD dwConnection = 0;
};

struct IEnumSTATDATA : IUnknown {
    static constexpr IID iid = MakeGuid("00000105-0000-0000-C000-000000000046");
    virtual HRESULT Next(ULONG count, STATDATA* data, ULONG* fetched) = 0;
    virtual HRESULT Skip(ULONG count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumSTATDATA** enumerator) = 0;

protected:
    ~IEnumSTATDATA() = default;
};

struct IDataObject : IUnknown {
    static constexpr IID iid = MakeGuid("0000010E-0000-0000-C000-000000000046");
    // Here the object provides the medium; in GetDataHere the caller brings one and the object
    // fills it.
    virtual HRESULT GetData(FORMATETC* format, STGMEDIUM* medium) = 0;
    virtual HRESULT GetDataHere(FORMATETC* format, STGMEDIUM* medium) = 0;
    virtual HRESULT QueryGetData(FORMATETC* format) = 0;
    virtual HRESULT GetCanonicalFormatEtc(FORMATETC* format, FORMATETC* canonical) = 0;
    // With release true, a successful call passes ownership of the medium to the object; otherwise
    // the caller still has to release it.
    virtual HRESULT SetData(FORMATETC* format, STGMEDIUM* medium, BOOL release) = 0;
    virtual HRESULT EnumFormatEtc(DWORD direction, IEnumFORMATETC** enumerator) = 0;
    virtual HRESULT DAdvise(FORMATETC* format, DWORD advf, IAdviseSink* sink, DWORD* connection) = 0;
    virtual HRESULT DUnadvise(DWORD connection) = 0;
    virtual HRESULT EnumDAdvise(IEnumSTATDATA** enumerator) = 0;

protected:
    ~IDataObject() = default;
};

using LPDATAOBJECT = IDataObject*;

// The sinks that follow a data object's changes (IDataObject::DAdvise), for the object
// that keeps them.
struct IDataAdviseHolder : IUnknown {
    static constexpr IID iid = MakeGuid("00000110-0000-0000-C000-000000000046");
    virtual HRESULT Advise(IDataObject* dataObject, FORMATETC* format, DWORD advf, IAdviseSink* sink,
                           DWORD* connection) = 0;
    virtual HRESULT Unadvise(DWORD connection) = 0;
    virtual HRESULT EnumAdvise(IEnumSTATDATA** enumerator) = 0;
    // Tells every sink; those that asked for data get it from dataObject in their format.
    virtual HRESULT SendOnDataChange(IDataObject* dataObject, DWORD reserved, DWORD advf) = 0;

protected:
    ~IDataAdviseHolder() = default;
};
