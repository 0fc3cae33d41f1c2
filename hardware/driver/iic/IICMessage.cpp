/*
 * Lays out bus request payloads: an operation byte, a zero byte, then big-endian 16-bit fields at
 * offsets 2 and 4 and data from offset 6. Memory accesses use a shorter head of device byte and
 * start address. The payload size recorded here is the exact one, which Size() rounds up to even.
 */
#include "hardware/driver/iic/IICMessage.h"

#include <algorithm>
#include <cstring>

#include "hardware/driver/protocol/ByteOrder.h"

IICMessage::IICMessage(Operation operation, uint32_t payloadSize) : m_payloadSize(payloadSize)
{
    m_bytes[0] = operation;
}

IICMessage IICMessage::Deselect() { return IICMessage(kDeselect, 2); }

IICMessage IICMessage::Select(uint16_t slot)
{
    IICMessage message(kSelect, 4);
    DeviceBytes::WriteBE16(&message.m_bytes[2], slot);
    return message;
}

IICMessage IICMessage::Read(uint16_t address, uint16_t count)
{
    // The payload is the header alone; the data area behind it is room for the reply.
    IICMessage message(kRead, kHeaderSize);
    DeviceBytes::WriteBE16(&message.m_bytes[2], address);
    DeviceBytes::WriteBE16(&message.m_bytes[4], count);
    return message;
}

IICMessage IICMessage::Write(uint16_t address, const uint8_t* bytes, uint16_t count)
{
    // The clipped length goes into both the count field and the payload size, so they agree: 300
    // becomes 256, with a payload of 262.
    const uint16_t length = std::min<uint16_t>(count, kDataRoom);
    IICMessage message(kWrite, kHeaderSize + length);
    DeviceBytes::WriteBE16(&message.m_bytes[2], address);
    DeviceBytes::WriteBE16(&message.m_bytes[4], length);
    if (bytes && length)
        std::memcpy(message.DataArea(), bytes, length);
    return message;
}

uint16_t IICMessage::SlotOrAddress() const { return DeviceBytes::ReadBE16(&m_bytes[2]); }

uint16_t IICMessage::Count() const { return DeviceBytes::ReadBE16(&m_bytes[4]); }

// The extra zero byte backs the rounding in Size(): 3 data bytes make a payload of 5, sent as 6.
IICEEMessage::IICEEMessage(uint8_t device, uint8_t start, uint32_t room) : m_bytes(room + 1, 0)
{
    m_bytes[0] = DeviceByte(device);
    m_bytes[1] = start;
}

IICEEMessage IICEEMessage::Write(uint8_t device, uint8_t start, const uint8_t* bytes, uint32_t length)
{
    length = std::min(length, kDataRoom);
    IICEEMessage message(device, start, 2 + length);
    if (bytes && length)
        std::memcpy(message.m_bytes.data() + 2, bytes, length);
    message.m_payloadSize = 2 + length;
    return message;
}

IICEEMessage IICEEMessage::Read(uint8_t device, uint8_t start, uint16_t count)
{
    IICEEMessage message(device, start, 4);
    DeviceBytes::WriteBE16(message.m_bytes.data() + 2, count);
    message.m_payloadSize = 4;
    return message;
}
