/*
 * Drives a Stimulator against a simulated unit and checks what it sends, announces, stores and
 * reads back. The fixture owns the unit and the holder that links a stimulator to it; settings
 * made through the stimulator or its adjusters arrive as coded records in output 0's list, and on,
 * off and batch marks note how many records preceded them. Tests therefore attach first, remember
 * a list size, make a change and look at what was added. The stream tests build bytes by hand for
 * versions 1 to 9 and compare the settings after a read. Some tests build their own unit for each
 * case, so that answers and front ends do not carry over.
 */
#include "hardware/frontends/stimulator/Stimulator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "base/errors/Errors.h"
#include "base/number/NumberText.h"
#include "base/persist/BinStream.h"
#include "base/persist/StreamBuffers.h"
#include "framework/client/QuonAccess.h"
#include "framework/client/messages/ChannelMessages.h"
#include "framework/quon/server/testing/FrameworkServices.h"
#include "hardware/frontends/FrontEnd.h"
#include "hardware/unit/DXGlobalHolder.h"
#include "hardware/unit/testing/SimulatedUnit.h"
#include "platform/locale/UserLocale.h"

namespace {

using unit_testing::SimulatedOutput;
using unit_testing::SimulatedUnit;
using unit_testing::StimulusMark;
using Bytes = std::vector<uint8_t>;

// Adds only a way to install itself, so that the framework services are in place before a test
// makes a stimulator.
class StimFramework final : public quon_test::FrameworkServices {
public:
    static void Install()
    {
        // The static's initialiser runs once per process, so repeated calls from each test's
        // fixture install a single object. It is not deleted, which keeps it valid for whatever
        // still uses the framework after the last test.
        static StimFramework* framework = [] {
            auto* made = new StimFramework;
            UseFrameworkObject(made);
            return made;
        }();
        (void)framework;
    }
};

// The unit proxy as the stimulator sees it.
class TestHolder final : public DXGlobalHolder {
public:
    explicit TestHolder(SimulatedUnit& unit) : m_unit(unit) {}
    bool IsHardwareBacked() const override { return hardware; }
    DXGlobal* GetGlobal() override { return &m_unit; }
    const DXGlobal* GetGlobal() const override { return &m_unit; }
    // Counts calls and ignores the flag, so a test compares the count before and after a change
    // instead of reading a state.
    void SetModified(bool) override { ++modified; }

    // Cleared by a test to make an attached unit stop counting as hardware while the link itself
    // stays.
    bool hardware = true;
    int modified = 0;

private:
    // Held by reference, so the unit has to outlive the holder. The fixture and the tests with
    // their own unit declare the unit first for that reason.
    SimulatedUnit& m_unit;
};

// A front end on the stimulator's output with the kind and model the test gives.
class TestStimFrontEnd final : public FrontEnd {
public:
    // The kind is served by the override below, while the model goes into the base's own field,
    // which can only be assigned once the base is built.
    TestStimFrontEnd(DXGlobal* unit, uint8_t kind, uint16_t model) : FrontEnd(unit, 0, Kel::String(u"Stim")), m_kind(kind)
    {
        modelCode = model;
    }
    int ApplyOption(const QuickSetCode& record, IQuickSetCodeSet* observer) override
    {
        return FrontEnd::ApplyOption(record, observer);
    }
    bool GetOption(QuickSetCode&) override { return false; }
    uint8_t GetKindCode() override { return m_kind; }
    DXHardware* GetHardware() override { return unit->GetOutput(0); }
    DXHardware* GetInputOrOutput() override { return unit->GetOutput(0); }
    bool IsInput() override { return false; }
    bool PrepareForSampling(Kel::String&) override { return true; }

private:
    uint8_t m_kind;
};

// What the observers of a subject hear: each event with its data's first word.
class EventLog final : public IObserver {
public:
    struct Event {
        TQuonId id;
        uint32_t data;
    };
    explicit EventLog(std::vector<TQuonId> ids) : m_ids(std::move(ids)) {}
    // The comma expression clears the caller's pointer before the failure is returned, as COM
    // asks. The fixed counts of AddRef and Release leave the lifetime to the scope, since the log
    // is a local of the test and must not delete itself.
    HRESULT QueryInterface(REFIID, void** object) override { return *object = nullptr, E_NOINTERFACE; }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT RegisterEvents(ISubject* subject) override
    {
        for (TQuonId id : m_ids)
            subject->RegisterEvent(this, id, 0);
        return S_OK;
    }
    HRESULT Notify(ISubject*, TQuonId id, ULONG, void* data) override
    {
        // Stays 0 when an event comes without data. When there is data, four bytes are copied, so
        // the sender's data must be at least that long; memcpy avoids any demand on its alignment.
        uint32_t word = 0;
        if (data)
            std::memcpy(&word, data, sizeof word);
        events.push_back({id, word});
        return S_OK;
    }
    // Looks for one matching event anywhere in the list. Order and repetition do not matter here,
    // so a test that cares about the number checks the size of events as well.
    bool Heard(TQuonId id, uint32_t data) const
    {
        for (const Event& e : events)
            if (e.id == id && e.data == data)
                return true;
        return false;
    }
    std::vector<Event> events;

private:
    std::vector<TQuonId> m_ids;
};

// A bare subject for the stimulator to announce through. Its reference counts are fixed, so it can
// live on the stack.
class TestSubject final : public QuonSubject {
public:
    HRESULT QueryInterface(REFIID, void** object) override { return *object = nullptr, E_NOINTERFACE; }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
};

// Takes the parameter messages it is given.
class MessageSink final : public UnimplementedIMessageHandler {
public:
    struct Parameter {
        TQuonId id;
        TQuonId parameter;
        ULONG index;
        ULONG flags;
        double value;
    };
    HRESULT QueryInterface(REFIID, void** object) override { return *object = nullptr, E_NOINTERFACE; }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT DispatchKelMessage(IMessage* message) override
    {
        auto param = Kel::Query<KelDravex::IParamMessage>(message);
        // A message without the parameter interface is declined and leaves no entry, so the size
        // of received counts parameter messages alone.
        if (!param)
            return Quon::kMessageNotConsumed;
        // Zeroed first, so a getter that fails leaves a 0 in its field and not a leftover value.
        Parameter p{};
        message->GetId(&p.id);
        message->GetFlags(&p.flags);
        param->GetParam(&p.parameter, &p.index);
        param->GetValue(&p.value);
        received.push_back(p);
        return Quon::kMessageConsumed;
    }
    std::vector<Parameter> received;
};

// Shifts put the low byte first whatever the host's byte order: 3200 is 0x0C80 and becomes 80 0C.
Bytes Le16(std::initializer_list<uint16_t> words)
{
    Bytes out;
    for (uint16_t w : words)
        out.insert(out.end(), {static_cast<uint8_t>(w), static_cast<uint8_t>(w >> 8)});
    return out;
}
// Same order as Le16 with four bytes a word: 1000 is 0x3E8 and becomes E8 03 00 00.
Bytes Le32(std::initializer_list<uint32_t> words)
{
    Bytes out;
    for (uint32_t w : words)
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<uint8_t>(w >> (8 * i)));
    return out;
}
// Copies each double as it lies in memory, so unlike the integer helpers it relies on a
// little-endian host.
Bytes LeDouble(std::initializer_list<double> values)
{
    Bytes out;
    for (double v : values) {
        uint8_t raw[8];
        std::memcpy(raw, &v, 8);
        out.insert(out.end(), raw, raw + 8);
    }
    return out;
}
// Takes the left side by value, so a chain of pieces grows a temporary and named operands such as
// frequency stay as they were.
Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class Stimulators : public testing::Test {
protected:
    // Returns a value only so that it can initialise a member. The locale override precedes
    // Rebuild, so the locale information is rebuilt with the classic locale in place and texts do
    // not depend on the machine's settings.
    static bool Prepare()
    {
        StimFramework::Install();
        locale::SetUserLocaleOverride(locale::ClassicLocale());
        LocaleInfo::Rebuild();
        return true;
    }

    Kel::COMPtr<Stimulator> Make() { return Kel::COMPtr<Stimulator>(new Stimulator); }

    // Covers the half-open stretch from "from" up to but not including "to", cut at the end of the
    // list. The defaults give the whole list, and recordsBefore of a mark can be passed as either
    // bound.
    std::vector<int32_t> Codes(size_t from = 0, size_t to = SIZE_MAX)
    {
        const auto& applied = unit.Output(0).applied;
        std::vector<int32_t> codes;
        for (size_t i = from; i < applied.size() && i < to; ++i)
            codes.push_back(applied[i].Code());
        return codes;
    }
    // The value of the last record of the code sent to output 0.
    int64_t LastValue(int32_t code)
    {
        const auto& applied = unit.Output(0).applied;
        // Walks from the newest record back, because the same code is often sent several times and
        // only the last one is in force.
        for (auto it = applied.rbegin(); it != applied.rend(); ++it)
            if (it->Code() == code)
                return static_cast<int32_t>(it->IntValue());
        // The failure is not fatal: the test goes on with -1, so a second mismatch may be reported
        // right after this one.
        ADD_FAILURE() << "no record of code " << code;
        return -1;
    }
    // The front end is placed before the link is made, because attaching already sends records and
    // the stimulator may consult the front end then. Passing nothing clears a front end set
    // earlier.
    void Attach(Stimulator& stimulator, FrontEnd* frontEnd = nullptr)
    {
        unit.Output(0).frontEnd = frontEnd;
        stimulator.AttachUnit(&holder);
    }

    Bytes Written(Stimulator& stimulator)
    {
        Kel::MemoryOutBuf buffer(64);
        {
            // The inner scope ends the stream before the buffer is read, so the bytes are taken
            // only once the stream is done with them.
            Kel::BinOStream out(&buffer, false);
            stimulator.Write(&out);
        }
        return Bytes(buffer.Data(), buffer.Data() + buffer.Size());
    }
    static void ReadInto(Stimulator& stimulator, const Bytes& bytes)
    {
        Kel::ByteInBuf buffer(bytes.data(), bytes.size());
        Kel::BinIStream in(&buffer, false);
        stimulator.Read(&in);
    }

    // Declared ahead of the unit and the holder because members are built in that order; the
    // framework and locale are thus ready before either exists.
    const bool m_prepared = Prepare();
    SimulatedUnit unit{4, 2};
    TestHolder holder{unit};
};

// Settings made before the link exists are kept in the stimulator and reach the unit only with the
// batch that attaching sends.
TEST_F(Stimulators, SendsNothingUntilAttachedThenTheKindAndOneBatchOfEverything)
{
    auto stimulator = Make();
    stimulator->SetFrequency(5, 0);
    stimulator->Amplitude().SetValue(1, 0);
    EXPECT_TRUE(unit.Output(0).applied.empty());
    EXPECT_TRUE(unit.stimulusMarks.empty());

    Attach(*stimulator);
    // The kind first, then the batch; the batch ends with the pulse records.
    ASSERT_GE(unit.stimulusMarks.size(), 2u);
    // Takes the first batch begin and the last batch end. SIZE_MAX stands for "no such mark", and
    // the assertions below stop the test before it could be used as an index.
    size_t begin = SIZE_MAX;
    size_t end = SIZE_MAX;
    for (const StimulusMark& mark : unit.stimulusMarks) {
        if (mark.kind == StimulusMark::kBatchBegin && begin == SIZE_MAX)
            begin = mark.recordsBefore;
        if (mark.kind == StimulusMark::kBatchEnd)
            end = mark.recordsBefore;
    }
    ASSERT_NE(begin, SIZE_MAX);
    ASSERT_NE(end, SIZE_MAX);
    EXPECT_EQ(Codes(0, begin), (std::vector<int32_t>{68, 48, 49}));
    const std::vector<int32_t> batch = Codes(begin, end);
    // Only the end of the batch is fixed here, so further records at its front do not fail the
    // test. The size check keeps the iterator arithmetic below within the batch.
    const std::vector<int32_t> tail{68, 48, 49, 4, 59, 77, 28, 53, 52, 32, 75, 74, 31};
    ASSERT_GE(batch.size(), tail.size());
    EXPECT_EQ(std::vector<int32_t>(batch.end() - static_cast<ptrdiff_t>(tail.size()), batch.end()), tail);
    EXPECT_EQ(end, unit.Output(0).applied.size());
    // Levels are sent as counts with 32000 at full scale: the baseline of 0 V gives 0, and 1 V in
    // the 10 V range gives 1 / 10 * 32000 = 3200.
    EXPECT_EQ(LastValue(53), 0);
    EXPECT_EQ(LastValue(52), 3200); // 1 V of 10 V
    // The rate goes out as a period in samples: 1 / 5 Hz is 0.2 s, and 0.2 / 0.001 is 200.
    EXPECT_EQ(LastValue(75), 200);  // 5 Hz at 1 ms samples
    EXPECT_EQ(LastValue(74), 1);
    EXPECT_TRUE(unit.Output(0).enabled);

    // A unit proxy without hardware sends nothing.
    const size_t before = unit.Output(0).applied.size();
    // The link stays and only its answer about hardware changes, so this checks that the question
    // is asked at each send and not just on attaching.
    holder.hardware = false;
    stimulator->SetKind(Stimulator::kStep);
    stimulator->FireBurst();
    EXPECT_EQ(unit.Output(0).applied.size(), before);
}

TEST_F(Stimulators, AStepStimulatorsBatchEndsWithItsRepeatMode)
{
    auto stimulator = Make();
    Attach(*stimulator);
    // Set while the stimulator is still a pulse stimulator, and before the sizes are taken, so
    // whatever it sends is not counted. The step batch has to pick up the stored mode later.
    stimulator->SetStepRepeatMode(Stimulator::kOnce);
    const size_t before = unit.Output(0).applied.size();
    const size_t marks = unit.stimulusMarks.size();
    stimulator->SetKind(Stimulator::kStep);
    // The kind is sent on its own ahead of the batch, which puts the batch begin at the second of
    // the four new marks. Code 49 appears in both parts, and in a step batch it closes the list.
    ASSERT_EQ(unit.stimulusMarks.size(), marks + 4); // on, begin, on, end
    EXPECT_EQ(unit.stimulusMarks[marks + 1].kind, StimulusMark::kBatchBegin);
    const size_t begin = unit.stimulusMarks[marks + 1].recordsBefore;
    EXPECT_EQ(Codes(before, begin), (std::vector<int32_t>{68, 48, 49}));
    EXPECT_EQ(Codes(begin), (std::vector<int32_t>{68, 48, 4, 59, 77, 28, 50, 51, 55, 56, 76, 49}));
    EXPECT_EQ(LastValue(49), Stimulator::kOnce);
    EXPECT_EQ(LastValue(56), 1000); // microseconds
    EXPECT_TRUE(stimulator->IsRepeating());
}

// The step pulse width may not exceed the step width. Lowering the width from 0.5 to 0.3 leaves a
// pulse of 0.1 alone, but once the width has been at its limit the pulse goes along, here to 0.8.
TEST_F(Stimulators, AStepWidthAtItsUpperLimitTakesTheStepPulseWidthAlong)
{
    auto stimulator = Make();
    stimulator->SetStepWidth(0.5);
    stimulator->SetStepPulseWidth(0.1);
    EXPECT_DOUBLE_EQ(stimulator->StepPulseWidth().Upper(), 0.5);
    stimulator->SetStepWidth(0.3);
    EXPECT_DOUBLE_EQ(stimulator->StepPulseWidth().GetValue(), 0.1);
    stimulator->SetStepWidth(2.0); // clamped to 1 s
    stimulator->SetStepWidth(0.8);
    EXPECT_DOUBLE_EQ(stimulator->StepPulseWidth().GetValue(), 0.8);
    // Turning milliseconds off swaps the limits of the step width, whose upper end was 1 s, for 1
    // to 5 s. Values stay in seconds in both settings.
    stimulator->SetMillisecondTimes(false);
    EXPECT_DOUBLE_EQ(stimulator->StepWidth().Lower(), 1.0);
    EXPECT_DOUBLE_EQ(stimulator->StepWidth().Upper(), 5.0);
}

// The limits come from what the output reports, not from the stimulator's defaults. Code 33 is
// given in microseconds, so 20, 1000 and 5 become 20e-6, 1000e-6 and 5e-6 seconds.
TEST_F(Stimulators, IsolatedPulsesTakeTheOutputsReportedWidthsAndAtLeastOneSample)
{
    SimulatedOutput& output = unit.Output(0);
    output.minimum[33] = QuickSetCode(33, 0, 20);
    output.maximum[33] = QuickSetCode(33, 0, 1000);
    output.step[33] = QuickSetCode(33, 0, 5);
    output.maximum[32] = QuickSetCode::FromFloat(32, 0, 400.0f);
    // Half a millisecond per sample makes the 20 microsecond pulse just 0.04 of a sample. It is
    // still sent as 1 under code 74, since 0 samples would be no pulse.
    output.sampleInterval = 0.0005;
    TestStimFrontEnd frontEnd(&unit, 0, 7);
    auto stimulator = Make();
    Attach(*stimulator, &frontEnd);
    stimulator->SetKind(Stimulator::kIsolated);
    stimulator->SetPulseWidthMicroseconds(20);
    EXPECT_DOUBLE_EQ(stimulator->PulseWidth().Lower(), 20e-6);
    EXPECT_DOUBLE_EQ(stimulator->PulseWidth().Upper(), 1000e-6);
    EXPECT_DOUBLE_EQ(stimulator->PulseWidth().Quantum(), 5e-6);
    // The adjuster's limits are periods, so the highest reported rate of 400 Hz becomes the lowest
    // value, 0.0025 s.
    EXPECT_DOUBLE_EQ(stimulator->Rate().Lower(), 1.0 / 400);
    stimulator->ApplyAll();
    EXPECT_EQ(LastValue(33), 20);
    EXPECT_EQ(LastValue(74), 1);
    EXPECT_EQ(LastValue(26), 1);
    EXPECT_EQ(LastValue(68), 1);
}

// When the output refuses the kind, the front end decides: 3 falls back to 2 without an isolated
// front end, 2 becomes 3 with one, and 1 is kept although it was refused too.
TEST_F(Stimulators, ARefusedKindIsCorrectedFromTheFrontEndThere)
{
    struct Case {
        bool isolatedFrontEnd;
        int32_t asked;
        int32_t kept;
    };
    for (const Case& c : {Case{false, 3, 2}, Case{true, 2, 3}, Case{false, 1, 1}}) {
        SCOPED_TRACE(c.asked);
        // Each case has its own unit, link and front end, declared before the stimulator so that
        // they are still there when it is released.
        SimulatedUnit refusing(4, 2);
        TestHolder link(refusing);
        refusing.Output(0).answers[68] = OptionsContainer::kNotPossible;
        // Kind code 0 makes the front end an isolated stimulator's, while 14 is one that is not.
        TestStimFrontEnd frontEnd(&refusing, c.isolatedFrontEnd ? 0 : 14, 0);
        refusing.Output(0).frontEnd = &frontEnd;
        auto stimulator = Make();
        stimulator->AttachUnit(&link);
        // Drops what attaching sent, so the loop below sees only the records that follow the
        // refused change.
        refusing.Output(0).applied.clear();
        stimulator->SetKind(c.asked);
        EXPECT_EQ(stimulator->GetKind(), c.kept);
        // Each code 48 record after the change must already carry the corrected kind, and at least
        // one must exist; without the flag an empty list would pass.
        bool sentKept = false;
        for (const QuickSetCode& record : refusing.Output(0).applied) {
            if (record.Code() == 48) {
                EXPECT_EQ(record.IntValue(), c.kept);
                sentKept = true;
            }
        }
        EXPECT_TRUE(sentKept);
    }
}

TEST_F(Stimulators, TheRateDisplaySwitchesWhereTheFrequencyLeavesItsLimits)
{
    auto stimulator = Make();
    FrequencyAdjuster& rate = stimulator->Rate();
    ASSERT_EQ(rate.GetMode(), FrequencyAdjuster::kHertz);
    // 0.02 Hz lies below what the hertz display can hold and is shown as 1.2 per minute. The
    // comparison allows a small error because the value passes through that conversion and back.
    stimulator->SetFrequency(0.02, 0);
    EXPECT_EQ(rate.GetMode(), FrequencyAdjuster::kPerMinute);
    EXPECT_NEAR(rate.GetFrequency(), 0.02, 1e-9);
    EXPECT_EQ(rate.Text(), Kel::String(u"Frequency"));
    stimulator->SetFrequency(8, 0);
    EXPECT_EQ(rate.GetMode(), FrequencyAdjuster::kHertz);
    EXPECT_NEAR(rate.GetFrequency(), 8, 1e-9);

    // A request for 10 microseconds switches to the period display and ends at the adjuster's
    // lower limit.
    stimulator->SetPeriod(1e-5, 0);
    EXPECT_EQ(rate.GetMode(), FrequencyAdjuster::kPeriod);
    EXPECT_EQ(rate.Text(), Kel::String(u"Interval"));
    EXPECT_DOUBLE_EQ(rate.GetPeriod(), rate.Lower());
    // The pulse width stays shorter than the period.
    EXPECT_LE(stimulator->PulseWidth().Upper(), rate.GetPeriod());
}

// The requested current selects the range, and the numbering depends on the model: 100
// microamperes give range 3 on model 7, while 500 give range 2 there but 18 on model 67.
TEST_F(Stimulators, TheIsolatedCurrentPicksTheRangeOfTheModel)
{
    struct Case {
        uint16_t model;
        double microamperes;
        int32_t range;
    };
    for (const Case& c : {Case{7, 100, 3}, Case{7, 500, 2}, Case{7, 5000, 1}, Case{67, 1001, 17}, Case{67, 20000, 16},
                          Case{67, 500, 18}}) {
        SCOPED_TRACE(c.microamperes);
        SimulatedUnit isolated(4, 2);
        TestHolder link(isolated);
        TestStimFrontEnd frontEnd(&isolated, 0, c.model);
        isolated.Output(0).frontEnd = &frontEnd;
        auto stimulator = Make();
        stimulator->AttachUnit(&link);
        stimulator->SetKind(Stimulator::kIsolated);
        stimulator->SetIsoCurrent(c.microamperes);
        EXPECT_EQ(stimulator->GetOutputRange(), c.range);
        // The amplitude is held in amperes, so 500 microamperes are 0.0005. It may be off by one
        // step of the range chosen, as the value is rounded to that step.
        EXPECT_NEAR(stimulator->Amplitude().GetValue(), c.microamperes * 1e-6, stimulator->Amplitude().Quantum());
        EXPECT_EQ(isolated.Output(0).Range(), c.range);
        // The current itself goes as microamperes, the pulse at full count.
        const auto& applied = isolated.Output(0).applied;
        // The forward walk leaves the last code 27 record in place. If there is none, -1 remains,
        // which is more than 1 away from each requested current and fails the check.
        int64_t current = -1;
        for (const QuickSetCode& record : applied)
            if (record.Code() == 27)
                current = record.IntValue();
        EXPECT_NEAR(static_cast<double>(current), c.microamperes, 1.0);
    }
}

// Range 6 has a full scale of 5 V, so 1 V becomes 1 / 5 * 32000 = 6400 and one count is 5 / 32000
// V.
TEST_F(Stimulators, LevelsAreSentAsCountsOfTheRangesFullScale)
{
    auto stimulator = Make();
    Attach(*stimulator);
    stimulator->SetOutputRange(6);
    stimulator->Baseline().SetValue(1.0, 0);
    EXPECT_EQ(LastValue(53), 6400);
    EXPECT_EQ(LastValue(4), 6);
    EXPECT_DOUBLE_EQ(stimulator->Baseline().Upper(), 5.0);
    EXPECT_DOUBLE_EQ(stimulator->Baseline().Quantum(), 5.0 / 32000);

    // A step stimulator that is off ends where it starts.
    stimulator->SetKind(Stimulator::kStep);
    stimulator->StartLevel().SetValue(0.5, 0);
    stimulator->EndLevel().SetValue(2.0, 0);
    EXPECT_EQ(LastValue(51), 12800);
    // Switching off sends the start level for both ends: 0.5 V is 3200 counts, and the end record
    // drops from 12800 to the same 3200.
    stimulator->SetOn(false);
    EXPECT_EQ(LastValue(50), 3200);
    EXPECT_EQ(LastValue(51), 3200);
    EXPECT_FALSE(unit.Output(0).enabled);
    EXPECT_EQ(unit.stimulusMarks.back().kind, StimulusMark::kOff);
}

// With the output off, repeat modes 1 and 3 still send the amplitude, while 0 and 2 send 0 counts.
TEST_F(Stimulators, TheAmplitudeOfAnOutputThatIsOffFollowsTheRepeatMode)
{
    auto stimulator = Make();
    Attach(*stimulator);
    stimulator->Amplitude().SetValue(1.0, 0);
    stimulator->SetOn(false);
    for (int32_t mode : {0, 1, 2, 3}) {
        stimulator->SetPulseRepeatMode(mode);
        // Gives a new value in each round, 2 V to 5 V, so each round is a real change. Mode 1
        // expects 3 V of 10 V, which is 9600 counts, and mode 3 expects 16000.
        stimulator->Amplitude().SetValue(mode + 2.0, 0);
        EXPECT_EQ(LastValue(52), mode == 1 || mode == 3 ? (mode + 2) * 3200 : 0) << mode;
        EXPECT_EQ(LastValue(49), mode);
    }
}

// The model overrides the request: range 5 becomes 12, and the amplitude runs from 0 to 0.03 A in
// steps of 0.0004 A, which makes 75 steps.
TEST_F(Stimulators, AnIsolatedModelElevenMovesTheRangeAndLimitsTheAmplitude)
{
    TestStimFrontEnd frontEnd(&unit, 0, 11);
    auto stimulator = Make();
    Attach(*stimulator, &frontEnd);
    stimulator->SetKind(Stimulator::kIsolated);
    stimulator->SetOutputRange(5);
    EXPECT_EQ(stimulator->GetOutputRange(), 12);
    EXPECT_DOUBLE_EQ(stimulator->Amplitude().Lower(), 0.0);
    EXPECT_DOUBLE_EQ(stimulator->Amplitude().Upper(), 0.03);
    EXPECT_DOUBLE_EQ(stimulator->Amplitude().Quantum(), 0.0004);
}

// The output's reported maximum becomes the limit of the levels. No report and a report of 0 are
// treated alike and give 0.01.
TEST_F(Stimulators, AnOutputWithItsOwnFullScaleScalesTheLevels)
{
    struct Case {
        std::optional<double> reported;
        double fullScale;
    };
    for (const Case& c : {Case{0.05, 0.05}, Case{std::nullopt, 0.01}, Case{0.0, 0.01}}) {
        SimulatedUnit own(4, 2);
        TestHolder link(own);
        own.Output(0).outputMaximum = c.reported;
        TestStimFrontEnd frontEnd(&own, 3, 5);
        own.Output(0).frontEnd = &frontEnd;
        auto stimulator = Make();
        stimulator->AttachUnit(&link);
        EXPECT_DOUBLE_EQ(stimulator->Baseline().Upper(), c.fullScale);
        // A report of nothing usable leaves the range's own full scale for the counts.
        EXPECT_TRUE(std::isfinite(stimulator->GetFullScale()));
        EXPECT_GT(stimulator->GetFullScale(), 0);
    }
}

// One change through an adjuster takes four paths: a parameter message to the sink, an event to
// the stimulator's observers, an event through the change subject and a record to the unit.
TEST_F(Stimulators, AControlsChangeIsRecordedToldAndAnnounced)
{
    auto stimulator = Make();
    MessageSink sink;
    TestSubject proxy;
    EventLog proxyEvents({StimIds::UnitParameterEventId()});
    proxy.AttachObserver(&proxyEvents);
    EventLog observers({StimIds::kAmplitudeChanged});
    stimulator->AttachObserver(&observers);
    stimulator->SetMessageSink(&sink);
    stimulator->SetChangeSubject(&proxy);
    // Passing null does not take the earlier subject away: the proxy is still expected to hear the
    // change below.
    stimulator->SetChangeSubject(nullptr);
    Attach(*stimulator);
    const int modifiedBefore = holder.modified;

    stimulator->Amplitude().SetValue(0.5, 1);
    ASSERT_EQ(sink.received.size(), 1u);
    EXPECT_EQ(sink.received[0].id, StimIds::kAmplitude);
    EXPECT_EQ(sink.received[0].parameter, StimIds::kParameterWord);
    EXPECT_EQ(sink.received[0].index, 0u);
    // Masked, so the required flags must be set while further flags are allowed.
    EXPECT_EQ(sink.received[0].flags & StimIds::kParameterMessageFlags, StimIds::kParameterMessageFlags);
    EXPECT_DOUBLE_EQ(sink.received[0].value, 0.5);
    EXPECT_TRUE(observers.Heard(StimIds::kAmplitudeChanged, 1));
    // The subject's event has one shared id, and its data names the setting that changed.
    EXPECT_TRUE(proxyEvents.Heard(StimIds::UnitParameterEventId(), StimIds::kAmplitudeChanged));
    EXPECT_GT(holder.modified, modifiedBefore);
    EXPECT_EQ(LastValue(52), 1600);
    // Back at 0 after the change, so each entry into the site has been matched by a leave.
    EXPECT_EQ(Stimulator::SiteNesting(), 0);

    // With 0 as the second argument no message goes to the sink, whose count stays at 1, but
    // observers hear the second change all the same.
    stimulator->Amplitude().SetValue(0.25, 0);
    EXPECT_EQ(sink.received.size(), 1u);
    EXPECT_EQ(observers.events.size(), 2u);
    // The logs are destroyed before the subjects they are attached to, so they are detached here;
    // otherwise the subjects would keep pointers to dead objects.
    stimulator->DetachObserver(&observers);
    proxy.DetachObserver(&proxyEvents);
}

TEST_F(Stimulators, AParameterMessageSetsTheAdjusterItNames)
{
    auto stimulator = Make();
    // In milliseconds the step width can hold 0.02 s. With the setting off, its lower limit of 1 s
    // would get in the way.
    stimulator->SetMillisecondTimes(true);
    Kel::COMPtr<IMessage> message(
        new KelDravex::SetParamMessage(StimIds::kStepWidth, StimIds::kParameterMessageFlags, StimIds::kParameterWord, 0, 0.02));
    EXPECT_EQ(stimulator->DispatchKelMessage(message.get()), Quon::kMessageConsumed);
    EXPECT_NEAR(stimulator->StepWidth().GetValue(), 0.02, 1e-12);

    // An id that names no adjuster has to be left unconsumed, so that another handler can still
    // take the message.
    Kel::COMPtr<IMessage> unknown(new KelDravex::SetParamMessage(0x80100040, 0, StimIds::kParameterWord, 0, 1.0));
    EXPECT_NE(stimulator->DispatchKelMessage(unknown.get()), Quon::kMessageConsumed);
}

TEST_F(Stimulators, EverySettingComesBackFromItsStream)
{
    auto stimulator = Make();
    stimulator->SetOutputRange(7);
    stimulator->SetKind(Stimulator::kStep);
    stimulator->SetFrequency(4, 0);
    stimulator->PulseWidth().SetValue(0.01, 0);
    stimulator->Baseline().SetValue(-1.5, 0);
    stimulator->Amplitude().SetValue(2.5, 0);
    stimulator->StepWidth().SetValue(0.2, 0);
    stimulator->StepPulseWidth().SetValue(0.05, 0);
    stimulator->StartLevel().SetValue(0.75, 0);
    stimulator->EndLevel().SetValue(-3, 0);
    stimulator->StepCount().SetValue(12, 0);
    stimulator->StartDelay().SetValue(1.25, 0);
    stimulator->SetPulseCount(4);
    stimulator->SetStepRepeatMode(2);
    stimulator->SetPulseRepeatMode(3);
    stimulator->SetMarkerChannel(5);
    stimulator->SetBeep(true);
    stimulator->SetOn(false);
    const Bytes bytes = Written(*stimulator);
    // The sum is 106 bytes, the same layout that Version7To9 builds for version 9. A new field
    // changes it and calls for a new version.
    EXPECT_EQ(bytes.size(), 2u * 3 + 8 + 7 * 8 + 2 * 2 + 4 + 3 * 2 + 4 + 2 * 8 + 2);

    auto back = Make();
    ReadInto(*back, bytes);
    EXPECT_EQ(back->GetOutputRange(), 7);
    EXPECT_EQ(back->GetKind(), Stimulator::kStep);
    EXPECT_EQ(back->GetPulseCount(), 4);
    EXPECT_EQ(back->GetStepRepeatMode(), 2);
    EXPECT_EQ(back->GetPulseRepeatMode(), 3);
    EXPECT_EQ(back->GetMarkerChannel(), 5);
    EXPECT_TRUE(back->GetBeep());
    EXPECT_TRUE(back->IsOutputOff());
    EXPECT_TRUE(back->GetMillisecondTimes());
    EXPECT_EQ(back->Rate().GetMode(), stimulator->Rate().GetMode());
    // Relies on the adjuster ids being consecutive from the rate to the start delay, each naming
    // an adjuster that Find can return.
    for (uint32_t id = StimIds::kRate; id <= StimIds::kStartDelay; ++id) {
        SCOPED_TRACE(id);
        EXPECT_DOUBLE_EQ(back->Find(id)->GetValue(), stimulator->Find(id)->GetValue());
    }
    // Writing the copy again must give identical bytes, which also covers stored fields that no
    // getter above looks at.
    EXPECT_EQ(Written(*back), bytes);
}

// A version 1-6 stream: kind, milliseconds, rate mode, the frequency, then the rest.
Bytes OldStream(uint16_t version, const Bytes& frequency, uint16_t range, uint32_t marker = 20)
{
    // Version 1 keeps the four levels in 16 bits each, later versions in 32. The 3200 is the
    // amplitude in counts.
    Bytes levels = version == 1 ? Le16({3200, 0, 0, 0}) : Le32({3200, 0, 0, 0});
    Bytes out = Le16({version, 2, 1, 1}) + frequency + Le32({1000, 2000}) + Le16({range}) + levels + Le32({3, 2}) +
                Le16({0, 1, 1});
    // Versions 1 and 2 have no marker, so the argument is ignored for them.
    if (version >= 3)
        out = out + Le32({marker});
    return out;
}

// Each stream describes the same 2.5 Hz and range 6 in its version's units: 2.5 as a double, 250
// hundredths or 25 tenths. Up to version 3 the range is stored 5 lower, so 1 means 6.
TEST_F(Stimulators, OlderStreamsReadWithTheirOwnUnits)
{
    struct Case {
        Bytes bytes;
        double frequency;
        int32_t range;
        int32_t marker;
    };
    const Case cases[] = {
        {OldStream(6, LeDouble({2.5}), 6, 4), 2.5, 6, 4},
        {OldStream(5, Le32({250}), 6, 4), 2.5, 6, 4},   // hundredths of a hertz
        {OldStream(4, Le32({25}), 6, 4), 2.5, 6, 4},    // tenths
        {OldStream(3, Le32({25}), 1, 20), 2.5, 6, -1},  // ranges counted from the first voltage range
        {OldStream(2, Le32({25}), 1), 2.5, 6, -1},
        {OldStream(1, Le32({25}), 1), 2.5, 6, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes[0]);
        auto stimulator = Make();
        ReadInto(*stimulator, c.bytes);
        EXPECT_NEAR(stimulator->Rate().GetFrequency(), c.frequency, 1e-9);
        EXPECT_EQ(stimulator->GetOutputRange(), c.range);
        // A version 3 marker of 20 reads as -1, the same value that streams without a marker get.
        EXPECT_EQ(stimulator->GetMarkerChannel(), c.marker);
        EXPECT_NEAR(stimulator->StepWidth().GetValue(), 0.001, 1e-12);
        EXPECT_NEAR(stimulator->PulseWidth().GetValue(), 0.002, 1e-12);
        // These streams hold no step pulse width or start delay: the first takes the step width
        // and the second becomes 0.
        EXPECT_DOUBLE_EQ(stimulator->StepPulseWidth().GetValue(), stimulator->StepWidth().GetValue());
        EXPECT_DOUBLE_EQ(stimulator->StartDelay().GetValue(), 0);
        // 3200 counts of range 6's 5 V.
        EXPECT_NEAR(stimulator->Amplitude().GetValue(), 0.5, 1e-9);
        EXPECT_EQ(stimulator->GetPulseCount(), 2);
        EXPECT_EQ(stimulator->StepCount().GetValue(), 3);
    }
}

TEST_F(Stimulators, AnOldOffKindIsAPulseStimulatorThatIsOff)
{
    Bytes bytes = OldStream(1, Le32({25}), 1);
    // Bytes 0 and 1 hold the version, so byte 2 is the low byte of the kind.
    bytes[2] = 0; // kind 0
    auto stimulator = Make();
    ReadInto(*stimulator, bytes);
    EXPECT_EQ(stimulator->GetKind(), Stimulator::kPulse);
    EXPECT_TRUE(stimulator->IsOutputOff());
}

Bytes Version7To9(uint16_t version, uint16_t kind, uint16_t range, uint32_t marker, double pulseWidth)
{
    Bytes out = Le16({version, range, 1}) + LeDouble({4.0, pulseWidth, 0, 1, 0.01, 0, 0, 2}) + Le16({kind, 1}) +
                Le32({2}) + Le16({7, 0, 1}) + Le32({marker});
    // The step pulse width and the start delay come with version 8, the beep with version 9. The 7
    // written above is a step repeat mode outside its set.
    if (version >= 8)
        out = out + LeDouble({0.004, 0.5});
    if (version >= 9)
        out = out + Le16({1});
    return out;
}

TEST_F(Stimulators, NewerStreamsFillWhatTheirVersionLacksAndMendWhatIsOutOfItsSet)
{
    auto seven = Make();
    ReadInto(*seven, Version7To9(7, 2, 6, 3, 0.002));
    EXPECT_DOUBLE_EQ(seven->StepPulseWidth().GetValue(), seven->StepWidth().GetValue());
    EXPECT_DOUBLE_EQ(seven->StartDelay().GetValue(), 0);
    EXPECT_FALSE(seven->GetBeep());

    auto eight = Make();
    ReadInto(*eight, Version7To9(8, 2, 6, 3, 0.002));
    EXPECT_NEAR(eight->StepPulseWidth().GetValue(), 0.004, 1e-12);
    EXPECT_DOUBLE_EQ(eight->StartDelay().GetValue(), 0.5);
    EXPECT_FALSE(eight->GetBeep());
    EXPECT_EQ(eight->GetOutputRange(), 6);
    EXPECT_EQ(eight->GetMarkerChannel(), 3);

    // A kind, repeat mode, range or marker the unit does not know, and a value that is no number.
    auto bad = Make();
    // Each bad field is mended alone: kind 9 becomes pulse, mode 7 becomes 0, range 40 becomes 5,
    // marker 99 becomes -1 and the pulse width 0.001. The beep behind them is still read, so
    // mending does not end the read.
    ReadInto(*bad, Version7To9(9, 9, 40, 99, std::nan("")));
    EXPECT_EQ(bad->GetKind(), Stimulator::kPulse);
    EXPECT_EQ(bad->GetStepRepeatMode(), 0);
    EXPECT_EQ(bad->GetOutputRange(), 5);
    EXPECT_EQ(bad->GetMarkerChannel(), -1);
    EXPECT_DOUBLE_EQ(bad->PulseWidth().GetValue(), 0.001);
    EXPECT_TRUE(bad->GetBeep());
}

// Versions 0 and 10 lie just outside 1 to 9 and give one code. A stream cut after its first
// double, or within the version word, gives another.
TEST_F(Stimulators, AnUnknownVersionOrAShortStreamIsRefused)
{
    struct Case {
        Bytes bytes;
        uint32_t code;
    };
    const Case cases[] = {
        {Le16({0}), 0x80048204u},
        {Le16({10}), 0x80048204u},
        {Le16({9, 6, 1}) + LeDouble({4.0}), 0x80048200u},
        {Bytes{9}, 0x80048200u},
    };
    for (const Case& c : cases) {
        auto stimulator = Make();
        try {
            ReadInto(*stimulator, c.bytes);
            // Reached only if the read did not throw, which would otherwise let the case pass
            // unnoticed.
            ADD_FAILURE() << "read " << c.bytes.size() << " bytes";
        } catch (const XKel& error) {
            EXPECT_EQ(static_cast<uint32_t>(error.Code()), c.code);
        }
        // Nothing of a refused stream is taken.
        EXPECT_EQ(stimulator->GetOutputRange(), 5);
        EXPECT_EQ(stimulator->Rate().GetMode(), FrequencyAdjuster::kHertz);
    }
}

// A clone takes the values but none of the links: unit, sink and change subject are empty, so its
// changes reach nobody else.
TEST_F(Stimulators, AClonesChangesStayItsOwn)
{
    auto original = Make();
    MessageSink sink;
    TestSubject proxy;
    original->SetMessageSink(&sink);
    original->SetChangeSubject(&proxy);
    Attach(*original);
    original->Amplitude().SetValue(1.0, 0);
    original->SetPulseCount(3);

    Kel::COMPtr<ICloneable> copy;
    ASSERT_EQ(original->Clone(copy.ClearForOutput()), S_OK);
    auto* clone = dynamic_cast<Stimulator*>(copy.get());
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->GetUnitLink(), nullptr);
    EXPECT_EQ(clone->GetMessageSink(), nullptr);
    EXPECT_EQ(clone->GetChangeSubject(), nullptr);
    EXPECT_DOUBLE_EQ(clone->Amplitude().GetValue(), 1.0);
    EXPECT_EQ(clone->GetPulseCount(), 3);
    EXPECT_EQ(clone->Amplitude().Text(), original->Amplitude().Text());
    // Adjusters report to their site. Had the copy kept the original's, changing the clone would
    // run the original's handling.
    EXPECT_EQ(clone->Amplitude().Site(), static_cast<AdjusterSite*>(clone));

    const size_t sent = unit.Output(0).applied.size();
    // The second argument of 1 would put a message into the sink if the clone still had it, so the
    // empty sink below means something.
    clone->Amplitude().SetValue(2.0, 1);
    clone->SetPulseCount(7);
    clone->SetKind(Stimulator::kStep);
    EXPECT_DOUBLE_EQ(original->Amplitude().GetValue(), 1.0);
    EXPECT_EQ(original->GetPulseCount(), 3);
    EXPECT_EQ(original->GetKind(), Stimulator::kPulse);
    EXPECT_TRUE(sink.received.empty());
    EXPECT_EQ(unit.Output(0).applied.size(), sent);
}

} // namespace
