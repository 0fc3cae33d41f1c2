#pragma once
// IICBus: the unit's front-end bus as the unit-global object offers it. The unit switches
// one slot (connector) onto the bus at a time; the bus remembers which, selects another only
// when an operation names it, and releases it only when asked.
#include <cstdint>
#include <functional>
#include <vector>

#include "hardware/driver/iic/IICMessage.h"

class IICBus {
public:
    static constexpr uint8_t kNoSlot = 0xFF;
    // The single-byte operations refuse the address of a pod's memory.
    static constexpr int32_t kRefusedByteAddress = 0xA0;

    // One transaction on the unit (false without the expected reply); whether the unit can
    // serve pods, asked before every multi-byte transfer.
    using Transaction = std::function<bool(IICMessage&)>;
    using PodsUsable = std::function<bool()>;

    IICBus(Transaction transaction, PodsUsable podsUsable);

    // True at once for the selected slot. A slot outside 0 to 254 is refused: the unit's slot
    // byte has no room for it and 255 means none.
    bool SelectIICSlot(int32_t slot);
    // Nothing when no slot is selected.
    void ReleaseIICSlot();
    bool IICWriteByte(int32_t slot, int32_t address, uint8_t value);
    bool IICReadByte(int32_t slot, int32_t address, uint8_t& value);
    // Counts above 255 (or below 0) are refused: the unit would move nothing.
    bool IICWrite(int32_t slot, int32_t address, const uint8_t* bytes, int32_t count);
    bool IICRead(int32_t slot, int32_t address, uint8_t* buffer, int32_t count);

    uint8_t SelectedSlot() const { return m_selected; }
    // After the unit lost its state (a restart): nothing is selected.
    void Forget() { m_selected = kNoSlot; }

private:
    Transaction m_transaction;
    PodsUsable m_podsUsable;
    uint8_t m_selected = kNoSlot;
};

// What a unit's add-ons are told when it goes: 255 to device address 0 of every front end's
// slot and to the expander address of every pod slot that names an input, then the slot
// released. Failures of the unit are ignored.
void WriteAddOnFarewell(IICBus& bus, const std::vector<int32_t>& frontEndSlots, const std::vector<int32_t>& podAddresses);
inline constexpr int32_t kExpanderAddress = 112;
