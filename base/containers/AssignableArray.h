#pragma once
// Arrays of records shared copy-on-write between holders. The holder is one pointer to the
// elements of a block whose header holds four 32-bit words: reference count, capacity,
// count and grow step. The count is a plain integer: all holders of a block live on the
// user-interface thread.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <new>
#include <type_traits>
#include <utility>

#include "platform/com/HResult.h"

template <typename T>
class AssignableArrayBase {
public:
    static constexpr int32_t kDefaultStep = 8;

    explicit AssignableArrayBase(int32_t capacity = 0, int32_t step = kDefaultStep)
    {
        m_elements = NewRep(std::max(capacity, 0), step > 0 ? step : kDefaultStep);
    }
    AssignableArrayBase(const AssignableArrayBase& other) : m_elements(other.m_elements) { ++Rep()->refCount; }
    AssignableArrayBase& operator=(const AssignableArrayBase& other)
    {
        if (m_elements != other.m_elements) {
            ReleaseRep();
            m_elements = other.m_elements;
            ++Rep()->refCount;
        }
        return *this;
    }
    virtual ~AssignableArrayBase() { ReleaseRep(); }

    int32_t Count() const { return Rep()->count; }
    int32_t Capacity() const { return Rep()->capacity; }
    int32_t Step() const { return Rep()->step; }
    int32_t ShareCount() const { return Rep()->refCount; }
    bool SharesBlockWith(const AssignableArrayBase& other) const { return m_elements == other.m_elements; }

    const T& operator[](int32_t i) const { return m_elements[i]; }
    const T* begin() const { return m_elements; }
    const T* end() const { return m_elements + Count(); }

    // Write access: the block is made private first.
    T& At(int32_t i)
    {
        Unshare();
        return m_elements[i];
    }
    void Set(int32_t i, const T& value) { At(i) = value; }

    int32_t Add(const T& value)
    {
        T copy(value);
        Unshare();
        if (Rep()->count >= Rep()->capacity)
            SetCapacity(std::max(2 * Rep()->capacity, Rep()->step));
        new (m_elements + Rep()->count) T(std::move(copy));
        return ++Rep()->count;
    }
    bool InsertAt(int32_t i, const T& value)
    {
        if (i < 0 || i > Count())
            return false;
        Add(value);
        std::rotate(m_elements + i, m_elements + Rep()->count - 1, m_elements + Rep()->count);
        return true;
    }
    bool RemoveAt(int32_t i)
    {
        if (i < 0 || i >= Count())
            return false;
        Unshare();
        std::move(m_elements + i + 1, m_elements + Rep()->count, m_elements + i);
        m_elements[--Rep()->count].~T();
        return true;
    }
    // Shrinks the count; growing goes through the Init variants' SetSize.
    void Truncate(int32_t n)
    {
        if (n < 0 || n >= Count())
            return;
        Unshare();
        while (Rep()->count > n)
            m_elements[--Rep()->count].~T();
    }
    void RemoveAll() { Truncate(0); }

    // A private block of capacity n (never below the count).
    void SetCapacity(int32_t n)
    {
        Header* old = Rep();
        n = std::max(n, old->count);
        T* elements = NewRep(n, old->step);
        Header* fresh = HeaderOf(elements);
        if (old->refCount == 1) {
            for (int32_t i = 0; i < old->count; ++i) {
                new (elements + i) T(std::move(m_elements[i]));
                m_elements[i].~T();
            }
            fresh->count = old->count;
            old->count = 0;
        } else {
            CopyElements(elements);
        }
        ReleaseRep();
        m_elements = elements;
    }

    // Makes the block private: a shared block is cloned with the same capacity.
    void Unshare()
    {
        if (Rep()->refCount > 1)
            CloneRep();
    }

    // Fills the free part of the block from a reader, growing while each read fills all
    // that was asked. reader(void* buffer, uint32_t bytes, uint32_t* got) returns HRESULT.
    template <typename Reader>
    HRESULT ReadFrom(Reader&& reader)
    {
        static_assert(std::is_trivially_copyable_v<T>, "only plain elements are read as bytes");
        for (;;) {
            if (Rep()->count >= Rep()->capacity)
                SetCapacity(std::max(2 * Rep()->capacity, Rep()->step));
            Unshare();
            const uint32_t free = static_cast<uint32_t>(Rep()->capacity - Rep()->count);
            const uint32_t asked = free * static_cast<uint32_t>(sizeof(T));
            uint32_t got = 0;
            const HRESULT hr = reader(static_cast<void*>(m_elements + Rep()->count), asked, &got);
            got = std::min(got, asked);
            Rep()->count += static_cast<int32_t>(got / sizeof(T));
            if (FAILED(hr))
                return hr;
            if (got < asked)
                return S_OK;
        }
    }

protected:
    struct Header {
        int32_t refCount;
        int32_t capacity;
        int32_t count;
        int32_t step;
    };
    static_assert(sizeof(Header) == 16);
    static_assert(alignof(T) <= sizeof(Header), "elements follow the 16-byte header");

    static Header* HeaderOf(T* elements) { return reinterpret_cast<Header*>(elements) - 1; }
    Header* Rep() const { return HeaderOf(m_elements); }

    static T* NewRep(int32_t capacity, int32_t step)
    {
        // Room for one element even at capacity 0, so that the element area is never past the
        // end of the block (the header alone would leave the first element outside it).
        const size_t room = static_cast<size_t>(std::max(capacity, int32_t{1}));
        void* block = ::operator new(sizeof(Header) + sizeof(T) * room);
        auto* header = new (block) Header{1, capacity, 0, step};
        return reinterpret_cast<T*>(header + 1);
    }

    // Copies the elements into a fresh block's elements (count 0 there).
    void CopyElements(T* elements) const
    {
        Header* fresh = HeaderOf(elements);
        for (int32_t i = 0; i < Rep()->count; ++i) {
            new (elements + i) T(m_elements[i]);
            fresh->count = i + 1;
        }
    }

    void CloneRep()
    {
        T* elements = NewRep(Rep()->capacity, Rep()->step);
        CopyElements(elements);
        ReleaseRep();
        m_elements = elements;
    }

    // Grows the count to n (never shrinks it), each new element made as make(index).
    template <typename Make>
    void GrowTo(int32_t n, Make&& make)
    {
        Header* rep = Rep();
        if (rep->count >= n)
            return;
        if (rep->capacity < n)
            SetCapacity(std::max(rep->step * (n / rep->step + 1), 2 * rep->capacity));
        else
            Unshare();
        while (Rep()->count < n) {
            const int32_t i = Rep()->count;
            new (m_elements + i) T(make(i));
            ++Rep()->count;
        }
    }

    void ReleaseRep()
    {
        Header* header = Rep();
        if (--header->refCount > 0)
            return;
        while (header->count > 0)
            m_elements[--header->count].~T();
        header->~Header();
        ::operator delete(static_cast<void*>(header));
    }

    T* m_elements = nullptr;
};

template <typename T>
class AssignableArray : public AssignableArrayBase<T> {
public:
    using AssignableArrayBase<T>::AssignableArrayBase;
};

// The value new elements get in AssignableArrayInit<T>; specialised beside the element type.
template <typename T>
struct AssignableArrayDefault {
    static T Value() { return T(); }
};

template <typename T>
class AssignableArrayInit : public AssignableArrayBase<T> {
public:
    using AssignableArrayBase<T>::AssignableArrayBase;

    virtual void SetSize(int32_t n)
    {
        this->GrowTo(n, [](int32_t) { return AssignableArrayDefault<T>::Value(); });
    }
};

template <typename T>
class AssignableArrayIndexInit : public AssignableArrayBase<T> {
public:
    using MakeFn = T (*)(int32_t index);
    explicit AssignableArrayIndexInit(MakeFn make, int32_t capacity = 0,
                                      int32_t step = AssignableArrayBase<T>::kDefaultStep)
        : AssignableArrayBase<T>(capacity, step), m_make(make)
    {
    }

    virtual void SetSize(int32_t n) { this->GrowTo(n, m_make); }

private:
    MakeFn m_make;
};

// Kept in ascending order of Less; Add places each element after its equals.
template <typename T, typename Less = std::less<T>>
class CSAssignableArray : public AssignableArrayBase<T> {
public:
    using AssignableArrayBase<T>::AssignableArrayBase;

    int32_t Add(const T& value)
    {
        const T* at = std::upper_bound(this->begin(), this->end(), value, Less());
        const auto index = static_cast<int32_t>(at - this->begin());
        AssignableArrayBase<T>::InsertAt(index, value);
        return index;
    }
    // Index of an element equal to value, -1 when absent.
    int32_t Find(const T& value) const
    {
        const T* at = std::lower_bound(this->begin(), this->end(), value, Less());
        if (at == this->end() || Less()(value, *at))
            return -1;
        return static_cast<int32_t>(at - this->begin());
    }

private:
    using AssignableArrayBase<T>::InsertAt;
    using AssignableArrayBase<T>::Set;
    using AssignableArrayBase<T>::At;
};
