#pragma once
// Ends an operation begun on an interface on every path out of a block: when the
// guard is left it calls the interface's ending operation with the value it holds.
#include <cstdint>

#include "platform/com/HResult.h"

template <typename Interface, HRESULT (Interface::*End)(int32_t)>
class InterfaceCallGuard {
public:
    InterfaceCallGuard(Interface* target, int32_t value) : target_(target), value_(value) {}
    ~InterfaceCallGuard()
    {
        if (target_)
            (target_->*End)(value_);
    }
    InterfaceCallGuard(const InterfaceCallGuard&) = delete;
    InterfaceCallGuard& operator=(const InterfaceCallGuard&) = delete;

private:
    Interface* target_;
    int32_t value_;
};
