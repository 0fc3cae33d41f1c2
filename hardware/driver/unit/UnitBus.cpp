// The unit-global object's front-end bus: the bus operations through the root object, the
// memory of bus devices, the devices on the inputs, and the add-ons' farewell.
#include <algorithm>
#include <cstring>

#include "hardware/driver/iic/IICBus.h"
#include "hardware/driver/iic/IICMessage.h"
#include "hardware/driver/protocol/MessageBlock.h"
#include "hardware/driver/unit/DXGlobalsS.h"
#include "hardware/driver/unit/UnitPorts.h"
#include "hardware/frontends/FrontEnd.h"

namespace {

// The read reply of a device's memory: the request's four bytes (device, start, count), then
// the data.
constexpr int32_t kEEReplyHeader = 4;

} // namespace

bool DXGlobalsS::IICWriteByte(int32_t slot, int32_t address, uint8_t value)
{
    return m_iic.IICWriteByte(slot, address, value);
}

bool DXGlobalsS::IICReadByte(int32_t slot, int32_t address, uint8_t& value)
{
    return m_iic.IICReadByte(slot, address, value);
}

bool DXGlobalsS::IICWrite(int32_t slot, int32_t address, const uint8_t* bytes, int32_t count)
{
    return m_iic.IICWrite(slot, address, bytes, count);
}

bool DXGlobalsS::IICRead(int32_t slot, int32_t address, uint8_t* buffer, int32_t count)
{
    return m_iic.IICRead(slot, address, buffer, count);
}

bool DXGlobalsS::SelectIICSlot(int32_t slot) { return m_iic.SelectIICSlot(slot); }

void DXGlobalsS::ReleaseIICSlot() { m_iic.ReleaseIICSlot(); }

// The slot is left selected on return, also after a refused length, so the caller has to release
// it, as OnInputDevice does. The last argument is ignored; address and offset are cut to one byte
// each.
bool DXGlobalsS::WriteIICEE(int32_t slot, int32_t address, int32_t offset, const uint8_t* bytes, int32_t length,
                            uint32_t)
{
    if (!PodsUsable() || !m_iic.SelectIICSlot(slot))
        return false;
    // The length is checked against the message's data room before the bytes are packed; a null
    // pointer is accepted only with a length of zero.
    if (length < 0 || static_cast<uint32_t>(length) > IICEEMessage::kDataRoom || (length > 0 && !bytes))
        return false;
    return m_root->WriteEEPROM(IICEEMessage::Write(static_cast<uint8_t>(address), static_cast<uint8_t>(offset), bytes,
                                                   static_cast<uint32_t>(length)));
}

// Like WriteIICEE, this selects the slot and leaves its release to the caller. A true result does
// not promise that the whole length arrived.
bool DXGlobalsS::ReadIICEE(int32_t slot, int32_t address, int32_t offset, uint8_t* buffer, int32_t length)
{
    if (!PodsUsable() || !m_iic.SelectIICSlot(slot))
        return false;
    if (length < 0 || length > 0xFFFF || (length > 0 && !buffer))
        return false;
    // An exception from the request becomes a plain false, the same answer as a refused request.
    try {
        if (!m_root->AskInstance(kReadEEPROM, kEEData,
                                 IICEEMessage::Read(static_cast<uint8_t>(address), static_cast<uint8_t>(offset),
                                                    static_cast<uint16_t>(length))))
            return false;
    } catch (...) {
        return false;
    }
    MessageBlock& block = m_root->Block();
    const int32_t received = block.PayloadLength();
    if (received < kEEReplyHeader)
        return false;
    const int32_t stated = block.ReadWord(2);
    // The smallest of three lengths is copied, so neither the caller's buffer nor the reply is
    // overrun. Asked for 16 and told 16, but with 12 bytes received, it copies 12 - 4 = 8 and
    // leaves the rest of the buffer alone.
    const int32_t copied = std::min({length, stated, received - kEEReplyHeader});
    if (copied > 0)
        std::memcpy(buffer, block.Payload() + kEEReplyHeader, static_cast<size_t>(copied));
    return true;
}

// The farewell is best effort: the function is noexcept, so an exception that got out would end
// the program, and it is swallowed instead.
void DXGlobalsS::FinalBusWrites() noexcept
{
    try {
        std::vector<int32_t> slots;
        for (FrontEnd* frontEnd : m_frontEnds)
            if (frontEnd)
                slots.push_back(frontEnd->ChainPosition());
        WriteAddOnFarewell(m_iic, slots, PodAddresses());
    } catch (...) {
    }
}

// The active front end's chain position wins; without one, the slot is the input's place in the
// list of pod addresses. With pods at 0 and 3, input 3 has slot 1. An input with neither gives
// E_ACCESSDENIED.
HRESULT DXGlobalsS::InputDeviceSlot(int32_t input, const void* pointer, int32_t& slot)
{
    if (!pointer)
        return E_POINTER;
    DXInputS* port = InputS(input);
    if (!port)
        return E_INVALIDARG;
    if (FrontEnd* frontEnd = port->ActiveFrontEnd()) {
        slot = frontEnd->ChainPosition();
        return S_OK;
    }
    const std::vector<int32_t>& pods = PodAddresses();
    const auto pod = std::find(pods.begin(), pods.end(), input);
    if (pod == pods.end())
        return E_ACCESSDENIED;
    slot = static_cast<int32_t>(pod - pods.begin());
    return S_OK;
}

HRESULT DXGlobalsS::OnInputDevice(int32_t input, int32_t useFirst, const void* pointer,
                                  const std::function<bool(int32_t)>& operation)
{
    if (!pointer)
        return E_POINTER;
    DXInputS* port = InputS(input);
    if (!port)
        return E_INVALIDARG;
    // This has to come before the slot is resolved, because InputDeviceSlot asks for the active
    // front end. The choice stays in force after the call.
    port->UseSecondFrontEnd(useFirst == 0);
    int32_t slot = 0;
    const HRESULT resolved = InputDeviceSlot(input, pointer, slot);
    if (resolved != S_OK)
        return resolved;
    bool done = false;
    try {
        done = operation(slot);
    } catch (...) {
        done = false;
    }
    // Reached after success, failure or an exception in the operation, so the slot selected by it
    // does not stay selected.
    m_iic.ReleaseIICSlot();
    return done ? S_OK : E_FAIL;
}

// The record is both input and output: its first four bytes give its size. The second argument is
// ignored, so the front end already active is the one described.
HRESULT DXGlobalsS::ReadInputDeviceInfo(int32_t input, int32_t, uint8_t* record)
{
    int32_t slot = 0;
    const HRESULT resolved = InputDeviceSlot(input, record, slot);
    if (resolved != S_OK)
        return resolved;
    int32_t size = 0;
    // Copied bytewise because the record pointer need not be aligned for an int32_t.
    std::memcpy(&size, record, sizeof size);
    if (size < static_cast<int32_t>(DXHardware::kPeripheralInfoSize))
        return E_INVALIDARG;
    // InputS cannot give null here, since InputDeviceSlot has already succeeded for the same
    // input.
    FrontEnd* frontEnd = InputS(input)->ActiveFrontEnd();
    // Without an identity, bytes 4 to 11 are cleared and the call still succeeds; the size field
    // is kept.
    if (!frontEnd || !frontEnd->GetIdentity(record, static_cast<size_t>(size)))
        std::memset(record + 4, 0, 8);
    return S_OK;
}

HRESULT DXGlobalsS::WriteInputDevice(int32_t input, int32_t useFirst, int32_t address, int32_t count,
                                     const uint8_t* buffer)
{
    return OnInputDevice(input, useFirst, buffer,
                         [&](int32_t slot) { return m_iic.IICWrite(slot, address, buffer, count); });
}

HRESULT DXGlobalsS::ReadInputDevice(int32_t input, int32_t useFirst, int32_t address, int32_t count, uint8_t* buffer)
{
    return OnInputDevice(input, useFirst, buffer,
                         [&](int32_t slot) { return m_iic.IICRead(slot, address, buffer, count); });
}

// Here count is handed to WriteIICEE as the offset in the device's memory, and length is the
// number of bytes. ReadInputDeviceEE does the same.
HRESULT DXGlobalsS::WriteInputDeviceEE(int32_t input, int32_t useFirst, int32_t address, int32_t count,
                                       int32_t length, const uint8_t* buffer)
{
    return OnInputDevice(input, useFirst, buffer,
                         [&](int32_t slot) { return WriteIICEE(slot, address, count, buffer, length, 0); });
}

HRESULT DXGlobalsS::ReadInputDeviceEE(int32_t input, int32_t useFirst, int32_t address, int32_t count, int32_t length,
                                      uint8_t* buffer)
{
    return OnInputDevice(input, useFirst, buffer,
                         [&](int32_t slot) { return ReadIICEE(slot, address, count, buffer, length); });
}
