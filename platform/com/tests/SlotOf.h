#pragma once
// The slot of a virtual member in its class's table, for tests that check slot order. Read
// from the Itanium ABI's member-pointer form: a virtual member is 1 + its byte offset.
#include <cstdint>
#include <cstring>

template <typename Method>
int SlotOf(Method method)
{
    static_assert(sizeof(Method) == 2 * sizeof(uintptr_t));
    uintptr_t raw[2];
    std::memcpy(raw, &method, sizeof raw);
    return static_cast<int>((raw[0] - 1) / sizeof(void*));
}
