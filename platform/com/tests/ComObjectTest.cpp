/*
 * Checks how ComObject answers QueryInterface from its template list and how its reference count
 * ends an object's life. Object combines a derived interface with its base, a second interface and
 * an unlisted one, while Tidying takes over the final step of the last release. The objects delete
 * themselves, so their destructors report to a counter or log that the test owns.
 */
#include "platform/com/ComObject.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct IBase : IUnknown {
    static constexpr IID iid = MakeGuid("1B2C3D4E-0000-4000-8000-000000000001");
    virtual int BaseValue() = 0;
};
struct IDerived : IBase {
    static constexpr IID iid = MakeGuid("1B2C3D4E-0000-4000-8000-000000000002");
    virtual int DerivedValue() = 0;
};
struct IOther : IUnknown {
    static constexpr IID iid = MakeGuid("1B2C3D4E-0000-4000-8000-000000000003");
    virtual int OtherValue() = 0;
};
struct IHidden : IUnknown {
    static constexpr IID iid = MakeGuid("1B2C3D4E-0000-4000-8000-000000000004");
    virtual int HiddenValue() = 0;
};

// IBase is named beside IDerived so that it is answered through the same subobject. IHidden is
// implemented, but QueryInterface refuses it.
class Object final : public ComObject<ComInterface<IDerived, IBase>, IOther, ComUnlisted<IHidden>> {
public:
    explicit Object(int* deleted, ULONG references = 1) : ComObjectBase(references), deleted_(deleted) {}
    int BaseValue() override { return 1; }
    int DerivedValue() override { return 2; }
    int OtherValue() override { return 3; }
    int HiddenValue() override { return 4; }

private:
    // Private, so that outside code can neither delete the object nor put it on the stack; it goes
    // with its last reference.
    ~Object() override { ++*deleted_; }
    int* deleted_;
};

TEST(ComObject, AnswersEachListedInterfaceAndItsNamedBases)
{
    int deleted = 0;
    auto* object = new Object(&deleted);
    struct Case {
        const char* name;
        IID iid;
        void* expected;
    };
    // Addresses are compared as void*, so each expected pointer is first cast to the subobject
    // that must answer. IUnknown has to come from one fixed subobject, here the IDerived one,
    // because COM compares identity by that pointer.
    const Case cases[] = {
        {"IUnknown", IUnknown::iid, static_cast<IDerived*>(object)},
        {"IDerived", IDerived::iid, static_cast<IDerived*>(object)},
        {"IBase", IBase::iid, static_cast<IDerived*>(object)},
        {"IOther", IOther::iid, static_cast<IOther*>(object)},
    };
    for (const Case& c : cases) {
        void* found = nullptr;
        ASSERT_EQ(object->QueryInterface(c.iid, &found), S_OK) << c.name;
        EXPECT_EQ(found, c.expected) << c.name;
        // Gives back the query's reference through the other interface's table, which must reach
        // the same count.
        static_cast<IUnknown*>(static_cast<IOther*>(object))->Release();
    }
    EXPECT_EQ(static_cast<IOther*>(object)->OtherValue(), 3);

    // Starts as a non-null pointer, so the check for null proves that a refused query clears the
    // result.
    void* found = &deleted;
    EXPECT_EQ(object->QueryInterface(IHidden::iid, &found), E_NOINTERFACE);
    EXPECT_EQ(found, nullptr);
    EXPECT_EQ(object->QueryInterface(IClassFactory::iid, &found), E_NOINTERFACE);
    EXPECT_EQ(object->QueryInterface(IUnknown::iid, nullptr), E_POINTER);

    EXPECT_EQ(deleted, 0);
    EXPECT_EQ(object->Release(), 0u);
    EXPECT_EQ(deleted, 1);
}

TEST(ComObject, StartsFromTheGivenCountAndDiesWithTheLastReference)
{
    int deleted = 0;
    // Here the creator holds no reference. The first AddRef gives 1, and only the later drop from
    // 1 to 0 deletes the object.
    auto* object = new Object(&deleted, 0);
    EXPECT_EQ(object->AddRef(), 1u);
    EXPECT_EQ(object->AddRef(), 2u);
    EXPECT_EQ(object->Release(), 1u);
    EXPECT_EQ(deleted, 0);
    EXPECT_EQ(object->Release(), 0u);
    EXPECT_EQ(deleted, 1);
}

// An object whose last release does its own tidying before it goes.
class Tidying final : public SingleThreadComObject<IOther> {
public:
    explicit Tidying(std::vector<int>& log) : log_(log) {}
    int OtherValue() override { return 0; }

private:
    ~Tidying() override { log_.push_back(2); }
    void FinalRelease() override
    {
        log_.push_back(1);
        // The override is responsible for the delete; without it the destructor would not run and
        // 2 would never be logged.
        delete this;
    }
    std::vector<int>& log_;
};

TEST(ComObject, FinalReleaseRunsOnceBeforeTheObjectGoes)
{
    std::vector<int> log;
    auto* object = new Tidying(log);
    object->AddRef();
    object->Release();
    EXPECT_TRUE(log.empty());
    object->Release();
    EXPECT_EQ(log, (std::vector<int>{1, 2}));
}

} // namespace
