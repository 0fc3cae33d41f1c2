/*
 * Keeps pointers in one contiguous block that is replaced by a larger one when full, growing by a
 * fixed step or by doubling. The untyped array moves only pointer values; disposing of items is
 * left to the virtual DeleteItems, which the interface array overrides to give up one reference
 * per slot. Slots between the count and the capacity are kept null, so At can extend the array
 * just by raising the count.
 */
#include "base/containers/PointerArray.h"

#include <algorithm>
#include <cstring>

CArrayVoidP::CArrayVoidP(int32_t capacity, int32_t initialCount, int32_t step, bool ownsItems, bool growByDoubling)
    : m_step(step), m_ownsItems(ownsItems), m_growByDoubling(growByDoubling)
{
    // A doubling array given step 0 gets 8, so that growth from capacity 0 has a size to start
    // with.
    if (m_growByDoubling && m_step == 0)
        m_step = kDefaultStep;
    if (m_step <= 0)
        m_step = 1; // a linear array without a step could never grow
    m_capacity = std::max<int32_t>(capacity, 0);
    m_items = new void*[m_capacity]();
    SetCountGrow(initialCount);
}

void CArrayVoidP::Reallocate(int32_t capacity)
{
    // Never below the count, so no stored pointer is lost. A slot reference obtained from At is
    // invalid after this.
    capacity = std::max(capacity, m_count);
    void** block = new void*[capacity]();
    if (m_count > 0)
        std::memcpy(block, m_items, sizeof(void*) * static_cast<size_t>(m_count));
    delete[] m_items;
    m_items = block;
    m_capacity = capacity;
}

void CArrayVoidP::Grow()
{
    // With step 8 and capacity 0, doubling gives 8, 16, 32; linear growth gives 8, 16, 24.
    Reallocate(m_growByDoubling ? std::max(2 * m_capacity, m_step) : m_capacity + m_step);
}

void CArrayVoidP::SetCountGrow(int32_t count)
{
    if (m_count >= count)
        return;
    if (m_capacity < count) {
        // The next multiple of the step above the count: with step 8, both 16 and 20 give 24.
        int32_t capacity = m_step * (count / m_step + 1);
        if (m_growByDoubling)
            capacity = std::max(capacity, 2 * m_capacity);
        Reallocate(capacity);
    }
    std::fill(m_items + m_count, m_items + count, nullptr);
    m_count = count;
}

void CArrayVoidP::SetCount(int32_t count)
{
    if (count < 0)
        count = 0;
    if (count >= m_count) {
        SetCountGrow(count);
        return;
    }
    DeleteItems(count, m_count);
    std::fill(m_items + count, m_items + m_count, nullptr);
    m_count = count;
    // Halves at most once per call: capacity 32 with step 8 and a count of 7 becomes 16. The step
    // test keeps the block from shrinking below one step.
    if (count < m_capacity / 4 && m_capacity / 2 >= m_step)
        Reallocate(m_capacity / 2);
}

void*& CArrayVoidP::At(int32_t i)
{
    if (i >= m_count) {
        if (i >= m_capacity) {
            int32_t capacity = i + m_step;
            if (m_growByDoubling)
                capacity = std::max(capacity, 2 * m_capacity);
            Reallocate(capacity);
        }
        // Skipped slots read as null: At(5) on a count of 2 makes the count 6, with slots 2 to 5
        // null.
        m_count = i + 1;
    }
    return m_items[i];
}

int32_t CArrayVoidP::Add(void* item)
{
    if (m_count >= m_capacity)
        Grow();
    m_items[m_count++] = item;
    return m_count;
}

bool CArrayVoidP::InsertAt(int32_t i, void* item)
{
    if (i < 0 || i > m_count)
        return false;
    if (m_count >= m_capacity)
        Grow();
    std::memmove(m_items + i + 1, m_items + i, sizeof(void*) * static_cast<size_t>(m_count - i));
    m_items[i] = item;
    ++m_count;
    return true;
}

bool CArrayVoidP::InsertRange(int32_t i, CArrayVoidP& other, int32_t from, int32_t to, bool take)
{
    to = std::min(to, other.m_count);
    if (i < 0 || i > m_count || from < 0 || from >= to)
        return false;
    const int32_t n = to - from;
    const int32_t needed = m_count + n;
    if (needed > m_capacity)
        Reallocate(std::max(needed, m_capacity + m_step));
    std::memmove(m_items + i + n, m_items + i, sizeof(void*) * static_cast<size_t>(m_count - i));
    std::memcpy(m_items + i, other.m_items + from, sizeof(void*) * static_cast<size_t>(n));
    m_count = needed;
    // The other array keeps its count but holds null in the moved slots, so it no longer disposes
    // of those items.
    if (take && m_ownsItems)
        std::fill(other.m_items + from, other.m_items + to, nullptr);
    return true;
}

bool CArrayVoidP::RemoveRange(int32_t from, int32_t to, bool deleteItems)
{
    to = std::min(to, m_count);
    if (from < 0 || from >= to)
        return false;
    if (m_ownsItems && deleteItems)
        DeleteItems(from, to);
    std::memmove(m_items + from, m_items + to, sizeof(void*) * static_cast<size_t>(m_count - to));
    const int32_t count = m_count - (to - from);
    std::fill(m_items + count, m_items + m_count, nullptr);
    m_count = count;
    return true;
}

bool CArrayVoidP::Remove(void* item)
{
    // Only the first match is removed, and DeleteItems is called for it if the array owns its
    // items.
    const int32_t i = IndexOf(item);
    return i >= 0 && RemoveRange(i, i + 1, true);
}

int32_t CArrayVoidP::IndexOf(const void* item) const
{
    for (int32_t i = 0; i < m_count; ++i)
        if (m_items[i] == item)
            return i;
    return -1;
}

bool CArrayVoidP::IsEqual(const CArrayVoidP& other) const
{
    return m_count == other.m_count &&
           std::equal(m_items, m_items + m_count, other.m_items);
}

void IUnknownArray::DeleteItems(int32_t from, int32_t to)
{
    for (int32_t i = to - 1; i >= from; --i) {
        auto* item = static_cast<IUnknown*>(m_items[i]);
        // Cleared before Release, which may destroy the object and run code that looks at this
        // array.
        m_items[i] = nullptr;
        if (item)
            item->Release();
    }
}

int32_t IUnknownArray::Add(IUnknown* item)
{
    if (item)
        item->AddRef();
    return CArrayVoidP::Add(item);
}

void IUnknownArray::SetAt(int32_t i, IUnknown* item)
{
    void*& slot = At(i);
    // The new reference is taken before the old one is given up: if item already sits in this slot
    // with its last reference, the reverse order would destroy it.
    if (item)
        item->AddRef();
    auto* old = static_cast<IUnknown*>(slot);
    slot = item;
    if (old)
        old->Release();
}

IUnknownArray::IUnknownArray(const IUnknownArray& other)
    : CArrayVoidP(other.m_capacity, 0, other.m_step, true, other.m_growByDoubling)
{
    // This class's Add gives each copied pointer a reference of its own, which a plain copy of the
    // block would not.
    for (int32_t i = 0; i < other.m_count; ++i)
        Add(static_cast<IUnknown*>(other.m_items[i]));
}

bool IUnknownArray::RemoveAt(int32_t i)
{
    return i >= 0 && i < m_count && RemoveRange(i, i + 1, true);
}

bool IUnknownArray::InsertRange(int32_t i, IUnknownArray& other, int32_t from, int32_t to, bool noReference)
{
    // The base clamps only its own copy of the bound, and the loop below needs the number of slots
    // really inserted.
    to = std::min(to, other.m_count);
    if (!CArrayVoidP::InsertRange(i, other, from, to, noReference))
        return false;
    if (!noReference)
        for (int32_t k = i; k < i + (to - from); ++k)
            if (auto* item = static_cast<IUnknown*>(m_items[k]))
                item->AddRef();
    return true;
}
