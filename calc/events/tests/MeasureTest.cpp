// The event measurers, the counter and the remover of events without value, over array event
// and sample sources.
#include "calc/events/EventMeasures.h"
#include "calc/events/tests/EventTestSupport.h"

namespace {

using namespace event_test;

// Keeps the sources alive beside the enumerator and lets a test look at their data and call
// counts. `calc` and `events` are two interfaces of one object, so reading through one moves the
// other; `data` stays empty for the period measurer.
struct Measured {
    Kel::COMPtr<ICalcEnum> calc;
    Kel::COMPtr<IEnumEventEx> events;
    calc_test::ArrayEventSourceMade source;
    calc_test::ArraySourceMade data;
};

// `alias` is the parameter text, an index that picks which measure of the cycle is given.
Measured Period(const char16_t* alias, std::vector<EventRecord> events, double secsPerTick = 0.01)
{
    Measured m;
    m.calc = Make(CalcEnumRow::EventPeriod, alias);
    m.source = calc_test::MakeArrayEventSource(std::move(events));
    EXPECT_EQ(StartOver(m.calc.get(), {m.source.source.get()}, secsPerTick), S_OK);
    m.events = Kel::Query<IEnumEventEx>(m.calc.get());
    return m;
}

// Data x[t] = 0.5 t over `samples` ticks.
Measured Data(const char16_t* alias, std::vector<EventRecord> events, int32_t samples = 100)
{
    Measured m;
    m.calc = Make(CalcEnumRow::EventMax, alias);
    std::vector<float> x(static_cast<size_t>(samples));
    for (int32_t t = 0; t < samples; ++t)
        x[static_cast<size_t>(t)] = 0.5f * static_cast<float>(t);
    m.data = calc_test::MakeArraySource(x);
    m.source = calc_test::MakeArrayEventSource(std::move(events));
    // The order matters: the samples come first and the events second.
    EXPECT_EQ(StartOver(m.calc.get(), {m.data.source.get(), m.source.source.get()}), S_OK);
    m.events = Kel::Query<IEnumEventEx>(m.calc.get());
    return m;
}

Kel::String UnitsOf(ICalcEnum* calc)
{
    Kel::COMPtr<IAutoKelString> units;
    double secs = 0;
    calc->GetOutputInfo(&secs, units.ClearForOutput());
    return Kel::String(units.get());
}

// From tick 40 to 90 is 50 ticks of 0.01 s, so the period is 0.5 s, the frequency 1 / 0.5 = 2 Hz
// and the rate 60 / 0.5 = 120 per minute. The value stands at the event that starts the cycle.
TEST(EventPeriod, MeasuresPeriodFrequencyAndRateOfEachCycle)
{
    struct Case {
        const char16_t* params;
        double value;
        const char16_t* units;
    };
    // The parser writes the alias index: -1 for the class name, 2 for "eFreq", 3 for "EventRate".
    for (const Case c : {Case{u"-1", 0.5, u"s"}, Case{u"0", 0.5, u"s"}, Case{u"2", 2.0, u"Hz"},
                         Case{u"3", 120.0, u"BPM"}, Case{u"4", 120.0, u"BPM"},
                         // Indices outside the table leave the period.
                         Case{u"5", 0.5, u"s"}, Case{u"-7", 0.5, u"s"}, Case{u"2147483647", 0.5, u"s"}}) {
        auto m = Period(c.params, {{40, 0, 1.0}, {90, 0, 1.0}});
        const auto out = ReadEvents(m.events.get());
        ASSERT_EQ(out.size(), 2u);
        EXPECT_EQ(out[0].tick, 40);
        EXPECT_NEAR(out[0].value, c.value, 1e-9 * c.value);
        // The last event of a finished record has nothing to close its cycle.
        EXPECT_EQ(out[1].tick, 90);
        EXPECT_TRUE(std::isnan(out[1].value));
        EXPECT_EQ(UnitsOf(m.calc.get()), Kel::String(c.units));
    }
    // Sub-ticks count in the period.
    auto m = Period(u"-1", {{100, 0.25f, 1.0}, {150, 0.75f, 1.0}}, 0.001);
    // From 100.25 to 150.75 is 50.5 ticks, times 0.001 s gives 0.0505. Whole ticks alone would
    // give 0.05.
    EXPECT_NEAR(ReadEvents(m.events.get()).front().value, 0.0505, 1e-9);
}

// A cycle needs a value at both its ends, so the one bad event at 20 spoils two cycles. The cycle
// from 30 to 45 is intact and gives 15 × 0.01 = 0.15.
TEST(EventPeriod, EventsWithoutValueGiveNoValueCycles)
{
    auto m = Period(u"-1", {{10, 0, 1.0}, {20, 0, kNaN}, {30, 0, 1.0}, {45, 0, 1.0}});
    // With room for one event a call, the closing event has to be found although it doesn't fit in
    // the caller's buffer.
    const auto out = ReadEvents(m.events.get(), INT_MAX, 1);
    ASSERT_EQ(out.size(), 4u);
    EXPECT_TRUE(std::isnan(out[0].value)) << "ends at an event without value";
    EXPECT_TRUE(std::isnan(out[1].value)) << "starts at one";
    EXPECT_EQ(out[1].tick, 20);
    EXPECT_NEAR(out[2].value, 0.15, 1e-9);
    EXPECT_TRUE(std::isnan(out[3].value));
    // NaN has many bit patterns, and this one is the pattern that stands for no value in a double.
    EXPECT_EQ(std::bit_cast<uint64_t>(out[3].value), kCalcNoValueDoubleBits);
}

TEST(EventPeriod, FindsAClosingEventFarBeyondTheWindow)
{
    auto m = Period(u"-1", {{100, 0, 1.0}, {2000000, 0, 1.0}}, 0.001);
    EventRecord out[4];
    int32_t count = 0;
    int32_t position = 0;
    // The window ends at 1000, but the cycle that starts at 100 closes at 2000000, so the search
    // must go on past the window: 1999900 ticks × 0.001 s = 1999.9. The position still stops at
    // the window's end.
    EXPECT_EQ(m.events->NextEvents(sizeof out, 1000, out, &count, &position), S_OK);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(out[0].tick, 100);
    EXPECT_NEAR(out[0].value, 1999.9, 1e-6);
    EXPECT_EQ(position, 1000);
    // The closing event is the next cycle's start, delivered when its window comes.
    EXPECT_EQ(m.events->NextEvents(sizeof out, 5000, out, &count, &position), S_OK);
    // No event lies between 1000 and 5000. The empty answer is S_OK and not S_FALSE, since more
    // may follow the window.
    EXPECT_EQ(count, 0);
    EXPECT_EQ(m.events->NextEvents(sizeof out, INT_MAX, out, &count, &position), S_FALSE);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(out[0].tick, 2000000);
    EXPECT_EQ(position, INT_MAX);

    // Near the end of the tick range the widened limits stay inside it.
    auto late = Period(u"-1", {{INT_MAX - 10, 0, 1.0}, {INT_MAX - 2, 0, 1.0}}, 0.001);
    // The window ends at INT_MAX - 5 and the closing event lies at INT_MAX - 2. A limit widened by
    // plain addition would overflow here.
    EXPECT_EQ(late.events->NextEvents(sizeof out, INT_MAX - 5, out, &count, &position), S_OK);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(out[0].tick, INT_MAX - 10);
    EXPECT_EQ(position, INT_MAX - 5);
    EXPECT_EQ(late.events->NextEvents(sizeof out, INT_MAX, out, &count, &position), S_FALSE);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(out[0].tick, INT_MAX - 2);
    EXPECT_TRUE(std::isnan(out[0].value));
}

// The cycle from 10 to 14 covers ticks 10 to 13, with samples 5, 5.5, 6 and 6.5. The end tick
// belongs to the next cycle, otherwise the maximum would be 7.
TEST(EventMax, MeasuresTheDataOverEachCycle)
{
    struct Case {
        const char16_t* params;
        double value;
        const char16_t* units;
    };
    // The figures can be worked out by hand: 1.5 is 6.5 - 5, 5.5 is 5 + 1.5 / 3, and 5.75 is the
    // mean. The squared deviations add up to 1.25, and a third of that is 0.416667. 0.165 is (5 +
    // 5.5 + 6) × 0.01. The line climbs 0.5 per tick of 0.01 s everywhere, so each derivative is
    // 50.
    const Case cases[] = {
        {u"-1", 6.5, u"mV"},    {u"1", 5.0, u"mV"},         {u"3", 1.5, u"mV"},  {u"5", 5.5, u"mV"},
        {u"7", 5.75, u"mV"},    {u"9", 0.416667, u""},      {u"11", 0.165, u"mVs"},
        {u"13", 50.0, u"mV/s"}, {u"15", 50.0, u"mV/s"},     {u"16", 50.0, u"mV/s"},
    };
    for (const Case& c : cases) {
        auto m = Data(c.params, {{10, 0, 1.0}, {14, 0, 1.0}});
        const auto out = ReadEvents(m.events.get());
        ASSERT_EQ(out.size(), 2u) << Kel::String(c.params).NarrowText();
        EXPECT_EQ(out[0].tick, 10);
        EXPECT_NEAR(out[0].value, c.value, 1e-5) << Kel::String(c.params).NarrowText();
        EXPECT_EQ(UnitsOf(m.calc.get()), Kel::String(c.units)) << Kel::String(c.params).NarrowText();
    }
}

TEST(EventMax, ShortCyclesAndTheEndOfTheData)
{
    // One sample: that sample is the maximum.
    auto one = Data(u"-1", {{10, 0, 1.0}, {11, 0, 1.0}});
    EXPECT_EQ(ReadEvents(one.events.get()).front().value, 5.0);
    // Two samples: the derivative still reads a third, which must be there.
    auto two = Data(u"13", {{10, 0, 1.0}, {12, 0, 1.0}}, 13);
    // With 13 samples the last tick is 12, which is just the third sample that the cycle from 10
    // to 12 needs.
    EXPECT_NEAR(ReadEvents(two.events.get()).front().value, 50.0, 1e-4);
    // With 12 samples the data end at tick 11. The third sample is missing, and the cycle has no
    // value instead of one from two samples.
    auto cut = Data(u"13", {{10, 0, 1.0}, {12, 0, 1.0}}, 12);
    EXPECT_TRUE(std::isnan(ReadEvents(cut.events.get()).front().value));
}

// The cycle from 14 to 200 is a mean over ticks 14 to 199, which for the straight line is 0.5 ×
// (14 + 199) / 2 = 53.25.
TEST(EventMax, ReadsTheDataOnceForACycleAskedTwice)
{
    // Longer than the data buffer, so that measuring the cycle again would read the data again.
    auto m = Data(u"7", {{10, 0, 1.0}, {14, 0, 1.0}, {200, 0, 1.0}}, 300);
    const auto first = ReadEvents(m.events.get());
    ASSERT_EQ(first.size(), 3u);
    ASSERT_EQ(m.events->SeekEvents(0, 14, 0, INT_MAX), S_OK);
    // Counted after the seek and before the second read, so that calls made by the seek itself
    // can't blur the comparison below.
    const int reads = m.data.data->nextCalls + m.data.data->skipCalls;
    const auto again = ReadEvents(m.events.get());
    ASSERT_EQ(again.size(), 2u);
    EXPECT_EQ(again[0].tick, 14);
    EXPECT_EQ(again[0].value, first[1].value);
    EXPECT_NEAR(again[0].value, 53.25, 1e-3);
    // No new call at all: the cycle at 14 comes from the cache, and the last event, which has no
    // closing one, reads no data either.
    EXPECT_EQ(m.data.data->nextCalls + m.data.data->skipCalls, reads);
    // Another cycle start reads again; the cache empties with new parameters.
    int32_t flags = 0;
    // The text is the same as before, yet setting it must still empty the cache, so the value is
    // equal but the call count grows.
    m.calc->SetParams(Kel::String(u"7").Interface(), &flags);
    m.events->SeekEvents(0, 14, 0, INT_MAX);
    EXPECT_EQ(ReadEvents(m.events.get())[0].value, first[1].value);
    EXPECT_GT(m.data.data->nextCalls + m.data.data->skipCalls, reads);
}

TEST(EventMax, ACloneAndARebuiltEnumeratorMeasureTheSame)
{
    auto m = Data(u"1", {{10, 0, 1.0}, {14, 0, 1.0}});
    Kel::COMPtr<IAutoKelString> params;
    ASSERT_EQ(m.calc->GetParams(params.ClearForOutput()), S_OK);
    EXPECT_EQ(Kel::String(params.get()), Kel::String(u"1"));
    // The text read back must be enough to build an equal enumerator: index 1 again gives the
    // minimum, 5.
    auto rebuilt = Data(Kel::String(params.get()).c_str(), {{10, 0, 1.0}, {14, 0, 1.0}});
    EXPECT_EQ(ReadEvents(rebuilt.events.get()).front().value, 5.0);

    Kel::COMPtr<IEnumEventEx> copy;
    ASSERT_EQ(m.events->Clone(copy.ClearForOutput()), S_OK);
    // The clone is taken before the first read. Reading it to the end must leave the original at
    // its own start.
    EXPECT_EQ(ReadEvents(copy.get()).front().value, 5.0);
    EXPECT_EQ(ReadEvents(m.events.get()).front().value, 5.0);
}

// The two measurers are started, while the counter and the remover haven't been; the same answers
// are expected from all four, apart from the result of Reserved11.
TEST(EventMeasures, AnswerTheEventProtocol)
{
    auto period = Period(u"-1", {{1, 0, 1.0}});
    auto maximum = Data(u"-1", {{1, 0, 1.0}});
    auto count = Make(CalcEnumRow::EventCount, u"");
    auto skip = Make(CalcEnumRow::NaNEventSkip, u"");
    struct Face {
        ICalcEnum* calc;
        HRESULT last;
    };
    for (const Face f : {Face{period.calc.get(), S_OK}, Face{maximum.calc.get(), E_NOTIMPL},
                         Face{count.get(), E_NOTIMPL}, Face{skip.get(), E_NOTIMPL}}) {
        auto events = Kel::Query<IEnumEventEx>(f.calc);
        ASSERT_TRUE(events);
        int32_t value = -1;
        EXPECT_EQ(events->GetEventSize(&value), S_OK);
        EXPECT_EQ(value, 16);
        EXPECT_EQ(events->SkipEvents(1, &value), E_NOTIMPL);
        EXPECT_EQ(events->Reserved10(&value), S_OK);
        EXPECT_EQ(value, 0);
        // Set back to -1 so that the 0 expected below must have been written by Reserved11, even
        // where it returns E_NOTIMPL.
        value = -1;
        EXPECT_EQ(events->Reserved11(&value), f.last);
        EXPECT_EQ(value, 0);
        EXPECT_EQ(f.calc->GetTraits(&value), S_OK);
        EXPECT_EQ(value, kCalcTraitsDelayed);
        EXPECT_EQ(f.calc->MapSourceChange(0, 2, &value), S_OK);
        EXPECT_EQ(value, kCalcChangeFromSource);
        // A sample source is no event source.
        auto samples = calc_test::MakeArraySource({1, 2});
        // Last in the loop, because the failed Start replaces whatever the enumerator was started
        // with.
        EXPECT_EQ(StartOver(f.calc, {samples.source.get()}), E_FAIL);
    }
    EXPECT_EQ(UnitsOf(count.get()), Kel::String(u"?!?"));
}

// An event of value 0 at tick 0 comes before the source's own, so a count exists from the start of
// the record. The event at 9 has no value and isn't counted: 5 becomes 1 and 12 becomes 2. The
// sub-ticks 0.5 and 0.25 are dropped.
TEST(EventCount, NumbersTheValidEventsFromTheRecordStart)
{
    const std::vector<EventRecord> events = {{5, 0.5f, 8.0}, {9, 0, kNaN}, {12, 0.25f, 3.0}};
    auto count = Make(CalcEnumRow::EventCount, u"");
    auto source = calc_test::MakeArrayEventSource(events);
    ASSERT_EQ(StartOver(count.get(), {source.source.get()}), S_OK);
    auto counted = Kel::Query<IEnumEventEx>(count.get());
    VARIANT_BOOL complete = VARIANT_FALSE;
    EXPECT_EQ(counted->IsComplete(&complete), S_OK);
    EXPECT_EQ(complete, VARIANT_TRUE);
    HRESULT last = S_OK;
    const auto out = ReadEvents(counted.get(), INT_MAX, 2, &last);
    ASSERT_EQ(out.size(), 3u);
    const int32_t ticks[] = {0, 5, 12};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(out[i].tick, ticks[i]);
        EXPECT_EQ(out[i].subTick, 0.0f);
        EXPECT_EQ(out[i].value, static_cast<double>(i));
    }
    // The result kept is that of the final call, the one that found no more events.
    EXPECT_EQ(last, S_FALSE);

    // A first argument of 0 moves to the next counted event at or after tick 10, which is 12. Its
    // number is still 2, so the seek has to count the events it passes over.
    EXPECT_EQ(counted->SeekEvents(0, 10, 0, INT_MAX), S_OK);
    int32_t position = 0;
    counted->GetEventPosition(&position);
    EXPECT_EQ(position, 12);
    const auto rest = ReadEvents(counted.get());
    ASSERT_EQ(rest.size(), 1u);
    EXPECT_EQ(rest[0].tick, 12);
    EXPECT_EQ(rest[0].value, 2.0);

    // The event in force at a tick, and a window that ends before an event.
    EXPECT_EQ(counted->SeekEvents(1, 10, 0, INT_MAX), S_OK);
    counted->GetEventPosition(&position);
    EXPECT_EQ(position, 5);
    // The end tick is exclusive: of the events at 5 and 12 only the first is inside a window that
    // ends at 12.
    EXPECT_EQ(ReadEvents(counted.get(), 12).size(), 1u);
}

// Minus infinity at tick 10 is dropped just like NaN. Kept events retain their sub-tick and value,
// unlike those of the counter.
TEST(NaNEventSkip, PassesTheValidEventsUnchanged)
{
    auto skip = Make(CalcEnumRow::NaNEventSkip, u"");
    auto source = calc_test::MakeArrayEventSource(
        {{2, 0, kNaN}, {5, 0.5f, 8.0}, {9, 0, kNaN}, {10, 0.1f, -std::numeric_limits<double>::infinity()},
         {12, 0.25f, 3.0}});
    ASSERT_EQ(StartOver(skip.get(), {source.source.get()}, 0.01, u"bpm"), S_OK);
    EXPECT_EQ(UnitsOf(skip.get()), Kel::String(u"bpm"));
    auto events = Kel::Query<IEnumEventEx>(skip.get());
    // ReadEvents stops at an empty block, so with room for one event the enumerator must pass the
    // bad events at 2, 9 and 10 within a call and not answer with a count of 0.
    const auto out = ReadEvents(events.get(), INT_MAX, 1);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].tick, 5);
    EXPECT_EQ(out[0].subTick, 0.5f);
    EXPECT_EQ(out[0].value, 8.0);
    EXPECT_EQ(out[1].tick, 12);
    EXPECT_EQ(out[1].subTick, 0.25f);
    // Backwards from tick 11 the events at 10 and 9 have no value, so the one in force is that at
    // 5.
    EXPECT_EQ(events->SeekEvents(1, 11, 0, INT_MAX), S_OK);
    int32_t position = 0;
    events->GetEventPosition(&position);
    EXPECT_EQ(position, 5);
}

} // namespace
