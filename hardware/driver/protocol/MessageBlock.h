#pragma once
// One device message in memory: a 2-byte next-size word, the 8-byte header (target,
// sender, length, selector) and the payload. The next-size word and the header are in host
// order except for the length of a link transfer (SwapHeader before and after); the
// payload is always big-endian.
#include <cstdint>
#include <memory>
#include <span>

class MessageBlock {
public:
    static constexpr int32_t kPrefixSize = 10; // next-size word and header
    static constexpr int32_t kFreshCapacity = 32;
    static constexpr int32_t kNoTraceNumber = -1;
    // The device error of a block that has not read one yet.
    static constexpr int32_t kNoDeviceError = -3503;
    // A received length (or next size) meaning that nothing was delivered.
    static constexpr uint16_t kNoMessage = 0xFFFF;
    // The longest payload a header can state.
    static constexpr int32_t kMaxPayload = 0xFFFE;

    // The system selectors whose first payload word is a device error (sError) or which
    // carry none (sNoErrors, sWarning).
    static constexpr uint16_t kNoErrors = 0;
    static constexpr uint16_t kErrorReply = 1;
    static constexpr uint16_t kWarningReply = 2;
    // The pause after a device error that differs from the last one.
    static constexpr uint32_t kNewDeviceErrorPause = 10;

    MessageBlock();
    MessageBlock(const MessageBlock& other);
    MessageBlock& operator=(const MessageBlock& other) = delete;
    virtual ~MessageBlock();

    // A block from a message in wire form (big-endian header and payload, as firmware
    // images hold them). A message that states more payload than the bytes hold, or bytes
    // too short for a header, raise SError CommsError.
    static std::unique_ptr<MessageBlock> FromWire(std::span<const uint8_t> wire);

    // Makes room for n payload bytes (keeping the contents when asked) and sets the
    // payload length to n. False only when the memory cannot be had.
    virtual bool Reserve(int32_t n, bool keep);
    // Room for n payload bytes made even; false when the memory cannot be had.
    bool ReservePayload(int32_t n);
    // Ready for a new request: payload length 0, no reply, no device error.
    void Reset();
    // The other block's message and trace number.
    void CopyFrom(const MessageBlock& other);
    // Exchanges buffers (with their capacities) and trace numbers with the other block: a
    // message changes blocks without being copied.
    void SwapMessage(MessageBlock& other);
    void SwapHeader();

    // The payload length of the header; 0 for a received "no message".
    int32_t PayloadLength() const;
    // The big-endian long at a payload offset; 0 beyond the payload.
    int32_t ReadLong(int32_t offset) const;
    // The big-endian word at a payload offset; 0 beyond the payload.
    uint16_t ReadWord(int32_t offset) const;

    // 0 for sNoErrors and sWarning; for sError the code of its first payload word (a new
    // code is stored, after a short pause); otherwise the stored device error.
    int32_t DeviceError();
    // Whether the block holds a reply with the expected selector; an sError or sWarning in
    // its place records its device error.
    bool HasReply(uint16_t expectedSelector);

    // Header and buffer.
    uint16_t NextSize() const { return Word(0); }
    uint16_t Target() const { return Word(2); }
    uint16_t Sender() const { return Word(4); }
    uint16_t Length() const { return Word(6); }
    uint16_t Selector() const { return Word(8); }
    void SetNextSize(uint16_t value) { SetWord(0, value); }
    void SetTarget(uint16_t value) { SetWord(2, value); }
    void SetSender(uint16_t value) { SetWord(4, value); }
    void SetLength(uint16_t value) { SetWord(6, value); }
    void SetSelector(uint16_t value) { SetWord(8, value); }

    uint8_t* Buffer() { return m_buffer.get(); }
    const uint8_t* Buffer() const { return m_buffer.get(); }
    uint8_t* Payload() { return m_buffer.get() + kPrefixSize; }
    const uint8_t* Payload() const { return m_buffer.get() + kPrefixSize; }
    int32_t Capacity() const { return m_capacity; }

    int32_t TraceNumber() const { return m_traceNumber; }
    void SetTraceNumber(int32_t number) { m_traceNumber = number; }
    int32_t LastDeviceError() const { return m_lastDeviceError; }
    bool ReplyPresent() const { return m_replyPresent; }
    void SetReplyPresent(bool present) { m_replyPresent = present; }

private:
    // Capacities: a reservation takes the next multiple of 32 above n + 10; copies keep
    // at least 10 bytes to spare.
    static int32_t ReserveCapacity(int32_t n) { return ((n + kPrefixSize) | 31) + 1; }
    static int32_t CopyCapacity(int32_t n) { return (((n + 20) | 31) + 1) & ~1; }

    explicit MessageBlock(int32_t capacity);
    uint16_t Word(int offset) const;
    void SetWord(int offset, uint16_t value);

    int32_t m_capacity;
    int32_t m_traceNumber = kNoTraceNumber;
    int32_t m_lastDeviceError = kNoDeviceError;
    bool m_replyPresent = false;
    std::unique_ptr<uint8_t[]> m_buffer;
};
