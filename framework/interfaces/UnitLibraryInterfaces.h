#pragma once
// The faces of unit names and of a document's unit library, as the host, its controls and
// the modules call them; slot order matters.
#include "framework/interfaces/AutoKelString.h"
#include "platform/com/Types.h"

struct IUnitName : IUnknown {
    static constexpr IID iid = MakeGuid("A1823AB0-984C-48A9-9281-AF4AC5F4075F");
    virtual HRESULT GetPrefixIndex(LONG* index) = 0;
    virtual HRESULT GetName(VARIANT_BOOL withPrefix, IAutoKelString** name) = 0;
    virtual HRESULT GetFlags(LONG* flags) = 0;
    virtual HRESULT SetPrefixIndex(LONG index) = 0;
    virtual HRESULT SetName(IAutoKelString* name) = 0;
    virtual HRESULT SetFlags(LONG flags) = 0;
    virtual HRESULT Clone(IUnitName** copy) = 0;

protected:
    ~IUnitName() = default;
};

struct IEnumIUnitName : IUnknown {
    static constexpr IID iid = MakeGuid("EF21797D-AC1D-4260-9FEF-6E12DD966919");
    virtual HRESULT Next(ULONG count, IUnitName** names, ULONG* fetched) = 0;
    virtual HRESULT Skip(ULONG count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumIUnitName** copy) = 0;

protected:
    ~IEnumIUnitName() = default;
};

// Every method but Clone takes a reserved first argument: callers pass 0.
struct IUnitLibrary : IUnknown {
    static constexpr IID iid = MakeGuid("9AC0CC02-D258-419C-A5A5-CAE02408475D");
    virtual HRESULT GetCount(LONG reserved, LONG* count) = 0;
    virtual HRESULT Enum(LONG reserved, IEnumIUnitName** names) = 0;
    virtual HRESULT Find(LONG reserved, IUnitName* name, LONG* index) = 0;
    virtual HRESULT GetAt(LONG reserved, LONG index, IUnitName** name) = 0;
    virtual HRESULT Add(LONG reserved, IUnitName* name, LONG* index) = 0;
    virtual HRESULT Remove(LONG reserved, IUnitName* name) = 0;
    virtual HRESULT Clear(LONG reserved) = 0;
    virtual HRESULT Clone(IUnitLibrary** copy) = 0;

protected:
    ~IUnitLibrary() = default;
};
