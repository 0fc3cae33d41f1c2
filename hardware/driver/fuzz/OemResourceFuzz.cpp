// Arbitrary answers of a unit to the requests whose replies say how much they hold: the OEM
// resource (sOEMRsrc), a bus device's memory (sEEData) and the inputs' pod addresses
// (sPodDevAddr, during the set-up). The unit-global object answers an HRESULT or false,
// copies only bytes the reply holds into no more than the caller's buffer, and never records
// a pod address beyond its table. The first byte picks the reply, the second and third give
// the caller's length, the rest is the payload.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "base/errors/Errors.h"
#include "hardware/driver/testing/FakeDriverClock.h"
#include "hardware/driver/testing/SimulatedDravex.h"
#include "hardware/driver/testing/SimulatedIicChain.h"
#include "hardware/driver/unit/DXGlobalsS.h"
#include "hardware/driver/protocol/TorvelError.h"

namespace {

void Require(bool condition)
{
    if (!condition)
        __builtin_trap();
}

constexpr uint8_t kSentinel = 0xC5;
constexpr uint32_t kType = 0x4E566D66; // "NVmf"

uint32_t FuzzBoxId(uint16_t number) { return number; }

std::unique_ptr<DXGlobalsS> Configure(SimulatedDravex& dravex)
{
    DXGlobalsS::Startup startup;
    startup.updater = &dravex.Updater();
    startup.boxIds = &FuzzBoxId;
    return std::make_unique<DXGlobalsS>(dravex.Link(), Kel::String(u"Fuzz"), nullptr, startup);
}

// One configured unit answers the resource and memory cases: their replies come from the
// profile at the time of the request.
struct ConfiguredUnit {
    ConfiguredUnit()
    {
        chain.At(1).answers = true;
        unit = Configure(dravex);
        chain.Install(dravex.unit, dravex.root->InstanceId());
    }
    FakeDriverClock clock;
    SimulatedDravex dravex;
    // The chain outlives the unit, whose farewell still reaches it.
    SimulatedIicChain chain;
    std::unique_ptr<DXGlobalsS> unit;
};

ConfiguredUnit& Shared()
{
    static ConfiguredUnit configured;
    return configured;
}

void Resource(const std::vector<uint8_t>& payload, int32_t asked)
{
    ConfiguredUnit& configured = Shared();
    configured.dravex.Settings().oemResources[{kType, 1}] = payload;
    configured.dravex.unit.ClearLog();
    configured.chain.log.clear();
    std::vector<uint8_t> buffer(static_cast<size_t>(asked) + 16, kSentinel);
    int32_t length = asked;
    const HRESULT result = configured.unit->ReadOEMResource(static_cast<int32_t>(kType), 1, &length, buffer.data());
    Require(result == S_OK || result == S_FALSE || result == E_FAIL || result == E_OUTOFMEMORY);
    if (result != S_OK && result != E_OUTOFMEMORY)
        return;
    const size_t held = payload.size() >= 2 ? payload.size() - 2 : 0;
    Require(length >= 0 && length <= asked && static_cast<size_t>(length) <= held);
    Require(std::equal(buffer.begin(), buffer.begin() + length, payload.begin() + 2));
    Require(std::all_of(buffer.begin() + length, buffer.end(), [](uint8_t b) { return b == kSentinel; }));
}

void DeviceMemory(const std::vector<uint8_t>& payload, int32_t asked)
{
    ConfiguredUnit& configured = Shared();
    configured.dravex.Settings().eepromReply = payload;
    configured.dravex.unit.ClearLog();
    configured.chain.log.clear();
    std::vector<uint8_t> buffer(static_cast<size_t>(asked) + 16, kSentinel);
    const bool read = configured.unit->ReadIICEE(1, DXGlobal::kPodMemoryAddress, 0, buffer.data(), asked);
    const size_t copied = static_cast<size_t>(
        std::count_if(buffer.begin(), buffer.end(), [](uint8_t b) { return b != kSentinel; }));
    if (!read) {
        Require(copied == 0);
        return;
    }
    Require(payload.size() >= 4);
    const size_t most = std::min(static_cast<size_t>(asked), payload.size() - 4);
    Require(std::all_of(buffer.begin() + static_cast<std::ptrdiff_t>(most), buffer.end(),
                        [](uint8_t b) { return b == kSentinel; }));
    for (size_t i = 0; i < most; ++i)
        Require(buffer[i] == kSentinel || buffer[i] == payload[4 + i]);
}

void PodAddresses(uint16_t selector, const std::vector<uint8_t>& payload)
{
    SimulatedDravex::Profile profile = SimulatedDravex::FourInputs();
    profile.podAddressReply = std::make_pair(selector, payload);
    SimulatedDravex dravex(profile);
    std::unique_ptr<DXGlobalsS> unit;
    try {
        unit = Configure(dravex);
    } catch (const TorvelError&) {
        return;
    }
    const std::vector<int32_t>& table = unit->PodAddresses();
    Require(table.empty() || table.size() == static_cast<size_t>(unit->GetIICSlotCount()));
    for (int32_t input : table)
        Require(input >= -1 && input < unit->GetInputCount());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3 || size > 4096)
        return 0;
    FakeDriverClock clock;
    Kel::AppMessageBoxFunction previous = Kel::SetAppMessageBox([](const Kel::MessageBoxCall&) { return 0; });
    const int32_t asked = (data[1] << 8 | data[2]) % 1024;
    const std::vector<uint8_t> payload(data + 3, data + size);
    switch (data[0] % 4) {
    case 0:
        Resource(payload, asked);
        break;
    case 1:
        DeviceMemory(payload, asked);
        break;
    case 2:
        PodAddresses(6025, payload);
        break;
    default:
        PodAddresses(static_cast<uint16_t>(data[1] % 3), payload);
        break;
    }
    Kel::SetAppMessageBox(previous);
    return 0;
}
