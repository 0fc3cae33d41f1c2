#pragma once
// The base of representations shared with a plain (not interlocked) count between
// segments, copies and undo records. Holders change the count directly (RefCountPtr):
// taking a reference adds 1, dropping one subtracts 1 and calls Delete at 0. Before a
// holder changes a shared representation (count above 1) it takes a Clone of its own.
#include <cstdint>

#include "base/containers/SmartPtr.h"

class RefCount {
public:
    RefCount() = default;
    RefCount(const RefCount&) = delete;
    RefCount& operator=(const RefCount&) = delete;

    // A new representation with the same contents and count 1.
    virtual RefCount* Clone() const = 0;
    // A hook that does nothing.
    virtual RefCount* Self() { return this; }
    // Destroys and frees the representation.
    virtual void Delete() { delete this; }
    virtual ~RefCount() = default;

    int32_t refCount = 1;
};

// Copy on write: a representation shared with others is replaced by a clone of its own.
template <typename T>
void MakeUnique(RefCountPtr<T>& holder)
{
    if (holder && holder->refCount > 1)
        holder = RefCountPtr<T>(static_cast<T*>(holder->Clone()));
}
