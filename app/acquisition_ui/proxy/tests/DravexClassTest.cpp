// The class object of the units: its faces and registration, the index checks, the unit
// chooser, a failing scan, and the boot-log lines it leaves at the end.
#include "app/acquisition_ui/proxy/tests/ProxyFixture.h"

#include <string>

#include "app/acquisition_ui/proxy/UnitTable.h"
#include "framework/client/QuonAccess.h"
#include "hardware/driver/testing/CaughtBootLog.h"
#include "platform/com/Bstr.h"

namespace {

using namespace proxy_test;

// What the chooser last received. Only the call counter is reset before each test.
int32_t s_chooserCount = -1;
int32_t s_chooserPreset = -1;
int s_chooserCalls = 0;

void Chooser(void*, const Kel::String&, int32_t count, int32_t& index)
{
    ++s_chooserCalls;
    s_chooserCount = count;
    s_chooserPreset = index;
    // Picks index 1 whatever the preset, so a test can tell the chooser's answer from the preset.
    index = 1;
}

class UnitClass : public ProxyTest {
protected:
    void SetUp() override
    {
        s_chooserCalls = 0;
        // The chooser is process-wide, so the previous one is kept and put back in TearDown.
        m_previousChooser = SetUnitChooser(&Chooser);
    }
    void TearDown() override { SetUnitChooser(m_previousChooser); }

private:
    UnitChooser m_previousChooser = nullptr;
};

TEST_F(UnitClass, AnswersItsFacesAndIsFoundByItsId)
{
    AddUnit(4);
    MakeClass();
    IDravexClass* units = GetDravexClassInstance();
    Kel::COMPtr<IQuonClassObject> classObject;
    ASSERT_EQ(units->QueryInterface(IQuonClassObject::iid, classObject.ClearForOutputVoid()), S_OK);
    TQuonId id = 0;
    EXPECT_EQ(classObject->GetClassId(&id), S_OK);
    EXPECT_EQ(id, DravexClassId());
    // The low 16 bits of the class id must be free; EventLog::Notify takes an event's number from
    // the same bits of its id.
    EXPECT_EQ(id & 0xFFFF, 0u);
    BSTR name = nullptr;
    EXPECT_EQ(classObject->GetClassName(&name), S_OK);
    EXPECT_EQ(std::u16string(name), u"DravexClass");
    SysFreeString(name);
    // Starts as a non-null pointer, so the null checked below must have been written by the call.
    const GUID* category = &IID_IUnknown;
    EXPECT_EQ(classObject->GetCategory(&category), S_OK);
    EXPECT_EQ(category, nullptr);

    Kel::COMPtr<IDravexClass> found;
    ASSERT_EQ(GetObjectFactory()->GetClassObject(DravexClassId(), IDravexClass::iid, found.ClearForOutputVoid()), S_OK);
    EXPECT_EQ(found.get(), units);

    void* object = nullptr;
    CountingClient outer;
    // A non-null outer object asks for aggregation, which is refused even though the interface
    // itself is supported.
    EXPECT_EQ(units->CreateInstance(&outer, IDravex::iid, &object), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(units->CreateInstance(nullptr, IStorage::iid, &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    Kel::COMPtr<IDravex> proxy;
    ASSERT_EQ(units->CreateInstance(nullptr, IDravex::iid, proxy.ClearForOutputVoid()), S_OK);
    // CreateInstance takes no index; the proxy it makes is on the first unit.
    EXPECT_EQ(&Of(proxy)->Hardware(), GetDravexClassObject()->Unit(0));
    EXPECT_TRUE(Of(proxy)->MayDriveHardware());
}

TEST_F(UnitClass, AnIndexAtTheUnitCountIsRefused)
{
    AddUnit(2).serial = u"A-17";
    AddUnit(4);
    MakeClass();
    IDravexClass* units = GetDravexClassInstance();
    int32_t count = 0;
    EXPECT_EQ(units->GetUnitCount(&count), S_OK);
    EXPECT_EQ(count, 2);

    // A non-null dummy that is never dereferenced. It shows that the failing call sets the output
    // to null.
    IDravex* proxy = reinterpret_cast<IDravex*>(1);
    // Two units make 0 and 1 valid, so 2 is the first index past the end.
    EXPECT_EQ(units->CreateUnitProxy(2, &proxy), E_FAIL);
    EXPECT_EQ(proxy, nullptr);
    BSTR name = nullptr;
    EXPECT_EQ(units->GetUnitName(2, &name), E_FAIL);
    IAutoKelString* description = nullptr;
    EXPECT_EQ(units->GetUnitDescription(2, &description), E_FAIL);
    EXPECT_EQ(units->GetUnitDescription(-1, &description), E_FAIL);

    ASSERT_EQ(units->GetUnitName(0, &name), S_OK);
    EXPECT_EQ(std::u16string(name), u"Fake unit");
    SysFreeString(name);
    ASSERT_EQ(units->GetUnitDescription(0, &description), S_OK);
    // The description joins the unit's name with the serial number and transport that the table
    // reports.
    EXPECT_EQ(Kel::String(description), Kel::String(u"Fake unit (serial number A-17, on USB)"));
    description->Release();
}

TEST_F(UnitClass, TheChooserOpensOnlyForTwoUnitsOrMore)
{
    for (int i = 0; i < 3; ++i)
        AddUnit(2);
    MakeClass();
    Kel::COMPtr<IDravex> proxy;
    ASSERT_EQ(GetDravexClassInstance()->ChooseUnitProxy(proxy.ClearForOutput()), S_OK);
    EXPECT_EQ(s_chooserCalls, 1);
    EXPECT_EQ(s_chooserCount, 3);
    // With three units the preset is 2, the last index. The chooser changes it to 1, and the proxy
    // must follow the answer.
    EXPECT_EQ(s_chooserPreset, 2);
    EXPECT_EQ(&Of(proxy)->Hardware(), GetDravexClassObject()->Unit(1));
    // The proxy is let go before the class object is released, and the class is then made afresh
    // for a shorter table.
    proxy.Reset();
    ReleaseDravexClass();

    // The first list owns the units and the table holds plain pointers to them, so both are cut to
    // the same length before the next class is made.
    units.resize(1);
    table.units.resize(1);
    MakeClass();
    ASSERT_EQ(GetDravexClassInstance()->ChooseUnitProxy(proxy.ClearForOutput()), S_OK);
    // Still 1 from the first half: a single unit is taken without asking.
    EXPECT_EQ(s_chooserCalls, 1);
    EXPECT_EQ(&Of(proxy)->Hardware(), GetDravexClassObject()->Unit(0));
}

TEST_F(UnitClass, AFailingScanLeavesNoUnitsAndProxiesOnThePlaceholder)
{
    AddUnit(2);
    // Makes the fake scan fail with code 14. MakeClass still yields a class object, which keeps
    // the code and counts no units.
    table.scanError = 14;
    table.owner = u"Other Program";
    MakeClass();
    DravexClass& units = *GetDravexClassObject();
    EXPECT_EQ(units.ConnectionErrorCode(), 14);
    int32_t count = -1;
    units.GetUnitCount(&count);
    EXPECT_EQ(count, 0);
    Kel::COMPtr<IDravex> proxy;
    ASSERT_EQ(units.CreateInstance(nullptr, IDravex::iid, proxy.ClearForOutputVoid()), S_OK);
    EXPECT_EQ(&Of(proxy)->Hardware(), &units.Placeholder());
    EXPECT_FALSE(Of(proxy)->MayDriveHardware());
    // Choosing needs a real unit and fails without one, while CreateInstance above still succeeds
    // on the placeholder.
    EXPECT_EQ(units.ChooseUnitProxy(proxy.ClearForOutput()), E_FAIL);

    int32_t flags = 0;
    IAutoKelString* owner = nullptr;
    EXPECT_EQ(units.GetHardwareState(0, &flags, &count, &owner), S_OK);
    // Compared as a whole value, so no other flag may be set beside it.
    EXPECT_EQ(flags, DravexClass::kHeldElsewhere);
    ASSERT_NE(owner, nullptr);
    EXPECT_EQ(Kel::String(owner), Kel::String(u"Other Program"));
    owner->Release();
}

TEST_F(UnitClass, SamplingUnitsAreCountedAndEndWithTheirOptionTimes)
{
    AddUnit(2);
    AddUnit(2);
    MakeClass();
    CountingClient client;
    Kel::COMPtr<ProxyTorvel> proxy = Proxy(1);
    ASSERT_EQ(proxy->SetClient(&client), S_OK);
    // Starts as true, so the false expected below must have been written by the call.
    VARIANT_BOOL sampling = VARIANT_TRUE;
    GetDravexClassInstance()->IsAnyUnitSampling(&sampling);
    EXPECT_EQ(sampling, VARIANT_FALSE);
    ASSERT_EQ(proxy->StartSampling(0), S_OK);
    GetDravexClassInstance()->IsAnyUnitSampling(&sampling);
    EXPECT_EQ(sampling, VARIANT_TRUE);
    proxy->StopSampling();
    // Client and proxy are both gone before the class object is released further down.
    proxy->RemoveClient(&client);
    proxy.Reset();

    // In microseconds: a longest time of 2500 is logged as 2.5ms, and 9000 in total over 3 options
    // gives an average of 3000, logged as 3ms.
    table.timing = {2500, 9000, 3};
    // Only the difference counts, so releases made before this point do not matter.
    const int releases = table.releases;
    // Set up just before the release, so that the texts compared are those logged while the class
    // object ends.
    BootLogCatcher bootLog;
    ReleaseDravexClass();
    EXPECT_EQ(table.releases, releases + 1);
    const std::vector<std::u16string> group = {u"Dravex: Fake unit", u"\tMaximum option time: 2.5ms",
                                               u"\tAverage option time: 3ms", u"\tNumber options: 3"};
    // The fake table gives the same timing for both units, so the same four lines are expected
    // twice, also for the unit that never sampled.
    std::vector<std::u16string> expected = group;
    expected.insert(expected.end(), group.begin(), group.end());
    EXPECT_EQ(bootLog.Texts(), expected);
}

} // namespace
