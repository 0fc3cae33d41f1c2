// The front-end scan in a connected unit's set-up: the unit-global object configured over a
// whole simulated unit whose bus holds a front end and a pod, with fake models installed.
#include "hardware/driver/frontends/UnitAddOns.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "base/errors/Errors.h"
#include "hardware/driver/testing/CaughtBootLog.h"
#include "hardware/driver/testing/FakeDriverClock.h"
#include "hardware/driver/testing/SimulatedDravex.h"
#include "hardware/driver/testing/SimulatedIicChain.h"
#include "hardware/driver/unit/DXGlobalsS.h"
#include "hardware/driver/unit/UnitPorts.h"

namespace {

// Builds a whole unit object over a simulated device and checks that its set-up runs the add-on
// scan and that its destruction resets what was found. The fixture installs fake models and the
// scan as process-wide hooks, Configure constructs the unit, and the scan has finished by the time
// the constructor returns. Models, scan and bus must therefore all be in place before Configure is
// called. The amplifier's port of 2 decides which input it is attached to.
class Amplifier : public FrontEnd {
public:
    Amplifier(DXGlobal* unit, int32_t slot) : FrontEnd(unit, slot, Kel::String(u"Amp")) { SetPortNumber(2); }
    bool GetOption(QuickSetCode&) override { return false; }
    uint8_t GetKindCode() override { return 12; }
    DXHardware* GetHardware() override { return nullptr; }
    DXHardware* GetInputOrOutput() override { return nullptr; }
    bool IsInput() override { return true; }
    bool PrepareForSampling(Kel::String&) override { return true; }
    bool IsSupported() override { return true; }
};

// Counts as identified whenever it was made with an input number of 0 or more.
class SmallPod : public Pod {
public:
    SmallPod(int32_t slot, int32_t input) : m_slot(slot), m_input(input) {}
    int ApplyOption(const QuickSetCode&, IQuickSetCodeSet*) override { return kNotHandled; }
    bool GetOption(QuickSetCode&) override { return false; }
    bool IsIdentified() override { return m_input >= 0; }
    bool IsPresent() override { return true; }
    int32_t Slot() const override { return m_slot; }
    int32_t InputNumber() const override { return m_input; }

private:
    int32_t m_slot, m_input;
};

class UnitScan : public testing::Test {
protected:
    void SetUp() override
    {
        m_previousBox = Kel::SetAppMessageBox([](const Kel::MessageBoxCall&) { return 0; });
        FrontEndModels models;
        models.biopotential = [](DXGlobal* unit, int32_t slot) { return std::make_unique<Amplifier>(unit, slot); };
        // Captures the fixture to log each request, so these models must be uninstalled before the
        // fixture goes away.
        models.pod = [this](int32_t slot, int32_t input, DXGlobal*) {
            podRequests.emplace_back(slot, input);
            return std::make_unique<SmallPod>(slot, input);
        };
        m_previousModels = InstallFrontEndModels(std::move(models));
        // Setting null hands back the scan that was installed before, which has to be saved before
        // InstallAddOnScan puts its own in that place.
        m_previousScan = DXGlobalsS::SetFrontEndScan(nullptr);
        InstallAddOnScan();
    }
    void TearDown() override
    {
        // The hooks outlive this fixture, so each earlier value is put back for the tests that
        // follow.
        DXGlobalsS::SetFrontEndScan(std::move(m_previousScan));
        InstallFrontEndModels(std::move(m_previousModels));
        Kel::SetAppMessageBox(std::move(m_previousBox));
    }

    // The unit keeps using the simulated device, so callers declare the device first and the unit
    // is destroyed before it.
    std::unique_ptr<DXGlobalsS> Configure(SimulatedDravex& dravex)
    {
        DXGlobalsS::Startup startup;
        startup.updater = &dravex.Updater();
        startup.boxIds = [](uint16_t number) { return uint32_t(number); };
        return std::make_unique<DXGlobalsS>(dravex.Link(), Kel::String(u"Sim Dravex"), nullptr, startup);
    }

    FakeDriverClock m_clock;
    BootLogCatcher m_bootLog;
    std::vector<std::pair<int32_t, int32_t>> podRequests;
    FrontEndModels m_previousModels;
    DXGlobalsS::FrontEndScan m_previousScan;
    Kel::AppMessageBoxFunction m_previousBox;
};

TEST_F(UnitScan, TheSetUpFindsTheFrontEndAndThePodAndTheUnitTellsThemWhenItGoes)
{
    SimulatedDravex::Profile profile = SimulatedDravex::FourInputs();
    profile.podAddresses = {{0, 3}, {1, 1}}; // input 0's pod at slot 3; input 1 named at slot 1
    SimulatedDravex dravex(profile);
    SimulatedIicChain chain;
    chain.Install(dravex.unit, dravex.root->InstanceId());
    // The low four bits of 0x3C are 12, which leads to the biopotential maker.
    chain.At(1).readable[0] = 0x3C; // the amplifier, on input 2
    chain.At(3);                    // a pod: its address 0 is silent

    std::unique_ptr<DXGlobalsS> unit = Configure(dravex);

    ASSERT_EQ(unit->FrontEnds().size(), 1u);
    FrontEnd* amplifier = unit->FrontEnds()[0];
    EXPECT_EQ(amplifier->ChainPosition(), 1);
    EXPECT_EQ(unit->InputS(2)->FrontEndAt(0), amplifier);
    EXPECT_EQ(unit->InputS(2)->GetFrontEnd(), amplifier);
    // One request only: the address named for slot 1 is dropped because the amplifier answers
    // there, so input 1 gets no pod.
    EXPECT_EQ(podRequests, (std::vector<std::pair<int32_t, int32_t>>{{3, 0}}));
    EXPECT_NE(unit->InputS(0)->GetPod(), nullptr);
    EXPECT_EQ(unit->PodAddresses()[1], -1); // a front end answers there
    EXPECT_EQ(unit->PodAddresses()[3], 0);
    EXPECT_EQ(chain.Selected(), SimulatedIicChain::kNoSlot);
    // The scan marks the input whose pod it found and leaves the unit its highest slot.
    EXPECT_TRUE(unit->InputS(0)->HasPod());
    EXPECT_FALSE(unit->InputS(2)->HasPod());
    EXPECT_GT(unit->HighestSlotScanned(), 3);

    // Destroying the unit sends the last writes. The amplifier's first 255 came from the scan and
    // its second from here; the pod's slot gets 255 at address 112.
    unit.reset();
    EXPECT_EQ(chain.Written(1, 0), (std::vector<uint8_t>{255, 255}));
    EXPECT_EQ(chain.LastWritten(3, 112), std::optional<uint8_t>(255));
    EXPECT_EQ(chain.Selected(), SimulatedIicChain::kNoSlot);
}

// The expander's readings come through the input objects, read while the scan runs.
TEST_F(UnitScan, AnExpanderOnTheUnitTakesAFreeInput)
{
    SimulatedDravex dravex;
    SimulatedIicChain chain;
    chain.Install(dravex.unit, dravex.root->InstanceId());
    // Without these samples the input objects would not return the scripted expander levels that
    // the scan compares.
    chain.InstallSamples(dravex.unit, dravex.inputIds);
    chain.At(5).readable[112] = 0x20;
    // 14000 lies within 13104 to 17952 and -100 within -4800 to 4800, so input 1 is accepted.
    chain.SetExpanderInput(1, {5, 14000, -100});
    // 20000 is above the upper limit of 17952, so the scan refuses input 0 and moves on.
    chain.SetIdleReading(0, 20000); // input 0 answers high whatever the expander does

    std::unique_ptr<DXGlobalsS> unit = Configure(dravex);

    EXPECT_EQ(unit->PodAddresses()[5], 1);
    EXPECT_EQ(unit->PodAddressCount(), 1);
    // Input 0 costs one 207, input 1 takes 207 and 95, and 15 closes the slot after the find.
    EXPECT_EQ(chain.Written(5, 112), (std::vector<uint8_t>{207, 207, 95, 15}));
    // The address found by the expander probe is used later in the same scan to make the pod.
    EXPECT_EQ(podRequests, (std::vector<std::pair<int32_t, int32_t>>{{5, 1}})); // address 0 is silent
    unit.reset();
    // The 15 left by the scan is replaced by 255 when the unit goes.
    EXPECT_EQ(chain.LastWritten(5, 112), std::optional<uint8_t>(255));
}

} // namespace
