// The computed filters of a channel's input mode on the simulated unit: what each is made
// with, what it sends for its settings, what it answers and its texts.
#include "base/text/MemStreamBuf.h"
#include "hardware/driver/signalpath/ComputedFilters.h"
#include "hardware/driver/signalpath/tests/SignalPathFixture.h"

namespace {

using Computed = WithFilterNodes;

// The value comes before the flags here, the reverse of the QuickSetCode constructor, so that a
// test can leave the flags out. Passing them in the constructor's order would still compile and
// swap the two.
QuickSetCode Option(int32_t code, uint32_t value, uint16_t flags = 0) { return QuickSetCode(code, flags, value); }

// Describe writes into a stream, so the text is gathered there and turned to UTF-16 for comparing
// with u"" literals.
std::u16string TextOf(const SMessageHandler& handler)
{
    Kel::OStringStream text;
    handler.Describe(text);
    return text.str().ToU16String();
}

// A channel on a new input computing an input mode; its node is the transfer's mode node.
template <typename Node>
Node* ModeNode(DataStreamTransfer& channel, int32_t mode)
{
    // The option must answer 2, the result for a setting that was applied. EXPECT is used because
    // a fatal assertion cannot stand in a function that returns a value. The cast gives null when
    // the mode made a node of another class, so callers that use the node assert it first.
    EXPECT_EQ(channel.ApplyOption(Option(QuickSetCode::InputMode, static_cast<uint32_t>(mode))), 2) << mode;
    return dynamic_cast<Node*>(channel.ModeNode());
}

TEST(ChannelBlockSize, GrowsWithTheRateWithinItsLimits)
{
    // The middle rows follow the interval and the outer ones the limits: 1000 µs gives 86 samples
    // and 10000 µs gives 7, while 1000000 µs stops at 1 and 1 µs at 16000. An interval of 0 takes
    // the upper limit too, instead of being divided by.
    const struct {
        uint32_t interval;
        uint32_t samples;
    } cases[] = {{1000, 86}, {10000, 7}, {10, 12559}, {1000000, 1}, {1, 16000}, {0, 16000}};
    for (const auto& c : cases)
        EXPECT_EQ(ChannelBlockSize(c.interval), c.samples) << c.interval;
}

TEST_F(Computed, ACounterIsARateInMode1GivenItsWrapCount)
{
    AddDiffAmp();
    DataStreamTransfer& channel = AddTransfer(1, 1000);
    // Cleared after the channel is set up, so that the wrap count checked below can come only from
    // making the mode node. The test asks for no count itself, so 20000 is what a new counter
    // sends.
    m_nodes.ClearLog();
    Rate* rate = ModeNode<Rate>(channel, QuickSetCode::Counter);
    ASSERT_NE(rate, nullptr);
    EXPECT_EQ(rate->Mode(), 1);
    EXPECT_EQ(m_sampler->RateMeter(), rate);
    EXPECT_EQ(Steps({2805}), (std::vector<Step>{{"TCmI", 2805, {20000}}}));

    // Another mode replaces the node; the sampler forgets the rate meter that went.
    ModeNode<Rate>(channel, QuickSetCode::Baseline);
    // A baseline node is a Rate as well, but it registers with the sampler as the threshold
    // detector and not as the rate meter. Each replaced node must take back its own registration,
    // or the sampler would go on pointing at a node that is gone.
    EXPECT_EQ(m_sampler->RateMeter(), nullptr);
    EXPECT_EQ(m_sampler->ThresholdDetector(), channel.ModeNode());
    EXPECT_EQ(channel.ApplyOption(Option(QuickSetCode::InputMode, QuickSetCode::RawData)), 2);
    EXPECT_EQ(m_sampler->ThresholdDetector(), nullptr);
}

TEST_F(Computed, ARateFoldsItsModeAndSendsItsSettingsInOrder)
{
    // Modes that count cycles take up sixteen numbers each, and any number in such a range folds
    // to its first: 9 to 23 give 8, 40 to 55 give 40. Bits above the low byte are kept apart from
    // the fold, so 0x20A keeps 0x200, folds 0x0A to 8 and becomes 0x208.
    const struct {
        int32_t asked, kept;
    } folds[] = {{5, 5}, {9, 8}, {23, 8}, {24, 24}, {39, 24}, {40, 40}, {55, 40}, {56, 56}, {200, 56}, {0x105, 0x105},
                 {0x20A, 0x208}};
    for (const auto& c : folds) {
        Rate rate(*m_control, m_context, nullptr, c.asked);
        EXPECT_EQ(rate.Mode(), c.kept) << c.asked;
    }

    AddDiffAmp();
    DataStreamTransfer& channel = AddTransfer(1, 1000);
    Rate* rate = ModeNode<Rate>(channel, QuickSetCode::RateMeter);
    ASSERT_NE(rate, nullptr);
    EXPECT_EQ(rate->Mode(), 40);
    EXPECT_EQ(rate->ApplyOption(Option(QuickSetCode::AveragedSamplesCount, 3)), 2);
    EXPECT_EQ(rate->ApplyOption(Option(QuickSetCode::RateTriggerLevel, 0xFFF6)), 2); // -10
    // The two options above may send messages of their own. Clearing here leaves just what the
    // input's SendSettings passes down the chain.
    m_nodes.ClearLog();
    m_inputs[0]->SendSettings();
    EXPECT_EQ(rate->Interval(), 500u); // at most 500 µs
    // The channel wants a sample every 1000 µs and the node delivers one every 500 µs, so the
    // channel's own decimator makes up the difference: 1000 / 500 = 2.
    EXPECT_EQ(channel.FirstDecimator()->StageRatio(), 2);
    // The mode and the cycles travel in one number: mode 40 with 3 cycles is sent as 40 + 3 - 1 =
    // 42. The block size is worked from the node's 500 µs and not from the channel's 1000. The
    // level -10 goes out as the 16-bit word 0xFFF6, followed at the end by the baseline rate,
    // still at its starting 100.
    EXPECT_EQ(Steps({3000, 2803, 2804, 2807, 2800}),
              (std::vector<Step>{{"TCmI", 3000, {42}},
                                 {"TCmI", 2803, {500}},
                                 {"TCmI", 2804, {ChannelBlockSize(500)}},
                                 {"TCmI", 2807, {16}},
                                 {"TCmI", 2800, {0xFFF6, 1, 100}}}));
    // The rate meter's statistics go to their own target.
    m_nodes.ClearLog();
    rate->SetTarget(77);
    // A rate meter first sets its ordinary target to 0 and then names 77 through selector 2801.
    // The baseline detector below uses the ordinary selector 2000 for the same call, so the mode
    // decides where SetTarget goes.
    EXPECT_EQ(Steps(), (std::vector<Step>{{"TCmI", 2000, {0}}, {"TCmI", 2801, {77}}}));
    Rate detector(*m_control, m_context, nullptr, Rate::kBaselineTracking);
    m_nodes.ClearLog();
    detector.SetTarget(77);
    EXPECT_EQ(Steps(), (std::vector<Step>{{"TCmI", 2000, {77}}}));
}

TEST_F(Computed, RateOptions)
{
    // This node has no transfer or source but does have the sampler, through which it finds the
    // threshold detector made later in the test.
    Rate rate(*m_control, m_context, m_sampler.get(), 40);
    const struct {
        int32_t code;
        uint32_t value;
        int result;
    } cases[] = {{QuickSetCode::AveragedSamplesCount, 0, 3},
                 {QuickSetCode::AveragedSamplesCount, 17, 3},
                 {QuickSetCode::RateIntialBaseline, 5, 2},
                 {QuickSetCode::RateBaselineRate, 40, 2}};
    for (const auto& c : cases)
        EXPECT_EQ(rate.ApplyOption(Option(c.code, c.value)), c.result) << c.code << " " << c.value;
    // Both 0 and 17 were refused with 3 and left the count at 1. The accepted range is 1 to 16,
    // which fits the sixteen mode numbers a cycle-counting mode takes up.
    EXPECT_EQ(rate.Cycles(), 1);
    EXPECT_EQ(rate.ThresholdSpec().baselineRate, 100);
    // A baseline rate of 40 maps to 100, the rate already held, so the option succeeds without
    // marking the node as changed. The 127 that follows maps to 500, which is a real change.
    EXPECT_FALSE(rate.Changed());
    EXPECT_EQ(rate.ApplyOption(Option(QuickSetCode::RateBaselineRate, 127)), 2);
    EXPECT_EQ(rate.ThresholdSpec().baselineRate, 500);
    EXPECT_TRUE(rate.Changed());

    // The option's value is not the rate itself but is looked up by ranges: 64 and 100 both give
    // 200, 40 gives 100 and 0 gives 1. Values above 127 or below 0 in this table give -1, which
    // stands for no rate.
    const struct {
        int64_t value;
        int16_t rate;
    } baselines[] = {{300, -1}, {255, -1}, {127, 500}, {100, 200}, {64, 200}, {40, 100}, {16, 50}, {8, 20},
                     {4, 10},   {3, 5},    {1, 2},     {0, 1},     {-1, -1},  {-5, -1}};
    for (const auto& c : baselines)
        EXPECT_EQ(Rate::BaselineRateFor(c.value), c.rate) << c.value;

    // A speed sets the node's interval, then its source answers (none here).
    EXPECT_EQ(rate.ApplyOption(Option(QuickSetCode::nsSpeed, 2000)), 0);
    // The 0 returned just before is the missing source's answer. The node has taken the new
    // interval all the same, so 0 does not mean that nothing changed.
    EXPECT_EQ(rate.Interval(), 2000u);

    // A rate meter's channel range sets how many counts it averages, in mode 40 only.
    EXPECT_EQ(rate.ApplyOption(Option(QuickSetCode::ChannelGainIndex, 10001)), 2);
    EXPECT_EQ(rate.AveragingCount(), 32);
    EXPECT_EQ(rate.ApplyOption(Option(QuickSetCode::ChannelGainIndex, 3)), 2);
    EXPECT_EQ(rate.AveragingCount(), 256);

    // An applied option reaches the threshold detector too; a refusal gives 3.
    Rate detector(*m_control, m_context, m_sampler.get(), Rate::kBaselineTracking);
    // The option is applied to the rate meter and read back from the detector. The two are joined
    // only by the sampler, where the detector registered when it was made, so it must exist before
    // this call.
    EXPECT_EQ(rate.ApplyOption(Option(QuickSetCode::RateTriggerHysterisis, 7)), 2);
    EXPECT_EQ(detector.ThresholdSpec().hysteresis, 7);
    // Results differ by who took the option: 2 is applied, 3 is refused, and 0 means that neither
    // the node nor a source behind it took it. A refusal by the unit, set up next, comes back as 3
    // and not as an exception.
    EXPECT_EQ(detector.ApplyOption(Option(QuickSetCode::InputCoupling, 1)), 0);
    m_nodes.Refuse("TCmI", 2805, -1);
    EXPECT_EQ(rate.ApplyOption(Option(QuickSetCode::SetCounterWrapCount, 100)), 3);
}

TEST_F(Computed, RateAnswersTheInputModeOfItsMode)
{
    // The 99 put in before the call shows whether the value was written. Modes 24 and 0 count as
    // answered yet leave it alone, while 0x201 is not answered and has its value set to 0.
    const struct {
        int32_t mode;
        bool answered;
        uint32_t value;
    } cases[] = {{1, true, 5},     {2, true, 4},    {3, true, 8},   {4, true, 9},    {5, true, 6},
                 {6, true, 17},    {7, true, 7},    {8, true, 3},   {40, true, 2},   {56, true, 21},
                 {256, true, 18},  {24, true, 99},  {0, true, 99},  {0x201, false, 0}};
    for (const auto& c : cases) {
        Rate rate(*m_control, m_context, nullptr, c.mode);
        QuickSetCode mode(QuickSetCode::InputMode, 0, 99);
        EXPECT_EQ(rate.GetOption(mode), c.answered) << c.mode;
        EXPECT_EQ(mode.value, c.value) << c.mode;
    }
}

TEST_F(Computed, RateTexts)
{
    const struct {
        int32_t mode;
        int16_t cycles;
        std::u16string text;
    } cases[] = {{0, 1, u"Rate meter mode: none, "},
                 {2, 1, u"Rate meter mode: kFrequency in Hz, updated at 20Hz, "},
                 {7, 1, u"Rate meter mode: Old-style 1/3 max + 2/3 min, "},
                 {8, 3, u"Rate meter mode: kPeriod in usec over 3 cycles, "},
                 {40, 1, u"Rate meter mode: BPM over 1 cycle, "},
                 {56, 1, u"Rate meter mode: Cyclic height, "},
                 {0x100, 1, u"Rate meter mode: none. Baseline tracking on, "},
                 {0x205, 1, u"Rate meter mode: Cyclic average. Digitised mode on, "}};
    for (const auto& c : cases) {
        Rate rate(*m_control, m_context, nullptr, c.mode);
        // The count is applied in each case, but only some texts show it: modes 8 and 40 name
        // their cycles, with the singular for 1, and mode 56 does not.
        rate.ApplyOption(Option(QuickSetCode::AveragedSamplesCount, static_cast<uint32_t>(c.cycles)));
        // The comparison stops at the length of the expected text, so whatever Describe writes
        // after it is left unchecked.
        EXPECT_EQ(TextOf(rate).substr(0, c.text.size()), c.text);
    }
}

TEST_F(Computed, WindowsAreSentInSamplesAndTheirRefusalNamesTheChannel)
{
    struct Case {
        float seconds;
        uint32_t interval;
        int64_t sent;
    };
    int16_t channelNumber = 0;
    // The window goes out as a count of samples: 0.02 s at 500 µs is 40 and 0.01 s at 1000 µs is
    // 10. The last case comes to 65536, one more than 16 bits can hold, and 1 is sent for it.
    for (const Case& c : {Case{0.02f, 500, 40}, Case{0.01f, 1000, 10}, Case{65.536f, 1000, 1}}) {
        AddDiffAmp();
        ++channelNumber;
        // Channel numbers start at 1 and input indexes at 0, hence the subtraction. Each pass adds
        // its own input and channel, so the settings sent below through the last input reach this
        // pass's node.
        DataStreamTransfer& channel = AddTransfer(channelNumber, c.interval, static_cast<int16_t>(channelNumber - 1));
        auto* window = ModeNode<AbsAverage>(channel, QuickSetCode::AbsSmoothed);
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(channel.ApplyOption(QuickSetCode::FromFloat(QuickSetCode::SampleWindowTime, 0, c.seconds)), 2);
        m_nodes.ClearLog();
        m_inputs.back()->SendSettings();
        EXPECT_EQ(Steps({2715}), (std::vector<Step>{{"TAbv", 2715, {c.sent}}})) << c.seconds;
    }

    AddDiffAmp();
    AddDiffAmp();
    // Channel number 3 sits on input index 1. As the two differ, the 3 expected in the error's
    // extra value must be the channel's number and not the input's index.
    DataStreamTransfer& third = AddTransfer(3, 1000, 1);
    auto* rms = ModeNode<RMSimator>(third, QuickSetCode::RMSSmoothed);
    ASSERT_NE(rms, nullptr);
    QuickSetCode mode(QuickSetCode::InputMode, 0, 0);
    ASSERT_TRUE(rms->GetOption(mode));
    EXPECT_EQ(mode.value, uint32_t(QuickSetCode::RMSSmoothed));
    QuickSetCode window(QuickSetCode::SampleWindowTime, 0, 0);
    ASSERT_TRUE(rms->GetOption(window));
    // No window was set on this channel, so this is the default of 0.01 s.
    EXPECT_FLOAT_EQ(window.FloatValue(), 0.01f);
    m_nodes.Refuse("TRMS", 2715, -2023);
    int32_t extra = 0;
    EXPECT_EQ(SErrorOf([&] { rms->SendSettings(); }, &extra), SError::BadRMSSmoothWindow);
    EXPECT_EQ(extra, 3);
    // Only the unit's -2023 is turned into the error about the window. Another refusal, such as
    // -5, is raised as a general set-up error.
    m_nodes.Refuse("TRMS", 2715, -5);
    EXPECT_EQ(SErrorOf([&] { rms->SendSettings(); }, &extra), SError::SSetupError);
    // The 42 is the length of the expected text. A change to the wording needs the number changed
    // with it, or the comparison fails on length alone.
    EXPECT_EQ(TextOf(*rms).substr(0, 42), u"RMSimator, Windowed filter, window 0.01s, ");
}

TEST_F(Computed, AnEnvelopeTakesTheRatioOfItsIntervalToItsInputs)
{
    AddDiffAmp();
    DataStreamTransfer& channel = AddTransfer(1, 1000);
    auto* envelope = ModeNode<MaxMin>(channel, QuickSetCode::EnvelopeMaximum);
    ASSERT_NE(envelope, nullptr);
    EXPECT_EQ(envelope->GetKind(), 48u);
    EXPECT_EQ(envelope->GetInterval(), 500u);
    envelope->SetInputInterval(50);
    // The envelope runs at 500 µs, so an input at 50 µs gives it 500 / 50 = 10 samples to reduce
    // to each result. That ratio is what it sends with selector 2710.
    EXPECT_EQ(envelope->Ratio(), 10);
    m_nodes.ClearLog();
    envelope->SendSettings();
    EXPECT_EQ(Steps(), (std::vector<Step>{{"TMnx", 3000, {1}}, {"TMnx", 2710, {10}}}));
    QuickSetCode mode(QuickSetCode::InputMode, 0, 0);
    ASSERT_TRUE(envelope->GetOption(mode));
    EXPECT_EQ(mode.value, uint32_t(QuickSetCode::EnvelopeMaximum));
    EXPECT_EQ(TextOf(*envelope).substr(0, 21), u"Min/Max set for Max, ");
    MaxMin pairs(*m_control, m_context, nullptr, MaxMin::kOrAndPairs);
    EXPECT_EQ(TextOf(pairs).substr(0, 30), u"Min/Max set for Or/And pairs, ");
}

TEST_F(Computed, ADifferentiatorSetsItsDividerAndTheChannelsScale)
{
    AddDiffAmp({5});
    DataStreamTransfer& channel = AddTransfer(1, 4000);
    // The gain index settles the volts per count, from which the divider is worked, so it has to
    // be set before the settings go out.
    channel.ApplyOption(Option(QuickSetCode::ChannelGainIndex, 5));
    auto* slope = ModeNode<Differentiator>(channel, QuickSetCode::Differential);
    ASSERT_NE(slope, nullptr);
    m_nodes.ClearLog();
    m_inputs[0]->SendSettings();
    // 0.0003125 V per count over 4 ms: 0.25, sent as the least divider, 1.
    EXPECT_EQ(Steps({2720}), (std::vector<Step>{{"TDer", 2720, {1, 1}}}));
    EXPECT_DOUBLE_EQ(channel.Scale(), 0.25);
    // With one channel the input runs at that channel's 4000 µs, which is the differentiator's own
    // interval, and there is nothing to decimate.
    EXPECT_EQ(slope->PreDecimator(), nullptr);

    // A faster channel on the same input: the differentiator decimates its input first.
    AddTransfer(2, 100);
    m_nodes.ClearLog();
    m_inputs[0]->SendSettings();
    ASSERT_NE(slope->PreDecimator(), nullptr);
    // The second channel pulls the shared input down to 100 µs, while the differentiator still
    // works at 4000 µs: 4000 / 100 = 40. Its entry id then becomes the decimator's, since the
    // source must send there first.
    EXPECT_EQ(slope->PreDecimator()->StageRatio(), 40);
    EXPECT_EQ(slope->GetEntryId(), slope->PreDecimator()->InstanceId());
    m_nodes.ClearLog();
    slope->Connect();
    EXPECT_EQ(Steps({2000}).front(), (Step{"TAvi", 2000, {slope->InstanceId()}}));

    EXPECT_EQ(slope->ApplyOption(Option(QuickSetCode::AveragedSamplesCount, 65)), 3);
    EXPECT_EQ(slope->ApplyOption(Option(QuickSetCode::AveragedSamplesCount, 8)), 2);
    QuickSetCode mode(QuickSetCode::InputMode, 0, 0);
    ASSERT_TRUE(slope->GetOption(mode));
    EXPECT_EQ(mode.value, uint32_t(QuickSetCode::Differential));

    // Made without a transfer or a source, the node has nobody to answer the options its divider
    // depends on.
    Differentiator alone(*m_control, m_context, nullptr);
    EXPECT_EQ(SErrorOf([&] { alone.SendSettings(); }), SError::GetOptionFailed);
}

TEST_F(Computed, ADifferentiatorWithoutAnIntervalIsRefusedBeforeSending)
{
    AddDiffAmp({5});
    DataStreamTransfer& channel = AddTransfer(1, 4000);
    channel.ApplyOption(Option(QuickSetCode::ChannelGainIndex, 5));
    auto* slope = ModeNode<Differentiator>(channel, QuickSetCode::Differential);
    ASSERT_NE(slope, nullptr);
    m_nodes.ClearLog();
    // The call goes straight to the node and not through the input, whose SendSettings would have
    // given the node its interval first. The divider has the interval as its divisor, so the node
    // must raise an error before selector 2720 goes out.
    EXPECT_EQ(SErrorOf([&] { slope->SendSettings(); }), SError::KitFilterParamsFailed);
    EXPECT_TRUE(Steps({2720}).empty());
}

TEST_F(Computed, IntegratorsSendDividerResetDecayAndLimits)
{
    struct Case {
        uint32_t interval;
        uint32_t resetMode;
        float timeConstant;
        int64_t resetTime;
        std::vector<uint8_t> decay;
    };
    int16_t channelNumber = 0;
    // Reset mode 1 sends the time constant as microseconds, 0.25 s as 250000, and the other modes
    // send 0. Only mode 2 decays, by 1 - interval / time constant as a fraction of 65535: 250 µs
    // over 0.001 s leaves 0.75, or 0xBFFF. At 0.0001 s that would be negative, and 0.05 is sent
    // instead, as 0x0CCD.
    for (const Case& c : {Case{1000, 1, 0.25f, 250000, {0x00, 0x00, 0xFF, 0xFF}},
                          Case{250, 2, 0.001f, 0, {0x00, 0x00, 0xBF, 0xFF}},
                          Case{250, 2, 0.0001f, 0, {0x00, 0x00, 0x0C, 0xCD}},
                          Case{250, 0, 1.0f, 0, {0x00, 0x00, 0xFF, 0xFF}}}) {
        AddDiffAmp({5});
        ++channelNumber;
        DataStreamTransfer& channel = AddTransfer(channelNumber, c.interval, static_cast<int16_t>(channelNumber - 1));
        channel.ApplyOption(Option(QuickSetCode::ChannelGainIndex, 5));
        // The integral's options are applied while no integrator exists yet. The channel has to
        // keep them and hand them to the node that the input mode makes below.
        channel.ApplyOption(Option(QuickSetCode::IntegralResetMode, c.resetMode));
        channel.ApplyOption(QuickSetCode::FromFloat(QuickSetCode::IntegralTimeConstant, 0, c.timeConstant));
        m_nodes.ClearLog();
        auto* integral = ModeNode<Integrator>(channel, QuickSetCode::IntegralPositive);
        ASSERT_NE(integral, nullptr);
        EXPECT_EQ(Steps({3000}), (std::vector<Step>{{"TInt", 3000, {Integrator::kPositive}}}));
        m_nodes.ClearLog();
        m_inputs.back()->SendSettings();
        // 1 / (0.0003125 V per count x t x 3.2), truncated as the unit's figure is
        const double scale = 0.005 * 0.0625;
        // At 250 µs this comes to about 4000000. The result is truncated, so a product that rounds
        // slightly high costs a whole 1. The factors should therefore stay in this order and form.
        const auto divisor = static_cast<int64_t>(1 / (1.0 * scale * (c.interval * 1e-6) * 3.2));
        const std::vector<Step> steps = Steps({2731, 2733, 2735});
        // Steps keeps the order of sending, not that of the selectors asked for: the divider goes
        // first, then the reset time, then 2735 with no values.
        EXPECT_EQ(steps, (std::vector<Step>{{"TInt", 2733, {divisor}},
                                            {"TInt", 2731, {c.resetTime}},
                                            {"TInt", 2735, {}}}))
            << c.resetMode << " " << c.timeConstant;
        ASSERT_EQ(m_nodes.Log(2734).size(), 1u);
        EXPECT_EQ(m_nodes.Log(2734)[0].payload, c.decay) << c.timeConstant;
        ASSERT_EQ(m_nodes.Log(2732).size(), 1u);
        // The limits are two big-endian signed words: 0x8300 is -32000 and 0x7D00 is 32000.
        EXPECT_EQ(m_nodes.Log(2732)[0].payload, (std::vector<uint8_t>{0x83, 0x00, 0x7D, 0x00}));

        // A physical action sends them again.
        m_nodes.ClearLog();
        EXPECT_EQ(integral->ApplyOption(Option(QuickSetCode::DoPhysicalAction, 0, 3)), 2);
        EXPECT_EQ(m_nodes.Log(2735).size(), 1u);
        QuickSetCode mode(QuickSetCode::InputMode, 0, 0);
        ASSERT_TRUE(integral->GetOption(mode));
        EXPECT_EQ(mode.value, uint32_t(QuickSetCode::IntegralPositive));
    }

    m_nodes.Refuse("TInt", 3000, -1);
    EXPECT_EQ(SErrorOf([&] { Integrator(*m_control, m_context, nullptr, 0); }), SError::SSetupError);
    // A refusal stays in force until it is allowed again, and without this the next integrator
    // could not be made.
    m_nodes.Allow("TInt", 3000);
    Integrator alone(*m_control, m_context, nullptr, 0);
    EXPECT_EQ(SErrorOf([&] { alone.SendSettings(); }), SError::GetOptionFailed);
    EXPECT_EQ(TextOf(alone).substr(0, 12), u"Integrator, ");
}

TEST_F(Computed, AFilterAfterAComputedNodeHangsOnAFanOutNode)
{
    AddDiffAmp();
    DataStreamTransfer& channel = AddTransfer(1, 1000);
    Rate* rate = ModeNode<Rate>(channel, QuickSetCode::Frequency);
    ASSERT_NE(rate, nullptr);
    Integrator* follower = new Integrator(*m_control, m_context, nullptr, 0);
    // The rate node already feeds the channel, so a second output needs a fan-out node in between.
    // The rate then has no direct transfer, but ChainTransfer still finds the channel by going
    // through the fan-out.
    rate->AttachOutputFilter(*follower, false);
    ASSERT_NE(rate->OutputNode(), nullptr);
    EXPECT_TRUE(rate->OutputNode()->GetKind() & NodeKind::kSplitter);
    EXPECT_EQ(rate->OutputTransfer(), nullptr);
    EXPECT_EQ(ChainTransfer(*rate), &channel);
    QuickSetCode mode(QuickSetCode::InputMode, 0, 0);
    ASSERT_TRUE(follower->GetOption(mode));
    EXPECT_EQ(mode.value, uint32_t(QuickSetCode::Integral));
}

TEST_F(Computed, ComputedFiltersDescribeThemselvesAndTheirKinds)
{
    AbsAverage average(*m_control, m_context, nullptr);
    Differentiator slope(*m_control, m_context, nullptr);
    MaxMin bad(*m_control, m_context, nullptr, 9);
    Rate rate(*m_control, m_context, nullptr, 1);
    Integrator integral(*m_control, m_context, nullptr, 0);
    // The table holds references, so the nodes are declared before it and outlive it. The MaxMin
    // made with mode 9 shows that an unknown mode raises nothing when the node is made and appears
    // only in its text.
    const struct {
        const DataStreamFilter& node;
        std::u16string text;
        uint32_t kind;
    } cases[] = {{average, u"AbsAverage, Windowed filter, window 0.01s, ", 16},
                 {slope, u"Differentiator, ", 16},
                 {bad, u"Min/Max set for bad mode, ", 48},
                 {rate, u"Rate meter mode: Leading-edge count, ", 48},
                 {integral, u"Integrator, ", 16}};
    for (const auto& c : cases) {
        EXPECT_EQ(TextOf(c.node).substr(0, c.text.size()), c.text);
        EXPECT_EQ(c.node.GetKind(), c.kind);
    }
    QuickSetCode mode(QuickSetCode::InputMode, 0, 99);
    ASSERT_TRUE(bad.GetOption(mode)); // no answer for the modes without an input mode
    EXPECT_EQ(mode.value, 99u);
}

} // namespace
