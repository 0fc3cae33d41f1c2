#pragma once
// The payloads of the unit's front-end bus requests: one bus transaction (select a slot,
// deselect, read or write a device address) and an access to the memory of a bus device.
#include <array>
#include <cstdint>
#include <vector>

#include "hardware/driver/protocol/MessageWriteData.h"

class IICMessage : public MessageWriteData {
public:
    enum Operation : uint8_t { kDeselect = 0, kSelect = 1, kRead = 2, kWrite = 3 };
    static constexpr uint32_t kHeaderSize = 6;
    static constexpr uint32_t kDataRoom = 256;
    // The unit keeps the count in a byte: no transfer may be longer.
    static constexpr int32_t kMostBytes = 255;

    static IICMessage Deselect();
    static IICMessage Select(uint16_t slot);
    static IICMessage Read(uint16_t address, uint16_t count);
    // Count at most kMostBytes; bytes may be null for a zero count.
    static IICMessage Write(uint16_t address, const uint8_t* bytes, uint16_t count);

    Operation Op() const { return static_cast<Operation>(m_bytes[0]); }
    uint16_t SlotOrAddress() const;
    uint16_t Count() const;
    // The payload's own size: 2, 4, 6 or 6 + count.
    uint32_t PayloadSize() const { return m_payloadSize; }
    // The data area: what a write sends, what a read's reply left.
    uint8_t* DataArea() { return m_bytes.data() + kHeaderSize; }
    const uint8_t* DataArea() const { return m_bytes.data() + kHeaderSize; }

    const uint8_t* Data() const override { return m_bytes.data(); }
    // Made even for the unit.
    uint32_t Size() const override { return (m_payloadSize + 1) & ~1u; }

private:
    IICMessage(Operation operation, uint32_t payloadSize);

    std::array<uint8_t, kHeaderSize + kDataRoom> m_bytes{};
    uint32_t m_payloadSize;
};

// An access to the memory of a device on the bus: the device byte, the start address, then
// the bytes to write or the count to read.
class IICEEMessage : public MessageWriteData {
public:
    static constexpr uint32_t kDataRoom = 16384;

    // Length at most kDataRoom.
    static IICEEMessage Write(uint8_t device, uint8_t start, const uint8_t* bytes, uint32_t length);
    static IICEEMessage Read(uint8_t device, uint8_t start, uint16_t count);
    // The device byte of a device number.
    static uint8_t DeviceByte(uint8_t device) { return static_cast<uint8_t>(((device * 2) & 0x0F) | (device & 0xF0)); }

    const uint8_t* Data() const override { return m_bytes.data(); }
    uint32_t Size() const override { return (m_payloadSize + 1) & ~1u; }
    uint32_t PayloadSize() const { return m_payloadSize; }

private:
    IICEEMessage(uint8_t device, uint8_t start, uint32_t room);

    std::vector<uint8_t> m_bytes;
    uint32_t m_payloadSize = 2;
};
