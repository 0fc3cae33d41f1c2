// An input's chain of digital filters on the simulated unit, the filters' own requests, and
// the markers of a transfer's tail.
#include "base/text/MemStreamBuf.h"
#include "hardware/driver/signalpath/DigitalFilters.h"
#include "hardware/driver/signalpath/RateChangers.h"
#include "hardware/driver/signalpath/tests/SignalPathFixture.h"

namespace {

using FilterChain = WithFilterNodes;

// As in the constructor's parameters, code comes first, but the value is moved ahead of the flags
// so that they can be left out.
QuickSetCode OptionOfChain(int32_t code, uint32_t value, uint16_t flags = 0) { return QuickSetCode(code, flags, value); }

std::u16string TextOfFilterChain(const SMessageHandler& handler)
{
    Kel::OStringStream text;
    handler.Describe(text);
    return text.str().ToU16String();
}

std::string ClassOf(const ClassMessageHandler* node)
{
    // A missing node becomes the word "none", so a failed comparison prints something readable
    // instead of following a null pointer.
    return node ? SimulatedNodes::CodeText(node->ClassCode().value) : std::string("none");
}

// The classes along an input's series of nodes, to its first fan-out node or transfer.
std::vector<std::string> Series(const Input& input)
{
    std::vector<std::string> classes;
    for (DataStreamFilter* node = input.OutputNode(); node; node = node->OutputNode())
        classes.push_back(ClassOf(node));
    return classes;
}

void LowPassInput(DiffAmp& input, float hertz, bool mains, bool inverted)
{
    input.ApplyOption(QuickSetCode::FromFloat(QuickSetCode::InputLowPassKnee, 0, hertz));
    // Switching the mains filter off takes the value 2 and not 0, unlike the inverter's option
    // below. The nodes themselves are built later, when the input sends its settings.
    input.ApplyOption(OptionOfChain(QuickSetCode::SetMainsFilter, mains ? 1 : 2));
    input.ApplyOption(OptionOfChain(QuickSetCode::InputInverted, inverted ? 1 : 0));
}

TEST_F(FilterChain, NotchInverterAndFastLowPassRunAtTheFilterIntervalAndTheTransferDecimates)
{
    DiffAmp& input = AddDiffAmp();
    AddDigitalInput();
    LowPassInput(input, 200, true, true);
    DataStreamTransfer& channel = AddTransfer(1, 1000);
    // Making the channel may itself make or set up nodes. The log starts here so that the list of
    // made nodes checked below belongs to this one SendSettings.
    m_nodes.ClearLog();

    EXPECT_EQ(input.SendSettings(), 1);
    // The fast low pass sets the pace of the chain at 50 µs. It needs no decimator of its own at
    // that interval, and the transfer brings the rate down to the channel's by 1000 / 50 = 20.
    EXPECT_EQ(input.Interval(), 50u);
    EXPECT_EQ(Series(input), (std::vector<std::string>{"TMCF", "TInv", "TLCI"}));
    auto* lowPass = dynamic_cast<LoPassCI2Filter*>(input.LowPassNode());
    ASSERT_NE(lowPass, nullptr);
    EXPECT_EQ(lowPass->OutputTransfer(), &channel);
    EXPECT_DOUBLE_EQ(lowPass->PeriodSeconds(), 50e-6);
    EXPECT_EQ(lowPass->PreDecimator(), nullptr);
    ASSERT_NE(channel.FirstDecimator(), nullptr);
    EXPECT_EQ(channel.FirstDecimator()->StageRatio(), 20);
    EXPECT_EQ(m_nodes.Made(), (std::vector<std::string>{"TMCF", "TInv", "TLCI", "TAvi"}));
    const auto kit = m_nodes.Log(FilterSelectors::kKitParameters);
    ASSERT_EQ(kit.size(), 1u);
    // N, M, gain, the two feedback terms, the gain's shift, theirs, and s split at 16, as an
    // independent working of the design gives them.
    EXPECT_EQ(kit[0].values, (std::vector<int64_t>{31, 15, 23984, 26913, 25552, 7, 3, 9, 0}));
    // The digital lines are the notch's mains reference.
    DigitalInput& lines = *m_context.lines;
    EXPECT_EQ(lines.OutputNode(), input.OutputNode());
    EXPECT_TRUE(lines.Connected());
    // One link is the analogue input's and the other the digital lines'. The count shows that both
    // feed the same notch, with no second one made for the lines.
    EXPECT_EQ(input.OutputNode()->SourceLinks(), 2);
    // The lines' own settings, sent next as a run's set-up sends them, keep them the reference
    // and give them the notch's interval, which the sampler's lists need.
    EXPECT_EQ(lines.SendSettings(), 1);
    EXPECT_EQ(lines.OutputNode(), input.OutputNode());
    EXPECT_EQ(input.OutputNode()->SourceLinks(), 2);
    EXPECT_EQ(lines.Interval(), input.Interval());

    // Settings sent again rebuild the chain rather than add to it.
    m_nodes.ClearLog();
    input.ApplyOption(OptionOfChain(QuickSetCode::InputInverted, 0));
    EXPECT_EQ(input.SendSettings(), 1);
    EXPECT_EQ(Series(input), (std::vector<std::string>{"TMCF", "TLCI"}));
    // The rebuild replaced the notch, so the digital lines had to be let go from the old one and
    // linked to the new. Still two links means that neither was lost or added twice.
    EXPECT_EQ(lines.OutputNode(), input.OutputNode());
    EXPECT_EQ(input.OutputNode()->SourceLinks(), 2);
    EXPECT_EQ(input.LowPassNode()->OutputTransfer(), &channel);
    // The transfer's decimator is missing from this list because it was kept: the chain still runs
    // at 50 µs and the channel at 1000, so its ratio has not changed.
    EXPECT_EQ(m_nodes.Made(), (std::vector<std::string>{"TMCF", "TLCI"}));
}

TEST_F(FilterChain, OnTheOlderUnitsEachFilterRunsAt500MicrosecondsBetweenItsOwnRateChangers)
{
    // The processor's name decides how the chain is built, so it is set before any settings are
    // sent.
    m_context.processor = "MC68340";
    DiffAmp& input = AddDiffAmp();
    AddDigitalInput();
    LowPassInput(input, 200, true, false);
    DataStreamTransfer& channel = AddTransfer(1, 1000);
    m_nodes.ClearLog();

    input.SendSettings();
    // The input samples at 100 µs while each filter works at 500, so a filter's decimator and
    // interpolator both have the ratio 500 / 100 = 5. Between filters the data are back at 100 µs,
    // and the channel's decimator takes 1000 / 100 = 10.
    EXPECT_EQ(input.Interval(), 100u);
    auto* notch = dynamic_cast<Sievo*>(input.OutputNode());
    auto* lowPass = dynamic_cast<LoPassCI2Filter*>(input.LowPassNode());
    ASSERT_TRUE(notch && lowPass);
    // The filter's terms must be worked out for the interval it really runs at. Using the input's
    // 100 µs would move the cutoff by a factor of five.
    EXPECT_DOUBLE_EQ(lowPass->PeriodSeconds(), 500e-6);
    // The cast gives both entries one type, which a braced list in a range-for needs.
    for (Sievo* filter : {notch, static_cast<Sievo*>(lowPass)}) {
        ASSERT_NE(filter->PreDecimator(), nullptr);
        ASSERT_NE(filter->PostInterpolator(), nullptr);
        EXPECT_EQ(filter->PreDecimator()->StageRatio(), 5);
        EXPECT_EQ(filter->PostInterpolator()->StageRatio(), 5);
        EXPECT_EQ(filter->GetEntryId(), filter->PreDecimator()->InstanceId());
    }
    EXPECT_EQ(channel.FirstDecimator()->StageRatio(), 10);

    // Data flow: decimator -> filter -> interpolator -> the next filter's decimator.
    m_nodes.ClearLog();
    // The channel is enabled before the chain is connected, so that the path has a live end to
    // send to.
    channel.SetEnabled(true);
    notch->Connect();
    const std::vector<Step> targets = Steps({NodeSelectors::kSetTarget});
    // Only the first three targets are compared. The assertion guards the indexing, and later
    // steps are free to vary.
    ASSERT_GE(targets.size(), 3u);
    EXPECT_EQ(targets[0], (Step{"TAvi", 2000, {notch->InstanceId()}}));
    EXPECT_EQ(targets[1], (Step{"TMCF", 2000, {notch->PostInterpolator()->InstanceId()}}));
    EXPECT_EQ(targets[2], (Step{"TPol", 2000, {lowPass->PreDecimator()->InstanceId()}}));

    // A slower input needs neither.
    input.SetChainInterval(1000);
    for (Sievo* filter : {notch, static_cast<Sievo*>(lowPass)}) {
        EXPECT_EQ(filter->PreDecimator(), nullptr);
        EXPECT_EQ(filter->PostInterpolator(), nullptr);
        EXPECT_EQ(filter->GetEntryId(), filter->InstanceId());
    }
}

TEST_F(FilterChain, TheFastLowPassTakesItsRangeAndTheChainFallsBackOutsideIt)
{
    struct Case {
        float hertz;
        int n, m;
    };
    // In these cases the first word follows 1 / (3.2 x cutoff x period), rounded: 50 Hz at 50 µs
    // gives 125, 100 Hz gives 62.5 and so 63, and 1000 Hz gives 6.25 and so 6.
    for (const Case& c : {Case{50, 125, 52}, Case{100, 63, 27}, Case{1000, 6, 5}}) {
        const auto words = LowPassKitWords(c.hertz, 50e-6);
        // A cutoff that cannot be designed gives an empty result, so this must hold before the
        // words are read.
        ASSERT_TRUE(words) << c.hertz;
        EXPECT_EQ((*words)[0], c.n) << c.hertz;
        EXPECT_EQ((*words)[1], c.m) << c.hertz;
        // The gain's top bit and the shifts the unit reads: in range for every cutoff.
        EXPECT_GE((*words)[2], 0x4000) << c.hertz;
        EXPECT_LE((*words)[7] + (*words)[8], 32) << c.hertz;
    }

    // Near the top of the range the feedback term outgrows the unit's 31 bits: refused too, where
    // it would be sent with its sign turned.
    EXPECT_TRUE(LowPassKitWords(2000, 50e-6));
    EXPECT_FALSE(LowPassKitWords(2080, 50e-6));

    // One frequency lies above the fast filter's range and one below it, so the fallback is tried
    // from both ends.
    for (float hertz : {3000.0f, 5.0f}) {
        EXPECT_FALSE(LowPassKitWords(hertz, 50e-6)) << hertz;
        EXPECT_EQ(SErrorOf([&] { LoPassCI2Filter(*m_control, m_context, nullptr, int32_t(hertz), 50e-6); }),
                  SError::KitFilterParamsFailed);
        DiffAmp& input = AddDiffAmp();
        LowPassInput(input, hertz, false, false);
        // The number of inputs so far serves as the channel's number, and one less as the index of
        // the input just added, which gives each pass a pair of its own.
        AddTransfer(static_cast<int16_t>(m_inputs.size()), 1000, static_cast<int16_t>(m_inputs.size() - 1));
        m_nodes.ClearLog();
        input.SendSettings();
        EXPECT_EQ(Series(input), std::vector<std::string>{"TLI4"}) << hertz;
        // The fast filter's node is made first and only then finds its design impossible. The
        // plain one takes its place, so TLCI is in this list although it is not in the chain, and
        // no kit parameters were sent for it.
        EXPECT_EQ(m_nodes.Made(), (std::vector<std::string>{"TLCI", "TLI4", "TAvi"})) << hertz;
        EXPECT_TRUE(m_nodes.Log(FilterSelectors::kKitParameters).empty()) << hertz;
        const auto centre = m_nodes.Log(FilterSelectors::kSetCentreFreq);
        ASSERT_EQ(centre.size(), 1u);
        // The centre is sent as a period in whole microseconds: 3000 Hz gives 333 and 5 Hz gives
        // 200000.
        EXPECT_EQ(centre[0].values, std::vector<int64_t>{int64_t(1000000 / int(hertz))});
        EXPECT_EQ(static_cast<Sievo*>(input.LowPassNode())->CentreFrequency(), int(hertz));
    }
}

TEST_F(FilterChain, CentreFrequenciesAreSentAsPeriodsAndZeroIsRefusedBeforeSending)
{
    MainsAdaptiveNotch notch(*m_control, m_context, m_sampler.get());
    m_nodes.ClearLog();
    notch.SetCentreFrequency(60);
    // 1000000 / 60 is 16666.67, and the fraction is dropped.
    EXPECT_EQ(Steps(), (std::vector<Step>{{"TMCF", 3100, {16666}}}));
    EXPECT_EQ(notch.CentreFrequency(), 60);
    EXPECT_EQ(TextOfFilterChain(notch).substr(0, 47), u"Mains notch filter, Digital filter centre at 60");

    m_nodes.Refuse("TMCF", 3100, -2023);
    notch.SetCentreFrequency(50); // swallowed
    // The remembered frequency changes only once the unit has accepted it, so after the refusal
    // the notch still reports 60 and not the 50 that was asked for.
    EXPECT_EQ(notch.CentreFrequency(), 60);

    m_nodes.ClearLog();
    // The period is found by dividing by the frequency, so 0 has to be caught before the division.
    // It is raised as an error, unlike the unit's refusal above.
    EXPECT_EQ(SErrorOf([&] { notch.SetCentreFrequency(0); }), SError::KitFilterParamsFailed);
    EXPECT_EQ(SErrorOf([&] { LoPassII4Filter(*m_control, m_context, m_sampler.get(), 0); }),
              SError::KitFilterParamsFailed);
    EXPECT_TRUE(m_nodes.Log(3100).empty());

    // A refused centre leaves the plain low pass at 0 without raising.
    m_nodes.Refuse("TLI4", 3100, -2023);
    LoPassII4Filter refused(*m_control, m_context, m_sampler.get(), 100);
    EXPECT_EQ(refused.CentreFrequency(), 0);
}

TEST_F(FilterChain, TheNotchAsksForItsRateAndGivesAFasterOneToItsSource)
{
    DiffAmp& input = AddDiffAmp();
    AddDigitalInput();
    input.ApplyOption(OptionOfChain(QuickSetCode::SetMainsFilter, 1));
    struct Case {
        uint32_t channel;
        uint32_t inputInterval;
    };
    // 100 µs unless the channel is at 250 µs or faster still.
    for (const Case& c : {Case{1000, 100}, Case{250, 250}, Case{200, 100}, Case{80, 80}}) {
        DataStreamTransfer& channel = AddTransfer(1, c.channel);
        input.SendSettings();
        EXPECT_EQ(input.Interval(), c.inputInterval) << c.channel;
        EXPECT_EQ(input.OutputNode()->GetInterval(), c.inputInterval) << c.channel;
        (void)channel;
        // The channel must go before the next pass. If it stayed, the input would have two
        // channels to serve and its interval would no longer show what the new one asks for.
        m_transfers.pop_back();
    }
    input.SetInterval(100);
    // The request travels upstream: told of a 40 µs input, the notch passes that on to its source,
    // which drops from 100 µs to 40.
    input.OutputNode()->SetInputInterval(40);
    EXPECT_EQ(input.Interval(), 40u);
}

TEST_F(FilterChain, AntiAliasingInputsTellTheSamplerTheirMode)
{
    m_context.processor = "DSP56303";
    DiffAmp& input = AddDiffAmp();
    AddTransfer(1, 1000);
    // The processor's name was set before the input was added. This makes sure that the input
    // counts as capable, since otherwise the missing message below would have another cause.
    ASSERT_TRUE(input.AntiAliasCapable());
    m_nodes.ClearLog();
    input.SendSettings();
    EXPECT_EQ(Steps({SamplerSelectors::kSetAntiAlias}),
              (std::vector<Step>{{"TInS", 2311, {input.ChannelNumber(), input.AntiAliasMode()}}}));
    DigitalInput& lines = AddDigitalInput();
    m_nodes.ClearLog();
    lines.SendSettings();
    EXPECT_TRUE(Steps({SamplerSelectors::kSetAntiAlias}).empty());
    // Nor do the digital lines take an inverter, however often their settings go out.
    lines.ApplyOption(OptionOfChain(QuickSetCode::InputInverted, 1));
    DataStreamTransfer lineChannel(*m_control, m_context, m_sampler.get(), 0, true);
    // The transfer is a local object while the lines belong to the fixture. They are detached
    // further down, before it is destroyed, so that they do not keep a pointer to it.
    lines.AttachOutputTransfer(lineChannel, true);
    m_nodes.ClearLog();
    EXPECT_EQ(lines.SendSettings(), 1);
    EXPECT_EQ(lines.SendSettings(), 1);
    // Sending twice and finding no node made shows that the inverter setting is ignored for the
    // lines both times, and the transfer stays attached directly.
    EXPECT_TRUE(m_nodes.Made().empty());
    EXPECT_EQ(lines.OutputTransfer(), &lineChannel);
    lines.Detach();
    EXPECT_EQ(FilterChain::m_filterNodes.BuildFilterChain(lines), 0); // no outputs
}

TEST_F(FilterChain, MarkersOfTheTailSendTheirSettingsAndTargetsInOrder)
{
    AddDiffAmp();
    DigitalInput& lines = AddDigitalInput();
    DataStreamTransfer& channel = AddTransfer(1, 1000);
    m_nodes.ClearLog();
    channel.Prepare(true, true, true);
    // The messages fall into three groups, one for each marker. The two stimulus markers send
    // their output and then their value, and only the second adds the extra flag with 2759. The
    // digital marker sends its mask, its value and then its flag.
    EXPECT_EQ(Steps({2759, 2760, 2761, 2763, 2764}),
              (std::vector<Step>{{"TMrk", 2760, {1}},
                                 {"TMrk", 2761, {0x4000}},
                                 {"TMrk", 2760, {1}},
                                 {"TMrk", 2761, {0x0100}},
                                 {"TMrk", 2759, {1}},
                                 {"TDMk", 2763, {lines.TriggerMask()}},
                                 {"TDMk", 2761, {0x4000}},
                                 {"TDMk", 2764, {1}}}));
    auto* digital = dynamic_cast<DigitalMarker*>(channel.DigitalMarker());
    ASSERT_NE(digital, nullptr);
    EXPECT_EQ(digital->Transfer(), &channel);
    EXPECT_EQ(digital->GetInterval(), 1000u);
    lines.GetInterval(); // the lines' fan-out tells its filters the lines' interval
    EXPECT_EQ(digital->GetInterval(), 1000u);

    auto* marker1 = dynamic_cast<StimulusMarker*>(channel.StimulusMarker1());
    auto* marker2 = dynamic_cast<StimulusMarker*>(channel.StimulusMarker2());
    ASSERT_TRUE(marker1 && marker2);
    m_nodes.ClearLog();
    channel.TailConnect();
    // Targets are set from the end of the tail backwards, so each stage is ready before something
    // sends to it. Data run the other way: the second stimulus marker, the first, the digital
    // marker, then the channel.
    EXPECT_EQ(Steps({2000}), (std::vector<Step>{{"TDMk", 2000, {channel.SystemId()}},
                                                {"TMrk", 2000, {digital->InstanceId()}},
                                                {"TMrk", 2000, {marker1->InstanceId()}}}));
    // The value 0x0100 sent above is shown here in decimal, as 256.
    EXPECT_EQ(TextOfFilterChain(*marker2).substr(0, 36), u"StimulusMarker from output 1 at 256,");
}

TEST_F(FilterChain, ARefusedMarkerSettingRaisesItsSelector)
{
    for (uint16_t selector : {2760, 2761}) {
        m_nodes.Refuse("TMrk", selector, -1);
        int32_t extra = 0;
        EXPECT_EQ(SErrorOf([&] { StimulusMarker(*m_control, 1, 5, true); }, &extra), SError::SSetupError);
        // The upper 16 bits of the extra value hold the refused selector, which tells one failed
        // setting from the other though the error code is the same.
        EXPECT_EQ(extra >> 16, selector);
        // Lifted at the end of each pass, so that the next one fails on its own selector and not
        // on this one.
        m_nodes.Allow("TMrk", selector);
    }
    m_nodes.Refuse("TMrk", 2759, -1); // the extra flag's refusal is no error
    // SErrorOf gives -1 when nothing was raised, so this expects the marker to be made in spite of
    // the refusal.
    EXPECT_EQ(SErrorOf([&] { StimulusMarker(*m_control, 1, 5, true); }), -1);
    m_nodes.Refuse("TDMk", 2764, -1);
    int32_t extra = 0;
    EXPECT_EQ(SErrorOf([&] { DigitalMarker(*m_control, m_context, nullptr, nullptr, 1, 2, true, 1000); }, &extra),
              SError::SSetupError);
    EXPECT_EQ(extra >> 16, 2764);
}

TEST_F(FilterChain, DigitalFiltersDescribeThemselves)
{
    Inverter inverter(*m_control, m_context, nullptr);
    LoPassII4Filter plain(*m_control, m_context, nullptr, 100);
    LoPassCI2Filter fast(*m_control, m_context, nullptr, 200, 50e-6);
    DigitalMarker marker(*m_control, m_context, nullptr, nullptr, 0x4000, 0x4000, false, 1000);
    const struct {
        // The table keeps the nodes by their message handler base, which is what the text helper
        // takes. The cast back below is valid because all four are filters.
        const SMessageHandler& node;
        std::u16string text;
        uint32_t kind;
    } cases[] = {{inverter, u"Inverter, ", NodeKind::kOfInverter},
                 {plain, u"4th order low pass filter, Digital filter centre at 100Hz, ", NodeKind::kOfDigitalFilter},
                 {fast, u"Fast 4th order low pass filter, Digital filter centre at 200Hz, ",
                  NodeKind::kOfDigitalFilter},
                 {marker, u"DigitalMarker from external trigger (mask 0x4000) at 16384, ", NodeKind::kOfDigitalMarker}};
    for (const auto& c : cases) {
        EXPECT_EQ(TextOfFilterChain(c.node).substr(0, c.text.size()), c.text);
        EXPECT_EQ(static_cast<const DataStreamFilter&>(c.node).GetKind(), c.kind);
    }
    // The table compares nodes with these same constants and would not notice if a constant
    // changed. The literal numbers pin them down: 10 is 8 + 2, and 138 adds 128 to it, so an
    // inverter has the digital filter's bits as well.
    EXPECT_EQ(NodeKind::kOfInverter, 138u);
    EXPECT_EQ(NodeKind::kOfDigitalFilter, 10u);
}

} // namespace
