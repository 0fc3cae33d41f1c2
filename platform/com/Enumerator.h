#pragma once
// Enumerator: the one COM enumerator (Next, Skip, Reset, Clone) over a snapshot of items.
//
//   using EnumStat = Enumerator<IEnumSTATSTG, StatItem, StatCopy>;
//   *out = EnumStat::Create(std::move(items));
//
// Clones share the snapshot and start where the original stands. An owner that keeps
// changing the shared list gives a live enumerator: each call reads the list as it is.
// An owner passed to Create is held with a reference for as long as the enumerator and
// its clones live: it keeps the items alive (raw pointers it holds) or the list current.
// The copy policy says how an item becomes an element handed to the caller and how a
// handed-out element is undone when a later one fails:
//
//   struct Policy {
//       using Element = ...;                       // what Next writes
//       static HRESULT Copy(Element& out, const Item& item);
//       static void Destroy(Element& out);         // undoes a successful Copy
//       static constexpr HRESULT kBadPointer = E_POINTER;
//       static constexpr HRESULT kNoMemory = E_OUTOFMEMORY;
//       static constexpr bool kResets = true;      // optional: false answers Reset E_NOTIMPL
//   };
//
// PlainCopy copies values; InterfaceCopy hands out interface pointers with a reference each.
#include <algorithm>
#include <memory>
#include <new>
#include <vector>

#include "platform/com/ComObject.h"

template <typename T>
struct PlainCopy {
    using Element = T;
    static HRESULT Copy(Element& out, const T& item)
    {
        out = item;
        return S_OK;
    }
    static void Destroy(Element&) {}
    static constexpr HRESULT kBadPointer = E_POINTER;
    static constexpr HRESULT kNoMemory = E_OUTOFMEMORY;
};

// Items are held with a reference each (for instance Kel::COMPtr<I>, or raw pointers the
// snapshot's owner keeps alive); elements are I* with a reference of their own.
template <typename I>
struct InterfaceCopy {
    using Element = I*;
    template <typename Holder>
    static HRESULT Copy(Element& out, const Holder& item)
    {
        out = &*item;
        if (out)
            out->AddRef();
        return S_OK;
    }
    static HRESULT Copy(Element& out, I* item)
    {
        out = item;
        if (out)
            out->AddRef();
        return S_OK;
    }
    static void Destroy(Element& out)
    {
        if (out)
            out->Release();
        out = nullptr;
    }
    static constexpr HRESULT kBadPointer = E_POINTER;
    static constexpr HRESULT kNoMemory = E_OUTOFMEMORY;
};

namespace com_detail {

template <typename Policy>
constexpr bool ResetsOf()
{
    if constexpr (requires { Policy::kResets; })
        return Policy::kResets;
    else
        return true;
}

} // namespace com_detail

template <typename Interface, typename Item, typename Policy = PlainCopy<Item>>
class Enumerator final : public ComObject<Interface> {
public:
    using Element = typename Policy::Element;
    using Items = std::vector<Item>;

    // A new enumerator with one reference, or null when memory runs out.
    static Interface* Create(Items&& items, IUnknown* owner = nullptr)
    {
        try {
            return new Enumerator(std::make_shared<const Items>(std::move(items)), 0, owner);
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
    }
    // Copies the items (a failed copy also answers null).
    static Interface* Create(const Items& items, IUnknown* owner = nullptr)
    {
        try {
            return new Enumerator(std::make_shared<const Items>(items), 0, owner);
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
    }
    static Interface* Create(std::shared_ptr<const Items> items, size_t next = 0, IUnknown* owner = nullptr)
    {
        return new (std::nothrow) Enumerator(std::move(items), next, owner);
    }

    HRESULT Next(ULONG count, Element* elements, ULONG* fetched) override
    {
        if (fetched)
            *fetched = 0;
        if (!elements || (!fetched && count != 1))
            return Policy::kBadPointer;
        ULONG n = 0;
        while (n < count && m_next < m_items->size()) {
            const HRESULT hr = Policy::Copy(elements[n], (*m_items)[m_next]);
            if (FAILED(hr)) {
                for (ULONG k = 0; k < n; ++k)
                    Policy::Destroy(elements[k]);
                m_next -= n;
                return hr;
            }
            ++n;
            ++m_next;
        }
        if (fetched)
            *fetched = n;
        return n == count ? S_OK : S_FALSE;
    }
    HRESULT Skip(ULONG count) override
    {
        // The items may be a live list that has shrunk below the position.
        const size_t size = m_items->size();
        const size_t left = m_next < size ? size - m_next : 0;
        m_next += std::min<size_t>(count, left);
        return count <= left ? S_OK : S_FALSE;
    }
    HRESULT Reset() override
    {
        if constexpr (!com_detail::ResetsOf<Policy>()) {
            return E_NOTIMPL;
        } else {
            m_next = 0;
            return S_OK;
        }
    }
    HRESULT Clone(Interface** enumerator) override
    {
        if (!enumerator)
            return Policy::kBadPointer;
        *enumerator = Create(m_items, m_next, m_owner);
        return *enumerator ? S_OK : Policy::kNoMemory;
    }

    size_t Position() const { return m_next; }
    size_t Count() const { return m_items->size(); }

private:
    Enumerator(std::shared_ptr<const Items> items, size_t next, IUnknown* owner)
        : m_items(std::move(items)), m_next(next), m_owner(owner)
    {
        if (m_owner)
            m_owner->AddRef();
    }
    ~Enumerator() override
    {
        // The items go before the owner that may keep them alive.
        m_items.reset();
        if (m_owner)
            m_owner->Release();
    }

    std::shared_ptr<const Items> m_items;
    size_t m_next = 0;
    IUnknown* m_owner = nullptr;
};
