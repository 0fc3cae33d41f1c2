#pragma once
// A first-in-first-out ring of interface pointers that holds one reference per entry.
// Push takes over the caller's reference; Pop and Clear release. The ring keeps one place
// free, so it holds at most capacity - 1 entries and grows (doubling) before it fills.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/com/Unknown.h"

namespace Kymar {

class QueueIUnknown {
public:
    QueueIUnknown() = default;
    QueueIUnknown(const QueueIUnknown& other) : m_capacity(other.m_capacity)
    {
        if (m_capacity == 0)
            return;
        m_buffer = std::make_unique<IUnknown*[]>(m_capacity);
        for (size_t i = 0, n = other.Count(); i < n; ++i) {
            IUnknown* entry = other.At(i);
            if (entry)
                entry->AddRef();
            m_buffer[m_write++] = entry;
        }
    }
    QueueIUnknown& operator=(const QueueIUnknown&) = delete;
    ~QueueIUnknown() { Clear(); }

    // Entries, not bytes.
    size_t Count() const { return m_capacity == 0 ? 0 : (m_write + m_capacity - m_read) & (m_capacity - 1); }
    bool Empty() const { return m_read == m_write; }
    size_t Capacity() const { return m_capacity; }
    // The i-th entry from the head (no reference added); i below Count().
    IUnknown* At(size_t i) const { return m_buffer[(m_read + i) & (m_capacity - 1)]; }
    IUnknown* Head() const { return Empty() ? nullptr : m_buffer[m_read]; }

    void Push(IUnknown* entry)
    {
        if (Count() + 1 >= m_capacity)
            Grow();
        m_buffer[m_write] = entry;
        m_write = (m_write + 1) & (m_capacity - 1);
    }
    // Releases the head entry; nothing when empty.
    void Pop()
    {
        if (Empty())
            return;
        IUnknown* head = m_buffer[m_read];
        m_buffer[m_read] = nullptr;
        m_read = (m_read + 1) & (m_capacity - 1);
        if (head)
            head->Release();
    }
    void Clear()
    {
        while (!Empty())
            Pop();
    }

private:
    void Grow()
    {
        const size_t capacity = m_capacity == 0 ? 4 : m_capacity * 2;
        auto buffer = std::make_unique<IUnknown*[]>(capacity);
        const size_t count = Count();
        for (size_t i = 0; i < count; ++i)
            buffer[i] = At(i);
        m_buffer = std::move(buffer);
        m_capacity = capacity;
        m_read = 0;
        m_write = count;
    }

    std::unique_ptr<IUnknown*[]> m_buffer;
    size_t m_read = 0;
    size_t m_write = 0;
    size_t m_capacity = 0; // a power of two, 0 without buffer
};

// The ring typed for one interface.
template <typename Interface>
class COMQueue : public QueueIUnknown {
public:
    void Push(Interface* entry) { QueueIUnknown::Push(entry); }
    Interface* Head() const { return static_cast<Interface*>(QueueIUnknown::Head()); }
    Interface* At(size_t i) const { return static_cast<Interface*>(QueueIUnknown::At(i)); }
};

} // namespace Kymar
