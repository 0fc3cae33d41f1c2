#pragma once
// Out-argument helpers of the data object's faces.
#include "base/containers/SmartPtr.h"
#include "base/string/KelString.h"
#include "framework/interfaces/AutoKelString.h"

namespace Kymar::datainfo {

// Stores the object with a reference; E_FAIL and null when there is none.
template <typename T>
HRESULT HandOut(T* object, T** out)
{
    if (!out)
        return E_POINTER;
    *out = object;
    if (!object)
        return E_FAIL;
    object->AddRef();
    return S_OK;
}

using Kel::HandOutText;

} // namespace Kymar::datainfo
