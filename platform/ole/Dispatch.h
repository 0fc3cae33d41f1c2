#pragma once
// IDispatch: late-bound calls by dispatch id with arguments in VARIANTs (the last argument
// first). The program's dual interfaces answer them through their type information
// (platform/ole/TypeInfo.h); others answer them themselves (most with E_NOTIMPL).
#include "platform/com/Types.h"
#include "platform/com/Unknown.h"
#include "platform/com/Variant.h"

using DISPID = LONG;
using MEMBERID = DISPID;

struct ITypeInfo;

inline constexpr DISPID DISPID_UNKNOWN = -1;
inline constexpr DISPID DISPID_VALUE = 0;
inline constexpr DISPID DISPID_PROPERTYPUT = -3;
inline constexpr MEMBERID MEMBERID_NIL = DISPID_UNKNOWN;

inline constexpr WORD DISPATCH_METHOD = 0x1;
inline constexpr WORD DISPATCH_PROPERTYGET = 0x2;
inline constexpr WORD DISPATCH_PROPERTYPUT = 0x4;
inline constexpr WORD DISPATCH_PROPERTYPUTREF = 0x8;

inline constexpr HRESULT DISP_E_UNKNOWNINTERFACE = ToHResult(0x80020001);
inline constexpr HRESULT DISP_E_PARAMNOTFOUND = ToHResult(0x80020004);
inline constexpr HRESULT DISP_E_NONAMEDARGS = ToHResult(0x80020007);
inline constexpr HRESULT DISP_E_EXCEPTION = ToHResult(0x80020009);
inline constexpr HRESULT DISP_E_BADINDEX = ToHResult(0x8002000B);
inline constexpr HRESULT DISP_E_PARAMNOTOPTIONAL = ToHResult(0x8002000F);
inline constexpr HRESULT TYPE_E_ELEMENTNOTFOUND = ToHResult(0x8002802B);

struct DISPPARAMS {
    VARIANTARG* rgvarg = nullptr;
    DISPID* rgdispidNamedArgs = nullptr;
    UINT cArgs = 0;
    UINT cNamedArgs = 0;
};

// What a member that failed reports through Invoke (which then answers DISP_E_EXCEPTION).
struct EXCEPINFO {
    WORD wCode = 0;
    WORD wReserved = 0;
    BSTR bstrSource = nullptr;
    BSTR bstrDescription = nullptr;
    BSTR bstrHelpFile = nullptr;
    DWORD dwHelpContext = 0;
    void* pvReserved = nullptr;
    HRESULT (*pfnDeferredFillIn)(EXCEPINFO*) = nullptr;
    SCODE scode = 0;
};

struct IDispatch : IUnknown {
    static constexpr IID iid = MakeGuid("00020400-0000-0000-C000-000000000046");
    virtual HRESULT GetTypeInfoCount(UINT* count) = 0;
    virtual HRESULT GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) = 0;
    virtual HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID locale, DISPID* ids) = 0;
    virtual HRESULT Invoke(DISPID member, REFIID riid, LCID locale, WORD flags, DISPPARAMS* params,
                           VARIANT* result, EXCEPINFO* exception, UINT* argumentError) = 0;

protected:
    ~IDispatch() = default;
};

// Converts source to the type (VT_EMPTY, VT_I2, VT_I4, VT_UI1, VT_R4, VT_R8, VT_DATE,
// VT_BOOL, VT_BSTR; a source passed by reference is read through). Numbers round half to
// even, texts are read and written with the classic conventions ('.' as the decimal point,
// "True"/"False"), whatever the locale. DISP_E_TYPEMISMATCH for a value that is not of
// the kind, DISP_E_OVERFLOW for one out of the type's range, DISP_E_BADVARTYPE for an
// unknown type. destination may be source.
HRESULT VariantChangeType(VARIANT* destination, const VARIANT* source, USHORT flags, VARTYPE type);
// Frees what an EXCEPINFO holds.
void ClearExcepInfo(EXCEPINFO* exception);
