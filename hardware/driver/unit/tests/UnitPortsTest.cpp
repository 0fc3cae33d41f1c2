// The inputs, outputs and channels of a connected unit: where an option goes (front end, pod,
// node), the older filter codes, low-pass corners, output ranges and switch, and the rules of
// the input channels, against a whole unit on the simulator.
#include "hardware/driver/unit/UnitPorts.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/errors/Errors.h"
#include "base/zxml/ZXML.h"
#include "hardware/driver/live/TVRingBuffer.h"
#include "hardware/driver/outputs/Outputs.h"
#include "hardware/driver/signalpath/DataStreamTransfer.h"
#include "hardware/driver/signalpath/Inputs.h"
#include "hardware/driver/testing/CaughtBootLog.h"
#include "hardware/driver/testing/FakeDriverClock.h"
#include "hardware/driver/testing/SimulatedDravex.h"
#include "hardware/driver/testing/SimulatedNodes.h"
#include "hardware/driver/unit/DXGlobalsS.h"
#include "hardware/frontends/FrontEnd.h"
#include "hardware/frontends/FrontEndDialogs.h"
#include "hardware/unit/Pod.h"
#include "hardware/unit/QuickSetCode.h"
#include "hardware/unit/QuickSetCodes.h"

namespace {

// The number fills the low 16 bits under a fixed upper half, so number 5 gives 0x43210005 and no
// two numbers share an id. The fixture hands this function to the unit as its source of box ids.
uint32_t PortsBoxId(uint16_t number) { return 0x43210000u | number; }

// Who saw which record, in order.
struct Seen {
    // The label names the call as well as the object: "front end maximum", "pod step" and "pod
    // dialog" keep questions apart from options applied.
    std::string who;
    int32_t code;
    // Stays 0 in entries for questions, preparation and dialogs, where there is no value to
    // record.
    double value;
};
using SeenLog = std::vector<Seen>;

// A front end that logs what reaches it and answers as told (0 otherwise).
class LoggingFrontEnd : public FrontEnd {
public:
    // The log is held by reference and shared with the pod, which is what makes the order between
    // the two visible. It must outlive this object, so the fixture declares it first.
    LoggingFrontEnd(DXGlobal* unit, const Kel::String& name, SeenLog& log) : FrontEnd(unit, 3, name), m_log(log) {}

    // Logs before looking up the answer, so a record that is passed on still leaves an entry. With
    // no entry in the map the answer is kNotHandled, which lets the input go on to the pod and
    // then to its node.
    int ApplyOption(const QuickSetCode& record, IQuickSetCodeSet*) override
    {
        m_log.push_back({"front end", record.Code(), record.GetValue()});
        const auto answer = answers.find(record.Code());
        return answer == answers.end() ? kNotHandled : answer->second;
    }
    bool GetOption(QuickSetCode&) override { return false; }
    uint8_t GetKindCode() override { return 1; }
    DXHardware* GetHardware() override { return nullptr; }
    DXHardware* GetInputOrOutput() override { return nullptr; }
    bool IsInput() override { return true; }
    bool PrepareForSampling(Kel::String&) override { return true; }
    // The question is logged even when the answer is false, so a test can tell "asked and did not
    // know" from "not asked".
    bool GetOptionMaximum(QuickSetCode& record) override
    {
        m_log.push_back({"front end maximum", record.Code(), 0});
        const auto found = maxima.find(record.Code());
        if (found == maxima.end())
            return false;
        // The whole record is replaced: the code stays, but the caller's flags give way to 0x20.
        // On the false path above, the record is left untouched.
        record = QuickSetCode::FromFloat(record.Code(), 0x20, found->second);
        return true;
    }
    bool CanZero() override { return yes[0]; }
    bool CanRestoreBaseline() override { return yes[1]; }
    bool HasPendingChange() override { return yes[2]; }
    bool GetAuxiliaryFlag() override { return yes[3]; }
    // Sets the inherited error code directly, so a test can raise and clear the condition behind
    // NeedsAttention without a real fault.
    void SetError(int32_t code) { errorCode = code; }

    std::map<int32_t, int> answers;
    std::map<int32_t, float> maxima;
    // What the four questions answer, in the order above.
    std::array<bool, 4> yes{};

private:
    SeenLog& m_log;
};

// The pod's counterpart of the logging front end. Left as constructed, it passes every option on,
// answers no to the four questions and is ready to sample.
class LoggingPod final : public Pod {
public:
    explicit LoggingPod(SeenLog& log) : m_log(log) {}

    int ApplyOption(const QuickSetCode& record, IQuickSetCodeSet*) override
    {
        m_log.push_back({"pod", record.Code(), record.GetValue()});
        const auto answer = answers.find(record.Code());
        return answer == answers.end() ? kNotHandled : answer->second;
    }
    bool GetOption(QuickSetCode&) override { return false; }
    bool IsIdentified() override { return true; }
    bool IsPresent() override { return true; }
    int32_t Slot() const override { return 4; }
    int32_t InputNumber() const override { return 0; }
    // The text is written whatever the result, so it means something only when prepareResult is 0,
    // the refusal.
    int PrepareForSampling(Kel::String& text) override
    {
        m_log.push_back({"pod prepares", 0, 0});
        text = Kel::String(u"pod not ready");
        return prepareResult;
    }

    TDialog* CreateSettingsDialog(TWindow*, InputDialogContext*) override
    {
        m_log.push_back({"pod dialog", 0, 0});
        return dialog;
    }
    // Every code asked about is logged, but just the gain has a step. Only the value is changed
    // here; code and flags stay as the caller set them, unlike the front end's maximum.
    bool GetOptionStep(QuickSetCode& record) override
    {
        m_log.push_back({"pod step", record.Code(), 0});
        if (record.Code() != QuickSetCode::PhysicalGainIndex)
            return false;
        record.value = 1;
        return true;
    }
    bool CanZero() override { return yes[0]; }
    bool CanRestoreBaseline() override { return yes[1]; }
    bool HasPendingChange() override { return yes[2]; }
    bool GetAuxiliaryFlag() override { return yes[3]; }

    std::map<int32_t, int> answers;
    // Indexed like the front end's array: zero, baseline, pending change, auxiliary flag. The test
    // of the four questions relies on both using the same order.
    std::array<bool, 4> yes{};
    int prepareResult = 1;
    // Handed back as it is and not owned here, so a test may store any address that it merely
    // wants to recognise.
    TDialog* dialog = nullptr;

private:
    SeenLog& m_log;
};

// Member order matters: the clock and the boot log catcher are built before the unit and destroyed
// after it, and the log outlives the front end and pod that refer to it.
class UnitPorts : public testing::Test {
protected:
    void SetUp() override
    {
        // Answers every application message box with 0 so that none can hold up a test. The
        // previous function is kept because this setting outlasts the fixture.
        m_previousBox = Kel::SetAppMessageBox([](const Kel::MessageBoxCall&) { return 0; });
        SimulatedDravex::Profile profile = SimulatedDravex::FourInputs();
        // 20,000 ns is 20 µs, or 50,000 samples a second. The channel speed test depends on it:
        // 40k needs 25 µs and so still fits.
        profile.minimumIntervalNs = 20000;
        // The second input has neither AC coupling nor single-ended inputs.
        profile.connectionBytes[1] = 2;
        // The simulator comes before the unit, which needs both its updater and its link at
        // construction.
        m_dravex = std::make_unique<SimulatedDravex>(profile);
        DXGlobalsS::Startup startup;
        startup.updater = &m_dravex->Updater();
        startup.boxIds = &PortsBoxId;
        m_unit = std::make_unique<DXGlobalsS>(m_dravex->Link(), Kel::String(u"Sim Dravex"), nullptr, startup);
        // The single ampersand marks an accelerator and the doubled one stands for a literal
        // ampersand; the display name test needs both. The front end takes the unit's pointer, so
        // the unit must exist by now.
        m_frontEnd = std::make_unique<LoggingFrontEnd>(m_unit.get(), Kel::String(u"&Pressure && Flow"), m_log);
        m_pod = std::make_unique<LoggingPod>(m_log);
    }
    void TearDown() override
    {
        // The unit goes before the simulator whose link it was given. The front end and pod are
        // still alive here, so the plain pointers an input received in Attach stay valid while the
        // unit is destroyed.
        m_unit.reset();
        m_dravex.reset();
        // Restored last, so a message box raised while the unit shuts down still reaches the
        // silent function.
        Kel::SetAppMessageBox(m_previousBox);
    }

    DXInputS& Input0() { return *m_unit->InputS(0); }
    // Holds only while the node of input 0 is a DiffAmp, as in the profile chosen in SetUp.
    DiffAmp& Amplifier0() { return *dynamic_cast<DiffAmp*>(Input0().Node()); }
    // Kept out of SetUp so that tests can first check what an input does alone. Ownership stays
    // with the fixture, and calling it again just sets the same pointers.
    void Attach()
    {
        Input0().SetFrontEnd(0, m_frontEnd.get());
        Input0().SetPod(m_pod.get());
    }
    // Reduces the log to its labels, so a test can compare the order of calls without spelling out
    // codes and values.
    std::vector<std::string> Who() const
    {
        std::vector<std::string> who;
        for (const Seen& seen : m_log)
            who.push_back(seen.who);
        return who;
    }

    FakeDriverClock m_clock;
    BootLogCatcher m_bootLog;
    Kel::AppMessageBoxFunction m_previousBox;
    std::unique_ptr<SimulatedDravex> m_dravex;
    std::unique_ptr<DXGlobalsS> m_unit;
    SeenLog m_log;
    std::unique_ptr<LoggingFrontEnd> m_frontEnd;
    std::unique_ptr<LoggingPod> m_pod;
};

// The 0x20 flag goes with records whose value is a float; the gain, speed and mode records in
// these tests carry integers and other flags.
QuickSetCode LowPass(float hertz) { return QuickSetCode::FromFloat(QuickSetCode::InputLowPassKnee, 0x20, hertz); }

// Each stage silences one more receiver. An answer other than kNotHandled must come back unchanged
// and end the chain, and the amplifier's requested corner shows whether the record got as far as
// the node.
TEST_F(UnitPorts, AnOptionGoesToTheFrontEndThenThePodThenTheNode)
{
    Attach();
    const double before = Amplifier0().RequestedLowPass();

    m_frontEnd->answers[QuickSetCode::InputLowPassKnee] = OptionsContainer::kApplied;
    EXPECT_EQ(Input0().ApplyOption(LowPass(100), nullptr), OptionsContainer::kApplied);
    EXPECT_EQ(Who(), (std::vector<std::string>{"front end"}));
    EXPECT_EQ(Amplifier0().RequestedLowPass(), before);

    // Emptied before each stage, or the labels of the previous call would be compared too.
    m_log.clear();
    m_frontEnd->answers.clear();
    m_pod->answers[QuickSetCode::InputLowPassKnee] = OptionsContainer::kOtherValueOrRefused;
    // A refusal ends the chain just as success does: the node must not apply a value the pod has
    // turned down.
    EXPECT_EQ(Input0().ApplyOption(LowPass(100), nullptr), OptionsContainer::kOtherValueOrRefused);
    EXPECT_EQ(Who(), (std::vector<std::string>{"front end", "pod"}));
    EXPECT_EQ(Amplifier0().RequestedLowPass(), before);

    m_log.clear();
    m_pod->answers.clear();
    EXPECT_EQ(Input0().ApplyOption(LowPass(100), nullptr), OptionsContainer::kApplied);
    EXPECT_EQ(Who(), (std::vector<std::string>{"front end", "pod"}));
    EXPECT_DOUBLE_EQ(Amplifier0().RequestedLowPass(), 100);

    // A record for the amplifier alone skips both.
    m_log.clear();
    QuickSetCode ampOnly = LowPass(50);
    // The flag is added to those already there, so the record still reads as a float of 50 Hz.
    ampOnly.flags |= QuickSetCode::AmpOnly;
    Input0().ApplyOption(ampOnly, nullptr);
    EXPECT_TRUE(m_log.empty());
    EXPECT_DOUBLE_EQ(Amplifier0().RequestedLowPass(), 50);
    EXPECT_GT(m_unit->GetOptionTiming().count, 0);
}

// The front end logs what it is handed, so the first log entry shows the record after translation.
// It leaves the record unhandled, which lets the input's own answer come back.
TEST_F(UnitPorts, OlderFilterCodesBecomeKneesAndAValuePastTheTableTurnsTheFilterOff)
{
    Attach();
    struct Case {
        int32_t code;
        int64_t value;
        int32_t knee;
        // Here -1 means the filter is off. The last case expects 0 instead, so the two must not be
        // treated as one value.
        double hertz;
        // A negative value also turns the filter off but answers 0, while one past the table, such
        // as 16 for the high pass or 23 for the low pass, answers 3.
        int result;
    };
    const Case cases[] = {
        {QuickSetCode::HighPass, 11, QuickSetCode::InputHighPassKnee, 0.15, 0},
        {QuickSetCode::HighPass, -3, QuickSetCode::InputHighPassKnee, -1, 0},
        {QuickSetCode::HighPass, 16, QuickSetCode::InputHighPassKnee, -1, 3},
        {QuickSetCode::RemovedLowPass, 9, QuickSetCode::InputLowPassKnee, 250, 0},
        {QuickSetCode::RemovedLowPass, -3, QuickSetCode::InputLowPassKnee, -1, 0},
        {QuickSetCode::RemovedLowPass, 23, QuickSetCode::InputLowPassKnee, -1, 3},
        {QuickSetCode::RemovedInputLowPass, 1, QuickSetCode::InputLowPassKnee, 50, 0},
        {QuickSetCode::RemovedInputLowPass, 0, QuickSetCode::InputLowPassKnee, 0, 0},
    };
    for (const Case& c : cases) {
        m_log.clear();
        // The cast turns -3 into 4294967293, and the input must still answer it as a negative
        // value and not as one past the table.
        EXPECT_EQ(Input0().ApplyOption(QuickSetCode(c.code, 0, static_cast<uint32_t>(c.value)), nullptr), c.result)
            << c.code << " " << c.value;
        // Must stop the test here, because front() on an empty vector is undefined.
        ASSERT_FALSE(m_log.empty());
        EXPECT_EQ(m_log.front().code, c.knee) << c.code << " " << c.value;
        // The knee travels as a float, which cannot hold 0.15 exactly, hence the tolerance.
        EXPECT_NEAR(m_log.front().value, c.hertz, 1e-6) << c.code << " " << c.value;
    }
}

TEST_F(UnitPorts, ALowPassTheUnitLacksSnapsToTheNextCornerBelow)
{
    // The simulated unit is not an "MC68340" one.
    EXPECT_EQ(Input0().ApplyOption(LowPass(300), nullptr), OptionsContainer::kOtherValueOrRefused);
    // 300 Hz goes down to 200 and not up to a higher corner, and the answer tells the caller that
    // another value was taken.
    EXPECT_DOUBLE_EQ(Amplifier0().RequestedLowPass(), 200);
    // Half a hertz lies under the lowest corner, so there is nothing to snap down to and the
    // request ends as a negative value, filter off.
    EXPECT_EQ(Input0().ApplyOption(LowPass(0.5f), nullptr), OptionsContainer::kOtherValueOrRefused);
    EXPECT_LT(Amplifier0().RequestedLowPass(), 0);
    const OptionLabelList* corners = Input0().FindOption(QuickSetCode::InputLowPassKnee);
    ASSERT_NE(corners, nullptr);
    EXPECT_GT(corners->Count(), 1);
    const OptionLabelList* gains = Input0().FindOption(QuickSetCode::PhysicalGainIndex);
    ASSERT_NE(gains, nullptr);
    EXPECT_FALSE((*gains)[0].label.IsEmpty());
}

TEST_F(UnitPorts, NamesComeFromTheFrontEndWithoutItsAccelerators)
{
    // The name counts from one, so input 0 is "Input 1". Without a front end, the display name
    // falls back to a fixed text that has its own accelerator.
    EXPECT_EQ(Input0().GetName().ToU16String(), u"Input 1");
    EXPECT_EQ(Input0().GetDisplayName(true).ToU16String(), u"&Input Amplifier");
    Attach();
    // Passing false drops the single ampersand but keeps the doubled one, which is part of the
    // name and not an accelerator.
    EXPECT_EQ(Input0().GetDisplayName(false).ToU16String(), u"Pressure && Flow");
    EXPECT_EQ(Input0().GetDisplayName(true).ToU16String(), u"&Pressure && Flow");
    // The second front end is the active one only when chosen.
    Input0().UseSecondFrontEnd(true);
    // The second slot is empty, and the input must say so and not fall back to the first front
    // end.
    EXPECT_EQ(Input0().GetFrontEnd(), nullptr);
    // Starts at 7 so that the 0 read back must have been written by the input. That 0 is the value
    // reported while the second front end is in use.
    QuickSetCode choice(QuickSetCode::SelectFrontEnd, 0, 7);
    EXPECT_TRUE(Input0().GetOption(choice));
    EXPECT_EQ(choice.IntValue(), 0);
}

TEST_F(UnitPorts, ThePodPreparesBeforeTheFrontEndAndItsRefusalStopsTheRun)
{
    Attach();
    m_pod->prepareResult = 0;
    Kel::String text;
    EXPECT_EQ(Input0().PrepareForSampling(text), 0);
    // The text is the pod's own, passed through unchanged for the caller to show.
    EXPECT_EQ(text.ToU16String(), u"pod not ready");
    m_pod->prepareResult = 1;
    EXPECT_EQ(Input0().PrepareForSampling(text), 1);
    // Without a pod attached, the has-pod flag alone answers kind 0.
    DXInputS& second = *m_unit->InputS(1);
    EXPECT_FALSE(second.HasCapability(0));
    second.SetHasPod(true);
    EXPECT_TRUE(second.HasCapability(0));
}

TEST_F(UnitPorts, LimitsComeFromTheFrontEndThenThePodThenTheUnitsLowPassCorners)
{
    // Alone, an input knows only the highest low-pass corner of its unit.
    QuickSetCode highest(QuickSetCode::InputLowPassKnee, 0x20, 0);
    ASSERT_TRUE(Input0().GetOptionMaximum(highest));
    const OptionLabelList* corners = Input0().FindOption(QuickSetCode::InputLowPassKnee);
    ASSERT_NE(corners, nullptr);
    // Entry 0 is left out, and entries with another code are skipped because their values are not
    // corners in hertz.
    for (int32_t i = 1; i < corners->Count(); ++i) {
        if ((*corners)[i].record.Code() == QuickSetCode::InputLowPassKnee) {
            EXPECT_LE((*corners)[i].record.GetValue(), highest.GetValue());
        }
    }
    // Rules out a maximum that is really the "off" value, which would be zero or negative.
    EXPECT_GT(highest.GetValue(), 0);
    QuickSetCode other(QuickSetCode::PhysicalGainIndex, 10, 0);
    EXPECT_FALSE(Input0().GetOptionMaximum(other));
    EXPECT_FALSE(Input0().GetOptionStep(other));
    EXPECT_FALSE(Input0().GetOptionMinimum(highest));

    Attach();
    m_frontEnd->maxima[QuickSetCode::InputLowPassKnee] = 123;
    QuickSetCode knee(QuickSetCode::InputLowPassKnee, 0x20, 0);
    ASSERT_TRUE(Input0().GetOptionMaximum(knee));
    EXPECT_DOUBLE_EQ(knee.GetValue(), 123);
    // The front end does not know the gain's step; the pod does.
    ASSERT_TRUE(Input0().GetOptionStep(other));
    // The record held 0 when it was passed in, so the 1 comes from the pod.
    EXPECT_EQ(other.value, 1u);
    EXPECT_EQ(Who(), (std::vector<std::string>{"front end maximum", "pod step"}));
    // A front end asking its port for the port's own limit (AmpOnly) gets the unit's corner
    // and is not asked again.
    m_log.clear();
    QuickSetCode portOnly(QuickSetCode::InputLowPassKnee, 0x20 | QuickSetCode::AmpOnly, 0);
    ASSERT_TRUE(Input0().GetOptionMaximum(portOnly));
    EXPECT_DOUBLE_EQ(portOnly.GetValue(), highest.GetValue());
    // An output offers no such maximum, even for a record that an input has just answered.
    EXPECT_FALSE(m_unit->OutputS(0)->GetOptionMaximum(portOnly));
    EXPECT_TRUE(m_log.empty());
}

// With front end and pod each set to yes in turn, the expected result is an "or" of the two. The
// steps leave just one yes standing at a time, so neither can hide the other.
TEST_F(UnitPorts, EachQuestionIsTheFrontEndsOrThePods)
{
    using Question = bool (DXHardware::*)();
    // The order must match the indexes of the two yes arrays. The calls go through base class
    // member pointers, and virtual dispatch still reaches the overrides.
    const Question questions[] = {&DXHardware::CanZero, &DXHardware::CanRestoreBaseline,
                                  &DXHardware::HasPendingChange, &DXHardware::GetAuxiliaryFlag};
    DXHardware& input = Input0();
    for (size_t q = 0; q < std::size(questions); ++q) {
        // On the first pass nothing is attached yet; on later passes both are attached and must
        // have been set back to no.
        EXPECT_FALSE((input.*questions[q])()) << q;
        Attach();
        EXPECT_FALSE((input.*questions[q])()) << q;
        m_pod->yes[q] = true;
        EXPECT_TRUE((input.*questions[q])()) << q;
        m_pod->yes[q] = false;
        m_frontEnd->yes[q] = true;
        EXPECT_TRUE((input.*questions[q])()) << q;
        // Only the active front end is asked.
        input.UseSecondFrontEnd(true);
        // The first front end still says yes here, but the second slot is active and empty and the
        // pod says no.
        EXPECT_FALSE((input.*questions[q])()) << q;
        input.UseSecondFrontEnd(false);
        m_frontEnd->yes[q] = false;
    }
    // The user's attention: a front end with an error to show.
    EXPECT_FALSE(input.NeedsAttention());
    m_frontEnd->SetError(3);
    EXPECT_TRUE(input.NeedsAttention());
    m_frontEnd->SetError(0);
}

TEST_F(UnitPorts, TheConditionerIsTheFrontEndElseThePod)
{
    EXPECT_EQ(Input0().GetConditioner(), nullptr);
    // Attached in the opposite order to Attach, so that the stage with a pod alone can be seen
    // before the front end takes over.
    Input0().SetPod(m_pod.get());
    EXPECT_EQ(Input0().GetConditioner(), m_pod.get());
    Input0().SetFrontEnd(0, m_frontEnd.get());
    EXPECT_EQ(Input0().GetConditioner(), static_cast<OptionsContainer*>(m_frontEnd.get()));
    DXOutputS& output = *m_unit->OutputS(0);
    output.SetFrontEnd(0, m_frontEnd.get());
    // An output reports no conditioner even with a front end set, so this rule belongs to inputs.
    EXPECT_EQ(output.GetConditioner(), nullptr);
}

TEST_F(UnitPorts, TheAmplifierAnswersItsCouplingCapabilities)
{
    // 7: AC coupling available; 8: single-ended capable.
    EXPECT_TRUE(Input0().HasCapability(7));
    EXPECT_TRUE(Input0().HasCapability(8));
    DXInputS& second = *m_unit->InputS(1);
    // Follows from the connection byte that SetUp gives the second input.
    EXPECT_FALSE(second.HasCapability(7));
    EXPECT_FALSE(second.HasCapability(8));
    // These are the amplifier's alone; a front end's own kinds still pass.
    struct Capable final : public LoggingFrontEnd {
        using LoggingFrontEnd::LoggingFrontEnd;
        // Claims one amplifier capability, 7, and one of its own, 9. The input must ignore the
        // first and pass on the second.
        bool HasCapability(int32_t id) override { return id == 7 || id == 9; }
    } capable(m_unit.get(), Kel::String(u"Amp"), m_log);
    second.SetFrontEnd(0, &capable);
    EXPECT_FALSE(second.HasCapability(7));
    EXPECT_TRUE(second.HasCapability(9));
}

TEST_F(UnitPorts, APreparedOutputStopsPlaying)
{
    DXOutputS& output = *m_unit->OutputS(0);
    // Put into run state 1 by hand, so that the 0 after preparing is a real change and not the
    // starting state.
    output.Node()->SetRunState(1);
    Kel::String text;
    EXPECT_EQ(output.PrepareForSampling(text), 1);
    EXPECT_EQ(output.Node()->RunState(), 0);
}

TEST_F(UnitPorts, TheSettingsDialogIsThePodsElseTheStandardInputDialog)
{
    // These two integers lend only their addresses, as markers that tell one dialog from the
    // other. The results are compared and must not be dereferenced.
    int standard = 0;
    int podDialog = 0;
    OptionsContainer* asked = nullptr;
    FrontEndDialogs::Register(FrontEndDialogs::kStandardInput,
                              [&](TWindow*, InputDialogContext*, OptionsContainer& source) {
                                  asked = &source;
                                  return reinterpret_cast<TDialog*>(&standard);
                              });
    EXPECT_EQ(Input0().OpenSettingsDialog(nullptr, nullptr), reinterpret_cast<TDialog*>(&standard));
    // The standard dialog is given the input itself as its source of options.
    EXPECT_EQ(asked, &Input0());
    m_pod->dialog = reinterpret_cast<TDialog*>(&podDialog);
    Input0().SetPod(m_pod.get());
    EXPECT_EQ(Input0().OpenSettingsDialog(nullptr, nullptr), reinterpret_cast<TDialog*>(&podDialog));
    EXPECT_EQ(Who(), (std::vector<std::string>{"pod dialog"}));
    // The registration outlives this test, while the callback refers to its local variables, so it
    // has to be emptied before they go out of scope.
    FrontEndDialogs::Register(FrontEndDialogs::kStandardInput, {});
}

TEST_F(UnitPorts, InputDefaultsAreRecordedInTheirOrder)
{
    struct Recorder final : IQuickSetCodeSet {
        // Plain settings are kept in a separate list, so the order check covers only the records
        // offered through SetIfDefault.
        void Set(const QuickSetCode& record) override { set.push_back(record.Code()); }
        void SetIfDefault(const QuickSetCode& record) override { ifDefault.push_back(record.Code()); }
        std::vector<int32_t> set;
        std::vector<int32_t> ifDefault;
    } recorder;
    Input0().SetDefaults(&recorder);
    // Each code the node took, in the order applied.
    const std::vector<int32_t> order = {QuickSetCode::NegGrounded,   QuickSetCode::PosGrounded,
                                        QuickSetCode::InputInverted, QuickSetCode::InputCoupling,
                                        QuickSetCode::InputLowPassKnee, QuickSetCode::PhysicalGainIndex,
                                        QuickSetCode::kSetAntiAlias, QuickSetCode::SetMainsFilter};
    // An empty list would pass the loop below without checking anything.
    ASSERT_FALSE(recorder.ifDefault.empty());
    size_t at = 0;
    for (int32_t code : recorder.ifDefault) {
        // The position only moves forward, so codes may be missing but not swapped. PosGrounded
        // and then InputCoupling moves it from 0 to 1 to 3; a later NegGrounded would run to the
        // end, 8, and fail.
        while (at < order.size() && order[at] != code)
            ++at;
        EXPECT_LT(at, order.size()) << code;
    }
}

TEST_F(UnitPorts, OutputRangesAreLimitedAndARefusedSwitchAnswers6)
{
    DXOutputS& output = *m_unit->OutputS(0);
    ASSERT_LT(output.LowestGain(), output.HighestGain());
    QuickSetCode gain(QuickSetCode::PhysicalGainIndex, 10,
                      static_cast<uint32_t>(output.HighestGain() + 1));
    EXPECT_EQ(output.ApplyOption(gain, nullptr), OptionsContainer::kOtherValueOrRefused);
    QuickSetCode asked(QuickSetCode::PhysicalGainIndex, 10, 0);
    ASSERT_TRUE(output.GetOption(asked));
    // A range above the highest falls to the lowest one and is not clamped to the nearest, as the
    // answer above already signals.
    EXPECT_EQ(asked.IntValue(), output.LowestGain());
    EXPECT_EQ(output.ApplyOption(QuickSetCode(QuickSetCode::PhysicalGainIndex, 10,
                                              static_cast<uint32_t>(output.HighestGain())),
                                 nullptr),
              OptionsContainer::kApplied);

    ASSERT_TRUE(output.HasStimSwitch());
    // Has to be set up before the switch is requested, since the refusal must come from the
    // simulated unit and not from the output's own checks.
    m_dravex->nodes->Refuse("TStO", 2601, 1);
    EXPECT_EQ(output.ApplyOption(QuickSetCode(QuickSetCode::SelectFrontEnd, 2, 0), nullptr),
              OptionsContainer::kRefusedByUnit);
    // After a refusal the output must still report its earlier front end, so that it agrees with
    // the unit.
    EXPECT_FALSE(output.UsesSecondFrontEnd());
    // A burst outside a run is only acknowledged.
    EXPECT_EQ(output.ApplyOption(QuickSetCode(QuickSetCode::StimTriggerBurst, 2, 1), nullptr),
              OptionsContainer::kApplied);
}

TEST_F(UnitPorts, AnOutputChannelOffersAndTakesItsOutputsRanges)
{
    DXOutputS& output = *m_unit->OutputS(1);
    DXOutChannel& channel = *m_unit->GetOutChannel(1);
    ASSERT_EQ(channel.GetSource(), &output);
    const OptionLabelList* ranges = channel.FindOption(QuickSetCode::PhysicalGainIndex);
    ASSERT_NE(ranges, nullptr);
    // The same list object and not an equal copy, so the channel cannot drift from what its output
    // offers.
    EXPECT_EQ(ranges, output.FindOption(QuickSetCode::PhysicalGainIndex));
    ASSERT_GT(ranges->Count(), 1);
    // The last entry is left out of the checks; the count asserted above makes sure at least one
    // entry is looked at.
    for (int32_t i = 0; i + 1 < ranges->Count(); ++i) {
        EXPECT_FALSE((*ranges)[i].label.IsEmpty()) << i;
        const int64_t index = (*ranges)[i].record.IntValue();
        EXPECT_TRUE(index >= output.LowestGain() && index <= output.HighestGain()) << index;
    }
    // A range past the output's is the output's lowest, through the channel too.
    EXPECT_EQ(channel.ApplyOption(QuickSetCode(QuickSetCode::PhysicalGainIndex, 10,
                                               static_cast<uint32_t>(output.HighestGain() + 1)),
                                  nullptr),
              OptionsContainer::kOtherValueOrRefused);
    // Read from the output and not the channel, which proves that the channel passed the range on.
    QuickSetCode asked(QuickSetCode::PhysicalGainIndex, 10, 0);
    ASSERT_TRUE(output.GetOption(asked));
    EXPECT_EQ(asked.IntValue(), output.LowestGain());
}

TEST_F(UnitPorts, ChannelSpeedsFollowTheUnitsShortestInterval)
{
    // There are four inputs, so channel 12 has none with its own number and starts on input 0.
    DXInChannelS& channel = *static_cast<DXInChannelS*>(m_unit->GetInChannel(12));
    EXPECT_EQ(channel.SourceIndex(), 0);
    const OptionLabelList* speeds = channel.FindOption(QuickSetCode::SpeedIndex);
    ASSERT_NE(speeds, nullptr);
    EXPECT_EQ((*speeds)[0].label.ToU16String(), u"10 min");
    const OptionLabel& fastest = (*speeds)[speeds->Count() - 1];
    // Speeds run from slowest to fastest, and the list ends at 40k because its 25 µs interval is
    // not shorter than the unit's 20 µs minimum.
    EXPECT_EQ(fastest.label.ToU16String(), u"40k");

    // Index 25 lies past the fastest speed on offer, so the channel takes that speed and says that
    // the value differs.
    EXPECT_EQ(channel.ApplyOption(QuickSetCode(QuickSetCode::SpeedIndex, 8, 25), nullptr),
              OptionsContainer::kOtherValueOrRefused);
    QuickSetCode speed(QuickSetCode::SpeedIndex, 8, 0);
    ASSERT_TRUE(channel.GetOption(speed));
    EXPECT_EQ(speed.value, fastest.record.value);
    EXPECT_DOUBLE_EQ(channel.SampleInterval(), 1.0 / 40000);
}

TEST_F(UnitPorts, ChannelModesSetTheirGainsLimitsAndUnits)
{
    DXInChannelS& channel = *static_cast<DXInChannelS*>(m_unit->GetInChannel(1));
    EXPECT_TRUE(channel.IsRawData());
    EXPECT_TRUE(channel.UsesSourceRange());
    const QuickSetCodes set(QuickSetCodes::kSetupCapacity, QuickSetCodes::kSetupStep, QuickSetCodes::kUnitSettings);
    // The same record is described twice, first under raw data and then under Period, so only the
    // mode can account for the difference.
    const QuickSetCode periodGain(QuickSetCode::ChannelGainIndex, 8, 10090);
    ZXMLElement described;
    described.SetName("Channel");
    // True with nothing added: the hook has dealt with the record, and leaving it out is its
    // answer.
    EXPECT_TRUE(channel.DescribeCodeHook(&described, periodGain, set, nullptr));
    EXPECT_TRUE(described.GetChildren().empty()) << "raw data keeps the source's range";

    channel.ApplyOption(QuickSetCode(QuickSetCode::InputMode, 8, QuickSetCode::Period), nullptr);
    EXPECT_EQ(channel.ChannelGain(), 10089);
    EXPECT_FALSE(channel.UsesSourceRange());
    // 10097 is outside the gains of this mode, and the channel ends at 10089, the gain it got on
    // entering Period.
    EXPECT_EQ(channel.ApplyOption(QuickSetCode(QuickSetCode::ChannelGainIndex, 8, 10097), nullptr),
              OptionsContainer::kOtherValueOrRefused);
    EXPECT_EQ(channel.ChannelGain(), 10089);
    Kel::String units;
    EXPECT_TRUE(channel.GetUnitsText(units));
    EXPECT_EQ(units.ToU16String(), u"s");
    EXPECT_TRUE(channel.DescribeCodeHook(&described, periodGain, set, nullptr));
    // The element is the one used before, so exactly one child also confirms that the raw data
    // call added none.
    ASSERT_EQ(described.GetChildren().size(), 1u);
    EXPECT_FALSE(channel.LabelFor(periodGain).IsEmpty());
    EXPECT_EQ(described.GetChildren().front()->GetText(), channel.LabelFor(periodGain).NarrowText());

    EXPECT_TRUE(channel.HasCountingGains());

    // A derivative keeps its computed list around the source's range.
    channel.ApplyOption(QuickSetCode(QuickSetCode::InputMode, 8, QuickSetCode::Differential), nullptr);
    EXPECT_FALSE(channel.HasCountingGains());
    channel.ApplyOption(QuickSetCode(QuickSetCode::PhysicalGainIndex, 10, 20), nullptr);
    EXPECT_TRUE(channel.Computed());
    // With the source at gain 20 the list reaches from seven below, 13, to eight above, 28.
    EXPECT_EQ(channel.GainListFirst(), 13);
    EXPECT_EQ(channel.GainListLast(), 28);

    channel.ApplyOption(QuickSetCode(QuickSetCode::InputMode, 8, QuickSetCode::IntegralAbsolute), nullptr);
    // The absolute integral keeps its room above zero, with one count below; the negative integral
    // further down is the mirror image, -32000 to 1.
    EXPECT_EQ(channel.RawLow(), -1);
    EXPECT_EQ(channel.RawHigh(), 32000);
    EXPECT_TRUE(channel.GetUnitsText(units));
    // Just the ending is compared, the mark of a quantity multiplied by seconds; the text before
    // it is left open.
    EXPECT_EQ(units.ToU16String().substr(units.ToU16String().size() - 2), u".s");
    channel.ApplyOption(QuickSetCode(QuickSetCode::InputMode, 8, QuickSetCode::IntegralNegative), nullptr);
    EXPECT_EQ(channel.RawLow(), -32000);
    EXPECT_EQ(channel.RawHigh(), 1);

    // The source is the channel's own choice, within the unit's inputs.
    EXPECT_EQ(channel.ApplyOption(QuickSetCode(QuickSetCode::kSourceInput, 0, 3), nullptr), OptionsContainer::kApplied);
    EXPECT_EQ(channel.SourceIndex(), 3);
    // Inputs run from 0 to 3, so 4 is turned down and the earlier choice stays.
    EXPECT_EQ(channel.ApplyOption(QuickSetCode(QuickSetCode::kSourceInput, 0, 4), nullptr),
              OptionsContainer::kOtherValueOrRefused);
    EXPECT_EQ(channel.SourceIndex(), 3);
    // This code treats a bad number differently: 9 is answered the same way, but the source goes
    // to input 0 and does not stay at 3.
    EXPECT_EQ(channel.ApplyOption(QuickSetCode(QuickSetCode::kKludgySourceInput, 0, 9), nullptr),
              OptionsContainer::kOtherValueOrRefused);
    EXPECT_EQ(channel.SourceIndex(), 0);

    // Mode and source are both fixed during a run, and the refusal has its own answer, distinct
    // from that for a bad value.
    m_unit->SetSampling(true);
    EXPECT_EQ(channel.ApplyOption(QuickSetCode(QuickSetCode::InputMode, 8, QuickSetCode::RawData), nullptr),
              OptionsContainer::kRefusedWhileSampling);
    EXPECT_EQ(channel.ApplyOption(QuickSetCode(QuickSetCode::kSourceInput, 0, 1), nullptr),
              OptionsContainer::kRefusedWhileSampling);
    m_unit->SetSampling(false);
}

TEST_F(UnitPorts, TheUnitsDefaultsReachEveryInputOutputAndChannel)
{
    DXInChannel& channel = *m_unit->GetInChannel(2);
    // Mode and source are first moved away from their defaults, or the checks after the reset
    // would prove nothing.
    channel.ApplyOption(QuickSetCode(QuickSetCode::InputMode, 8, QuickSetCode::Frequency), nullptr);
    channel.ApplyOption(QuickSetCode(QuickSetCode::kSourceInput, 0, 1), nullptr);
    // The return value is the number of outputs, and passing null shows that defaults can be
    // applied without recording them.
    EXPECT_EQ(m_unit->SetDefaults(nullptr), m_unit->GetOutputCount());
    EXPECT_TRUE(channel.IsRawData());
    EXPECT_EQ(channel.SourceIndex(), 2);
    // Every input channel has its ring, of 1,024 samples before a run sizes it.
    ASSERT_NE(m_unit->GetInChannelRingBuffer(15), nullptr);
    EXPECT_EQ(m_unit->GetInChannelRingBuffer(15)->Capacity(), 1024u);
    EXPECT_EQ(m_unit->GetInChannelRingBuffer(16), nullptr);
    EXPECT_EQ(m_unit->GetInChannelRingBuffer(-1), nullptr);
}

} // namespace
