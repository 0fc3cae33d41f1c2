// The unit contract of the front ends and pods, run against the unit-global object of a
// whole unit on the simulator with a simulated front-end chain.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "base/errors/Errors.h"
#include "hardware/driver/iic/IICMessage.h"
#include "hardware/driver/testing/CaughtBootLog.h"
#include "hardware/driver/testing/FakeDriverClock.h"
#include "hardware/driver/testing/SimulatedDravex.h"
#include "hardware/driver/testing/SimulatedIicChain.h"
#include "hardware/driver/unit/DXGlobalsS.h"
#include "hardware/unit/testing/UnitContract.h"

namespace {

uint32_t ContractBoxId(uint16_t number) { return 0x12340000u | number; }

// Gives the shared contract tests a complete unit to run on. They place devices and memories in
// the simulated chain and then work through Unit(), as they would with any other rig.
class HardwareUnitRig : public unit_testing::UnitContractRig {
public:
    HardwareUnitRig()
    {
        // Set before the unit is constructed, so that a box shown during its start-up is answered
        // with 0 and does not wait for a user.
        m_previousBox = Kel::SetAppMessageBox([](const Kel::MessageBoxCall&) { return 0; });
        DXGlobalsS::Startup startup;
        startup.updater = &m_dravex.Updater();
        startup.boxIds = &ContractBoxId;
        m_unit = std::make_unique<DXGlobalsS>(m_dravex.Link(), Kel::String(u"Sim Dravex"), nullptr, startup);
        // The chain takes over the root object's bus requests only after the unit has started. The
        // slot function lets the simulated unit find the memory that belongs to the slot selected
        // at the moment.
        m_chain.Install(m_dravex.unit, m_dravex.root->InstanceId());
        m_dravex.selectedSlot = [this] { return m_chain.Selected(); };
    }
    ~HardwareUnitRig() override
    {
        // The unit is destroyed while the message box hook and the simulators still exist, because
        // it may use them on its way out.
        m_unit.reset();
        Kel::SetAppMessageBox(m_previousBox);
    }

    DXGlobal& Unit() override { return *m_unit; }
    void PlaceDevice(int32_t slot, const std::vector<int32_t>& addresses, uint8_t value) override
    {
        SimulatedIicChain::Slot& place = m_chain.At(slot);
        place.answers = true;
        for (int32_t address : addresses)
            place.readable[address] = value;
        // A device answers at its addresses only.
        for (int32_t address = 0; address < 256; ++address)
            if (place.readable.count(address) == 0)
                place.failingWrites.insert(address);
            else
                place.failingWrites.erase(address);
    }
    void PlaceMemory(int32_t slot, const std::vector<uint8_t>& image) override
    {
        m_chain.At(slot).answers = true;
        // A memory is found by its slot together with the device byte of the pod memory address,
        // so each slot can have an image of its own.
        m_dravex.Settings().eeproms[{slot, IICEEMessage::DeviceByte(DXGlobal::kPodMemoryAddress)}] = image;
    }
    void FailPosition(int32_t slot) override { m_chain.At(slot).answers = false; }
    // A unit before hardware revision 13 cannot serve pods: no block transfers.
    void SetBlocksTransfers(bool blocks) override
    {
        m_dravex.root->Settings().hardwareRevision = blocks ? 14 : 12;
        // The revision is changed behind a running unit, which has to read its system information
        // again to take notice.
        m_unit->Root().ReadSystemInfo();
    }
    size_t BusMessages() const override
    {
        // Requests() cannot be called on a const object, hence the cast. Only selector 2202, the
        // bus transactions, is counted.
        const auto requests = const_cast<SimulatedDravex&>(m_dravex).unit.Requests();
        return static_cast<size_t>(std::count_if(requests.begin(), requests.end(),
                                                 [](const UnitSimulator::Message& m) { return m.selector == 2202; }));
    }
    std::vector<uint8_t> LastWrite(int32_t slot, int32_t address) const override
    {
        // Searches from the newest entry back, so the latest write wins. The result is empty if
        // there was none.
        for (auto event = m_chain.log.rbegin(); event != m_chain.log.rend(); ++event)
            if (event->operation == IICMessage::kWrite && event->slot == slot && event->slotOrAddress == address)
                return event->bytes;
        return {};
    }

private:
    FakeDriverClock m_clock;
    BootLogCatcher m_bootLog;
    SimulatedDravex m_dravex;
    SimulatedIicChain m_chain;
    std::unique_ptr<DXGlobalsS> m_unit;
    Kel::AppMessageBoxFunction m_previousBox;
};

// The contract's tests are registered while this constant is initialised, before main runs them.
// The comma expression discards the call's result and yields true.
const bool kContract =
    (unit_testing::RegisterUnitContract("HardwareUnit", [] { return std::make_unique<HardwareUnitRig>(); }), true);

} // namespace
