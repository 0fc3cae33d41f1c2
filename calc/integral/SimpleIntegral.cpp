/*
 * Gives both Clone overrides one body: a copy-constructed Enum returned through whichever
 * interface was asked for, with E_POINTER for a null result pointer.
 */
#include "calc/integral/SimpleIntegral.h"

namespace SimpleIntegral {

namespace {

template <typename Face>
HRESULT CopyOf(const Enum& self, Face** copy)
{
    if (!copy)
        return E_POINTER;
    *copy = nullptr;
    return Kel::GuardedCall([&] {
        *copy = new Enum(self);
        return S_OK;
    });
}

} // namespace

HRESULT Enum::Clone(ICalcEnum** copy) { return CopyOf(*this, copy); }
HRESULT Enum::Clone(IEnumFloatEx** copy) { return CopyOf(*this, copy); }

} // namespace SimpleIntegral
