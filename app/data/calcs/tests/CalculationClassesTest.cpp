// The installed calculation classes are the class objects of the calculation category
// that answer the calculation-class interface.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "app/data/calcs/CalculationClasses.h"
#include "framework/client/QuonAccess.h"
#include "framework/quon/server/testing/FrameworkServices.h"
#include "platform/com/ComObject.h"

namespace {

using namespace Kymar;

// A class object of the category; it answers ICalculationClass only when it is one.
class FakeClass final : public ComObject<ComInterface<ICalculationClass, IQuonClassObject>> {
    using Base = ComObject<ComInterface<ICalculationClass, IQuonClassObject>>;

public:
    FakeClass(TQuonId id, bool calculation) : m_id(id), m_calculation(calculation) {}
    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        if (riid == ICalculationClass::iid && !m_calculation) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        return Base::QueryInterface(riid, object);
    }
    HRESULT GetClassId(TQuonId* id) override
    {
        *id = m_id;
        return S_OK;
    }
    HRESULT GetCategory(const GUID** category) override
    {
        *category = &kCalculationClassCategory;
        return S_OK;
    }
    HRESULT GetClassName(BSTR* name) override
    {
        *name = nullptr;
        return E_NOTIMPL;
    }
    HRESULT GetName(IAutoKelString**) override { return E_NOTIMPL; }
    HRESULT GetDescription(IAutoKelString**) override { return E_NOTIMPL; }
    HRESULT GetFlags(int32_t*) override { return E_NOTIMPL; }
    HRESULT EditSettings(IUnknown*, IUnknown*, IUnknown*, int32_t, IPersistObject*, IPersistObject**) override
    {
        return E_NOTIMPL;
    }
    HRESULT CreateCalculation(int32_t, IUnknown*, ICalculation**) override { return E_NOTIMPL; }

private:
    TQuonId m_id;
    bool m_calculation;
};

// The framework's services for this program, as the application would have them.
class TestFramework final : public quon_test::FrameworkServices {
public:
    static TestFramework& Get()
    {
        static TestFramework* framework = new TestFramework();
        return *framework;
    }

private:
    TestFramework() { UseFrameworkObject(this); }
};

TEST(CalculationClassesTest, ListsTheCategorysCalculationClasses)
{
    TestFramework& framework = TestFramework::Get();
    Kel::COMPtr<FakeClass> first, other, second;
    first.Attach(new FakeClass(0x7001, true));
    other.Attach(new FakeClass(0x7002, false));
    second.Attach(new FakeClass(0x7003, true));
    for (FakeClass* each : {first.get(), other.get(), second.get()})
        ASSERT_EQ(framework.objects.RegisterClassObject(static_cast<ICalculationClass*>(each)), S_OK);

    EXPECT_EQ(LoadCalculationClasses(), 2);
    ASSERT_EQ(CalculationClasses().size(), 2u);
    std::vector<TQuonId> ids;
    for (const auto& each : CalculationClasses()) {
        TQuonId id = 0;
        each->GetClassId(&id);
        ids.push_back(id);
    }
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<TQuonId>{0x7001, 0x7003}));
    // Loading again starts from an empty list.
    EXPECT_EQ(LoadCalculationClasses(), 2);
    framework.objects.RevokeAllClassObjects();
    EXPECT_EQ(LoadCalculationClasses(), 0);
    EXPECT_TRUE(CalculationClasses().empty());
}

} // namespace
