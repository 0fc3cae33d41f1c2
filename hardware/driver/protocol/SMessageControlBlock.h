#pragma once
// SMessageControlBlock: the message exchange with one unit. Host objects send requests
// through it and wait for the replies addressed to their own local id; a reply read for
// another object waits in the queue until that object asks.
#include <array>
#include <atomic>
#include <bitset>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "base/string/KelString.h"
#include "hardware/driver/links/LinkCommand.h"
#include "hardware/driver/protocol/MessageBlock.h"
#include "hardware/driver/protocol/MessageQueue.h"

class TVConnection;

// The object that holds the control block for its unit.
class ControlBlockOwner {
public:
    virtual ~ControlBlockOwner() = default;
};

class SMessageControlBlock {
public:
    static constexpr int32_t kLocalIds = 32000;
    static constexpr uint16_t kFirstLocalId = 2;
    static constexpr uint16_t kLowHint = 8;
    static constexpr uint32_t kReplyTimeout = 3000;
    static constexpr uint32_t kShortReplyTimeout = 10;
    static constexpr uint16_t kFirstExpectedSize = 16;
    static constexpr uint32_t kOpenRetryPause = 50;
    static constexpr uint32_t kOpenGiveUp = 9999;
    // How long a link that reports its driver not loaded is asked again.
    static constexpr uint32_t kDriverRetryLimit = 2000;
    static constexpr uint32_t kLongestBackOff = 10;
    // The unit's system object: what it sends there is not for a host object.
    static constexpr uint16_t kSystemTarget = 1;

    // Opens the connection; an open that fails raises and nothing is built.
    SMessageControlBlock(TVConnection& connection, ControlBlockOwner* owner);
    SMessageControlBlock(const SMessageControlBlock&) = delete;
    SMessageControlBlock& operator=(const SMessageControlBlock&) = delete;
    virtual ~SMessageControlBlock();

    // Obtains the connection id, asking every 50 ms; SError CommsError after 9999 ms.
    void Open();
    // The first free local id from the hint on; 0 when none is free.
    uint16_t AllocateLocalId();
    // Throws std::out_of_range for an id of 32000 or more.
    void FreeLocalId(uint32_t id);

    // Carries out one command block; false when the link failed quietly. A lost unit
    // raises SError USBDeviceGone, any other failure SError CommsError.
    bool Transfer(LinkCommand& command, bool emptyReadCounts);
    bool Send(MessageBlock& block);
    // The next message for the local id in the block's target field, from the queue or the
    // unit. A length of 0xFFFF in the block means the unit had none.
    bool Receive(MessageBlock& block);
    void SendAndReconnect(MessageBlock& block);
    // Queues a message for another host object; one for the system object is dropped.
    bool Route(std::unique_ptr<MessageBlock> message);
    std::unique_ptr<MessageBlock> TakeQueued(uint16_t target);
    bool ReturnToQueue(std::unique_ptr<MessageBlock> message);

    // Waits for the reply to a host object's request in its block; false after the reply
    // time-out. A pending pause is slept first and cleared.
    bool WaitForReply(MessageBlock& block, uint16_t localId, uint32_t& pendingPause);
    // One look for a message to the host object, without waiting.
    bool PollOnce(MessageBlock& block, uint16_t localId);

    // The kind of the connection's last error, read under the link lock: the sampling thread
    // asks while other threads use the link.
    int32_t LastErrorKind();

    MessageQueue& Queue() { return m_queue; }
    TVConnection& Connection() { return m_connection; }
    ControlBlockOwner* Owner() const { return m_owner; }
    uint32_t ReplyTimeout() const { return m_replyTimeout.load(); }
    std::array<uint8_t, 2> ConnectionId() const { return m_connectionId; }
    void ClearConnectionId() { m_connectionId = {0, 0}; }
    uint16_t ExpectedNextSize() const { return m_expectedNextSize; }
    uint16_t RootInstanceId() const { return m_rootInstanceId; }
    void SetRootInstanceId(uint16_t id) { m_rootInstanceId = id; }
    uint16_t SearchHint();

private:
    enum class Delivery { kFailed, kNone, kOwn, kOther };

    LinkCommand MessageCommand(uint8_t code, MessageBlock& block, int32_t bufferOffset, int32_t headerBytes) const;
    // Writes the boot-log line of a failed link and raises SError CommsError.
    [[noreturn]] void CommunicationsFailure(const Kel::String& text);
    // One receive under the receive lock, routing what is not the host object's.
    Delivery ReceiveOnce(MessageBlock& block, uint16_t localId);
    // A block of at least the capacity whose buffer may be taken; null when none is kept.
    std::unique_ptr<MessageBlock> TakeSpare(int32_t capacity);
    void KeepSpare(std::unique_ptr<MessageBlock> spare);

    MessageQueue m_queue;
    std::mutex m_linkLock;
    // Buffers of messages taken from the queue, for the next messages routed there (under the
    // link lock): a stream of samples for several channels then goes round without copies.
    static constexpr size_t kMostSpares = 4;
    std::vector<std::unique_ptr<MessageBlock>> m_spares;
    std::mutex m_receiveLock;
    ControlBlockOwner* m_owner;
    // Set by whichever thread's wait ended last.
    std::atomic<uint32_t> m_replyTimeout{kReplyTimeout};
    TVConnection& m_connection;
    std::array<uint8_t, 2> m_connectionId{};
    uint16_t m_expectedNextSize = kFirstExpectedSize;
    uint16_t m_rootInstanceId = 0;
    std::mutex m_idLock;
    std::bitset<kLocalIds> m_localIds;
    uint16_t m_searchHint = kFirstLocalId;
};
