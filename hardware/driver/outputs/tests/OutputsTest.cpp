// The unit's outputs, their stimulus sources, the output sampler and the real-time event
// timer against the simulated unit: the requests each sends, in order, and what it answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "base/number/NumberText.h"
#include "base/text/MemStreamBuf.h"
#include "hardware/driver/outputs/OutSampler.h"
#include "hardware/driver/outputs/OutSources.h"
#include "hardware/driver/outputs/Outputs.h"
#include "hardware/driver/protocol/MessageWriteData.h"
#include "hardware/driver/protocol/SMessageControlBlock.h"
#include "hardware/driver/signalpath/DataStreamFilter.h"
#include "hardware/driver/signalpath/UnitContext.h"
#include "hardware/driver/testing/CaughtBootLog.h"
#include "hardware/driver/testing/FakeDriverClock.h"
#include "hardware/driver/testing/LoopbackConnection.h"
#include "hardware/driver/testing/SimulatedNodes.h"
#include "hardware/driver/testing/UnitObjectSystem.h"
#include "hardware/unit/SError.h"

namespace {

// What an output asks of its unit: whether it samples, its outputs, its trigger span.
class OutputUnit : public UnitContext {
public:
    // Set by a test to make ApplyOption program the source after each handled option and turn run
    // modes away.
    bool sampling = false;
    // Two by default, so a level for channel 1 also goes to channel 2. It is separate from how
    // many outputs the test has made.
    int outputs = 2;
    // In seconds. Pulses start later by this span, and a ramp cannot be programmed while it is 0.
    double triggerSpan = 0;

    std::string_view ProcessorName() const override { return "PPC403GCX"; }
    bool IsSampling() const override { return sampling; }
    bool MainsFilterSupported() const override { return false; }
    int DigitalInputCount() const override { return 0; }
    bool GetDigitalInputWord(int, int16_t&) const override { return false; }
    bool StimulusMarkersSupported() const override { return true; }
    bool DigitalStreamOn() const override { return false; }
    int TriggerEffectiveSource() const override { return 0; }
    bool IsRising() const override { return true; }
    double GetTriggerSpan() const override { return triggerSpan; }
    int OutputCount() const override { return outputs; }
    int InputCount() const override { return 0; }
    Input* InputAt(int) override { return nullptr; }
    DigitalInput* FirstDigitalInput() override { return nullptr; }
    FilterMaker* Filters() override { return nullptr; }
};

// One request as the simulated unit logged it. A request with a channel list shows its value, the
// number of channels and then the channels, so {-3, 1, 1} is level -3 for one channel, number 1.
struct Step {
    std::string classCode;
    uint16_t selector;
    std::vector<int64_t> values;
    bool operator==(const Step&) const = default;
};

// GoogleTest finds this by argument lookup, so it has to stay in Step's namespace. A failed
// comparison then prints steps like "TPul 2903 [ 98 ]" instead of raw bytes.
void PrintTo(const Step& step, std::ostream* out)
{
    *out << step.classCode << " " << step.selector << " [";
    for (int64_t value : step.values)
        *out << " " << value;
    *out << " ]";
}

// Rounds the way SetGain does, so a listed gain is the same number that a later 2600 request
// carries.
int32_t Microvolts(int rangeIndex) { return static_cast<int32_t>(RangeStepValue(rangeIndex) * 1e6 + 0.5); }

// Gives -1 when the body throws nothing. An exception that is not an SError passes through and
// fails the test.
template <typename Body>
int32_t SErrorOf(Body&& body)
{
    try {
        body();
    } catch (const SError& error) {
        return error.Code();
    }
    return -1;
}

class UnitOutputs : public testing::Test {
protected:
    UnitOutputs()
    {
        m_control = std::make_unique<SMessageControlBlock>(m_connection, nullptr);
        m_sampler = std::make_unique<OutSampler>(*m_control, m_context, m_nodes.AddOutSampler(), m_samples);
    }
    ~UnitOutputs() override
    {
        // Outputs go before the sampler because each one takes itself off the sampler's list as it
        // is destroyed.
        m_outputs.clear();
        m_sampler.reset();
    }

    // An analog output on the unit with gains at these range indexes.
    StdOutput& AddOutput(uint16_t channel, std::vector<int> gainIndexes = {10, 11, 12})
    {
        SimulatedNodes::OutputProfile profile;
        profile.channel = channel;
        for (int index : gainIndexes)
            profile.gainsMicrovolts.push_back(Microvolts(index));
        // The output index is the number of outputs made so far, so the first one made in a test
        // is index 0, which leads for gain and rest level, and the second is its follower.
        auto output = std::make_unique<StdOutput>(*m_control, m_context, m_sampler.get(),
                                                  m_nodes.AddStdOutput(profile),
                                                  static_cast<int16_t>(m_outputs.size()));
        // The reference stays good when m_outputs grows, because the vector moves the pointers and
        // not the outputs.
        StdOutput& made = *output;
        m_outputs.push_back(std::move(output));
        return made;
    }

    // A pulse output at 2,000 samples/s, 20 Hz, 1 ms wide, height 1000 on base 10.
    StdOutput& AddPulseOutput()
    {
        StdOutput& output = AddOutput(1);
        // The run mode comes first because the other four values go to the source it creates. The
        // base level also sends a level request at once, so tests that compare requests clear the
        // log after this.
        for (const QuickSetCode& option :
             {QuickSetCode(QuickSetCode::StimRunMode, 0, 2), QuickSetCode(QuickSetCode::StimPulseRate, 0, 20),
              QuickSetCode(QuickSetCode::StimPulseWidthUs, 0, 1000), QuickSetCode(QuickSetCode::StimAmplitude, 0, 1000),
              QuickSetCode(QuickSetCode::StimBaseLevel, 0, 10)})
            EXPECT_EQ(output.ApplyOption(option), OptionResult::kApplied) << option.Code();
        return output;
    }

    // What the unit logged since the last ClearLog, in order. With selectors given, only those
    // requests are kept; with none, the whole log is.
    std::vector<Step> Steps(std::initializer_list<uint16_t> selectors = {})
    {
        std::vector<Step> steps;
        for (const SimulatedNodes::Request& request : m_nodes.Log()) {
            if (selectors.size() && std::find(selectors.begin(), selectors.end(), request.selector) == selectors.end())
                continue;
            steps.push_back({request.classCode, request.selector, request.values});
        }
        return steps;
    }

    // Declaration order matters: the sampler is built on the control block, the context and the
    // sample list, and members are destroyed in reverse, so those it refers to outlast it.
    FakeDriverClock m_clock;
    BootLogCatcher m_bootLog;
    UnitSimulator m_unit;
    UnitObjectSystem m_objects{m_unit};
    SimulatedNodes m_nodes{m_unit, m_objects};
    LoopbackConnection m_connection{m_unit, Kel::String(u"LOOP"), Kel::String(u"unit")};
    std::unique_ptr<SMessageControlBlock> m_control;
    OutputUnit m_context;
    LongAndChanList m_samples{0};
    std::unique_ptr<OutSampler> m_sampler;
    std::vector<std::unique_ptr<Output>> m_outputs;
};

TEST_F(UnitOutputs, TheSamplerReadsItsInformationTakesTheRestValueAndIsAcquired)
{
    m_nodes.ClearLog();
    {
        // A second sampler in its own scope: it is gone before the log is read, so what it sends
        // on destruction would have to be in the expected list too.
        LongAndChanList samples(0);
        OutSampler sampler(*m_control, m_context, m_nodes.AddOutSampler(), samples);
        EXPECT_EQ(sampler.Info().dacBits, 16);
        EXPECT_EQ(sampler.Info().analogOutputs, 2);
        EXPECT_EQ(sampler.OutputRate(), 20000);
        Kel::OStringStream text;
        sampler.DescribeHardware(text);
        EXPECT_EQ(text.str().ToU16String(), u"16 bit DAC, 1 digital outputs, 2 analog outputs.\n");
        Kel::OStringStream log;
        sampler.Describe(log);
        // Searching backwards from position 0 can match only at the start, so this tests the
        // prefix and leaves the rest of the text open.
        EXPECT_EQ(log.str().ToU16String().rfind(u"OutSampler, 16 bits, 1 digital chans, ", 0), 0u);
    }
    std::vector<uint16_t> selectors;
    for (const Step& step : Steps())
        selectors.push_back(step.selector);
    // Comparing the whole list fixes the order and also shows that no other request was sent.
    EXPECT_EQ(selectors, (std::vector<uint16_t>{4202, 2509, 2001, 2002}));
}

TEST_F(UnitOutputs, AnOutputReadsItsGainsLargestFirstAndTakesTheStimDestination)
{
    m_nodes.ClearLog();
    // Listed out of order on purpose. A lower range index is a larger gain here, so 10 has to come
    // out first and 12 last.
    StdOutput& output = AddOutput(1, {12, 10, 11});
    // The channel is asked first, then the gains, then the stimulus destination with value 1.
    EXPECT_EQ(Steps(), (std::vector<Step>{{"TStO", 4300, {}}, {"TStO", 4410, {}}, {"TStO", 2601, {1}}}));
    ASSERT_EQ(output.Gains().size(), 3u);
    EXPECT_EQ(output.Gains().front().rangeIndex, 10);
    EXPECT_EQ(output.Gains().back().rangeIndex, 12);
    // Reading the gains selects none of them; the index stays -1 until one is set.
    EXPECT_EQ(output.GainIndex(), -1);
    EXPECT_TRUE(output.HasStimSwitch());
    EXPECT_EQ(output.GetDestination(), 1);
    QuickSetCode does(QuickSetCode::GetDoesStimSwitch, 0, 0);
    ASSERT_TRUE(output.GetOption(does));
    EXPECT_EQ(does.value, 1u);

    Kel::OStringStream text;
    output.DescribeHardware(text);
    EXPECT_EQ(text.str().ToU16String(), u" Analog output 1. Stim redirection supported. Current gain index -1\n");
    Kel::OStringStream log;
    output.Describe(log);
    EXPECT_EQ(log.str().ToU16String().rfind(u"Output channel 1, ", 0), 0u);
}

TEST_F(UnitOutputs, ADestinationRefusedAtConstructionLeavesNoStimSwitch)
{
    // Has to be in place before the output is made, because the constructor itself sends 2601.
    m_nodes.Refuse("TStO", 2601, -260);
    StdOutput& output = AddOutput(1);
    EXPECT_FALSE(output.HasStimSwitch());
    EXPECT_EQ(output.GetDestination(), 0);
    // Starts at 1, so the 0 found below must have been written by the output.
    QuickSetCode does(QuickSetCode::GetDoesStimSwitch, 0, 1);
    ASSERT_TRUE(output.GetOption(does));
    EXPECT_EQ(does.value, 0u);
    EXPECT_EQ(does.flags, 1);
    Kel::OStringStream text;
    output.DescribeHardware(text);
    EXPECT_EQ(text.str().ToU16String(), u" Analog output 1. Current gain index -1\n");
    // Asked again, the refusal is an answer, not an error.
    EXPECT_FALSE(output.SetDestination(1));
    EXPECT_EQ(output.GetDestination(), 0);
}

TEST_F(UnitOutputs, TheFixedOptionAnswers)
{
    StdOutput& output = AddOutput(1);
    QuickSetCode rate(QuickSetCode::StimMaxRate, 0, 0);
    ASSERT_TRUE(output.GetOption(rate));
    EXPECT_EQ(rate.flags, 33);
    EXPECT_FLOAT_EQ(rate.FloatValue(), 1000.0f);
    QuickSetCode marker(QuickSetCode::GetDoesStimMarker, 0, 0);
    ASSERT_TRUE(output.GetOption(marker));
    EXPECT_EQ(marker.value, 1u);
    // The pulse rate can be set but not read back, so GetOption answers false.
    QuickSetCode other(QuickSetCode::StimPulseRate, 0, 0);
    EXPECT_FALSE(output.GetOption(other));
    // An option that no case takes is not handled, which differs from a refused one.
    EXPECT_EQ(output.ApplyOption(QuickSetCode(QuickSetCode::InputMode, 0, 1)), OptionResult::kNotHandled);
}

TEST_F(UnitOutputs, PulsesAreProgrammedWithWhatChangedOnly)
{
    StdOutput& output = AddPulseOutput();
    m_nodes.ClearLog();
    ASSERT_EQ(output.Program(2000.0, 0), 1);
    auto& pulses = static_cast<PulseSource&>(*output.Source());
    // 2000 samples/s over 20 Hz is a cycle of 100 samples, and 1 ms at that rate is 2 samples on.
    EXPECT_EQ(pulses.Cycle(), 100);
    EXPECT_EQ(pulses.OnSamples(), 2);
    // The off time goes first, 100 - 2 = 98, followed by the on time, the height, the base level
    // and the start, which is 0 with no delay and no trigger span.
    EXPECT_EQ(Steps(), (std::vector<Step>{{"TPul", 2903, {98}},
                                          {"TPul", 2901, {2}},
                                          {"TPul", 2904, {1000}},
                                          {"TPul", 2902, {10}},
                                          {"TPul", 2905, {0}}}));
    m_nodes.ClearLog();
    ASSERT_EQ(output.Program(2000.0, 0), 1);
    EXPECT_TRUE(Steps({2901, 2902, 2903, 2904, 2905}).empty());

    // A new width sends its two times and nothing else.
    output.ApplyOption(QuickSetCode(QuickSetCode::StimPulseWidthUs, 0, 5000));
    m_nodes.ClearLog();
    output.Program(2000.0, 0);
    // 5 ms is now 10 samples on, which leaves 90 off. Height, base and start are unchanged and
    // stay unsent.
    EXPECT_EQ(Steps(), (std::vector<Step>{{"TPul", 2903, {90}}, {"TPul", 2901, {10}}}));
}

TEST_F(UnitOutputs, PulsesThatCannotBeMadeAreRefused)
{
    StdOutput& output = AddPulseOutput();
    // 60 ms is 120 samples, more than the cycle of 100.
    output.ApplyOption(QuickSetCode(QuickSetCode::StimPulseWidthUs, 0, 60000));
    EXPECT_EQ(SErrorOf([&] { output.Program(2000.0, 0); }), SError::BadPulseWidth);
    // The pulse filling its cycle exactly is refused too.
    output.ApplyOption(QuickSetCode(QuickSetCode::StimPulseWidthUs, 0, 50000));
    EXPECT_EQ(SErrorOf([&] { output.Program(2000.0, 0); }), SError::BadPulseWidth);
    // The width is made good again first, so that the rate of 0 is the only thing left to refuse.
    output.ApplyOption(QuickSetCode(QuickSetCode::StimPulseWidthUs, 0, 1000));
    output.ApplyOption(QuickSetCode(QuickSetCode::StimPulseRate, 0, 0));
    EXPECT_EQ(SErrorOf([&] { output.Program(2000.0, 0); }), SError::BadPulseRate);
}

TEST_F(UnitOutputs, TheTriggerSpanAndStartDelaySetWherePulsesStart)
{
    m_context.triggerSpan = 0.5;
    StdOutput& output = AddPulseOutput();
    output.ApplyOption(QuickSetCode::FromFloat(QuickSetCode::StimStartDelay, 0, 0.25f));
    m_nodes.ClearLog();
    output.Program(2000.0, 0);
    // The 0.25 s delay is 500 samples and the 0.5 s trigger span 1000, both at 2000 samples/s.
    EXPECT_EQ(Steps({2905}), (std::vector<Step>{{"TPul", 2905, {500 + 1000}}}));
    m_nodes.ClearLog();
    output.StartSource(2000.0);
    // Starting sends the delay alone; the trigger span counts only in programming.
    EXPECT_EQ(Steps(), (std::vector<Step>{{"TPul", 2905, {500}}}));
}

TEST_F(UnitOutputs, TheRunModeChoosesTheSource)
{
    StdOutput& output = AddPulseOutput();
    // Kept to compare addresses: going from mode 2 to 3 must leave the very same source in place,
    // and so must a refused mode.
    OutSource* pulses = output.Source();
    ASSERT_NE(dynamic_cast<PulseSource*>(pulses), nullptr);
    EXPECT_EQ(output.ApplyOption(QuickSetCode(QuickSetCode::StimRunMode, 0, 3)), OptionResult::kApplied);
    EXPECT_EQ(output.Source(), pulses);
    EXPECT_EQ(output.ApplyOption(QuickSetCode(QuickSetCode::StimRunMode, 0, 7)), OptionResult::kRefused);
    // The first value past the last mode; together with 7 it tests the edge as well as a value far
    // outside.
    EXPECT_EQ(output.ApplyOption(QuickSetCode(QuickSetCode::StimRunMode, 0, 4)), OptionResult::kRefused);
    EXPECT_EQ(output.Source(), pulses);
    // The refused modes were not stored; 3 is the last one accepted.
    EXPECT_EQ(output.RunMode(), 3);
    EXPECT_EQ(output.ApplyOption(QuickSetCode(QuickSetCode::StimRunMode, 0, 1)), OptionResult::kApplied);
    EXPECT_NE(dynamic_cast<RampSource*>(output.Source()), nullptr);
    EXPECT_EQ(output.ApplyOption(QuickSetCode(QuickSetCode::StimRunMode, 0, 0)), OptionResult::kApplied);
    EXPECT_EQ(output.Source(), nullptr);
    EXPECT_FALSE(output.HasSource());
    EXPECT_EQ(output.GetSourceId(), 0);

    m_context.sampling = true;
    // Valid modes and the unknown 7 get the same answer, because sampling is tested before the
    // range.
    for (uint32_t mode : {0u, 1u, 2u, 7u})
        EXPECT_EQ(output.ApplyOption(QuickSetCode(QuickSetCode::StimRunMode, 0, mode)), 5) << mode;
    EXPECT_EQ(output.Source(), nullptr);
}

TEST_F(UnitOutputs, WhileSamplingTheAmplitudeGoesAtOnceAndTheSourceIsProgrammedAgain)
{
    StdOutput& output = AddPulseOutput();
    // This is the sampler's own rate, the one ApplyOption programs with. At another rate the pulse
    // times would change too, and the option would send more than the height.
    output.Program(20000.0, 0);
    m_context.sampling = true;
    m_nodes.ClearLog();
    EXPECT_EQ(output.ApplyOption(QuickSetCode(QuickSetCode::StimAmplitude, 0, 2000)), OptionResult::kApplied);
    // Sent once at once; the programming after it finds the height already sent.
    EXPECT_EQ(Steps({2904}), (std::vector<Step>{{"TPul", 2904, {2000}}}));
    EXPECT_EQ(Steps().front(), (Step{"TPul", 2904, {2000}}));
}

TEST_F(UnitOutputs, TheTriggerModeSetsTheSwitchAndTriggerFlags)
{
    StdOutput& output = AddPulseOutput();
    struct Case {
        uint32_t mode;
        bool stimSwitch;
        bool triggered;
    };
    // Modes 2 and 0 turn the switch on, 1 and 3 turn it off, and each mode but 0 marks the source
    // as triggered.
    for (const Case& c : {Case{2, true, true}, Case{1, false, true}, Case{0, true, false}, Case{3, false, true}}) {
        EXPECT_EQ(output.ApplyOption(QuickSetCode(QuickSetCode::StimTrigMode, 0, c.mode)), OptionResult::kApplied);
        EXPECT_EQ(output.StimSwitch(), c.stimSwitch) << c.mode;
        EXPECT_EQ(output.Source()->Switch(), c.stimSwitch) << c.mode;
        EXPECT_EQ(output.Source()->Triggered(), c.triggered) << c.mode;
        // Mode 3 is where the two differ: the source is marked triggered, but the output does not
        // answer that it is.
        EXPECT_EQ(output.IsTriggered(), c.mode == 1 || c.mode == 2) << c.mode;
    }
}

TEST_F(UnitOutputs, OutputOneOnATwoOutputUnitDrivesChannelTwoTheOtherWay)
{
    StdOutput& output = AddOutput(1);
    m_nodes.ClearLog();
    EXPECT_EQ(output.SetOutputValue(1, -3), 1);
    EXPECT_EQ(Steps(), (std::vector<Step>{{"TStO", 2500, {-3, 1, 1}}, {"TStO", 2500, {3, 1, 2}}}));

    m_context.outputs = 1;
    m_nodes.ClearLog();
    // SetLevel uses the channel number read from the unit, here 1. With a single output in the
    // unit, no opposite level follows.
    EXPECT_EQ(output.SetLevel(-3), 1);
    EXPECT_EQ(Steps(), (std::vector<Step>{{"TStO", 2500, {-3, 1, 1}}}));

    // The first refusal is swallowed; the second one's answer is 0.
    m_context.outputs = 2;
    m_nodes.Refuse("TStO", 2500, -260);
    EXPECT_EQ(output.SetOutputValue(1, 5), 0);
    // Channel 2 has no opposite, so only the swallowed request is sent and the answer stays 1
    // despite the refusal.
    EXPECT_EQ(output.SetOutputValue(2, 5), 1);
}

TEST_F(UnitOutputs, AGainMustBeListedAndOutputTwoFollowsOutputOne)
{
    // The range index is looked up from its value, so the test does not depend on where 2.0 stands
    // in the table. The check below keeps two - 1 from going negative.
    const int two = FindRangeStep(2.0);
    ASSERT_GE(two, 1);
    StdOutput& first = AddOutput(1, {two - 1, two, two + 1});
    StdOutput& second = AddOutput(2, {two - 1, two, two + 1});
    // Just past the largest index listed. The throw comes before any change, so the gain index is
    // still -1.
    EXPECT_EQ(SErrorOf([&] { first.SetGain(static_cast<int16_t>(two + 2)); }), SError::BadGain);
    EXPECT_EQ(first.GainIndex(), -1);
    m_nodes.ClearLog();
    first.SetGain(static_cast<int16_t>(two));
    // Two equal requests: one from the first output and one from the second, which was handed the
    // same index.
    EXPECT_EQ(Steps(), (std::vector<Step>{{"TStO", 2600, {2000000}}, {"TStO", 2600, {2000000}}}));
    EXPECT_EQ(first.GainIndex(), two);
    EXPECT_EQ(second.GainIndex(), two);
    QuickSetCode gain(QuickSetCode::PhysicalGainIndex, 0, 0);
    ASSERT_TRUE(first.GetOption(gain));
    EXPECT_EQ(gain.flags, 10);
    EXPECT_EQ(gain.value, static_cast<uint32_t>(two));

    // Output 2 leads no one.
    m_nodes.ClearLog();
    // This output has index 1, so nothing is passed on and the first one keeps its gain.
    second.SetGain(static_cast<int16_t>(two - 1));
    EXPECT_EQ(Steps({2600}).size(), 1u);
    EXPECT_EQ(first.GainIndex(), two);
}

TEST_F(UnitOutputs, AGainNotListedFallsToTheNearestListedOne)
{
    StdOutput& output = AddOutput(1, {10, 12, 15});
    // 11 is as far from 10 as from 12, and the tie goes to the one listed first.
    EXPECT_EQ(output.ApplyOption(QuickSetCode(QuickSetCode::PhysicalGainIndex, 0, 11)), OptionResult::kChanged);
    EXPECT_EQ(output.GainIndex(), 10);
    // 15 is one step from 14, while 12 is two away.
    EXPECT_EQ(output.ApplyOption(QuickSetCode(QuickSetCode::PhysicalGainIndex, 0, 14)), OptionResult::kChanged);
    EXPECT_EQ(output.GainIndex(), 15);
    // A listed index is sent to the unit and answers kApplied, unlike the two replaced ones above.
    EXPECT_EQ(output.ApplyOption(QuickSetCode(QuickSetCode::PhysicalGainIndex, 0, 12)), OptionResult::kApplied);
}

TEST_F(UnitOutputs, RunningTheOutputs)
{
    m_samples.AddChannel(1);
    StdOutput& output = AddOutput(1);
    // The sampler leaves out outputs that are not enabled when it looks for active sources, so
    // each test that runs one switches this on.
    output.SetEnabled(1);
    m_nodes.ClearLog();
    // Nothing to run: the sampler is stopped with the list.
    EXPECT_TRUE(m_sampler->RunOutputs(OutSampler::kRun));
    EXPECT_EQ(Steps({2305, 2503}), (std::vector<Step>{{"TOwS", 2305, {0, 1, 1}}}));

    m_nodes.ClearLog();
    // Programming alone neither starts nor stops the sampler, so neither of the two requests may
    // show up.
    EXPECT_FALSE(m_sampler->RunOutputs(OutSampler::kProgramOnly));
    EXPECT_TRUE(Steps({2305, 2503}).empty());

    // Pulses with a trigger: their stream is the start delay and the pulses.
    for (const QuickSetCode& option :
         {QuickSetCode(QuickSetCode::StimRunMode, 0, 2), QuickSetCode(QuickSetCode::StimPulseRate, 0, 20),
          QuickSetCode(QuickSetCode::StimPulseWidthUs, 0, 1000), QuickSetCode(QuickSetCode::StimPulseCount, 0, 3),
          QuickSetCode(QuickSetCode::StimTrigMode, 0, 1)})
        output.ApplyOption(option);
    m_nodes.ClearLog();
    EXPECT_FALSE(m_sampler->RunOutputs(OutSampler::kRun));
    // At the sampler's 20000 samples/s a 20 Hz cycle is 1000 samples, and three pulses make 3000;
    // no start delay was set.
    EXPECT_EQ(Steps({2305, 2503}), (std::vector<Step>{{"TOwS", 2503, {3000, 1, 1}}}));
    EXPECT_EQ(m_sampler->GetLongestStream(), 3000);
    EXPECT_FALSE(m_sampler->RepeatPending());

    m_nodes.ClearLog();
    // A repeat sends the same request as a run but answers true and leaves the repeat pending.
    EXPECT_TRUE(m_sampler->RunOutputs(OutSampler::kRepeat));
    EXPECT_EQ(Steps({2305, 2503}), (std::vector<Step>{{"TOwS", 2503, {3000, 1, 1}}}));
    EXPECT_TRUE(m_sampler->RepeatPending());

    m_nodes.Refuse("TOwS", 2503, -260);
    // A refused run comes out as an SError and is not swallowed; which code it carries is left
    // open.
    EXPECT_NE(SErrorOf([&] { m_sampler->RunOutputs(OutSampler::kRun); }), -1);
}

TEST_F(UnitOutputs, ABusyOrHeldSamplerSendsNothing)
{
    StdOutput& output = AddOutput(1);
    output.SetEnabled(1);
    m_sampler->SetBusy(true);
    m_nodes.ClearLog();
    // True does not mean that something was sent: a busy sampler gives the same answer and stays
    // silent.
    EXPECT_TRUE(m_sampler->RunOutputs(OutSampler::kRun));
    EXPECT_TRUE(Steps().empty());
    m_sampler->SetBusy(false);

    // A user holds the run back; when the last one leaves it goes.
    output.AddUser();
    // Two users, so that the first one leaving can be shown to change nothing.
    output.AddUser();
    EXPECT_TRUE(m_sampler->RunOutputs(OutSampler::kRun));
    EXPECT_EQ(m_sampler->PendingKind(), OutSampler::kRun);
    output.RemoveUser();
    EXPECT_TRUE(Steps().empty());
    output.RemoveUser();
    // The held run goes out as a stop, 2305, because this output has no source and so nothing to
    // play.
    EXPECT_EQ(Steps({2305}).size(), 1u);
    EXPECT_EQ(m_sampler->PendingKind(), OutSampler::kNoPending);
}

TEST_F(UnitOutputs, ASourceHeldByAUserIsProgrammedWhenTheLastOneLeaves)
{
    StdOutput& output = AddPulseOutput();
    output.AddUser();
    m_nodes.ClearLog();
    // Held programming still answers 1, so a caller cannot tell from the result that nothing has
    // been sent yet.
    EXPECT_EQ(output.Program(2000.0, 0), 1);
    EXPECT_TRUE(Steps().empty());
    output.RemoveUser();
    // The 2 samples on are 1 ms at 2000 samples/s, which shows that the rate given while held was
    // kept for later.
    EXPECT_EQ(Steps({2901}), (std::vector<Step>{{"TPul", 2901, {2}}}));
}

TEST_F(UnitOutputs, ARampIsProgrammedInStepsOverTheTriggerSpan)
{
    // Without a span the ramp would be refused, so it is set before anything is programmed.
    m_context.triggerSpan = 0.1;
    StdOutput& output = AddOutput(1);
    for (const QuickSetCode& option :
         {QuickSetCode(QuickSetCode::StimRunMode, 0, 1), QuickSetCode(QuickSetCode::StimStepWidth, 0, 10000),
          QuickSetCode(QuickSetCode::StimStepCount, 0, 4), QuickSetCode(QuickSetCode::StimStartLevel, 0, 0),
          QuickSetCode(QuickSetCode::StimEndLevel, 0, 400),
          QuickSetCode::FromFloat(QuickSetCode::StimStepPulseTime, 0, 0.002f)})
        EXPECT_EQ(output.ApplyOption(option), OptionResult::kApplied) << option.Code();
    m_nodes.ClearLog();
    ASSERT_EQ(output.Program(1000.0, 0), 1);
    // At 1000 samples/s the 10 ms step is the 10 sent with 3200, and the 2 ms step pulse is the 2
    // sent with 3210.
    EXPECT_EQ(Steps(), (std::vector<Step>{{"TPRm", 3150, {100}},
                                          {"TPRm", 3200, {10}},
                                          {"TPRm", 3210, {2}},
                                          {"TPRm", 3211, {40}},
                                          {"TPRm", 3202, {0}},
                                          {"TPRm", 3201, {100 * 65535}},
                                          {"TPRm", 2902, {0}}}));
    // Nothing changed: only the counts go again.
    m_nodes.ClearLog();
    output.Program(1000.0, 0);
    EXPECT_EQ(Steps(), (std::vector<Step>{{"TPRm", 3210, {2}}, {"TPRm", 3211, {40}}}));

    // Triggered, the stream leaves out the first step while the switch is on.
    output.ApplyOption(QuickSetCode(QuickSetCode::StimTrigMode, 0, 2));
    // Four steps of 10 samples make 40, and mode 2 has the switch on, so one step is taken off.
    // The rate used is the last programmed one, 1000, not the sampler's 20000.
    EXPECT_EQ(output.GetStreamLength(true), 30);
    // GetRunLength passes false and so keeps the first step in.
    EXPECT_EQ(output.GetRunLength(), 40);
    output.ApplyOption(QuickSetCode(QuickSetCode::StimTrigMode, 0, 3));
    // Mode 3 has no stream at all, although its source is marked triggered.
    EXPECT_EQ(output.GetRunLength(), 0);
}

TEST_F(UnitOutputs, ARampWithNoStepIsRefusedBeforeAnythingIsSent)
{
    StdOutput& output = AddOutput(1);
    output.ApplyOption(QuickSetCode(QuickSetCode::StimRunMode, 0, 1));
    output.ApplyOption(QuickSetCode(QuickSetCode::StimEndLevel, 0, 400));
    struct Case {
        double span;
        uint32_t widthUs;
    };
    // One case has no span and one no width. In the third, the 0.001 s span is a single sample and
    // cannot hold one step of 10.
    for (const Case& c : {Case{0, 10000}, Case{0.1, 0}, Case{0.001, 10000}}) {
        m_context.triggerSpan = c.span;
        output.ApplyOption(QuickSetCode(QuickSetCode::StimStepWidth, 0, c.widthUs));
        m_nodes.ClearLog();
        EXPECT_EQ(SErrorOf([&] { output.Program(1000.0, 0); }), SError::StimSetupError) << c.span;
        // The empty log shows that the settings are checked before the first request, so a refusal
        // leaves no half-programmed ramp in the unit.
        EXPECT_TRUE(Steps().empty());
    }
}

TEST_F(UnitOutputs, ARampStartsAtItsStepOffsetAndDelay)
{
    // Made directly, with no output or sampler around it, so that the step offset can be set and
    // the log holds only the ramp's own requests.
    RampSource ramp(*m_control, m_context);
    ramp.SetStepOffset(7);
    ramp.SetStartDelay(0.5);
    m_nodes.ClearLog();
    ramp.Start(1000.0);
    ramp.SetTriggered(true);
    ramp.Start(1000.0);
    // Untriggered, only the offset 7 is sent. Triggered, the 0.5 s delay adds 500 samples at 1000
    // samples/s.
    EXPECT_EQ(Steps(), (std::vector<Step>{{"TPRm", 3211, {7}}, {"TPRm", 3211, {507}}}));
    Kel::OStringStream log;
    ramp.Describe(log);
    EXPECT_EQ(log.str().ToU16String().rfind(u"Pulse/Ramp source, ", 0), 0u);
    PulseSource pulses(*m_control, m_context);
    Kel::OStringStream pulseLog;
    pulses.Describe(pulseLog);
    EXPECT_EQ(pulseLog.str().ToU16String().rfind(u"Pulse source, ", 0), 0u);
}

TEST_F(UnitOutputs, ReturningToRest)
{
    StdOutput& first = AddPulseOutput();
    StdOutput& second = AddOutput(2);
    m_nodes.ClearLog();
    // Index 1 answers true without a request, because the first output sends its level for it.
    EXPECT_TRUE(second.ReturnToRest());
    EXPECT_TRUE(Steps().empty());
    EXPECT_TRUE(first.ReturnToRest());
    // The rest level is the source's base level, 10, and channel 2 gets its opposite.
    EXPECT_EQ(Steps(), (std::vector<Step>{{"TStO", 2500, {10, 1, 1}}, {"TStO", 2500, {-10, 1, 2}}}));
}

TEST_F(UnitOutputs, TheActiveSourcesAreThoseSwitchedOnAndEnabled)
{
    StdOutput& output = AddPulseOutput();
    // The source is there and switched on; only the missing enable keeps it from counting.
    EXPECT_FALSE(m_sampler->AnySourceActive());
    output.SetEnabled(1);
    EXPECT_TRUE(m_sampler->AnySourceActive());
    output.ApplyOption(QuickSetCode(QuickSetCode::StimTrigMode, 0, 1));
    EXPECT_FALSE(m_sampler->AnySourceActive());
    // Mode 2 turns the switch on again, so the false answer below can only come from the busy
    // sampler.
    output.ApplyOption(QuickSetCode(QuickSetCode::StimTrigMode, 0, 2));
    m_sampler->SetBusy(true);
    EXPECT_FALSE(m_sampler->AnySourceActive());
}

TEST_F(UnitOutputs, ADigitalOutputCountsItsOutputLinesAndAnswersFixedValues)
{
    m_nodes.Settings().outputBitKinds = {1, 1, 0, 2, 1};
    // A local object, so it is gone before the fixture takes the sampler down, and it can still
    // leave the sampler's list.
    DigitalOutput lines(*m_control, m_context, m_sampler.get(), m_nodes.AddDigitalOutput(9), 2);
    // Only kind 1 counts as an output line: the first, second and fifth. Kind 2 is kept in the
    // list but not counted.
    EXPECT_EQ(lines.OutputLines(), 3);
    EXPECT_EQ(lines.LineKinds()[3], 2);
    EXPECT_EQ(lines.Program(1000.0, 1), 1);
    // The two Program forms answer differently here: 1 with a rate, 0 with the flag alone.
    EXPECT_EQ(lines.Program(1), 0);
    EXPECT_TRUE(lines.GetSwitch());
    EXPECT_FALSE(lines.HasSource());
    EXPECT_FALSE(lines.HasStimSwitch());
    EXPECT_FALSE(lines.SetDestination(1));
    EXPECT_EQ(lines.GetStreamLength(true), 0);
    Kel::OStringStream text;
    lines.DescribeHardware(text);
    EXPECT_EQ(text.str().ToU16String(), u" Digital output 9. Stim redirection supported. 3 output bits\n");
}

TEST_F(UnitOutputs, TheRealTimeEventPeriods)
{
    {
        RealTimeEventManager none(*m_control);
        EXPECT_FALSE(none.InformationAvailable());
        // Without an answer from the unit the periods keep their defaults, 2 and 1.
        EXPECT_EQ(none.FirstPeriod(), 2);
        EXPECT_EQ(none.SecondPeriod(), 1);
    }
    // The unit gives microseconds and the timer answers in seconds, so 2000 and 500 become 0.002
    // and 0.0005.
    m_nodes.Settings().eventPeriodsUs = std::make_pair(2000u, 500u);
    m_nodes.ClearLog();
    RealTimeEventManager timer(*m_control);
    EXPECT_TRUE(timer.InformationAvailable());
    EXPECT_DOUBLE_EQ(timer.FirstPeriod(), 0.002);
    EXPECT_DOUBLE_EQ(timer.SecondPeriod(), 0.0005);
    // One request brings both periods.
    EXPECT_EQ(Steps({4700}).size(), 1u);
    // A reply too short to hold two periods says nothing.
    m_nodes.AnswerWith(4700, 6044, {0, 0, 7});
    RealTimeEventManager shortReply(*m_control);
    EXPECT_FALSE(shortReply.InformationAvailable());
    EXPECT_EQ(shortReply.FirstPeriod(), 2);
}

} // namespace
