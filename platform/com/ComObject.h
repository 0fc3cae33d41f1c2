#pragma once
// ComObject: the IUnknown of a heap object that answers a fixed list of interfaces,
// counts its references and deletes itself with the last one.
//
//   class Stream final : public ComObject<ComInterface<IStream, ISequentialStream>> { ... };
//
// The list names each interface the object answers; IUnknown answers with the first.
// ComInterface<I, Bases...> also answers the identifiers of interfaces I derives from;
// ComUnlisted<B> is a base class that QueryInterface does not hand out. ComObject counts
// with an interlocked count; SingleThreadComObject with a plain one, for objects that
// stay on one thread. The count starts at 1 unless the constructor is given another.
#include <atomic>

#include "platform/com/Unknown.h"

template <typename Interface, typename... Bases>
struct ComInterface {};

template <typename Base>
struct ComUnlisted {};

namespace com_detail {

template <typename Entry>
struct EntryOf {
    using Type = Entry;
    static bool Answers(REFIID riid) { return riid == Entry::iid; }
};

template <typename Interface, typename... Bases>
struct EntryOf<ComInterface<Interface, Bases...>> {
    using Type = Interface;
    static bool Answers(REFIID riid) { return riid == Interface::iid || ((riid == Bases::iid) || ...); }
};

template <typename Base>
struct EntryOf<ComUnlisted<Base>> {
    using Type = Base;
    static bool Answers(REFIID) { return false; }
};

template <typename Entry, typename... Rest>
struct FirstOf {
    using Type = typename EntryOf<Entry>::Type;
    static constexpr bool kListed = true;
};

template <typename Base, typename... Rest>
struct FirstOf<ComUnlisted<Base>, Rest...> {
    static constexpr bool kListed = false;
};

} // namespace com_detail

template <typename Count, typename... Entries>
class ComObjectBase : public com_detail::EntryOf<Entries>::Type... {
public:
    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        if (!object)
            return E_POINTER;
        *object = FindInterface(riid);
        if (!*object)
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override
    {
        const ULONG left = --refs_;
        if (left == 0)
            FinalRelease();
        return left;
    }

protected:
    explicit ComObjectBase(ULONG references = 1) : refs_(references) {}
    ComObjectBase(const ComObjectBase&) = delete;
    ComObjectBase& operator=(const ComObjectBase&) = delete;
    virtual ~ComObjectBase() = default;

    // What the last Release does; an object that must tidy up under a lock first replaces it.
    virtual void FinalRelease() { delete this; }

private:
    static_assert(com_detail::FirstOf<Entries...>::kListed, "IUnknown answers with the first entry: list it");
    using First = typename com_detail::FirstOf<Entries...>::Type;

    template <typename Entry>
    void* Answer(REFIID riid)
    {
        using Type = typename com_detail::EntryOf<Entry>::Type;
        return com_detail::EntryOf<Entry>::Answers(riid) ? static_cast<Type*>(this) : nullptr;
    }

    void* FindInterface(REFIID riid)
    {
        if (riid == IUnknown::iid)
            return static_cast<First*>(this);
        // The first entry that answers wins, as the list is written.
        void* found = nullptr;
        ((found = Answer<Entries>(riid)) || ...);
        return found;
    }

    Count refs_;
};

template <typename... Entries>
using ComObject = ComObjectBase<std::atomic<ULONG>, Entries...>;

template <typename... Entries>
using SingleThreadComObject = ComObjectBase<ULONG, Entries...>;
