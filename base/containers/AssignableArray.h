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

// What a sorted array needs of its element type: the order and the key. Specialised beside
// an element type whose order is not operator< or whose key is only part of the element.
template <typename T>
struct SetFunctions {
    static bool Less(const T& a, const T& b) { return a < b; }
    // Two elements of the same key are one entry of a set.
    static bool SameKey(const T& a, const T& b) { return !(a < b) && !(b < a); }
    // How a set entry takes the value of another of its key.
    static void Replace(T& stored, const T& value) { stored = value; }
};

// Kept in ascending order of Functions::Less by its own binary search and insertion, which
// ask nothing more of the order than that the array be sorted by it: no standard algorithm
// is run over it, so an order that is not transitive everywhere (such as the option records')
// leaves the array sorted pair by pair.
template <typename T, typename Functions = SetFunctions<T>>
class CSAssignableArray : public AssignableArrayBase<T> {
public:
    using AssignableArrayBase<T>::AssignableArrayBase;

    // The index of the last element not above key; 0 for an empty array or a key below the
    // first element.
    int32_t Search(const T& key) const
    {
        int32_t lo = 0;
        int32_t hi = this->Count() - 1;
        while (lo < hi) {
            const int32_t mid = lo + (hi - lo + 1) / 2;
            if (Functions::Less(key, (*this)[mid]))
                hi = mid - 1;
            else
                lo = mid;
        }
        return lo;
    }

    // Index of the element of key's key, -1 when absent.
    int32_t Find(const T& key) const
    {
        if (this->Count() == 0)
            return -1;
        const int32_t at = Search(key);
        return Functions::SameKey((*this)[at], key) ? at : -1;
    }

    // Inserts value at its sorted place, after the elements of its key.
    int32_t Add(const T& value)
    {
        const int32_t index = InsertionIndex(value);
        AssignableArrayBase<T>::InsertAt(index, value);
        return index;
    }

    // Replaces the element of value's key, or inserts value at its sorted place.
    int32_t Set(const T& value)
    {
        this->Unshare();
        if (this->Count() > 0) {
            const int32_t at = Search(value);
            if (Functions::SameKey((*this)[at], value)) {
                Functions::Replace(this->m_elements[at], value);
                return at;
            }
        }
        return Add(value);
    }

    bool RemoveAt(int32_t i) { return AssignableArrayBase<T>::RemoveAt(i); }

    // Empties the array; a block shared with other holders is left to them, and this one
    // gets an empty block of the same capacity.
    void Clear()
    {
        if (this->ShareCount() > 1) {
            T* fresh = AssignableArrayBase<T>::NewRep(this->Capacity(), this->Step());
            this->ReleaseRep();
            this->m_elements = fresh;
            return;
        }
        this->Truncate(0);
    }

private:
    int32_t InsertionIndex(const T& value) const
    {
        if (this->Count() == 0)
            return 0;
        const int32_t at = Search(value);
        if (at == 0 && !Functions::Less((*this)[0], value))
            return 0;
        return at + 1;
    }

    using AssignableArrayBase<T>::InsertAt;
    using AssignableArrayBase<T>::At;
};
