#pragma once
// Type libraries described in code: interfaces with their members (dispatch ids, argument
// names, types, defaults), enumerations and classes, handed out as ITypeLib and ITypeInfo,
// and IDispatch through them. Only the dispatch view is described: each member's
// arguments, and its result as the last argument [out, retval]. Members are called through
// a function made for each C++ member (platform/ole/DispatchBinding.h).
#include <vector>

#include "platform/ole/Dispatch.h"

using HREFTYPE = DWORD;

enum TYPEKIND : int32_t {
    TKIND_ENUM = 0,
    TKIND_RECORD = 1,
    TKIND_MODULE = 2,
    TKIND_INTERFACE = 3,
    TKIND_DISPATCH = 4,
    TKIND_COCLASS = 5,
    TKIND_ALIAS = 6,
    TKIND_UNION = 7,
};
enum INVOKEKIND : int32_t {
    INVOKE_FUNC = 1,
    INVOKE_PROPERTYGET = 2,
    INVOKE_PROPERTYPUT = 4,
    INVOKE_PROPERTYPUTREF = 8,
};
enum FUNCKIND : int32_t { FUNC_VIRTUAL, FUNC_PUREVIRTUAL, FUNC_NONVIRTUAL, FUNC_STATIC, FUNC_DISPATCH };
enum CALLCONV : int32_t { CC_STDCALL = 4 };
enum VARKIND : int32_t { VAR_PERINSTANCE, VAR_STATIC, VAR_CONST, VAR_DISPATCH };
enum SYSKIND : int32_t { SYS_WIN16, SYS_WIN32, SYS_MAC, SYS_WIN64 };

inline constexpr USHORT PARAMFLAG_NONE = 0x0;
inline constexpr USHORT PARAMFLAG_FIN = 0x1;
inline constexpr USHORT PARAMFLAG_FOUT = 0x2;
inline constexpr USHORT PARAMFLAG_FRETVAL = 0x8;
inline constexpr USHORT PARAMFLAG_FOPT = 0x10;
inline constexpr USHORT PARAMFLAG_FHASDEFAULT = 0x20;

inline constexpr WORD TYPEFLAG_FAPPOBJECT = 0x1;
inline constexpr WORD TYPEFLAG_FCANCREATE = 0x2;
inline constexpr WORD TYPEFLAG_FDUAL = 0x40;
inline constexpr WORD TYPEFLAG_FOLEAUTOMATION = 0x100;
inline constexpr WORD TYPEFLAG_FDISPATCHABLE = 0x1000;

inline constexpr VARTYPE VT_VOID = 24;

struct PARAMDESCEX {
    ULONG cBytes = sizeof(PARAMDESCEX);
    VARIANT varDefaultValue;
};
struct PARAMDESC {
    PARAMDESCEX* pparamdescex = nullptr;
    USHORT wParamFlags = PARAMFLAG_NONE;
};
// Element types are plain types here: no pointers, arrays or user types are described.
struct TYPEDESC {
    VARTYPE vt = VT_EMPTY;
};
struct ELEMDESC {
    TYPEDESC tdesc;
    PARAMDESC paramdesc;
};
struct FUNCDESC {
    MEMBERID memid = MEMBERID_NIL;
    SCODE* lprgscode = nullptr;
    ELEMDESC* lprgelemdescParam = nullptr;
    FUNCKIND funckind = FUNC_DISPATCH;
    INVOKEKIND invkind = INVOKE_FUNC;
    CALLCONV callconv = CC_STDCALL;
    SHORT cParams = 0;
    SHORT cParamsOpt = 0;
    SHORT oVft = 0;
    SHORT cScodes = 0;
    ELEMDESC elemdescFunc; // the result
    WORD wFuncFlags = 0;
};
struct VARDESC {
    MEMBERID memid = MEMBERID_NIL;
    LPOLESTR lpstrSchema = nullptr;
    VARIANT* lpvarValue = nullptr; // the constant of an enumeration member
    ELEMDESC elemdescVar;
    WORD wVarFlags = 0;
    VARKIND varkind = VAR_CONST;
};
struct TYPEATTR {
    GUID guid;
    LCID lcid = 0;
    MEMBERID memidConstructor = MEMBERID_NIL;
    MEMBERID memidDestructor = MEMBERID_NIL;
    TYPEKIND typekind = TKIND_DISPATCH;
    WORD cFuncs = 0;
    WORD cVars = 0;
    WORD cImplTypes = 0;
    WORD wTypeFlags = 0;
    WORD wMajorVerNum = 0;
    WORD wMinorVerNum = 0;
};
struct TLIBATTR {
    GUID guid;
    LCID lcid = 0;
    SYSKIND syskind = SYS_WIN64;
    WORD wMajorVerNum = 0;
    WORD wMinorVerNum = 0;
    WORD wLibFlags = 0;
};

struct ITypeLib;
struct ITypeComp;

// In slot order; operations with no meaning here answer E_NOTIMPL.
struct ITypeInfo : IUnknown {
    static constexpr IID iid = MakeGuid("00020401-0000-0000-C000-000000000046");
    virtual HRESULT GetTypeAttr(TYPEATTR** attributes) = 0;
    virtual HRESULT GetTypeComp(ITypeComp** comp) = 0;
    virtual HRESULT GetFuncDesc(UINT index, FUNCDESC** description) = 0;
    virtual HRESULT GetVarDesc(UINT index, VARDESC** description) = 0;
    // The member's name, then its arguments' names (the result has none).
    virtual HRESULT GetNames(MEMBERID member, BSTR* names, UINT maxNames, UINT* count) = 0;
    virtual HRESULT GetRefTypeOfImplType(UINT index, HREFTYPE* type) = 0;
    virtual HRESULT GetImplTypeFlags(UINT index, INT* flags) = 0;
    virtual HRESULT GetIDsOfNames(LPOLESTR* names, UINT count, MEMBERID* ids) = 0;
    virtual HRESULT Invoke(void* instance, MEMBERID member, WORD flags, DISPPARAMS* params, VARIANT* result,
                           EXCEPINFO* exception, UINT* argumentError) = 0;
    // MEMBERID_NIL documents the type itself.
    virtual HRESULT GetDocumentation(MEMBERID member, BSTR* name, BSTR* help, DWORD* helpContext, BSTR* helpFile) = 0;
    virtual HRESULT GetDllEntry(MEMBERID member, INVOKEKIND kind, BSTR* dll, BSTR* name, WORD* ordinal) = 0;
    virtual HRESULT GetRefTypeInfo(HREFTYPE type, ITypeInfo** info) = 0;
    virtual HRESULT AddressOfMember(MEMBERID member, INVOKEKIND kind, void** address) = 0;
    virtual HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) = 0;
    virtual HRESULT GetMops(MEMBERID member, BSTR* mops) = 0;
    virtual HRESULT GetContainingTypeLib(ITypeLib** library, UINT* index) = 0;
    virtual void ReleaseTypeAttr(TYPEATTR* attributes) = 0;
    virtual void ReleaseFuncDesc(FUNCDESC* description) = 0;
    virtual void ReleaseVarDesc(VARDESC* description) = 0;

protected:
    ~ITypeInfo() = default;
};

struct ITypeLib : IUnknown {
    static constexpr IID iid = MakeGuid("00020402-0000-0000-C000-000000000046");
    virtual UINT GetTypeInfoCount() = 0;
    virtual HRESULT GetTypeInfo(UINT index, ITypeInfo** info) = 0;
    virtual HRESULT GetTypeInfoType(UINT index, TYPEKIND* kind) = 0;
    virtual HRESULT GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** info) = 0;
    virtual HRESULT GetLibAttr(TLIBATTR** attributes) = 0;
    virtual HRESULT GetTypeComp(ITypeComp** comp) = 0;
    // Index -1 documents the library itself.
    virtual HRESULT GetDocumentation(INT index, BSTR* name, BSTR* help, DWORD* helpContext, BSTR* helpFile) = 0;
    virtual HRESULT IsName(LPOLESTR name, ULONG hash, BOOL* found) = 0;
    virtual HRESULT FindName(LPOLESTR name, ULONG hash, ITypeInfo** infos, MEMBERID* ids, USHORT* found) = 0;
    virtual void ReleaseTLibAttr(TLIBATTR* attributes) = 0;

protected:
    ~ITypeLib() = default;
};

namespace typelib {

// Calls one C++ member of the instance with the converted arguments (in their declared
// order, each of its declared type) and stores its result, of type resultType, in result
// (which may be null: the result is then dropped).
using MemberCaller = HRESULT (*)(void* instance, VARIANT* arguments, VARTYPE resultType, VARIANT* result);

struct DefaultValue {
    VARTYPE type = VT_EMPTY; // VT_EMPTY: none
    int32_t integer = 0;
    double real = 0;
    const char16_t* text = nullptr;
};
constexpr DefaultValue DefaultInteger(int32_t value) { return {VT_I4, value, 0, nullptr}; }
constexpr DefaultValue DefaultReal(double value) { return {VT_R8, 0, value, nullptr}; }
constexpr DefaultValue DefaultBool(bool value) { return {VT_BOOL, value ? -1 : 0, 0, nullptr}; }
constexpr DefaultValue DefaultText(const char16_t* value) { return {VT_BSTR, 0, 0, value}; }

struct Param {
    const char16_t* name = u"";
    VARTYPE type = VT_I4;
    USHORT flags = PARAMFLAG_FIN;
    DefaultValue fallback{}; // with PARAMFLAG_FOPT | PARAMFLAG_FHASDEFAULT
};
constexpr Param In(const char16_t* name, VARTYPE type) { return {name, type, PARAMFLAG_FIN, {}}; }
constexpr Param Optional(const char16_t* name, VARTYPE type, DefaultValue fallback)
{
    return {name, type, USHORT(PARAMFLAG_FIN | PARAMFLAG_FOPT | PARAMFLAG_FHASDEFAULT), fallback};
}
constexpr Param Result(VARTYPE type) { return {u"", type, USHORT(PARAMFLAG_FOUT | PARAMFLAG_FRETVAL), {}}; }

struct Function {
    DISPID id = 0;
    const char16_t* name = u"";
    INVOKEKIND kind = INVOKE_FUNC;
    std::vector<Param> params; // the arguments, then the result when there is one
    MemberCaller call = nullptr;
    size_t arity = 0;          // the C++ member's parameter count
    const char16_t* help = u"";
};

struct Interface {
    const char16_t* name = u"";
    IID iid;
    const char16_t* help = u"";
    std::vector<Function> functions;
    WORD flags = TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION | TYPEFLAG_FDISPATCHABLE;
};

struct Constant {
    const char16_t* name = u"";
    int32_t value = 0;
};

struct Enumeration {
    const char16_t* name = u"";
    std::vector<Constant> constants;
    const char16_t* help = u"";
};

struct CoClass {
    const char16_t* name = u"";
    CLSID clsid;
    const char16_t* help = u"";
    IID defaultInterface;
};

struct Library {
    const char16_t* name = u"";
    GUID libid;
    const char16_t* help = u"";
    WORD majorVersion = 1;
    WORD minorVersion = 0;
    LCID locale = 0;
    std::vector<Interface> interfaces;
    std::vector<Enumeration> enumerations;
    std::vector<CoClass> classes;
};

} // namespace typelib

// The library's type infos stand in the order: interfaces, enumerations, classes. E_INVALIDARG
// when a member's description does not fit its C++ member (argument count, a result that
// is not last) or a class names an interface the library lacks.
HRESULT CreateTypeLib(const typelib::Library& description, ITypeLib** library);
