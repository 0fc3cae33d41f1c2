#pragma once
// A per-segment cache: an array that grows when an index at or beyond its count is reached,
// every new entry a copy of the unset entry, and gives memory back when it is cut short.
#include <algorithm>
#include <cstdint>

#include "base/containers/ArrayCtor.h"

template <typename T>
class CArrayCtorAddOnAccess : public CArrayCtor<T> {
    using Base = CArrayCtor<T>;

public:
    explicit CArrayCtorAddOnAccess(T unset, int32_t capacity = 8, int32_t step = 8) : Base(step), m_unset(unset)
    {
        this->Reallocate(std::max(capacity, 0));
    }

    // The entry at index, the array grown to hold it; index must not be negative.
    T& Access(int32_t index)
    {
        if (index >= this->m_count)
            this->ResizeTo(index + 1, [this](int32_t) -> const T& { return m_unset; });
        return this->m_items[index];
    }

    // Keeps the first count entries; a short array frees half its capacity.
    void CutTo(int32_t count)
    {
        count = std::max(count, 0);
        if (count >= this->m_count)
            return;
        this->DestroyFrom(count);
        const int32_t half = this->m_capacity / 2;
        if (this->m_count < this->m_capacity / 4 && half >= this->m_step)
            this->Reallocate(half);
    }

    const T& Unset() const { return m_unset; }

private:
    T m_unset;
};
