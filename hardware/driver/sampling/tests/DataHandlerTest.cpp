// A run's set-up and start against the simulated unit: the channel lists the unit is sent,
// the checks against the unit's, the link's and the host's limits, and the unit's refusals.
#include "hardware/driver/sampling/tests/SamplingFixture.h"
#include "hardware/driver/signalpath/InSampler.h"
#include "hardware/driver/signalpath/Inputs.h"
#include "hardware/unit/SError.h"

namespace {

using RunSetUp = SamplingRun;

// Options for the limit cases: the input count and the unit's shortest interval in nanoseconds,
// with the rig's defaults for the rest.
SamplingRig::Options Inputs(int count, uint32_t minimumIntervalNs)
{
    SamplingRig::Options options;
    options.analogInputs = count;
    options.minimumIntervalNs = minimumIntervalNs;
    return options;
}

// Compares beginnings, because the figures at the end of a rate line differ from case to case.
bool AnyLineStartsWith(const std::vector<std::u16string>& lines, std::u16string_view start)
{
    for (const std::u16string& line : lines)
        if (line.starts_with(start))
            return true;
    return false;
}

TEST(BlockSize, GrowsWithTheRateWithinOneTo16000Samples)
{
    // The block grows faster than the rate: from 1000 to 100 us the rate rises tenfold, but the
    // block goes from 86 to 1044. A 5 us interval reaches the upper bound, and 0 is answered with
    // that bound too. One sample per second still gives a block of 1.
    const struct {
        double intervalUs;
        int32_t samples;
    } cases[] = {{100, 1044}, {500, 183}, {5, 16000}, {1000, 86}, {10000, 7}, {10, 12559}, {1000000, 1}, {0, 16000}};
    for (const auto& c : cases)
        EXPECT_EQ(BlockSizeFor(c.intervalUs), c.samples) << c.intervalUs;
}

// The lists sent to the unit begin with the number of channels, followed by pairs of channel
// number and value. Channel numbers count from 1 there, while the rig's channels and inputs count
// from 0.
TEST_F(RunSetUp, TheSetUpTellsTheUnitEachChannelsTargetBlockSizeAndInterval)
{
    Rig().AddChannel(0, 0, 1000);
    Rig().AddChannel(1, 1, 2000);
    ASSERT_EQ(Handler().SetUpRun(0), 1);
    EXPECT_TRUE(Handler().IsSetUp());
    EXPECT_EQ(Handler().ActiveChannelCount(), 2);

    const auto targets = Sent(2300);
    ASSERT_EQ(targets.size(), 1u);
    // One count and two pairs make five words.
    ASSERT_EQ(targets[0].size(), 5u);
    EXPECT_EQ(targets[0][0], 2);
    EXPECT_EQ(targets[0][1], 1);
    EXPECT_EQ(targets[0][3], 2);
    EXPECT_EQ(targets[0][2], Rig().path.inputs[0]->TargetId());
    // The block sizes follow from the intervals: 86 samples at 1000 us and 41 at 2000 us.
    EXPECT_EQ(Sent(2301), (std::vector<std::vector<int64_t>>{{2, 1, 86, 2, 41}}));
    EXPECT_EQ(Sent(2302), (std::vector<std::vector<int64_t>>{{2, 1, 1000, 2, 2000}}));
    // The question whether the unit can sample carries bare channel numbers: a 0, the count 2,
    // then channels 1 and 2.
    EXPECT_EQ(Sent(2303), (std::vector<std::vector<int64_t>>{{0, 2, 1, 2}}));
    EXPECT_TRUE(Rig().path.inputs[0]->Listed());
    // The unit took the set-up as its own.
    const auto setUp = Rig().streaming->SetUp();
    ASSERT_EQ(setUp.size(), 2u);
    EXPECT_EQ(setUp[1].quantum, 41);
}

TEST_F(RunSetUp, TheStartChecksTheUnitsTheLinksAndTheHostsLimits)
{
    const char16_t* const kRelative = u"No sampling: Relative rate limited. Allowed ";
    const char16_t* const kAbsolute = u"No sampling: Absolute rate limited. Allowed 600000, require ";
    const char16_t* const kCost = u"No sampling, cost too high (s/s): ";
    // The defaults describe a start that succeeds and logs nothing, so a row gives only what
    // departs from that. A failing row names the error and, where the host explains itself in the
    // log, the beginning of that line.
    struct Case {
        const char* name;
        int inputs;
        uint32_t minimumNs;
        std::vector<uint32_t> intervals;
        bool independent = false;
        double linkRate = 0;
        bool usb1 = false;
        uint16_t cost = 0;
        int result = 1;
        int32_t error = 0;
        const char16_t* line = nullptr;
    };
    // Eight channels at 10 us give 800000 samples/s, or 1.6 million bytes/s at two bytes a sample.
    // Two thirds of the link's measured rate is allowed: 2000000 gives about 1.33 million, too
    // little, and 2500000 gives about 1.67 million, enough. A failed measurement, below 0, sets no
    // limit.
    const std::vector<uint32_t> eightFast(8, 10);
    // Each input adds its share to the unit's shortest interval: four at 250 us just fit into 1000
    // us, five need 1250. On USB 1, three channels at 10 us need exactly the 600000 bytes/s
    // allowed, and one more at 1000 us adds 2000. The cost counts microseconds per sample: 4000
    // samples/s at 200 make 0.8 s of work per second, and at 150 make 0.6.
    const Case cases[] = {
        {"four at 1 kHz within 250 us", 4, 250000, {1000, 1000, 1000, 1000}},
        {"five at 1 kHz within 250 us", 5, 250000, {1000, 1000, 1000, 1000, 1000}, false, 0, false, 0, 0,
         SError::kSamplingTooFast},
        {"five with independent timing", 5, 250000, {1000, 1000, 1000, 1000, 1000}, true},
        {"link too slow", 8, 1000, eightFast, false, 2000000, false, 0, 0, SError::TransferTooSlow, kRelative},
        {"link fast enough", 8, 1000, eightFast, false, 2500000},
        {"link not measured", 8, 1000, eightFast, false, -1},
        {"USB 1 at its limit", 3, 1000, {10, 10, 10}, false, 0, true},
        {"USB 1 beyond", 4, 1000, {10, 10, 10, 1000}, false, 0, true, 0, 0, SError::TransferTooSlow, kAbsolute},
        {"cost 0.8", 4, 5000, {1000, 1000, 1000, 1000}, false, 0, false, 200, 0, SError::TooMuchWork, kCost},
        {"cost 0.6", 4, 5000, {1000, 1000, 1000, 1000}, false, 0, false, 150},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SamplingRig& rig = Rig(Inputs(c.inputs, c.minimumNs));
        for (size_t i = 0; i < c.intervals.size(); ++i)
            rig.AddChannel(static_cast<int>(i), static_cast<int>(i), c.intervals[i]);
        rig.independentTiming = c.independent;
        // The host's own check is what is looked at; the unit would refuse such rates too.
        rig.streaming->CheckTotalRate(false);
        rig.linkRate = c.linkRate;
        rig.usb1 = c.usb1;
        // A cost of 0 in the row leaves the node's own setting alone.
        if (c.cost)
            rig.nodes.Settings().costs["TInS"] = c.cost;
        // Cleared after the rig is arranged, so that the texts judged below come from the start
        // itself.
        m_bootLog.Clear();

        EXPECT_EQ(rig.handler->StartRun(0), c.result);
        EXPECT_EQ(rig.errorCode, c.error);
        // A limit found by the host must stop the run before the start command, 2304, is sent.
        EXPECT_EQ(Sent(2304).size(), c.result == 1 ? 1u : 0u);
        if (c.line)
            EXPECT_TRUE(AnyLineStartsWith(m_bootLog.Texts(), c.line));
        else
            EXPECT_TRUE(m_bootLog.Texts().empty());
    }
}

TEST_F(RunSetUp, TheRateLinesNameWhatIsAllowedAndWhatIsNeeded)
{
    // Allowed is 2000000 x 2/3, needed is 8 channels x 100000 samples/s x 2 bytes. Both are
    // printed with six significant digits, so a change of number format breaks this text as well.
    SamplingRig& rig = Rig(Inputs(8, 1000));
    for (int i = 0; i < 8; ++i)
        rig.AddChannel(i, i, 10);
    rig.linkRate = 2000000;
    ASSERT_EQ(rig.handler->StartRun(0), 0);
    EXPECT_EQ(m_bootLog.Texts(), std::vector<std::u16string>{
                                     u"No sampling: Relative rate limited. Allowed 1.33333e+06, require 1.6e+06"});
}

TEST_F(RunSetUp, AnAcceptedStartWithoutOutputsSetsTheOutputRateThenStartsSampling)
{
    Rig().AddChannel(0, 0, 1000);
    // Drops the requests made while the rig was arranged, leaving those of the set-up and the
    // start.
    Rig().nodes.ClearLog();
    ASSERT_EQ(Handler().StartRun(0), 1);
    std::vector<std::pair<std::string, uint16_t>> starts;
    // Collects the requests in the order they were sent, because the order is the point: 2501 has
    // to reach the output sampler before 2304 starts the input sampler. Selector 2350 is watched
    // as well and must not turn up when there are no outputs.
    for (const SimulatedNodes::Request& request : Rig().nodes.Log())
        if (request.selector == 2501 || request.selector == 2304 || request.selector == 2350)
            starts.emplace_back(request.classCode, request.selector);
    EXPECT_EQ(starts, (std::vector<std::pair<std::string, uint16_t>>{{"TOwS", 2501}, {"TInS", 2304}}));
    EXPECT_EQ(Sent(2501, "TOwS"), (std::vector<std::vector<int64_t>>{{50, 0}}));
    EXPECT_TRUE(Rig().streaming->Running());
    EXPECT_TRUE(Handler().Started());
    EXPECT_EQ(Handler().LastAbortCode(), 0);
    // Without a notification window the run goes on without a thread.
    EXPECT_FALSE(Rig().IsSampling());
}

TEST_F(RunSetUp, AStartWithAWindowHandsTheRunToItsThreadAndStopsTheUnitWhenThereIsNone)
{
    Rig().AddChannel(0, 0, 1000);
    // The handle is not a real window; being non-null is enough to make the start ask for a
    // thread.
    Rig().window = reinterpret_cast<HWND>(0x10);
    // The starter reports that no thread came up. The unit is already sampling by then, so the
    // start has to take it back: one stop command, 2305, and the flag cleared.
    Rig().handler->SetThreadStarter([](DataHandler&) { return false; });
    ASSERT_EQ(Handler().StartRun(0), 0);
    EXPECT_FALSE(Rig().IsSampling());
    EXPECT_EQ(Sent(2305).size(), 1u);

    // Returning the flag as the starter's success shows that sampling is marked on before the
    // thread is started; with the flag still off, StartRun would fail here.
    Rig().handler->SetThreadStarter([this](DataHandler& handler) {
        EXPECT_EQ(&handler, &Handler());
        return Rig().IsSampling();
    });
    ASSERT_EQ(Handler().StartRun(0), 1);
    EXPECT_TRUE(Rig().IsSampling());
}

// The refusal is placed on 2304, so the set-up goes through and the start command itself fails. A
// code without an error of its own, here -260, ends as UnhandledSError.
TEST_F(RunSetUp, TheStartRefusalsOfTheUnitBecomeTheirErrors)
{
    const struct {
        int16_t refusal;
        int32_t error;
    } cases[] = {{-2015, SError::BadSamplingSpeed}, {-2007, SError::kSamplingTooFast}, {-2005, SError::SamplerBusy},
                 {-260, SError::UnhandledSError}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.refusal);
        SamplingRig& rig = Rig({});
        rig.AddChannel(0, 0, 1000);
        rig.nodes.Refuse("TInS", 2304, c.refusal);
        EXPECT_EQ(rig.handler->StartRun(0), 0);
        EXPECT_EQ(rig.errorCode, c.error);
    }
}

TEST_F(RunSetUp, TheCanSampleRefusalsBecomeTheirErrorsAndResetThePath)
{
    // Three codes share the too-fast error, and the known refusals carry no detail. An unknown one
    // becomes a set-up error whose detail holds the selector in the high 16 bits and the code in
    // the low 16: for 2303 and -1234 the low half is 64302.
    const struct {
        int16_t refusal;
        int32_t error;
        int32_t extra;
    } cases[] = {{-2007, SError::kSamplingTooFast, 0}, {-108, SError::kSamplingTooFast, 0},
                 {-107, SError::kSamplingTooFast, 0},  {-2005, SError::SamplerBusy, 0},
                 {-2015, SError::BadSamplingSpeed, 0}, {-3005, SError::SamplingTooFastMains, 0},
                 {-1234, SError::SSetupError, 2303 << 16 | (-1234 & 0xFFFF)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.refusal);
        SamplingRig& rig = Rig({});
        rig.AddChannel(0, 0, 1000);
        rig.nodes.Refuse("TInS", 2303, c.refusal);
        EXPECT_EQ(rig.handler->SetUpRun(1), 0);
        EXPECT_EQ(rig.errorCode, c.error);
        EXPECT_EQ(rig.errorDetail, c.extra);
        EXPECT_FALSE(rig.handler->IsSetUp());
        EXPECT_FALSE(rig.path.inputs[0]->Connected());
        // The single 2300 sent to TCon is the detaching done by the path's reset; together with
        // the input's released link it shows that a failed set-up cleans up after itself.
        EXPECT_EQ(Sent(2300, "TCon").size(), 1u);
    }
}

// With marker argument 2 a refused set-up is tried again with the intervals made equal to the
// shortest one; with 0 the first refusal is final.
TEST_F(RunSetUp, UnequalIntervalsTheUnitCannotFrameAreMadeEqualWhileTheMarkerArgumentAllows)
{
    for (int marker : {2, 0}) {
        SCOPED_TRACE(marker);
        // Without digital lines the marker argument puts no digital marker on a channel.
        SamplingRig::Options options;
        options.digitalInput = false;
        SamplingRig& rig = Rig(options);
        rig.AddChannel(0, 0, 1000);
        rig.AddChannel(1, 1, 4000);
        // Makes the unit refuse 1000 us beside 4000 us, which it would otherwise accept.
        rig.streaming->RequireEqualIntervals(true);
        const int result = rig.handler->SetUpRun(marker);
        if (marker == 2) {
            EXPECT_EQ(result, 1);
            EXPECT_EQ(Sent(2303).size(), 2u);
            // The last list is the one of the second attempt. The slower channel went from 4000 to
            // 1000 us, and its block size has to be worked out again to match, giving 86 for both.
            EXPECT_EQ(Sent(2302).back(), (std::vector<int64_t>{2, 1, 1000, 2, 1000}));
            EXPECT_EQ(Sent(2301).back(), (std::vector<int64_t>{2, 1, 86, 2, 86}));
            EXPECT_EQ(rig.path.inputs[1]->Interval(), 1000u);
        } else {
            EXPECT_EQ(result, 0);
            EXPECT_EQ(Sent(2303).size(), 1u);
            EXPECT_EQ(rig.errorCode, SError::UnhandledSamplingRatio);
            EXPECT_EQ(rig.handler->Error(), 7);
        }
    }
}

TEST_F(RunSetUp, NothingToSampleSetsUpButDoesNotStart)
{
    EXPECT_EQ(Handler().SetUpRun(0), 1);
    EXPECT_EQ(Handler().StartRun(0), 0);
    EXPECT_EQ(Rig().errorCode, SError::NoActiveChannels);
    // There is still no active channel, so both refusals apply; the running sampling is reported
    // first.
    Rig().SetSampling(true);
    EXPECT_EQ(Handler().StartRun(0), 0);
    EXPECT_EQ(Rig().errorCode, SError::AlreadySampling);
}

// Either reason alone must bring the lines in: the first pass has the stream on, the second has it
// off and a trigger source of -1.
TEST_F(RunSetUp, TheDigitalLinesTakePartForTheDigitalStreamOrATriggerOnThem)
{
    for (bool stream : {true, false}) {
        SCOPED_TRACE(stream);
        SamplingRig& rig = Rig({});
        rig.AddChannel(0, 0, 1000);
        rig.digitalStream = stream;
        if (!stream)
            rig.triggerSource = -1;
        ASSERT_EQ(rig.handler->SetUpRun(0), 1);
        DataStreamTransfer* lines = rig.path.DigitalTransfer();
        EXPECT_TRUE(lines->Enabled());
        EXPECT_TRUE(lines->Digital());
        EXPECT_EQ(lines->Ring(), rig.UnitRing());
        // The lines take the interval of the analog channel beside them.
        EXPECT_EQ(lines->Interval(), 1000u);
        EXPECT_EQ(rig.handler->ActiveChannelCount(), 2);
        // The lines count as a channel of the run and go to the unit under the number 0xFFFF.
        EXPECT_EQ(Sent(2303), (std::vector<std::vector<int64_t>>{{0, 2, 1, 0xFFFF}}));
    }
}

TEST_F(RunSetUp, ResettingThePathStopsSamplingDetachesEveryChannelAndDropsQueuedMessages)
{
    for (bool refused : {false, true}) {
        SCOPED_TRACE(refused);
        SamplingRig& rig = Rig({});
        rig.AddChannel(0, 0, 1000);
        rig.AddChannel(1, 1, 1000);
        ASSERT_EQ(rig.handler->SetUpRun(0), 1);
        rig.SetSampling(true);
        // Leaves a message for a transfer in the queue, as an interrupted run would.
        QueueOnHost(rig.path.Transfer(0)->LocalId(), 10601, Words(1, {1}));
        // In the second pass the unit refuses the detaching. The expectations stay the same, since
        // the reset must go on to empty the queue after a refusal.
        if (refused)
            rig.nodes.Refuse("TCon", 2300, -2003);
        rig.path.ResetSignalPath(rig);
        EXPECT_FALSE(rig.IsSampling());
        EXPECT_EQ(Sent(2300, "TCon"), (std::vector<std::vector<int64_t>>{{2, 1, 0, 2, 0}}));
        EXPECT_EQ(rig.control->Queue().Count(), 0);
        EXPECT_FALSE(rig.path.inputs[0]->Connected());
        EXPECT_FALSE(rig.path.inputs[0]->Listed());
        EXPECT_EQ(rig.path.Transfer(0)->HeadNode(), nullptr);
    }
}

TEST_F(RunSetUp, AnInputsMeanComesFromOneRunOfItsSamples)
{
    // Samples alternate between 90 and 110, so an even number of them averages exactly 100.
    Rig().streaming->SetSampleSource([](int16_t, uint64_t index) { return int16_t(index % 2 ? 110 : 90); });
    Rig().streaming->StreamInRealTime(true);
    InSampler& sampler = *Rig().path.inSampler;
    double mean = 0;
    ASSERT_TRUE(sampler.ReadInputValue(0, mean, 100, 15, 0));
    EXPECT_DOUBLE_EQ(mean, 100);
    // The block is as long as the whole run: 12800 samples at 100 us, which lasts 1.28 s.
    EXPECT_EQ(Sent(2301), (std::vector<std::vector<int64_t>>{{1, 1, 12800}}));
    EXPECT_EQ(Sent(2302), (std::vector<std::vector<int64_t>>{{1, 1, 100}}));
    EXPECT_EQ(Sent(2304).front()[0], 12800);
    // The channel is detached again.
    EXPECT_EQ(Sent(2300).back(), (std::vector<int64_t>{1, 1, 0}));
}

TEST_F(RunSetUp, AnInputsMeanIsRefusedForNoSamplesAndGivenUpOnASilentUnit)
{
    InSampler& sampler = *Rig().path.inSampler;
    double mean = -1;
    // Asking for nothing is refused before the unit is told to start.
    EXPECT_FALSE(sampler.ReadInputValue(0, mean, 0, 15, 0));
    EXPECT_TRUE(Sent(2304).empty());

    // The unit starts but never sends: 1.28 s of samples are waited for at most 2 x 1.28 + 2 s.
    const uint32_t start = m_clock.Milliseconds();
    EXPECT_FALSE(sampler.ReadInputValue(0, mean, 100, 15, 0));
    // The wait is 2 x 1280 + 2000 = 4560 ms. The upper bound adds one reply timeout and 10 ms for
    // the commands around it; the lower bound shows that the call does not give up early.
    EXPECT_LE(m_clock.Milliseconds() - start, 4560u + SMessageControlBlock::kReplyTimeout + 10);
    EXPECT_GE(m_clock.Milliseconds() - start, 4560u);

    // A refused start is also answered with false rather than with an exception.
    Rig().nodes.Refuse("TInS", 2304, -2005);
    EXPECT_FALSE(sampler.ReadInputValue(0, mean, 1, 15, 0));
}

} // namespace
