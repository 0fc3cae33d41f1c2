#pragma once
// Aggregated: the one way an object is built that can live inside an outer object.
//
//   class Thing : public Aggregated<IThing, ComInterface<IHandler, ISimpleHandler>> {
//   public:
//       explicit Thing(IUnknown* outer) : Aggregated(outer) {}
//   };
//   IUnknown* inner = (new Thing(outer))->InnerUnknown();   // handed to the outer object
//
// Every face's IUnknown delegates to the controlling unknown: the outer object's, or the
// object's own inner unknown when it stands alone. The inner (non-delegating) unknown counts
// the references and answers IUnknown with itself and the listed faces (as ComObject lists
// them) with a reference on the controlling unknown. A class that answers more replaces
// InnerInterface and asks the base for the rest.
//
// With Lifetime::Owned the object belongs to its C++ owner (a member of the outer object, or
// one on the stack): the count is kept only for balance and the last release deletes nothing.
#include "platform/com/ComObject.h"

namespace com_detail {

// The count while the object destroys itself: releases from its destructor never reach 0.
inline constexpr ULONG kDestroyingCount = 0x3FFFFFFF;

} // namespace com_detail

enum class Lifetime {
    Counted, // the inner unknown's last release deletes the object
    Owned,   // the C++ owner deletes it
};

template <typename... Entries>
class Aggregated : public com_detail::EntryOf<Entries>::Type... {
public:
    Aggregated(const Aggregated&) = delete;
    Aggregated& operator=(const Aggregated&) = delete;

    // The faces' IUnknown: the controlling unknown's.
    HRESULT QueryInterface(REFIID riid, void** object) override { return m_controlling->QueryInterface(riid, object); }
    ULONG AddRef() override { return m_controlling->AddRef(); }
    ULONG Release() override { return m_controlling->Release(); }

    // The non-delegating unknown, handed to the outer object.
    IUnknown* InnerUnknown() { return &m_inner; }
    IUnknown* Controlling() const { return m_controlling; }
    bool IsAggregated() const { return m_controlling != &m_inner; }

protected:
    explicit Aggregated(IUnknown* outer = nullptr, Lifetime lifetime = Lifetime::Counted)
        : m_inner(*this), m_controlling(outer ? outer : &m_inner), m_lifetime(lifetime)
    {
    }
    virtual ~Aggregated() = default;

    // The face the inner unknown hands out for riid (other than IUnknown), without a
    // reference; null for none.
    virtual void* InnerInterface(REFIID riid)
    {
        void* found = nullptr;
        ((found = Answer<Entries>(riid)) || ...);
        return found;
    }

private:
    class Inner final : public IUnknown {
    public:
        explicit Inner(Aggregated& owner) : m_owner(owner) {}
        HRESULT QueryInterface(REFIID riid, void** object) override
        {
            if (!object)
                return E_POINTER;
            if (riid == IUnknown::iid) {
                *object = static_cast<IUnknown*>(this);
                AddRef();
                return S_OK;
            }
            *object = m_owner.InnerInterface(riid);
            if (!*object)
                return E_NOINTERFACE;
            m_owner.m_controlling->AddRef();
            return S_OK;
        }
        ULONG AddRef() override { return ++m_count; }
        ULONG Release() override
        {
            if (m_count == 0)
                return 0;
            const ULONG left = --m_count;
            if (left == 0 && m_owner.m_lifetime == Lifetime::Counted) {
                m_count = com_detail::kDestroyingCount;
                delete &m_owner;
            }
            return left;
        }

    private:
        Aggregated& m_owner;
        ULONG m_count = 0;
    };

    template <typename Entry>
    void* Answer(REFIID riid)
    {
        using Type = typename com_detail::EntryOf<Entry>::Type;
        return com_detail::EntryOf<Entry>::Answers(riid) ? static_cast<Type*>(this) : nullptr;
    }

    Inner m_inner;
    IUnknown* m_controlling;
    Lifetime m_lifetime;
};
