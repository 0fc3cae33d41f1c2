// The detector over array sources: where peaks are found, their offsets, the height, period
// and quiet-period rules, and resuming a copied state.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "calc/peaks/PeakDetector.h"
#include "calc/testing/ArraySource.h"

namespace {

using namespace PeakCycEnum;

// One event, copied out after Run reports it. A gap event has tick 0 offset and the no-value NaN
// as its value.
struct Found {
    int32_t tick;
    float offset;
    float value;
    // The defaulted comparison uses float equality, so two gap events never compare equal; a test
    // that may meet them has to check for NaN first.
    bool operator==(const Found&) const = default;
};

// Every event the detector yields over the values, with the MinPeriod rule applied.
std::vector<Found> Detect(const std::vector<float>& values, double threshold, int32_t periodMask = (1 << 24) - 1,
                          int32_t minPeriodTicks = 0)
{
    auto source = calc_test::MakeArraySource(values);
    SampleReader reader;
    EXPECT_TRUE(reader.Bind(source.source.get()));
    DetectorState state = DetectorState::FreshAt(0);
    // The detector writes into state, so each event is copied from there before the next Run
    // changes it. With -1 for both stops it runs to the end of the data. The default mask,
    // 16777215, puts the first reset check at tick 16777216, so short arrays never meet one.
    PeakDetector detector(state, reader, threshold, periodMask);
    std::vector<Found> found;
    while (detector.Run(-1, -1) == kEventReady)
        if (AcceptPeak(state, minPeriodTicks))
            found.push_back({state.peakTick, state.offset, state.peakValue});
    return found;
}

// Sample i is sin(2 * pi * i / samplesPerCycle + phase): with 100 samples per cycle and phase 0
// the crests fall on ticks 25, 125 and so on.
std::vector<float> Sine(int32_t n, double samplesPerCycle, double phase = 0)
{
    std::vector<float> values(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i)
        values[static_cast<size_t>(i)] = static_cast<float>(std::sin(2 * std::numbers::pi * i / samplesPerCycle + phase));
    return values;
}

TEST(PeakDetector, ASineGivesOnePeakPerCycleAtTheSampleNearestTheCrestWithTheParabolasOffset)
{
    // A phase that puts each crest between samples, a third of a tick after sample 25 + 100k.
    const double phase = -2 * std::numbers::pi * (1.0 / 3) / 100;
    // A crest lies where i / 100 - 1 / 300 = 1 / 4 + k, at i = 25.333 + 100k. The 1000 samples
    // thus hold ten, nearest to ticks 25 to 925, and the last still has room to fall by the
    // threshold.
    const auto values = Sine(1000, 100, phase);
    const auto found = Detect(values, 0.5);
    ASSERT_EQ(found.size(), 10u);
    for (size_t k = 0; k < found.size(); ++k) {
        const int32_t tick = static_cast<int32_t>(25 + 100 * k);
        EXPECT_EQ(found[k].tick, tick);
        const auto at = static_cast<size_t>(tick);
        EXPECT_FLOAT_EQ(found[k].offset, ParabolaVertex(values[at - 1], values[at], values[at + 1]));
        EXPECT_NEAR(found[k].offset, 1.0 / 3, 0.01);
        EXPECT_EQ(found[k].value, values[at]);
    }
}

TEST(PeakDetector, TheParabolaVertexIsCappedAndZeroWithoutCurvature)
{
    struct Case {
        float before, peak, after, offset;
    };
    // The first row spells out the formula: half of before - after, divided by before - 2 * peak +
    // after, here -0.5 / -3 = 0.1667. The second gives -1 / -2 = 0.5 and is capped; the last gives
    // 1 / -4 = -0.25.
    const Case cases[] = {
        {1, 3, 2, (1.0f - 2.0f) * 0.5f / (1.0f - 6.0f + 2.0f)},
        {0, 2, 2, 0.4999f},   // would be 0.5
        {1, 3, 1, 0},          // equal sides
        {2, 2, 2, 0},          // no curvature
        {2, 3, 0, -0.25f},     // negative offsets are not bounded
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(ParabolaVertex(c.before, c.peak, c.after), c.offset) << c.before << ' ' << c.after;
    EXPECT_NEAR(ParabolaVertex(1, 3, 2), 0.1667, 1e-4);
}

TEST(PeakDetector, ARiseAndAFallOfExactlyTheThresholdCount)
{
    // 0 -> 0.5 is a rise of exactly 0.5; 0.5 -> 0 a fall of exactly 0.5.
    EXPECT_EQ(Detect({0, 0.5f, 0, 0}, 0.5), (std::vector<Found>{{1, 0.0f, 0.5f}}));
    // Just short either way: nothing.
    EXPECT_TRUE(Detect({0, 0.49f, 0, 0}, 0.5).empty());
    // The fall from 0.5 to 0.01 is only 0.49, so the rise is still open when the data ends, and an
    // open rise yields no event.
    EXPECT_TRUE(Detect({0, 0.5f, 0.01f, 0.01f}, 0.5).empty());
}

TEST(PeakDetector, ASquareWaveKeepsEachPeakAtTheFirstHighSample)
{
    std::vector<float> values;
    for (int cycle = 0; cycle < 4; ++cycle)
        for (int i = 0; i < 10; ++i)
            values.push_back(i < 5 ? 0.0f : 2.0f);
    // The fourth high run needs this low sample for its fall; without it that rise would stay open
    // and only three peaks would come.
    values.push_back(0);
    const auto found = Detect(values, 1);
    ASSERT_EQ(found.size(), 4u);
    for (size_t k = 0; k < 4; ++k) {
        EXPECT_EQ(found[k].tick, static_cast<int32_t>(5 + 10 * k));
        // Before, peak and after are 0, 2 and 2, which would give 0.5 and is capped. The later
        // high samples equal the maximum without exceeding it, so they don't move the peak.
        EXPECT_FLOAT_EQ(found[k].offset, 0.4999f);
    }
}

TEST(PeakDetector, AFlatSignalYieldsOneGapEventPerResetPeriod)
{
    const std::vector<float> flat(40000, 1.0f);
    for (int32_t mask : {8191, 4095}) {
        const auto found = Detect(flat, 0.5, mask);
        // Tick 0 only opens the first window, so events fall on the multiples of mask + 1 up to
        // tick 39999: 39999 / 8192 = 4, the last at 32768, and 39999 / 4096 = 9, the last at
        // 36864.
        ASSERT_EQ(found.size(), static_cast<size_t>(39999 / (mask + 1))) << mask;
        for (size_t k = 0; k < found.size(); ++k) {
            EXPECT_EQ(found[k].tick, static_cast<int32_t>((k + 1) * static_cast<size_t>(mask + 1)));
            EXPECT_TRUE(IsNoValue(found[k].value));
        }
    }
    // A window holding NaN never compares below the threshold.
    std::vector<float> withNaN = flat;
    withNaN[100] = std::nanf("");
    EXPECT_TRUE(IsNoValue(Detect(withNaN, 0.5, 8191).at(0).value));
}

TEST(PeakDetector, ResetTicksAndMinPeriodRoundHalfUpAndSaturate)
{
    // The quotient is rounded: 0.0005 / 0.001 = 0.5 goes up to 1, while 0.49 goes down to 0.
    // ResetTicksOf differs in that a period of zero or less gives -1 instead of a tick count.
    EXPECT_EQ(TicksOf(0.5, 0.001), 500);
    EXPECT_EQ(TicksOf(0.0005, 0.001), 1);
    EXPECT_EQ(TicksOf(0.00049, 0.001), 0);
    EXPECT_EQ(TicksOf(1e30, 0.001), INT32_MAX);
    EXPECT_EQ(TicksOf(std::nan(""), 0.001), 0);
    EXPECT_EQ(ResetTicksOf(5, 0.001), 5000);
    EXPECT_EQ(ResetTicksOf(0, 0.001), -1);
    EXPECT_EQ(ResetTicksOf(-1, 0.001), -1);
    EXPECT_EQ(ResetTicksOf(1e300, 0.001), INT32_MAX);
}

TEST(PeakDetector, APeakCloserThanMinPeriodToTheLastKeptOneIsDropped)
{
    // Each spike is a single sample of height 1, which rises and falls by more than the 0.5
    // threshold, so only the spacing decides what is kept.
    auto spikes = [](std::vector<int32_t> ticks) {
        std::vector<float> values(4000, 0.0f);
        for (int32_t t : ticks)
            values[static_cast<size_t>(t)] = 1.0f;
        return values;
    };
    auto ticksOf = [](const std::vector<Found>& found) {
        std::vector<int32_t> ticks;
        for (const Found& f : found)
            ticks.push_back(f.tick);
        return ticks;
    };
    // MinPeriod 0.5 s at 1000 samples per second: 500 ticks.
    EXPECT_EQ(ticksOf(Detect(spikes({1000, 1499}), 0.5, (1 << 24) - 1, 500)), (std::vector<int32_t>{1000}));
    // A distance of exactly 500 ticks is enough, where 499 was not. In the next check 1600 is
    // measured from 1000, which gives 600 ticks, and not from the dropped 1400, which would give
    // 200.
    EXPECT_EQ(ticksOf(Detect(spikes({1000, 1500}), 0.5, (1 << 24) - 1, 500)), (std::vector<int32_t>{1000, 1500}));
    // A dropped peak does not become the previous one.
    EXPECT_EQ(ticksOf(Detect(spikes({1000, 1400, 1600}), 0.5, (1 << 24) - 1, 500)),
              (std::vector<int32_t>{1000, 1600}));
    EXPECT_EQ(ticksOf(Detect(spikes({1000, 1400}), 0.5, (1 << 24) - 1, 0)), (std::vector<int32_t>{1000, 1400}));
}

TEST(PeakDetector, NaNInsideARiseNeitherConfirmsNorDropsIt)
{
    // In the first array the maximum moves from tick 1 to tick 4 across two NaN samples, so the
    // parabola takes the 1 from tick 1 as its left side.
    const float nan = std::nanf("");
    // The sample before the maximum is the last finite one.
    EXPECT_EQ(Detect({0, 1, nan, nan, 2, 0, 0}, 0.5), (std::vector<Found>{{4, ParabolaVertex(1, 2, 0), 2.0f}}));
    // The 0 at tick 5 does two jobs here: it is the sample after the maximum and also the fall
    // that confirms the peak at tick 1.
    const auto found = Detect({0, 2, nan, nan, nan, 0, 0}, 0.5);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].tick, 1);
    EXPECT_EQ(found[0].value, 2.0f);
    // The sample after the maximum is the first finite one.
    EXPECT_FLOAT_EQ(found[0].offset, ParabolaVertex(0, 2, 0));
}

TEST(PeakDetector, ASoftStopInsideAnOpenRiseReadsOnUntilTheRiseEnds)
{
    // The rise begins at tick 2 and is confirmed at tick 5.
    auto source = calc_test::MakeArraySource({0, 0, 3, 2, 1, 0.4f, 0, 0, 0, 0});
    SampleReader reader;
    reader.Bind(source.source.get());
    DetectorState state = DetectorState::FreshAt(0);
    PeakDetector detector(state, reader, 2.5, (1 << 24) - 1);
    // The 3 at tick 2 rises by more than 2.5, and only a sample of 0.5 or less ends that rise: the
    // 0.4 at tick 5. The soft stop at 3 lies in between, so Run reads through tick 5 and leaves
    // state.tick at 6, the next one to read.
    EXPECT_EQ(detector.Run(3, -1), kEventReady);
    EXPECT_EQ(state.peakTick, 2);
    EXPECT_EQ(state.tick, 6);
    // No rise is open now and tick 6 is already past the stop, so the state does not move.
    EXPECT_EQ(detector.Run(3, -1), kSoftStop);
    EXPECT_EQ(state.tick, 6);
    // A hard stop still cuts it.
    DetectorState cut = DetectorState::FreshAt(0);
    SampleReader again;
    auto other = calc_test::MakeArraySource({0, 0, 3, 2, 1, 0.4f, 0, 0, 0, 0});
    again.Bind(other.source.get());
    PeakDetector hard(cut, again, 2.5, (1 << 24) - 1);
    // Tick 4 is not read, and the rise stays open in the state, which is what lets a later run
    // take it up again.
    EXPECT_EQ(hard.Run(3, 4), kHardStop);
    EXPECT_EQ(cut.tick, 4);
    EXPECT_TRUE(cut.OpenRise());
}

TEST(PeakDetector, AStateCopiedMidRunAndResumedGivesTheSameEvents)
{
    std::mt19937 random(7);
    std::normal_distribution<float> noise(0, 0.05f);
    auto values = Sine(50000, 731);
    for (float& v : values)
        v += noise(random);
    // The stretch is longer than two reset windows of 4096 ticks. Windows 20480 to 24575 and 24576
    // to 28671 lie wholly inside it, so gap events are also carried across the cuts.
    for (size_t i = 20000; i < 30000; ++i)
        values[i] = 0.25f; // a quiet stretch
    const auto whole = Detect(values, 0.4, 4095, 300);

    std::vector<Found> pieces;
    DetectorState state = DetectorState::FreshAt(0);
    // 977 shares no rhythm with the 731-sample cycle or the 4096-tick windows, so the cuts land at
    // varied places: in open rises, between peaks and in mid window. The loop normally ends
    // through kNoMoreData, not through its bound.
    for (int32_t stop = 977; stop < 100000; stop += 977) {
        // Each stretch is read by a new reader from the stored state, as the caches do.
        auto source = calc_test::MakeArraySource(values);
        SampleReader reader;
        reader.Bind(source.source.get());
        DetectorState copy = state;
        PeakDetector detector(copy, reader, 0.4, 4095);
        // A newly bound reader stands at the start of the source; it has to be brought to the tick
        // of the copied state before Run.
        ASSERT_TRUE(detector.SeekReader());
        int32_t result = 0;
        // AcceptPeak is given nothing but the state and the distance, so the last kept peak has to
        // travel in the state for the 300-tick rule to hold across a cut.
        while ((result = detector.Run(-1, stop)) == kEventReady)
            if (AcceptPeak(copy, 300))
                pieces.push_back({copy.peakTick, copy.offset, copy.peakValue});
        state = copy;
        if (result == kNoMoreData)
            break;
    }
    ASSERT_GT(whole.size(), 40u);
    ASSERT_EQ(pieces.size(), whole.size());
    for (size_t k = 0; k < whole.size(); ++k) {
        EXPECT_EQ(pieces[k].tick, whole[k].tick) << k;
        // Gap events carry NaN, which is unequal to itself, so they are matched by kind and tick,
        // and only real peaks are compared whole.
        EXPECT_EQ(std::isnan(pieces[k].value), std::isnan(whole[k].value)) << k;
        if (!std::isnan(whole[k].value)) {
            EXPECT_EQ(pieces[k], whole[k]) << k;
        }
    }
}

// The rules one sample at a time, as plainly as they read, for comparison with the detector's
// block-wise reading.
std::vector<Found> Reference(const std::vector<float>& values, double threshold, int32_t mask)
{
    // The detector's own conversion is applied here too, so that samples right at the limit are
    // judged by one and the same threshold.
    threshold = PeakDetector::RaisedThreshold(threshold);
    std::vector<Found> found;
    DetectorState s;
    // Starts over from a single sample and drops an open rise. A non-finite x counts as 0 for the
    // levels, so later comparisons work, but stays in the window until the first finite sample
    // replaces it.
    auto reset = [&](float x, int32_t tick) {
        s.peakTick = s.candidateTick = tick;
        s.offset = 0;
        s.phase = false;
        s.windowMax = s.windowMin = x;
        const float v = std::isfinite(x) ? x : 0.0f;
        s.maximum = s.before = s.after = s.previous = s.trough = s.peakValue = v;
        s.afterSeen = true;
    };
    for (int32_t t = 0; t < static_cast<int32_t>(values.size()); ++t) {
        const float x = values[static_cast<size_t>(t)];
        if (t == 0) {
            reset(x, 0);
            continue;
        }
        // With a mask of the form 2^n - 1 this is true every mask + 1 ticks. The finished window
        // is judged before x enters it, since x belongs to the next one.
        if ((t & mask) == 0) {
            // If the window held no finite sample, the difference is NaN and the comparison false,
            // so no gap event comes.
            if (double{s.windowMax} - double{s.windowMin} < threshold) {
                reset(x, t);
                found.push_back({t, 0.0f, NoValueFloat()});
                continue;
            }
            s.windowMax = s.windowMin = x;
        }
        if (!std::isfinite(x))
            continue;
        if (!std::isfinite(s.windowMin))
            s.windowMin = s.windowMax = x;
        else if (x < s.windowMin)
            s.windowMin = x;
        else if (x > s.windowMax)
            s.windowMax = x;
        if (!s.phase) {
            // The sum is made in double, so float rounding cannot shift the limit; a rise of
            // exactly the threshold counts.
            if (double{x} >= double{s.trough} + threshold) {
                s.candidateTick = t;
                s.maximum = s.trough = x;
                s.before = s.previous;
                s.afterSeen = false;
                s.phase = true;
            } else if (x < s.trough) {
                s.trough = x;
            }
        } else if (x > s.maximum) {
            // A higher sample moves the candidate, takes the last finite sample as its left side
            // and waits for a new right side. As only a strictly greater one gets here, a plateau
            // keeps its first tick.
            s.candidateTick = t;
            s.maximum = x;
            s.before = s.previous;
            s.afterSeen = false;
            s.trough = s.maximum;
        } else {
            if (x < s.trough)
                s.trough = x;
            // This comes before the fall test so that one sample can be both: in 0, 2, 0 the last
            // 0 is the right side and also confirms the peak.
            if (!s.afterSeen) {
                s.after = x;
                s.afterSeen = true;
            }
            // The confirming sample is the lowest since the maximum, so trough already equals it
            // and the next rise is measured from there.
            if (double{x} + threshold <= double{s.maximum}) {
                s.peakTick = s.candidateTick;
                s.phase = false;
                found.push_back({s.peakTick, ParabolaVertex(s.before, s.maximum, s.after), s.maximum});
            }
        }
        // Non-finite samples have left the loop body earlier, so this is always the last finite
        // one.
        s.previous = x;
    }
    return found;
}

TEST(PeakDetector, FindsWhatTheRulesTakenOneSampleAtATimeFind)
{
    std::mt19937 random(3);
    for (int round = 0; round < 12; ++round) {
        std::uniform_real_distribution<double> cycle(5, 400);
        std::normal_distribution<float> noise(0, round % 3 == 0 ? 0.3f : 0.05f);
        auto values = Sine(30000, cycle(random));
        for (float& v : values)
            v += noise(random);
        for (int k = 0; k < 40; ++k) {
            const auto at = static_cast<size_t>(random() % values.size());
            // The mix covers samples that must be ignored, NaN and infinity, and lone spikes of 5
            // that are real maxima.
            values[at] = (k % 3 == 0) ? std::nanf("") : (k % 3 == 1 ? INFINITY : 5.0f);
        }
        // Filling after the spikes wipes out those in the range. Ticks 12288 to 16383 form a whole
        // window inside it, so these rounds include a gap event at 16384.
        if (round % 4 == 1)
            std::fill(values.begin() + 10000, values.begin() + 19000, 0.1f);
        // The thresholds run from 0.1, where much of the noise makes peaks, to 0.7.
        const double threshold = 0.1 + 0.15 * (round % 5);
        const auto expected = Reference(values, threshold, 4095);
        const auto found = Detect(values, threshold, 4095);
        ASSERT_EQ(found.size(), expected.size()) << round;
        for (size_t k = 0; k < found.size(); ++k) {
            EXPECT_EQ(found[k].tick, expected[k].tick) << round << ' ' << k;
            EXPECT_EQ(IsNoValue(found[k].value), IsNoValue(expected[k].value)) << round << ' ' << k;
            if (!IsNoValue(expected[k].value)) {
                EXPECT_EQ(found[k].value, expected[k].value) << round << ' ' << k;
                EXPECT_EQ(found[k].offset, expected[k].offset) << round << ' ' << k;
            }
        }
    }
}

TEST(SampleReader, MovesInsideItsBufferOrSkipsTheSourceAndCopiesWithAClone)
{
    // Each value equals its index, so Current shows directly where the reader stands.
    std::vector<float> values(5000);
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = static_cast<float>(i);
    auto source = calc_test::MakeArraySource(values);
    SampleReader reader;
    ASSERT_TRUE(reader.Bind(source.source.get()));
    EXPECT_EQ(reader.Position(), 0);
    EXPECT_EQ(reader.MoveBy(100), 100);
    EXPECT_EQ(reader.Current(), 100.0f);
    EXPECT_EQ(source.data->skipCalls, 0);
    EXPECT_EQ(reader.MoveBy(3000), 3000);
    EXPECT_EQ(reader.Position(), 3100);
    EXPECT_EQ(reader.Current(), 3100.0f);
    EXPECT_EQ(source.data->skipCalls, 1);
    // Past the end: the source skips what it has, the reader is left empty.
    EXPECT_EQ(reader.MoveBy(10000), 5000 - 3100);
    EXPECT_FALSE(reader.EnsureBuffered());
    // The reader stands at 5000 after the failed move, so going back 4000 lands on 1000 and shows
    // that an exhausted reader can still be used.
    EXPECT_EQ(reader.MoveBy(-4000), -4000);
    EXPECT_EQ(reader.Current(), 1000.0f);
    SampleReader copy(reader);
    reader.Advance();
    EXPECT_EQ(copy.Current(), 1000.0f);
    EXPECT_EQ(reader.Current(), 1001.0f);
    // The move leaves reader on 1001: each of the two has its own place in the source.
    copy.MoveBy(2000);
    EXPECT_EQ(copy.Current(), 3000.0f);
    EXPECT_EQ(reader.Current(), 1001.0f);
    // Without a source: unbound and empty.
    SampleReader unbound;
    EXPECT_FALSE(unbound.Bind(nullptr));
    SampleReader empty(unbound);
    EXPECT_FALSE(empty.EnsureBuffered());
}

} // namespace
