/*
 * Stores a device message in one owned buffer and keeps the header's length, the buffer's capacity
 * and the reply state consistent. Messages arrive through FromWire, a copy, a swap or direct
 * writes to the buffer; readers then go through PayloadLength, which bounds each checked payload
 * read. The reply flag and the last device error belong to the block object, not to the message,
 * so copying or swapping a message leaves them behind.
 */
#include "hardware/driver/protocol/MessageBlock.h"

#include <cstring>
#include <new>
#include <utility>

#include "hardware/driver/protocol/ByteOrder.h"
#include "hardware/driver/protocol/DriverClock.h"
#include "hardware/unit/SError.h"

using DeviceBytes::ReadBE16;
using DeviceBytes::ReadBE32;

MessageBlock::MessageBlock() : MessageBlock(kFreshCapacity) {}

MessageBlock::MessageBlock(int32_t capacity) : m_capacity(capacity), m_buffer(new uint8_t[size_t(capacity)]()) {}

MessageBlock::MessageBlock(const MessageBlock& other) : MessageBlock(CopyCapacity(other.PayloadLength()))
{
    // The header is copied as it stands, so a "no message" length stays 0xFFFF in the copy; only
    // the trace number follows it, and the reply flag and device error start fresh.
    std::memcpy(m_buffer.get(), other.m_buffer.get(), size_t(other.PayloadLength() + kPrefixSize));
    m_traceNumber = other.m_traceNumber;
}

MessageBlock::~MessageBlock() = default;

std::unique_ptr<MessageBlock> MessageBlock::FromWire(std::span<const uint8_t> wire)
{
    // Wire form has no next-size word, so wire byte k belongs at buffer offset k + 2 and the
    // length word is at wire offset 4.
    constexpr size_t kHeaderSize = kPrefixSize - 2;
    if (wire.size() < kHeaderSize)
        throw SError(SError::CommsError, 0);
    const uint16_t length = ReadBE16(wire.data() + 4);
    const int32_t payload = length == kNoMessage ? 0 : length;
    if (wire.size() - kHeaderSize < size_t(payload))
        throw SError(SError::CommsError, 0);
    std::unique_ptr<MessageBlock> block(new MessageBlock(CopyCapacity(payload)));
    std::memcpy(block->m_buffer.get() + 2, wire.data(), kHeaderSize + size_t(payload));
    block->SetNextSize(kNoMessage);
    // Rewrites the four header words in host order over the raw copy; the payload stays
    // big-endian.
    for (int offset = 2; offset < kPrefixSize; offset += 2)
        block->SetWord(offset, ReadBE16(wire.data() + offset - 2));
    block->m_replyPresent = true;
    block->m_lastDeviceError = 0;
    return block;
}

bool MessageBlock::Reserve(int32_t n, bool keep)
{
    // Refused before anything changes; the upper limit also keeps a real length from being 0xFFFF,
    // the "no message" mark.
    if (n < 0 || n > kMaxPayload)
        return false;
    // The capacity is always above n + 10: n = 21 gives 32, while n = 22 needs exactly 32 and
    // gives 64.
    const int32_t needed = ReserveCapacity(n);
    if (m_capacity < needed) {
        std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[size_t(needed)]());
        if (!buffer)
            return false;
        // Without keep a new buffer starts all zero, so target, sender and selector are lost as
        // well as the payload.
        if (keep)
            std::memcpy(buffer.get(), m_buffer.get(), size_t(PayloadLength() + kPrefixSize));
        m_buffer = std::move(buffer);
        m_capacity = needed;
    }
    SetLength(static_cast<uint16_t>(n));
    return true;
}

// An odd n is raised first, so 5 states a length of 6. A buffer that already fits is used as it
// is, header and old bytes included; growing it discards both.
bool MessageBlock::ReservePayload(int32_t n)
{
    if (n & 1)
        ++n;
    if (m_capacity < n + kPrefixSize)
        return Reserve(n, false);
    if (n > kMaxPayload)
        return false;
    SetLength(static_cast<uint16_t>(n));
    return true;
}

void MessageBlock::Reset()
{
    if (m_capacity < kPrefixSize) {
        if (!Reserve(0, false))
            throw SError(SError::MemoryAllocationFailed, 0);
    } else {
        SetLength(0);
    }
    // Target, sender and selector may still hold their old values here; only the length and the
    // reply state are cleared.
    m_replyPresent = false;
    m_lastDeviceError = 0;
}

void MessageBlock::CopyFrom(const MessageBlock& other)
{
    if (&other == this)
        return;
    const int32_t length = other.PayloadLength();
    const int32_t even = length + (length & 1);
    if (m_capacity < even + kPrefixSize && !Reserve(even, false))
        throw SError(SError::MemoryAllocationFailed, 0);
    // Copying the prefix also overwrites the length that Reserve set, so an odd length comes back
    // as the other block stated it.
    std::memcpy(m_buffer.get(), other.m_buffer.get(), size_t(length + kPrefixSize));
    m_traceNumber = other.m_traceNumber;
}

void MessageBlock::SwapMessage(MessageBlock& other)
{
    std::swap(m_buffer, other.m_buffer);
    // The capacity must travel with its buffer, because the length clamp and the reservations rely
    // on it.
    std::swap(m_capacity, other.m_capacity);
    std::swap(m_traceNumber, other.m_traceNumber);
}

// Reverses the bytes of all five prefix words, so a second call restores them. In between, the
// accessors read swapped values: a length of 4 reads as 1024.
void MessageBlock::SwapHeader()
{
    for (int offset = 0; offset < kPrefixSize; offset += 2)
        std::swap(m_buffer[size_t(offset)], m_buffer[size_t(offset + 1)]);
}

int32_t MessageBlock::PayloadLength() const
{
    const uint16_t length = Length();
    if (length == kNoMessage)
        return 0;
    // A length the buffer cannot hold was never received into it.
    return length <= m_capacity - kPrefixSize ? length : m_capacity - kPrefixSize;
}

int32_t MessageBlock::ReadLong(int32_t offset) const
{
    // A long that is only partly inside the payload also gives 0, such as offset 2 in a payload of
    // 5 bytes; callers cannot tell this from a stored 0.
    if (offset < 0 || offset + 4 > PayloadLength())
        return 0;
    return static_cast<int32_t>(ReadBE32(Payload() + offset));
}

uint16_t MessageBlock::ReadWord(int32_t offset) const
{
    if (offset < 0 || offset + 2 > PayloadLength())
        return 0;
    return ReadBE16(Payload() + offset);
}

int32_t MessageBlock::DeviceError()
{
    const uint16_t selector = Selector();
    if (selector == kNoErrors || selector == kWarningReply)
        return 0;
    if (selector != kErrorReply)
        return m_lastDeviceError;
    // An sError without its code word is still a failure, of no known code.
    const int32_t code = PayloadLength() >= 2 ? static_cast<int16_t>(ReadBE16(Payload())) : kNoDeviceError;
    // The pause comes only when the code changes, so polling the same error does not sleep each
    // time. A successful reply does not clear the stored code, so the same error after it brings
    // no new pause.
    if (code != m_lastDeviceError) {
        m_lastDeviceError = code;
        CurrentDriverClock().Sleep(kNewDeviceErrorPause);
    }
    return code;
}

bool MessageBlock::HasReply(uint16_t expectedSelector)
{
    if (!m_replyPresent)
        return false;
    const uint16_t selector = Selector();
    if (selector == expectedSelector)
        return true;
    // Called for its side effect: an sError stores its code, while an sWarning leaves the stored
    // one unchanged.
    if (selector == kErrorReply || selector == kWarningReply)
        DeviceError();
    return false;
}

uint16_t MessageBlock::Word(int offset) const
{
    // Copied through memcpy so that the access needs no aligned address and breaks no aliasing
    // rule.
    uint16_t value;
    std::memcpy(&value, m_buffer.get() + offset, 2);
    return value;
}

void MessageBlock::SetWord(int offset, uint16_t value) { std::memcpy(m_buffer.get() + offset, &value, 2); }
