#pragma once
// SMessageHandler: anything on the host that talks to the unit under a local id of its own,
// with its own message block; and the requests through which the driver asks the unit and
// gives it commands.
#include <cstdint>

#include "base/text/WideStream.h"
#include "hardware/driver/protocol/MessageBlock.h"

class MessageWriteData;
class SMessageControlBlock;

// A class of unit objects, named by four characters ("TCon").
struct FourCharCode {
    uint32_t value = 0;

    constexpr FourCharCode() = default;
    constexpr explicit FourCharCode(uint32_t code) : value(code) {}
    constexpr FourCharCode(const char (&text)[5])
        : value(uint32_t(uint8_t(text[0])) << 24 | uint32_t(uint8_t(text[1])) << 16 | uint32_t(uint8_t(text[2])) << 8 |
                uint32_t(uint8_t(text[3])))
    {
    }
    friend constexpr bool operator==(FourCharCode a, FourCharCode b) { return a.value == b.value; }
};

namespace DeviceSelectors {
inline constexpr uint16_t kNoErrors = 0;
inline constexpr uint16_t kError = 1;
inline constexpr uint16_t kWarning = 2;
inline constexpr uint16_t kAcquire = 2001;
inline constexpr uint16_t kNewInstance = 2100;
inline constexpr uint16_t kLogControl = 2110;
inline constexpr uint16_t kRestart = 2266;
inline constexpr uint16_t kControlBit = 3334;
inline constexpr uint16_t kGestalt = 4000;
inline constexpr uint16_t kGetOwner = 4001;
inline constexpr uint16_t kGetCreator = 4006;
inline constexpr uint16_t kGetMyId = 4040;
inline constexpr uint16_t kFreeInstance = 4080;
inline constexpr uint16_t kFreeThisId = 4090;
inline constexpr uint16_t kGetInstances = 4101;
inline constexpr uint16_t kExists = 6000;
inline constexpr uint16_t kListOfInsts = 6002;
inline constexpr uint16_t kOwner = 6003;
inline constexpr uint16_t kYourIdIs = 6007;
inline constexpr uint16_t kCreator = 6014;
} // namespace DeviceSelectors

// The unit's answer to a class it does not know.
inline constexpr int16_t kNoSuchClass = -251;

class SMessageHandler {
public:
    static constexpr uint16_t kSystemObject = 1;
    static constexpr uint32_t kRestartPause = 50;
    static constexpr uint32_t kRestartGiveUp = 9999;

    // Takes a local id and asks the unit for a system id once.
    explicit SMessageHandler(SMessageControlBlock& control);
    SMessageHandler(const SMessageHandler&) = delete;
    SMessageHandler& operator=(const SMessageHandler&) = delete;

    virtual void Describe(Kel::WOStream& out) const;
    // Gives back the system id (without waiting) and the local id; never raises.
    virtual ~SMessageHandler();

    // The block addressed and sent; false when the link failed quietly.
    bool Send(uint16_t target, uint16_t selector, uint32_t length, const uint8_t* payload);
    bool Wait();
    bool PollOnce();
    bool RequestSystemId();
    // SError 34 when the unit hands none out.
    uint16_t SystemId();
    void RestartUnit(uint16_t target);

    // Requests: true when the reply came with the expected selector; an sError or sWarning
    // in its place is recorded in the block.
    bool Ask(uint16_t target, uint16_t selector, uint16_t expected);
    bool Ask(uint16_t target, uint16_t selector, uint16_t expected, const uint8_t* bytes, uint32_t length);
    bool Ask(uint16_t target, uint16_t selector, uint16_t expected, uint16_t value);
    bool Ask(uint16_t target, uint16_t selector, uint16_t expected, uint32_t value);
    // Also hands back the reply.
    bool Ask(uint16_t target, uint16_t selector, uint16_t expected, FourCharCode code, MessageBlock** reply = nullptr);
    bool Ask(uint16_t target, uint16_t selector, uint16_t expected, const MessageWriteData& record);

    // The same expecting sNoErrors; otherwise SError 19 with the selector and device error.
    void Command(uint16_t target, uint16_t selector, const uint8_t* bytes, uint32_t length);
    void Command(uint16_t target, uint16_t selector, uint16_t value);
    void Command(uint16_t target, uint16_t selector, uint32_t value);
    void Command(uint16_t target, uint16_t selector, FourCharCode code);
    void Command(uint16_t target, uint16_t selector, const MessageWriteData& record);

    // Request 2110 to the system object; false on any failure.
    bool SendLogControl(const MessageWriteData& record);

    SMessageControlBlock& ControlBlock() const { return m_control; }
    MessageBlock& Block() { return m_block; }
    uint16_t LocalId() const { return m_localId; }
    bool SystemIdMissing() const { return m_systemIdMissing; }
    void SetPendingPause(uint32_t milliseconds) { m_pendingPause = milliseconds; }
    uint32_t PendingPause() const { return m_pendingPause; }

protected:
    // So that the destructor gives no system id back.
    void ClearSystemId() { m_systemId = 0; }
    // Raises SError 19 for a refused request.
    [[noreturn]] void Refused(uint16_t selector);
    bool Judge(uint16_t expected);

private:
    SMessageControlBlock& m_control;
    uint16_t m_localId;
    uint16_t m_systemId = 0;
    bool m_systemIdMissing = true;
    uint32_t m_pendingPause = 0;
    MessageBlock m_block;
};
