// The message exchange against a simulated unit, on the fake clock: routing between host
// objects, time-outs and back-off, local ids, link failures and the wire form.
#include "hardware/driver/protocol/SMessageControlBlock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "hardware/driver/testing/CaughtBootLog.h"
#include "hardware/driver/testing/FakeDriverClock.h"
#include "hardware/driver/testing/LoopbackConnection.h"
#include "hardware/driver/testing/UnitSimulator.h"
#include "hardware/unit/SError.h"

namespace {

constexpr uint16_t kObject = 5;
constexpr uint16_t kGetSysInfo = 4003;
constexpr uint16_t kSysInfo = 6005;
constexpr uint16_t kSignedWords = 10601;

using Message = UnitSimulator::Message;

// The members are built in the order they stand, so the fake clock is in place before the control
// block opens its link. The control block is destroyed first, while the connection and the unit it
// works through still exist.
class Exchange : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_unit.SetHandler(kObject, kGetSysInfo, [](UnitSimulator&, const Message&, UnitSimulator::Replies& replies) {
            replies.Reply(kSysInfo, {0, 1, 2, 3});
        });
        m_control = std::make_unique<SMessageControlBlock>(m_connection, nullptr);
        // Creating the control block already exchanges commands with the unit. Emptying the log
        // here lets a test expect exactly one request after one Ask.
        m_unit.ClearLog();
    }

    // A request from a host object, and the wait for its reply.
    bool Ask(MessageBlock& block, uint16_t localId, uint16_t selector = kGetSysInfo, std::vector<uint8_t> payload = {})
    {
        // ReservePayload rounds the length up to even, so SetLength puts the exact one back; a
        // 3-byte payload would otherwise be stated as 4. The same block carries the request out
        // and takes the reply.
        EXPECT_TRUE(block.ReservePayload(static_cast<int32_t>(payload.size())));
        block.SetLength(static_cast<uint16_t>(payload.size()));
        std::copy(payload.begin(), payload.end(), block.Payload());
        block.SetTarget(kObject);
        block.SetSender(localId);
        block.SetSelector(selector);
        EXPECT_TRUE(m_control->Send(block));
        uint32_t pause = 0;
        // False means the wait ran out. A refusal by the unit is a reply too and gives true.
        return m_control->WaitForReply(block, localId, pause);
    }

    int Receives()
    {
        // Fetching a message is logged with code 2, while a Send shows as 6. Comparing this count
        // before and after a call tells a message taken from the queue from one read off the link.
        const auto log = m_unit.Log();
        return static_cast<int>(std::count_if(log.begin(), log.end(), [](const auto& c) { return c.code == 2; }));
    }

    // The simulator's connection for this control block.
    static constexpr uint16_t kConnection = 1;

    FakeDriverClock m_clock;
    BootLogCatcher m_bootLog;
    UnitSimulator m_unit;
    LoopbackConnection m_connection{m_unit, Kel::String(u"LOOP"), Kel::String(u"unit")};
    std::unique_ptr<SMessageControlBlock> m_control;
};

// Gives the code of the SError the body throws, or -1 when it returns normally, so a missing
// exception fails the comparison too. Exceptions of other types pass through.
template <typename Body>
int32_t SErrorCodeOf(Body&& body)
{
    try {
        body();
    } catch (const SError& error) {
        return error.Code();
    }
    return -1;
}

} // namespace

TEST_F(Exchange, RequestAndReplyOverTheWire)
{
    MessageBlock block;
    ASSERT_TRUE(Ask(block, 2));
    EXPECT_EQ(block.Selector(), kSysInfo);
    EXPECT_EQ(block.Target(), 2);
    EXPECT_EQ(block.Sender(), kObject);
    EXPECT_EQ(block.ReadLong(0), 0x00010203);
    EXPECT_TRUE(block.HasReply(kSysInfo));

    const auto requests = m_unit.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, kObject);
    EXPECT_EQ(requests[0].sender, 2);
    EXPECT_EQ(requests[0].selector, kGetSysInfo);
}

TEST_F(Exchange, WireFormCarriesTheConnectionIdAndEvenLengths)
{
    UnitSimulator unit;
    // The id is given out while the control block opens, so it has to be set before the
    // constructor runs.
    unit.SetNextConnection(0x0102);
    LoopbackConnection connection(unit, Kel::String(u"LOOP"), Kel::String(u"unit"));
    SMessageControlBlock control(connection, nullptr);
    EXPECT_EQ(control.ConnectionId(), (std::array<uint8_t, 2>{0x01, 0x02}));

    // Reserve keeps an odd length where ReservePayload would round it. For 3 bytes the transfer
    // length is 3 + 8 = 11 but 12 bytes of data go out; for 4 bytes both are 12. The 8 are four
    // header words: the next-size word that stands before them in the block is not sent.
    for (const std::vector<uint8_t>& payload : {std::vector<uint8_t>{7, 8, 9}, std::vector<uint8_t>{7, 8, 9, 10}}) {
        unit.ClearLog();
        MessageBlock block;
        block.Reserve(static_cast<int32_t>(payload.size()), false);
        std::copy(payload.begin(), payload.end(), block.Payload());
        block.SetTarget(kObject);
        block.SetSender(2);
        block.SetSelector(2400);
        ASSERT_TRUE(control.Send(block));
        EXPECT_EQ(block.Selector(), 2400); // back in host order

        const auto log = unit.Log();
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].code, 6);
        EXPECT_EQ(log[0].connectionId, (std::array<uint8_t, 2>{0x01, 0x02}));
        EXPECT_EQ(log[0].transferLength, payload.size() + 8);
        EXPECT_EQ(log[0].dataLength, 12u); // an odd payload goes with one byte more
        std::vector<uint8_t> wire(12, 0); // the padding byte is the buffer's, zero here
        // Target, sender, payload length and selector as big-endian words; 2400 is 0x0960. The
        // length states the true 3 and not the padded 4, so the receiver can leave the padding
        // byte out.
        const uint8_t header[] = {0, kObject, 0, 2, 0, uint8_t(payload.size()), 0x09, 0x60};
        std::copy(std::begin(header), std::end(header), wire.begin());
        std::copy(payload.begin(), payload.end(), wire.begin() + 8);
        EXPECT_EQ(log[0].wire, wire);
        ASSERT_TRUE(log[0].message.has_value());
        EXPECT_EQ(log[0].message->payload, payload);
    }
}

TEST_F(Exchange, AReplyForAnotherObjectWaitsInTheQueue)
{
    // This message is there before the request goes out, so the wait for object 2 reads it first,
    // has to put it aside and must read on for its own reply.
    m_unit.QueueMessage(kConnection, {3, kObject, kSysInfo, {0, 7}});
    MessageBlock forTwo;
    ASSERT_TRUE(Ask(forTwo, 2));
    EXPECT_EQ(m_control->Queue().Count(), 1);

    const int receives = Receives();
    MessageBlock forThree;
    uint32_t pause = 0;
    ASSERT_TRUE(m_control->WaitForReply(forThree, 3, pause));
    EXPECT_EQ(Receives(), receives); // handed over from the queue, no transfer
    EXPECT_EQ(forThree.Target(), 3);
    EXPECT_EQ(forThree.ReadWord(0), 7);
    EXPECT_EQ(m_control->Queue().Count(), 0);
}

TEST_F(Exchange, MessagesRoutedBetweenTwoObjectsArriveWholeAndInOrder)
{
    // Object 2 polls first and reads object 3's message before each of its own: every message
    // for 3 goes through the queue, the buffers going round between the blocks, and the
    // sizes grow and shrink on the way.
    const std::vector<size_t> sizes = {40, 40, 200, 6, 1000, 40, 2, 300, 300, 8};
    const auto payloadOf = [&](size_t i) {
        std::vector<uint8_t> bytes(sizes[i]);
        // The start value moves by 31 from message to message, so bytes left in a reused buffer
        // would show: message 1 begins 31, 32 and message 2 begins 62, 63.
        for (size_t k = 0; k < bytes.size(); ++k)
            bytes[k] = static_cast<uint8_t>(i * 31 + k);
        return bytes;
    };
    for (size_t i = 0; i < sizes.size(); ++i)
        m_unit.QueueMessage(kConnection, {static_cast<uint16_t>(i % 2 ? 2 : 3), kObject, kSysInfo, payloadOf(i)});
    MessageBlock two;
    MessageBlock three;
    const auto expectMessage = [&](MessageBlock& block, size_t i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(block.PayloadLength(), static_cast<int32_t>(sizes[i]));
        EXPECT_EQ(std::vector<uint8_t>(block.Payload(), block.Payload() + sizes[i]), payloadOf(i));
    };
    // A message larger than the block asked for comes at the next poll, once its size is known.
    const auto poll = [&](MessageBlock& block, uint16_t id) {
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (m_control->PollOnce(block, id))
                return true;
            // A false PollOnce has two meanings. With kNoMessage nothing was delivered and another
            // try is due; with a length, a message for another object was read and queued, and the
            // caller has to see that.
            if (block.Length() != MessageBlock::kNoMessage)
                return false;
        }
        ADD_FAILURE() << "nothing came for " << id;
        return false;
    };
    // In one round object 2's poll reads message i, which is for 3, and queues it. Its second poll
    // gets message i + 1, and object 3 then takes i from the queue, leaving it empty for the next
    // round.
    for (size_t i = 0; i + 1 < sizes.size(); i += 2) {
        EXPECT_FALSE(poll(two, 2));
        EXPECT_EQ(two.Target(), 3); // the header of what was read for the other object
        EXPECT_EQ(m_control->Queue().Count(), 1);
        ASSERT_TRUE(poll(two, 2));
        expectMessage(two, i + 1);
        ASSERT_TRUE(poll(three, 3));
        expectMessage(three, i);
        EXPECT_EQ(m_control->Queue().Count(), 0);
    }
}

TEST_F(Exchange, PendingSamplesCountsOnlyQueuedSampleWords)
{
    MessageQueue& queue = m_control->Queue();
    auto message = [](uint16_t target, uint16_t selector, int32_t length) {
        auto block = std::make_unique<MessageBlock>();
        block->Reserve(length, false);
        block->SetTarget(target);
        block->SetSelector(selector);
        return block;
    };
    ASSERT_TRUE(m_control->Route(message(4, kSysInfo, 6)));
    ASSERT_TRUE(m_control->Route(message(3, kSignedWords, 10)));
    ASSERT_TRUE(m_control->Route(message(3, kSignedWords, 20)));
    EXPECT_EQ(queue.PendingSamplesFor(3), 10);
    EXPECT_EQ(queue.PendingSamplesFor(4), 0);
    EXPECT_EQ(queue.PendingSamplesFor(9), 0);
    // ReturnToQueue puts a message ahead of those waiting for the same target, so TakeQueued hands
    // this one out before the two routed earlier. While it stands in front, the sample count for
    // object 3 is 0.
    ASSERT_TRUE(m_control->ReturnToQueue(message(3, kSysInfo, 2)));
    EXPECT_EQ(queue.PendingSamplesFor(3), 0);
    EXPECT_EQ(m_control->TakeQueued(3)->Selector(), kSysInfo);

    // The system object's messages are no host object's.
    ASSERT_TRUE(m_control->Route(message(1, kSysInfo, 0)));
    // Four messages were queued and one was taken. Route returned true for target 1 yet added
    // nothing, so its result does not tell whether a message was queued.
    EXPECT_EQ(queue.Count(), 3);
    queue.Clear();
    EXPECT_EQ(queue.Count(), 0);
}

TEST_F(Exchange, AMessageToTheSystemObjectIsDropped)
{
    m_unit.QueueMessage(kConnection, {1, kObject, 12000, {0, 1}});
    MessageBlock block;
    ASSERT_TRUE(Ask(block, 2));
    EXPECT_EQ(m_control->Queue().Count(), 0);
}

TEST_F(Exchange, TimeOutsShortenUntilAReplyComes)
{
    MessageBlock block;
    m_unit.DropNextReply();
    const uint32_t start = m_clock.Milliseconds();
    EXPECT_FALSE(Ask(block, 2));
    // The first ten pauses come to 55 ms and the next ones are 10 ms each, so the 3000 ms limit is
    // overrun by one pause at most. If the pauses stay at 10 ms, the wait ends at 55 + 295 * 10 =
    // 3005 ms.
    EXPECT_GT(m_clock.Milliseconds() - start, 3000u);
    EXPECT_LE(m_clock.Milliseconds() - start, 3010u);
    // One missed reply cuts the limit from 3000 to 10 ms, so further requests to a silent unit
    // fail quickly. The next reply that arrives brings the long limit back.
    EXPECT_EQ(m_control->ReplyTimeout(), 10u);

    // The back-off after an immediate first pass.
    std::vector<uint32_t> expected = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 10, 10};
    ASSERT_GE(m_clock.Sleeps().size(), expected.size());
    EXPECT_EQ(std::vector<uint32_t>(m_clock.Sleeps().begin(), m_clock.Sleeps().begin() + 12), expected);

    m_unit.DropNextReply();
    const uint32_t second = m_clock.Milliseconds();
    EXPECT_FALSE(Ask(block, 2));
    // After four pauses exactly 10 ms have gone by, which is still within the limit. The elapsed
    // time has to be greater, hence the fifth pause.
    EXPECT_EQ(m_clock.Milliseconds() - second, 15u); // 1 + 2 + 3 + 4 + 5: past 10 ms

    ASSERT_TRUE(Ask(block, 2));
    EXPECT_EQ(m_control->ReplyTimeout(), 3000u);
}

TEST_F(Exchange, ADelayedReplyIsWaitedFor)
{
    MessageBlock block;
    m_unit.DelayNextReply(500);
    const uint32_t start = m_clock.Milliseconds();
    ASSERT_TRUE(Ask(block, 2));
    EXPECT_GE(m_clock.Milliseconds() - start, 500u);
}

TEST_F(Exchange, AReportedNextSizeIsReadAgainAtOnce)
{
    // The handler refers to this vector, so it must live as long as requests are sent. Its 40
    // bytes do not fit a fresh block of 32, so the message is read again once its size is known,
    // without a pause between.
    std::vector<uint8_t> big(40, 0x11);
    m_unit.SetHandler(kObject, kGetSysInfo, [&big](UnitSimulator&, const Message&, UnitSimulator::Replies& replies) {
        replies.Reply(kSysInfo, big);
        replies.Reply(6006, {0, 0, 0, 9});
    });
    MessageBlock block;
    ASSERT_TRUE(Ask(block, 2));
    EXPECT_EQ(block.PayloadLength(), 40);
    EXPECT_TRUE(m_clock.Sleeps().empty());
    EXPECT_EQ(m_control->ExpectedNextSize(), 6); // the next one's size + 2

    uint32_t pause = 0;
    ASSERT_TRUE(m_control->WaitForReply(block, 2, pause));
    EXPECT_EQ(block.Selector(), 6006);
    EXPECT_TRUE(m_clock.Sleeps().empty());
    EXPECT_EQ(m_control->ExpectedNextSize(), 0);
}

TEST_F(Exchange, APendingPauseIsSleptFirst)
{
    MessageBlock block;
    block.SetTarget(kObject);
    block.SetSender(2);
    block.SetSelector(kGetSysInfo);
    ASSERT_TRUE(m_control->Send(block));
    // The pause is passed in and out: the wait sleeps it off first and sets it to 0, so a second
    // wait with the same variable does not sleep it again.
    uint32_t pause = 250;
    ASSERT_TRUE(m_control->WaitForReply(block, 2, pause));
    EXPECT_EQ(pause, 0u);
    EXPECT_EQ(m_clock.Sleeps().front(), 250u);
}

TEST_F(Exchange, PollOnceTakesOnlyItsOwnMessage)
{
    MessageBlock block;
    EXPECT_FALSE(m_control->PollOnce(block, 2)); // nothing there
    m_unit.QueueMessage(kConnection, {3, kObject, kSysInfo, {}});
    m_unit.QueueMessage(kConnection, {2, kObject, kSysInfo, {}});
    // This call reads the message for 3, queues it and stops, although one for 2 is next in line.
    // The block reports no reply present even though it was used for the read.
    EXPECT_FALSE(m_control->PollOnce(block, 2));
    EXPECT_FALSE(block.ReplyPresent());
    EXPECT_EQ(m_control->Queue().Count(), 1);
    EXPECT_TRUE(m_control->PollOnce(block, 2));
    EXPECT_TRUE(m_clock.Sleeps().empty());
}

TEST_F(Exchange, RefusedRequestsRecordTheDeviceError)
{
    m_unit.AnswerWithError(kGetSysInfo, -2004);
    MessageBlock block;
    ASSERT_TRUE(Ask(block, 2));
    EXPECT_FALSE(block.HasReply(kSysInfo));
    EXPECT_EQ(block.LastDeviceError(), -2004);
}

TEST_F(Exchange, LocalIds)
{
    EXPECT_EQ(m_control->AllocateLocalId(), 2);
    for (uint16_t id = 3; id <= 8; ++id)
        EXPECT_EQ(m_control->AllocateLocalId(), id);
    // The search for a free id starts at the hint. Freeing 5, which lies below it, still makes 5
    // the next id handed out.
    EXPECT_EQ(m_control->SearchHint(), 9);
    m_control->FreeLocalId(5);
    EXPECT_EQ(m_control->AllocateLocalId(), 5);
    EXPECT_THROW(m_control->FreeLocalId(32000), std::out_of_range);

    SMessageControlBlock fresh(m_connection, nullptr);
    EXPECT_EQ(fresh.AllocateLocalId(), 2);
    fresh.FreeLocalId(2); // few ids in use
    EXPECT_EQ(fresh.SearchHint(), 8);
    EXPECT_EQ(fresh.AllocateLocalId(), 8);
    int allocated = 1;
    while (fresh.AllocateLocalId() != 0)
        ++allocated;
    // Ids 8 to 31999 make 31992, counting the 8 taken before the loop. The search does not come
    // round to the free ids 2 to 7, and 0 is the answer once it finds nothing.
    EXPECT_EQ(allocated, 32000 - 8);
    EXPECT_EQ(fresh.AllocateLocalId(), 0);
}

TEST_F(Exchange, LinkFailuresByKind)
{
    MessageBlock block;
    block.SetTarget(2);

    // Nothing delivered: an empty receive, a failed send.
    m_unit.FailNextExecutes(ConnectionError::kNothingDelivered);
    // A receive that brings nothing is an ordinary result, so the length and not the return value
    // tells whether a message came.
    EXPECT_TRUE(m_control->Receive(block));
    EXPECT_EQ(block.Length(), MessageBlock::kNoMessage);
    m_unit.FailNextExecutes(ConnectionError::kNothingDelivered);
    EXPECT_FALSE(m_control->Send(block));

    m_unit.FailNextExecutes(ConnectionError::kIOError);
    EXPECT_FALSE(m_control->Send(block));
    EXPECT_TRUE(m_bootLog.Texts().empty());

    m_unit.FailNextExecutes(ConnectionError::kDeviceGone);
    EXPECT_EQ(SErrorCodeOf([&] { m_control->Send(block); }), SError::USBDeviceGone);

    // A code without a treatment of its own ends in CommsError and one boot-log line. The count of
    // 1 also shows that the device-gone case before it logged nothing.
    m_unit.FailNextExecutes(7);
    EXPECT_EQ(SErrorCodeOf([&] { m_control->Receive(block); }), SError::CommsError);
    ASSERT_EQ(m_bootLog.Texts().size(), 1u);
    EXPECT_EQ(m_bootLog.Texts()[0], u"*** Communications error: " + ConnectionError(7, 0).Text().ToU16String());

    // A driver not loaded is asked again, for a while.
    m_unit.FailNextExecutes(ConnectionError::kDriverNotLoaded, 3);
    EXPECT_TRUE(m_control->Send(block));
    // Three failures were ridden out above. A million cannot be used up in the time allowed, so
    // this Send gives up at 2001 or 2002 ms.
    m_unit.FailNextExecutes(ConnectionError::kDriverNotLoaded, 1000000);
    const uint32_t start = m_clock.Milliseconds();
    EXPECT_EQ(SErrorCodeOf([&] { m_control->Send(block); }), SError::CommsError);
    EXPECT_GT(m_clock.Milliseconds() - start, 2000u);
    EXPECT_LE(m_clock.Milliseconds() - start, 2002u);

    m_unit.Vanish(ConnectionError::kDeviceGone);
    EXPECT_EQ(SErrorCodeOf([&] { m_control->Receive(block); }), SError::USBDeviceGone);
}

TEST_F(Exchange, AReceivedLengthBeyondTheBlockIsACommunicationsError)
{
    // Next size 0, then a header stating 0x4000 payload bytes.
    m_unit.QueueRawDelivery(kConnection, {0, 0, 0, 2, 0, 5, 0x40, 0x00, 0x17, 0x75});
    MessageBlock block;
    uint32_t pause = 0;
    // 0x4000 is the 16384 of the log text, though the delivery itself is ten bytes long. A stated
    // length beyond the receive buffer throws at once instead of ending as a time-out.
    EXPECT_EQ(SErrorCodeOf([&] { m_control->WaitForReply(block, 2, pause); }), SError::CommsError);
    ASSERT_EQ(m_bootLog.Texts().size(), 1u);
    EXPECT_EQ(m_bootLog.Texts()[0],
              u"*** Communications error: the unit sent a message of 16384 bytes, more than the receive buffer holds");
}

TEST_F(Exchange, AnOpenNeverAnsweredGivesUpAfter9999Ms)
{
    UnitSimulator unit;
    LoopbackConnection connection(unit, Kel::String(u"LOOP"), Kel::String(u"unit"));
    unit.FailNextExecutes(ConnectionError::kIOError, 1000000, LinkCommands::kOpenConnection);
    const uint32_t start = m_clock.Milliseconds();
    const size_t sleeps = m_clock.Sleeps().size();
    EXPECT_EQ(SErrorCodeOf([&] { SMessageControlBlock control(connection, nullptr); }), SError::CommsError);
    // After 199 pauses of 50 ms, 9950 ms have passed and the opening goes on. The 200th makes
    // 10000, which is past 9999, and the constructor throws.
    EXPECT_EQ(m_clock.Milliseconds() - start, 10000u);
    EXPECT_EQ(m_clock.Sleeps().size() - sleeps, 200u);
    EXPECT_TRUE(std::all_of(m_clock.Sleeps().begin() + long(sleeps), m_clock.Sleeps().end(),
                            [](uint32_t ms) { return ms == 50; }));

    // A disconnected link opens with id 0 and carries nothing.
    connection.SetConnected(false);
    SMessageControlBlock closed(connection, nullptr);
    EXPECT_EQ(closed.ConnectionId(), (std::array<uint8_t, 2>{0, 0}));
    MessageBlock block;
    EXPECT_FALSE(closed.Send(block));
    // Receive gives false on a closed link, unlike the true with kNoMessage of an open link that
    // delivers nothing.
    EXPECT_FALSE(closed.Receive(block));
}

TEST_F(Exchange, SendAndReconnectRestartsTheLink)
{
    MessageBlock block;
    block.SetTarget(1);
    block.SetSender(2);
    block.SetSelector(2266);
    m_control->SendAndReconnect(block);
    EXPECT_EQ(m_connection.Reconnects(), 1);
    ASSERT_EQ(m_unit.Requests().size(), 1u);
    EXPECT_EQ(m_unit.Requests()[0].selector, 2266);
}

namespace {

// A clock for threads: it never moves, so no wait times out, and a pause only yields.
class YieldingClock : public DriverClock {
public:
    // Installs itself and keeps the clock it replaces, which the destructor puts back. Nested
    // clocks therefore have to be destroyed in the reverse order of their creation.
    YieldingClock() : m_previous(SetDriverClock(this)) {}
    ~YieldingClock() override { SetDriverClock(m_previous); }
    uint32_t Milliseconds() override { return 0; }
    void Sleep(uint32_t) override { std::this_thread::yield(); }

private:
    DriverClock* m_previous;
};

} // namespace

TEST(ExchangeThreads, EachHostObjectGetsItsOwnReplies)
{
    YieldingClock clock;
    UnitSimulator unit;
    unit.SetHandler(kObject, kGetSysInfo, [](UnitSimulator&, const Message& request, UnitSimulator::Replies& replies) {
        replies.Reply(kSysInfo, request.payload);
    });
    LoopbackConnection connection(unit, Kel::String(u"LOOP"), Kel::String(u"unit"));
    SMessageControlBlock control(connection, nullptr);

    constexpr int kRequests = 200;
    std::atomic<int> mismatches{0};
    // Each thread has its own block. The control block, the unit behind it and the counter are
    // shared, which is why the counter is atomic. A reply read by the wrong thread has to reach
    // the other one through the queue.
    auto host = [&](uint16_t localId) {
        MessageBlock block;
        for (int i = 0; i < kRequests; ++i) {
            block.ReservePayload(4);
            block.SetTarget(kObject);
            block.SetSender(localId);
            block.SetSelector(kGetSysInfo);
            // The handler echoes the payload, so the tag shows whose reply this is and from which
            // round: object 3 in round 199 expects 3, 0, 199, 0. A late or swapped reply counts as
            // a mismatch.
            const uint8_t tag[4] = {uint8_t(localId), uint8_t(i >> 8), uint8_t(i), 0};
            std::copy(std::begin(tag), std::end(tag), block.Payload());
            uint32_t pause = 0;
            if (!control.Send(block) || !control.WaitForReply(block, localId, pause) || block.Target() != localId ||
                !std::equal(std::begin(tag), std::end(tag), block.Payload()))
                ++mismatches;
        }
    };
    std::thread first(host, uint16_t(2));
    std::thread second(host, uint16_t(3));
    first.join();
    second.join();
    EXPECT_EQ(mismatches.load(), 0);
    // An entry left here would be a reply that was put aside and not collected.
    EXPECT_EQ(control.Queue().Count(), 0);
}
