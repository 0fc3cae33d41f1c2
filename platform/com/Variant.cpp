/*
 * Initialises, clears and copies VARIANTs, which own their strings and interface references unless
 * VT_BYREF is set. Copying clears the destination first, copies the bits, then gives it a string
 * or reference of its own.
 */
#include "platform/com/Variant.h"

void VariantInit(VARIANT* v)
{
    if (!v)
        return;
    v->vt = VT_EMPTY;
    v->wReserved1 = v->wReserved2 = v->wReserved3 = 0;
    v->llVal = 0;
}

HRESULT VariantClear(VARIANT* v)
{
    if (!v)
        return E_INVALIDARG;
    // A by-reference value belongs to someone else, so it is forgotten without being freed.
    if (v->vt & VT_BYREF) {
        VariantInit(v);
        return S_OK;
    }
    switch (v->vt) {
    case VT_BSTR:
        SysFreeString(v->bstrVal);
        break;
    case VT_UNKNOWN:
    case VT_DISPATCH:
        if (v->punkVal)
            v->punkVal->Release();
        break;
    default:
        if (v->vt & VT_ARRAY)
            return DISP_E_BADVARTYPE;
        break;
    }
    VariantInit(v);
    return S_OK;
}

HRESULT VariantCopy(VARIANT* destination, const VARIANT* source)
{
    if (!destination || !source)
        return E_INVALIDARG;
    if (destination == source)
        return S_OK;
    // Tested before the clear, so a refused source leaves the destination as it was.
    if ((source->vt & VT_ARRAY) && !(source->vt & VT_BYREF))
        return DISP_E_BADVARTYPE;
    HRESULT hr = VariantClear(destination);
    if (FAILED(hr))
        return hr;
    *destination = *source;
    if (source->vt == VT_BSTR && source->bstrVal) {
        destination->bstrVal = SysAllocStringLen(source->bstrVal, SysStringLen(source->bstrVal));
        if (!destination->bstrVal) {
            // The destination still carries the source's type with a null string, so it is reset
            // to VT_EMPTY.
            VariantInit(destination);
            return E_OUTOFMEMORY;
        }
    } else if ((source->vt == VT_UNKNOWN || source->vt == VT_DISPATCH) && source->punkVal) {
        source->punkVal->AddRef();
    }
    return S_OK;
}
