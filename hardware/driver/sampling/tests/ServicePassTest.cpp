// The sampling thread's service pass, driven one pass at a time: the start and end reports
// move the channel counts, samples are counted, and an abort of the unit becomes the run's
// error with its line.
#include "hardware/driver/live/TVRingBuffer.h"
#include "hardware/driver/protocol/DriverClock.h"
#include "hardware/driver/sampling/tests/SamplingFixture.h"

namespace {

// Every look at the clock is a millisecond later, so that a pass of 25 ms ends by itself.
class TickingClock : public DriverClock {
public:
    TickingClock() : m_previous(SetDriverClock(this)) {}
    ~TickingClock() override { SetDriverClock(m_previous); }
    TickingClock(const TickingClock&) = delete;
    TickingClock& operator=(const TickingClock&) = delete;
    uint32_t Milliseconds() override { return ++m_now; }
    void Sleep(uint32_t milliseconds) override { m_now += milliseconds; }
    uint32_t Now() const { return m_now; }

private:
    uint32_t m_now = 0;
    DriverClock* m_previous;
};

class ServicePass : public SamplingRun {
protected:
    // A run of two channels started without a window, so without a thread: the pass is
    // driven here, and the sampling flag set as a thread's start sets it.
    void Start()
    {
        Rig().AddChannel(0, 0, 1000);
        Rig().AddChannel(1, 1, 1000);
        ASSERT_EQ(Handler().StartRun(0), 1);
        Rig().SetSampling(true);
        m_bootLog.Clear();
    }
};

TEST_F(ServicePass, StartAndEndReportsMoveTheChannelCountsAndSamplesAreCounted)
{
    Start();
    TickingClock clock;
    EXPECT_EQ(Handler().ServiceTransfers(), 0);
    EXPECT_EQ(Handler().SamplingChannelCount(), 2);
    EXPECT_EQ(Handler().ActiveChannelCount(), 2);

    Rig().streaming->Stream(172000);
    EXPECT_EQ(Handler().ServiceTransfers(), 2 * 172);

    Rig().streaming->End();
    Handler().ServiceTransfers();
    EXPECT_EQ(Handler().SamplingChannelCount(), 0);
    EXPECT_EQ(Handler().ActiveChannelCount(), 0);
    EXPECT_TRUE(m_bootLog.Texts().empty());
    EXPECT_EQ(Handler().Error(), 0);
}

TEST_F(ServicePass, APassEndsWhenTheLinkHasNothingMoreAndItsTimeIsCounted)
{
    Start();
    TickingClock clock;
    Handler().ServiceTransfers();
    for (int round = 0; round < 2; ++round) {
        Rig().streaming->Stream(172000);
        const uint32_t before = clock.Now();
        EXPECT_EQ(Handler().ServiceTransfers(), 2 * 172);
        EXPECT_LT(clock.Now() - before, DataHandler::kPassMs) << "the pass waited out its time on an empty link";
    }
    EXPECT_EQ(Handler().SamplingChannelCount(), 2);
    const DataHandler::PassTimes times = Handler().ServiceTimes();
    EXPECT_EQ(times.passes, 3u);
    EXPECT_GT(times.seconds, 0.0);
    EXPECT_LE(times.longestSeconds, times.seconds);
}

TEST_F(ServicePass, TheUnitsSamplesArriveInOrderPastTheRepeatOfItsValues)
{
    Start();
    TickingClock clock;
    std::vector<TVRingBufferEnum*> readers;
    for (int i = 0; i < 2; ++i)
        readers.push_back(new TVRingBufferEnum(*Rig().InChannelRing(i)));
    Handler().ServiceTransfers();
    // 31 s at 1 kHz: more than the 30001 samples after which the unit's values repeat.
    constexpr int32_t kSamples = 31000;
    Rig().streaming->Stream(uint64_t{kSamples} * 1000);
    while (Handler().ServiceTransfers() > 0) {
    }
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        std::vector<int16_t> values(kSamples + 1);
        int32_t fetched = 0;
        readers[size_t(i)]->Next(kSamples + 1, values.data(), &fetched);
        ASSERT_EQ(fetched, kSamples - kSamples % 172);
        for (int32_t k = 0; k < fetched; ++k)
            ASSERT_EQ(values[size_t(k)], SimulatedSampling::DefaultSample(int16_t(i + 1), uint64_t(k))) << k;
        readers[size_t(i)]->Release();
    }
}

TEST_F(ServicePass, AnEndWithoutAStartIsLoggedAndAnEndOfAnInactiveChannelChangesNothing)
{
    Start();
    TickingClock clock;
    QueueOnHost(Rig().path.Transfer(0)->LocalId(), 12001, Words(1, {}));
    Handler().ServiceTransfers();
    EXPECT_EQ(m_bootLog.Texts(), std::vector<std::u16string>{u"Too many channels stopped"});
    EXPECT_EQ(Handler().ActiveChannelCount(), 1);
    // The other channel's start still counts.
    EXPECT_EQ(Handler().SamplingChannelCount(), 1);
}

TEST_F(ServicePass, AnAbortOfTheUnitBecomesTheRunsErrorWithItsLine)
{
    const struct {
        int16_t code;
        int32_t error;
        std::u16string line;
    } cases[] = {{-114, 4, u"Sampling stopped. Dravex cpu overload"},
                 {-108, 3, u"Sampling stopped. Dravex mem full"},
                 {-2010, 5, u"Sampling stopped. Dravex abnormal sampling stop: "}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        Rig({});
        Start();
        TickingClock clock;
        Handler().ServiceTransfers();
        Rig().streaming->Abort(c.code);
        Handler().ServiceTransfers();
        EXPECT_EQ(Handler().Error(), c.error);
        EXPECT_EQ(Handler().LastAbortCode(), c.code);
        EXPECT_EQ(Handler().SamplingChannelCount(), 0);
        const auto lines = m_bootLog.Texts();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_TRUE(lines[0].starts_with(c.line)) << std::string(lines[0].begin(), lines[0].end());
        EXPECT_FALSE(Rig().IsSampling());
    }
}

TEST_F(ServicePass, AfterAStopRequestWhatArrivesIsThrownAway)
{
    Start();
    TickingClock clock;
    Handler().ServiceTransfers();
    Rig().streaming->Stream(100000);
    Handler().RequestStop();
    Handler().ServiceTransfers();
    EXPECT_EQ(Rig().InChannelRing(0)->TotalWritten(), 0u);
    EXPECT_EQ(Rig().control->Queue().Count(), 0);
}

} // namespace
