#pragma once
// File types that documents can be saved as, and their enumerator.
#include "framework/interfaces/QuonLib.h"

struct IDocFileDescr : IUnknown {
    static constexpr IID iid = MakeGuid("7F944110-7C69-11D3-A6E1-005004D0F872");
    // Without the dot.
    virtual HRESULT GetExtension(IAutoKelString** extension) = 0;
    virtual HRESULT GetDescription(IAutoKelString** description) = 0;
    virtual HRESULT GetCapabilities(LONG* capabilities) = 0;
    virtual HRESULT GetFormatClassId(TQuonId* id) = 0;
    // The kinds of save the type serves: bit 0 whole documents, bit 1 selections.
    virtual HRESULT GetScopes(LONG* scopes) = 0;

protected:
    ~IDocFileDescr() = default;
};

struct IEnumDocFileDescr : IUnknown {
    static constexpr IID iid = MakeGuid("9589BA02-5F34-11D2-B3D7-008048E6CE18");
    virtual HRESULT Next(ULONG count, IDocFileDescr** elements, ULONG* fetched) = 0;
    virtual HRESULT Skip(ULONG count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumDocFileDescr** copy) = 0;

protected:
    ~IEnumDocFileDescr() = default;
};
