/*
 * Exchanges messages with one unit over a link connection and sorts what comes in by target id.
 * Sends and receives become link commands that Transfer executes, repeats or turns into errors.
 * WaitForReply and PollOnce go through ReceiveOnce, which files a message for another id in the
 * queue, where a later Receive for that id finds it before reading the link. The receive lock is
 * taken before the link lock, and code holding the link lock must not call a method that takes it
 * again.
 */
#include "hardware/driver/protocol/SMessageControlBlock.h"

#include <algorithm>
#include <cstring>

#include "base/bootlog/BootLog.h"
#include "base/text/MemStreamBuf.h"
#include "hardware/driver/links/TVConnection.h"
#include "hardware/driver/protocol/ByteOrder.h"
#include "hardware/driver/protocol/DriverClock.h"
#include "hardware/unit/SError.h"

namespace {

// Header and payload of a send; next-size word, header and payload of a receive.
constexpr int32_t kSendHeaderBytes = 8;
constexpr int32_t kReceiveHeaderBytes = 10;
// Reads again at once while the unit says more is coming, but not without end.
constexpr int kMostImmediateReads = 64;

// The header goes to the unit big-endian and comes back in host order, whatever happens
// in between.
class WireOrder {
public:
    explicit WireOrder(MessageBlock& block) : m_block(block) { m_block.SwapHeader(); }
    ~WireOrder() { m_block.SwapHeader(); }
    WireOrder(const WireOrder&) = delete;
    WireOrder& operator=(const WireOrder&) = delete;

private:
    MessageBlock& m_block;
};

// Unsigned subtraction stays right when the millisecond counter wraps: from 0xFFFFFFF0 to 0x10
// gives 32.
uint32_t Elapsed(uint32_t since) { return CurrentDriverClock().Milliseconds() - since; }

} // namespace

SMessageControlBlock::SMessageControlBlock(TVConnection& connection, ControlBlockOwner* owner)
    : m_owner(owner), m_connection(connection)
{
    Open();
}

SMessageControlBlock::~SMessageControlBlock() { m_queue.Clear(); }

// An unconnected link is no error here: the id becomes zero and no command is sent. Otherwise at
// least one try is made, because the time is checked only after a failure; errors raised by
// Transfer end the loop at once.
void SMessageControlBlock::Open()
{
    if (!m_connection.Connected()) {
        m_connectionId = {0, 0};
        return;
    }
    const uint32_t start = CurrentDriverClock().Milliseconds();
    for (;;) {
        LinkCommand command;
        command.bytes[0] = LinkCommands::kOpenConnection;
        std::array<uint8_t, 2> id{};
        command.data = id.data();
        command.dataLength = static_cast<uint32_t>(id.size());
        if (Transfer(command, false)) {
            m_connectionId = id;
            return;
        }
        if (Elapsed(start) > kOpenGiveUp)
            throw SError(SError::CommsError, 0);
        CurrentDriverClock().Sleep(kOpenRetryPause);
    }
}

uint16_t SMessageControlBlock::AllocateLocalId()
{
    std::lock_guard<std::mutex> guard(m_idLock);
    // The scan does not turn back to ids below the hint. Once 31999 is given out the hint is 32000
    // and the loop body is not entered.
    for (int32_t id = m_searchHint; id < kLocalIds; ++id) {
        if (m_localIds.test(size_t(id)))
            continue;
        m_localIds.set(size_t(id));
        m_searchHint = static_cast<uint16_t>(id + 1);
        return static_cast<uint16_t>(id);
    }
    return 0;
}

// The bit is cleared first, so an id out of range throws before the hint changes. The hint then
// drops to a lower freed id, and goes to 8 when twice the ids in use is less than it. With only id
// 2 in use the hint is 3; freeing it gives 2, then 8, since 0 is below 2.
void SMessageControlBlock::FreeLocalId(uint32_t id)
{
    std::lock_guard<std::mutex> guard(m_idLock);
    m_localIds.reset(id); // std::out_of_range from 32000 on
    if (id < m_searchHint)
        m_searchHint = static_cast<uint16_t>(id);
    if (2 * m_localIds.count() < m_searchHint)
        m_searchHint = kLowHint;
}

uint16_t SMessageControlBlock::SearchHint()
{
    std::lock_guard<std::mutex> guard(m_idLock);
    return m_searchHint;
}

void SMessageControlBlock::CommunicationsFailure(const Kel::String& text)
{
    Kel::WOStream& line = BootLogStream();
    line << std::setw(7) << BootLogTicks() * 0.001 << u": " << u"*** Communications error: " << text << Kel::ends;
    BootLogWrite(BootLogText());
    throw SError(SError::CommsError, 0);
}

bool SMessageControlBlock::Transfer(LinkCommand& command, bool emptyReadCounts)
{
    if (!m_connection.Connected())
        return false;
    // Each retry starts from this copy, so nothing a failed attempt leaves in the command carries
    // over.
    const LinkCommand original = command;
    bool retrying = false;
    uint32_t retryStart = 0;
    for (;;) {
        if (m_connection.Execute(command))
            return true;
        switch (m_connection.LastError().Kind()) {
        case ConnectionError::kNoError:
        case ConnectionError::kIOError:
            return false;
        case ConnectionError::kDriverNotLoaded:
            // Asked again, for a while: a driver that never loads is a failed link.
            if (!retrying) {
                // The limit counts from the first such report and later ones do not restart it.
                retrying = true;
                retryStart = CurrentDriverClock().Milliseconds();
            } else if (Elapsed(retryStart) > kDriverRetryLimit) {
                CommunicationsFailure(m_connection.LastErrorText());
            }
            CurrentDriverClock().Sleep(1);
            command = original;
            continue;
        case ConnectionError::kDeviceGone:
            throw SError(SError::USBDeviceGone, 0);
        // An empty read is a normal result for Receive, which passes true, but a failure for Open
        // and Send.
        case ConnectionError::kNothingDelivered:
            return emptyReadCounts;
        default:
            CommunicationsFailure(m_connection.LastErrorText());
        }
    }
}

LinkCommand SMessageControlBlock::MessageCommand(uint8_t code, MessageBlock& block, int32_t bufferOffset,
                                                 int32_t headerBytes) const
{
    const int32_t length = block.PayloadLength() + headerBytes;
    LinkCommand command;
    command.bytes[0] = code;
    command.bytes[1] = m_connectionId[0];
    command.bytes[2] = m_connectionId[1];
    DeviceBytes::WriteBE16(command.bytes.data() + 3, static_cast<uint16_t>(length));
    command.data = block.Buffer() + bufferOffset;
    // A send with a 5-byte payload has length 13, written as 00 0D, and 14 bytes of data: the
    // length is rounded up to even, unless the buffer ends sooner.
    command.dataLength = static_cast<uint32_t>(std::min(length + (length & 1), block.Capacity() - bufferOffset));
    return command;
}

bool SMessageControlBlock::Send(MessageBlock& block)
{
    if (!m_connection.Connected())
        return false;
    // Offset 2 skips the next-size word, which belongs only to a receive; that is why the header
    // counts 8 bytes here and 10 there.
    LinkCommand command = MessageCommand(LinkCommands::kSendMessage, block, 2, kSendHeaderBytes);
    WireOrder wire(block);
    std::lock_guard<std::mutex> guard(m_linkLock);
    return Transfer(command, false);
}

bool SMessageControlBlock::Receive(MessageBlock& block)
{
    if (!m_connection.Connected())
        return false;
    if (std::unique_ptr<MessageBlock> queued = TakeQueued(block.Target())) {
        // The queued buffer is taken over when it is no smaller than the block's own, so that
        // the block never holds less than it did; the block's old buffer is kept as a spare.
        if (queued->Capacity() >= block.Capacity()) {
            block.SwapMessage(*queued);
            KeepSpare(std::move(queued));
        } else {
            block.CopyFrom(*queued);
        }
        return true;
    }
    // Makes room for the size the last message announced. This has to come before the command
    // takes the buffer's address and length.
    if (m_expectedNextSize != 0 && !block.ReservePayload(m_expectedNextSize))
        throw SError(SError::MemoryAllocationFailed, 0);
    LinkCommand command = MessageCommand(LinkCommands::kReceiveMessage, block, 0, kReceiveHeaderBytes);
    // Whatever the link leaves undelivered reads as no message, never as stale bytes.
    block.SetLength(MessageBlock::kNoMessage);
    block.SetNextSize(0);
    bool delivered;
    {
        // The inner scope ends before the block is read, so the checks below see the header in
        // host order again and CommunicationsFailure runs without the link lock.
        WireOrder wire(block);
        std::lock_guard<std::mutex> guard(m_linkLock);
        delivered = Transfer(command, true);
    }
    if (!delivered)
        return false;
    if (block.Length() != MessageBlock::kNoMessage && block.Length() > block.Capacity() - MessageBlock::kPrefixSize) {
        Kel::OStringStream text;
        text << u"the unit sent a message of " << static_cast<unsigned>(block.Length())
             << u" bytes, more than the receive buffer holds";
        CommunicationsFailure(text.str());
    }
    // An empty read also comes here, with the next size of 0 set above. An announced size of 20
    // makes the next receive reserve 22; the sum is taken in 32 bits, so 65534 + 2 does not wrap
    // before the cap.
    const uint16_t next = block.NextSize();
    if (next == 0 || next == MessageBlock::kNoMessage)
        m_expectedNextSize = 0;
    else
        m_expectedNextSize = static_cast<uint16_t>(std::min<int32_t>(next + 2, MessageBlock::kMaxPayload));
    return true;
}

void SMessageControlBlock::SendAndReconnect(MessageBlock& block)
{
    if (!m_connection.Connected())
        return;
    Send(block);
    m_connection.Reconnect();
}

int32_t SMessageControlBlock::LastErrorKind()
{
    std::lock_guard<std::mutex> guard(m_linkLock);
    return m_connection.LastError().Kind();
}

bool SMessageControlBlock::Route(std::unique_ptr<MessageBlock> message)
{
    // Dropping counts as success, so ReceiveOnce raises no error for it.
    if (message->Target() == kSystemTarget)
        return true;
    std::lock_guard<std::mutex> guard(m_linkLock);
    return m_queue.Add(std::move(message));
}

std::unique_ptr<MessageBlock> SMessageControlBlock::TakeQueued(uint16_t target)
{
    std::lock_guard<std::mutex> guard(m_linkLock);
    return m_queue.TakeFor(target);
}

std::unique_ptr<MessageBlock> SMessageControlBlock::TakeSpare(int32_t capacity)
{
    std::lock_guard<std::mutex> guard(m_linkLock);
    for (auto spare = m_spares.begin(); spare != m_spares.end(); ++spare) {
        if ((*spare)->Capacity() >= capacity) {
            std::unique_ptr<MessageBlock> taken = std::move(*spare);
            m_spares.erase(spare);
            return taken;
        }
    }
    return nullptr;
}

void SMessageControlBlock::KeepSpare(std::unique_ptr<MessageBlock> spare)
{
    std::lock_guard<std::mutex> guard(m_linkLock);
    if (m_spares.size() < kMostSpares)
        m_spares.push_back(std::move(spare));
}

bool SMessageControlBlock::ReturnToQueue(std::unique_ptr<MessageBlock> message)
{
    std::lock_guard<std::mutex> guard(m_linkLock);
    return m_queue.ReturnToFront(std::move(message));
}

// The lock covers the read and the routing together. Otherwise another thread could find the queue
// empty and turn to the link while its message was between the two.
SMessageControlBlock::Delivery SMessageControlBlock::ReceiveOnce(MessageBlock& block, uint16_t localId)
{
    std::lock_guard<std::mutex> guard(m_receiveLock);
    block.SetTarget(localId);
    if (!Receive(block))
        return Delivery::kFailed;
    // Tested before the target, which still holds localId after an empty read and would pass for a
    // reply.
    if (block.Length() == MessageBlock::kNoMessage)
        return Delivery::kNone;
    block.SetReplyPresent(true);
    if (block.Target() == localId) {
        // A reply ends the short time-out that a missed one had set.
        m_replyTimeout = kReplyTimeout;
        return Delivery::kOwn;
    }
    // The message moves into a spare buffer's block, the block takes the spare's buffer and
    // keeps the message's header, which is all a receiver reads of another object's message.
    std::unique_ptr<MessageBlock> routed = TakeSpare(block.Capacity());
    if (routed) {
        routed->SwapMessage(block);
        // WaitForReply reads the next size from the block after this, so the header has to be
        // copied back.
        std::memcpy(block.Buffer(), routed->Buffer(), MessageBlock::kPrefixSize);
        block.SetTraceNumber(routed->TraceNumber());
    } else {
        routed = std::make_unique<MessageBlock>(block);
    }
    if (!Route(std::move(routed)))
        throw SError(SError::MemoryAllocationFailed, 0);
    return Delivery::kOther;
}

bool SMessageControlBlock::WaitForReply(MessageBlock& block, uint16_t localId, uint32_t& pendingPause)
{
    DriverClock& clock = CurrentDriverClock();
    if (pendingPause) {
        clock.Sleep(pendingPause);
        pendingPause = 0;
    }
    block.Reset();
    block.SetReplyPresent(false);
    const uint32_t start = clock.Milliseconds();
    uint32_t pause = 1;
    bool firstPass = true;
    int immediateReads = 0;
    for (;;) {
        const Delivery delivery = ReceiveOnce(block, localId);
        if (delivery == Delivery::kFailed)
            return false;
        if (delivery == Delivery::kOwn)
            return true;
        const uint16_t next = block.NextSize();
        // While more is announced the unit is read again without a pause. After 64 such reads the
        // time-out below is checked once and the count starts again, so a steady flow for other
        // objects cannot hold the caller for ever.
        if (next != 0 && next != MessageBlock::kNoMessage && immediateReads < kMostImmediateReads) {
            ++immediateReads;
            continue;
        }
        immediateReads = 0;
        // After one missed reply, later waits on any thread give up after 10 ms instead of 3000,
        // until ReceiveOnce gets an object its own message.
        if (Elapsed(start) > m_replyTimeout.load()) {
            m_replyTimeout = kShortReplyTimeout;
            return false;
        }
        if (firstPass) {
            firstPass = false;
            continue;
        }
        // The first quiet look is repeated at once; after that the pauses grow by 1 ms each, from
        // 1 to 10, and stay at 10.
        clock.Sleep(pause);
        if (pause < kLongestBackOff)
            ++pause;
    }
}

bool SMessageControlBlock::PollOnce(MessageBlock& block, uint16_t localId)
{
    const int32_t former = block.PayloadLength();
    block.Reset();
    if (!block.ReservePayload(former))
        throw SError(SError::MemoryAllocationFailed, 0);
    switch (ReceiveOnce(block, localId)) {
    case Delivery::kOwn:
        return true;
    case Delivery::kOther:
        // ReceiveOnce sets the flag for whatever message came. This one went to another object, so
        // the caller must not see a reply.
        block.SetReplyPresent(false);
        return false;
    default:
        return false;
    }
}
