// Two proxies on the driver's own unit-global object over the simulated unit: which proxy's
// settings the unit samples with, the lock while one samples, and a start the unit refuses.
#include "app/acquisition_ui/proxy/tests/ProxyFixture.h"

#include <memory>
#include <vector>

#include "base/errors/Errors.h"
#include "base/number/NumberText.h"
#include "hardware/driver/testing/SimulatedDravex.h"
#include "hardware/driver/unit/DXGlobalsS.h"

namespace {

using namespace proxy_test;

// The start of the inputs alone, and of the inputs with the outputs (a new proxy's stimulator
// is on).
constexpr uint16_t kStartSelectors[] = {2304, 2350};
constexpr int16_t kUnitBusy = -2010;

class SimulatedUnitProxies : public ProxyTest {
protected:
    SimulatedUnitProxies()
    {
        DXGlobalsS::Startup startup;
        startup.updater = &dravex.Updater();
        unit = std::make_unique<DXGlobalsS>(dravex.Link(), Kel::String(u"Sim Dravex"), nullptr, startup);
        table.units.push_back(unit.get());
        MakeClass();
        m_previousBox = Kel::SetAppMessageBox([this](const Kel::MessageBoxCall& call) {
            boxes.push_back(call.text);
            return call.defaultAnswer;
        });
    }
    ~SimulatedUnitProxies() override
    {
        Kel::SetAppMessageBox(m_previousBox);
        // The unit's controller goes before the unit.
        ReleaseDravexClass();
    }

    // Channel 1 of the proxy's settings samples at that rate.
    static void SampleAt(ProxyTorvel& proxy, double hertz)
    {
        proxy.SettingsForWrite().GetChannelSetupForWrite(0).Set(
            QuickSetCode(QuickSetCode::SpeedIndex, 0, static_cast<uint32_t>(FindRateIndex(hertz))));
    }
    // The interval of the unit's first channel in the run it was last set up for.
    int32_t FirstChannelIntervalUs() const
    {
        const std::vector<SimulatedSampling::Channel> channels = dravex.streaming->SetUp();
        return channels.empty() ? -1 : channels.front().intervalUs;
    }

    SimulatedDravex dravex;
    std::unique_ptr<DXGlobalsS> unit;
    std::vector<Kel::String> boxes;

private:
    Kel::AppMessageBoxFunction m_previousBox;
};

TEST_F(SimulatedUnitProxies, TheSecondProxysRunUsesItsOwnSettingsUnlessTheFirstSamples)
{
    // The clients outlive the proxies that hold them.
    CountingClient clientA;
    CountingClient clientB;
    Kel::COMPtr<ProxyTorvel> a = Proxy();
    Kel::COMPtr<ProxyTorvel> b = Proxy();
    ASSERT_TRUE(a->MayDriveHardware());
    ASSERT_EQ(a->SetClient(&clientA), S_OK);
    ASSERT_EQ(b->SetClient(&clientB), S_OK);
    SampleAt(*a, 1000);
    SampleAt(*b, 100);

    ASSERT_EQ(a->StartSampling(0), S_OK);
    EXPECT_TRUE(a->IsSampling());
    EXPECT_TRUE(dravex.streaming->Running());
    EXPECT_EQ(FirstChannelIntervalUs(), 1000);

    // While A samples B is refused, and the unit is asked nothing.
    EXPECT_FALSE(b->MayDriveHardware());
    const size_t requests = dravex.unit.Requests().size();
    IAutoKelString* message = nullptr;
    EXPECT_EQ(b->StartSamplingEx(0, &message), E_FAIL);
    EXPECT_EQ(message, nullptr);
    EXPECT_EQ(b->StopSampling(), E_FAIL);
    EXPECT_EQ(dravex.unit.Requests().size(), requests);
    EXPECT_EQ(FirstChannelIntervalUs(), 1000);

    ASSERT_EQ(a->StopSampling(), S_OK);
    EXPECT_FALSE(a->IsSampling());
    EXPECT_FALSE(dravex.streaming->Running());
    ASSERT_EQ(b->StartSampling(0), S_OK);
    EXPECT_TRUE(b->IsOwner());
    EXPECT_EQ(FirstChannelIntervalUs(), 10000);
    EXPECT_EQ(dravex.streaming->Starts(), 2);
    EXPECT_TRUE(boxes.empty());
    ASSERT_EQ(b->StopSampling(), S_OK);
    a->RemoveClient(&clientA);
    b->RemoveClient(&clientB);
}

TEST_F(SimulatedUnitProxies, AStartTheUnitRefusesIsToldAndLeavesTheUnitFree)
{
    CountingClient client;
    Kel::COMPtr<ProxyTorvel> proxy = Proxy();
    ASSERT_EQ(proxy->SetClient(&client), S_OK);
    events.Watch(*proxy);
    for (uint16_t selector : kStartSelectors)
        dravex.nodes->Refuse("TInS", selector, kUnitBusy);

    IAutoKelString* message = nullptr;
    EXPECT_TRUE(FAILED(proxy->StartSamplingEx(0, &message)));
    if (message)
        message->Release();
    EXPECT_EQ(events.Count(DravexEvents::kStartFailed), 1u);
    EXPECT_FALSE(proxy->IsSampling());
    EXPECT_FALSE(dravex.streaming->Running());
    EXPECT_EQ(proxy->Hardware().LockCount(), 0);
    EXPECT_EQ(boxes.size(), 1u);

    // Once the unit takes starts again, so does the proxy.
    for (uint16_t selector : kStartSelectors)
        dravex.nodes->Allow("TInS", selector);
    ASSERT_EQ(proxy->StartSampling(0), S_OK);
    EXPECT_TRUE(dravex.streaming->Running());
    ASSERT_EQ(proxy->StopSampling(), S_OK);
    proxy->RemoveClient(&client);
}

} // namespace
