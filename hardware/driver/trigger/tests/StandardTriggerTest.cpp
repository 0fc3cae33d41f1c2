/*
 * Drives StandardTrigger through its sweeps without hardware: a test fills a ring buffer, sets a
 * fake clock and checks the state and positions after each call. The settings go into the setup
 * first; Make then builds the trigger over the setup, the wait base and the clock, attaches the
 * reader and resets it. After that the order is to write samples, call Update until it finds the
 * start of the sweep, then Advance until it reports the end. Positions are on the reader's time
 * line, so the expected values can be counted off from the samples written.
 */
#include "hardware/driver/trigger/StandardTrigger.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "hardware/driver/live/TVRingBuffer.h"
#include "hardware/driver/testing/FakeDriverClock.h"
#include "hardware/unit/TriggerSetup.h"

namespace {

// Seconds per tick: a duration of 0.5 s comes out as 500 ticks.
constexpr double kMillisecondTicks = 0.001;

// A trigger on a ring that the test fills, one tick per sample unless told otherwise.
class TriggerFixture : public ::testing::Test {
protected:
    // Call it after the settings are in place and after any ring.Reset(), because it ends with the
    // trigger's own Reset and the sweep begins from there. With restartWait false, a timer source
    // waits out its period counted from waitBase.
    void Make(double tickPeriod = kMillisecondTicks, bool restartWait = false)
    {
        trigger = std::make_unique<StandardTrigger>(restartWait, &waitBase, tickPeriod, setup, 1.0, true, clock);
        trigger->SetReader(reader);
        trigger->Reset();
    }
    void Write(const std::vector<int16_t>& samples)
    {
        ASSERT_TRUE(ring.Write(static_cast<uint32_t>(samples.size()), samples.data()));
    }
    void WriteFlat(int count, int16_t value) { Write(std::vector<int16_t>(count, value)); }
    // The trigger holds the reader it was given, so it has to go before the Release. Left to the
    // members' own destruction it would go afterwards, since that runs only after this body.
    ~TriggerFixture() override
    {
        trigger.reset();
        reader->Release();
    }

    TVRingBuffer ring{1.0, 1 << 14};
    TVRingBufferEnum* reader = new TVRingBufferEnum(ring);
    // The trigger goes on using this object after construction: later changes show up in its
    // answers, and SetDelay writes into it.
    TriggerSetup setup{true};
    FakeDriverClock clock{0};
    // Clock reading, in milliseconds, from which the timer source counts its wait. The trigger
    // moves it forward when a timed sweep starts.
    uint32_t waitBase = 0;
    std::unique_ptr<StandardTrigger> trigger;
};

} // namespace

// An edge needs one sample short of the level and a next one at or past it; reaching the level is
// enough. Rising to 100, the samples 90, 99, 100 trigger at position 2, while a stream that begins
// at 100 has no earlier sample on the other side and stays armed.
TEST_F(TriggerFixture, LevelEdgesCompareSignedAndNeedThePreviousSampleOnTheOtherSide)
{
    struct Case {
        int16_t level;
        int32_t sense;
        std::vector<int16_t> samples;
        double trigger; // -1: no edge
    } const cases[] = {
        {-200, 1, {-100, -150, -200, -250}, 2},
        {-200, 1, {-200, -250, -300}, -1}, // -250 follows -200: nothing crossed
        {100, 0, {90, 99, 100, 120}, 2},
        {100, 0, {100, 120}, -1},
        {0, 0, {-5, 5}, 1}, // negative below zero, not a large unsigned value
        {-1, 1, {32767, -32768}, 1},
    };
    for (const Case& c : cases) {
        // Starts the positions at 0 again, so that the expected trigger is simply an index into
        // the samples of the case.
        ring.Reset();
        setup.source = 3;
        setup.level = c.level;
        setup.sense = c.sense;
        Make();
        Write(c.samples);
        const bool found = trigger->Update();
        EXPECT_EQ(found, c.trigger >= 0) << c.level;
        EXPECT_EQ(trigger->GetTriggerPosition(), c.trigger) << c.level;
        EXPECT_EQ(trigger->GetStartPosition(), c.trigger) << c.level;
        EXPECT_EQ(trigger->GetState(), found ? TriggerCallback::kRecording : TriggerCallback::kArmed);
        // While armed there is nothing to record yet, and the record start is the largest 32-bit
        // integer, beyond every position in these streams.
        EXPECT_EQ(trigger->GetRecordStart(), found ? c.trigger : 2147483647.0);
    }
}

// Only bit 0x4000 of a sample counts as the trigger line. Going from 0x0001 to 0x0003 changes
// other bits and is no edge; 0x4001 at position 2 is. Falling, 0x7FFF still has the bit and 0x3FFF
// is the first sample without it.
TEST_F(TriggerFixture, TriggerLineEdgesNeedAnExternalTriggerInput)
{
    setup.source = -1;
    Make();
    Write({0x0001, 0x0003, 0x4001, 0x4000, 0x0000});
    EXPECT_TRUE(trigger->Update());
    EXPECT_EQ(trigger->GetTriggerPosition(), 2);

    ring.Reset();
    setup.sense = 1;
    Make();
    Write({0x4000, 0x7FFF, 0x3FFF});
    EXPECT_TRUE(trigger->Update());
    EXPECT_EQ(trigger->GetTriggerPosition(), 2);

    // Without the input the source is the user's: the sweep starts at once, at 0.
    ring.Reset();
    setup.HasExternalTrigger = false;
    Make();
    EXPECT_EQ(trigger->GetSource(), 1);
    Write({0x0000, 0x4000});
    EXPECT_TRUE(trigger->Update());
    EXPECT_EQ(trigger->GetStartPosition(), 0);
    EXPECT_EQ(trigger->TakeEndPosition(), -1);
    EXPECT_EQ(trigger->GetState(), TriggerCallback::kRecording);
}

// The wait is an unsigned difference of two clock readings, so it survives the wrap of the 32-bit
// count. Here 3000 ms after the base the clock reads 1976, which is smaller than the base itself.
TEST_F(TriggerFixture, TimerSourceStartsAfterThePeriodAcrossTheTickCountWrap)
{
    setup.source = 0;
    setup.timerPeriod = TriggerSetup::Duration(3);
    const uint32_t base = 0xFFFFFC00u; // 1024 ms before the count wraps
    clock.Set(base);
    waitBase = base;
    Make();
    EXPECT_EQ(trigger->GetRecordStart(), 0);
    WriteFlat(100, 0);
    EXPECT_FALSE(trigger->Update());
    EXPECT_EQ(trigger->GetState(), TriggerCallback::kWaitingForUserStart);
    EXPECT_EQ(trigger->GetRecordStart(), 2147483647.0);
    EXPECT_EQ(reader->Available(), 0u); // what came while waiting is thrown away
    EXPECT_DOUBLE_EQ(trigger->GetWaitRemaining(), 3.0);

    clock.Set(base + 2000);
    EXPECT_DOUBLE_EQ(trigger->GetWaitRemaining(), 1.0);
    clock.Set(base + 2999);
    WriteFlat(50, 0);
    EXPECT_FALSE(trigger->Update());
    clock.Set(base + 3000); // the count is past 2^32 now
    ASSERT_LT(clock.Milliseconds(), base);
    WriteFlat(50, 0);
    EXPECT_TRUE(trigger->Update());
    // The 100 and 50 samples written during the wait were discarded, so the sweep starts at the
    // first sample of the last block.
    EXPECT_EQ(trigger->GetStartPosition(), 150);
    EXPECT_EQ(trigger->GetState(), TriggerCallback::kRecording);
    EXPECT_EQ(waitBase, base + 3000); // the next wait counts from this start
    EXPECT_EQ(trigger->GetWaitRemaining(), 3.0);
}

// Only 10 ms of the 5 s period have passed since waitBase, which would normally leave 4.99 s to
// wait. The restart flag makes the first sweep due at once.
TEST_F(TriggerFixture, RestartWaitStartsTheFirstSweepAtOnce)
{
    setup.source = 0;
    setup.timerPeriod = TriggerSetup::Duration(5);
    clock.Set(10);
    Make(kMillisecondTicks, true);
    WriteFlat(10, 0);
    EXPECT_TRUE(trigger->Update());
    EXPECT_EQ(trigger->GetStartPosition(), 0);
}

TEST_F(TriggerFixture, DelayAfterTheTriggerWaitsItOut)
{
    setup.source = 2;
    setup.level = 100;
    setup.startMode = TriggerSetup::kStartAfterTrigger;
    setup.startTime = TriggerSetup::Duration(0.5);
    Make();
    WriteFlat(20, 0);
    WriteFlat(10, 200);
    ASSERT_TRUE(trigger->Update());
    EXPECT_EQ(trigger->GetTriggerPosition(), 20);
    // The trigger is at 20 and the half second adds 500 ticks. The tiny extra is a hundredth of
    // the tick period, which the trigger adds when a start time applies.
    EXPECT_DOUBLE_EQ(trigger->GetStartPosition(), 20 + 500 + 0.01 * kMillisecondTicks);
    EXPECT_EQ(trigger->GetState(), TriggerCallback::kWaitingOutDelay);
    EXPECT_DOUBLE_EQ(trigger->GetRecordStart(), trigger->GetStartPosition());
    EXPECT_EQ(trigger->GetDelay(), 0); // no time before the trigger
    EXPECT_EQ(trigger->TakeEndPosition(), -1);

    WriteFlat(600, 0);
    // The first call reads along to the start but still answers from the waiting state; only the
    // next call sees that the start has passed and switches to recording.
    EXPECT_FALSE(trigger->Advance());
    EXPECT_EQ(trigger->GetState(), TriggerCallback::kWaitingOutDelay);
    EXPECT_FALSE(trigger->Advance()); // the reader has passed the start now
    EXPECT_EQ(trigger->GetState(), TriggerCallback::kRecording);
}

// With 2 s wanted before the trigger, the first 2000 ticks only fill that time. The edge at 1000
// falls into it and is ignored; the one at 2010 counts and puts the start at 2010 - 2000 = 10,
// plus the small fraction.
TEST_F(TriggerFixture, TimeBeforeTheTriggerIsFilledBeforeTheSearch)
{
    setup.source = 2;
    setup.level = 100;
    setup.startMode = TriggerSetup::kStartBeforeTrigger;
    setup.startTime = TriggerSetup::Duration(2);
    Make();
    EXPECT_EQ(trigger->GetDelay(), 2);
    WriteFlat(1000, 0);
    WriteFlat(10, 500); // an edge too early to have its time before it
    EXPECT_FALSE(trigger->Update());
    EXPECT_EQ(trigger->GetState(), TriggerCallback::kFillingPreTrigger);
    EXPECT_EQ(trigger->GetRecordStart(), 0);
    EXPECT_EQ(trigger->GetTimeBeforeStart(), 2000 - reader->TimeRead());
    WriteFlat(1000, 0);
    EXPECT_FALSE(trigger->Update());
    EXPECT_FALSE(trigger->Update());
    EXPECT_EQ(trigger->GetState(), TriggerCallback::kArmed);
    WriteFlat(500, 300);
    ASSERT_TRUE(trigger->Update());
    EXPECT_EQ(trigger->GetTriggerPosition(), 2010);
    EXPECT_DOUBLE_EQ(trigger->GetStartPosition(), 10 + 0.01 * kMillisecondTicks);
    EXPECT_EQ(trigger->GetTimeBeforeStart(), 0);
}

// The end is first set to 5 + 10 = 15. When the signal drops back at position 8 the end moves to 8
// + 10 = 18, and the state stays kEndMoved until TakeEndPosition has fetched it.
TEST_F(TriggerFixture, StopAfterTheTriggerEndsMovesTheEndWithEveryCrossing)
{
    setup.source = 2;
    setup.level = 100;
    setup.stopMode = TriggerSetup::kStopAfterTriggerEnds;
    setup.stopTime = TriggerSetup::Duration(0.010); // 10 ticks
    Make();
    EXPECT_EQ(trigger->GetDurationTicks(), INT64_MAX); // no longest sweep
    WriteFlat(5, 0);
    WriteFlat(3, 200);
    ASSERT_TRUE(trigger->Update());
    EXPECT_EQ(trigger->GetStartPosition(), 5);
    EXPECT_EQ(trigger->TakeEndPosition(), 15);

    WriteFlat(4, 0);
    EXPECT_FALSE(trigger->Advance());
    EXPECT_EQ(trigger->GetState(), TriggerCallback::kEndMoved);
    EXPECT_EQ(trigger->TakeEndPosition(), 18); // after the last sample at the level
    EXPECT_EQ(trigger->GetState(), TriggerCallback::kRecording);
    // This brings the stream to 17 samples, one short of the end at 18, so the sweep must not
    // finish yet.
    WriteFlat(5, 0);
    EXPECT_FALSE(trigger->Advance());
    WriteFlat(1, 0);
    EXPECT_TRUE(trigger->Advance());
    EXPECT_EQ(trigger->GetState(), TriggerCallback::kSweepFinished);
    EXPECT_EQ(reader->TimeRead(), 18);
    EXPECT_TRUE(trigger->Advance());
}

// All cases trigger at 5 with 1 ms ticks, so 0.02 s ends at 25 and 0.007 s at 12. A manual stop
// ignores the stop time. A stop time of 0 still gives an end one tick after the start, though the
// duration is reported as 0.
TEST_F(TriggerFixture, EndsByStopMode)
{
    struct Case {
        int32_t stopMode;
        bool userOnly;
        double stopSeconds;
        double end; // for a start at 5
        int64_t durationTicks;
    } const cases[] = {
        {TriggerSetup::kStopManually, false, 1, -1, INT64_MAX},
        {TriggerSetup::kStopAfterStart, false, 0.02, 25, 20},
        {TriggerSetup::kStopAfterStart, false, 0, 6, 0}, // at least one tick
        {TriggerSetup::kStopAfterTriggerEnds, false, 0.007, 12, INT64_MAX},
    };
    for (const Case& c : cases) {
        ring.Reset();
        setup.source = 2;
        setup.level = 100;
        setup.stopMode = c.stopMode;
        setup.stopTime = TriggerSetup::Duration(c.stopSeconds);
        Make();
        WriteFlat(5, 0);
        WriteFlat(1, 200);
        ASSERT_TRUE(trigger->Update());
        EXPECT_EQ(trigger->TakeEndPosition(), c.end) << c.stopMode;
        EXPECT_EQ(trigger->GetDurationTicks(), c.durationTicks) << c.stopMode;
    }
}

// The 20 blocks hold 20,000 samples, more than the ring's 16,384, so Advance has to consume them
// as it goes. Alternating blocks of -500 and 500 also cross the level again and again without
// ending the sweep.
TEST_F(TriggerFixture, StoppedByHandNeverCompletes)
{
    setup.source = 2;
    setup.level = 100;
    Make();
    WriteFlat(2, 0);
    WriteFlat(2, 200);
    ASSERT_TRUE(trigger->Update());
    for (int i = 0; i < 20; ++i) {
        WriteFlat(1000, static_cast<int16_t>(i % 2 ? 500 : -500));
        EXPECT_FALSE(trigger->Advance());
        EXPECT_EQ(reader->Available(), 0u); // skipped along
    }
    EXPECT_EQ(trigger->TakeEndPosition(), -1);
}

// The user-only flag overrides the other settings: source 4 is answered as 1, the 7 cycles as 0,
// and the stop time runs from the start instead of from the end of the trigger. 0.1 s gives an end
// at 100.
TEST_F(TriggerFixture, UserTriggerOnlyRecordsTheStopTimeFromTheStart)
{
    setup.source = 4;
    setup.UserTriggerOnly = true;
    setup.LimitCycles = true;
    setup.cycleCount = 7;
    setup.stopMode = TriggerSetup::kStopAfterTriggerEnds;
    setup.stopTime = TriggerSetup::Duration(0.1);
    Make();
    EXPECT_EQ(trigger->GetSource(), 1);
    EXPECT_EQ(trigger->GetSweepCount(), 0);
    EXPECT_EQ(trigger->GetDurationTicks(), 100);
    EXPECT_FALSE(trigger->Update()); // nothing to start on yet
    WriteFlat(40, 0);
    ASSERT_TRUE(trigger->Update());
    EXPECT_EQ(trigger->GetStartPosition(), 0);
    EXPECT_EQ(trigger->TakeEndPosition(), 100);
    EXPECT_FALSE(trigger->Advance());
    WriteFlat(70, 0);
    EXPECT_TRUE(trigger->Advance());
    // 110 samples were written, but the reader halts at the end of the sweep and leaves the last
    // 10 unread.
    EXPECT_EQ(reader->TimeRead(), 100);

    setup.UserTriggerOnly = false;
    EXPECT_EQ(trigger->GetSweepCount(), 7);
    setup.LimitCycles = false;
    EXPECT_EQ(trigger->GetSweepCount(), 0);
}

// With no reader, Update reports success at once, so a caller does not wait for a stream that
// cannot come, while Advance never reaches an end. The delay and period queries need only the
// setup and the tick length.
TEST_F(TriggerFixture, QueriesWithoutAReader)
{
    setup.startMode = TriggerSetup::kStartBeforeTrigger;
    setup.source = 2;
    Make(0.002);
    trigger->SetReader(nullptr);
    EXPECT_TRUE(trigger->Update());
    EXPECT_FALSE(trigger->Advance());
    EXPECT_EQ(trigger->GetRecordStart(), 0);
    trigger->SetDelay(1.5);
    EXPECT_EQ(setup.StartSeconds(), 1.5);
    EXPECT_EQ(trigger->GetDelay(), 1.5);
    EXPECT_DOUBLE_EQ(trigger->GetSamplePeriodSeconds(), 0.002);
    EXPECT_TRUE(trigger->IsRising());
    setup.sense = 1;
    EXPECT_FALSE(trigger->IsRising());
}

// The fields are protected, so a derived type puts the end in place. Fetching a moved end switches
// the state back to kRecording.
TEST(TriggerCallback, BaseAnswersFromItsFields)
{
    struct Moved : TriggerCallback {
        Moved()
        {
            m_state = kEndMoved;
            m_end = 42;
        }
    } callback;
    EXPECT_FALSE(callback.Update());
    EXPECT_EQ(callback.GetStartPosition(), -1);
    EXPECT_EQ(callback.TakeEndPosition(), 42);
    EXPECT_EQ(callback.GetState(), TriggerCallback::kRecording);
    EXPECT_EQ(callback.GetDurationTicks(), 0);
}

TEST_F(TriggerFixture, InitialSkipComesBeforeEverySweep)
{
    setup.source = 2;
    setup.level = 100;
    setup.stopMode = TriggerSetup::kStopAfterStart;
    Make();
    trigger->SetInitialSkip(3);
    trigger->Reset();
    WriteFlat(2, 0);
    EXPECT_FALSE(trigger->Update());
    Write({0, 200, 0, 0, 0, 200});
    // Skipped: 0, 0, 0; the 200 after them is the first sample, not a crossing.
    ASSERT_TRUE(trigger->Update());
    EXPECT_EQ(trigger->GetTriggerPosition(), 7);

    // Reset brings the full skip back. Positions 8 to 10 are skipped, the 200 at 11 is again a
    // first sample, and the crossing is at 13.
    trigger->Reset();
    Write({0, 0, 0, 200, 0, 200});
    ASSERT_TRUE(trigger->Update());
    EXPECT_EQ(trigger->GetTriggerPosition(), 13);
}

// The edge is sample 3, at tick 6, and 5 ms of stop time put the end at 11. That lies inside
// sample 5, which covers ticks 10 and 11, so the reader stops at 10.
TEST(StandardTrigger, PositionsAreTicksOfTheWatchedStream)
{
    // Two ticks per sample: the edge sample's own time is the trigger.
    TVRingBuffer ring(2.0, 64);
    auto* reader = new TVRingBufferEnum(ring);
    TriggerSetup setup(true);
    setup.source = 2;
    setup.level = 100;
    setup.stopMode = TriggerSetup::kStopAfterStart;
    setup.stopTime = TriggerSetup::Duration(0.005);
    FakeDriverClock clock;
    uint32_t waitBase = 0;
    {
        StandardTrigger trigger(false, &waitBase, 0.001, setup, 1.0, true, clock);
        trigger.SetReader(reader);
        trigger.Reset();
        const int16_t samples[] = {0, 0, 0, 300, 300};
        ring.Write(5, samples);
        ASSERT_TRUE(trigger.Update());
        EXPECT_EQ(trigger.GetTriggerPosition(), 6);
        EXPECT_EQ(trigger.TakeEndPosition(), 11);
        EXPECT_EQ(reader->TimeRead(), 8);
        const int16_t more[] = {0, 0};
        ring.Write(2, more);
        EXPECT_TRUE(trigger.Advance());
        EXPECT_EQ(reader->TimeRead(), 10); // at the sample that holds the end
    }
    reader->Release();
}
