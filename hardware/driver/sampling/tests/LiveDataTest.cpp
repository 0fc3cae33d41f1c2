// The sampling side of the unit-global object: which channels a run takes, their ratios and
// rings, the live reader, the window's messages from the trigger's states, and the live
// data source's two operations.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "hardware/driver/live/TVRingBuffer.h"
#include "hardware/driver/model/DXChannel.h"
#include "hardware/driver/resources/DriverTexts.h"
#include "hardware/driver/sampling/LiveData.h"
#include "hardware/driver/sampling/SamplingThreads.h"
#include "hardware/driver/testing/CaughtBootLog.h"
#include "hardware/driver/testing/ProfiledUnitGlobal.h"
#include "hardware/driver/testing/SamplingRig.h"
#include "hardware/driver/trigger/TriggerCallback.h"

namespace {

// An input channel whose own input takes it back, as a channel below the input count does.
class OwnInputChannel : public DXInChannel {
public:
    using DXInChannel::DXInChannel;
    // The source input is set right here and answered with 2; the other codes go on to the base
    // class.
    int ApplyOption(const QuickSetCode& record, IQuickSetCodeSet* observer) override
    {
        if (record.Code() == QuickSetCode::kSourceInput) {
            SetSource(static_cast<int32_t>(record.IntValue()));
            return 2;
        }
        return DXInChannel::ApplyOption(record, observer);
    }
};

// A unit that owns its input channels, one for each input of the profile, so that a test can
// choose which of them record and how fast.
class LiveUnit : public ProfiledUnitGlobal {
public:
    LiveUnit() : ProfiledUnitGlobal(Profile())
    {
        for (int32_t i = 0; i < GetInChannelCount(); ++i)
            channels.push_back(std::make_unique<OwnInputChannel>(*this, Kel::String(u"In"), i));
    }
    // Gives null outside the list instead of failing, for indexes below 0 as well.
    DXInChannel* GetInChannel(int32_t index) override
    {
        return index >= 0 && index < static_cast<int32_t>(channels.size()) ? channels[size_t(index)].get() : nullptr;
    }
    using ProfiledUnitGlobal::GetInChannel;
    // The channel keeps an interval in seconds, so a rate of 2000 is stored as 0.0005.
    void Record(int32_t index, double samplesPerSecond)
    {
        channels[size_t(index)]->SetRecording(true);
        channels[size_t(index)]->SetSampleInterval(1 / samplesPerSecond);
    }
    std::vector<std::unique_ptr<OwnInputChannel>> channels;
};

// A trigger whose state the test moves; each Update takes the next state.
class ScriptedTrigger : public TriggerCallback {
public:
    void Reset() override { m_state = first; }
    // Takes one scripted state per call and stays in the last one when the script is empty. The
    // answer depends on the order of the state values: kRecording and those above it count as
    // recording.
    bool Update() override
    {
        if (!next.empty()) {
            m_state = next.front();
            next.erase(next.begin());
        }
        return m_state >= kRecording;
    }
    int64_t GetDurationTicks() override { return 1000; }
    double GetWaitRemaining() override { return wait; }
    double GetTimeBeforeStart() override { return before; }
    int32_t first = kArmed;
    double wait = 0;
    double before = 0;
    std::vector<int32_t> next;
};

class LiveSide : public testing::Test {
protected:
    // The live side keeps working with the unit and the rig, so both are declared before it: they
    // are built earlier and destroyed later.
    LiveSide() : live(unit, rig)
    {
        rig.window = reinterpret_cast<HWND>(0x10);
        unit.SizeLiveBuffers(2);
    }
    // Keeps the run messages alone, as pairs of wParam and lParam.
    std::vector<std::pair<uintptr_t, intptr_t>> Posts() const
    {
        std::vector<std::pair<uintptr_t, intptr_t>> posts;
        for (const SamplingRig::Posted& message : rig.PostedMessages())
            if (message.message == SamplingMessages::kRunMessage)
                posts.emplace_back(message.wParam, message.lParam);
        return posts;
    }

    BootLogCatcher bootLog;
    SamplingRig rig;
    LiveUnit unit;
    LiveData live;
};

// Channels 0 and 2 tie at 2000 samples/s, and the lower index is taken as the fastest. The tick is
// then 1/2000 s, and a ratio counts ticks per sample: 2000 / 500 = 4 for channel 1.
TEST_F(LiveSide, TheFastestChannelSetsTheTickAndEachRingHoldsTheLiveDuration)
{
    unit.Record(0, 2000);
    unit.Record(1, 500);
    unit.Record(2, 2000);
    Kel::String text;
    ASSERT_EQ(live.PrepareSampling(text), 1);
    EXPECT_EQ(live.FastestChannel(), 0);
    EXPECT_DOUBLE_EQ(live.TickPeriod(), 1.0 / 2000);
    EXPECT_DOUBLE_EQ(unit.GetInChannel(0)->Ratio(), 1);
    EXPECT_DOUBLE_EQ(unit.GetInChannel(1)->Ratio(), 4);
    EXPECT_DOUBLE_EQ(unit.GetInChannel(2)->Ratio(), 1);
    const double seconds = unit.GetLiveBufferDuration();
    // Adding 0.5 rounds to the nearest whole tick instead of cutting off.
    const auto ticks = static_cast<uint32_t>(seconds * 2000 + 0.5);
    EXPECT_EQ(live.ChannelRing(0)->Capacity(), TVRingBuffer::CapacityFor(ticks));
    EXPECT_EQ(live.ChannelRing(1)->Capacity(), TVRingBuffer::CapacityFor(4 * ticks));
    EXPECT_DOUBLE_EQ(live.ChannelRing(1)->TimePerSample(), 4);
    EXPECT_EQ(unit.EnabledInputCount(), 3);
    const auto lines = bootLog.Texts();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with(u"Starting sampling at ")) << std::string(lines[0].begin(), lines[0].end());
    EXPECT_TRUE(lines[0].ends_with(u"samples/s on 3 channels from 3 inputs. 0 outputs enabled."));
}

TEST_F(LiveSide, NoRecordingChannelMeansNothingToSample)
{
    Kel::String text;
    // An empty choice of channels is answered with 0, and the reason comes back in the text for
    // the caller to show.
    EXPECT_EQ(live.PrepareSampling(text), 0);
    EXPECT_EQ(text, DriverText(LiveData::kNoSamplingText));
}

TEST_F(LiveSide, TheTriggersStateChangesBecomeTheWindowsMessages)
{
    // Every trigger starts armed and moves once. States that mean recording post {1, 0} first,
    // which tells that recording began, and some add a message of their own after it. Waiting out
    // the delay is not recording yet, so {1, 0} is missing there.
    const struct {
        int32_t to;
        std::vector<std::pair<uintptr_t, intptr_t>> posts;
    } cases[] = {{TriggerCallback::kRecordingToNextTrigger, {{1, 0}, {6, 5}}},
                 {TriggerCallback::kSweepFinished, {{1, 0}, {2, 0}}},
                 {TriggerCallback::kRecording, {{1, 0}, {6, 5}}},
                 {TriggerCallback::kEndMoved, {{1, 0}}},
                 {TriggerCallback::kWaitingOutDelay, {{6, 4}}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.to);
        // The messages pile up in a rig, so each case gets a fresh one together with its own live
        // side.
        SamplingRig poster;
        LiveData side(unit, poster);
        ScriptedTrigger trigger;
        unit.SetTrigger(&trigger);
        unit.Record(0, 1000);
        Kel::String text;
        ASSERT_EQ(side.PrepareSampling(text), 1);
        ASSERT_NE(side.LiveReader(), nullptr);
        // This look finds the trigger still armed. Its posts would land in the list compared
        // below, so it has to post nothing.
        side.PollTrigger();
        trigger.next = {c.to};
        side.PollTrigger();
        std::vector<std::pair<uintptr_t, intptr_t>> posts;
        for (const SamplingRig::Posted& message : poster.PostedMessages())
            posts.emplace_back(message.wParam, message.lParam);
        EXPECT_EQ(posts, c.posts);
        // The trigger lives in this pass of the loop and the unit outlives it, so the unit has to
        // let go of it first.
        unit.SetTrigger(nullptr);
    }
}

TEST_F(LiveSide, TheWaitsForTheStartAndForThePreTriggerAreCountedDownOncePerSecond)
{
    struct Step {
        double value;
        std::vector<std::pair<uintptr_t, intptr_t>> posts;
    };
    // The wait for the user is posted in milliseconds, the pre-trigger in whole seconds cut off,
    // so 4.9 gives 4. A value less than one second below the last posted one is held back: after
    // 5, 4.5 is silent and 3.9 is posted. The last step, 0.0005 s, is under one millisecond and
    // posts nothing.
    const struct {
        int32_t state;
        std::vector<Step> steps;
    } cases[] = {
        {TriggerCallback::kWaitingForUserStart, {{5, {{11, 5000}}}, {4.5, {}}, {3.9, {{11, 3900}}}, {0.0005, {}}}},
        {TriggerCallback::kFillingPreTrigger, {{6, {{9, 6}}}, {5.5, {}}, {4.9, {{9, 4}}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        SamplingRig poster;
        LiveData side(unit, poster);
        ScriptedTrigger trigger;
        trigger.first = c.state;
        unit.SetTrigger(&trigger);
        unit.Record(0, 1000);
        Kel::String text;
        ASSERT_EQ(side.PrepareSampling(text), 1);
        unit.GetTotalSampleRate();
        size_t seen = 0;
        for (const Step& step : c.steps) {
            SCOPED_TRACE(step.value);
            // Both of the trigger's times follow the step, one a thousand times the other, so that
            // one table form serves both states.
            trigger.wait = step.value;
            trigger.before = step.value * 1000;
            side.PollTrigger();
            const auto all = poster.PostedMessages();
            std::vector<std::pair<uintptr_t, intptr_t>> posts;
            // Starts after the messages already compared, which leaves those of this step.
            for (size_t k = seen; k < all.size(); ++k)
                posts.emplace_back(all[k].wParam, all[k].lParam);
            seen = all.size();
            EXPECT_EQ(posts, step.posts);
        }
        unit.SetTrigger(nullptr);
    }
}

TEST_F(LiveSide, TheTickCountStaysZeroUntilRecordingStartsThenFollowsTheRings)
{
    ScriptedTrigger trigger;
    unit.SetTrigger(&trigger);
    unit.Record(0, 1000);
    Kel::String text;
    ASSERT_EQ(live.PrepareSampling(text), 1);
    const std::vector<int16_t> samples(300, 1);
    // The ring already holds 300 samples while the trigger is armed; they must not show in the
    // count yet.
    live.ChannelRing(0)->Write(300, samples.data());
    // Starting from -1 shows that the call writes the 0 itself.
    int64_t ticks = -1;
    EXPECT_EQ(live.GetLiveTickCount(&ticks), S_OK);
    EXPECT_EQ(ticks, 0);
    trigger.next = {TriggerCallback::kRecording};
    // No poll is made in between: asking for the count moves the trigger on by itself. At ratio 1,
    // 300 samples are 300 ticks.
    EXPECT_EQ(live.GetLiveTickCount(&ticks), S_OK);
    EXPECT_EQ(ticks, 300);
    unit.SetTrigger(nullptr);
}

TEST_F(LiveSide, LiveReadersAreHandedOutForTheChannelsAndTheDigitalLinesOnly)
{
    unit.Record(0, 1000);
    Kel::String text;
    ASSERT_EQ(live.PrepareSampling(text), 1);
    IEnumShortEx* reader = nullptr;
    // Channels are asked for from 0 up and the digital lines from -1 down. 16 and one step below
    // the last line are the first values outside, and the reader pointer stays null.
    EXPECT_EQ(live.EnumLiveSamples(16, &reader), E_INVALIDARG);
    EXPECT_EQ(reader, nullptr);
    EXPECT_EQ(live.EnumLiveSamples(-1 - unit.GetDigitalInputCount(), &reader), E_INVALIDARG);
    // Without a trigger the reader starts at the start of the run.
    ASSERT_EQ(live.EnumLiveSamples(0, &reader), S_OK);
    const std::vector<int16_t> samples{4, 5, 6};
    // Written after the reader was handed out; it delivers them from the first sample on.
    live.ChannelRing(0)->Write(3, samples.data());
    int16_t values[3] = {};
    int32_t fetched = 0;
    EXPECT_EQ(reader->Next(3, values, &fetched), S_OK);
    EXPECT_EQ(std::vector<int16_t>(values, values + 3), samples);
    reader->Release();

    // Without a trigger recording starts at the first look.
    live.PollTrigger();
    EXPECT_TRUE(live.RecordingStarted());
    EXPECT_EQ(Posts(), (std::vector<std::pair<uintptr_t, intptr_t>>{{1, 0}}));
    bootLog.Clear();
    EXPECT_TRUE(live.StopSampling());
    EXPECT_EQ(bootLog.Texts(), std::vector<std::u16string>{u"Stopped sampling"});
    // Stopping also empties the rings, so their totals start again from 0.
    EXPECT_EQ(live.ChannelRing(0)->TotalWritten(), 0u);
}

TEST_F(LiveSide, WhatTheReadersLostIsToldOnceAtTheStop)
{
    unit.Record(0, 1000);
    Kel::String text;
    ASSERT_EQ(live.PrepareSampling(text), 1);
    IEnumShortEx* reader = nullptr;
    ASSERT_EQ(live.EnumLiveSamples(0, &reader), S_OK);
    TVRingBuffer& ring = *live.ChannelRing(0);
    // A writer that ignores the room left overruns the reader.
    const std::vector<int16_t> block(ring.Mask(), 1);
    // Fills the ring to the last free slot, so the 100 samples written next go past the reader by
    // exactly 100.
    ring.Write(ring.Mask(), block.data());
    ring.Write(100, block.data());
    int16_t value = 0;
    int32_t fetched = 0;
    // The reader meets the overrun with this fetch and is released before the stop, so the loss
    // has to be kept outside the reader for the stop to tell it.
    reader->Next(1, &value, &fetched);
    reader->Release();
    bootLog.Clear();
    live.StopSampling();
    EXPECT_EQ(bootLog.Texts(), (std::vector<std::u16string>{u"Live readers lost 100 samples", u"Stopped sampling"}));
}

} // namespace
