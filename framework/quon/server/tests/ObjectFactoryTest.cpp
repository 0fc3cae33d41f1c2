/*
 * Exercises the registry of class objects: registration and lookup by id, exclusion, enumeration
 * by category, numbered extensions, and creation through the registered classes. The fakes live on
 * the stack and count their references, and their destructor checks that the registry returned
 * each one. Every test therefore declares its fakes before the factory, so that the factory is
 * destroyed first and can still release them.
 */
#include <gtest/gtest.h>

#include <vector>

#include "framework/quon/server/ObjectFactory.h"

namespace {

constexpr GUID kCalcCategory = MakeGuid("6B1D0A10-0000-4000-8000-0000000000C1");
constexpr GUID kCalcCategoryCopy = kCalcCategory; // equal bytes, another address

// A class object that answers the creation interfaces only when asked to.
class FakeClass final : public IPersistClassObject {
public:
    // With generic set to false the object answers only IUnknown and IQuonClassObject, which makes
    // it a class that can be found but cannot create anything.
    FakeClass(TQuonId id, const GUID* category = nullptr, bool generic = true)
        : id_(id), category_(category), generic_(generic)
    {
    }
    // The count starts at 1 for the test itself, so any other value here means an AddRef and a
    // Release did not pair up.
    ~FakeClass() { EXPECT_EQ(count_, 1u) << "registry kept a reference to " << std::hex << id_; }

    // Returned by both creation methods. They never produce an object, so the output is null
    // whatever the result.
    HRESULT createResult = S_OK;
    int created = 0;

    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        const bool answers = riid == IUnknown::iid || riid == IQuonClassObject::iid ||
                             (generic_ && (riid == IGenericClassObject::iid || riid == IPersistClassObject::iid));
        *ppv = answers ? this : nullptr;
        if (answers)
            AddRef();
        return answers ? S_OK : E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++count_; }
    // Only counts and never deletes, since the objects belong to the test's stack frame.
    ULONG Release() override { return --count_; }
    HRESULT GetClassId(TQuonId* id) override
    {
        *id = id_;
        return S_OK;
    }
    // Hands out the pointer given to the constructor; null means the class has no category.
    HRESULT GetCategory(const GUID** category) override
    {
        *category = category_;
        return S_OK;
    }
    HRESULT GetClassName(BSTR* name) override
    {
        *name = SysAllocString(u"FakeClass");
        return S_OK;
    }
    HRESULT CreateInstance(IUnknown*, REFIID, void** ppv) override
    {
        // Counted before the result is returned, so failed attempts count too.
        ++created;
        *ppv = nullptr;
        return createResult;
    }
    HRESULT CreateFromStream(TQuonId, IBinInStream*, IPersistObject** object) override
    {
        ++created;
        *object = nullptr;
        return createResult;
    }

private:
    ULONG count_ = 1;
    TQuonId id_;
    const GUID* category_;
    bool generic_;
};

// Reads from the current position to the end, so a Reset is needed before reading again. Each
// reference is released at once, and the returned pointers stay usable only because the fakes
// outlive the list.
std::vector<IQuonClassObject*> Drain(IEnumClassObjects* e)
{
    std::vector<IQuonClassObject*> out;
    IQuonClassObject* next = nullptr;
    ULONG fetched = 0;
    while (e->Next(1, &next, &fetched) == S_OK) {
        out.push_back(next);
        next->Release();
    }
    return out;
}

TEST(ObjectFactory, DuplicateRegistrationKeepsTheFirst)
{
    FakeClass first(0x80000042), second(0x80000042);
    Quon::ObjectFactory factory;
    EXPECT_EQ(factory.RegisterClassObject(&first), S_OK);
    EXPECT_EQ(factory.RegisterClassObject(&second), E_FAIL);
    EXPECT_EQ(factory.RegisterClassObject(nullptr), E_FAIL);
    IQuonClassObject* got = nullptr;
    // A successful lookup adds a reference for the caller, which the Release below gives back.
    ASSERT_EQ(factory.GetClassObject(0x80000042, IQuonClassObject::iid, reinterpret_cast<void**>(&got)), S_OK);
    EXPECT_EQ(got, &first);
    got->Release();
    // The failed lookup must also clear the pointer, which still held the first object.
    EXPECT_EQ(factory.GetClassObject(0x80000043, IQuonClassObject::iid, reinterpret_cast<void**>(&got)), E_FAIL);
    EXPECT_EQ(got, nullptr);
    // Removal goes by id, whichever object holds it.
    EXPECT_EQ(factory.UnregisterClassObject(&second), S_OK);
    // Both fakes share the id, so the call before has already removed this entry.
    EXPECT_EQ(factory.UnregisterClassObject(&first), E_FAIL);
}

TEST(ObjectFactory, ExclusionRefusesLaterRegistrationOnlyForUnregisteredIds)
{
    FakeClass excluded(0x10001), registered(0x10002);
    Quon::ObjectFactory factory;
    // An id excluded before registration is blocked: registering it gives S_FALSE and leaves no
    // entry.
    EXPECT_EQ(factory.ExcludeClass(0x10001), S_OK);
    EXPECT_EQ(factory.RegisterClassObject(&excluded), S_FALSE);
    ULONG index = 0;
    EXPECT_EQ(factory.GetClassExtension(0x10001, &index), E_FAIL);

    ASSERT_EQ(factory.RegisterClassObject(&registered), S_OK);
    // Excluding an id that is already registered removes the entry but does not block the id, so
    // the registration below succeeds again.
    EXPECT_EQ(factory.ExcludeClass(0x10002), S_OK);
    EXPECT_EQ(factory.GetClassExtension(0x10002, &index), E_FAIL);
    EXPECT_EQ(factory.RegisterClassObject(&registered), S_OK);
}

TEST(ObjectFactory, CategoriesEnumerateInAscendingUnsignedIdOrder)
{
    // Registered out of order to show the sorting: 0x00020001, 0x00030001, 0x80000001. Compared as
    // signed numbers, the last would be negative and come first. The low one uses the copied GUID,
    // so categories must match by value and not by address.
    FakeClass high(0x80000001, &kCalcCategory), low(0x00020001, &kCalcCategoryCopy), mid(0x00030001, &kCalcCategory),
        none(0x00010001), otherNone(0x80000005);
    Quon::ObjectFactory factory;
    for (FakeClass* c : {&high, &none, &mid, &otherNone, &low})
        factory.RegisterClassObject(c);

    IEnumClassObjects* e = nullptr;
    ASSERT_EQ(factory.EnumCategory(&kCalcCategory, &e), S_OK);
    EXPECT_EQ(Drain(e), (std::vector<IQuonClassObject*>{&low, &mid, &high}));
    EXPECT_EQ(e->Reset(), S_OK);
    // Three classes match, so skipping two after the reset leaves one.
    EXPECT_EQ(e->Skip(2), S_OK);
    EXPECT_EQ(Drain(e).size(), 1u);
    e->Release();

    // A null category selects the classes that have none.
    ASSERT_EQ(factory.EnumCategory(nullptr, &e), S_OK);
    EXPECT_EQ(Drain(e), (std::vector<IQuonClassObject*>{&none, &otherNone}));
    e->Release();

    constexpr GUID kEmpty = MakeGuid("6B1D0A10-0000-4000-8000-0000000000C2");
    // A category without classes gives an empty enumerator and not an error.
    ASSERT_EQ(factory.EnumCategory(&kEmpty, &e), S_OK);
    EXPECT_TRUE(Drain(e).empty());
    e->Release();
}

TEST(ObjectFactory, RegisterClassObjectsTakesAnEnumeratorsElements)
{
    FakeClass a(0x00040001, &kCalcCategory), b(0x00040002, &kCalcCategory);
    Quon::ObjectFactory source, target;
    source.RegisterClassObject(&a);
    source.RegisterClassObject(&b);
    IEnumClassObjects* e = nullptr;
    source.EnumCategory(&kCalcCategory, &e);
    EXPECT_EQ(target.RegisterClassObjects(e), S_OK);
    e->Release();
    ULONG index = 9;
    EXPECT_EQ(target.GetClassExtension(0x00040002, &index), S_OK);
    // No extension was open on the target, so its entries belong to number 0. The start value 9
    // shows that the index was really written.
    EXPECT_EQ(index, 0u);
}

TEST(ObjectFactory, ExtensionsNumberEachBeginAndSurviveRevocation)
{
    FakeClass inA(0x00050001), inDefault(0x00050002), inA2(0x00050003);
    Quon::ObjectFactory factory;
    Kel::String name(u"SpectrumView");
    factory.BeginExtension(name.Interface());
    factory.RegisterClassObject(&inA);
    factory.EndExtension();
    factory.RegisterClassObject(&inDefault);
    // Beginning the same name again opens a new extension: the first gets 1 and this one 2.
    // Classes registered between the two go to 0.
    factory.BeginExtension(name.Interface());
    factory.RegisterClassObject(&inA2);
    factory.EndExtension();

    ULONG index = 0;
    factory.GetClassExtension(0x00050001, &index);
    EXPECT_EQ(index, 1u);
    factory.GetClassExtension(0x00050002, &index);
    EXPECT_EQ(index, 0u);
    factory.GetClassExtension(0x00050003, &index);
    EXPECT_EQ(index, 2u);

    EXPECT_EQ(factory.RevokeAllClassObjects(), S_OK);
    EXPECT_EQ(factory.GetClassExtension(0x00050001, &index), E_FAIL);
    Kel::String got;
    // Revoking removed the classes, but the extension names remain and can still be read by
    // number.
    EXPECT_EQ(factory.GetExtensionName(1, got.OutArg()), S_OK);
    EXPECT_EQ(got, name);
    EXPECT_EQ(factory.GetExtensionName(0, got.OutArg()), S_OK);
    EXPECT_EQ(got, Kel::String(u"Default"));
    IAutoKelString* missing = nullptr;
    // Numbers 0 to 2 are in use, so 3 is the first without a name, and the output is cleared.
    EXPECT_EQ(factory.GetExtensionName(3, &missing), E_FAIL);
    EXPECT_EQ(missing, nullptr);
}

TEST(ObjectFactory, RevokingAnExtensionLeavesTheOthers)
{
    FakeClass first(0x00070001), second(0x00070002), program(0x00070003);
    Quon::ObjectFactory factory;
    Kel::String name(u"Arithmetic");
    factory.BeginExtension(name.Interface());
    factory.RegisterClassObject(&first);
    factory.RegisterClassObject(&second);
    factory.EndExtension();
    factory.RegisterClassObject(&program);

    EXPECT_EQ(factory.RevokeExtensionClassObjects(1), S_OK);
    ULONG index = 9;
    EXPECT_EQ(factory.GetClassExtension(0x00070001, &index), E_FAIL);
    EXPECT_EQ(factory.GetClassExtension(0x00070002, &index), E_FAIL);
    EXPECT_EQ(factory.GetClassExtension(0x00070003, &index), S_OK);
    // Revoking a number that was never given out succeeds and removes nothing.
    EXPECT_EQ(factory.RevokeExtensionClassObjects(5), S_OK);
    factory.RevokeAllClassObjects(); // the fakes check that every reference came back
}

TEST(ObjectFactory, CreationNeedsTheCreationInterfaces)
{
    FakeClass plain(0x00060001, nullptr, false), full(0x00060002);
    Quon::ObjectFactory factory;
    factory.RegisterClassObject(&plain);
    factory.RegisterClassObject(&full);

    // A non-null start value makes it visible that the failed call clears the output.
    void* made = reinterpret_cast<void*>(1);
    // This class is registered but does not answer the creation interface, which gives the same
    // result as the unknown id below.
    EXPECT_EQ(factory.CreateObject(nullptr, 0x00060001, IUnknown::iid, &made), E_FAIL);
    EXPECT_EQ(made, nullptr);
    EXPECT_EQ(factory.CreateObject(nullptr, 0x00069999, IUnknown::iid, &made), E_FAIL);
    full.createResult = E_OUTOFMEMORY;
    // An error from the class itself is passed on unchanged.
    EXPECT_EQ(factory.CreateObject(nullptr, 0x00060002, IUnknown::iid, &made), E_OUTOFMEMORY);

    IPersistObject* object = reinterpret_cast<IPersistObject*>(1);
    // Reading has its own code for a missing class, used both for an unknown id and for a class
    // that cannot read from a stream.
    EXPECT_EQ(factory.ReadObject(0x00060001, nullptr, &object), Quon::kNoClassForStream);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(factory.ReadObject(0x00069999, nullptr, &object), Quon::kNoClassForStream);
    EXPECT_EQ(factory.ReadObject(0x00060002, nullptr, &object), E_OUTOFMEMORY);
    // One attempt through CreateInstance and one through CreateFromStream; the failed lookups
    // reached neither.
    EXPECT_EQ(full.created, 2);
}

} // namespace
