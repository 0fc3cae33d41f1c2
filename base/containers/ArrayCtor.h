/*
 * Holds elements in one raw block: the first m_count slots contain live objects, and the rest up
 * to m_capacity is unbuilt memory. The base handles the block, copying and growth; CArrayCtor adds
 * and removes single elements, and the two classes after it resize through ResizeTo, differing in
 * how they make new elements. Growth moves the elements to a new block, so pointers, references
 * and iterators into the array hold only until then.
 */
#pragma once
// Growable arrays of records stored by value (doubles, 32-bit values, small records, strings).
#include <algorithm>
#include <cstdint>
#include <new>
#include <utility>

template <typename T>
class CArrayCtorBase {
public:
    static constexpr int32_t kDefaultStep = 8;

    CArrayCtorBase() = default;
    explicit CArrayCtorBase(int32_t step) : m_step(step > 0 ? step : kDefaultStep) {}
    CArrayCtorBase(const CArrayCtorBase& other) : m_step(other.m_step)
    {
        Reallocate(other.m_count);
        // m_count goes up only after an element is built, so it counts live objects at each step.
        // The block fits the source's count exactly, and an empty source gives no block.
        for (; m_count < other.m_count; ++m_count)
            new (m_items + m_count) T(other.m_items[m_count]);
    }
    CArrayCtorBase& operator=(const CArrayCtorBase& other)
    {
        if (this != &other) {
            // The copy is complete before anything here changes; the old elements go with it when
            // it leaves scope.
            CArrayCtorBase copy(other);
            Swap(copy);
        }
        return *this;
    }
    virtual ~CArrayCtorBase() { FreeStorage(); }

    // A new block of the given capacity; the elements are moved over.
    virtual void Reallocate(int32_t capacity)
    {
        // A capacity below the count is raised to it, so no element is dropped; zero on an empty
        // array frees the block.
        capacity = std::max(capacity, m_count);
        T* block = capacity > 0 ? static_cast<T*>(::operator new(sizeof(T) * static_cast<size_t>(capacity))) : nullptr;
        for (int32_t i = 0; i < m_count; ++i) {
            new (block + i) T(std::move(m_items[i]));
            m_items[i].~T();
        }
        ::operator delete(m_items);
        m_items = block;
        m_capacity = capacity;
    }

    void FreeStorage()
    {
        DestroyFrom(0);
        ::operator delete(m_items);
        m_items = nullptr;
        m_capacity = 0;
    }

    int32_t Count() const { return m_count; }
    int32_t Capacity() const { return m_capacity; }
    int32_t Step() const { return m_step; }
    bool IsEmpty() const { return m_count == 0; }
    T& operator[](int32_t i) { return m_items[i]; }
    const T& operator[](int32_t i) const { return m_items[i]; }
    T* begin() { return m_items; }
    T* end() { return m_items + m_count; }
    const T* begin() const { return m_items; }
    const T* end() const { return m_items + m_count; }

    void Swap(CArrayCtorBase& other) noexcept
    {
        std::swap(m_items, other.m_items);
        std::swap(m_capacity, other.m_capacity);
        std::swap(m_count, other.m_count);
        std::swap(m_step, other.m_step);
    }

protected:
    // Doubles the block, with the step as the least size: step 8 takes the capacity from 0 to 8,
    // 16, 32.
    void MakeRoomForOne()
    {
        if (m_count >= m_capacity)
            Reallocate(std::max(2 * m_capacity, m_step));
    }
    // Destroys the elements from the last one down to index from.
    void DestroyFrom(int32_t from)
    {
        while (m_count > from)
            m_items[--m_count].~T();
    }

    T* m_items = nullptr;
    int32_t m_capacity = 0;
    int32_t m_count = 0;
    int32_t m_step = kDefaultStep;
};

template <typename T>
class CArrayCtor : public CArrayCtorBase<T> {
    using Base = CArrayCtorBase<T>;

public:
    using Base::Base;

    int32_t Add(const T& value)
    {
        if (this->m_count >= this->m_capacity) {
            T copy(value); // value may live in the block that moves
            this->MakeRoomForOne();
            new (this->m_items + this->m_count) T(std::move(copy));
        } else {
            new (this->m_items + this->m_count) T(value);
        }
        // The result is the new count, so the new element is at the result minus one.
        return ++this->m_count;
    }
    int32_t Add(T&& value)
    {
        T moved(std::move(value));
        this->MakeRoomForOne();
        new (this->m_items + this->m_count) T(std::move(moved));
        return ++this->m_count;
    }
    bool InsertAt(int32_t i, T value)
    {
        if (i < 0 || i > this->m_count)
            return false;
        Add(std::move(value));
        // Add put the value last and the rotation brings it to i: [a, b, c] with x at 1 becomes
        // [a, b, c, x], then [a, x, b, c].
        std::rotate(this->m_items + i, this->m_items + this->m_count - 1, this->m_items + this->m_count);
        return true;
    }
    bool RemoveAt(int32_t i)
    {
        if (i < 0 || i >= this->m_count)
            return false;
        // The later elements are assigned one place down, which keeps their order; the last slot
        // is then surplus and is destroyed.
        std::move(this->m_items + i + 1, this->m_items + this->m_count, this->m_items + i);
        this->DestroyFrom(this->m_count - 1);
        return true;
    }
    // Keeps the block for reuse, unlike FreeStorage.
    void RemoveAll() { this->DestroyFrom(0); }

protected:
    // Makes the count n: the elements past n go, each new one is made as make(index).
    template <typename Make>
    void ResizeTo(int32_t n, Make&& make)
    {
        // Takes the next multiple of the step above n, or double the capacity if that is more:
        // step 8 and capacity 0 give 24 for n = 20 and 16 for n = 8.
        if (n > this->m_capacity)
            this->Reallocate(std::max(this->m_step * (n / this->m_step + 1), 2 * this->m_capacity));
        if (n < this->m_count)
            this->DestroyFrom(n);
        for (; this->m_count < n; ++this->m_count)
            new (this->m_items + this->m_count) T(make(this->m_count));
    }
};

// New elements of SetSize get a default value.
template <typename T>
class CArrayCtorInit : public CArrayCtor<T> {
public:
    explicit CArrayCtorInit(T defaultValue = T(), int32_t step = CArrayCtorBase<T>::kDefaultStep)
        : CArrayCtor<T>(step), m_default(std::move(defaultValue))
    {
    }
    void SetSize(int32_t n)
    {
        // Each new slot gets a copy of m_default; elements already there keep their values.
        this->ResizeTo(n, [this](int32_t) -> const T& { return m_default; });
    }

private:
    T m_default;
};

// New elements of SetSize are made from their index.
template <typename T>
class CArrayCtorIndexInit : public CArrayCtor<T> {
public:
    using MakeFn = T (*)(int32_t index);
    explicit CArrayCtorIndexInit(MakeFn make, int32_t step = CArrayCtorBase<T>::kDefaultStep)
        : CArrayCtor<T>(step), m_make(make)
    {
    }
    void SetSize(int32_t n) { this->ResizeTo(n, m_make); }

private:
    MakeFn m_make;
};
