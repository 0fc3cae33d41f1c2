// The unit as one object: its counts, live buffers, pods' slots, claim, trigger and sweeps,
// its channels' sources, modes and gain lists, and the option rules of its inputs.
#include <gtest/gtest.h>

#include <string>

#include "base/zxml/ZXML.h"
#include "hardware/driver/model/DXChannel.h"
#include "hardware/driver/model/HardwareOptions.h"
#include "hardware/driver/testing/ProfiledUnitGlobal.h"
#include "hardware/driver/trigger/TriggerCallback.h"
#include "hardware/unit/QuickSetCodes.h"

namespace {

std::string Narrow(const Kel::String& text) { return text.NarrowText(); }

ProfiledUnitGlobal::Profile WithInputs(int32_t inputs)
{
    ProfiledUnitGlobal::Profile profile;
    profile.inputs = inputs;
    return profile;
}

// A machine whose sixteenth of memory holds a given number of samples.
uint64_t g_memorySamples = 0;
// Multiplying by 16 undoes the division in SizeLiveBuffers, so a test row can state its memory
// directly in samples.
uint64_t FakeMemory() { return g_memorySamples * 16; }

// Swaps the memory figure for the length of a scope. The destructor passes null, which puts the
// machine's own source back, so later tests are not sized by a leftover figure. The sample count
// is a single global, so two of these must not overlap.
class MemorySource {
public:
    explicit MemorySource(uint64_t samples)
    {
        g_memorySamples = samples;
        DXGlobal::SetPhysicalMemorySource(FakeMemory);
    }
    ~MemorySource() { DXGlobal::SetPhysicalMemorySource(nullptr); }
};

// A trigger whose answers are plain fields. A test can change them after SetTrigger, and the unit
// sees the new values at once because it asks the trigger on each call.
class FakeTrigger : public TriggerCallback {
public:
    int32_t source = 0;
    int32_t sweeps = 0;
    double delay = 0;
    double period = 0;
    double before = 0;
    int32_t GetSource() override { return source; }
    double GetDelay() override { return delay; }
    double GetSamplePeriodSeconds() override { return period; }
    int32_t GetSweepCount() override { return sweeps; }
    double GetTimeBeforeStart() override { return before; }
};

TEST(UnitGlobal, DefaultChannelCountsAndIndexBounds)
{
    struct Case {
        int32_t inputs;
        int32_t channels;
    };
    // The channel count is not a fixed multiple of the inputs: 6 inputs give 12 channels, 0 and 4
    // both give 8, and 9 and 16 give their own number.
    for (const Case& c : {Case{6, 12}, Case{9, 9}, Case{0, 8}, Case{4, 8}, Case{16, 16}}) {
        ProfiledUnitGlobal unit(WithInputs(c.inputs));
        EXPECT_EQ(unit.GetDefaultChannelCount(), c.channels) << c.inputs;
    }
    ProfiledUnitGlobal unit(WithInputs(4));
    // Indexes outside the range answer null and are not moved to the nearest channel. With 4
    // inputs, 4 is the first index past the end.
    EXPECT_EQ(unit.GetInput(4), nullptr);
    EXPECT_EQ(unit.GetInput(-1), nullptr);
    EXPECT_NE(unit.GetOutChannel(1), nullptr);
    EXPECT_EQ(unit.GetOutChannel(2), nullptr);
    EXPECT_EQ(unit.GetInChannel(16), nullptr);
    EXPECT_EQ(unit.GetIICSlotCount(), 16);
}

// Each row drives SizeLiveBuffers into a different limit. In the first, 16 channels at 100,000
// make 1,600,000 samples/s; 60 s of that is cut to 20,480,000 samples, and 12.8 s truncates to 12.
// In the fourth the rate is 16,000,000, so the same bound lasts 1.28 s, which truncates to 1 and
// is raised to 2.
TEST(UnitGlobal, LiveBuffersAreSizedWithinTheirBounds)
{
    struct Case {
        int channels;
        double rate;
        double maxSeconds;
        uint64_t memorySamples;
        double seconds;
    };
    // In the memory row, 300,000 samples at 1000/s last 300 s, less than the 600 asked, and the
    // total lies between both bounds, so 300 comes back unchanged. In the second row 500 samples
    // are raised to 128,000, which last 1280 s at 100/s.
    const Case cases[] = {
        {16, 100000, 60, 1ull << 40, 12},   // the 20,480,000 bound
        {1, 100, 5, 1ull << 40, 1280},      // the 128,000 bound
        {1, 1000, 10, 1ull << 40, 128},     // the lower bound wins over the most seconds
        {16, 1000000, 60, 1ull << 40, 2},   // never below 2 s
        {1, 1000, 600, 300000, 300},        // the memory's share
        {0, 0, 10, 1ull << 40, 10},         // nothing records: the most seconds
        {0, 0, 1, 1ull << 40, 2},
    };
    for (const Case& c : cases) {
        MemorySource memory(c.memorySamples);
        ProfiledUnitGlobal unit(WithInputs(16));
        // In the rows with no channels this loop does not run, so their rate of 0 is never divided
        // by.
        for (int i = 0; i < c.channels; ++i) {
            unit.GetInChannel(i)->SetSampleInterval(1 / c.rate);
            unit.GetInChannel(i)->SetRecording(true);
        }
        EXPECT_EQ(unit.SizeLiveBuffers(c.maxSeconds), c.seconds) << c.channels << " at " << c.rate;
        EXPECT_EQ(unit.GetLiveBufferDuration(), c.seconds);
        EXPECT_EQ(unit.EnabledInputCount(), c.channels);
    }
}

// Channel 2 has the shortest interval but does not record, so it must count in neither figure: the
// sum is 1000 + 10,000, and the tick comes from channel 1.
TEST(UnitGlobal, TheFastestRecordingChannelSetsTheTickPeriod)
{
    ProfiledUnitGlobal unit(WithInputs(4));
    unit.GetInChannel(0)->SetSampleInterval(0.001);
    unit.GetInChannel(0)->SetRecording(true);
    unit.GetInChannel(1)->SetSampleInterval(0.0001);
    unit.GetInChannel(1)->SetRecording(true);
    unit.GetInChannel(2)->SetSampleInterval(0.00001);
    EXPECT_DOUBLE_EQ(unit.GetTotalSampleRate(), 11000);
    // This has to follow GetTotalSampleRate, which is what stores the tick period.
    EXPECT_DOUBLE_EQ(unit.GetTickPeriod(), 0.0001);
    // Switching the same channel off twice must lower the enabled count only once, from 2 to 1.
    unit.GetInChannel(1)->SetRecording(false);
    unit.GetInChannel(1)->SetRecording(false);
    EXPECT_EQ(unit.EnabledInputCount(), 1);
}

TEST(UnitGlobal, PodAddressesAndTheClaim)
{
    ProfiledUnitGlobal unit(WithInputs(4));
    EXPECT_EQ(unit.EnsurePodTable(), 16);
    EXPECT_EQ(unit.SetPodAddress(3, 2), 1);
    EXPECT_EQ(unit.PodAddressCount(), 1);
    // Giving a slot the address it already has returns 1 again but leaves the count at 1, so the
    // return value is not the change in the count.
    EXPECT_EQ(unit.SetPodAddress(3, 2), 1);
    EXPECT_EQ(unit.PodAddressCount(), 1);
    // Address -1 empties the slot: -1 is returned when it held an address and 0 when it was empty
    // already.
    EXPECT_EQ(unit.SetPodAddress(3, -1), -1);
    EXPECT_EQ(unit.PodAddressCount(), 0);
    EXPECT_EQ(unit.SetPodAddress(3, -1), 0);
    // Slot 16 is one past the 16 slots; the call returns 0 and the count stays as it was.
    EXPECT_EQ(unit.SetPodAddress(16, 1), 0);
    EXPECT_EQ(unit.PodAddressCount(), 0);

    EXPECT_TRUE(unit.TryClaim());
    // A claim is held once taken, so a second try on the same object fails.
    EXPECT_FALSE(unit.TryClaim());
}

TEST(UnitGlobal, TheTriggerSpanAndTheSweeps)
{
    ProfiledUnitGlobal unit(WithInputs(4));
    // Before a trigger is set, the getters fall back on fixed answers: no span, an end position of
    // 1e300, sweeps left and sweep number 0.
    EXPECT_EQ(unit.GetTriggerSpan(), 0);
    EXPECT_EQ(unit.GetTriggerEndPosition(), 1e300);
    EXPECT_TRUE(unit.HasSweepsLeft());
    EXPECT_EQ(unit.GetCurrentSweep(), 0);

    FakeTrigger trigger;
    trigger.delay = 0.25;
    trigger.period = 0.001;
    trigger.sweeps = 5;
    trigger.before = 40;
    // The mask is set before the trigger on purpose: the check on BitMask shows that SetTrigger
    // passes an earlier mask on.
    unit.SetDigitalTriggerMask(0x0100);
    unit.SetTrigger(&trigger);
    EXPECT_EQ(trigger.BitMask(), 0x0100);
    EXPECT_DOUBLE_EQ(unit.GetTriggerSpan(), 0.251);
    // Source 1 has no span, so the delay and period that gave 0.251 are ignored though they are
    // still set.
    trigger.source = 1;
    EXPECT_EQ(unit.GetTriggerSpan(), 0);

    unit.StartSweepCount();
    // The sweep number is the count less those left, plus 1: 5 - 5 + 1 = 1 at the start, and 5 - 3
    // + 1 = 3 after two are counted.
    EXPECT_EQ(unit.GetCurrentSweep(), 1);
    unit.CountRecordedSweep();
    unit.CountRecordedSweep();
    EXPECT_EQ(unit.GetCurrentSweep(), 3);
    EXPECT_TRUE(unit.HasSweepsLeft());
    // Three more sweeps take the number left from 3 to 0.
    for (int i = 0; i < 3; ++i)
        unit.CountRecordedSweep();
    EXPECT_FALSE(unit.HasSweepsLeft());
    // No new StartSweepCount is needed: HasSweepsLeft asks the trigger for its count, and 0 lifts
    // the limit though none are left.
    trigger.sweeps = 0;
    EXPECT_TRUE(unit.HasSweepsLeft());

    unit.GetInChannel(0)->SetSampleInterval(0.001);
    unit.GetInChannel(0)->SetRecording(true);
    // Called only for its side effect, a tick period of 0.001 s; the 40 ticks before the start
    // then make 0.04 s.
    unit.GetTotalSampleRate();
    EXPECT_DOUBLE_EQ(unit.GetPreTriggerSeconds(), 0.04);
}

TEST(UnitGlobal, TheTriggerTimeIsTheStartMovedOnByTheTriggerPosition)
{
    ProfiledUnitGlobal unit(WithInputs(4));
    unit.SetSampling(true);
    const double start = unit.SamplingStartTime().GetSeconds();
    EXPECT_GT(start, 0);
    TimeDate time;
    unit.GetTriggerTime(time);
    // With no trigger the time is the sampling start itself, with nothing added, so an exact
    // comparison holds.
    EXPECT_EQ(time.GetSeconds(), start);

    // FakeTrigger leaves the position to its base class, so this test adds a field for it.
    struct PositionedTrigger : FakeTrigger {
        double position = 0;
        double GetTriggerPosition() override { return position; }
    } trigger;
    unit.SetTrigger(&trigger);
    unit.GetInChannel(0)->SetSampleInterval(0.001);
    unit.GetInChannel(0)->SetRecording(true);
    // Sets the tick to 0.001 s, without which position 250 would not come out as 0.25 s.
    unit.GetTotalSampleRate();
    trigger.position = 250;
    unit.GetTriggerTime(time);
    EXPECT_DOUBLE_EQ(time.GetSeconds(), start + 0.25);
    // A negative position must give time 0 and not a time just before the start.
    trigger.position = -1;
    unit.GetTriggerTime(time);
    EXPECT_EQ(time.GetSeconds(), 0);
    // Turning sampling on again while on keeps the start.
    unit.SetSampling(true);
    EXPECT_EQ(unit.SamplingStartTime().GetSeconds(), start);
}

TEST(UnitGlobal, TheUnitsOptionsGoUnderTheirOwnNode)
{
    ProfiledUnitGlobal unit(WithInputs(4));
    ZXMLElement root;
    root.SetName("Settings");
    root.AddChild("Existing", "");
    QuickSetCodes set(QuickSetCodes::kSetupCapacity, QuickSetCodes::kSetupStep, QuickSetCodes::kUnitSettings);
    ASSERT_TRUE(unit.WriteOptionDescriptors(&root, set, nullptr));
    // The unit's node is added beside the existing child and comes last. The count is asserted
    // first so that back() is the new node.
    ASSERT_EQ(root.GetChildren().size(), 2u);
    const ZXMLElement* node = root.GetChildren().back();
    EXPECT_EQ(node->GetName(), "GlobalSettings");
    std::string flags;
    ASSERT_TRUE(node->GetAttribute("flags", flags));
    EXPECT_EQ(flags, "HideFlag=kXMLSettingsPopupData,");
}

TEST(UnitChannels, SourcesAreTheUnitsInputsOrNone)
{
    ProfiledUnitGlobal unit(WithInputs(8));
    DXInChannel& twelfth = *unit.GetInChannel(12);
    // Channel 12 has no input of its own number on a unit with 8 inputs, so it falls back to input
    // 0, while channel 5 below starts on input 5.
    EXPECT_EQ(twelfth.SourceIndex(), 0);
    twelfth.SetSource(3);
    EXPECT_EQ(twelfth.SourceIndex(), 3);
    // 8 is the first number past the inputs. It resets the source to 0 and does not keep the 3 set
    // before.
    twelfth.SetSource(8);
    EXPECT_EQ(twelfth.SourceIndex(), 0);
    EXPECT_EQ(unit.GetInChannel(5)->SourceIndex(), 5);
    DXOutChannel& output = *unit.GetOutChannel(1);
    output.SetSource(2);
    EXPECT_EQ(output.SourceIndex(), 0);
    output.SetRecording(true);
    EXPECT_EQ(unit.EnabledOutputCount(), 1);
}

// The steps build on each other: the mode is refused while sampling, then accepted, and the gain
// list made for it is what the later gain choices are checked against.
TEST(UnitChannels, TheInputModeIsRefusedWhileSamplingAndBuildsAComputedGainList)
{
    ProfiledUnitGlobal unit(WithInputs(4));
    DXInChannel& channel = *unit.GetInChannel(0);
    channel.SetDefaults(nullptr);
    EXPECT_TRUE(channel.IsRawData());
    EXPECT_EQ(channel.ApplyOption(QuickSetCode(QuickSetCode::InputMode, 8, 1), nullptr), OptionsContainer::kApplied);

    // The setting is written directly, so only the refusal is tested and no acquisition has to be
    // started.
    unit.Settings().sampling = true;
    EXPECT_EQ(channel.ApplyOption(QuickSetCode(QuickSetCode::InputMode, 8, 13), nullptr),
              OptionsContainer::kRefusedWhileSampling);
    unit.Settings().sampling = false;

    channel.ApplyOption(QuickSetCode(QuickSetCode::InputMode, 8, QuickSetCode::Differential), nullptr);
    EXPECT_TRUE(channel.Computed());
    EXPECT_EQ(Narrow(channel.UnitsSuffix()), "/s");
    channel.ApplyOption(QuickSetCode(QuickSetCode::PhysicalGainIndex, 10, 20), nullptr);
    // Gain 20 gives a list from 7 below to 8 above, 13 to 28, which is 16 entries. Option values
    // add 10080 to the gain, so the first entry is 10093.
    EXPECT_EQ(channel.GainListFirst(), 13);
    EXPECT_EQ(channel.GainListLast(), 28);
    const OptionLabelList* gains = channel.FindOption(QuickSetCode::ChannelGainIndex);
    ASSERT_NE(gains, nullptr);
    ASSERT_EQ(gains->Count(), 16);
    EXPECT_EQ((*gains)[0].record.value, 10093u);
    EXPECT_EQ(Narrow((*gains)[4].label), "1 mV/s");

    // Outside the list the nearest end is taken.
    EXPECT_EQ(channel.ApplyOption(QuickSetCode(QuickSetCode::ChannelGainIndex, 8, 10080 + 30), nullptr),
              OptionsContainer::kOtherValueOrRefused);
    // Gain 30 lies past the end of the list, so 28 is taken and the result tells the caller that
    // another value was used. Gain 14 is in the list and is taken with result 0.
    EXPECT_EQ(channel.ChannelGain(), 10080 + 28);
    EXPECT_EQ(channel.ApplyOption(QuickSetCode(QuickSetCode::ChannelGainIndex, 8, 10080 + 14), nullptr), 0);
    EXPECT_EQ(channel.ChannelGain(), 10080 + 14);

    channel.ApplyOption(QuickSetCode(QuickSetCode::InputMode, 8, QuickSetCode::Integral), nullptr);
    EXPECT_EQ(Narrow(channel.UnitsSuffix()), ".s");
    channel.ApplyOption(QuickSetCode(QuickSetCode::InputMode, 8, QuickSetCode::RawData), nullptr);
    EXPECT_FALSE(channel.Computed());
}

TEST(UnitChannels, ComputedGainListsAndTheirLastEntry)
{
    struct Case {
        int32_t around;
        int32_t first;
        int32_t last;
    };
    // The list keeps 16 entries by sliding at the ends: around 38 it would run from 31 to 46 but
    // is moved to 25 to 40, and around 3 it starts at 0 instead of -4.
    for (const Case& c : {Case{20, 13, 28}, Case{38, 25, 40}, Case{3, 0, 15}}) {
        const ComputedGainRange range = ComputedGainsAround(c.around);
        EXPECT_EQ(range.first, c.first) << c.around;
        EXPECT_EQ(range.last, c.last) << c.around;
    }
    const std::vector<OptionLabel> labels = ComputedGainLabels({25, 40}, Kel::String(u"mmHg"), Kel::String(u".s"));
    ASSERT_EQ(labels.size(), 16u);
    // The last entry, gain 40, is labelled with the bare unit and suffix, without a number; its
    // value is 10080 + 40.
    EXPECT_EQ(Narrow(labels.back().label), "mmHg.s");
    EXPECT_EQ(labels.back().record.value, 10120u);
}

TEST(UnitChannels, ChannelGainsOfTheCountingModes)
{
    struct Case {
        int32_t mode;
        int64_t value;
        int64_t taken;
        int result;
    };
    // A value beyond what the mode allows is replaced and reported with 3, as Period's 10097
    // becomes 10089. A value that fits, such as 10090, is kept with result 0.
    for (const Case& c : {Case{QuickSetCode::Period, 10097, 10089, 3}, Case{QuickSetCode::Period, 10090, 10090, 0},
                          Case{QuickSetCode::RateMeter, 10070, 10060, 3}, Case{QuickSetCode::Frequency, 10027, 10027, 0},
                          Case{QuickSetCode::Counter, 10020, 10000, 3}}) {
        const ChannelGainChoice choice = ChooseChannelGain(c.mode, c.value);
        EXPECT_EQ(choice.value, c.taken) << c.mode << " " << c.value;
        EXPECT_EQ(choice.result, c.result) << c.mode << " " << c.value;
    }
}

TEST(UnitChannels, TheSpeedListFollowsTheUnitAndItsLink)
{
    const SpeedList unitBound = BuildSpeedList(20000, 0);
    ASSERT_FALSE(unitBound.labels.empty());
    EXPECT_EQ(Narrow(unitBound.labels.front().label), "10 min");
    // Speeds below one per second have negative codes; the record's field is unsigned, hence the
    // cast.
    EXPECT_EQ(unitBound.labels.front().record.value, static_cast<uint32_t>(-9));
    EXPECT_EQ(Narrow(unitBound.labels[9].label), "1 /s");
    EXPECT_EQ(Narrow(unitBound.labels[10].label), "2");
    EXPECT_EQ(Narrow(unitBound.labels.back().label), "40k");
    // The second argument can shorten the list: with 20000 first, 0 lets it reach 40k and 100000
    // stops it at 20k. A first argument of 10000 lets it reach 100k.
    EXPECT_EQ(Narrow(BuildSpeedList(20000, 100000).labels.back().label), "20k");
    EXPECT_EQ(Narrow(BuildSpeedList(10000, 0).labels.back().label), "100k");

    // Codes outside the list move to its nearer end: 25 goes to the fastest speed with result 3
    // and -11 to -9, while 12 is in the list and gives 0.
    const SpeedChoice above = ChooseSpeed(unitBound, 25);
    EXPECT_EQ(above.index, unitBound.fastestIndex);
    EXPECT_EQ(above.result, 3);
    EXPECT_EQ(ChooseSpeed(unitBound, -11).index, -9);
    EXPECT_EQ(ChooseSpeed(unitBound, 12).result, 0);
}

TEST(UnitInputs, OlderFilterCodesAndTheirTables)
{
    EXPECT_DOUBLE_EQ(HighPassKnee(11).hertz, 0.15);
    EXPECT_DOUBLE_EQ(HighPassKnee(2).hertz, 0.01);
    EXPECT_DOUBLE_EQ(RemovedLowPassKnee(9).hertz, 250);
    EXPECT_DOUBLE_EQ(RemovedLowPassKnee(6).hertz, 50);
    // Negative codes mean the filter is off, which both tables show as -1 hertz.
    for (int64_t off : {-3, -1}) {
        EXPECT_EQ(HighPassKnee(off).hertz, -1);
        EXPECT_EQ(RemovedLowPassKnee(off).hertz, -1);
    }
    // Past the table: off, and told so.
    EXPECT_EQ(RemovedLowPassKnee(23).hertz, -1);
    EXPECT_TRUE(RemovedLowPassKnee(23).beyondTable);
    // Code 15 is the last in the high-pass table, so 15 and 16 pin down its end from both sides.
    EXPECT_TRUE(HighPassKnee(16).beyondTable);
    EXPECT_FALSE(HighPassKnee(15).beyondTable);
}

TEST(UnitInputs, ALowPassSnapsToTheUnitsCorners)
{
    struct Case {
        const char* processor;
        float hertz;
        float taken;
        uint16_t flags;
        int result;
    };
    // A corner the unit lacks is replaced and reported with 3: 300 becomes 200 on one processor
    // and 500 becomes 200 on the other. 0.5 turns the filter off, shown as -1 and the extra flag
    // 0x100. An exact 200 keeps flags 0x20 and result 0, without the 0x02 that the replaced values
    // carry.
    for (const Case& c : {Case{"PPC403GCX", 300, 200, 0x22, 3}, Case{"MC68340", 500, 200, 0x22, 3},
                          Case{"PPC403GCX", 0.5f, -1, 0x122, 3}, Case{"PPC403GCX", 200, 200, 0x20, 0}}) {
        const SnappedLowPass snapped =
            SnapLowPass(QuickSetCode::FromFloat(QuickSetCode::InputLowPassKnee, 0, c.hertz), c.processor);
        EXPECT_FLOAT_EQ(snapped.record.FloatValue(), c.taken) << c.processor << " " << c.hertz;
        EXPECT_EQ(snapped.record.flags, c.flags) << c.processor << " " << c.hertz;
        EXPECT_EQ(snapped.result, c.result) << c.processor << " " << c.hertz;
    }
}

TEST(UnitInputs, DisplayNamesLoseTheirSingleAmpersands)
{
    // A doubled ampersand stays doubled; only single ones are dropped, including one at the very
    // end of the text.
    EXPECT_EQ(Narrow(WithoutAccelerators(Kel::String(u"&Pressure && Flow"))), "Pressure && Flow");
    EXPECT_EQ(Narrow(WithoutAccelerators(Kel::String(u"Input &1&"))), "Input 1");
}

} // namespace
