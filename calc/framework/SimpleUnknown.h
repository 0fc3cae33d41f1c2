#pragma once
// The IUnknown of the calculation objects: one interlocked count for every face, the
// object deleted through its virtual destructor with the last release.
#include <atomic>

#include "platform/com/Unknown.h"

// While the object destroys itself: releases made by its destructor never reach 0 again.
inline constexpr ULONG kCalcDyingCount = 0xC0000001u;

template <typename I>
class SimpleUnknownImp1 : public I {
public:
    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        if (!object)
            return E_POINTER;
        if (riid == IUnknown::iid || riid == I::iid) {
            *object = static_cast<I*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override
    {
        const ULONG left = --m_refs;
        if (left == 0) {
            m_refs = kCalcDyingCount;
            delete this;
        }
        return left;
    }

protected:
    SimpleUnknownImp1() = default;
    SimpleUnknownImp1(const SimpleUnknownImp1&) : m_refs(1) {}
    SimpleUnknownImp1& operator=(const SimpleUnknownImp1&) = delete;
    virtual ~SimpleUnknownImp1() = default;

private:
    std::atomic<ULONG> m_refs{1};
};

// Two faces over the one count: IUnknown and I1 answer with the first, I2 with the second.
template <typename I1, typename I2>
class SimpleUnknownImp2 : public SimpleUnknownImp1<I1>, public I2 {
public:
    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        if (!object)
            return E_POINTER;
        if (riid == IUnknown::iid || riid == I1::iid)
            *object = static_cast<I1*>(this);
        else if (riid == I2::iid)
            *object = static_cast<I2*>(this);
        else {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return SimpleUnknownImp1<I1>::AddRef(); }
    ULONG Release() override { return SimpleUnknownImp1<I1>::Release(); }

protected:
    SimpleUnknownImp2() = default;
    SimpleUnknownImp2(const SimpleUnknownImp2& other) : SimpleUnknownImp1<I1>(other) {}
    ~SimpleUnknownImp2() override = default;
};
