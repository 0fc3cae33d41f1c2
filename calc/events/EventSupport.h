#pragma once
// What the event enumerators share: copies through any face, and the one integer of their
// parameter texts, read and written in the classic locale.
#include <climits>
#include <cstdint>
#include <locale>
#include <sstream>
#include <string>

#include "base/errors/Errors.h"
#include "base/string/KelString.h"
#include "platform/com/HResult.h"

namespace EventEnums {

template <typename T, typename Face>
HRESULT CloneEnum(const T& self, Face** copy)
{
    if (!copy)
        return E_POINTER;
    *copy = nullptr;
    return Kel::GuardedCall([&] {
        *copy = new T(self);
        return S_OK;
    });
}

// The first integer of text into value; value stays as it was when there is none.
inline void ReadParamInteger(const Kel::String& text, int32_t& value)
{
    std::istringstream in(text.NarrowText());
    in.imbue(std::locale::classic());
    long long read = 0;
    if (in >> read)
        value = read > INT32_MAX ? INT32_MAX : read < INT32_MIN ? INT32_MIN : static_cast<int32_t>(read);
}

inline Kel::String IntegerParamText(int32_t value)
{
    return Kel::String(std::to_string(value).c_str());
}

} // namespace EventEnums
