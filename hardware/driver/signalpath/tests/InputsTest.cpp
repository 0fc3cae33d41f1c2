// Inputs and the input sampler on the simulated unit: what they ask when they are made, what
// they send for their settings, what they answer, and their texts.
#include <cmath>

#include "base/number/NumberText.h"
#include "base/text/MemStreamBuf.h"
#include "hardware/driver/signalpath/tests/SignalPathFixture.h"

namespace {

using Inputs = SignalPath;

// Describe is called through the common base, so one helper serves inputs, samplers and transfers.
std::u16string TextOfInputs(const SMessageHandler& handler)
{
    Kel::OStringStream text;
    handler.Describe(text);
    return text.str().ToU16String();
}

std::u16string Number(int value)
{
    std::u16string text;
    // Decimal text holds nothing but ASCII digits and a minus sign, so widening each char gives
    // the right UTF-16 text.
    for (char c : std::to_string(value))
        text.push_back(static_cast<char16_t>(c));
    return text;
}

// Adding 0.5 before the cast rounds to the nearest microvolt, which works for positive values
// only, as the cast cuts toward zero.
int32_t Microvolts(int rangeIndex) { return static_cast<int32_t>(RangeStepValue(rangeIndex) * 1e6 + 0.5); }

TEST_F(Inputs, ADiffAmpAsksItsChannelGainsAndConnectionAndProbesItsLowPass)
{
    m_nodes.ClearLog();
    SimulatedNodes::InputProfile profile;
    profile.channel = 3;
    // Three gains match a range step and 3333 matches none. They are given out of order so that
    // the sorting shows: steps 9, 4 and 7 come back as 4, 7 and 9.
    profile.gainsMicrovolts = {Microvolts(9), 3333, Microvolts(4), Microvolts(7)};
    profile.connectionByte = 2;
    DiffAmp input(*m_control, m_context, m_sampler.get(), m_nodes.AddDiffAmp(profile), 2);
    // The constructor sends three questions and then tries the low pass with a 2402 record.
    // Whether the unit accepts that record decides LowPassAvailable.
    EXPECT_EQ(Steps(), (std::vector<Step>{{"TDif", 4300, {}},
                                          {"TDif", 4410, {}},
                                          {"TDif", 4302, {}},
                                          {"TDif", 2402, {1, 1000000}}}));
    EXPECT_EQ(input.ChannelNumber(), 3);
    // Gains of no range step are dropped; the rest run from the largest.
    ASSERT_EQ(input.Gains().size(), 3u);
    EXPECT_EQ(input.Gains()[0].rangeIndex, 4);
    EXPECT_EQ(input.Gains()[1].rangeIndex, 7);
    EXPECT_EQ(input.Gains()[2].rangeIndex, 9);
    EXPECT_FALSE(input.SingleEndedCapable());
    EXPECT_FALSE(input.AcAvailable());
    EXPECT_TRUE(input.LowPassAvailable());
    // The gain index starts at 5 even though the unit offers only 4, 7 and 9, and trying the low
    // pass does not count as a request for one, so the requested value stays -1.
    EXPECT_EQ(input.GainIndex(), 5);
    EXPECT_EQ(input.RequestedLowPass(), -1);
    EXPECT_EQ(TextOfInputs(input), u"DiffAmp, /S Input 3, Type is TDif Instance ID is " + Number(input.InstanceId()) +
                                 u", Owner 0, Creator 1, Local ID " + Number(input.LocalId()) + u" /S ID " +
                                 Number(input.SystemId()));
    input.Detach();
}

TEST_F(Inputs, ADiffAmpSendsGainCouplingAndLowPass)
{
    DiffAmp& input = AddDiffAmp({5, 6}, 1);
    input.ApplyOption(QuickSetCode(QuickSetCode::InputCoupling, 0, 1));
    input.ApplyOption(QuickSetCode::FromFloat(QuickSetCode::InputLowPassKnee, 0, 100));
    m_nodes.ClearLog();
    EXPECT_EQ(input.SendSettings(), 0);
    // The order is gain, coupling, low pass. The knee travels as ten times its value in hertz, so
    // 100 becomes 1000, after a flag that turns the filter on.
    EXPECT_EQ(Steps(), (std::vector<Step>{{"TDif", 2400, {Microvolts(5)}},
                                          {"TDif", 2401, {1, 1}},
                                          {"TDif", 2402, {1, 1000}}}));
    // A knee of zero means no filter: the flag and the value are both sent as 0, so a filter set
    // earlier is turned off on the unit.
    input.ApplyOption(QuickSetCode::FromFloat(QuickSetCode::InputLowPassKnee, 0, 0));
    m_nodes.ClearLog();
    input.SendSettings();
    EXPECT_EQ(Steps({2402}), (std::vector<Step>{{"TDif", 2402, {0, 0}}}));

    m_nodes.Refuse("TDif", 2401, -2011);
    int32_t extra = 0;
    EXPECT_EQ(SErrorOf([&] { input.SendSettings(); }, &extra), SError::SSetupError);
    // The extra value holds the refused command in its upper 16 bits and the unit's error in its
    // lower 16. The cast to uint16_t keeps the sign bits of -2011 out of the command: 2401 * 65536
    // + 63525.
    EXPECT_EQ(extra, int32_t(uint32_t(2401) << 16 | uint16_t(-2011)));
}

TEST_F(Inputs, AUnitThatRefusesTheLowPassHasNoneExceptOnOlderUnitsWhereItIsAnError)
{
    SimulatedNodes::InputProfile profile;
    profile.lowPass = false;
    DiffAmp input(*m_control, m_context, m_sampler.get(), m_nodes.AddDiffAmp(profile), 0);
    EXPECT_FALSE(input.LowPassAvailable());
    m_nodes.ClearLog();
    // Without a low pass the request is dropped quietly, and no 2402 record goes out that the unit
    // would refuse.
    input.SetLowPass(100);
    EXPECT_TRUE(Steps().empty());

    // The processor must be set before the input is made, because the low pass is tried in the
    // constructor. On this processor the same refusal raises an error that names command 2402.
    m_context.processor = "MC68340";
    int32_t extra = 0;
    EXPECT_EQ(SErrorOf([&] { DiffAmp older(*m_control, m_context, m_sampler.get(), m_nodes.AddDiffAmp(profile), 1); },
                       &extra),
              SError::SSetupError);
    EXPECT_EQ(extra >> 16, 2402);
}

TEST_F(Inputs, TheDigitalLinesGiveTheirMasksFromTheKindsOfTheirLines)
{
    std::vector<uint16_t> kinds(16, 9);
    kinds[3] = 2;
    kinds[0] = 1;
    kinds[5] = 0;
    kinds[9] = 0;
    for (int line = 10; line < 16; ++line)
        kinds[static_cast<size_t>(line)] = 3;
    m_nodes.Settings().bitKinds = kinds;
    m_nodes.ClearLog();
    DigitalInput& lines = AddDigitalInput();
    EXPECT_EQ(Steps({4401, 2640}), (std::vector<Step>{{"TDig", 4401, {}}, {"TDig", 2640, {0}}}));
    EXPECT_EQ(lines.TriggerMask(), 0x8);
    EXPECT_EQ(lines.SecondMask(), 0x1);
    EXPECT_EQ(lines.ThirdMask(), 0x20);
    EXPECT_EQ(lines.LineKinds()[5], 4);
    EXPECT_EQ(lines.LineKinds()[9], 0);
    EXPECT_EQ(lines.InputLines(), 6);
    EXPECT_TRUE(lines.ContactClosureAvailable());
    // Contact closure can be chosen because the unit accepted 2640 when the input was made.
    // GetOption then has to overwrite the 0 in the setting with the stored 1.
    EXPECT_EQ(lines.ApplyOption(QuickSetCode(QuickSetCode::TriggerInputMode, 0, 1)), 2);
    QuickSetCode setting(QuickSetCode::TriggerInputMode, 0, 0);
    ASSERT_TRUE(lines.GetOption(setting));
    EXPECT_EQ(setting.value, 1u);

    Kel::OStringStream report;
    lines.DescribeHardware(report);
    EXPECT_EQ(report.str().ToU16String(), u" Digital Input 1. 6 input bits\nTrigger mask 0x8\nExternal trigger "
                                          u"supported. Contact closure trigger supported\n");
    EXPECT_TRUE(TextOfInputs(lines).starts_with(u"Digital input, /S Input -1, Type is TDig"));
}

TEST_F(Inputs, DigitalLinesWithoutTheKindsOrTheContactClosureHaveNeither)
{
    m_nodes.Settings().bitKinds = std::vector<uint16_t>(16, 3);
    // The refusal must be in place before the input is made, since 2640 is sent during
    // construction. It only switches the feature off and raises nothing; the option is then
    // ignored and cannot be read back.
    m_nodes.Refuse("TDig", 2640, -2011);
    DigitalInput& lines = AddDigitalInput();
    EXPECT_EQ(lines.TriggerMask(), 0);
    EXPECT_EQ(lines.ThirdMask(), 0);
    EXPECT_EQ(lines.InputLines(), 16);
    EXPECT_FALSE(lines.ContactClosureAvailable());
    EXPECT_EQ(lines.ApplyOption(QuickSetCode(QuickSetCode::TriggerInputMode, 0, 1)), 0);
    QuickSetCode setting(QuickSetCode::TriggerInputMode, 0, 0);
    EXPECT_FALSE(lines.GetOption(setting));
    // A short description is no description.
    m_nodes.AnswerWith(4401, 6105, {0, 2, 0, 2});
    DigitalInput& shortLines = AddDigitalInput();
    // Four bytes cannot hold sixteen 16-bit kinds. The answer is dropped as a whole and not read
    // as far as it goes, so there are no lines and no masks.
    EXPECT_EQ(shortLines.InputLines(), 0);
    EXPECT_EQ(shortLines.TriggerMask(), 0);
}

TEST_F(Inputs, TheSamplerIsAskedAcquiredAndSetUpForItsProcessor)
{
    struct Case {
        const char* processor;
        bool ppcSetup;
        double minimumInterval;
    };
    // The lower-case name shows that the processor is matched without regard to case. The PPC
    // types get an extra 2310 record and may sample every 5 microseconds, the other one every 5.5.
    for (const Case& c : {Case{"PPC403GCX", true, 5000}, Case{"ppc405", true, 5000}, Case{"MC68340", false, 5500}}) {
        m_context.processor = c.processor;
        // This also removes the 2002 record that the previous round's sampler sent when it was
        // destroyed, so a single one is left after the loop.
        m_nodes.ClearLog();
        InSampler sampler(*m_control, m_context, m_nodes.AddSampler());
        std::vector<Step> expected{{"TInS", 4201, {}}, {"TInS", 2001, {sampler.SystemId()}}};
        if (c.ppcSetup)
            expected.push_back({"TInS", 2310, {0}});
        EXPECT_EQ(Steps(), expected) << c.processor;
        EXPECT_DOUBLE_EQ(sampler.MinimumIntervalNs(), c.minimumInterval);
        EXPECT_TRUE(TextOfInputs(sampler).starts_with(u"InSampler, 4 analog, 1 digital, 16 bits, Type is TInS"));
    }
    // The last one made was abandoned as it went.
    EXPECT_EQ(m_nodes.Log(2002).size(), 1u);
}

TEST_F(Inputs, TheSamplerReadsOneValueAndKeepsAnOffset)
{
    m_nodes.Settings().oneSample = -12;
    m_nodes.Settings().offset = 7;
    EXPECT_EQ(m_sampler->GetOneSample(1), std::optional<int16_t>(-12));
    EXPECT_EQ(m_sampler->GetOffset(2), std::optional<int16_t>(7));
    m_nodes.Settings().offset = 9;
    // The unit would now answer 9, but the first answer is kept for the channel, so 7 comes back
    // and 4203 is sent just once.
    EXPECT_EQ(m_sampler->GetOffset(2), std::optional<int16_t>(7));
    EXPECT_EQ(m_nodes.Log(4203).size(), 1u);

    m_nodes.Refuse("TInS", 2002, -2011);
    // A direct call to Abandon reports the refusal as an error. The destructor sends the same
    // command but may not throw, so there the failure goes to the boot log.
    EXPECT_EQ(SErrorOf([&] { m_sampler->Abandon(); }), SError::SSetupError);
    m_bootLog.Clear();
    {
        InSampler other(*m_control, m_context, m_nodes.AddSampler());
    }
    EXPECT_EQ(m_bootLog.Texts(), std::vector<std::u16string>{u"sAbandon failed"});
}

TEST_F(Inputs, OffsetZeroRefreshAndTransferScale)
{
    DiffAmp& input = AddDiffAmp({5});
    m_nodes.ClearLog();
    input.SetOffsetZero(0.1);
    // The offset is scaled by the gain's range step, negated and cut toward zero after 0.5 is
    // added. A step of 10 would give 0.5 - 31.25 = -30.75, sent as -30.
    const auto expected = static_cast<int32_t>(std::trunc(0.5 - RangeStepValue(5) * 0.1 * 31.25));
    EXPECT_EQ(Steps(), (std::vector<Step>{{"TDif", 2404, {expected}}}));
    m_nodes.Refuse("TDif", 2404, -2023);
    int32_t extra = 0;
    EXPECT_EQ(SErrorOf([&] { input.SetOffsetZero(0.1); }, &extra), SError::SSetupError);
    EXPECT_EQ(extra >> 16, 2404);

    m_nodes.ClearLog();
    // Only the low byte of the value is sent, so 0x1234 goes out as 0x34. The second call is
    // refused, yet no error leaves it, and the refused record still appears in the log.
    RefreshInputFromUnit(input, 0x1234);
    m_nodes.Refuse("TDif", 2405, -2023);
    RefreshInputFromUnit(input, 0x1234);
    EXPECT_EQ(Steps(), (std::vector<Step>{{"TDif", 2405, {0x34}}, {"TDif", 2405, {0x34}}}));

    DataStreamTransfer& channel = AddTransfer(1, 1000);
    channel.ApplyOption(QuickSetCode(QuickSetCode::InputMode, 0, QuickSetCode::Integral));
    // SetScale starts at a node and follows its outputs to the transfer, so the mode node and the
    // input above it both reach the same channel.
    DataStreamTransfer::SetScale(channel.ModeNode(), 0.25);
    EXPECT_EQ(channel.Scale(), 0.25);
    DataStreamTransfer::SetScale(&input, 0.5);
    EXPECT_EQ(channel.Scale(), 0.5);
    EXPECT_TRUE(TextOfInputs(channel).starts_with(u"Xfer channel analog 1 (enabled), Local ID "));
}

TEST_F(Inputs, TheHardwareDescriptionNamesGainLowPassAndCoupling)
{
    DiffAmp& input = AddDiffAmp({5}, 1);
    input.ApplyOption(QuickSetCode(QuickSetCode::PosGrounded, 0, 1));
    Kel::OStringStream off;
    input.DescribeHardware(off);
    EXPECT_EQ(off.str().ToU16String(), u"kDifferential input 1, gain index 5, low pass off, differential DC coupled "
                                       u"Grounded \n");
    input.ApplyOption(QuickSetCode::FromFloat(QuickSetCode::InputLowPassKnee, 0, 200));
    input.ApplyOption(QuickSetCode(QuickSetCode::InputCoupling, 0, 1));
    // The reset takes back the grounding and the coupling, which is why the text below says
    // PosActive and DC. It would take the knee as well, so the knee is set again afterwards.
    input.ResetToDefaults();
    input.ApplyOption(QuickSetCode::FromFloat(QuickSetCode::InputLowPassKnee, 0, 200));
    Kel::OStringStream on;
    input.DescribeHardware(on);
    EXPECT_EQ(on.str().ToU16String(), u"kDifferential input 1, gain index 5, low pass 200 Hz, differential DC "
                                      u"coupled PosActive \n");
}

} // namespace

namespace {

TEST_F(Inputs, ALowPassWarningMustBeFollowedByAnotherReply)
{
    DiffAmp& input = AddDiffAmp();
    // The unit's only reply is code 2 with no data. SetLowPass must wait for the reply that
    // follows a warning, and as none comes it fails instead of taking the setting as accepted.
    m_nodes.AnswerWith(2402, 2, {});
    EXPECT_EQ(SErrorOf([&] { input.SetLowPass(200); }), SError::SSetupError);
}

// The records are built without a unit, so no fixture is needed. Numbers wider than a byte are
// stored with the high byte first.
TEST(NodeRecordBytes, RecordsAreLaidOutAsTheUnitReadsThem)
{
    const auto bytesOf = [](const MessageWriteData& record) {
        return std::vector<uint8_t>(record.Data(), record.Data() + record.Size());
    };
    EXPECT_EQ(bytesOf(CouplingType(true, CouplingType::Differential)), (std::vector<uint8_t>{1, 3}));
    // 70000 is 0x00011170. A zero byte after the flag puts the four-byte number at an even offset.
    EXPECT_EQ(bytesOf(FilterState(true, 70000)), (std::vector<uint8_t>{1, 0, 0, 1, 0x11, 0x70}));
    // Negative values are stored in two's complement, so -2 becomes FF FE.
    EXPECT_EQ(bytesOf(ThreshSpec(-2, 1, 100)), (std::vector<uint8_t>{0xFF, 0xFE, 0, 1, 0, 100}));
    EXPECT_EQ(bytesOf(SampleStream::FromSource(2, 0x123)), (std::vector<uint8_t>{0, 2, 1, 0, 1, 0x23}));
    // The value fills a single byte, and a zero follows it to keep the record's length even.
    EXPECT_EQ(bytesOf(SampleStream::FromValue(1, 3, 0xAB)), (std::vector<uint8_t>{0, 1, 2, 0, 0, 3, 0xAB, 0}));
    EXPECT_EQ(SampleStream::ListSize(5), 18u);
}

} // namespace
