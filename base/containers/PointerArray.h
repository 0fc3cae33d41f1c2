#pragma once
// Growable arrays of pointers: untyped, owning, and interface arrays with or without
// references. Growth is linear by the step or geometric with the doubling flag.
#include <cstdint>

#include "platform/com/Unknown.h"

template <typename T>
class Array;

// The common base of the pointer arrays: capacity, block and count.
template <>
class Array<void*> {
public:
    Array() = default;
    Array(const Array&) = delete;
    Array& operator=(const Array&) = delete;
    ~Array() { delete[] m_items; }

    int32_t Count() const { return m_count; }
    int32_t Capacity() const { return m_capacity; }
    void* const* Items() const { return m_items; }

protected:
    int32_t m_capacity = 0;
    void** m_items = nullptr;
    int32_t m_count = 0;
};

class CArrayVoidP : public Array<void*> {
public:
    static constexpr int32_t kDefaultStep = 8;

    CArrayVoidP(int32_t capacity = 0, int32_t initialCount = 0, int32_t step = kDefaultStep, bool ownsItems = false,
                bool growByDoubling = false);
    virtual ~CArrayVoidP() = default;

    virtual void Reallocate(int32_t capacity);
    // Frees the items of [from, to); the derived arrays that own their items do it.
    virtual void DeleteItems(int32_t from, int32_t to) {}

    void Grow();
    void SetCountGrow(int32_t count);
    void SetCount(int32_t count);
    // Slot i, growing the array (and the count) when i lies beyond the end.
    void*& At(int32_t i);
    void* operator[](int32_t i) const { return m_items[i]; }
    int32_t Add(void* item);
    bool InsertAt(int32_t i, void* item);
    bool InsertRange(int32_t i, CArrayVoidP& other, int32_t from, int32_t to, bool take);
    bool RemoveRange(int32_t from, int32_t to, bool deleteItems);
    bool Remove(void* item);
    int32_t IndexOf(const void* item) const;
    bool IsEqual(const CArrayVoidP& other) const;

    int32_t Step() const { return m_step; }
    bool OwnsItems() const { return m_ownsItems; }
    bool GrowsByDoubling() const { return m_growByDoubling; }

protected:
    int32_t m_step = kDefaultStep;
    bool m_ownsItems = false;
    bool m_growByDoubling = false;
};

// Owned objects: deleted when removed with deletion, and when the array goes.
template <typename T>
class CIArray : public CArrayVoidP {
public:
    CIArray(int32_t capacity = 0, int32_t initialCount = 0, int32_t step = kDefaultStep, bool ownsItems = true,
            bool growByDoubling = false)
        : CArrayVoidP(capacity, initialCount, step, ownsItems, growByDoubling)
    {
    }
    ~CIArray() override
    {
        DeleteItems(0, m_count);
        m_count = 0;
    }

    void DeleteItems(int32_t from, int32_t to) override
    {
        if (!m_ownsItems)
            return;
        for (int32_t i = to - 1; i >= from; --i) {
            T* item = static_cast<T*>(m_items[i]);
            m_items[i] = nullptr;
            delete item;
        }
    }

    T* operator[](int32_t i) const { return static_cast<T*>(m_items[i]); }
    T*& At(int32_t i) { return reinterpret_cast<T*&>(CArrayVoidP::At(i)); }
    int32_t Add(T* item) { return CArrayVoidP::Add(item); }
    bool InsertAt(int32_t i, T* item) { return CArrayVoidP::InsertAt(i, item); }
    bool Remove(T* item) { return CArrayVoidP::Remove(item); }
};

// Interface pointers that hold one reference each.
class IUnknownArray : public CArrayVoidP {
public:
    IUnknownArray(int32_t capacity = 0, int32_t step = kDefaultStep, bool growByDoubling = false)
        : CArrayVoidP(capacity, 0, step, true, growByDoubling)
    {
    }
    // The same elements, each with a reference of its own.
    IUnknownArray(const IUnknownArray& other);
    IUnknownArray& operator=(const IUnknownArray&) = delete;
    ~IUnknownArray() override
    {
        DeleteItems(0, m_count);
        m_count = 0;
    }

    void DeleteItems(int32_t from, int32_t to) override;

    int32_t Add(IUnknown* item);
    void SetAt(int32_t i, IUnknown* item);
    // Releases the element and closes the gap; an index outside the array changes nothing.
    bool RemoveAt(int32_t i);
    // Inserts other's [from, to) at i, each with a reference added; with noReference the
    // references move over instead and other's slots are cleared.
    bool InsertRange(int32_t i, IUnknownArray& other, int32_t from, int32_t to, bool noReference);
};

template <typename T>
class InterfaceArray : public IUnknownArray {
public:
    using IUnknownArray::IUnknownArray;

    T* operator[](int32_t i) const { return static_cast<T*>(static_cast<IUnknown*>(m_items[i])); }
    int32_t Add(T* item) { return IUnknownArray::Add(item); }
    void SetAt(int32_t i, T* item) { IUnknownArray::SetAt(i, item); }
    bool Remove(T* item) { return CArrayVoidP::Remove(static_cast<IUnknown*>(item)); }
    int32_t IndexOf(const T* item) const { return CArrayVoidP::IndexOf(static_cast<const IUnknown*>(item)); }
};

// Interface pointers without references: the holder keeps its observers alive elsewhere.
template <typename T>
class WeakInterfaceArray : public CArrayVoidP {
public:
    WeakInterfaceArray(int32_t capacity = 0, int32_t initialCount = 0)
        : CArrayVoidP(capacity, initialCount, 0, false, true)
    {
    }

    T* operator[](int32_t i) const { return static_cast<T*>(static_cast<IUnknown*>(m_items[i])); }
    int32_t Add(T* item) { return CArrayVoidP::Add(static_cast<IUnknown*>(item)); }
    bool Remove(T* item) { return CArrayVoidP::Remove(static_cast<IUnknown*>(item)); }
    int32_t IndexOf(const T* item) const { return CArrayVoidP::IndexOf(static_cast<const IUnknown*>(item)); }
};
