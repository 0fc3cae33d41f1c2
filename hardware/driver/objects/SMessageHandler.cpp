/*
 * Carries out request and reply exchanges with the unit over a shared control block. Send fills
 * the object's single message block, Wait receives the reply into that same block, and Judge
 * compares it with the selector expected. Ask joins the three and answers true or false, while
 * Command expects the no-errors reply and raises an SError otherwise. Each object sends under a
 * local id from the control block and also asks the unit for a system id, again later if the first
 * try fails. Since request and reply share the block, a reply must be read before the next
 * message.
 */
#include "hardware/driver/objects/SMessageHandler.h"

#include <cstring>

#include "hardware/driver/protocol/ByteOrder.h"
#include "hardware/driver/protocol/DriverClock.h"
#include "hardware/driver/protocol/MessageWriteData.h"
#include "hardware/driver/protocol/SMessageControlBlock.h"
#include "hardware/unit/SError.h"

namespace {

std::array<uint8_t, 4> FourBytes(uint32_t value)
{
    // Shifting puts the highest byte first whatever the host's byte order: 0x01020304 becomes 01
    // 02 03 04.
    return {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 8),
            static_cast<uint8_t>(value)};
}

} // namespace

SMessageHandler::SMessageHandler(SMessageControlBlock& control)
    : m_control(control), m_localId(control.AllocateLocalId())
{
    try {
        RequestSystemId();
    } catch (const XKel&) {
        // The flag stays set; SystemId asks again when the id is needed.
    }
}

SMessageHandler::~SMessageHandler()
{
    // Giving back the system id is sent without waiting for an answer. It comes before the local
    // id is freed because Send still uses that as the sender, and the separate try blocks let the
    // local id go even when sending fails.
    try {
        if (m_systemId != 0) {
            Send(kSystemObject, DeviceSelectors::kFreeThisId, 0, nullptr);
            m_systemId = 0;
        }
    } catch (const XKel&) {
    }
    try {
        m_control.FreeLocalId(m_localId);
    } catch (const std::exception&) {
    }
}

void SMessageHandler::Describe(Kel::WOStream& out) const
{
    out << u"Local ID " << static_cast<unsigned>(m_localId) << u" /S ID " << static_cast<unsigned>(m_systemId);
}

bool SMessageHandler::Send(uint16_t target, uint16_t selector, uint32_t length, const uint8_t* payload)
{
    // Checked before the length is narrowed to 16 bits below, where a larger one would be cut
    // short without notice.
    if (length > static_cast<uint32_t>(MessageBlock::kMaxPayload) ||
        !m_block.ReservePayload(static_cast<int32_t>(length)))
        throw SError(SError::MemoryAllocationFailed, 0);
    m_block.SetLength(static_cast<uint16_t>(length));
    m_block.SetTarget(target);
    // Wait looks for the reply under this same local id.
    m_block.SetSender(m_localId);
    m_block.SetSelector(selector);
    if (length && payload)
        std::memcpy(m_block.Payload(), payload, length);
    return m_control.Send(m_block);
}

bool SMessageHandler::Wait() { return m_control.WaitForReply(m_block, m_localId, m_pendingPause); }

bool SMessageHandler::PollOnce() { return m_control.PollOnce(m_block, m_localId); }

bool SMessageHandler::RequestSystemId()
{
    // Set before asking, so that both a false answer and an exception leave it set and SystemId
    // tries again. It is cleared only once an id has been read.
    m_systemIdMissing = true;
    if (!Ask(kSystemObject, DeviceSelectors::kGetMyId, DeviceSelectors::kYourIdIs))
        return false;
    m_systemId = m_block.ReadWord(0);
    m_systemIdMissing = false;
    return true;
}

uint16_t SMessageHandler::SystemId()
{
    // The unit is asked only while the id is missing; later calls return the stored one.
    if (m_systemIdMissing && !RequestSystemId())
        throw SError(SError::NoMyId, 0);
    return m_systemId;
}

void SMessageHandler::RestartUnit(uint16_t target)
{
    m_block.Reset();
    m_block.SetTarget(target);
    m_block.SetSender(m_localId);
    m_block.SetSelector(DeviceSelectors::kRestart);
    // The restart goes out by its own path and not through Ask, so no reply is judged here.
    m_control.SendAndReconnect(m_block);
    DriverClock& clock = CurrentDriverClock();
    const uint32_t start = clock.Milliseconds();
    // Opening is tried again while it or the id request raises. The time is checked only after a
    // failed try, so at least one is made. Giving up returns quietly, and the caller gets no
    // result; an id still missing shows later, when SystemId raises.
    for (;;) {
        try {
            m_control.Open();
            RequestSystemId();
            return;
        } catch (const XKel&) {
        }
        if (clock.Milliseconds() - start > kRestartGiveUp)
            return;
        clock.Sleep(kRestartPause);
    }
}

bool SMessageHandler::Judge(uint16_t expected)
{
    // No reply and a wrong reply both give false. The block keeps what came in, so Refused can
    // still read the device's error from it.
    if (!Wait() || !m_block.ReplyPresent())
        return false;
    return m_block.HasReply(expected);
}

bool SMessageHandler::Ask(uint16_t target, uint16_t selector, uint16_t expected)
{
    return Ask(target, selector, expected, nullptr, 0);
}

bool SMessageHandler::Ask(uint16_t target, uint16_t selector, uint16_t expected, const uint8_t* bytes, uint32_t length)
{
    if (!Send(target, selector, length, bytes))
        return false;
    return Judge(expected);
}

bool SMessageHandler::Ask(uint16_t target, uint16_t selector, uint16_t expected, uint16_t value)
{
    uint8_t bytes[2];
    // Values travel with the high byte first: 0x0100 is sent as 01 00.
    DeviceBytes::WriteBE16(bytes, value);
    return Ask(target, selector, expected, bytes, 2);
}

bool SMessageHandler::Ask(uint16_t target, uint16_t selector, uint16_t expected, uint32_t value)
{
    const std::array<uint8_t, 4> bytes = FourBytes(value);
    return Ask(target, selector, expected, bytes.data(), 4);
}

bool SMessageHandler::Ask(uint16_t target, uint16_t selector, uint16_t expected, FourCharCode code, MessageBlock** reply)
{
    const std::array<uint8_t, 4> bytes = FourBytes(code.value);
    const bool answered = Ask(target, selector, expected, bytes.data(), 4);
    // Filled in whatever the answer was. The pointer is to this object's own block, so it must not
    // be used after the next request.
    if (reply)
        *reply = &m_block;
    return answered;
}

bool SMessageHandler::Ask(uint16_t target, uint16_t selector, uint16_t expected, const MessageWriteData& record)
{
    return Ask(target, selector, expected, record.Data(), record.Size());
}

void SMessageHandler::Refused(uint16_t selector)
{
    // The selector tells which request failed. The error is cut to its low 16 bits and read as
    // signed, so 0xFFFF becomes -1.
    throw SError(selector, static_cast<int16_t>(m_block.DeviceError() & 0xFFFF));
}

void SMessageHandler::Command(uint16_t target, uint16_t selector, const uint8_t* bytes, uint32_t length)
{
    // A failed send, a missing reply and a reply other than no-errors all end in the same SError,
    // so a normal return means the unit accepted the request.
    if (!Ask(target, selector, DeviceSelectors::kNoErrors, bytes, length))
        Refused(selector);
}

void SMessageHandler::Command(uint16_t target, uint16_t selector, uint16_t value)
{
    if (!Ask(target, selector, DeviceSelectors::kNoErrors, value))
        Refused(selector);
}

void SMessageHandler::Command(uint16_t target, uint16_t selector, uint32_t value)
{
    if (!Ask(target, selector, DeviceSelectors::kNoErrors, value))
        Refused(selector);
}

// The code goes out as four bytes, highest first, through the matching Ask; the optional reply
// pointer is left out, since a caller can read the block itself.
void SMessageHandler::Command(uint16_t target, uint16_t selector, FourCharCode code)
{
    if (!Ask(target, selector, DeviceSelectors::kNoErrors, code))
        Refused(selector);
}

void SMessageHandler::Command(uint16_t target, uint16_t selector, const MessageWriteData& record)
{
    if (!Ask(target, selector, DeviceSelectors::kNoErrors, record))
        Refused(selector);
}

bool SMessageHandler::SendLogControl(const MessageWriteData& record)
{
    // Turns the exception from Command into a plain false, so that a refused log request does not
    // interrupt the caller's work.
    try {
        Command(kSystemObject, DeviceSelectors::kLogControl, record);
        return true;
    } catch (const XKel&) {
        return false;
    }
}
