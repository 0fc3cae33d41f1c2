// A transfer's receive step, one message at a time: what is stored, what waits in the queue,
// what is dropped, and how the start and end reports come back.
#include "hardware/driver/live/TVRingBuffer.h"
#include "hardware/driver/protocol/SMessageControlBlock.h"
#include "hardware/driver/sampling/tests/SamplingFixture.h"

namespace {

using Receive = SamplingRun;

// Stands in for the run that owns the transfer: a test sets the stop by hand and sees in the rig's
// flag whether the step ended the sampling.
class Owner : public ReceiveOwner {
public:
    explicit Owner(SamplingRig& rig) : m_rig(rig) {}
    bool StopRequested() const override { return stop; }
    void ClearUnitSampling() override { m_rig.SetSampling(false); }
    bool stop = false;

private:
    SamplingRig& m_rig;
};

// Holds one reference to the ring's enumerator and gives it back at the end. Copying is ruled out
// because two copies would release the same reference.
class Reader {
public:
    explicit Reader(TVRingBuffer& ring) : m_reader(new TVRingBufferEnum(ring)) {}
    ~Reader() { m_reader->Release(); }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;
    // Takes everything available at once, then shortens the list to what was really fetched.
    std::vector<int16_t> Take()
    {
        std::vector<int16_t> values(static_cast<size_t>(m_reader->Available()));
        int32_t fetched = 0;
        m_reader->Next(static_cast<int32_t>(values.size()), values.data(), &fetched);
        values.resize(static_cast<size_t>(fetched));
        return values;
    }

private:
    TVRingBufferEnum* m_reader;
};

// A channel ready to receive: its ring given, the unit sampling.
DataStreamTransfer& ReadyChannel(SamplingRig& rig)
{
    // No set-up or start runs in these tests, so the ring and the sampling flag, which the receive
    // step depends on, are put in place by hand.
    DataStreamTransfer& channel = rig.AddChannel(0, 0, 1000);
    channel.SetRing(rig.InChannelRing(0));
    rig.SetSampling(true);
    return channel;
}

TEST_F(Receive, SamplesBeforeTheStartReportAreTakenButNotStored)
{
    DataStreamTransfer& channel = ReadyChannel(Rig());
    Reader reader(*Rig().InChannelRing(0));
    Owner owner(Rig());
    // Starts at -1 so that the 0 expected below is known to come from the step.
    int32_t count = -1;

    // The message leaves the queue even though its samples are thrown away; otherwise it would
    // block the start report behind it.
    QueueOnHost(channel.LocalId(), 10601, Words(1, {5, 6, 7}));
    EXPECT_EQ(channel.ReceiveSamples(owner, count, false), ReceiveResult::kNothing);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(Rig().control->Queue().Count(), 0);

    // 12000 reports the start, 12001 the end and 12002 an abort, while 10601 carries samples.
    QueueOnHost(channel.LocalId(), 12000, Words(1, {}));
    EXPECT_EQ(channel.ReceiveSamples(owner, count, false), ReceiveResult::kBegan);
    EXPECT_TRUE(channel.Began());
    QueueOnHost(channel.LocalId(), 10601, Words(1, {8, -9}));
    QueueOnHost(channel.LocalId(), 10601, Words(1, {10}));
    // One step works through both waiting messages, so the count is their sum, 2 + 1.
    EXPECT_EQ(channel.ReceiveSamples(owner, count, false), ReceiveResult::kNothing);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(reader.Take(), (std::vector<int16_t>{8, -9, 10}));

    QueueOnHost(channel.LocalId(), 12001, Words(1, {}));
    // The end report also clears the unit's sampling flag through the owner.
    EXPECT_EQ(channel.ReceiveSamples(owner, count, false), ReceiveResult::kEnded);
    EXPECT_FALSE(Rig().IsSampling());
    EXPECT_TRUE(channel.Ended());
    // An ended channel takes nothing more.
    QueueOnHost(channel.LocalId(), 10601, Words(1, {11}));
    EXPECT_EQ(channel.ReceiveSamples(owner, count, false), ReceiveResult::kNothing);
    // The message stays queued, since the ended channel no longer fetches it.
    EXPECT_EQ(Rig().control->Queue().Count(), 1);
}

// Waiting keeps the message for a later step, when the reader may have made room; dropping removes
// it for good, so that it does not hold up the queue.
TEST_F(Receive, AMessageTooBigForTheRoomLeftWaitsWhenHalfTheRingHoldsItAndIsDroppedWhenNot)
{
    struct Case {
        uint32_t ring;
        int16_t result;
        int32_t queuedAfter;
    };
    for (const Case& c : {Case{2048, ReceiveResult::kNothing, 1}, Case{1024, ReceiveResult::kDropped, 0}}) {
        SCOPED_TRACE(c.ring);
        SamplingRig::Options options;
        options.ringSamples = c.ring;
        SamplingRig& rig = Rig(options);
        DataStreamTransfer& channel = ReadyChannel(rig);
        TVRingBuffer& ring = *rig.InChannelRing(0);
        Reader reader(ring);
        QueueOnHost(channel.LocalId(), 12000, Words(1, {}));
        Owner owner(rig);
        int32_t count = 0;
        ASSERT_EQ(channel.ReceiveSamples(owner, count, false), ReceiveResult::kBegan);
        // A reader that has not caught up leaves room for 50 samples.
        const std::vector<int16_t> backlog(ring.Mask() - 50, 1);
        // The ring can be filled up to its mask, so a backlog of 50 less leaves exactly 50 free.
        ASSERT_TRUE(ring.Write(static_cast<uint32_t>(backlog.size()), backlog.data()));
        ASSERT_EQ(ring.FreeSpace(), 50u);
        const uint64_t written = ring.TotalWritten();

        QueueOnHost(channel.LocalId(), 10601, Words(1, std::vector<int16_t>(400, 3)));
        EXPECT_EQ(channel.ReceiveSamples(owner, count, false), c.result);
        EXPECT_EQ(count, 0);
        EXPECT_EQ(rig.control->Queue().Count(), c.queuedAfter);
        // Neither outcome stores a part: the 50 samples that would have fitted are not written
        // either.
        EXPECT_EQ(ring.TotalWritten(), written);
    }
}

TEST_F(Receive, AScaledChannelClampsBeyondItsLimitToFullScale)
{
    // The limit is compared with the scaled value. 6667 x 3 = 20001 is beyond 20000 and becomes
    // 32767, while -6666 x 3 = -19998 is kept. Negative values clamp to -32767, not to -32768.
    DataStreamTransfer& channel = ReadyChannel(Rig());
    channel.SetScaled(true);
    channel.SetScaleFactor(3);
    channel.SetClampLimit(20000);
    Reader reader(*Rig().InChannelRing(0));
    Owner owner(Rig());
    int32_t count = 0;
    QueueOnHost(channel.LocalId(), 12000, Words(1, {}));
    ASSERT_EQ(channel.ReceiveSamples(owner, count, false), ReceiveResult::kBegan);
    QueueOnHost(channel.LocalId(), 10601, Words(1, {8000, -8000, 100, -6666, 6667}));
    channel.ReceiveSamples(owner, count, false);
    EXPECT_EQ(reader.Take(), (std::vector<int16_t>{32767, -32767, 300, -19998, 32767}));

    // The digital lines are stored as they come.
    channel.SetDigital(true);
    QueueOnHost(channel.LocalId(), 10601, Words(1, {8000}));
    channel.ReceiveSamples(owner, count, false);
    EXPECT_EQ(reader.Take(), std::vector<int16_t>{8000});
}

// From slot 1500 of 2048 there are 548 slots to the end, so the 1001 samples are stored in two
// pieces, 548 and then 453.
TEST_F(Receive, ALongMessageAcrossTheEndOfTheRingArrivesWordForWord)
{
    SamplingRig::Options options;
    options.ringSamples = 2048;
    SamplingRig& rig = Rig(options);
    DataStreamTransfer& channel = ReadyChannel(rig);
    TVRingBuffer& ring = *rig.InChannelRing(0);
    Reader reader(ring);
    Owner owner(rig);
    int32_t count = 0;
    QueueOnHost(channel.LocalId(), 12000, Words(1, {}));
    ASSERT_EQ(channel.ReceiveSamples(owner, count, false), ReceiveResult::kBegan);
    // The write position 1500 slots on, so that the message wraps.
    const std::vector<int16_t> before(1500, 0);
    ASSERT_TRUE(ring.Write(static_cast<uint32_t>(before.size()), before.data()));
    // Frees the 1500 slots again; without this the message would not fit into the room left.
    reader.Take();

    // Both bytes of every word matter; the count is no multiple of a vector.
    std::vector<int16_t> samples;
    for (int i = 0; i < 1001; ++i)
        samples.push_back(static_cast<int16_t>(static_cast<uint16_t>(i * 0x0101 + (i & 1 ? 0x8000 : 0x00FF))));
    // The extremes sit at both ends; an unscaled channel must pass -32768 on unclamped.
    samples.front() = -32768;
    samples.back() = 32767;
    QueueOnHost(channel.LocalId(), 10601, Words(1, samples));
    channel.ReceiveSamples(owner, count, false);
    EXPECT_EQ(count, 1001);
    EXPECT_EQ(reader.Take(), samples);
}

TEST_F(Receive, AnAbortAfterSamplesOfTheSameStepIsHandledByTheNextStep)
{
    DataStreamTransfer& channel = ReadyChannel(Rig());
    Owner owner(Rig());
    int32_t count = 0;
    QueueOnHost(channel.LocalId(), 12000, Words(1, {}));
    ASSERT_EQ(channel.ReceiveSamples(owner, count, false), ReceiveResult::kBegan);
    QueueOnHost(channel.LocalId(), 10601, Words(1, {1, 2}));
    QueueOnHost(channel.LocalId(), 12002, Words(1, {-108}));

    // The step stops in front of the report once it has stored samples, so the caller first gets
    // the count of 2. The report stays queued and the unit still counts as sampling.
    EXPECT_EQ(channel.ReceiveSamples(owner, count, false), ReceiveResult::kNothing);
    EXPECT_EQ(count, 2);
    EXPECT_TRUE(Rig().IsSampling());
    EXPECT_EQ(Rig().control->Queue().Count(), 1);

    EXPECT_EQ(channel.ReceiveSamples(owner, count, false), ReceiveResult::kAborted);
    EXPECT_EQ(count, 0);
    // The code is the word carried by the abort report. An abort also takes back the channel's
    // begun state, so samples would not be stored again before a new start report.
    EXPECT_EQ(channel.AbortCode(), -108);
    EXPECT_FALSE(Rig().IsSampling());
    EXPECT_FALSE(channel.Began());
}

TEST_F(Receive, SamplesAfterAStopOrOnAFinalStepEndTheStepUnstored)
{
    DataStreamTransfer& channel = ReadyChannel(Rig());
    Owner owner(Rig());
    int32_t count = 0;
    QueueOnHost(channel.LocalId(), 12000, Words(1, {}));
    ASSERT_EQ(channel.ReceiveSamples(owner, count, false), ReceiveResult::kBegan);
    QueueOnHost(channel.LocalId(), 10601, Words(1, {1}));
    // The last argument marks the final step: the sample is taken from the queue but not stored. A
    // stop requested by the owner, tried next, has the same effect.
    EXPECT_EQ(channel.ReceiveSamples(owner, count, true), ReceiveResult::kNothing);
    owner.stop = true;
    QueueOnHost(channel.LocalId(), 10601, Words(1, {2}));
    EXPECT_EQ(channel.ReceiveSamples(owner, count, false), ReceiveResult::kNothing);
    EXPECT_EQ(Rig().InChannelRing(0)->TotalWritten(), 0u);
    EXPECT_EQ(Rig().control->Queue().Count(), 0);
}

TEST_F(Receive, ALinkThatFailedIsReported)
{
    DataStreamTransfer& channel = ReadyChannel(Rig());
    Owner owner(Rig());
    int32_t count = 0;
    // Nothing is queued, so the step has to turn to the link and meets the one failure prepared
    // here. That must differ from kNothing, which a quiet link would give.
    Rig().unit.FailNextExecutes(ConnectionError::kIOError, 1);
    EXPECT_EQ(channel.ReceiveSamples(owner, count, false), ReceiveResult::kLinkFailed);
}

} // namespace
