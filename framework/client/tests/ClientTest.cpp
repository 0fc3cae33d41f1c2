/*
 * Checks how a client module reaches the framework: class objects register themselves with a
 * factory, ids are formed from a family GUID, and persistence finds its services. A global test
 * environment installs a stand-alone framework before the first test runs, and the default
 * look-ups go through it. The static class objects are constructed before that, and their order of
 * construction is itself under test.
 */
#include <gtest/gtest.h>

#include "base/persist/PersistServices.h"
#include "framework/client/ClassObjectT.h"
#include "framework/client/QuonAccess.h"
#include "framework/quon/server/DynamicIdFactory.h"
#include "framework/quon/server/ObjectFactory.h"

namespace {

class TestClass final : public ClassObjectT<IGenericClassObject> {
public:
    TestClass(TQuonId id, const char16_t* name) : ClassObjectT(id, nullptr, name) {}
    // Clears the out pointer and then returns the error; the tests use only the registration of
    // these objects, not what they create.
    HRESULT CreateInstance(IUnknown*, REFIID, void** object) override { return *object = nullptr, E_NOTIMPL; }
};

// Constructed in this order: the list walks them backwards. The second and third share
// an id, so the one the registry keeps tells which came first.
TestClass gEarliest(0x8000F101, u"earliest");
TestClass gA(0x8000F102, u"A");
TestClass gB(0x8000F102, u"B");

// The services a client reaches, standing alone as the framework's own file hands them.
struct Framework final : IUnknown {
    Quon::DynamicIdFactoryImpl ids;
    Quon::ObjectFactory factory;
    // The inner casts pick the address of the wanted interface inside the implementation, which
    // may differ from the object's own. No reference is added, because both services are members
    // that live as long as the framework.
    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        *object = riid == IDynamicIdFactory::iid ? static_cast<void*>(static_cast<IDynamicIdFactory*>(&ids))
                : riid == IObjectFactory::iid    ? static_cast<void*>(static_cast<IObjectFactory*>(&factory))
                                                 : nullptr;
        return *object ? S_OK : E_NOINTERFACE;
    }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
};

// SetUp installs the framework before the tests, and TearDown revokes the class objects while the
// factory still exists. GoogleTest owns the environment and deletes it.
struct FrameworkEnvironment : ::testing::Environment {
    Framework framework;
    void SetUp() override { UseFrameworkObject(&framework); }
    void TearDown() override { framework.factory.RevokeAllClassObjects(); }
};
FrameworkEnvironment* gEnvironment =
    static_cast<FrameworkEnvironment*>(::testing::AddGlobalTestEnvironment(new FrameworkEnvironment));

TEST(ModuleClassObjectsTest, LatestFirstAndADuplicateDoesNotStopTheWalk)
{
    // The walk offers B, then A, then the earliest. A is refused because B already holds
    // 0x8000F102, and finding 0x8000F101 afterwards shows that the walk went on.
    Quon::ObjectFactory factory;
    RegisterModuleClassObjects(&factory);
    IQuonClassObject* found = nullptr;
    ASSERT_EQ(factory.GetClassObject(0x8000F102, IQuonClassObject::iid, reinterpret_cast<void**>(&found)), S_OK);
    EXPECT_EQ(found, gB.GetInterface()) << "B, constructed after A, is registered before it";
    ASSERT_EQ(factory.GetClassObject(0x8000F101, IQuonClassObject::iid, reinterpret_cast<void**>(&found)), S_OK);
    EXPECT_EQ(found, gEarliest.GetInterface()) << "registered after A was refused";
    factory.RevokeAllClassObjects();

    // Without a given factory the framework's is used.
    RegisterModuleClassObjects();
    EXPECT_EQ(gEnvironment->framework.factory.GetClassObject(0x8000F101, IQuonClassObject::iid,
                                                            reinterpret_cast<void**>(&found)),
              S_OK);
}

TEST(QuonIdTest, FamilyDynamicIdOverTheNumber)
{
    constexpr GUID family = MakeGuid("3C1D2E4F-5A6B-4C7D-8E9F-0A1B2C3D4E5F");
    const DynId dynamic = QueryDynamicId(family);
    EXPECT_NE(dynamic, 0);
    // The dynamic id fills the upper half and the number is added below: a dynamic id of 2 with
    // number 5 would give 0x00020005. Widening to TQuonId before the shift keeps the upper bits.
    EXPECT_EQ(TQuonId(QuonId(family, 5)), (TQuonId{dynamic} << 16) + 5);
    EXPECT_EQ(TQuonId(QuonId(family, 5)), QuonIdOf(family, 5));
    EXPECT_EQ(TQuonId(QuonId(GUID_NULL, 5)), 5u) << "the null GUID's dynamic id is 0";
    EXPECT_EQ(TQuonId(QuonId(0x80000007)), 0x80000007u);
}

TEST(PersistServicesTest, StreamsFindTheFrameworkThroughTheAccessPath)
{
    Kel::PersistServices services = Kel::DefaultPersistServices();
    // The casts matter: the services hold interface pointers, so the comparison needs the
    // interface's address within each implementation.
    EXPECT_EQ(services.factory, static_cast<IObjectFactory*>(&gEnvironment->framework.factory));
    EXPECT_EQ(services.dynamicIds, static_cast<IDynamicIdFactory*>(&gEnvironment->framework.ids));
}

} // namespace
