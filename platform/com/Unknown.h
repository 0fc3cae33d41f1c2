#pragma once
// IUnknown and IClassFactory. Interfaces are abstract classes whose virtual functions
// stand in slot order; each declares its identifier as `iid`, which uuidof<T>() reads.
#include "platform/com/Guid.h"
#include "platform/com/HResult.h"

#define STDMETHODCALLTYPE
#define STDMETHOD(name) virtual HRESULT name
#define STDMETHOD_(type, name) virtual type name
#define STDMETHODIMP HRESULT
#define STDMETHODIMP_(type) type

template <typename Interface>
constexpr const IID& uuidof()
{
    return Interface::iid;
}

struct IUnknown {
    static constexpr IID iid = MakeGuid("00000000-0000-0000-C000-000000000046");

    virtual HRESULT QueryInterface(REFIID riid, void** object) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

    // Typed form of QueryInterface.
    template <typename Interface>
    HRESULT QueryInterface(Interface** object)
    {
        return QueryInterface(uuidof<Interface>(), reinterpret_cast<void**>(object));
    }

protected:
    ~IUnknown() = default;
};

using LPUNKNOWN = IUnknown*;

inline constexpr IID IID_IUnknown = IUnknown::iid;

struct IClassFactory : IUnknown {
    static constexpr IID iid = MakeGuid("00000001-0000-0000-C000-000000000046");

    virtual HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) = 0;
    virtual HRESULT LockServer(BOOL lock) = 0;

protected:
    ~IClassFactory() = default;
};

inline constexpr IID IID_IClassFactory = IClassFactory::iid;
