// The time axis's tick layout: the spacing tables, where the walk starts and what it gives.
#include "app/recording_window/panes/TimeDivisionIterator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/data/enumerators/tests/TraceFixtures.h"

namespace {

using namespace Kymar;

TEST(TimeDivisionIterator, SpacingComesFromTheTablesAndNeverFromAZeroOrMissingEntry)
{
    struct Case {
        double secondsPerPixel;
        bool minutes;
        int distance;
        int spacing, ticksPerLong, longsPerLabel;
        double interval;
    } cases[] = {
        {0.001, false, 160, 20, 5, 2, 0.2},
        {1, false, 250, 30, 4, 3, 360},
        // Every 900 s at 1:1 reads a zero of the minutes table: the nearest column of its row.
        {900, true, 0, 16, 6, 1, 900 * 16 * 6},
        // 2200 s per pixel would read past the end of the normal table: its last entry.
        {2200, false, 0, 18, 5, 1, 2200 * 18 * 5},
        {0, false, 0, 20, 5, 1, 0},
    };
    for (const Case& c : cases) {
        TimeDivisionIterator it;
        it.ChooseSpacing(c.secondsPerPixel, false, c.minutes, c.distance);
        EXPECT_EQ(it.Spacing(), c.spacing) << c.secondsPerPixel;
        EXPECT_EQ(it.TicksPerLongTick(), c.ticksPerLong) << c.secondsPerPixel;
        EXPECT_EQ(it.LongTicksPerLabel(), c.longsPerLabel) << c.secondsPerPixel;
        EXPECT_NEAR(it.LabelInterval(), c.interval, 1e-9) << c.secondsPerPixel;
    }
    EXPECT_TRUE(TimeDivisionIterator::UsesMinutesTable(900));
    EXPECT_TRUE(TimeDivisionIterator::UsesMinutesTable(0.6));
    EXPECT_FALSE(TimeDivisionIterator::UsesMinutesTable(0.001));
    EXPECT_FALSE(TimeDivisionIterator::UsesMinutesTable(1));
}

// The walk from a point: each tick's kind and text, over `pixels` pixels.
std::vector<std::string> Walk(TimeDivisionIterator it, int pixels)
{
    std::vector<std::string> ticks;
    int x = it.Countdown() - 1;
    while (x < pixels) {
        bool longTick = false;
        const char16_t* text = it.Next(longTick);
        std::string entry = std::to_string(x) + (longTick ? "L" : "s");
        if (text)
            entry += std::string(text, text + std::char_traits<char16_t>::length(text));
        ticks.push_back(entry);
        x += it.Spacing();
    }
    return ticks;
}

TEST(TimeDivisionIterator, AWalkStartsAtThePointAndSkippingMatchesPositioning)
{
    trace_test::TraceRecording r;
    r.AddRecord(kBlockKind16Bit, std::vector<int16_t>(5000, 0));
    TimeAxisContext context{r.data, 1, ClockTime::kPlainSeconds, 0};
    TimeDivisionIterator start;
    start.Position(context, 0, 0);
    EXPECT_EQ(Walk(start, 201), (std::vector<std::string>{"0L0", "20s", "40s", "60s", "80s", "100L0.1", "120s",
                                                          "140s", "160s", "180s", "200L0.2"}));
    TimeDivisionIterator within;
    within.Position(context, 0, 30);
    EXPECT_EQ(Walk(within, 71), (std::vector<std::string>{"10s", "30s", "50s", "70L0.1"}));

    for (int pixels : {1, 19, 20, 250, 1234}) {
        TimeDivisionIterator skipped = start;
        skipped.SkipPixels(pixels);
        TimeDivisionIterator placed;
        placed.Position(context, 0, pixels);
        EXPECT_EQ(skipped.Countdown(), placed.Countdown()) << pixels;
        EXPECT_EQ(Walk(skipped, 300), Walk(placed, 300)) << pixels;
    }
}

} // namespace
