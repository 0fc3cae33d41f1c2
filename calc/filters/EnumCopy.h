#pragma once
// What the filter enumerators' sources share: a copy handed out through any of the faces a
// caller asks by, and parameter text read with the classic locale whatever the user's is.
#include <locale>
#include <sstream>

#include "base/errors/Errors.h"
#include "platform/com/HResult.h"
#include "base/string/KelString.h"

namespace CalcEnumFilter {

// A copy of self through the face asked for; null when it cannot be made.
template <typename T, typename Face>
HRESULT CloneInto(const T& self, Face** copy)
{
    if (!copy)
        return E_POINTER;
    *copy = nullptr;
    return Kel::GuardedCall([&] {
        *copy = new T(self);
        return S_OK;
    });
}

inline std::istringstream ClassicInput(const Kel::String& text)
{
    std::istringstream in(text.NarrowText());
    in.imbue(std::locale::classic());
    return in;
}

} // namespace CalcEnumFilter
