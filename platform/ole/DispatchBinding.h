#pragma once
// Binding described members to C++ members, and IDispatch over a type info:
//
//   typelib::Method<&IThing::Resize>(7, u"Resize", {In(u"width", VT_I4), Optional(u"height", VT_I4,
//       DefaultInteger(-1)), Result(VT_BOOL)})
//   class Thing : public DispatchImpl<IThing, &ThingTypeInfo> { ... };
//
// A C++ member takes its arguments as LONG (or an enumeration), double, SHORT or
// VARIANT_BOOL, or BSTR (borrowed for the call), and its result last through a pointer to
// LONG, double, SHORT, VARIANT_BOOL, BSTR, IDispatch* or VARIANT (owned by the caller).
#include <tuple>
#include <type_traits>
#include <utility>

#include "platform/ole/TypeInfo.h"

namespace typelib {
namespace binding {

// An argument read from its converted VARIANT.
template <typename T>
struct Slot {
    static_assert(std::is_enum_v<T> || std::is_same_v<T, LONG> || std::is_same_v<T, double> ||
                      std::is_same_v<T, SHORT>,
                  "an argument is LONG, an enumeration, double, SHORT/VARIANT_BOOL or BSTR");
    explicit Slot(VARIANT* argument)
    {
        if constexpr (std::is_enum_v<T> || std::is_same_v<T, LONG>)
            value = static_cast<T>(argument->lVal);
        else if constexpr (std::is_same_v<T, double>)
            value = argument->dblVal;
        else
            value = argument->iVal;
    }
    T Pass() { return value; }
    void Finish(HRESULT, VARTYPE, VARIANT*) {}
    T value{};
};

template <>
struct Slot<BSTR> {
    explicit Slot(VARIANT* argument) : value(argument->bstrVal) {}
    BSTR Pass() { return value; }
    void Finish(HRESULT, VARTYPE, VARIANT*) {}
    BSTR value;
};

// The result: filled by the member, then handed to the caller's VARIANT or dropped.
template <typename T>
struct Slot<T*> {
    explicit Slot(VARIANT*) {}
    T* Pass() { return &value; }
    void Finish(HRESULT hr, VARTYPE type, VARIANT* result)
    {
        if (SUCCEEDED(hr) && result) {
            Store(type, *result);
            return;
        }
        Drop();
    }
    void Store(VARTYPE type, VARIANT& result)
    {
        if constexpr (std::is_same_v<T, LONG>) {
            result.vt = VT_I4;
            result.lVal = value;
        } else if constexpr (std::is_same_v<T, double>) {
            result.vt = type == VT_DATE ? VT_DATE : VT_R8;
            result.dblVal = value;
        } else if constexpr (std::is_same_v<T, SHORT>) {
            result.vt = type == VT_I2 ? VT_I2 : VT_BOOL;
            result.iVal = value;
        } else if constexpr (std::is_same_v<T, BSTR>) {
            result.vt = VT_BSTR;
            result.bstrVal = value;
        } else if constexpr (std::is_same_v<T, IDispatch*>) {
            result.vt = VT_DISPATCH;
            result.punkVal = value;
        } else {
            static_assert(std::is_same_v<T, VARIANT>, "a result is LONG, double, SHORT, BSTR, IDispatch* or VARIANT");
            result = value;
        }
    }
    void Drop()
    {
        if constexpr (std::is_same_v<T, BSTR>)
            SysFreeString(value);
        else if constexpr (std::is_same_v<T, IDispatch*>) {
            if (value)
                value->Release();
        } else if constexpr (std::is_same_v<T, VARIANT>)
            VariantClear(&value);
    }
    T value{};
};

template <typename Member>
struct MemberTraits;

template <typename C, typename... A>
struct MemberTraits<HRESULT (C::*)(A...)> {
    using Class = C;
    static constexpr size_t kArity = sizeof...(A);

    template <HRESULT (C::*M)(A...), size_t... I>
    // Members without arguments use neither the arguments nor the result.
    static HRESULT CallWith(void* instance, [[maybe_unused]] VARIANT* arguments, [[maybe_unused]] VARTYPE type,
                            [[maybe_unused]] VARIANT* result, std::index_sequence<I...>)
    {
        // Not "slots": the toolkit defines that name as a macro.
        std::tuple<Slot<A>...> held{Slot<A>(arguments + I)...};
        const HRESULT hr = (static_cast<C*>(instance)->*M)(std::get<I>(held).Pass()...);
        (std::get<I>(held).Finish(hr, type, result), ...);
        return hr;
    }
};

template <auto Member>
HRESULT Call(void* instance, VARIANT* arguments, VARTYPE type, VARIANT* result)
{
    using Traits = MemberTraits<decltype(Member)>;
    return Traits::template CallWith<Member>(instance, arguments, type, result,
                                             std::make_index_sequence<Traits::kArity>{});
}

} // namespace binding

// The description of a member called through the C++ member M of the interface. The
// instance Invoke is given is a pointer to that interface.
template <auto M>
Function Method(DISPID id, const char16_t* name, std::vector<Param> params, INVOKEKIND kind = INVOKE_FUNC,
                const char16_t* help = u"")
{
    Function f;
    f.id = id;
    f.name = name;
    f.kind = kind;
    f.params = std::move(params);
    f.call = &binding::Call<M>;
    f.arity = binding::MemberTraits<decltype(M)>::kArity;
    f.help = help;
    return f;
}

template <auto M>
Function Property(DISPID id, const char16_t* name, VARTYPE type, const char16_t* help = u"")
{
    return Method<M>(id, name, {Result(type)}, INVOKE_PROPERTYGET, help);
}

} // namespace typelib

// IDispatch of a dual interface, through the type info that TypeInfoOf gives (null when
// the library could not be made).
template <typename Interface, ITypeInfo* (*TypeInfoOf)()>
class DispatchImpl : public Interface {
public:
    HRESULT GetTypeInfoCount(UINT* count) override
    {
        if (!count)
            return E_INVALIDARG;
        *count = 1;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT index, LCID, ITypeInfo** info) override
    {
        if (!info)
            return E_POINTER;
        *info = nullptr;
        if (index != 0)
            return DISP_E_BADINDEX;
        ITypeInfo* found = TypeInfoOf();
        if (!found)
            return TYPE_E_ELEMENTNOTFOUND;
        found->AddRef();
        *info = found;
        return S_OK;
    }
    HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID, DISPID* ids) override
    {
        if (riid != IID_NULL)
            return DISP_E_UNKNOWNINTERFACE;
        ITypeInfo* found = TypeInfoOf();
        return found ? found->GetIDsOfNames(names, count, ids) : TYPE_E_ELEMENTNOTFOUND;
    }
    HRESULT Invoke(DISPID member, REFIID riid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* exception, UINT* argumentError) override
    {
        if (riid != IID_NULL)
            return DISP_E_UNKNOWNINTERFACE;
        ITypeInfo* found = TypeInfoOf();
        if (!found)
            return TYPE_E_ELEMENTNOTFOUND;
        return found->Invoke(static_cast<Interface*>(this), member, flags, params, result, exception, argumentError);
    }

protected:
    DispatchImpl() = default;
    ~DispatchImpl() = default;
};
