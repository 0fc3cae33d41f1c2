/*
 * Tests the smart pointers, the scope guard and the interface query with small stand-alone objects
 * whose counts are public. Each test compares the count before and after a holder is copied,
 * assigned, cleared or destroyed, so an extra or lost reference shows up as a wrong number.
 */
#include "base/containers/SmartPtr.h"

#include <gtest/gtest.h>

#include <boost/function/function_base.hpp>

namespace {

// Counts its own destruction instead of freeing memory, so it can live on the stack and be
// examined afterwards. The counter pointer must be set before the last Release.
struct Object : IUnknown {
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override
    {
        if (--refs == 0)
            ++*destroyed;
        return refs;
    }
    ULONG refs = 1;
    int* destroyed;
};

TEST(COMPtr, SelfAssignmentKeepsTheObjectAlive)
{
    int destroyed = 0;
    Object o;
    o.destroyed = &destroyed;
    {
        Kel::COMPtr<Object> p(&o);
        o.Release(); // the holder's reference is now the only one
        EXPECT_EQ(o.refs, 1u);
        // The count goes 1, 2, 1. Releasing first would reach 0 and raise the destroyed counter.
        p = p.get();
        EXPECT_EQ(destroyed, 0);
        EXPECT_EQ(o.refs, 1u);

        Object* out = nullptr;
        EXPECT_EQ(p.CopyTo(&out), S_OK);
        EXPECT_EQ(out, &o);
        EXPECT_EQ(o.refs, 2u);
        out->Release();

        // Releases the last reference and leaves the slot null, so the holder's destructor has
        // nothing more to release.
        Object** slot = p.ClearForOutput();
        EXPECT_EQ(*slot, nullptr);
        EXPECT_EQ(destroyed, 1);
        EXPECT_EQ(p.CopyTo(nullptr), E_POINTER);
    }
    EXPECT_EQ(destroyed, 1);
}

// Starts at a count of 1, which the first RefCountPtr adopts without adding to it.
struct Rep {
    virtual ~Rep() = default;
    // The counter is reached through a pointer because the test reads it after the object is gone.
    virtual void Delete() { ++*deleted; delete this; }
    int32_t refCount = 1;
    int* deleted;
};

TEST(RefCountPtr, LastHolderDestroys)
{
    int deleted = 0;
    auto* rep = new Rep;
    rep->deleted = &deleted;
    {
        RefCountPtr<Rep> a(rep);
        RefCountPtr<Rep> b = a;
        EXPECT_EQ(rep->refCount, 2);
        // Both sides hold the same object: the count goes to 3, then back to 2.
        a = b;
        EXPECT_EQ(rep->refCount, 2);
        a.Release();
        EXPECT_EQ(deleted, 0);
        b.ReleaseNonNull();
        EXPECT_EQ(deleted, 1);
    }
    EXPECT_EQ(deleted, 1);
}

TEST(OnScopeExit, RunsOnceAndRaisesWithoutACallable)
{
    int calls = 0;
    {
        OnScopeExit guard([&] { ++calls; });
    }
    EXPECT_EQ(calls, 1);
    {
        OnScopeExit guard([&] { ++calls; });
        guard.Dismiss();
    }
    EXPECT_EQ(calls, 1);
    // The exception leaves through the guard's destructor, which works only because that is
    // declared noexcept(false).
    EXPECT_THROW({ OnScopeExit empty; }, boost::bad_function_call);
}

struct IFace : IUnknown {
    static constexpr IID iid = MakeGuid("5A1D0C3E-7B21-4C8E-9F10-2D3E4F506172");
};

// Answers two identifiers only, and adds a reference on success, which the COMPtr in Query then
// owns.
struct Faced : IFace {
    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        *object = nullptr;
        if (riid != IUnknown::iid && riid != IFace::iid)
            return E_NOINTERFACE;
        *object = static_cast<IFace*>(this);
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
    ULONG refs = 1;
};

TEST(Query, HoldsACountedFaceOrNothing)
{
    Faced o;
    {
        const Kel::COMPtr<IFace> face = Kel::Query<IFace>(&o);
        EXPECT_EQ(face.get(), &o);
        EXPECT_EQ(o.refs, 2u);
        // The temporary holder lives until the end of the statement, so the count is back at 2 on
        // the next line.
        EXPECT_EQ(Kel::Query<IUnknown>(&o, IFace::iid).get(), static_cast<IUnknown*>(&o));
        EXPECT_EQ(o.refs, 2u);
    }
    EXPECT_EQ(o.refs, 1u);
    // An interface the object does not answer gives an empty holder and leaves the count alone.
    EXPECT_FALSE(Kel::Query<IClassFactory>(&o));
    EXPECT_FALSE(Kel::Query<IFace>(static_cast<IUnknown*>(nullptr)));
    EXPECT_FALSE(Kel::Query<IUnknown>(static_cast<Faced*>(nullptr), IFace::iid));
    EXPECT_EQ(o.refs, 1u);
}

TEST(CComObjectRoot, AddRefIsAPlainIncrement)
{
    Kel::CComObjectRoot root;
    EXPECT_EQ(root.AddRef(), 1u);
    EXPECT_EQ(root.AddRef(), 2u);
}

} // namespace
