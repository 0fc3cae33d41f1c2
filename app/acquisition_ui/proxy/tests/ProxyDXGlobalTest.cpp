// The no-unit global object and what a proxy without a unit answers through it.
#include "app/acquisition_ui/proxy/ProxyDXGlobal.h"
#include "app/acquisition_ui/proxy/tests/ProxyFixture.h"

namespace {

using namespace proxy_test;

TEST(ProxyDXGlobal, IsNeverDeletedAndAnswersOnlyTheDataSource)
{
    ProxyDXGlobal& global = ProxyDXGlobal::Instance();
    // Five releases without a matching AddRef would destroy an ordinary COM object. Here the count
    // stays at 1, and AddRef does not raise it either.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(global.Release(), 1u);
    EXPECT_EQ(global.AddRef(), 1u);
    EXPECT_EQ(&ProxyDXGlobal::Instance(), &global);

    void* object = nullptr;
    EXPECT_EQ(global.QueryInterface(IKymarDataSource::iid, &object), S_OK);
    EXPECT_EQ(object, static_cast<IKymarDataSource*>(&global));
    EXPECT_EQ(global.QueryInterface(IUnknown::iid, &object), S_OK);
    // The pointer still holds the result of the previous query, so the null checked next shows
    // that a refused query clears it.
    EXPECT_EQ(global.QueryInterface(IDravex::iid, &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
}

TEST(ProxyDXGlobal, DescribesAUnitWithoutInputsOrOutputs)
{
    ProxyDXGlobal& global = ProxyDXGlobal::Instance();
    EXPECT_EQ(global.GetInputCount(), 0);
    EXPECT_EQ(global.GetInChannelCount(), 0);
    EXPECT_EQ(global.GetOutputCount(), 0);
    EXPECT_EQ(global.GetDigitalInputCount(), 0);
    EXPECT_EQ(global.GetDigitalOutputCount(), 0);
    // The one count here that is not 0: settings still get eight channels when no unit is present.
    EXPECT_EQ(global.GetDefaultChannelCount(), 8);
    EXPECT_TRUE(global.GetUnitName().IsEmpty());
    EXPECT_FALSE(global.IsHardwareUnit());
    EXPECT_EQ(global.GetInput(0), nullptr);
    EXPECT_EQ(global.GetInChannel(0), nullptr);

    // Starts at 99 so that the 0 below is seen to be written by the failing call.
    int32_t length = 99;
    uint8_t buffer[4] = {};
    EXPECT_EQ(global.ReadOEMResource(1, 2, &length, buffer), E_NOINTERFACE);
    EXPECT_EQ(length, 0);
}

class PlaceholderProxy : public ProxyTest {};

TEST_F(PlaceholderProxy, CannotDriveAndAnswersTheNoUnitCounts)
{
    // No unit was added, so the class object finds an empty table and the proxy lands on the
    // placeholder.
    MakeClass();
    Kel::COMPtr<IDravex> dravex;
    ASSERT_EQ(GetDravexClassInstance()->CreateInstance(nullptr, IDravex::iid, dravex.ClearForOutputVoid()), S_OK);
    ProxyTorvel& proxy = *Of(dravex);

    EXPECT_FALSE(proxy.MayDriveHardware());
    EXPECT_EQ(&proxy.Hardware(), &GetDravexClassObject()->Placeholder());
    int32_t value = -1;
    EXPECT_EQ(dravex->GetMaxChannels(&value), S_OK);
    // The maximum is 16, while the default channel count checked below is 8; the two are separate
    // limits.
    EXPECT_EQ(value, 16);
    for (auto count : {&IDravex::GetNumInputs, &IDravex::GetNumOutputs, &IDravex::GetNumDigitalInputs,
                       &IDravex::GetNumDigitalOutputs}) {
        // Reset for each getter, so a 0 left by the one before cannot pass for an answer.
        value = -1;
        EXPECT_EQ((dravex.get()->*count)(&value), S_OK);
        EXPECT_EQ(value, 0);
    }
    EXPECT_EQ(proxy.GetGlobal()->GetDefaultChannelCount(), 8);
    EXPECT_EQ(dravex->GetUnitValue(0, &value), S_OK);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(dravex->GetState(1, &value), S_OK);
    EXPECT_EQ(value, 0);

    IAutoKelString* name = nullptr;
    EXPECT_EQ(dravex->GetHardwareName(&name), S_OK);
    // The name is an empty string object, not null, so it has to be released like any other.
    EXPECT_TRUE(Kel::String(name).IsEmpty());
    name->Release();

    uint32_t length = 10;
    EXPECT_EQ(dravex->GetOEMResource(1, 1, &length, nullptr), E_NOINTERFACE);
    EXPECT_EQ(length, 0u);
    // Without a unit both starting and stopping fail; stopping is not treated as already done.
    EXPECT_EQ(dravex->StartSampling(0), E_FAIL);
    EXPECT_EQ(dravex->StopSampling(), E_FAIL);
}

} // namespace
