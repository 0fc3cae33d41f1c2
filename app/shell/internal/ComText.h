#pragma once
// Texts handed out through interfaces: the caller gets its own reference.
#include "base/string/KelString.h"

namespace Shell {

inline HRESULT HandOutText(const Kel::String& text, IAutoKelString** out)
{
    if (!out)
        return E_POINTER;
    *out = text.Interface();
    (*out)->AddRef();
    return S_OK;
}

} // namespace Shell
