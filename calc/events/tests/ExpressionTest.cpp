// The event functions reached from an expression through the composite, over an event source
// of the test's own: a stand-in for the peak finder that puts an event of value 1 at each rise
// of its source through zero.
#include "calc/composite/CompositeCalcEnum.h"
#include "calc/enums/ArithEnums.h"
#include "calc/events/tests/EventTestSupport.h"
#include "calc/framework/CalcEnumClass.h"

namespace {

using namespace event_test;

// Start does all the work: it reads the source through, finds the crossings and puts them in an
// array event source. The event methods only forward to that source, so they need a successful
// Start first.
class RisingCrossings final : public CalcEnums::CalcEnumEventBase {
public:
    RisingCrossings(ICalcEnumClass2* classObject, IKymarData2* recording) : CalcEnumEventBase(classObject, recording)
    {
    }
    RisingCrossings(const RisingCrossings& other) : CalcEnumEventBase(other), m_data(other.m_data)
    {
        // The copy gets an enumerator of its own over the shared event data, so the two can read
        // on separately. Before Start there is nothing to clone.
        if (other.m_events)
            other.m_events->Clone(m_events.ClearForOutput());
    }

    HRESULT SetParams(IAutoKelString*, int32_t* changeFlags) override
    {
        *changeFlags = kCalcChangeAll;
        return S_OK;
    }
    HRESULT GetParams(IAutoKelString** text) override { return ShareCalcText(Kel::String(), text); }
    HRESULT Clone(ICalcEnum** copy) override
    {
        *copy = new RisingCrossings(*this);
        return S_OK;
    }
    HRESULT Clone(IEnumEventEx** copy) override
    {
        *copy = new RisingCrossings(*this);
        return S_OK;
    }
    HRESULT Start(int32_t, int32_t count, IUnknown** sources, IAutoKelString**, double secsPerTick, int32_t) override
    {
        // A count other than one leaves the pointer empty, so it fails in the same way as a source
        // that delivers no samples.
        auto values = count == 1 ? Kel::Query<IEnumFloatEx>(sources[0]) : Kel::COMPtr<IEnumFloatEx>();
        if (!values)
            return E_FAIL;
        m_secsPerTick = secsPerTick;
        // Reads at most 1048576 samples in blocks of 1000, and stops earlier when the source gives
        // none.
        const auto x = ReadSamples(values.get(), 1 << 20, 1000);
        std::vector<EventRecord> events;
        // Begins at 1 because each sample is compared with the one before, so tick 0 can't hold an
        // event. Zero still counts as below: samples -0.04, 0, 0.04 give one event, at the third.
        for (size_t t = 1; t < x.size(); ++t)
            if (x[t - 1] <= 0 && x[t] > 0)
                events.push_back({static_cast<int32_t>(t), 0, 1.0});
        auto made = calc_test::MakeArrayEventSource(std::move(events));
        m_data = made.data;
        m_events = made.source;
        return S_OK;
    }
    HRESULT Stop() override { return S_OK; }
    HRESULT GetOutputInfo(double* secsPerTick, IAutoKelString** units) override
    {
        *secsPerTick = m_secsPerTick;
        return ShareCalcText(Kel::String(), units);
    }
    HRESULT GetTraits(int32_t* traits) override
    {
        *traits = 0x10000000;
        return S_OK;
    }
    HRESULT NextEvents(int32_t bytes, int32_t endTick, EventRecord* events, int32_t* count, int32_t* position) override
    {
        return m_events->NextEvents(bytes, endTick, events, count, position);
    }
    HRESULT SeekEvents(int32_t a, int32_t b, int32_t c, int32_t d) override { return m_events->SeekEvents(a, b, c, d); }
    HRESULT GetEventPosition(int32_t* tick) override { return m_events->GetEventPosition(tick); }
    HRESULT IsComplete(VARIANT_BOOL* complete) override { return m_events->IsComplete(complete); }

private:
    std::shared_ptr<calc_test::ArrayEventData> m_data;
    Kel::COMPtr<IEnumEventEx> m_events;
    double m_secsPerTick = 0;
};

// Under the peak finder's row, whose call name is "peakcyc".
CalcEnums::CalcEnumNumericParamsClass<RisingCrossings> gRisingCrossingsClass(CalcEnumRow::PeakCycEnum);

// Runs `values` as the only channel through a composite made from the expression, and returns as
// many samples as went in if the composite delivers them. Failures on the way are recorded but
// don't stop the function, so callers check the size before they index.
std::vector<float> ThroughExpression(const char16_t* expression, const std::vector<float>& values,
                                     Kel::String* units = nullptr)
{
    // These calls are made for their effect alone, before the composite has to find the functions
    // by name in SetParams.
    ArithEnums::ArithEnumClasses();
    EventEnums::EventClassObjects();
    calc_test::CalcTestFramework::Get();
    auto recording = calc_test::MakeRecording();
    // The record has the length of the input and the same 0.01 s per tick that Start is given
    // below.
    recording->AddRecord({static_cast<int32_t>(values.size())}, 0.01);
    Kel::COMPtr<ICalcEnum> made;
    EXPECT_EQ(CalcEnums::CompositeCalcEnumClass()->CreateEnum(recording.get(), made.ClearForOutput()), S_OK);
    int32_t flags = 0;
    EXPECT_EQ(made->SetParams(Kel::String(expression).Interface(), &flags), S_OK) << Kel::String(expression).NarrowText();
    auto source = calc_test::MakeArraySource(values);
    IUnknown* sources[1] = {source.source.get()};
    const Kel::String mV(u"mV");
    IAutoKelString* sourceUnits[1] = {mV.Interface()};
    EXPECT_EQ(made->Start(0, 1, sources, sourceUnits, 0.01, 0), S_OK) << Kel::String(expression).NarrowText();
    if (units) {
        Kel::COMPtr<IAutoKelString> out;
        double secs = 0;
        made->GetOutputInfo(&secs, out.ClearForOutput());
        *units = Kel::String(out.get());
    }
    // An expression that yields no samples gives an empty vector, which the callers' size checks
    // catch.
    auto out = Kel::Query<IEnumFloatEx>(made.get());
    if (!out)
        return {};
    return ReadSamples(out.get(), static_cast<int32_t>(values.size()), 333);
}

// A saw tooth of period 50 ticks from -1 to 0.96, rising through zero at ticks 26, 76, ...
std::vector<float> SawTooth(int32_t n)
{
    // Tick 25 of each period is exactly zero and tick 26 is 0.04, which is why the crossing falls
    // on 26 and not on 25.
    std::vector<float> x(static_cast<size_t>(n));
    for (int32_t t = 0; t < n; ++t)
        x[static_cast<size_t>(t)] = static_cast<float>((t % 50) - 25) / 25.0f;
    return x;
}

// The 1000 ticks hold events at 26, 76 and so on to 976. Each cycle is 50 ticks of 0.01 s, so the
// period is 0.5 s, the frequency 2 Hz and the rate 120 per minute.
TEST(EventExpressions, MeasureCyclesOfAChannelsEvents)
{
    const auto x = SawTooth(1000);
    struct Case {
        const char16_t* expression;
        float value;
        const char16_t* units;
    };
    // The data cases follow from the saw tooth: its top is 24/25, its bottom -1, and it climbs
    // 0.04 per tick, which is 4 mV/s. The drop from top to bottom is a negative slope and can't be
    // the largest derivative.
    for (const Case c : {Case{u"EvInterp(EventPeriod(peakcyc(Ch1)))", 0.5f, u"s"},
                         Case{u"EventInterpolator(eFreq(peakcyc(Ch1)))", 2.0f, u"Hz"},
                         Case{u"EvInterp(eRate(peakcyc(Ch1)),0)", 120.0f, u"BPM"},
                         Case{u"EvInterp(EventMax(Ch1,peakcyc(Ch1)))", 24.0f / 25.0f, u"mV"},
                         Case{u"EvInterp(eMin(Ch1,peakcyc(Ch1)))", -1.0f, u"mV"},
                         Case{u"EvInterp(eMaxDeriv(Ch1,peakcyc(Ch1)))", 4.0f, u"mV/s"}}) {
        Kel::String units;
        const auto out = ThroughExpression(c.expression, x, &units);
        const std::string text = Kel::String(c.expression).NarrowText();
        ASSERT_EQ(out.size(), x.size()) << text;
        EXPECT_TRUE(NoValue(out[25])) << text << " before the first event";
        // Tick 26 is the first event itself, so the value holds from the event's own tick. Tick
        // 900 lies in the cycle from 876 to 926. The tolerance is relative to the expected value.
        EXPECT_NEAR(out[26], c.value, 1e-4 * std::abs(c.value)) << text;
        EXPECT_NEAR(out[900], c.value, 1e-4 * std::abs(c.value)) << text;
        // The event at 976 has no later one to close its cycle, so from there to the end there is
        // no value to hold.
        EXPECT_TRUE(NoValue(out[999])) << text << " after the last event";
        EXPECT_EQ(units, Kel::String(c.units)) << text;
    }
}

// In 300 ticks the events fall at 26, 76, 126, 176, 226 and 276, six in all.
TEST(EventExpressions, CountAndMarkEvents)
{
    const auto x = SawTooth(300);
    const auto counted = ThroughExpression(u"EvInterp(eCount(peakcyc(Ch1)))", x);
    ASSERT_EQ(counted.size(), x.size());
    // The count is 0 and not missing before the first crossing, unlike the measures of a cycle,
    // which have no value there.
    EXPECT_EQ(counted[0], 0.0f);
    EXPECT_EQ(counted[25], 0.0f);
    EXPECT_EQ(counted[26], 1.0f);
    EXPECT_EQ(counted[76], 2.0f);
    EXPECT_EQ(counted[299], 6.0f);

    // Mode 1 gives impulses: 1 at the tick of an event and 0 elsewhere, with no gaps without
    // value.
    const auto marked = ThroughExpression(u"EvInterp(skipnan(peakcyc(Ch1)),1)", x);
    ASSERT_EQ(marked.size(), x.size());
    for (size_t t = 0; t < marked.size(); ++t)
        EXPECT_EQ(marked[t], t % 50 == 26 ? 1.0f : 0.0f) << t;
}

TEST(EventExpressions, AModeOutOfRangeIsTheParsersError)
{
    // A mode out of range is the parser's error, not the enumerator's.
    ArithEnums::ArithEnumClasses();
    EventEnums::EventClassObjects();
    calc_test::CalcTestFramework::Get();
    auto recording = calc_test::MakeRecording();
    Kel::COMPtr<ICalcEnum> made;
    ASSERT_EQ(CalcEnums::CompositeCalcEnumClass()->CreateEnum(recording.get(), made.ClearForOutput()), S_OK);
    int32_t flags = 0;
    // SetParams alone has to refuse the text, so no source is made and Start isn't called.
    EXPECT_NE(made->SetParams(Kel::String(u"EvInterp(peakcyc(Ch1),2)").Interface(), &flags), S_OK);
}

} // namespace
