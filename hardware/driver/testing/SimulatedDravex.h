#pragma once
// SimulatedDravex: a whole recording unit on the simulator, as the set-up of its unit-global
// object meets it: the root object with its system information (mains frequency, hardware
// revision), its NV flags, descriptors and OEM resources; the input and output samplers with
// their counts and the type words that name their nodes; an input node per analog input with
// its pod address; the digital lines and outputs; the classes it has; its IIC slot count;
// the real-time event timer's periods. A profile says what the unit is; tests change it
// before the unit is connected, and the simulator answers from it.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "hardware/driver/testing/LoopbackConnection.h"
#include "hardware/driver/testing/SimulatedNodes.h"
#include "hardware/driver/testing/SimulatedRoot.h"
#include "hardware/driver/testing/SimulatedSampling.h"
#include "hardware/driver/testing/UnitObjectSystem.h"
#include "hardware/driver/testing/UnitSimulator.h"
#include "hardware/driver/unit/Container.h"

class SimulatedDravex {
public:
    struct Profile {
        SimulatedRoot::Profile root = SimulatedRoot::NewerUnit();
        uint16_t analogInputs = 4;
        uint16_t digitalInputs = 1;
        uint16_t analogOutputs = 2;
        uint16_t digitalOutputs = 1;
        uint32_t minimumIntervalNs = 5000;
        // The pod address each input answers to request 4350 (none: the request is refused).
        std::map<int, uint16_t> podAddresses;
        // The connection byte an input answers (bit 0 single-ended capable, bit 1 no AC
        // coupling); 1 for an input not named.
        std::map<int, uint8_t> connectionBytes;
        // A scripted answer of every input to request 4350: reply selector and payload.
        std::optional<std::pair<uint16_t, std::vector<uint8_t>>> podAddressReply;
        // The device classes the unit lists when asked ("TMCF", "TLCI", "TRTp").
        std::vector<std::string> classes = {"TMCF", "TLCI", "TRTp"};
        // Answered as sLastIICSlot; none: the request is refused.
        std::optional<uint16_t> lastIICSlot = 8;
        // OEM resources by type and id: the reply's bytes (size word first).
        std::map<std::pair<uint32_t, uint16_t>, std::vector<uint8_t>> oemResources;
        // The memories of bus devices by slot and device byte, read from their start address
        // by request 4107 on the selected slot; a scripted reply replaces the answer when set.
        std::map<std::pair<int32_t, uint8_t>, std::vector<uint8_t>> eeproms;
        std::optional<std::vector<uint8_t>> eepromReply;
        // Each request 4108 adds this many IIC accesses.
        uint16_t iicAccesses = 3;
        // The real-time event timer's two periods in microseconds.
        std::optional<std::pair<uint32_t, uint32_t>> eventPeriodsUs = std::pair<uint32_t, uint32_t>(500000, 250000);
    };

    static Profile FourInputs();
    static Profile WithInputs(uint16_t analogInputs);

    explicit SimulatedDravex(Profile profile = FourInputs());
    SimulatedDravex(const SimulatedDravex&) = delete;
    SimulatedDravex& operator=(const SimulatedDravex&) = delete;

    Profile& Settings() { return m_profile; }
    // The link to the unit, as a scan hands it to the set-up.
    LoopbackConnection& Link() { return m_link; }
    // Brings no firmware up: the enabler is taken as applied and no file patches the unit.
    FirmwareUpdater& Updater() { return *m_updater; }

    // The slot the unit's bus has selected (a simulated chain tells it); -1 when none knows.
    std::function<int32_t()> selectedSlot;
    // The payloads of the device-memory writes (sWriteEE) the unit took.
    std::vector<std::vector<uint8_t>> eepromWrites;

    UnitSimulator unit;
    UnitObjectSystem objects{unit};
    std::unique_ptr<SimulatedRoot> root;
    std::unique_ptr<SimulatedNodes> nodes;
    // The input sampler's side of a run: what it is set up with and the samples it streams.
    std::unique_ptr<SimulatedSampling> streaming;
    std::vector<uint16_t> inputIds;
    std::vector<uint16_t> digitalInputIds;
    std::vector<uint16_t> outputIds;
    std::vector<uint16_t> digitalOutputIds;

private:
    Profile m_profile;
    LoopbackConnection m_link;
    std::unique_ptr<FirmwareUpdater> m_updater;
};

// A 4-byte class code from its text.
uint32_t ClassCodeOf(const std::string& text);
