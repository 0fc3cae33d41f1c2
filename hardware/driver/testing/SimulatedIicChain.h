#pragma once
// The devices on a simulated unit's front-end bus, slot by slot: whether a slot answers its
// select, which device addresses of it read and what they give, which writes fail, and the
// readings of inputs that follow what a pod expander was last written. It answers bus
// transactions directly, or as the root object's sIICDirect on the unit simulator. No test
// framework inside.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "hardware/driver/iic/IICMessage.h"

class UnitSimulator;

class SimulatedIicChain {
public:
    static constexpr int32_t kNoSlot = 0xFF;
    static constexpr int32_t kExpanderAddress = 112;
    static constexpr int16_t kBusError = -40; // eIICTimeOut

    struct Slot {
        bool answers = true;
        // Device addresses that can be read, with the byte each gives.
        std::map<int32_t, uint8_t> readable;
        // Writes to these device addresses fail.
        std::set<int32_t> failingWrites;
    };
    // An input whose readings follow an expander: high after 207 at the slot's expander
    // address, low after 95, idle otherwise.
    struct ExpanderInput {
        int32_t slot = 0;
        int16_t high = 0;
        int16_t low = 0;
    };
    struct Event {
        uint8_t operation = 0;
        int32_t slotOrAddress = 0;
        int32_t slot = kNoSlot; // the slot selected when it came
        std::vector<uint8_t> bytes;
        bool answered = false;
    };

    Slot& At(int32_t slot) { return m_slots[slot]; }
    void SetExpanderInput(int32_t input, ExpanderInput expander) { m_expanderInputs[input] = expander; }
    // The reading of an input no expander drives; 0 unless set.
    void SetIdleReading(int32_t input, int16_t value) { m_idle[input] = value; }
    // Readings of this input fail.
    void FailSamples(int32_t input) { m_failingSamples.insert(input); }

    // The unit's side of one transaction; a read fills the data area.
    bool Transact(IICMessage& message);
    // The reading of an input now; nothing when it fails.
    std::optional<int16_t> Sample(int32_t input) const;

    int32_t Selected() const { return m_selected; }
    // The last byte written to a device address of a slot.
    std::optional<uint8_t> LastWritten(int32_t slot, int32_t address) const;
    // Every byte written to a device address of a slot, in order.
    std::vector<uint8_t> Written(int32_t slot, int32_t address) const;
    std::vector<Event> log;

    // Answers sIICDirect (2202) of the root object: sNoErrors with the bytes read, or sError
    // with eIICTimeOut.
    void Install(UnitSimulator& unit, uint16_t rootInstance);

private:
    std::map<int32_t, Slot> m_slots;
    std::map<int32_t, ExpanderInput> m_expanderInputs;
    std::map<int32_t, int16_t> m_idle;
    std::set<int32_t> m_failingSamples;
    std::map<std::pair<int32_t, int32_t>, std::vector<uint8_t>> m_written;
    int32_t m_selected = kNoSlot;
};
