// The buffered event reader over the array event source: refills, seeks back over events
// without value across a buffer boundary, and completion over a live source.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "calc/events/EventReader.h"
#include "calc/testing/ArrayEventSource.h"

namespace {

using EventEnums::EventReader;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Twenty events need reads of 8, 8 and 4, so the loop crosses the buffer's end twice before the
// source runs out.
TEST(EventReader, StepsThroughEveryEventAcrossRefills)
{
    std::vector<EventRecord> events;
    for (int32_t i = 0; i < 20; ++i)
        events.push_back({i * 10 + 3, 0.25f, static_cast<double>(i)});
    auto made = calc_test::MakeArrayEventSource(events);
    EventReader reader;
    reader.SetSource(made.source.get());
    EXPECT_EQ(reader.EventSize(), 16);
    // Nothing is read yet, so this is the source's position and not the first event's tick, 3.
    EXPECT_EQ(reader.CurrentTick(), 0);
    reader.Refill();
    std::vector<EventRecord> got;
    while (reader.Buffered()) {
        got.push_back(reader.Current());
        reader.Step();
    }
    ASSERT_EQ(got.size(), events.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].tick, events[i].tick);
        EXPECT_EQ(got[i].value, events[i].value);
    }
    EXPECT_GE(made.data->nextCalls, 3);
    // With the buffer empty the tick comes from the source again, which has reached its end.
    EXPECT_EQ(reader.CurrentTick(), INT_MAX);
}

TEST(EventReader, SeekValidBackwardsLandsOnTheValidEventBeforeNoValueEvents)
{
    // The valid event at 10 lies in the read before the one the seek lands in.
    std::vector<EventRecord> events;
    for (int32_t i = 0; i < 6; ++i)
        events.push_back({i, 0, 1.0});
    events.push_back({10, 0.5f, 42.0});
    events.push_back({20, 0, kNaN});
    // Infinity has all exponent bits set, as NaN has, and counts as no value too.
    events.push_back({30, 0, std::numeric_limits<double>::infinity()});
    events.push_back({40, 0, kNaN});
    events.push_back({50, 0, 7.0});
    auto made = calc_test::MakeArrayEventSource(events);
    EventReader reader;
    reader.SetSource(made.source.get());
    // The seek lands on 40 and buffers 40 and 50. Stepping back then skips 2 + 8 = 10 events,
    // reads the eight from tick 1 to 30 and walks over 30 and 20 to 10.
    EXPECT_EQ(reader.SeekValid(1, 45, 0, INT_MAX), S_OK);
    ASSERT_TRUE(reader.CurrentValid());
    EXPECT_EQ(reader.Current().tick, 10);
    EXPECT_EQ(reader.Current().value, 42.0);
    // The event at 10 was not in the first buffer, so the source itself must have been moved back.
    EXPECT_GE(made.data->skipCalls, 1);
    // Reading on from there gives what follows it.
    reader.Step();
    EXPECT_EQ(reader.CurrentTick(), 20);
    // Passes 20 and 30, then refills to find 40 and 50, which shows that the source was left just
    // after the events read backwards.
    reader.SkipNoValue();
    EXPECT_EQ(reader.CurrentTick(), 50);

    // Not below lowTick: the first valid event after the seek point becomes current.
    EXPECT_EQ(reader.SeekValid(1, 45, 15, INT_MAX), S_FALSE);
    // The event at 10 has a value but lies below 15, so it is stepped over and the skip passes 20,
    // 30 and 40.
    EXPECT_EQ(reader.CurrentTick(), 50);
    // Forwards: the first valid event at or after the tick.
    EXPECT_EQ(reader.SeekValid(0, 11, 0, INT_MAX), S_OK);
    EXPECT_EQ(reader.CurrentTick(), 50);
    // No event follows 50, so the buffer stays empty.
    EXPECT_EQ(reader.SeekValid(0, 51, 0, INT_MAX), S_FALSE);
}

TEST(EventReader, IsNotCompleteUntilALiveSourceHasCoveredTheWindow)
{
    auto made = calc_test::MakeArrayEventSource({{10, 0, 1.0}, {20, 0, 2.0}}, false, 25);
    EventReader reader;
    reader.SetSource(made.source.get());
    reader.Seek(0, 0, 100);
    HRESULT result = S_OK;
    // Buffered events are enough for a yes, even though the source knows nothing beyond 25 yet.
    EXPECT_TRUE(reader.IsComplete(&result));
    reader.Step();
    // Passes the last event, so this step also makes the read whose S_FALSE is checked below.
    reader.Step();
    EXPECT_FALSE(reader.Buffered());
    EXPECT_FALSE(reader.IsComplete(&result));
    EXPECT_EQ(result, S_FALSE);
    EXPECT_EQ(reader.CurrentTick(), 25);

    made.data->events.push_back({60, 0, 3.0});
    made.data->knownUntil = 70;
    // The reader does not notice new events by itself; it must read again.
    reader.Refill();
    ASSERT_TRUE(reader.Buffered());
    EXPECT_EQ(reader.CurrentTick(), 60);
    reader.Step();
    // The source is known only to 70, short of the limit of 100.
    EXPECT_FALSE(reader.IsComplete(&result));

    made.data->complete = true;
    // IsComplete repeats the last read's answer, so the change shows only after another read.
    reader.Refill();
    EXPECT_TRUE(reader.IsComplete(&result));
    EXPECT_EQ(result, S_OK);
    EXPECT_EQ(reader.CurrentTick(), INT_MAX);
}

TEST(EventReader, ACopyReadsOnFromTheSamePlaceWithoutMovingTheOriginal)
{
    std::vector<EventRecord> events;
    for (int32_t i = 0; i < 12; ++i)
        events.push_back({i * 5, 0, static_cast<double>(i)});
    auto made = calc_test::MakeArrayEventSource(events);
    EventReader reader;
    reader.SetSource(made.source.get());
    reader.Refill();
    for (int i = 0; i < 3; ++i)
        reader.Step();
    EventReader copy(reader);
    // Separate sources are what keep the copy's refills from moving the original.
    ASSERT_NE(copy.Source(), reader.Source());
    std::vector<int32_t> fromCopy;
    while (copy.Buffered()) {
        fromCopy.push_back(copy.CurrentTick());
        copy.Step();
    }
    // Five events left in the copied buffer, ticks 15 to 35, and four more from the clone.
    EXPECT_EQ(fromCopy.size(), 9u);
    EXPECT_EQ(fromCopy.front(), 15);
    EXPECT_EQ(reader.CurrentTick(), 15);
    for (int i = 0; i < 9; ++i)
        reader.Step();
    EXPECT_EQ(reader.CurrentTick(), INT_MAX);
}

TEST(EventReader, ReadsRecordsOfAnotherSizeByTheirWidth)
{
    auto made = calc_test::MakeArrayEventSource({{3, 0, 1.0}, {7, 0, 2.0}, {9, 0, 3.0}});
    // The stride is now wider than an event; stepping by 16 bytes would read the second event from
    // inside the first record.
    made.data->eventSize = 24;
    EventReader reader;
    reader.SetSource(made.source.get());
    EXPECT_EQ(reader.EventSize(), 24);
    reader.Refill();
    std::vector<double> values;
    for (; reader.Buffered(); reader.Step())
        values.push_back(reader.Current().value);
    EXPECT_EQ(values, (std::vector<double>{1, 2, 3}));

    // Narrower than an event: read as 16-byte records, never past the buffer.
    made.data->eventSize = 4;
    // The size is asked for only in Reset, so the source is set again for the new one to count.
    reader.SetSource(made.source.get());
    EXPECT_EQ(reader.EventSize(), 16);
}

} // namespace
