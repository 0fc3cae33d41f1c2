#pragma once
// The messages the unit sent to one host object while another was reading: kept in arrival
// order until their handler asks.
#include <cstdint>
#include <memory>
#include <mutex>

#include "base/containers/PointerArray.h"
#include "hardware/driver/protocol/MessageBlock.h"

class MessageQueue {
public:
    static constexpr int32_t kInitialRoom = 8;
    static constexpr int32_t kGrowth = 8;
    static constexpr uint16_t kSignedWords = 10601;

    MessageQueue();
    MessageQueue(const MessageQueue&) = delete;
    MessageQueue& operator=(const MessageQueue&) = delete;
    virtual ~MessageQueue();

    // Appends; false (and the failure flag) when memory runs out, the message then gone.
    bool Add(std::unique_ptr<MessageBlock> message);
    // Puts a message back in front of all others.
    bool ReturnToFront(std::unique_ptr<MessageBlock> message);
    // The first message for the target, taken out of the queue; null when there is none.
    std::unique_ptr<MessageBlock> TakeFor(uint16_t target);
    // The payload length of the first message for the target when it is sample words.
    int32_t PendingSamplesFor(uint16_t target);
    // Deletes every message, the last first, and clears the failure flag.
    void Clear();
    int32_t Count();
    bool Failed();

private:
    int32_t IndexFor(uint16_t target) const;

    std::mutex m_lock;
    CIArray<MessageBlock> m_messages;
    bool m_failed = false;
};
