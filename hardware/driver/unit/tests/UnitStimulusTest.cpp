// A stimulus through a whole run of a connected unit on the simulator: the stimulator's
// settings reach output 0 as option records in a batch, the run's set-up programs the pulse
// source and starts it with the inputs, a burst and a batch during the run play it again,
// and the stop puts the output back to rest.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "hardware/driver/model/DXChannel.h"
#include "hardware/driver/outputs/Outputs.h"
#include "hardware/driver/sampling/DataHandler.h"
#include "hardware/driver/signalpath/InSampler.h"
#include "hardware/driver/testing/CaughtBootLog.h"
#include "hardware/driver/testing/FakeDriverClock.h"
#include "hardware/driver/testing/SimulatedDravex.h"
#include "hardware/driver/trigger/TriggerCallback.h"
#include "hardware/driver/unit/DXGlobalsS.h"
#include "hardware/unit/QuickSetCode.h"
#include "hardware/unit/SError.h"

namespace {

uint32_t StimulusBoxId(uint16_t number) { return 0x12350000u | number; }

// What a run's requests to the unit are about.
struct Sent {
    std::string classCode;
    uint16_t selector;
    std::vector<int64_t> values;
    bool operator==(const Sent&) const = default;
};

void PrintTo(const Sent& sent, std::ostream* out)
{
    *out << sent.classCode << " " << sent.selector << " " << ::testing::PrintToString(sent.values);
}

HWND Window() { return reinterpret_cast<HWND>(0x10); }
// The requests of the outputs, their sources and the samplers' starts and stops.
constexpr uint16_t kStimulusSelectors[] = {2305, 2350, 2304, 2500, 2501, 2502, 2503, 2901, 2902,
                                           2903, 2904, 2905, 3150, 3200, 3201, 3202, 3210, 3211};

// Sweeps of 50 ms on a channel's level: the span a staircase's steps are laid over.
class SweepTrigger final : public TriggerCallback {
public:
    int32_t GetSource() override { return 2; }
    double GetSamplePeriodSeconds() override { return 0.05; }
    int64_t GetDurationTicks() override { return 50; }
};

class UnitStimulus : public testing::Test {
protected:
    void SetUp() override
    {
        m_previousBox = Kel::SetAppMessageBox([](const Kel::MessageBoxCall&) { return 0; });
        DXGlobalsS::Startup startup;
        startup.updater = &dravex.Updater();
        startup.boxIds = &StimulusBoxId;
        unit = std::make_unique<DXGlobalsS>(dravex.Link(), Kel::String(u"Sim Dravex"), nullptr, startup);
        // The run records channel 1 at 1 kHz; its thread is the test's.
        DXInChannel* channel = unit->GetInChannel(0);
        channel->ApplyOption(QuickSetCode(QuickSetCode::SpeedIndex, 0, 12u), nullptr);
        channel->SetRecording(true);
        unit->Handler().SetThreadStarter([](DataHandler&) { return true; });
    }
    void TearDown() override
    {
        unit.reset();
        Kel::SetAppMessageBox(m_previousBox);
    }

    // Pulses at 20 Hz, 1 ms wide, 3200 counts high on a base of 100, running freely, as the
    // stimulator sends them at the output's 20,000 samples/s.
    void SendPulses(bool on, uint32_t onSamples = 20)
    {
        DXOutput& output = *unit->GetOutput(0);
        unit->BeginStimulusBatch();
        output.SetEnabled(on);
        unit->SetStimulatorOn(on);
        const QuickSetCode records[] = {
            {QuickSetCode::StimRunMode, QuickSetCode::Physical, 2},
            {QuickSetCode::StimTrigMode, QuickSetCode::Physical, 0},
            {QuickSetCode::StimBaseLevel, QuickSetCode::Physical, 100},
            {QuickSetCode::StimAmplitude, QuickSetCode::Physical, 3200},
            QuickSetCode::FromFloat(QuickSetCode::StimPulseRate, 0, 20.0f),
            {QuickSetCode::StimPulseCycleSamples, QuickSetCode::Physical, 1000},
            {QuickSetCode::StimPulseOnSamples, QuickSetCode::Physical, onSamples},
            {QuickSetCode::StimPulseCount, 0, 1},
        };
        for (const QuickSetCode& record : records)
            EXPECT_EQ(output.ApplyOption(record, nullptr), OptionsContainer::kApplied) << record.Code();
        unit->EndStimulusBatch();
    }

    std::vector<Sent> SentSinceClear() const
    {
        std::vector<Sent> sent;
        for (const SimulatedNodes::Request& request : dravex.nodes->Log())
            for (uint16_t selector : kStimulusSelectors)
                if (request.selector == selector)
                    sent.push_back({request.classCode, request.selector, request.values});
        return sent;
    }

    bool Start()
    {
        Kel::String text;
        return unit->PrepareUnitSampling(0, Window(), text) == 1 && unit->StartSampling(0, text) == 1;
    }

    FakeDriverClock m_clock;
    BootLogCatcher m_bootLog;
    SweepTrigger sweeps;
    SimulatedDravex dravex;
    std::unique_ptr<DXGlobalsS> unit;
    Kel::AppMessageBoxFunction m_previousBox;
};

TEST_F(UnitStimulus, AnEnabledPulseOutputIsProgrammedStartedWithTheInputsReplayedAndPutBackToRest)
{
    SendPulses(true);
    EXPECT_TRUE(unit->StimulatorOn());
    EXPECT_EQ(unit->Path().outputs[0]->Enabled(), 1);
    ASSERT_TRUE(unit->Path().outputs[0]->HasSource());
    const uint16_t source = unit->Path().outputs[0]->GetSourceId();

    dravex.nodes->ClearLog();
    ASSERT_TRUE(Start()) << unit->ErrorText().ToU16String().size();
    // The source's programme in its order, its stream and the second output's opposite
    // installed (words: output number, kind byte, then the source or the output index and
    // value), the output rate, then one start of inputs and outputs together.
    const std::vector<Sent> started = {
        {"TPul", 2903, {980}},
        {"TPul", 2901, {20}},
        {"TPul", 2904, {3200}},
        {"TPul", 2902, {100}},
        {"TPul", 2905, {0}},
        {"TOwS", 2502, {1, 0x100, source}},
        {"TOwS", 2502, {2, 0x200, 1, 0x100}},
        {"TOwS", 2501, {50, 2, 1, 2}},
        {"TInS", 2350, {0, 1, 1}},
    };
    EXPECT_EQ(SentSinceClear(), started);

    // A burst plays the outputs again; nothing of the programme changed, so none is sent.
    dravex.nodes->ClearLog();
    EXPECT_EQ(unit->GetOutput(0)->ApplyOption(QuickSetCode(QuickSetCode::StimTriggerBurst, 0, 1), nullptr),
              OptionsContainer::kApplied);
    EXPECT_EQ(SentSinceClear(), (std::vector<Sent>{{"TOwS", 2503, {0, 2, 1, 2}}}));

    // A batch during the run: the amplitude goes at once, the re-arm of the new trigger
    // mode waits for the end of the batch and is done once.
    dravex.nodes->ClearLog();
    unit->BeginStimulusBatch();
    unit->GetOutput(0)->ApplyOption(QuickSetCode(QuickSetCode::StimAmplitude, QuickSetCode::Physical, 1600), nullptr);
    unit->GetOutput(0)->ApplyOption(QuickSetCode(QuickSetCode::StimTrigMode, QuickSetCode::Physical, 2), nullptr);
    EXPECT_EQ(SentSinceClear(), (std::vector<Sent>{{"TPul", 2904, {1600}}}));
    unit->EndStimulusBatch();
    EXPECT_EQ(SentSinceClear(), (std::vector<Sent>{{"TPul", 2904, {1600}}, {"TOwS", 2503, {1000, 2, 1, 2}}}));

    // The stop: output 1 back to its base (output 2 the opposite), then both samplers stop;
    // the resets of the signal path after it put the same rest values again.
    dravex.nodes->ClearLog();
    Kel::String text;
    EXPECT_TRUE(unit->StopUnitSampling(text));
    const std::vector<Sent> rest = {{"TStO", 2500, {100, 1, 1}}, {"TStO", 2500, {-100, 1, 2}}};
    std::vector<Sent> stopped = rest;
    stopped.push_back({"TInS", 2305, {0, 1, 1}});
    stopped.push_back({"TOwS", 2305, {1000, 2, 1, 2}});
    const std::vector<Sent> sent = SentSinceClear();
    ASSERT_GE(sent.size(), stopped.size());
    EXPECT_EQ(std::vector<Sent>(sent.begin(), sent.begin() + 4), stopped);
    for (size_t i = 4; i < sent.size(); ++i)
        EXPECT_EQ(sent[i], rest[(i - 4) % 2]) << i;
}

TEST_F(UnitStimulus, AStimulatorThatIsOffLeavesItsOutputUnprogrammedAndTheInputsStartAlone)
{
    SendPulses(false);
    EXPECT_FALSE(unit->StimulatorOn());
    dravex.nodes->ClearLog();
    ASSERT_TRUE(Start());
    std::vector<uint16_t> selectors;
    for (const Sent& sent : SentSinceClear())
        selectors.push_back(sent.selector);
    EXPECT_EQ(selectors, (std::vector<uint16_t>{2502, 2502, 2501, 2304}));
}

TEST_F(UnitStimulus, PulsesThatFillTheirCycleRefuseTheRunWithTheirError)
{
    SendPulses(true, 1000);
    dravex.nodes->ClearLog();
    Kel::String text;
    EXPECT_EQ(unit->PrepareUnitSampling(0, Window(), text), 0);
    EXPECT_EQ(unit->StoredError().code, SError::BadPulseWidth);
    EXPECT_FALSE(text.IsEmpty());
    for (const Sent& sent : SentSinceClear())
        EXPECT_TRUE(sent.selector != 2502 && sent.selector != 2350 && sent.selector != 2304) << sent.selector;
}

// A staircase of four steps of 10 ms from 0 to 400 counts, once per sweep.
TEST_F(UnitStimulus, AStaircaseIsLaidOverTheSweepAndRefusedWithoutOne)
{
    DXOutput& output = *unit->GetOutput(0);
    unit->BeginStimulusBatch();
    output.SetEnabled(true);
    const QuickSetCode records[] = {
        {QuickSetCode::StimRunMode, QuickSetCode::Physical, 1},
        {QuickSetCode::StimStartLevel, QuickSetCode::Physical, 0},
        {QuickSetCode::StimEndLevel, QuickSetCode::Physical, 400},
        {QuickSetCode::StimStepCount, QuickSetCode::Physical, 4},
        {QuickSetCode::StimStepWidth, QuickSetCode::Physical, 10000},
        QuickSetCode::FromFloat(QuickSetCode::StimStepPulseTime, QuickSetCode::Physical, 0.002f),
        {QuickSetCode::StimTrigMode, QuickSetCode::Physical, 2},
    };
    for (const QuickSetCode& record : records)
        EXPECT_EQ(output.ApplyOption(record, nullptr), OptionsContainer::kApplied) << record.Code();
    unit->EndStimulusBatch();

    // A free run has no sweep to lay the steps over: the run is refused, nothing installed.
    dravex.nodes->ClearLog();
    Kel::String text;
    EXPECT_EQ(unit->PrepareUnitSampling(0, Window(), text), 0);
    EXPECT_EQ(unit->StoredError().code, SError::StimSetupError);
    for (const Sent& sent : SentSinceClear())
        EXPECT_TRUE(sent.selector != 2502 && sent.selector < 3150) << sent.selector;

    unit->SetTrigger(&sweeps);
    dravex.nodes->ClearLog();
    ASSERT_TRUE(Start());
    const uint16_t source = unit->Path().outputs[0]->GetSourceId();
    const std::vector<Sent> started = {
        {"TPRm", 3150, {1000}},
        {"TPRm", 3200, {200}},
        {"TPRm", 3210, {40}},
        {"TPRm", 3211, {800}},
        {"TPRm", 3202, {0}},
        {"TPRm", 3201, {100 * 65535}},
        {"TPRm", 2902, {0}},
        {"TOwS", 2502, {1, 0x100, source}},
        {"TOwS", 2502, {2, 0x200, 1, 0x100}},
        {"TOwS", 2501, {50, 2, 1, 2}},
        {"TInS", 2350, {0, 1, 1}},
    };
    EXPECT_EQ(SentSinceClear(), started);
    // The outputs play the staircase's 800 samples with the inputs.
    EXPECT_EQ(unit->Path().inSampler->OutputSampleList().Value(), 800);
    dravex.nodes->ClearLog();
    EXPECT_TRUE(unit->StopUnitSampling(text));
    const std::vector<Sent> sent = SentSinceClear();
    ASSERT_GE(sent.size(), 2u);
    EXPECT_EQ(sent[0], (Sent{"TStO", 2500, {0, 1, 1}}));
    unit->SetTrigger(nullptr);
}

} // namespace
