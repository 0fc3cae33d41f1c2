#pragma once
// Smart pointers of the library: interface holder, holder of non-atomic counted objects,
// the scope guard, and the single-threaded count of the system's COM classes.
#include <boost/function.hpp>

#include <cstdint>
#include <utility>

#include "platform/com/Unknown.h"

namespace Kel {

template <typename T>
class COMPtr {
public:
    COMPtr() = default;
    COMPtr(T* p) : m_p(p) // NOLINT: converts like the raw pointer it holds
    {
        if (m_p)
            m_p->AddRef();
    }
    COMPtr(const COMPtr& other) : COMPtr(other.m_p) {}
    COMPtr(COMPtr&& other) noexcept : m_p(std::exchange(other.m_p, nullptr)) {}
    ~COMPtr()
    {
        if (m_p)
            m_p->Release();
    }

    // The new pointer is AddRef'ed before the old one goes, so assigning an object its
    // own pointer keeps it alive.
    COMPtr& operator=(T* p)
    {
        if (p)
            p->AddRef();
        T* old = std::exchange(m_p, p);
        if (old)
            old->Release();
        return *this;
    }
    COMPtr& operator=(const COMPtr& other) { return *this = other.m_p; }
    COMPtr& operator=(COMPtr&& other) noexcept
    {
        if (this != &other) {
            T* old = std::exchange(m_p, std::exchange(other.m_p, nullptr));
            if (old)
                old->Release();
        }
        return *this;
    }

    // Releases and clears; returns the count the object reported (0 for none).
    ULONG Release()
    {
        T* old = std::exchange(m_p, nullptr);
        return old ? old->Release() : 0;
    }
    void Reset() { Release(); }
    // The address of the cleared pointer, for a COM out-parameter.
    T** ClearForOutput()
    {
        Release();
        return &m_p;
    }
    void** ClearForOutputVoid() { return reinterpret_cast<void**>(ClearForOutput()); }
    HRESULT CopyTo(T** out) const
    {
        if (!out)
            return E_POINTER;
        *out = m_p;
        if (m_p)
            m_p->AddRef();
        return S_OK;
    }
    // Takes over a reference the caller owns.
    void Attach(T* p)
    {
        T* old = std::exchange(m_p, p);
        if (old)
            old->Release();
    }
    T* Detach() { return std::exchange(m_p, nullptr); }

    T* get() const { return m_p; }
    T* operator->() const { return m_p; }
    T& operator*() const { return *m_p; }
    operator T*() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }

private:
    T* m_p = nullptr;
};

// The source's interface T, empty when there is no source or it lacks the interface. The
// source's own type is kept so that objects with several IUnknown bases need no cast.
template <typename T, typename Source>
COMPtr<T> Query(Source* source)
{
    COMPtr<T> result;
    if (source)
        source->QueryInterface(T::iid, result.ClearForOutputVoid());
    return result;
}

// The same, asked under another identifier than T's own (one table answering several).
template <typename T, typename Source>
COMPtr<T> Query(Source* source, REFIID riid)
{
    COMPtr<T> result;
    if (source)
        source->QueryInterface(riid, result.ClearForOutputVoid());
    return result;
}

// The plain, single-threaded AddRef of the system's COM classes.
class CComObjectRoot {
public:
    ULONG AddRef() { return static_cast<ULONG>(++m_refCount); }
    int32_t RefCountValue() const { return m_refCount; }

protected:
    int32_t m_refCount = 0;
};

} // namespace Kel

// Holds an object with a plain reference count: the object has a public int32_t
// `refCount` and a virtual `Delete()` that destroys it.
template <typename T>
class RefCountPtr {
public:
    RefCountPtr() = default;
    // Adopts one reference the caller already counted.
    explicit RefCountPtr(T* p) : m_p(p) {}
    RefCountPtr(const RefCountPtr& other) : m_p(other.m_p)
    {
        if (m_p)
            ++m_p->refCount;
    }
    RefCountPtr(RefCountPtr&& other) noexcept : m_p(std::exchange(other.m_p, nullptr)) {}
    ~RefCountPtr() { Release(); }
    RefCountPtr& operator=(const RefCountPtr& other)
    {
        if (other.m_p)
            ++other.m_p->refCount;
        Release();
        m_p = other.m_p;
        return *this;
    }
    RefCountPtr& operator=(RefCountPtr&& other) noexcept
    {
        if (this != &other) {
            Release();
            m_p = std::exchange(other.m_p, nullptr);
        }
        return *this;
    }

    void Release()
    {
        T* old = std::exchange(m_p, nullptr);
        if (old && --old->refCount == 0)
            old->Delete();
    }
    // For holders that always point at an object (a shared empty object stands for none).
    void ReleaseNonNull()
    {
        T* old = m_p;
        m_p = nullptr;
        if (--old->refCount == 0)
            old->Delete();
    }

    T* get() const { return m_p; }
    T* operator->() const { return m_p; }
    T& operator*() const { return *m_p; }
    explicit operator bool() const { return m_p != nullptr; }

private:
    T* m_p = nullptr;
};

// Calls its function when the scope is left, to undo a step when a block ends early.
// A guard without a function raises boost::bad_function_call when it runs.
class OnScopeExit {
public:
    OnScopeExit() = default;
    explicit OnScopeExit(boost::function<void()> action) : m_action(std::move(action)) {}
    OnScopeExit(const OnScopeExit&) = delete;
    OnScopeExit& operator=(const OnScopeExit&) = delete;
    ~OnScopeExit() noexcept(false)
    {
        boost::function<void()> action;
        action.swap(m_action);
        action();
    }

    void Set(boost::function<void()> action) { m_action = std::move(action); }
    // Keeps the step: nothing runs on exit.
    void Dismiss()
    {
        m_action = [] {};
    }

private:
    boost::function<void()> m_action;
};
