// The settings tree of the hardware settings: inputs, channels, the stimulator and the trigger.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "base/zxml/ZXML.h"
#include "hardware/frontends/settings/DXSettings.h"
#include "hardware/frontends/settings/tests/SettingsFixture.h"
#include "hardware/frontends/stimulator/Stimulator.h"
#include "hardware/unit/testing/SimulatedUnit.h"

namespace {

using namespace settings_test;
using unit_testing::SimulatedUnit;

// An option holder that describes every set it is given.
class Describer final : public OptionsContainer {
public:
    // Both overrides decline every option, so whatever appears in the tree comes from the base
    // class's describing and not from options this class holds.
    int ApplyOption(const QuickSetCode&, IQuickSetCodeSet*) override { return kNotHandled; }
    bool GetOption(QuickSetCode&) override { return false; }
};

// Looks at direct children only and returns the first with that name, or null. Nodes that share a
// name, such as the channels, have to be reached by position.
const ZXMLElement* Child(const ZXMLElement& element, const std::string& name)
{
    for (const ZXMLElement* child : element.GetChildren())
        if (child->GetName() == name)
            return child;
    return nullptr;
}

std::string TextOf(const ZXMLElement& element, const std::string& name)
{
    const ZXMLElement* child = Child(element, name);
    return child ? child->GetText() : "<none>";
}

// The "Output" node of the stimulator's branch.
const ZXMLElement& Output(const ZXMLElement& root)
{
    const ZXMLElement* branch = Child(root, "OutputSettings");
    EXPECT_NE(branch, nullptr);
    EXPECT_EQ(branch->GetText(), "Output Settings");
    // The stimulator's kind is the branch's first child and its settings hang below that, one
    // level deeper than the trigger's.
    return *branch->GetChildren().at(0);
}

// Returns the branch itself, since the trigger's lines are its direct children.
const ZXMLElement& Trigger(const ZXMLElement& root)
{
    const ZXMLElement* branch = Child(root, "TriggerSettings");
    EXPECT_NE(branch, nullptr);
    EXPECT_EQ(branch->GetText(), "Trigger Settings");
    return *branch;
}

// A duration as the trigger's texts show it: elapsed hours, minutes and seconds.
std::string Elapsed(double seconds) { return TriggerSetup::Duration(seconds).FormatTime(0, false, 4).NarrowText(); }

class Describe : public SettingsTest {};

TEST_F(Describe, OnlyTheChannelsThatAreOnGetANodeNumberedFromOne)
{
    DXSettings settings;
    settings.SetNumChannels(8);
    // Leaves a gap between the channels that are on, so that a channel's number and its position
    // among the nodes differ.
    for (int32_t i = 0; i < 8; ++i)
        settings.GetChannelSetupForWrite(i).On = i == 0 || i == 5;
    ZXMLElement root;
    Describer describer;
    EXPECT_TRUE(settings.GetChannelSettings().Describe(&root, &describer));
    const ZXMLElement* branch = Child(root, "ChannelSettings");
    ASSERT_NE(branch, nullptr);
    EXPECT_EQ(branch->GetText(), "Channel Settings");
    ASSERT_EQ(branch->GetChildren().size(), 2u);
    // The number is the channel's index plus one and not the node's position: the second node
    // stands for channel index 5 and reads "6".
    for (const auto& [at, number] : {std::pair<size_t, std::string>{0, "1"}, {1, "6"}}) {
        const ZXMLElement& node = *branch->GetChildren()[at];
        EXPECT_EQ(node.GetName(), "Channel");
        EXPECT_EQ(node.GetText(), number);
        std::string code;
        // The attribute repeats the number in the node's text, so both have to follow the channel
        // and not the position.
        ASSERT_TRUE(node.GetAttribute("value-code", code));
        EXPECT_EQ(code, number);
        EXPECT_FALSE(node.GetChildren().empty()) << "the set-up's records";
    }
}

TEST_F(Describe, TheUnitsInputsDescribeTheInputSetupsAndTheBranchStopsPastThem)
{
    SimulatedUnit four(4, 0);
    DXSettings settings(&four);
    // The settings hold four input set-ups, but the container that describes them has two inputs.
    SimulatedUnit two(2, 0);
    ZXMLElement root;
    EXPECT_TRUE(settings.GetInputSettings().Describe(&root, &two));
    const ZXMLElement* branch = Child(root, "InputSettings");
    ASSERT_NE(branch, nullptr);
    EXPECT_EQ(branch->GetText(), "Input Settings");
    // Inputs 1 and 2 are described. The third gets a node before the unit is found to have no such
    // input, so it stays empty and the branch ends there with no node for the fourth.
    ASSERT_EQ(branch->GetChildren().size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(branch->GetChildren()[i]->GetName(), "Input");
        EXPECT_EQ(branch->GetChildren()[i]->GetText(), std::to_string(i + 1));
        EXPECT_EQ(branch->GetChildren()[i]->GetChildren().empty(), i == 2) << i;
    }
    // Another container describes every set-up itself.
    ZXMLElement all;
    Describer describer;
    settings.GetInputSettings().Describe(&all, &describer);
    EXPECT_EQ(Child(all, "InputSettings")->GetChildren().size(), 4u);
}

TEST_F(Describe, TheStimulatorListsItsKindAndTheSettingsOfThatKind)
{
    DXSettings settings;
    Stimulator& stimulator = *settings.GetStimulator();
    stimulator.SetKind(Stimulator::kPulse);
    stimulator.SetPulseRepeatMode(Stimulator::kOnce);
    stimulator.SetPulseCount(5);
    stimulator.SetMarkerChannel(2);
    {
        // Each description goes into a new root. In a shared one the search by name would return
        // the first branch again.
        ZXMLElement root;
        EXPECT_TRUE(stimulator.Describe(&root));
        const ZXMLElement& output = Output(root);
        EXPECT_EQ(output.GetText(), "Pulse Stim");
        EXPECT_EQ(TextOf(output, "OutputEnabled"), "Stimulator on");
        // The marker channel is stored from zero and shown from one, so 2 reads as channel 3.
        EXPECT_EQ(TextOf(output, "StimulusMarker"), "Marker channel 3");
        EXPECT_EQ(TextOf(output, "BurstMode"), "Set number of pulses: 5");
        EXPECT_EQ(Child(output, "ManualStart"), nullptr);
        // Searching backwards from position 0 can match only at the start, so this tests the
        // prefix and leaves the format of the value open.
        EXPECT_EQ(TextOf(output, "Baseline").rfind("Baseline value ", 0), 0u);
        EXPECT_EQ(TextOf(output, "PulseRate").rfind("Pulse rate ", 0), 0u);
        EXPECT_EQ(Child(output, "StartDelay"), nullptr);
    }
    // With the frequency given as a period, the next description has a "PulseInterval" node in
    // place of "PulseRate".
    stimulator.SetFrequencyMode(FrequencyAdjuster::kPeriod);
    stimulator.SetKind(Stimulator::kIsolated);
    stimulator.SetPulseRepeatMode(Stimulator::kManualContinuous);
    stimulator.SetOn(false);
    stimulator.SetStartDelay(0.5);
    {
        ZXMLElement root;
        stimulator.Describe(&root);
        const ZXMLElement& output = Output(root);
        EXPECT_EQ(output.GetText(), "Iso Stim");
        EXPECT_EQ(TextOf(output, "OutputEnabled"), "Stimulator off");
        // An isolated stimulator has no baseline, although the pulse kind before it listed one
        // from the same object.
        EXPECT_EQ(Child(output, "Baseline"), nullptr);
        EXPECT_EQ(TextOf(output, "PulseInterval").rfind("Pulse interval ", 0), 0u);
        EXPECT_EQ(TextOf(output, "ManualStart"), "Manual start");
        // A manual mode appears twice: as a "ManualStart" node of its own and within the text of
        // the burst mode.
        EXPECT_EQ(TextOf(output, "BurstMode"), "Manual start, continuous");
        const std::string delay = TextOf(output, "StartDelay");
        EXPECT_EQ(delay.rfind("Delay ", 0), 0u);
        EXPECT_EQ(delay.substr(delay.size() - 2), " s");
    }
    stimulator.SetKind(Stimulator::kStep);
    stimulator.SetStepRepeatMode(Stimulator::kManualOnce);
    // The count is given as a fraction to exercise the rounding. The expected text rounds the
    // value read back, so it holds even if the setter adjusts it; 3.6 kept as it is would read as
    // 4 steps.
    stimulator.StepCount().SetValue(3.6, 0);
    {
        ZXMLElement root;
        stimulator.Describe(&root);
        const ZXMLElement& output = Output(root);
        EXPECT_EQ(output.GetText(), "Step Stim");
        EXPECT_EQ(TextOf(output, "BurstMode"), "Once only. " + std::to_string(std::lround(stimulator.StepCount().GetValue())) + " steps ");
        EXPECT_EQ(TextOf(output, "ManualStart"), "Manual start");
        // A step has a start value, an end value and two widths of its own, so it lists these
        // where other kinds have an amplitude.
        for (const char* name : {"StartValue", "EndValue", "StepWidth", "StepPulseWidth"})
            EXPECT_NE(Child(output, name), nullptr) << name;
        EXPECT_EQ(Child(output, "Amplitude"), nullptr);
    }
}

TEST_F(Describe, TheTriggerListsItsSourceStartStopAndMarker)
{
    struct Case {
        const char* label;
        // A plain function pointer is enough because none of the lambdas captures anything.
        void (*set)(TriggerSetup&);
        std::vector<std::pair<std::string, std::string>> nodes;
    };
    const Case cases[] = {
        {"new", [](TriggerSetup&) {}, {{"TriggerMode", "User trigger"}, {"TriggerStop", "Manual stop sampling"}}},
        {"channel",
         [](TriggerSetup& t) {
             // Source 1 is the user, and the channels follow it: 4 is shown as channel 3.
             t.source = 4;
             // Stored from zero, so 1 is shown as channel 2. Only this case sets a marker, and
             // only here is a "TriggerMarker" node expected.
             t.markerChannel = 1;
         },
         {{"TriggerMode", "Triggering from channel 3"},
          {"TriggerStart", "Start sampling at trigger"},
          {"TriggerStop", "Manual stop sampling"},
          {"TriggerMarker", "External trigger marker on channel 2"}}},
        {"external",
         [](TriggerSetup& t) {
             // Negative sources are external triggers, and -4 is shown as number 2.
             t.source = -4;
             t.startMode = TriggerSetup::kStartAfterTrigger;
             t.startTime = TriggerSetup::Duration(65);
             t.stopMode = TriggerSetup::kStopAfterTriggerEnds;
             t.stopTime = TriggerSetup::Duration(3600);
         },
         {{"TriggerMode", "Triggering from external trigger 2"},
          {"TriggerStart", "Start sampling " + Elapsed(65) +
                               " after trigger"},
          {"TriggerStop", "Stop sampling " + Elapsed(3600) +
                              " after trigger ends"}}},
        {"timer",
         [](TriggerSetup& t) {
             // Source 0 is the internal timer. Like the user trigger it has no "TriggerStart"
             // node, since the start mode is listed only for channels and external triggers.
             t.source = 0;
             t.timerPeriod = TriggerSetup::Duration(5);
             t.cycleCount = 2;
             // The cycle count is shown only when the limit is on. Without it, as in the next
             // case, the text says that cycling goes on until stopped manually.
             t.LimitCycles = true;
             t.stopMode = TriggerSetup::kStopAfterStart;
             t.stopTime = TriggerSetup::Duration(2);
         },
         {{"TriggerMode", "Internal trigger timer period " +
                              Elapsed(5) + ". Cycle for 2 cycles"},
          {"TriggerStop", "Stop sampling after " + Elapsed(2)}}},
        {"endless timer",
         [](TriggerSetup& t) { t.source = 0; },
         {{"TriggerMode", "Internal trigger timer period " +
                              Elapsed(0) + ". Cycle until stopped manually"},
          {"TriggerStop", "Manual stop sampling"}}},
        {"external without an input",
         [](TriggerSetup& t) {
             t.source = -1;
             // An external source on a set-up without an external trigger is described as the user
             // trigger, whatever the stored source says.
             t.HasExternalTrigger = false;
         },
         {{"TriggerMode", "User trigger"}, {"TriggerStop", "Manual stop sampling"}}},
        {"user only",
         [](TriggerSetup& t) {
             t.source = 3;
             // This flag outranks the source: a channel is chosen, but the description still names
             // the user trigger.
             t.UserTriggerOnly = true;
         },
         {{"TriggerMode", "User trigger"}, {"TriggerStop", "Manual stop sampling"}}},
    };
    for (const Case& c : cases) {
        TriggerSetup setup;
        c.set(setup);
        ZXMLElement root;
        EXPECT_TRUE(setup.Describe(&root));
        const ZXMLElement& branch = Trigger(root);
        // Names and texts are collected in order and compared as one list, so an extra, missing or
        // misplaced node fails the case as a wrong text does.
        std::vector<std::pair<std::string, std::string>> nodes;
        for (const ZXMLElement* child : branch.GetChildren())
            nodes.emplace_back(child->GetName(), child->GetText());
        EXPECT_EQ(nodes, c.nodes) << c.label;
    }
    // One cycle is a cycle.
    TriggerSetup once;
    once.source = 0;
    // The cycle count is left at its default of 1, which the limit brings into the text.
    once.LimitCycles = true;
    ZXMLElement root;
    once.Describe(&root);
    const std::string mode = TextOf(Trigger(root), "TriggerMode");
    // "for 1 cycle" is exactly 11 characters long. With a plural the last 11 would be "or 1
    // cycles", so the comparison catches a stray "s".
    EXPECT_EQ(mode.substr(mode.size() - 11), "for 1 cycle");
}

} // namespace
