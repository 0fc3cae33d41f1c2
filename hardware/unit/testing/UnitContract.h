#pragma once
// What every DXGlobal owes the front ends and pods on its bus, as GoogleTest cases that any
// unit object can run: the simulated unit here, and the driver's unit over its simulator.
// A test program registers them once, before the tests run:
//
//   const bool kContract = (RegisterUnitContract("SimulatedUnit", [] { return MakeRig(); }), true);
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "hardware/unit/DXGlobal.h"

namespace unit_testing {

// A unit under test and the means to arrange its bus.
class UnitContractRig {
public:
    virtual ~UnitContractRig() = default;

    // A unit with at least one input and one output.
    virtual DXGlobal& Unit() = 0;
    // A device at the chain position that answers at the addresses; reads there give value.
    virtual void PlaceDevice(int32_t slot, const std::vector<int32_t>& addresses, uint8_t value) = 0;
    // The memory image of the device at address 160 of the chain position.
    virtual void PlaceMemory(int32_t slot, const std::vector<uint8_t>& image) = 0;
    // The chain position stops answering.
    virtual void FailPosition(int32_t slot) = 0;
    virtual void SetBlocksTransfers(bool blocks) = 0;
    // How many bus messages the unit has sent so far.
    virtual size_t BusMessages() const = 0;
    // The bytes of the last write to an address of a chain position; empty without one.
    virtual std::vector<uint8_t> LastWrite(int32_t slot, int32_t address) const = 0;
};

using UnitContractRigMaker = std::function<std::unique_ptr<UnitContractRig>()>;

// Registers the contract's cases as the suite "<prefix>UnitContract", each on a fresh rig.
void RegisterUnitContract(const char* prefix, UnitContractRigMaker maker);

} // namespace unit_testing
