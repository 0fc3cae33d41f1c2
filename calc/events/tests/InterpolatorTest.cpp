// The event interpolator: held values and impulses from an event stream, read in any block
// size, skipped, and refused without an event source.
#include "calc/events/EventInterpolator.h"
#include "calc/events/tests/EventTestSupport.h"
#include "platform/com/ComObject.h"

namespace {

using namespace event_test;

// The middle event has no value and so ends the first one's hold. The sub-ticks of 0.9 check that
// an event counts from its whole tick and isn't rounded up to the next.
const std::vector<EventRecord> kEvents = {{10, 0, 3.0}, {20, 0.9f, kNaN}, {30, 0.9f, 7.0}};

// Uses a new enumerator and a new source for each call, so that runs with other block sizes don't
// share a position.
std::vector<float> Interpolate(const char16_t* mode, const std::vector<EventRecord>& events, int32_t count,
                               int32_t block)
{
    auto made = Make(CalcEnumRow::EventInterpolator, mode);
    auto source = calc_test::MakeArrayEventSource(events);
    EXPECT_EQ(StartOver(made.get(), {source.source.get()}), S_OK);
    return ReadSamples(Kel::Query<IEnumFloatEx>(made.get()).get(), count, block);
}

TEST(EventInterpolator, HoldsEachValueUntilTheNextEvent)
{
    // The sizes make blocks end before, on and after the events at 10, 20 and 30; 50 is more than
    // the 45 samples asked for.
    for (int32_t block : {1, 3, 7, 50}) {
        const auto out = Interpolate(u"0", kEvents, 45, block);
        ASSERT_EQ(out.size(), 45u) << block;
        for (int32_t t = 0; t < 45; ++t) {
            const float x = out[static_cast<size_t>(t)];
            // No value is expected before the first event and from the event without value at 20
            // up to the one at 30.
            if (t < 10 || (t >= 20 && t < 30)) {
                EXPECT_TRUE(NoValue(x)) << t << " block " << block;
                // NoValue accepts NaN and infinity alike, so the bits are compared to pin the
                // exact pattern written.
                EXPECT_EQ(std::bit_cast<uint32_t>(x), kCalcNoValueBits) << t;
            } else {
                EXPECT_EQ(x, t < 20 ? 3.0f : 7.0f) << t << " block " << block;
            }
        }
    }
}

// The event without value at 20 must leave no mark, and the two events that share tick 40 must
// give a single 1 and not a sum of 2.
TEST(EventInterpolator, MarksEachEventWithAValueByOneImpulse)
{
    std::vector<EventRecord> events = kEvents;
    events.push_back({40, 0, 1.5});
    events.push_back({40, 0.5f, 2.5});
    for (int32_t block : {1, 4, 10, 60}) {
        const auto out = Interpolate(u"1", events, 50, block);
        ASSERT_EQ(out.size(), 50u);
        for (int32_t t = 0; t < 50; ++t)
            EXPECT_EQ(out[static_cast<size_t>(t)], t == 10 || t == 30 || t == 40 ? 1.0f : 0.0f)
                << t << " block " << block;
    }
}

// Skipping has to take in the events it passes. After a skip to 25 the enumerator must know that
// the event at 20 ended the value 3, though no sample of that stretch was read.
TEST(EventInterpolator, SkipThenNextGivesWhatReadingThroughGives)
{
    for (const char16_t* mode : {u"0", u"1"}) {
        const auto through = Interpolate(mode, kEvents, 40, 40);
        // The targets lie before the first event, on it, inside the stretch without value and on
        // the last event.
        for (int32_t to : {5, 10, 25, 30}) {
            auto made = Make(CalcEnumRow::EventInterpolator, mode);
            auto source = calc_test::MakeArrayEventSource(kEvents);
            ASSERT_EQ(StartOver(made.get(), {source.source.get()}), S_OK);
            auto values = Kel::Query<IEnumFloatEx>(made.get());
            int32_t skipped = 0;
            EXPECT_EQ(values->Skip(to, &skipped), S_OK);
            EXPECT_EQ(skipped, to);
            int32_t position = 0;
            values->GetPosition(&position);
            EXPECT_EQ(position, to);
            const auto rest = ReadSamples(values.get(), 40 - to, 6);
            ASSERT_EQ(rest.size(), static_cast<size_t>(40 - to));
            // Compared as bits because mode 0 yields NaN samples here, and NaN is unequal even to
            // itself.
            for (int32_t t = to; t < 40; ++t)
                EXPECT_EQ(std::bit_cast<uint32_t>(rest[static_cast<size_t>(t - to)]),
                          std::bit_cast<uint32_t>(through[static_cast<size_t>(t)]))
                    << "skip to " << to << " tick " << t;
        }
    }
}

TEST(EventInterpolator, StopsWhereALiveSourceHasNotLookedYet)
{
    auto made = Make(CalcEnumRow::EventInterpolator, u"0");
    // The source is unfinished and has looked only as far as tick 25. Whether an event follows the
    // one at 10 is known up to there and no further.
    auto source = calc_test::MakeArrayEventSource({{10, 0, 3.0}}, false, 25);
    ASSERT_EQ(StartOver(made.get(), {source.source.get()}), S_OK);
    auto values = Kel::Query<IEnumFloatEx>(made.get());
    std::vector<float> out(100);
    int32_t fetched = 0;
    // The 25 samples already settled are delivered, and S_FALSE says that the request for 100
    // wasn't filled.
    EXPECT_EQ(values->Next(100, out.data(), &fetched), S_FALSE);
    EXPECT_EQ(fetched, 25);
    VARIANT_BOOL complete = VARIANT_TRUE;
    EXPECT_EQ(values->MayGrow(&complete), S_FALSE);
    EXPECT_EQ(complete, VARIANT_FALSE);

    // The source reads this data in place, so the new event and the finished state reach the
    // enumerator without another Start.
    source.data->events.push_back({40, 0, 9.0});
    source.data->complete = true;
    // Reading goes on at tick 25, so out[0] is tick 25, out[14] is tick 39 and out[15] is tick 40,
    // where the new event takes over.
    EXPECT_EQ(values->Next(75, out.data(), &fetched), S_OK);
    EXPECT_EQ(fetched, 75);
    EXPECT_EQ(out[0], 3.0f);
    EXPECT_EQ(out[14], 3.0f);
    EXPECT_EQ(out[15], 9.0f);
    EXPECT_EQ(values->MayGrow(&complete), S_OK);
    EXPECT_EQ(complete, VARIANT_TRUE);
}

TEST(EventInterpolator, AnswersTheProtocol)
{
    auto made = Make(CalcEnumRow::EventInterpolator, u"1");
    Kel::COMPtr<IAutoKelString> params;
    ASSERT_EQ(made->GetParams(params.ClearForOutput()), S_OK);
    EXPECT_EQ(Kel::String(params.get()), Kel::String(u"1"));
    int32_t flags = 0;
    made->SetParams(Kel::String(u"").Interface(), &flags);
    made->GetParams(params.ClearForOutput());
    EXPECT_EQ(Kel::String(params.get()), Kel::String(u"0"));

    // A sample source is no event source.
    auto samples = calc_test::MakeArraySource({1, 2, 3});
    // Start needs a source that delivers events. One of the wrong kind and an empty list are
    // refused with the same code.
    EXPECT_EQ(StartOver(made.get(), {samples.source.get()}), E_FAIL);
    EXPECT_EQ(StartOver(made.get(), {}), E_FAIL);
    auto values = Kel::Query<IEnumFloatEx>(made.get());
    float out[4];
    int32_t fetched = 0;
    // After a failed Start the enumerator has nothing to read from, and Next says so with an error
    // instead of an empty block.
    EXPECT_EQ(values->Next(4, out, &fetched), E_FAIL);

    int32_t traits = 0;
    made->GetTraits(&traits);
    EXPECT_EQ(traits, kCalcTraitsDelayed);
    struct Mapping {
        uint32_t in;
        int32_t out;
    };
    // The two highest bits both map to 0x40000002. The bits 0x20000000 and 0x10000000 keep their
    // place, alone or together, and gain 0x2. An input of 0x2 alone gives 0. The inputs are
    // unsigned because 0x80000000 doesn't fit a signed 32-bit value.
    for (const Mapping m : {Mapping{0x80000000u, 0x40000002}, Mapping{0x40000000u, 0x40000002},
                            Mapping{0x20000000u, 0x20000002}, Mapping{0x10000000u, 0x10000002},
                            Mapping{0x30000000u, 0x30000002}, Mapping{0x2u, 0}}) {
        // Set to -1, which no case expects, so an output left unwritten fails the test.
        int32_t mapped = -1;
        made->MapSourceChange(0, static_cast<int32_t>(m.in), &mapped);
        EXPECT_EQ(mapped, m.out) << std::hex << m.in;
    }
    EXPECT_EQ(values->Reset(), E_NOTIMPL);

    // Units and the seconds per tick of the source, and a clone that reads on by itself.
    made->SetParams(Kel::String(u"1").Interface(), &flags);
    auto source = calc_test::MakeArrayEventSource(kEvents);
    ASSERT_EQ(StartOver(made.get(), {source.source.get()}, 0.002, u"Hz"), S_OK);
    double secs = 0;
    Kel::COMPtr<IAutoKelString> units;
    made->GetOutputInfo(&secs, units.ClearForOutput());
    EXPECT_EQ(secs, 0.002);
    EXPECT_EQ(Kel::String(units.get()), Kel::String(u"Hz"));
    values = Kel::Query<IEnumFloatEx>(made.get());
    // Reads ticks 0 to 14, so the clone is taken in the middle of the stream and must start at 15.
    ReadSamples(values.get(), 15, 15);
    Kel::COMPtr<IEnumFloatEx> copy;
    ASSERT_EQ(values->Clone(copy.ClearForOutput()), S_OK);
    const auto fromCopy = ReadSamples(copy.get(), 20, 20);
    // The original is read after the copy and must still begin at tick 15, which shows that the
    // copy has a position of its own.
    const auto fromOriginal = ReadSamples(values.get(), 20, 20);
    // Plain equality works because mode 1 yields no NaN. Index 15 is tick 30, the impulse of the
    // last event.
    EXPECT_EQ(fromCopy, fromOriginal);
    EXPECT_EQ(fromCopy[15], 1.0f);
}

} // namespace

namespace {

using namespace event_test;

// An event object carrying its value, counted so that the test sees every reference given back.
class ValueObject final : public ComObject<EventEnums::ICalcEventObjectValue> {
public:
    // Holds the counter by reference, so the counter must outlive every object made with it.
    explicit ValueObject(double value, int& alive) : m_value(value), m_alive(alive) { ++m_alive; }
    HRESULT Reserved3(int32_t* value) override
    {
        *value = 0;
        return S_OK;
    }
    // Answers for index 0 with a record present; another index or a null record gives NaN, which
    // the reader takes as no value.
    HRESULT GetValue(int32_t index, const CalcEventObject* record, double* value) override
    {
        *value = index == 0 && record ? m_value : kNaN;
        return S_OK;
    }

private:
    // Private, so an object can't be put on the stack or deleted from outside; it goes when its
    // last reference does.
    ~ValueObject() override { --m_alive; }
    double m_value;
    int& m_alive;
};

// Hands out its events in order of tick, making a fresh value object for each one as it is
// delivered.
class ObjectEvents final : public ComObject<IEnumEventObjectEx> {
public:
    ObjectEvents(std::vector<std::pair<int32_t, double>> events, int& alive) : m_events(std::move(events)), m_alive(alive)
    {
    }
    // The end tick is exclusive. The position returned is the next event's tick or the end tick,
    // whichever is smaller, and INT_MAX once no event is left.
    HRESULT Next(int32_t count, int32_t endTick, CalcEventObject* events, int32_t* fetched, int32_t* position) override
    {
        int32_t n = 0;
        while (n < count && m_next < m_events.size() && m_events[m_next].first < endTick) {
            // The reference made here passes to the caller with the record, and the caller has to
            // release it.
            events[n++] = {m_events[m_next].first, 0, new ValueObject(m_events[m_next].second, m_alive)};
            ++m_next;
        }
        *fetched = n;
        *position = m_next < m_events.size() ? std::min(m_events[m_next].first, endTick) : INT_MAX;
        // S_FALSE needs both: no event left and a window open to INT_MAX. A narrower window gives
        // S_OK even when the list is used up.
        return m_next < m_events.size() || endTick != INT_MAX ? S_OK : S_FALSE;
    }

private:
    std::vector<std::pair<int32_t, double>> m_events;
    size_t m_next = 0;
    int& m_alive;
};

TEST(EventInterpolator, ReadsEventsThatCarryTheirValueInAnObject)
{
    int alive = 0;
    {
        auto made = Make(CalcEnumRow::EventInterpolator, u"0");
        Kel::COMPtr<IEnumEventObjectEx> source;
        // Ten events read as samples in blocks of 5, with a run on neighbouring ticks from 12 to
        // 16. Of the two events at tick 9 the later one wins, so out[9] is 6 and not 4.
        source.Attach(new ObjectEvents({{3, 2.0}, {5, kNaN}, {9, 4.0}, {9, 6.0}, {12, 1.0}, {13, 1.5}, {14, 2.5},
                                        {15, 3.5}, {16, 4.5}, {20, 8.0}},
                                       alive));
        ASSERT_EQ(StartOver(made.get(), {source.get()}), S_OK);
        const auto out = ReadSamples(Kel::Query<IEnumFloatEx>(made.get()).get(), 24, 5);
        ASSERT_EQ(out.size(), 24u);
        EXPECT_TRUE(NoValue(out[2]));
        EXPECT_EQ(out[3], 2.0f);
        EXPECT_TRUE(NoValue(out[5]));
        EXPECT_EQ(out[9], 6.0f);
        EXPECT_EQ(out[12], 1.0f);
        EXPECT_EQ(out[19], 4.5f);
        EXPECT_EQ(out[23], 8.0f);
    }
    // Checked after the inner block, when the enumerator and the source are gone. A value object
    // not given back would leave the count above 0.
    EXPECT_EQ(alive, 0);
}

} // namespace
