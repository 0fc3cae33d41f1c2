/*
 * Turns a typelib::Library description into live ITypeLib and ITypeInfo objects and runs
 * late-bound calls through them. CreateTypeLib checks the description, then a TypeLibrary takes a
 * copy and builds one TypeInformation for each interface, enumeration and class. The infos hold no
 * data of their own: they look everything up in the library's description and share its reference
 * count, so a reference to either keeps both alive. A call goes from GetIDsOfNames to Invoke,
 * which finds the member, has CollectArguments put the arguments in declared order and type, and
 * hands them to the member's caller function. Descriptions handed out must go back to the matching
 * Release method.
 */
#include "platform/ole/TypeInfo.h"

#include <atomic>
#include <memory>
#include <new>
#include <string>

#include "platform/com/Bstr.h"
#include "platform/com/ErrorInfo.h"

namespace {

using namespace typelib;

// Folds ASCII letters only; other characters have to match exactly. Both strings must be non-null.
bool SameName(const char16_t* a, const char16_t* b)
{
    const auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; };
    for (; *a && *b; ++a, ++b)
        if (lower(*a) != lower(*b))
            return false;
    // The loop stops at the shorter string's end, so both must be at their terminator: "Item"
    // against "Items" compares 0 with 's' and fails.
    return *a == *b;
}

// Looks at the last parameter alone, which is enough because Fits refuses a result flag anywhere
// earlier.
bool HasResult(const Function& f) { return !f.params.empty() && (f.params.back().flags & PARAMFLAG_FRETVAL); }
// The arguments a caller can pass: two arguments and a result are three params and give 2.
size_t InputCount(const Function& f) { return f.params.size() - (HasResult(f) ? 1 : 0); }

// The first byte after a block of type T, aligned for U.
template <typename U, typename T>
U* After(T* block, size_t count = 1)
{
    auto address = reinterpret_cast<uintptr_t>(block + count);
    // Rounds up to the next multiple of the alignment: with alignment 8, address 52 becomes 59 / 8
    // * 8 = 56, while 56 stays 56.
    address = (address + alignof(U) - 1) / alignof(U) * alignof(U);
    return reinterpret_cast<U*>(address);
}

// Overwrites v without clearing it, so v must not own anything yet. Afterwards the caller owns v
// and has to clear it, since a text default allocates a BSTR.
void SetDefault(const DefaultValue& value, VARIANT& v)
{
    VariantInit(&v);
    v.vt = value.type;
    switch (value.type) {
    case VT_I4:
        v.lVal = value.integer;
        break;
    case VT_R8:
        v.dblVal = value.real;
        break;
    case VT_BOOL:
        v.boolVal = value.integer ? VARIANT_TRUE : VARIANT_FALSE;
        break;
    case VT_BSTR:
        v.bstrVal = SysAllocString(value.text ? value.text : u"");
        break;
    default:
        // A type with no case above has stored no value, so the tag is taken back rather than left
        // describing one.
        v.vt = VT_EMPTY;
        break;
    }
}

// The value a missing optional argument takes, of the argument's type.
HRESULT DefaultArgument(const Param& param, VARIANT& out)
{
    VARIANT fallback;
    if (param.flags & PARAMFLAG_FHASDEFAULT)
        SetDefault(param.fallback, fallback);
    // The default may be declared in another type than the argument: an integer default of 5 for a
    // VT_R8 argument arrives as 5.0. The converted value stands on its own, so the fallback is
    // cleared whether or not the conversion worked.
    const HRESULT hr = VariantChangeType(&out, &fallback, 0, param.type);
    VariantClear(&fallback);
    return hr;
}

// An argument is missing when the caller gave none, or gave the customary VT_ERROR marker to skip
// a place in the middle of the list.
bool IsMissing(const VARIANT* argument) { return !argument || (argument->vt == VT_ERROR && argument->scode == DISP_E_PARAMNOTFOUND); }

class TypeLibrary;

// A view of one entry in the library's description. It is owned by the TypeLibrary and is not
// counted separately, so it must not be deleted through its interface or used once the library is
// gone.
class TypeInformation final : public ITypeInfo {
public:
    enum class Kind { Interface, Enumeration, CoClass };

    TypeInformation(TypeLibrary& library, UINT index, Kind kind, size_t position)
        : m_library(library), m_index(index), m_kind(kind), m_position(position)
    {
    }

    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        if (!object)
            return E_POINTER;
        if (riid == IID_IUnknown || riid == ITypeInfo::iid) {
            *object = static_cast<ITypeInfo*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override;
    ULONG Release() override;

    HRESULT GetTypeAttr(TYPEATTR** attributes) override;
    HRESULT GetTypeComp(ITypeComp** comp) override { return NotHere(comp); }
    HRESULT GetFuncDesc(UINT index, FUNCDESC** description) override;
    HRESULT GetVarDesc(UINT index, VARDESC** description) override;
    HRESULT GetNames(MEMBERID member, BSTR* names, UINT maxNames, UINT* count) override;
    HRESULT GetRefTypeOfImplType(UINT index, HREFTYPE* type) override;
    HRESULT GetImplTypeFlags(UINT index, INT* flags) override
    {
        if (!flags)
            return E_POINTER;
        *flags = 0;
        // Index 0 of a class is the one valid case, in step with the cImplTypes of 1 that
        // GetTypeAttr reports.
        return m_kind == Kind::CoClass && index == 0 ? S_OK : TYPE_E_ELEMENTNOTFOUND;
    }
    HRESULT GetIDsOfNames(LPOLESTR* names, UINT count, MEMBERID* ids) override;
    HRESULT Invoke(void* instance, MEMBERID member, WORD flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* exception, UINT* argumentError) override;
    HRESULT GetDocumentation(MEMBERID member, BSTR* name, BSTR* help, DWORD* helpContext, BSTR* helpFile) override;
    HRESULT GetDllEntry(MEMBERID, INVOKEKIND, BSTR* dll, BSTR* name, WORD*) override
    {
        if (dll)
            *dll = nullptr;
        if (name)
            *name = nullptr;
        return E_NOTIMPL;
    }
    HRESULT GetRefTypeInfo(HREFTYPE type, ITypeInfo** info) override;
    HRESULT AddressOfMember(MEMBERID, INVOKEKIND, void** address) override { return NotHere(address); }
    HRESULT CreateInstance(IUnknown*, REFIID, void** object) override { return NotHere(object); }
    HRESULT GetMops(MEMBERID, BSTR* mops) override { return NotHere(mops); }
    HRESULT GetContainingTypeLib(ITypeLib** library, UINT* index) override;
    void ReleaseTypeAttr(TYPEATTR* attributes) override { delete attributes; }
    void ReleaseFuncDesc(FUNCDESC* description) override;
    void ReleaseVarDesc(VARDESC* description) override;

private:
    // Clears the out pointer before refusing, so a caller that ignores the result does not go on
    // with a stale pointer.
    template <typename T>
    static HRESULT NotHere(T** out)
    {
        if (out)
            *out = nullptr;
        return E_NOTIMPL;
    }
    const Interface* AsInterface() const;
    const Enumeration* AsEnumeration() const;
    const CoClass* AsCoClass() const;
    const Function* FindFunction(MEMBERID member) const;
    HRESULT CollectArguments(const Function& f, const DISPPARAMS& params, std::vector<VARIANT>& arguments,
                             UINT* argumentError) const;

    // Enumeration members are numbered from this base.
    static constexpr MEMBERID kFirstConstant = 0x40000000;

    // A plain back reference, not a counted one: the library owns this object, and a counted
    // reference would keep the two alive for ever.
    TypeLibrary& m_library;
    // The index across the whole library, as GetTypeInfo takes it; m_position is the index within
    // one of its three lists.
    UINT m_index;
    Kind m_kind;
    size_t m_position; // within its kind's list
};

// Owns the description and all type infos, and carries the single reference count they share.
class TypeLibrary final : public ITypeLib {
public:
    explicit TypeLibrary(Library description) : m_description(std::move(description))
    {
        // The running index fixes the order interfaces, enumerations, classes. With 2 interfaces,
        // 1 enumeration and 1 class the interfaces get 0 and 1, the enumeration 2 and the class 3.
        // IndexOfInterface and GetTypeInfoOfGuid compute indexes from this order, so it cannot
        // change alone.
        UINT index = 0;
        for (size_t i = 0; i < m_description.interfaces.size(); ++i)
            m_infos.push_back(std::make_unique<TypeInformation>(*this, index++, TypeInformation::Kind::Interface, i));
        for (size_t i = 0; i < m_description.enumerations.size(); ++i)
            m_infos.push_back(std::make_unique<TypeInformation>(*this, index++, TypeInformation::Kind::Enumeration, i));
        for (size_t i = 0; i < m_description.classes.size(); ++i)
            m_infos.push_back(std::make_unique<TypeInformation>(*this, index++, TypeInformation::Kind::CoClass, i));
    }

    const Library& Description() const { return m_description; }
    // The pointer is borrowed; methods that hand it to a client add the reference themselves. An
    // index past the end gives null.
    TypeInformation* Info(size_t index) const { return index < m_infos.size() ? m_infos[index].get() : nullptr; }
    // The index of the interface's type info, or -1.
    int IndexOfInterface(REFIID iid) const
    {
        // The position in this list is also the type info's index, because interfaces come first.
        for (size_t i = 0; i < m_description.interfaces.size(); ++i)
            if (m_description.interfaces[i].iid == iid)
                return int(i);
        return -1;
    }

    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        if (!object)
            return E_POINTER;
        if (riid == IID_IUnknown || riid == ITypeLib::iid) {
            *object = static_cast<ITypeLib*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++m_count; }
    ULONG Release() override
    {
        // The new count is kept in a local because the member is gone after the delete.
        const ULONG left = --m_count;
        if (left == 0)
            delete this;
        return left;
    }

    UINT GetTypeInfoCount() override { return UINT(m_infos.size()); }
    HRESULT GetTypeInfo(UINT index, ITypeInfo** info) override
    {
        if (!info)
            return E_INVALIDARG;
        *info = Info(index);
        if (!*info)
            return TYPE_E_ELEMENTNOTFOUND;
        (*info)->AddRef();
        return S_OK;
    }
    HRESULT GetTypeInfoType(UINT index, TYPEKIND* kind) override
    {
        if (!kind)
            return E_INVALIDARG;
        TypeInformation* info = Info(index);
        if (!info)
            return TYPE_E_ELEMENTNOTFOUND;
        // Asking the info for its attributes keeps the mapping from Kind to TYPEKIND in one place,
        // at the price of a short-lived allocation that is given back below.
        TYPEATTR* attributes = nullptr;
        const HRESULT hr = info->GetTypeAttr(&attributes);
        if (SUCCEEDED(hr)) {
            *kind = attributes->typekind;
            info->ReleaseTypeAttr(attributes);
        }
        return hr;
    }
    HRESULT GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** info) override
    {
        if (!info)
            return E_INVALIDARG;
        *info = nullptr;
        // Interfaces are tried first and win over a class with the same GUID. Enumerations carry
        // no GUID in the description and cannot be found here.
        if (int i = IndexOfInterface(guid); i >= 0)
            *info = Info(size_t(i));
        // Classes stand behind the other two lists: with 2 interfaces and 1 enumeration, the first
        // class is info 2 + 1 + 0 = 3.
        for (size_t i = 0; !*info && i < m_description.classes.size(); ++i)
            if (m_description.classes[i].clsid == guid)
                *info = Info(m_description.interfaces.size() + m_description.enumerations.size() + i);
        if (!*info)
            return TYPE_E_ELEMENTNOTFOUND;
        (*info)->AddRef();
        return S_OK;
    }
    HRESULT GetLibAttr(TLIBATTR** attributes) override
    {
        if (!attributes)
            return E_INVALIDARG;
        *attributes = new (std::nothrow) TLIBATTR;
        if (!*attributes)
            return E_OUTOFMEMORY;
        (*attributes)->guid = m_description.libid;
        (*attributes)->lcid = m_description.locale;
        (*attributes)->wMajorVerNum = m_description.majorVersion;
        (*attributes)->wMinorVerNum = m_description.minorVersion;
        return S_OK;
    }
    HRESULT GetTypeComp(ITypeComp** comp) override
    {
        if (comp)
            *comp = nullptr;
        return E_NOTIMPL;
    }
    HRESULT GetDocumentation(INT index, BSTR* name, BSTR* help, DWORD* helpContext, BSTR* helpFile) override
    {
        if (index == -1) {
            if (name)
                *name = SysAllocString(m_description.name);
            if (help)
                *help = SysAllocString(m_description.help);
            if (helpContext)
                *helpContext = 0;
            if (helpFile)
                *helpFile = nullptr;
            return S_OK;
        }
        // Below -1 the cast gives a huge index, for which Info answers null.
        TypeInformation* info = Info(size_t(index));
        if (index < 0 || !info)
            return TYPE_E_ELEMENTNOTFOUND;
        return info->GetDocumentation(MEMBERID_NIL, name, help, helpContext, helpFile);
    }
    HRESULT IsName(LPOLESTR, ULONG, BOOL* found) override
    {
        if (found)
            *found = FALSE;
        return E_NOTIMPL;
    }
    HRESULT FindName(LPOLESTR, ULONG, ITypeInfo**, MEMBERID*, USHORT* found) override
    {
        if (found)
            *found = 0;
        return E_NOTIMPL;
    }
    void ReleaseTLibAttr(TLIBATTR* attributes) override { delete attributes; }

private:
    // Private, so that the object can end only through Release, not by a delete or a local
    // variable elsewhere.
    ~TypeLibrary() = default;

    // Starts at the creator's own reference, which CreateTypeLib passes on without another AddRef.
    std::atomic<ULONG> m_count{1};
    // The lists are copies, but names, help and default texts in them are bare pointers: those
    // strings must outlive the library.
    Library m_description;
    std::vector<std::unique_ptr<TypeInformation>> m_infos;
};

ULONG TypeInformation::AddRef() { return m_library.AddRef(); }
// This may destroy the library and with it this very object, so nothing here may touch a member
// after the call.
ULONG TypeInformation::Release() { return m_library.Release(); }

const Interface* TypeInformation::AsInterface() const
{
    // The kind has to be checked before the position is used, since the same position may exist in
    // another list and mean something else.
    return m_kind == Kind::Interface ? &m_library.Description().interfaces[m_position] : nullptr;
}
const Enumeration* TypeInformation::AsEnumeration() const
{
    return m_kind == Kind::Enumeration ? &m_library.Description().enumerations[m_position] : nullptr;
}
const CoClass* TypeInformation::AsCoClass() const
{
    return m_kind == Kind::CoClass ? &m_library.Description().classes[m_position] : nullptr;
}

// Gives null for enumerations and classes, which have no functions, and the first match should an
// id occur twice. The pointer is into the library's description and lasts as long as the library.
const Function* TypeInformation::FindFunction(MEMBERID member) const
{
    if (const Interface* face = AsInterface())
        for (const Function& f : face->functions)
            if (f.id == member)
                return &f;
    return nullptr;
}

HRESULT TypeInformation::GetTypeAttr(TYPEATTR** attributes)
{
    if (!attributes)
        return E_INVALIDARG;
    auto* made = new (std::nothrow) TYPEATTR;
    if (!made)
        return E_OUTOFMEMORY;
    const Library& library = m_library.Description();
    made->lcid = library.locale;
    made->wMajorVerNum = library.majorVersion;
    made->wMinorVerNum = library.minorVersion;
    if (const Interface* face = AsInterface()) {
        made->guid = face->iid;
        // Reported as a dispatch interface even when the flags say dual, because vtable slots are
        // not described.
        made->typekind = TKIND_DISPATCH;
        made->cFuncs = WORD(face->functions.size());
        made->wTypeFlags = face->flags;
    } else if (const Enumeration* enumeration = AsEnumeration()) {
        made->typekind = TKIND_ENUM;
        made->cVars = WORD(enumeration->constants.size());
    } else if (const CoClass* coclass = AsCoClass()) {
        made->guid = coclass->clsid;
        made->typekind = TKIND_COCLASS;
        made->cImplTypes = 1;
        made->wTypeFlags = TYPEFLAG_FCANCREATE;
    }
    *attributes = made;
    return S_OK;
}

HRESULT TypeInformation::GetFuncDesc(UINT index, FUNCDESC** description)
{
    if (!description)
        return E_INVALIDARG;
    *description = nullptr;
    const Interface* face = AsInterface();
    if (!face || index >= face->functions.size())
        return TYPE_E_ELEMENTNOTFOUND;
    const Function& f = face->functions[index];
    const size_t inputs = InputCount(f);
    // One block: the description, its arguments, and their defaults.
    const size_t bytes = sizeof(FUNCDESC) + alignof(ELEMDESC) + inputs * sizeof(ELEMDESC) + alignof(PARAMDESCEX) +
                         inputs * sizeof(PARAMDESCEX);
    // The size includes one full alignment for each of the two arrays, which covers the most that
    // After can skip when rounding up. A single block also means ReleaseFuncDesc has one thing to
    // free.
    auto* block = static_cast<unsigned char*>(::operator new(bytes, std::nothrow));
    if (!block)
        return E_OUTOFMEMORY;
    auto* made = new (block) FUNCDESC;
    auto* params = After<ELEMDESC>(made);
    auto* defaults = After<PARAMDESCEX>(params, inputs);
    made->memid = f.id;
    made->invkind = f.kind;
    made->cParams = SHORT(inputs);
    // The result is left out of the argument list and its count; its type goes to elemdescFunc
    // instead.
    made->lprgelemdescParam = inputs ? params : nullptr;
    made->elemdescFunc.tdesc.vt = HasResult(f) ? f.params.back().type : VT_VOID;
    for (size_t i = 0; i < inputs; ++i) {
        const Param& p = f.params[i];
        // The block is raw memory, so each element is constructed in place. This also sets
        // pparamdescex to null, by which ReleaseFuncDesc tells arguments without a default.
        auto* element = new (params + i) ELEMDESC;
        element->tdesc.vt = p.type;
        element->paramdesc.wParamFlags = p.flags;
        // Counts optional arguments that have no default. One built with typelib::Optional carries
        // both flags and so does not count.
        if ((p.flags & PARAMFLAG_FOPT) && !(p.flags & PARAMFLAG_FHASDEFAULT))
            ++made->cParamsOpt;
        if (p.flags & PARAMFLAG_FHASDEFAULT) {
            // Default slots are indexed like the arguments; a slot whose argument has no default
            // stays unconstructed and is not pointed to.
            auto* fallback = new (defaults + i) PARAMDESCEX;
            SetDefault(p.fallback, fallback->varDefaultValue);
            element->paramdesc.pparamdescex = fallback;
        }
    }
    *description = made;
    return S_OK;
}

void TypeInformation::ReleaseFuncDesc(FUNCDESC* description)
{
    if (!description)
        return;
    // The defaults may own strings, which must be freed while the block still exists. Without
    // arguments the array pointer is null, and the count of 0 keeps the loop from reading it.
    for (SHORT i = 0; i < description->cParams; ++i)
        if (PARAMDESCEX* fallback = description->lprgelemdescParam[i].paramdesc.pparamdescex)
            VariantClear(&fallback->varDefaultValue);
    ::operator delete(description);
}

HRESULT TypeInformation::GetVarDesc(UINT index, VARDESC** description)
{
    if (!description)
        return E_INVALIDARG;
    *description = nullptr;
    const Enumeration* enumeration = AsEnumeration();
    if (!enumeration || index >= enumeration->constants.size())
        return TYPE_E_ELEMENTNOTFOUND;
    // The constant's VARIANT lives behind the description in the same block, with room for its
    // alignment.
    auto* block = static_cast<unsigned char*>(::operator new(sizeof(VARDESC) + alignof(VARIANT) + sizeof(VARIANT), std::nothrow));
    if (!block)
        return E_OUTOFMEMORY;
    auto* made = new (block) VARDESC;
    auto* value = new (After<VARIANT>(made)) VARIANT;
    value->vt = VT_I4;
    value->lVal = enumeration->constants[index].value;
    // The id is derived from the position: the constant at index 3 gets 0x40000003. GetNames and
    // GetDocumentation subtract the base again.
    made->memid = kFirstConstant + MEMBERID(index);
    made->lpvarValue = value;
    made->elemdescVar.tdesc.vt = VT_I4;
    *description = made;
    return S_OK;
}

void TypeInformation::ReleaseVarDesc(VARDESC* description)
{
    // The value is a VT_I4 and owns nothing, so freeing the block is enough.
    if (description)
        ::operator delete(description);
}

HRESULT TypeInformation::GetNames(MEMBERID member, BSTR* names, UINT maxNames, UINT* count)
{
    if (!names || !count)
        return E_INVALIDARG;
    *count = 0;
    // Names are gathered before anything is written, so an unknown member leaves the caller's
    // array untouched.
    std::vector<const char16_t*> found;
    if (const Function* f = FindFunction(member)) {
        found.push_back(f->name);
        for (size_t i = 0; i < InputCount(*f); ++i)
            found.push_back(f->params[i].name);
    } else if (const Enumeration* enumeration = AsEnumeration()) {
        // Turns the id back into a position: 0x40000002 gives 2, while a small id such as 5 gives
        // a negative number and is refused below.
        const MEMBERID index = member - kFirstConstant;
        if (index >= 0 && size_t(index) < enumeration->constants.size())
            found.push_back(enumeration->constants[size_t(index)].name);
    }
    if (found.empty())
        return TYPE_E_ELEMENTNOTFOUND;
    // The count reports the names written, not those available: three names with maxNames 2 give 2
    // and still S_OK. The caller owns the strings.
    for (size_t i = 0; i < found.size() && i < maxNames; ++i)
        names[(*count)++] = SysAllocString(found[i]);
    return S_OK;
}

HRESULT TypeInformation::GetRefTypeOfImplType(UINT index, HREFTYPE* type)
{
    if (!type)
        return E_INVALIDARG;
    const CoClass* coclass = AsCoClass();
    if (!coclass || index != 0)
        return TYPE_E_ELEMENTNOTFOUND;
    // The reference handle is simply the interface's index in the library, which GetRefTypeInfo
    // turns back into its type info.
    const int face = m_library.IndexOfInterface(coclass->defaultInterface);
    if (face < 0)
        return TYPE_E_ELEMENTNOTFOUND;
    *type = HREFTYPE(face);
    return S_OK;
}

HRESULT TypeInformation::GetRefTypeInfo(HREFTYPE type, ITypeInfo** info)
{
    if (!info)
        return E_INVALIDARG;
    *info = type < m_library.Description().interfaces.size() ? m_library.Info(type) : nullptr;
    if (!*info)
        return TYPE_E_ELEMENTNOTFOUND;
    (*info)->AddRef();
    return S_OK;
}

HRESULT TypeInformation::GetIDsOfNames(LPOLESTR* names, UINT count, MEMBERID* ids)
{
    if (!names || !ids || count == 0)
        return E_INVALIDARG;
    // Set up front so that after a failure the caller can tell which names were not found.
    for (UINT i = 0; i < count; ++i)
        ids[i] = DISPID_UNKNOWN;
    const Function* found = nullptr;
    // The search runs to the end, so among names differing only in case the last one wins.
    if (const Interface* face = AsInterface())
        for (const Function& f : face->functions)
            if (names[0] && SameName(f.name, names[0]))
                found = &f;
    if (!found)
        return DISP_E_UNKNOWNNAME;
    ids[0] = found->id;
    HRESULT hr = S_OK;
    for (UINT i = 1; i < count; ++i) {
        // An argument's id is its position: for members declared (a, b), the name b gives 1.
        // CollectArguments reads named arguments by the same numbers. The result has no id.
        for (size_t p = 0; p < InputCount(*found); ++p)
            if (names[i] && SameName(found->params[p].name, names[i]))
                ids[i] = DISPID(p);
        // A miss does not end the loop; the remaining names still get their ids.
        if (ids[i] == DISPID_UNKNOWN)
            hr = DISP_E_UNKNOWNNAME;
    }
    return hr;
}

// Fills arguments with one converted value per declared input. On failure it may hold some
// converted values already, so the caller clears it in either case.
HRESULT TypeInformation::CollectArguments(const Function& f, const DISPPARAMS& params, std::vector<VARIANT>& arguments,
                                          UINT* argumentError) const
{
    const size_t inputs = InputCount(f);
    // Too few arguments are not an error yet; whether the missing ones may be left out is decided
    // per argument below.
    if (params.cArgs > inputs)
        return DISP_E_BADPARAMCOUNT;
    // The first test also keeps the unsigned subtraction for the positional count from wrapping
    // round.
    if (params.cNamedArgs > params.cArgs || (params.cArgs && !params.rgvarg) ||
        (params.cNamedArgs && !params.rgdispidNamedArgs))
        return E_INVALIDARG;
    // Which given argument stands for each declared one: positional ones come last to
    // first in rgvarg, after the named ones.
    std::vector<const VARIANT*> given(inputs, nullptr);
    // The place in rgvarg each input came from, needed because argumentError speaks of the
    // caller's order, not the declared one.
    std::vector<UINT> from(inputs, 0);
    const UINT positional = params.cArgs - params.cNamedArgs;
    // With cArgs 3 and one named argument there are 2 positional ones: rgvarg[2] is input 0,
    // rgvarg[1] is input 1, and rgvarg[0] is the named one.
    for (UINT i = 0; i < positional; ++i) {
        given[i] = &params.rgvarg[params.cArgs - 1 - i];
        from[i] = params.cArgs - 1 - i;
    }
    for (UINT k = 0; k < params.cNamedArgs; ++k) {
        const DISPID id = params.rgdispidNamedArgs[k];
        // Refuses an id outside the inputs, and one already filled by a positional or an earlier
        // named argument.
        if (id < 0 || size_t(id) >= inputs || given[size_t(id)]) {
            if (argumentError)
                *argumentError = k;
            return DISP_E_PARAMNOTFOUND;
        }
        given[size_t(id)] = &params.rgvarg[k];
        from[size_t(id)] = k;
    }
    arguments.assign(inputs, VARIANT());
    for (size_t i = 0; i < inputs; ++i) {
        const Param& p = f.params[i];
        HRESULT hr = S_OK;
        if (IsMissing(given[i]))
            hr = (p.flags & PARAMFLAG_FOPT) ? DefaultArgument(p, arguments[i]) : DISP_E_PARAMNOTOPTIONAL;
        else
            hr = VariantChangeType(&arguments[i], given[i], 0, p.type);
        if (FAILED(hr)) {
            // An argument left out entirely has no place in rgvarg, so argumentError is not
            // written. One passed as the missing marker does have a place.
            if (argumentError && given[i])
                *argumentError = from[i];
            return hr;
        }
    }
    return S_OK;
}

HRESULT TypeInformation::Invoke(void* instance, MEMBERID member, WORD flags, DISPPARAMS* params, VARIANT* result,
                                EXCEPINFO* exception, UINT* argumentError)
{
    if (!instance)
        return E_INVALIDARG;
    const Function* f = FindFunction(member);
    // Properties here are read-only: a get may come as a method call too.
    const WORD accepted = f && f->kind == INVOKE_PROPERTYGET ? WORD(DISPATCH_PROPERTYGET | DISPATCH_METHOD) : DISPATCH_METHOD;
    // A method needs DISPATCH_METHOD, a property either of the two get forms. A put flag refuses
    // the call even when combined with an accepted one.
    if (!f || !(flags & accepted) || (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)))
        return DISP_E_MEMBERNOTFOUND;
    // Stands in for a null params: a call without arguments.
    DISPPARAMS none;
    std::vector<VARIANT> arguments;
    HRESULT hr = S_OK;
    try {
        hr = CollectArguments(*f, params ? *params : none, arguments, argumentError);
    } catch (const std::bad_alloc&) {
        // An exception must not cross the COM interface, so running out of memory while collecting
        // becomes a result code.
        hr = E_OUTOFMEMORY;
    }
    if (SUCCEEDED(hr)) {
        // The result is initialised without being cleared, since the caller may pass raw memory.
        // It is not touched when the arguments already failed.
        if (result)
            VariantInit(result);
        TakeErrorDescription(); // words left by an earlier call are not this one's
        hr = f->call(instance, arguments.data(), HasResult(*f) ? f->params.back().type : VT_VOID, result);
        // Fetched straight after the call and on success too, so that the words do not linger for
        // a later one.
        const std::u16string why = TakeErrorDescription();
        if (FAILED(hr)) {
            if (exception) {
                *exception = EXCEPINFO();
                // The member's own failure code survives only here, because the return value
                // becomes DISP_E_EXCEPTION. The strings then belong to the caller.
                exception->scode = hr;
                exception->bstrSource = SysAllocString(m_library.Description().name);
                if (!why.empty())
                    exception->bstrDescription = SysAllocString(why.c_str());
            }
            hr = DISP_E_EXCEPTION;
        } else {
            // Other success codes, such as S_FALSE, are flattened to S_OK.
            hr = S_OK;
        }
    }
    // Reached after success and failure alike, which also frees what CollectArguments had
    // converted before it gave up.
    for (VARIANT& v : arguments)
        VariantClear(&v);
    return hr;
}

HRESULT TypeInformation::GetDocumentation(MEMBERID member, BSTR* name, BSTR* help, DWORD* helpContext, BSTR* helpFile)
{
    // Stays null when nothing matches, which is the test for an unknown member below. Enumeration
    // constants have no help text and keep the empty one.
    const char16_t* foundName = nullptr;
    const char16_t* foundHelp = u"";
    if (member == MEMBERID_NIL) {
        if (const Interface* face = AsInterface()) {
            foundName = face->name;
            foundHelp = face->help;
        } else if (const Enumeration* enumeration = AsEnumeration()) {
            foundName = enumeration->name;
            foundHelp = enumeration->help;
        } else if (const CoClass* coclass = AsCoClass()) {
            foundName = coclass->name;
            foundHelp = coclass->help;
        }
    } else if (const Function* f = FindFunction(member)) {
        foundName = f->name;
        foundHelp = f->help;
    } else if (const Enumeration* enumeration = AsEnumeration()) {
        const MEMBERID index = member - kFirstConstant;
        if (index >= 0 && size_t(index) < enumeration->constants.size())
            foundName = enumeration->constants[size_t(index)].name;
    }
    if (!foundName)
        return TYPE_E_ELEMENTNOTFOUND;
    if (name)
        *name = SysAllocString(foundName);
    if (help)
        *help = SysAllocString(foundHelp);
    if (helpContext)
        *helpContext = 0;
    if (helpFile)
        *helpFile = nullptr;
    return S_OK;
}

HRESULT TypeInformation::GetContainingTypeLib(ITypeLib** library, UINT* index)
{
    if (!library)
        return E_INVALIDARG;
    *library = &m_library;
    // The caller gets its own reference, and the index is the one that leads GetTypeInfo back to
    // this info.
    m_library.AddRef();
    if (index)
        *index = m_index;
    return S_OK;
}

// Checks once what the rest relies on without asking again: callable members, a result only in
// last place, and classes whose default interface exists.
bool Fits(const Library& description)
{
    for (const Interface& face : description.interfaces) {
        for (const Function& f : face.functions) {
            // Both counts include the result: a member with two arguments and a result has three
            // params and needs arity 3.
            if (!f.call || f.arity != f.params.size())
                return false;
            // Written as i + 1 < size so that an empty list does not wrap below zero. Results and
            // out arguments are barred from every place but the last.
            for (size_t i = 0; i + 1 < f.params.size(); ++i)
                if (f.params[i].flags & (PARAMFLAG_FOUT | PARAMFLAG_FRETVAL))
                    return false;
            // In last place an out argument is accepted only as the result, since Invoke has no
            // way to write back to a caller's argument.
            if (!f.params.empty() && (f.params.back().flags & PARAMFLAG_FOUT) &&
                !(f.params.back().flags & PARAMFLAG_FRETVAL))
                return false;
        }
    }
    for (const CoClass& coclass : description.classes) {
        // Without a match GetRefTypeOfImplType could not lead from the class to its interface.
        bool known = false;
        for (const Interface& face : description.interfaces)
            known = known || face.iid == coclass.defaultInterface;
        if (!known)
            return false;
    }
    return true;
}

} // namespace

HRESULT CreateTypeLib(const typelib::Library& description, ITypeLib** library)
{
    if (!library)
        return E_POINTER;
    *library = nullptr;
    // Checked before anything is built; *library is already null, so a refused description leaves
    // the caller with no object.
    if (!Fits(description))
        return E_INVALIDARG;
    // Copying the description and making the infos both allocate. If either throws, the parts
    // built so far are destroyed and *library stays null.
    try {
        *library = new TypeLibrary(description);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}
