/*
 * Checks how a part built on Aggregated splits its identity: references taken through a face land
 * on the outer object, while those on the inner unknown decide how long the part lives. Part is
 * built with an outer object, without one and as an owned local, and reports its destruction
 * through an int that the test holds. Outer's public count shows where each AddRef and Release
 * went.
 */
#include "platform/com/Aggregation.h"

#include <gtest/gtest.h>

namespace {

struct IValue : IUnknown {
    static constexpr IID iid = MakeGuid("2C3D4E5F-0000-4000-8000-000000000001");
    virtual int Value() = 0;
};
struct IExtra : IUnknown {
    static constexpr IID iid = MakeGuid("2C3D4E5F-0000-4000-8000-000000000002");
    virtual int Extra() = 0;
};

// An outer object that counts what reaches it.
struct Outer final : IUnknown {
    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        ++m_queries;
        *object = riid == IUnknown::iid ? this : nullptr;
        // The comma expression takes the reference before it yields S_OK, so a caller that gets a
        // pointer owes one Release.
        return *object ? (AddRef(), S_OK) : E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++m_count; }
    // Only counts. The test keeps this object on the stack, so no count may lead to a delete.
    ULONG Release() override { return --m_count; }
    ULONG m_count = 1;
    int m_queries = 0;
};

// Answers IExtra beside its listed face; its destructor releases itself once more, as an
// object does whose members hold it.
class Part final : public Aggregated<IValue> {
public:
    Part(IUnknown* outer, int& deleted, Lifetime lifetime = Lifetime::Counted)
        : Aggregated(outer, lifetime), m_deleted(deleted)
    {
    }
    ~Part() override
    {
        // Moves the count up and down again in the middle of destruction. If that second drop
        // started another delete, m_deleted would rise more than once.
        AddRef();
        Release();
        ++m_deleted;
    }
    int Value() override { return 7; }

    // A second face held as a member. It has no count of its own and forwards to the part, so its
    // references end up where those of IValue do.
    struct ExtraFace final : IExtra {
        explicit ExtraFace(Part& part) : m_part(part) {}
        HRESULT QueryInterface(REFIID riid, void** object) override { return m_part.QueryInterface(riid, object); }
        ULONG AddRef() override { return m_part.AddRef(); }
        ULONG Release() override { return m_part.Release(); }
        int Extra() override { return 8; }
        Part& m_part;
    };

protected:
    void* InnerInterface(REFIID riid) override
    {
        // The cast to IExtra* comes before the conversion to void*, so the address is the one
        // callers may read back as an IExtra. Other ids go to the base, which knows the listed
        // IValue.
        return riid == IExtra::iid ? static_cast<IExtra*>(&m_extra) : Aggregated::InnerInterface(riid);
    }

private:
    int& m_deleted;
    ExtraFace m_extra{*this};
};

TEST(Aggregated, FacesDelegateToTheOuterObjectAndTheInnerUnknownOwnsThePart)
{
    Outer outer;
    int deleted = 0;
    IUnknown* inner = (new Part(&outer, deleted))->InnerUnknown();
    // A new part starts at a count of zero, so this is the creator's reference, and the last
    // inner->Release gives it back.
    inner->AddRef();

    IUnknown* self = nullptr;
    ASSERT_EQ(inner->QueryInterface(IUnknown::iid, reinterpret_cast<void**>(&self)), S_OK);
    EXPECT_EQ(self, inner) << "the inner unknown answers IUnknown with itself";
    self->Release();

    IValue* value = nullptr;
    ASSERT_EQ(inner->QueryInterface(IValue::iid, reinterpret_cast<void**>(&value)), S_OK);
    EXPECT_EQ(outer.m_count, 2u) << "a face handed out holds the outer object";
    EXPECT_EQ(value->Value(), 7);
    IUnknown* viaFace = nullptr;
    ASSERT_EQ(value->QueryInterface(IUnknown::iid, reinterpret_cast<void**>(&viaFace)), S_OK);
    EXPECT_EQ(viaFace, &outer) << "the face's IUnknown is the outer object's";
    viaFace->Release();
    value->Release();

    IExtra* extra = nullptr;
    ASSERT_EQ(inner->QueryInterface(IExtra::iid, reinterpret_cast<void**>(&extra)), S_OK);
    EXPECT_EQ(extra->Extra(), 8);
    extra->Release();
    EXPECT_EQ(inner->QueryInterface(IID_NULL, reinterpret_cast<void**>(&extra)), E_NOINTERFACE);
    // Each face handed out above was released, and the refused IID_NULL query took nothing, so the
    // outer object is back at its initial 1.
    EXPECT_EQ(outer.m_count, 1u);

    inner->Release();
    EXPECT_EQ(deleted, 1) << "the last release of the inner unknown deletes the part, once";
}

TEST(Aggregated, StandingAloneOrOwnedThePartCountsItsOwnReferences)
{
    int deleted = 0;
    auto* alone = new Part(nullptr, deleted);
    IValue* value = nullptr;
    ASSERT_EQ(alone->InnerUnknown()->QueryInterface(IValue::iid, reinterpret_cast<void**>(&value)), S_OK);
    EXPECT_FALSE(alone->IsAggregated());
    // The query took the count from 0 to 1 and this makes it 2, so two releases are needed to
    // delete the part.
    EXPECT_EQ(value->AddRef(), 2u);
    value->Release();
    value->Release();
    EXPECT_EQ(deleted, 1);

    {
        // This part lives on the stack: its count may touch zero, but only the end of the block
        // destroys it, which takes deleted from 1 to 2.
        Part owned(nullptr, deleted, Lifetime::Owned);
        EXPECT_EQ(owned.AddRef(), 1u);
        EXPECT_EQ(owned.Release(), 0u);
        EXPECT_EQ(owned.Release(), 0u) << "an owned part never counts below zero";
        EXPECT_EQ(deleted, 1) << "nor deletes itself";
    }
    EXPECT_EQ(deleted, 2);
}

} // namespace
