/*
 * Holds messages for several targets in one list and hands them out by target, first match first.
 * The array stores raw pointers, but the queue owns the blocks: ownership enters through Add or
 * ReturnToFront and leaves through TakeFor, and Clear deletes the rest. Each public operation
 * takes the lock for its whole length.
 */
#include "hardware/driver/protocol/MessageQueue.h"

#include <new>

#include "base/bootlog/BootLog.h"

namespace {

void LogQueueFailure(const char16_t* text, const MessageBlock* message)
{
    Kel::WOStream& line = BootLogStream();
    line << std::setw(7) << BootLogTicks() * 0.001 << u": " << text << static_cast<const void*>(message) << Kel::ends;
    BootLogWrite(BootLogText());
}

} // namespace

MessageQueue::MessageQueue() : m_messages(kInitialRoom, 0, kGrowth) {}

MessageQueue::~MessageQueue() { Clear(); }

bool MessageQueue::Add(std::unique_ptr<MessageBlock> message)
{
    std::lock_guard<std::mutex> guard(m_lock);
    try {
        m_messages.Add(message.get());
    } catch (const std::bad_alloc&) {
        LogQueueFailure(u"Failed to add message to queue: ", message.get());
        m_failed = true;
        return false;
    }
    // Ownership is given up only once the array holds the pointer; on the failure path the
    // unique_ptr still deletes the message.
    message.release();
    return true;
}

bool MessageQueue::ReturnToFront(std::unique_ptr<MessageBlock> message)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // Stays false both when the insertion is refused and when it throws, so one path handles
    // either failure.
    bool inserted = false;
    try {
        inserted = m_messages.InsertAt(0, message.get());
    } catch (const std::bad_alloc&) {
    }
    if (!inserted) {
        LogQueueFailure(u"Failed returning message to queue: ", message.get());
        m_failed = true;
        return false;
    }
    message.release();
    return true;
}

// Takes no lock itself: callers must already hold m_lock, which is not recursive.
int32_t MessageQueue::IndexFor(uint16_t target) const
{
    for (int32_t i = 0; i < m_messages.Count(); ++i)
        if (m_messages[i]->Target() == target)
            return i;
    return -1;
}

std::unique_ptr<MessageBlock> MessageQueue::TakeFor(uint16_t target)
{
    std::lock_guard<std::mutex> guard(m_lock);
    const int32_t index = IndexFor(target);
    if (index < 0)
        return nullptr;
    std::unique_ptr<MessageBlock> message(m_messages[index]);
    // Removed without deletion, since the unique_ptr above now owns the block.
    m_messages.RemoveRange(index, index + 1, false);
    return message;
}

int32_t MessageQueue::PendingSamplesFor(uint16_t target)
{
    std::lock_guard<std::mutex> guard(m_lock);
    const int32_t index = IndexFor(target);
    // Only the target's first message counts; sample words queued behind another kind of message
    // give 0 until that one is taken.
    if (index < 0 || m_messages[index]->Selector() != kSignedWords)
        return 0;
    return m_messages[index]->PayloadLength();
}

void MessageQueue::Clear()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_messages.RemoveRange(0, m_messages.Count(), true);
    m_failed = false;
}

int32_t MessageQueue::Count()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_messages.Count();
}

bool MessageQueue::Failed()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_failed;
}
