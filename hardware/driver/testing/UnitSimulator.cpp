/*
 * Acts as the unit's end of the link, working on commands in memory. Execute logs a command and
 * routes it: a send is parsed into a message and dispatched to the registered handlers, and their
 * replies wait in a queue for that connection until receive commands fetch them one at a time.
 * Tests can also queue messages themselves, or make commands fail and replies get lost, late or
 * refused. One lock guards this shared state; it is recursive because handlers and the receive
 * hook run while it is held and may call back in.
 */
#include "hardware/driver/testing/UnitSimulator.h"

#include <algorithm>
#include <cstring>

#include "hardware/driver/protocol/ByteOrder.h"
#include "hardware/driver/protocol/DriverClock.h"

using DeviceBytes::ReadBE16;
using DeviceBytes::WriteBE16;

namespace {

// Four words: target, sender, payload length, selector. A delivery puts one more word in front,
// about the message still waiting, which makes ten bytes.
constexpr size_t kRequestHeader = 8;
constexpr size_t kDeliveryHeader = 10;
// What a unit answers to a message no object of it knows.
constexpr int16_t kUnknownMessage = -260;
constexpr int32_t kCommandNotSupported = 7;

} // namespace

void UnitSimulator::Replies::Reply(uint16_t selector, std::vector<uint8_t> payload)
{
    // The requester's and the object's addresses trade places, so the answer goes back to whoever
    // asked.
    m_messages.push_back({m_request.sender, m_request.target, selector, std::move(payload)});
}

void UnitSimulator::Replies::Send(Message message) { m_messages.push_back(std::move(message)); }

UnitSimulator::UnitSimulator() = default;

uint16_t UnitSimulator::ConnectionOf(const std::array<uint8_t, 2>& id) { return ReadBE16(id.data()); }

bool UnitSimulator::Execute(LinkCommand& command, ConnectionError& error)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // Tested first, so a vanished unit neither logs commands nor uses up planned failures.
    if (m_vanishedKind) {
        error = ConnectionError(*m_vanishedKind, 0);
        return false;
    }
    // Only the front entry is compared; while it waits for its own command code, the entries
    // behind it have no effect. A command failed here is not logged and reaches no handler.
    if (!m_failures.empty() && (!m_failures.front().code || *m_failures.front().code == command.Code())) {
        Failure& failure = m_failures.front();
        error = ConnectionError(failure.kind, 0);
        // A count of 2 fails two matching commands and is then removed. A count of 0 or less still
        // fails one.
        if (--failure.count <= 0)
            m_failures.pop_front();
        return false;
    }
    LoggedCommand logged;
    logged.code = command.Code();
    logged.connectionId = command.ConnectionId();
    logged.transferLength = command.TransferLength();
    logged.dataLength = command.dataLength;
    logged.connection = ConnectionOf(logged.connectionId);
    switch (command.Code()) {
    case LinkCommands::kOpenConnection:
        return Open(command, logged);
    case LinkCommands::kSendMessage:
        return Request(command, logged, error);
    case LinkCommands::kReceiveMessage:
        m_log.push_back(logged);
        // Runs before the queue is looked at, so a message the hook queues can go out with this
        // same receive.
        if (m_beforeReceive)
            m_beforeReceive();
        return Deliver(command, logged.connection, error);
    case LinkCommands::kTestUnitReady:
    case LinkCommands::kInquiry:
        m_log.push_back(logged);
        return true;
    case LinkCommands::kRequestSense:
        m_log.push_back(logged);
        if (command.data)
            std::memset(command.data, 0, command.dataLength);
        return true;
    default:
        m_log.push_back(logged);
        error = ConnectionError(kCommandNotSupported, command.Code());
        return false;
    }
}

bool UnitSimulator::Open(LinkCommand& command, LoggedCommand& logged)
{
    m_log.push_back(logged);
    // Without room for two bytes the id is not written, but the open still succeeds and uses up a
    // number.
    if (command.dataLength >= 2 && command.data) {
        WriteBE16(command.data, m_nextConnection);
        command.dataLength = 2;
    }
    ++m_nextConnection;
    return true;
}

bool UnitSimulator::Request(LinkCommand& command, LoggedCommand& logged, ConnectionError& error)
{
    if (!command.data || command.dataLength < kRequestHeader) {
        m_log.push_back(logged);
        error = ConnectionError(kCommandNotSupported, command.Code());
        return false;
    }
    const uint8_t* bytes = command.data;
    Message request;
    request.target = ReadBE16(bytes);
    request.sender = ReadBE16(bytes + 2);
    request.selector = ReadBE16(bytes + 6);
    // Takes the smaller of the stated length and the bytes present: a 12-byte command that states
    // 10 yields a payload of 4.
    const size_t length = std::min<size_t>(ReadBE16(bytes + 4), command.dataLength - kRequestHeader);
    request.payload.assign(bytes + kRequestHeader, bytes + kRequestHeader + length);
    // The log keeps all bytes as sent, including those beyond the stated length.
    logged.wire.assign(bytes, bytes + command.dataLength);
    logged.message = request;
    m_log.push_back(logged);
    // Set just for the time the handlers run, and back to 0 afterwards.
    m_requestConnection = logged.connection;
    Dispatch(logged.connection, request);
    m_requestConnection = 0;
    return true;
}

void UnitSimulator::Dispatch(uint16_t connection, const Message& request)
{
    Replies replies(request);
    // The most specific answer wins after a planned refusal: object and selector, then the
    // object's default, then the handler for any object. A refusal applies to the selector on
    // every object and skips the handler, so the handler's state does not change.
    const auto refused = m_errorAnswers.find(request.selector);
    if (refused != m_errorAnswers.end()) {
        std::vector<uint8_t> code(2);
        WriteBE16(code.data(), static_cast<uint16_t>(refused->second));
        replies.Reply(kErrorSelector, code);
    } else if (auto handler = m_handlers.find({request.target, request.selector}); handler != m_handlers.end()) {
        handler->second(*this, request, replies);
    } else if (auto fallback = m_defaultHandlers.find(request.target); fallback != m_defaultHandlers.end()) {
        fallback->second(*this, request, replies);
    } else if (m_anyObjectHandler) {
        m_anyObjectHandler(*this, request, replies);
    } else {
        std::vector<uint8_t> code(2);
        WriteBE16(code.data(), static_cast<uint16_t>(kUnknownMessage));
        replies.Reply(kErrorSelector, code);
    }
    // Replies are queued after the handler returns, so a message it queues directly on this
    // connection goes out ahead of them. Drop and delay each use up one reply; with both set, the
    // first is dropped and the second delayed.
    for (Message& message : replies.m_messages) {
        if (m_dropNext) {
            m_dropNext = false;
            continue;
        }
        Pending pending;
        pending.message = std::move(message);
        if (m_delayNext) {
            pending.delayed = true;
            pending.deliverableAt = CurrentDriverClock().Milliseconds() + m_delayNext;
            m_delayNext = 0;
        }
        Enqueue(connection, std::move(pending));
    }
}

void UnitSimulator::Enqueue(uint16_t connection, Pending pending) { m_pending[connection].push_back(std::move(pending)); }

bool UnitSimulator::Ready(const Pending& pending) const
{
    // The signed difference stays right when the millisecond count wraps: with a deadline of 5 and
    // a clock of 0xFFFFFFFB it is -10, so not yet ready.
    return !pending.delayed || static_cast<int32_t>(CurrentDriverClock().Milliseconds() - pending.deliverableAt) >= 0;
}

bool UnitSimulator::Deliver(LinkCommand& command, uint16_t connection, ConnectionError& error)
{
    if (!command.data || command.dataLength < kDeliveryHeader) {
        error = ConnectionError(ConnectionError::kIOError, 0);
        return false;
    }
    const uint32_t room = command.dataLength;
    uint8_t* out = command.data;
    std::deque<Pending>& queue = m_pending[connection];
    // Only the front counts: a delayed message holds back those behind it, which keeps the order.
    const bool ready = !queue.empty() && Ready(queue.front());
    if (ready && !queue.front().raw.empty()) {
        // Raw bytes go out as they are, without a header made here. What exceeds the room is lost,
        // since the entry is already removed.
        const std::vector<uint8_t> raw = std::move(queue.front().raw);
        queue.pop_front();
        const size_t count = std::min<size_t>(raw.size(), room);
        std::memcpy(out, raw.data(), count);
        command.dataLength = static_cast<uint32_t>(count);
        return true;
    }
    // Starts from the answer for nothing to deliver, which stands unless a message is ready and
    // fits.
    std::memset(out, 0, kDeliveryHeader);
    WriteBE16(out + 6, kNoMessage);
    command.dataLength = kDeliveryHeader;
    if (!ready)
        return true;
    const Message& message = queue.front().message;
    const size_t length = message.PayloadLength();
    // The message stays at the front for the next try. A payload of 600 needs 610 bytes; with less
    // room, the first word says 600 and the header alone is returned.
    if (kDeliveryHeader + length > room) {
        // Too big for what the host asked: it hears the size and asks again.
        WriteBE16(out, static_cast<uint16_t>(length));
        return true;
    }
    WriteBE16(out + 2, message.target);
    WriteBE16(out + 4, message.sender);
    WriteBE16(out + 6, static_cast<uint16_t>(length));
    WriteBE16(out + 8, message.selector);
    // Such a payload is made only now, straight into the host's buffer; its length was already
    // used for the room check.
    if (message.writeLater)
        message.writeLater(out + kDeliveryHeader);
    else if (!message.payload.empty())
        std::memcpy(out + kDeliveryHeader, message.payload.data(), length);
    command.dataLength = static_cast<uint32_t>(kDeliveryHeader + length);
    // The message is a reference into the queue, so it must be written out before this removal.
    queue.pop_front();
    // Tells the host the payload size of the next message. The word is 0 when the queue is empty,
    // or its front is delayed or raw.
    const bool more = !queue.empty() && Ready(queue.front()) && queue.front().raw.empty();
    WriteBE16(out, more ? static_cast<uint16_t>(queue.front().message.PayloadLength()) : 0);
    return true;
}

void UnitSimulator::SetHandler(uint16_t object, uint16_t selector, Handler handler)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // Setting the same object and selector again replaces the earlier handler.
    m_handlers[{object, selector}] = std::move(handler);
}

void UnitSimulator::SetDefaultHandler(uint16_t object, Handler handler)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_defaultHandlers[object] = std::move(handler);
}

void UnitSimulator::SetAnyObjectHandler(Handler handler)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_anyObjectHandler = std::move(handler);
}

void UnitSimulator::SetBeforeReceive(std::function<void()> hook)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_beforeReceive = std::move(hook);
}

void UnitSimulator::QueueMessage(uint16_t connection, Message message)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    Pending pending;
    pending.message = std::move(message);
    // Goes straight to the queue, so a pending drop or delay does not touch it.
    Enqueue(connection, std::move(pending));
}

void UnitSimulator::QueueRawDelivery(uint16_t connection, std::vector<uint8_t> bytes)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    Pending pending;
    pending.raw = std::move(bytes);
    // An empty raw field marks an ordinary message, so an empty delivery is turned into ten zero
    // bytes.
    if (pending.raw.empty())
        pending.raw.assign(kDeliveryHeader, 0);
    Enqueue(connection, std::move(pending));
}

size_t UnitSimulator::PendingFor(uint16_t connection)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // Counts delayed and raw entries too, not just what could be fetched now.
    return m_pending[connection].size();
}

void UnitSimulator::DropNextReply()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // A flag, not a count: two calls before the next reply drop one reply.
    m_dropNext = true;
}

void UnitSimulator::DelayNextReply(uint32_t milliseconds)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // A later call replaces the waiting delay, and 0 cancels it.
    m_delayNext = milliseconds;
}

void UnitSimulator::AnswerWithError(uint16_t selector, int16_t deviceError)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_errorAnswers[selector] = deviceError;
}

void UnitSimulator::FailNextExecutes(int32_t kind, int count, std::optional<uint8_t> code)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // Entries take effect one after another, in the order they were added.
    m_failures.push_back({kind, count, code});
}

void UnitSimulator::Vanish(int32_t kind)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_vanishedKind = kind;
}

void UnitSimulator::SetNextConnection(uint16_t connection)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // The next open gets this number, and later ones count up from it.
    m_nextConnection = connection;
}

std::vector<UnitSimulator::LoggedCommand> UnitSimulator::Log()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // Returns a copy, so the caller can read it without the lock while commands go on.
    return m_log;
}

std::vector<UnitSimulator::Message> UnitSimulator::Requests()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    std::vector<Message> requests;
    // Only sends long enough for a header carry a message; other log entries are passed over.
    for (const LoggedCommand& command : m_log)
        if (command.message)
            requests.push_back(*command.message);
    return requests;
}

void UnitSimulator::ClearLog()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // Clears just the record; queued messages still wait for delivery.
    m_log.clear();
}
