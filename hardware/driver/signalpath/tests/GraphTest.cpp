// The graph of a channel's nodes on the simulated unit: how outputs are attached, how the
// intervals reach the transfers' decimators, the targets the nodes are given, and costs.
#include "hardware/driver/signalpath/Splitter.h"

#include "base/text/MemStreamBuf.h"
#include "hardware/driver/signalpath/RateChangers.h"
#include "hardware/driver/signalpath/tests/SignalPathFixture.h"

namespace {

using Graph = SignalPath;

// Intervals are in microseconds, so Speed(10000) asks for one sample every ten milliseconds. The
// option changes what the channel wants; its decimator follows at the next SetInputInterval.
QuickSetCode Speed(uint32_t interval) { return QuickSetCode(QuickSetCode::nsSpeed, 0, interval); }

// The ratio is the channel's interval over the input's, here 1000 / 50 = 20. SetInputInterval
// makes the decimator when one is needed, adjusts it in place when the ratio changes, and frees it
// when the two intervals are equal.
TEST_F(Graph, AChannelSlowerThanItsInputGetsADecimatorAdjustedAndDeletedWithItsRate)
{
    DiffAmp& input = AddDiffAmp();
    DataStreamTransfer& channel = AddTransfer(1, 1000);
    ASSERT_EQ(channel.HeadNode(), &input);

    // Making the input has already sent records, and Steps compares the whole log, so the log is
    // emptied before the call under test.
    m_nodes.ClearLog();
    input.SetInputInterval(50);
    ASSERT_NE(channel.FirstDecimator(), nullptr);
    const uint16_t decimator = channel.FirstDecimator()->InstanceId();
    EXPECT_EQ(Steps(), (std::vector<Step>{{"TAvi", 2710, {20}}, {"TAvi", 2726, {0}}, {"TAvi", 2725, {20}}}));
    EXPECT_EQ(channel.ProgrammedInterval(), 1000u);

    // The new ratio is 10000 / 50 = 200. A decimator that exists gets just the 2710 record again;
    // 2726 and 2725 went out when it was made.
    channel.ApplyOption(Speed(10000));
    m_nodes.ClearLog();
    input.SetInputInterval(50);
    EXPECT_EQ(channel.FirstDecimator()->InstanceId(), decimator);
    EXPECT_EQ(Steps(), (std::vector<Step>{{"TAvi", 2710, {200}}}));

    // With 50 / 50 = 1 there is nothing to reduce, so the instance goes back to the unit and the
    // channel runs at the input's own interval.
    channel.ApplyOption(Speed(50));
    input.SetInputInterval(50);
    EXPECT_EQ(channel.FirstDecimator(), nullptr);
    EXPECT_EQ(m_objects.FreedInstances(), std::vector<uint16_t>{decimator});
    EXPECT_EQ(channel.ProgrammedInterval(), 50u);
}

TEST_F(Graph, AnEnvelopeChannelsDecimatorKeepsTheEnvelope)
{
    DiffAmp& input = AddDiffAmp();
    DataStreamTransfer& channel = AddTransfer(1, 1000);
    // The mode must be set before the interval, because SetInputInterval makes the decimator and
    // picks its type from the mode: TMnx here, where a plain channel gets TAvi.
    channel.ApplyOption(QuickSetCode(QuickSetCode::InputMode, 0, QuickSetCode::EnvelopeMaximum));
    m_nodes.ClearLog();
    input.SetInputInterval(50);
    EXPECT_EQ(Steps(), (std::vector<Step>{{"TMnx", 2710, {20}}, {"TMnx", 3000, {1}}}));
}

TEST_F(Graph, AChannelWhoseRatioHasNoExactSplitKeepsTheTimeBaseProgrammed)
{
    DiffAmp& input = AddDiffAmp();
    DataStreamTransfer& channel = AddTransfer(1, 32771);
    m_bootLog.Clear();
    // The wanted ratio is 32771 / 1, but the decimator ends up at 32760. ProgrammedInterval
    // reports what the unit really does, 32760 * 1, while Interval keeps the request, so a later
    // rate change starts from the request and not from the rounded figure.
    input.SetInputInterval(1);
    EXPECT_EQ(channel.FirstDecimator()->ProgrammedRatio(), 32760);
    EXPECT_EQ(channel.ProgrammedInterval(), 32760u);
    EXPECT_EQ(channel.Interval(), 32771u);
    EXPECT_EQ(m_bootLog.Texts(), std::vector<std::u16string>{u"Decimator ratio 32771 programmed as 32760"});

    // An interval that is no multiple of the input's keeps whole input samples.
    DataStreamTransfer& slower = AddTransfer(2, 2500);
    m_bootLog.Clear();
    // Both channels hang on this input, so the first is worked out again too: 32771 / 1000 gives
    // 32 whole samples, hence 32000, and 2500 / 1000 gives 2, hence 2000. Each shortfall is
    // logged.
    input.SetInputInterval(1000);
    EXPECT_EQ(slower.ProgrammedInterval(), 2000u);
    EXPECT_EQ(m_bootLog.Texts(), (std::vector<std::u16string>{u"Channel 1 interval 32771 programmed as 32000",
                                                              u"Channel 2 interval 2500 programmed as 2000"}));
}

// The first transfer sits directly on the input. The second cannot, so a splitter takes the
// input's single output and both transfers move behind it, in the order they were attached.
TEST_F(Graph, ASecondTransferOnAnInputMakesASplitterCarryingBoth)
{
    DiffAmp& input = AddDiffAmp();
    DataStreamTransfer& first = AddTransfer(1, 1000);
    m_nodes.ClearLog();
    DataStreamTransfer& second = AddTransfer(2, 1000);
    EXPECT_EQ(m_nodes.Made(), std::vector<std::string>{"TSpN"});
    auto* splitter = dynamic_cast<Splitter*>(input.OutputNode());
    ASSERT_NE(splitter, nullptr);
    // An input feeds either a node or a bare transfer, so the transfer slot must be empty once the
    // splitter is in place.
    EXPECT_EQ(input.OutputTransfer(), nullptr);
    EXPECT_EQ(splitter->GetKind(), 12u);
    EXPECT_EQ(splitter->OutputTransfers(), (std::vector<DataStreamTransfer*>{&first, &second}));
    EXPECT_EQ(first.HeadNode(), splitter);
    EXPECT_EQ(second.HeadNode(), splitter);

    // A computed input mode's node joins the splitter and is connected before it.
    DataStreamTransfer& rate = AddTransfer(3, 1000);
    // The mode node goes between the splitter and its transfer. The transfer therefore leaves the
    // splitter's transfer list, the node enters its filter list, and the node becomes the
    // transfer's head.
    rate.ApplyOption(QuickSetCode(QuickSetCode::InputMode, 0, QuickSetCode::RateMeter));
    ASSERT_NE(rate.ModeNode(), nullptr);
    EXPECT_EQ(splitter->OutputFilters(), std::vector<DataStreamFilter*>{rate.ModeNode()});
    EXPECT_EQ(rate.HeadNode(), rate.ModeNode());

    m_nodes.ClearLog();
    input.Connect();
    EXPECT_TRUE(input.Connected());
    // The splitter's record starts with the number of targets, then names filters before
    // transfers. Nodes are addressed by instance id and transfers by system id.
    EXPECT_EQ(Steps(), (std::vector<Step>{
                           {"TCmI", 2000, {rate.SystemId()}},
                           {"TSpN", 2700, {3, rate.ModeNode()->InstanceId(), first.SystemId(), second.SystemId()}},
                       }));

    // A channel turned off is left out of the splitter's targets.
    second.SetEnabled(false);
    // The count must drop with the target: one filter and one transfer make 2.
    m_nodes.ClearLog();
    input.Connect();
    EXPECT_EQ(Steps(), (std::vector<Step>{
                           {"TCmI", 2000, {rate.SystemId()}},
                           {"TSpN", 2700, {2, rate.ModeNode()->InstanceId(), first.SystemId()}},
                       }));
    second.SetEnabled(true);

    // Letting the input's outputs go frees the splitter and the node it owns.
    const uint16_t splitterId = splitter->InstanceId();
    // The ids are copied first because Detach destroys the nodes, after which the splitter pointer
    // must not be used. The node behind the splitter is freed before the splitter itself.
    const uint16_t rateId = rate.ModeNode()->InstanceId();
    input.Detach();
    EXPECT_EQ(first.HeadNode(), nullptr);
    EXPECT_EQ(rate.HeadNode(), nullptr);
    EXPECT_EQ(rate.ModeNode(), nullptr);
    EXPECT_EQ(m_objects.FreedInstances(), (std::vector<uint16_t>{rateId, splitterId}));
    EXPECT_FALSE(input.Connected());
}

// A channel that is off is no target, and without a target no connect record may reach the unit.
TEST_F(Graph, AnInputWhoseOnlyChannelIsOffConnectsNothing)
{
    DiffAmp& input = AddDiffAmp();
    DataStreamTransfer& channel = AddTransfer(1, 1000);
    channel.SetEnabled(false);
    m_nodes.ClearLog();
    EXPECT_EQ(SErrorOf([&] { input.Connect(); }), -1);
    EXPECT_EQ(Steps(), std::vector<Step>{});
}

// Each new filter goes to the end of the chain, and the transfer that was there is handed on
// behind it, so the result is input, low pass, inverter, transfer.
TEST_F(Graph, FiltersGoInSeriesAndRawSamplesPassAlongThem)
{
    DiffAmp& input = AddDiffAmp();
    DataStreamTransfer& first = AddTransfer(1, 1000);
    // The input takes over both nodes: nothing here deletes them, and Detach frees them at the
    // end.
    auto* lowPass = new FakeNode(*m_control, m_context, FourCharCode("TLCI"), 10);
    auto* inverter = new FakeNode(*m_control, m_context, FourCharCode("TInv"), 138);
    input.AttachOutputFilter(*lowPass, false);
    input.AttachOutputFilter(*inverter, false);
    EXPECT_EQ(input.OutputNode(), lowPass);
    EXPECT_EQ(lowPass->OutputNode(), inverter);
    EXPECT_EQ(inverter->OutputTransfer(), &first);
    EXPECT_EQ(first.HeadNode(), inverter);
    EXPECT_EQ(inverter->GetSourceInput(), &input);

    // A second channel fans out after the last filter.
    DataStreamTransfer& second = AddTransfer(2, 2000);
    // The splitter has to hang on the inverter and not on the input, or the second channel would
    // miss both filters.
    auto* splitter = dynamic_cast<Splitter*>(inverter->OutputNode());
    ASSERT_NE(splitter, nullptr);
    EXPECT_EQ(splitter->OutputTransfers(), (std::vector<DataStreamTransfer*>{&first, &second}));

    // The interval the chain needs is the fastest channel's; it goes down to every channel.
    EXPECT_EQ(input.SendSettings(), 1);
    // The smaller of 1000 and 2000 wins. The first channel then needs no decimator, and the second
    // gets one of 2000 / 1000 = 2.
    EXPECT_EQ(input.Interval(), 1000u);
    EXPECT_EQ(second.FirstDecimator()->StageRatio(), 2);

    m_nodes.ClearLog();
    input.Connect();
    // The chain is connected from the input down to the splitter, but the splitter comes last,
    // after the decimator it names. The first channel is named directly, the second through its
    // decimator.
    EXPECT_EQ(Steps(), (std::vector<Step>{{"TLCI", 2000, {inverter->InstanceId()}},
                                          {"TInv", 2000, {splitter->InstanceId()}},
                                          {"TAvi", 2000, {second.SystemId()}},
                                          {"TSpN", 2700, {2, first.SystemId(), second.FirstDecimator()->InstanceId()}}}));

    // The chain goes from the input down.
    const std::vector<uint16_t> chain{splitter->InstanceId(), inverter->InstanceId(), lowPass->InstanceId()};
    // The expected order is splitter, inverter, low pass, so a node goes only after what it feeds.
    // The second channel's decimator is not among the freed instances.
    input.Detach();
    EXPECT_EQ(m_objects.FreedInstances(), chain);
    EXPECT_EQ(first.HeadNode(), nullptr);
}

// Samples run through the decimator, the second stimulus marker, the first one and the digital
// marker to the transfer. TailConnect links them from the far end, so each record names a node
// already linked onward.
TEST_F(Graph, ATransfersTailTargetsDigitalMarkerThenMarkersThenDecimators)
{
    DiffAmp& input = AddDiffAmp();
    DigitalInput& lines = AddDigitalInput();
    DataStreamTransfer& channel = AddTransfer(1, 1000);
    // The input's interval comes before Prepare so that a decimator of 1000 / 50 = 20 exists and
    // can serve as the entry.
    input.SetInputInterval(50);
    channel.Prepare(true, true, true);
    ASSERT_NE(channel.DigitalMarker(), nullptr);
    ASSERT_NE(channel.StimulusMarker1(), nullptr);
    ASSERT_NE(channel.StimulusMarker2(), nullptr);
    EXPECT_EQ(channel.AdcBits(), 16);
    // Prepare also attaches the digital marker to the digital lines and connects them, so a
    // digital input must exist beforehand.
    EXPECT_TRUE(lines.Connected());
    EXPECT_EQ(lines.OutputNode(), channel.DigitalMarker());
    EXPECT_EQ(static_cast<FakeMarker*>(channel.StimulusMarker2())->value, 0x0100);
    EXPECT_EQ(channel.GetEntryId(), channel.FirstDecimator()->InstanceId());

    m_nodes.ClearLog();
    channel.TailConnect();
    const uint16_t digital = channel.DigitalMarker()->InstanceId();
    // Stimulus markers are addressed by their entry id, the digital marker by its instance id.
    const uint16_t marker1 = channel.StimulusMarker1()->EntryId();
    const uint16_t marker2 = channel.StimulusMarker2()->EntryId();
    EXPECT_EQ(Steps(), (std::vector<Step>{{"TDMk", 2000, {channel.SystemId()}},
                                          {"TMrk", 2000, {digital}},
                                          {"TMrk", 2000, {marker1}},
                                          {"TAvi", 2000, {marker2}}}));

    // A second run makes its markers afresh and lets the old digital marker go.
    channel.Prepare(false, false, false);
    EXPECT_EQ(channel.DigitalMarker(), nullptr);
    EXPECT_EQ(lines.OutputNode(), nullptr);
    EXPECT_EQ(channel.GetEntryId(), channel.FirstDecimator()->InstanceId());
}

TEST_F(Graph, ATransferRefusesARunWithoutHeadBitsOrBeingEnabled)
{
    DiffAmp& input = AddDiffAmp();
    // This transfer is never attached to an input, so it has no head node and Prepare stops with
    // SNoHost.
    DataStreamTransfer loose(*m_control, m_context, m_sampler.get(), 1, false);
    EXPECT_EQ(SErrorOf([&] { loose.Prepare(false, false, false); }), SError::SNoHost);
    DataStreamTransfer& channel = AddTransfer(1, 1000);
    input.SetAdcBits(0);
    EXPECT_EQ(SErrorOf([&] { channel.Prepare(false, false, false); }), SError::NoADCBits);
    channel.SetEnabled(false);
    EXPECT_EQ(SErrorOf([&] { channel.TailConnect(); }), SError::ProgramBug);
    channel.SetEnabled(true);
    // The unit stops giving ids before the orphan is made. The orphan is then enabled, so that the
    // missing id raises the error and not the check for a disabled channel seen above.
    m_objects.AnswerMyId(false);
    DataStreamTransfer orphan(*m_control, m_context, m_sampler.get(), 2, false);
    orphan.SetEnabled(true);
    EXPECT_EQ(SErrorOf([&] { orphan.TailConnect(); }), SError::NoMyId);
}

TEST_F(Graph, KindsIntervalsAndTheDigitalSplitter)
{
    DiffAmp& input = AddDiffAmp();
    DigitalInput& lines = AddDigitalInput();
    EXPECT_EQ(input.GetKind(), 9u);
    EXPECT_EQ(lines.GetKind(), 73u);

    DataStreamTransfer& fast = AddTransfer(1, 500);
    DataStreamTransfer& slow = AddTransfer(2, 5000000);
    DataStreamTransfer& off = AddTransfer(3, 100);
    // At 100 this would be the fastest channel, so the 500 expected below shows that it is
    // skipped.
    off.SetEnabled(false);
    // Over one second counts as a millisecond; a disabled channel asks nothing.
    EXPECT_EQ(input.OutputNode()->GetInterval(), 500u);
    fast.SetEnabled(false);
    // Only the slow channel is left, and its 5000000 counts as 1000.
    EXPECT_EQ(input.OutputNode()->GetInterval(), 1000u);
    fast.SetEnabled(true);
    slow.SetEnabled(false);
    off.SetEnabled(false);
    EXPECT_EQ(input.GetInterval(), 500u);

    // The last argument puts these two on the digital lines. They share a splitter of the same
    // TSpN type as the analog one, but of kind 76 instead of 12.
    DataStreamTransfer& bits = AddTransfer(4, 1000, 1);
    DataStreamTransfer& bits2 = AddTransfer(5, 1000, 1);
    EXPECT_EQ(bits.HeadNode(), bits2.HeadNode());
    ASSERT_NE(lines.OutputNode(), nullptr);
    EXPECT_EQ(lines.OutputNode()->GetKind(), 76u);
    // Both channels need 1000 / 500 = 2, which leaves two 2727 entries in the log.
    lines.SetInputInterval(500);
    EXPECT_EQ(m_nodes.Log(2727).size(), 2u);

    Kel::OStringStream text;
    lines.OutputNode()->Describe(text);
    EXPECT_TRUE(text.str().ToU16String().starts_with(u"Digital Splitter, Type is TSpN Instance ID is "));
}

TEST_F(Graph, CostsAddTheNodesFiguresAtTheirRates)
{
    m_nodes.Settings().costs = {{"TSpN", 100}, {"TCmI", 50}};
    DiffAmp& input = AddDiffAmp();
    AddTransfer(1, 1000);
    DataStreamTransfer& rate = AddTransfer(2, 1000);
    rate.ApplyOption(QuickSetCode(QuickSetCode::InputMode, 0, QuickSetCode::RateMeter));
    input.SetInputInterval(50);
    // An interval of 50 means 20000 samples a second, and a figure counts per million samples: 100
    // * 0.02 + 50 * 0.02 = 3. Both nodes sit ahead of the decimators and so run at the full rate.
    EXPECT_DOUBLE_EQ(input.Cost(20000), 100 * 20000e-6 + 50 * 20000e-6);
    // A node that refuses the question adds nothing and raises no error, which leaves 50 * 0.02 =
    // 1. The figures are asked for at each call, or this refusal would not show.
    m_nodes.Refuse("TSpN", 4010, -260);
    EXPECT_DOUBLE_EQ(input.Cost(20000), 50 * 20000e-6);
    DiffAmp& bare = AddDiffAmp();
    EXPECT_EQ(bare.Cost(20000), 0);
}

} // namespace
