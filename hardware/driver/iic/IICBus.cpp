/*
 * Runs byte and block transfers on the unit's front-end bus, selecting the slot first when it is
 * not the current one. Requests are built as IICMessage objects and handed to the transaction
 * callback, which leaves a read's reply in the same object. The remembered slot is shared by all
 * operations and changes here only after the unit has accepted the select or deselect.
 */
#include "hardware/driver/iic/IICBus.h"

#include <cstring>
#include <utility>

#include "base/errors/Errors.h"

IICBus::IICBus(Transaction transaction, PodsUsable podsUsable)
    : m_transaction(std::move(transaction)), m_podsUsable(std::move(podsUsable))
{
}

bool IICBus::SelectIICSlot(int32_t slot)
{
    if (slot < 0 || slot >= kNoSlot)
        return false;
    if (slot == m_selected)
        return true;
    // A failed select leaves the old slot remembered.
    IICMessage message = IICMessage::Select(static_cast<uint16_t>(slot));
    if (!m_transaction(message))
        return false;
    m_selected = static_cast<uint8_t>(slot);
    return true;
}

void IICBus::ReleaseIICSlot()
{
    if (m_selected == kNoSlot)
        return;
    IICMessage message = IICMessage::Deselect();
    // If the deselect fails the slot stays remembered, so a later call tries again.
    if (m_transaction(message))
        m_selected = kNoSlot;
}

bool IICBus::IICWriteByte(int32_t slot, int32_t address, uint8_t value)
{
    if (address == kRefusedByteAddress || !SelectIICSlot(slot))
        return false;
    IICMessage message = IICMessage::Write(static_cast<uint16_t>(address), &value, 1);
    return m_transaction(message);
}

bool IICBus::IICReadByte(int32_t slot, int32_t address, uint8_t& value)
{
    // The address is tested first, so a refused one causes no slot change; value is untouched on
    // every failure.
    if (address == kRefusedByteAddress || !SelectIICSlot(slot))
        return false;
    IICMessage message = IICMessage::Read(static_cast<uint16_t>(address), 1);
    if (!m_transaction(message))
        return false;
    value = message.DataArea()[0];
    return true;
}

bool IICBus::IICWrite(int32_t slot, int32_t address, const uint8_t* bytes, int32_t count)
{
    if (m_podsUsable && !m_podsUsable())
        return false;
    // The arguments are checked before SelectIICSlot, so a bad count or a null pointer puts
    // nothing on the bus. A zero count still goes through as a transaction.
    if (count < 0 || count > IICMessage::kMostBytes || (count && !bytes) || !SelectIICSlot(slot))
        return false;
    IICMessage message =
        IICMessage::Write(static_cast<uint16_t>(address), bytes, static_cast<uint16_t>(count));
    return m_transaction(message);
}

bool IICBus::IICRead(int32_t slot, int32_t address, uint8_t* buffer, int32_t count)
{
    if (m_podsUsable && !m_podsUsable())
        return false;
    if (count < 0 || count > IICMessage::kMostBytes || (count && !buffer) || !SelectIICSlot(slot))
        return false;
    IICMessage message = IICMessage::Read(static_cast<uint16_t>(address), static_cast<uint16_t>(count));
    if (!m_transaction(message))
        return false;
    if (count)
        std::memcpy(buffer, message.DataArea(), static_cast<size_t>(count));
    return true;
}

void WriteAddOnFarewell(IICBus& bus, const std::vector<int32_t>& frontEndSlots, const std::vector<int32_t>& podAddresses)
{
    // Each step catches its own XKel, so one failed write does not keep the remaining slots from
    // being told.
    const auto quietly = [](auto&& step) {
        try {
            step();
        } catch (const XKel&) {
        }
    };
    for (const int32_t slot : frontEndSlots)
        quietly([&] { bus.IICWriteByte(slot, 0, 0xFF); });
    // The index is the slot number and a negative entry is skipped: {-1, 5} writes to slot 1 only.
    for (size_t slot = 0; slot < podAddresses.size(); ++slot)
        if (podAddresses[slot] >= 0)
            quietly([&] { bus.IICWriteByte(static_cast<int32_t>(slot), kExpanderAddress, 0xFF); });
    quietly([&] { bus.ReleaseIICSlot(); });
}
