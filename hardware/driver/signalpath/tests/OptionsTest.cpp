// Options offered to transfers and inputs: what each changes and what it answers.
#include "base/number/NumberText.h"
#include "hardware/driver/signalpath/tests/SignalPathFixture.h"

namespace {

using Options = SignalPath;

// The value comes before the flags here, the reverse of the QuickSetCode constructor, so that the
// flags can be left out and default to zero.
QuickSetCode OptionOfOptions(int32_t code, uint32_t value, uint16_t flags = 0) { return QuickSetCode(code, flags, value); }

// The unit lists its gain indexes from high to low. An asked index between two listed ones takes
// the lower: 11 in {12, 10, 7} gives 10, and 7 in {9, 8, 6, 5} gives 6 although 8 is just as near.
// Past the ends the end entry is taken, so 13 gives 12 and 3 gives 7. Result 2 reports an index
// taken exactly and 3 one that was replaced.
TEST_F(Options, AGainIndexNotListedTakesTheNearestListedBelowIt)
{
    struct Case {
        std::vector<int> gains;
        uint32_t asked;
        int16_t taken;
        int result;
    };
    for (const Case& c : {Case{{12, 10, 7}, 11, 10, 3}, Case{{12, 10, 7}, 10, 10, 2}, Case{{12, 10, 7}, 13, 12, 3},
                          Case{{12, 10, 7}, 3, 7, 3}, Case{{9, 8, 6, 5}, 7, 6, 3}}) {
        // The gain list is part of the simulated unit's profile of an input, so every case adds a
        // new input instead of changing the previous one.
        DiffAmp& input = AddDiffAmp(c.gains);
        EXPECT_EQ(input.ApplyOption(OptionOfOptions(QuickSetCode::PhysicalGainIndex, c.asked)), c.result) << c.asked;
        EXPECT_EQ(input.GainIndex(), c.taken) << c.asked;
        // The zero value and zero flags are only placeholders: GetOption has to overwrite both,
        // with the index really in use and with flags 10.
        QuickSetCode answer = OptionOfOptions(QuickSetCode::PhysicalGainIndex, 0);
        ASSERT_TRUE(input.GetOption(answer));
        EXPECT_EQ(answer.value, uint32_t(c.taken));
        EXPECT_EQ(answer.flags, 10);
    }
}

// Results matter here as much as state: 2 comes with a change, 3 and 4 come with the old setting
// still in place, and 0 is the answer to a code the transfer does not act on.
TEST_F(Options, TransferOptionsOutsideTheirRangeAreRefusedAndChangeNothing)
{
    // Two inputs make 0 and 1 the valid source indexes, so 2 below is the first index out of
    // range.
    AddDiffAmp();
    AddDiffAmp();
    DataStreamTransfer& channel = AddTransfer(1, 1000);
    EXPECT_EQ(channel.ApplyOption(OptionOfOptions(QuickSetCode::kSourceInput, 2)), 3);
    EXPECT_EQ(channel.InputIndex(), 0);
    // This code sets the same input index as kSourceInput, which is why InputIndex moves from 0 to
    // 1.
    EXPECT_EQ(channel.ApplyOption(OptionOfOptions(QuickSetCode::kKludgySourceInput, 1)), 2);
    EXPECT_EQ(channel.InputIndex(), 1);
    // The modes are probed just outside both ends: 21 is still accepted as a mode, and RawData is
    // 1, so 22 and 0 must both leave RawData in force.
    EXPECT_EQ(channel.ApplyOption(OptionOfOptions(QuickSetCode::InputMode, 22)), 3);
    EXPECT_EQ(channel.ApplyOption(OptionOfOptions(QuickSetCode::InputMode, 0)), 3);
    EXPECT_EQ(channel.InputMode(), QuickSetCode::RawData);
    // A speed index outside the table has its own result, 4 instead of 3, and the 1000
    // microseconds given to AddTransfer remain.
    EXPECT_EQ(channel.ApplyOption(OptionOfOptions(QuickSetCode::SpeedIndex, 999)), 4);
    EXPECT_EQ(channel.Interval(), 1000u);
    EXPECT_EQ(channel.ApplyOption(OptionOfOptions(QuickSetCode::SelectFrontEnd, 1)), 0);
}

// Both transfers read input 0 and both calls return 2, so the result does not show whether the
// physical interval took hold. Only Interval tells: it stays at 1000 for the other channel and
// becomes 50 for the input's own.
TEST_F(Options, AnInputsOwnSettingReachesItOnlyThroughItsOwnChannel)
{
    AddDiffAmp();
    // AddDiffAmp numbers channels from 1, so input 0 belongs to channel 1 and a transfer for
    // channel 2 merely borrows it.
    DataStreamTransfer& other = AddTransfer(2, 1000, 0);
    EXPECT_EQ(other.ApplyOption(OptionOfOptions(QuickSetCode::nsSpeed, 50, QuickSetCode::Physical)), 2);
    EXPECT_EQ(other.Interval(), 1000u);
    DataStreamTransfer& own = AddTransfer(1, 1000, 0);
    EXPECT_EQ(own.ApplyOption(OptionOfOptions(QuickSetCode::nsSpeed, 50, QuickSetCode::Physical)), 2);
    EXPECT_EQ(own.Interval(), 50u);
}

TEST_F(Options, ASpeedIndexBecomesTheIntervalOfItsRate)
{
    AddDiffAmp();
    DataStreamTransfer& channel = AddTransfer(1, 1000);
    for (int index : {0, 5, 12}) {
        const double rate = RateTableValue(index);
        // This stops the test before a zero rate could be used as the divisor below.
        ASSERT_GT(rate, 0);
        EXPECT_EQ(channel.ApplyOption(OptionOfOptions(QuickSetCode::SpeedIndex, uint32_t(index))), 2);
        // The interval is in whole microseconds, rounded to nearest by adding a half before
        // truncation: a rate of 6 per second would give 166666.67, and so 166667.
        EXPECT_EQ(channel.Interval(), static_cast<uint32_t>(1e6 / rate + 0.5)) << index;
    }
}

// Each mode is turned into a ModeNodeSpec, which the fake unit records before making a node.
// Several modes share kRate and differ only in the parameter, so kind and parameter have to be
// checked together. The same channel goes through the modes in turn, which also covers replacing
// one mode node by the next.
TEST_F(Options, InputModesMakeTheirNodesBetweenTheInputAndTheTransfer)
{
    struct Case {
        uint32_t mode;
        ModeNodeSpec::Kind kind;
        int32_t parameter;
        bool scaled;
    };
    DiffAmp& input = AddDiffAmp();
    DataStreamTransfer& channel = AddTransfer(1, 1000);
    for (const Case& c : {Case{2, ModeNodeSpec::kRate, 40, true}, Case{3, ModeNodeSpec::kRate, 24, true},
                          Case{4, ModeNodeSpec::kRate, 2, true}, Case{5, ModeNodeSpec::kRate, 1, true},
                          Case{6, ModeNodeSpec::kRate, 5, false}, Case{9, ModeNodeSpec::kRate, 4, false},
                          Case{10, ModeNodeSpec::kMaxMin, 0, false}, Case{11, ModeNodeSpec::kMaxMin, 1, false},
                          Case{12, ModeNodeSpec::kDifferentiator, 0, true}, Case{14, ModeNodeSpec::kIntegrator, 1, false},
                          Case{17, ModeNodeSpec::kRate, 6, false}, Case{18, ModeNodeSpec::kRate, 256, false},
                          Case{19, ModeNodeSpec::kAbsAverage, 0, false}, Case{20, ModeNodeSpec::kRMSimator, 0, false},
                          Case{21, ModeNodeSpec::kRate, 56, false}}) {
        // Emptying the record makes the count of one below mean that this mode change alone asked
        // for one node.
        m_context.modeNodes.clear();
        EXPECT_EQ(channel.ApplyOption(OptionOfOptions(QuickSetCode::InputMode, c.mode)), 2) << c.mode;
        // An assertion rather than an expectation, since the lines below index the first element.
        ASSERT_EQ(m_context.modeNodes.size(), 1u);
        EXPECT_EQ(m_context.modeNodes[0].kind, c.kind) << c.mode;
        EXPECT_EQ(m_context.modeNodes[0].parameter, c.parameter) << c.mode;
        EXPECT_EQ(m_context.modeNodes[0].takesThreshold, c.mode == 18);
        EXPECT_EQ(channel.Scaled(), c.scaled) << c.mode;
        // The input feeds only the mode's node, which feeds the channel.
        EXPECT_EQ(input.OutputNode(), channel.ModeNode());
        EXPECT_EQ(channel.HeadNode(), channel.ModeNode());
    }
    // Going back to raw data must undo the links as well: the input becomes the head again and no
    // longer has an output node.
    EXPECT_EQ(channel.ApplyOption(OptionOfOptions(QuickSetCode::InputMode, QuickSetCode::RawData)), 2);
    EXPECT_EQ(channel.HeadNode(), &input);
    EXPECT_EQ(input.OutputNode(), nullptr);
    EXPECT_FALSE(channel.Scaled());
}

// Settings reach a mode node by being applied to it when the mode is chosen. FakeNode keeps them
// in order of arrival, so both their number and their sequence can be checked.
TEST_F(Options, ACounterIsGivenItsWrapCountAndAnIntegralItsStoredReset)
{
    AddDiffAmp();
    DataStreamTransfer& channel = AddTransfer(1, 1000);
    channel.ApplyOption(OptionOfOptions(QuickSetCode::InputMode, QuickSetCode::Counter));
    // The cast holds because the fake unit's own MakeModeNode makes nothing but FakeNode; it would
    // not hold with m_context.filters set.
    auto* counter = static_cast<FakeNode*>(channel.ModeNode());
    ASSERT_EQ(counter->applied.size(), 1u);
    EXPECT_EQ(counter->applied[0].Code(), QuickSetCode::SetCounterWrapCount);
    EXPECT_EQ(counter->applied[0].value, 20000u);

    // These two settings arrive while the counter mode is in force. The channel must remember them
    // and hand them to the integral node made afterwards, reset mode first and time constant
    // second.
    channel.ApplyOption(OptionOfOptions(QuickSetCode::IntegralResetMode, 2));
    channel.ApplyOption(QuickSetCode::FromFloat(QuickSetCode::IntegralTimeConstant, 0, 0.25f));
    channel.ApplyOption(OptionOfOptions(QuickSetCode::InputMode, QuickSetCode::Integral));
    auto* integral = static_cast<FakeNode*>(channel.ModeNode());
    ASSERT_EQ(integral->applied.size(), 2u);
    EXPECT_EQ(integral->applied[0].Code(), QuickSetCode::IntegralResetMode);
    EXPECT_EQ(integral->applied[1].FloatValue(), 0.25f);

    // While sampling, a physical change is announced to the head before the option goes on.
    m_context.sampling = true;
    // Cleared so that only the options sent while sampling count: two options leave three entries,
    // because the gain change of the input is preceded by DoPhysicalAction and the channel gain is
    // not.
    integral->applied.clear();
    EXPECT_EQ(channel.ApplyOption(OptionOfOptions(QuickSetCode::PhysicalGainIndex, 4)), 0);
    EXPECT_EQ(channel.ApplyOption(OptionOfOptions(QuickSetCode::ChannelGainIndex, 7)), 0);
    ASSERT_EQ(integral->applied.size(), 3u);
    EXPECT_EQ(integral->applied[0].Code(), QuickSetCode::DoPhysicalAction);
    EXPECT_EQ(integral->applied[0].flags, 3);
    EXPECT_EQ(integral->applied[2].Code(), QuickSetCode::ChannelGainIndex);
    // The channel keeps the gain index it passed on, although applying it returned 0.
    QuickSetCode gain = OptionOfOptions(QuickSetCode::ChannelGainIndex, 0);
    ASSERT_TRUE(channel.GetOption(gain));
    EXPECT_EQ(gain.value, 7u);
}

TEST_F(Options, WithoutTheFilterNodesAComputedModeRecordsTheInputAsItStands)
{
    DiffAmp& input = AddDiffAmp();
    DataStreamTransfer& channel = AddTransfer(1, 1000);
    // With no maker and no filters set, the context's Filters returns null. The mode change then
    // answers 1 instead of 2 and the input stays the head.
    m_context.withMaker = false;
    EXPECT_EQ(channel.ApplyOption(OptionOfOptions(QuickSetCode::InputMode, QuickSetCode::RateMeter)), 1);
    EXPECT_EQ(channel.HeadNode(), &input);
}

TEST_F(Options, ATransferAnswersFromItsStoreItsHeadThenItsInput)
{
    DiffAmp& input = AddDiffAmp();
    DataStreamTransfer& channel = AddTransfer(1, 1000);
    // Index 6 is in AddDiffAmp's default list, so it is taken exactly, and it differs from 5, the
    // index an input has after a reset.
    input.ApplyOption(OptionOfOptions(QuickSetCode::PhysicalGainIndex, 6));
    QuickSetCode mode = OptionOfOptions(QuickSetCode::InputMode, 0);
    ASSERT_TRUE(channel.GetOption(mode));
    EXPECT_EQ(mode.value, 1u);
    QuickSetCode gain = OptionOfOptions(QuickSetCode::PhysicalGainIndex, 0);
    ASSERT_TRUE(channel.GetOption(gain));
    EXPECT_EQ(gain.value, 6u);
    // Without a head node the stored source input answers.
    input.Detach();
    gain = OptionOfOptions(QuickSetCode::PhysicalGainIndex, 0);
    ASSERT_TRUE(channel.GetOption(gain));
    EXPECT_EQ(gain.value, 6u);
    // No one in the chain answers this code, and that must show as false rather than as a zero
    // value.
    QuickSetCode unknown = OptionOfOptions(QuickSetCode::HighPass, 0);
    EXPECT_FALSE(channel.GetOption(unknown));
}

TEST_F(Options, InputSettingsAndTheirResults)
{
    struct Case {
        const char* processor;
        QuickSetCode option;
        int result;
    };
    // One processor name is in lower case on purpose: names are matched without regard to case.
    // For anti-aliasing, 3 is the result on a processor that lacks it and 4 the result for a value
    // out of range; asking for 0 succeeds even where it is lacking.
    for (const Case& c : {Case{"PPC403GCX", OptionOfOptions(QuickSetCode::kSetAntiAlias, 1), 3},
                          Case{"PPC403GCX", OptionOfOptions(QuickSetCode::kSetAntiAlias, 0), 2},
                          Case{"DSP56309", OptionOfOptions(QuickSetCode::kSetAntiAlias, 3), 4},
                          Case{"dsp56309", OptionOfOptions(QuickSetCode::kSetAntiAlias, 1), 2},
                          Case{"PPC403GCX", OptionOfOptions(QuickSetCode::InputInverted, 1), 2},
                          Case{"PPC403GCX", OptionOfOptions(QuickSetCode::InputCoupling, 1), 3},
                          Case{"PPC403GCX", OptionOfOptions(QuickSetCode::PosGrounded, 1), 3},
                          Case{"PPC403GCX", OptionOfOptions(QuickSetCode::NegGrounded, 1), 2},
                          Case{"PPC403GCX", OptionOfOptions(QuickSetCode::HighPass, 1), 0}}) {
        m_context.processor = c.processor;
        // No AC coupling, not single ended.
        DiffAmp& input = AddDiffAmp({5}, 2);
        EXPECT_EQ(input.ApplyOption(c.option), c.result) << c.processor << " " << c.option.code;
    }
    // Inputs are stored in the order of the cases above, so 3, 5 and 6 are the lower-case
    // processor, the coupling and the positive grounding case. Reordering the cases means changing
    // these indexes.
    DiffAmp& capable = *static_cast<DiffAmp*>(m_inputs[3].get());
    // The setting asked for was 1, but the mode held by the input is 2.
    EXPECT_EQ(capable.AntiAliasMode(), 2);
    DiffAmp& grounded = *static_cast<DiffAmp*>(m_inputs[6].get());
    EXPECT_EQ(grounded.Grounding(), CouplingType::Differential);
    EXPECT_FALSE(static_cast<DiffAmp*>(m_inputs[5].get())->AcCoupled());
}

TEST_F(Options, TheMainsFilterAndTheDigitalLowPassAreCountedByTheSampler)
{
    DiffAmp& input = AddDiffAmp();
    EXPECT_EQ(input.ApplyOption(OptionOfOptions(QuickSetCode::SetMainsFilter, 1)), 2);
    EXPECT_EQ(m_sampler->MainsFilterInputs(), 1);
    // The hardware filter goes no lower than 1000 here, so a knee of 100 is reached by a digital
    // filter behind it, which the sampler counts.
    EXPECT_EQ(input.ApplyOption(QuickSetCode::FromFloat(QuickSetCode::InputLowPassKnee, 0, 100)), 2);
    EXPECT_EQ(input.RequestedLowPass(), 100);
    EXPECT_EQ(input.HardwareLowPass(), 1000);
    EXPECT_EQ(input.DigitalLowPass(), 100);
    EXPECT_EQ(m_sampler->DigitalLowPassInputs(), 1);
    QuickSetCode knee = OptionOfOptions(QuickSetCode::InputLowPassKnee, 0);
    ASSERT_TRUE(input.GetOption(knee));
    EXPECT_EQ(knee.flags, 34);
    EXPECT_EQ(knee.FloatValue(), 100.0f);

    // A knee the hardware can make by itself removes the digital stage: -1 stands for none, and
    // the sampler's count must drop back to zero.
    EXPECT_EQ(input.ApplyOption(QuickSetCode::FromFloat(QuickSetCode::InputLowPassKnee, 0, 20000)), 2);
    EXPECT_EQ(input.DigitalLowPass(), -1);
    EXPECT_EQ(input.HardwareLowPass(), 20000);
    EXPECT_EQ(m_sampler->DigitalLowPassInputs(), 0);
    // A knee of zero switches the filter off, which is held as -1 for the request but as 0 for the
    // hardware.
    EXPECT_EQ(input.ApplyOption(QuickSetCode::FromFloat(QuickSetCode::InputLowPassKnee, 0, 0)), 2);
    EXPECT_EQ(input.RequestedLowPass(), -1);
    EXPECT_EQ(input.HardwareLowPass(), 0);

    // The filter was still requested from the start of the test. Asking again without support must
    // also withdraw that request, or the sampler would keep counting the input.
    m_context.mainsSupported = false;
    EXPECT_EQ(input.ApplyOption(OptionOfOptions(QuickSetCode::SetMainsFilter, 1)), 1);
    EXPECT_FALSE(input.MainsFilterRequested());
    EXPECT_EQ(m_sampler->MainsFilterInputs(), 0);

    // On this processor a knee of 600 adds no digital stage, although it lies below 1000.
    m_context.processor = "MC68340";
    DiffAmp& older = AddDiffAmp();
    EXPECT_EQ(older.ApplyOption(QuickSetCode::FromFloat(QuickSetCode::InputLowPassKnee, 0, 600)), 2);
    EXPECT_EQ(older.DigitalLowPass(), -1);

    EXPECT_FALSE(input.ResetToDefaults());
    EXPECT_EQ(input.GainIndex(), 5);
    EXPECT_EQ(input.Grounding(), CouplingType::PosActive);
    EXPECT_TRUE(AddDiffAmp({5}, 0).ResetToDefaults());
}

} // namespace
