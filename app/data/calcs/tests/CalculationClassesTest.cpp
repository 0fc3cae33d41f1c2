// The installed calculation classes are the class objects of the calculation category
// that answer the calculation-class interface.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "app/data/calcs/CalculationClasses.h"
#include "app/data/calcs/tests/CalcTestSupport.h"
#include "app/data/testing/CalcFakes.h"

namespace {

using namespace Kymar;
using calc_test::TestFramework;
using fakes::FakeCalcClass;

// Three fakes are registered and two must be listed: 0x7002, made with false, registers like the
// others but must be left out of both the count and the list.
TEST(CalculationClassesTest, ListsTheCategorysCalculationClasses)
{
    TestFramework& framework = TestFramework::Get();
    Kel::COMPtr<FakeCalcClass> first, other, second;
    first.Attach(new FakeCalcClass(u"", 0x7001));
    other.Attach(new FakeCalcClass(u"", 0x7002, false));
    second.Attach(new FakeCalcClass(u"", 0x7003));
    for (FakeCalcClass* each : {first.get(), other.get(), second.get()})
        ASSERT_EQ(framework.objects.RegisterClassObject(static_cast<ICalculationClass*>(each)), S_OK);

    EXPECT_EQ(LoadCalculationClasses(), 2);
    ASSERT_EQ(CalculationClasses().size(), 2u);
    std::vector<TQuonId> ids;
    for (const auto& each : CalculationClasses()) {
        TQuonId id = 0;
        each->GetClassId(&id);
        ids.push_back(id);
    }
    // The order of the list is not under test, so the ids are sorted before they are compared.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<TQuonId>{0x7001, 0x7003}));
    // Loading again starts from an empty list.
    EXPECT_EQ(LoadCalculationClasses(), 2);
    // The class objects are reached through TestFramework::Get(), so the fakes are unregistered
    // before the test ends. The reload after that gives 0 only if no other test has left a
    // calculation class registered.
    for (FakeCalcClass* each : {first.get(), other.get(), second.get()})
        framework.objects.UnregisterClassObject(static_cast<ICalculationClass*>(each));
    EXPECT_EQ(LoadCalculationClasses(), 0);
    EXPECT_TRUE(CalculationClasses().empty());
}

} // namespace
