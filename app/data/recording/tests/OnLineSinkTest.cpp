// The recording's on-line followers: outside sinks and their order, the calculation order
// with the demand of dynamic comment generators, the pause and record-end codes, child
// data, the dependence walk and the live channel set-up. Calculations, sinks, generators
// and the acquisition unit are small fakes.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "app/data/blocks/BlockFactory.h"
#include "app/data/interfaces/ISamplingStartCheck.h"
#include "app/data/recording/KymarMemData.h"
#include "app/data/testing/CalcFakes.h"
#include "app/data/units/UnitConversion.h"
#include "base/errors/ResultCodes.h"
#include "base/string/KelString.h"
#include "framework/interfaces/AutoKelString.h"
#include "platform/com/ComObject.h"

namespace {

using namespace Kymar;
using namespace Kymar::fakes;

class OnLineSinkTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { UnitConvert::InstallUnitsLibrary(); }

    // Calculations on channels 1, 2 and 3 with computed blocks in the template; 2 reads 1.
    void AddCalculations(Recording& r)
    {
        calcs = {Make<FakeCalc>("c1", log, std::set<int32_t>{0}), Make<FakeCalc>("c2", log, std::set<int32_t>{1}),
                 Make<FakeCalc>("c3", log, std::set<int32_t>{0})};
        for (int32_t c = 1; c <= 3; ++c) {
            ASSERT_EQ(r->SetChannelCalculation(c, 2, static_cast<ICalculation*>(calcs[static_cast<size_t>(c - 1)].get())), S_OK);
            ASSERT_EQ(r->SetupComputedLiveChannel(c), S_OK);
        }
    }

    Events log;
    std::vector<Kel::COMPtr<FakeCalc>> calcs;
};

// A sink that also answers whether a run may start.
class CheckingSink final : public ComObject<IOnLineDataSink, ISamplingStartCheck> {
public:
    explicit CheckingSink(const char16_t* refusal) : m_refusal(refusal) {}
    HRESULT GetSinkOptions(int32_t*, VARIANT_BOOL*) override { return S_OK; }
    HRESULT SamplingStarted() override { return S_OK; }
    HRESULT RecordStarted(const TimeDate*, uint32_t, uint32_t, int32_t, VARIANT_BOOL) override { return S_OK; }
    HRESULT BlocksAdded(IAllChan*) override { return S_OK; }
    HRESULT DataAdded(int32_t) override { return S_OK; }
    HRESULT RecordEnded(uint32_t* changes) override
    {
        *changes = 0;
        return S_OK;
    }
    HRESULT SamplingStopped(VARIANT_BOOL) override { return S_OK; }
    HRESULT Notify(uint32_t, int32_t) override { return S_OK; }
    HRESULT GetPriority(int32_t*) override { return E_NOTIMPL; }
    HRESULT GetChannelNeed(int32_t, int32_t, int32_t, int32_t* need) override
    {
        *need = kNoDemand;
        return S_OK;
    }
    HRESULT CanStartSampling(IAutoKelString** reason, VARIANT_BOOL* ok) override
    {
        ++asked;
        *ok = m_refusal.IsEmpty() ? VARIANT_TRUE : VARIANT_FALSE;
        if (!m_refusal.IsEmpty())
            Kel::HandOutText(m_refusal, reason);
        return S_OK;
    }
    int asked = 0;

private:
    Kel::String m_refusal;
};

TEST_F(OnLineSinkTest, TheStartCheckAsksTheSinksThatOfferItUntilOneRefuses)
{
    Recording r;
    auto plain = Make<FakeSink>("plain", log, 1);
    auto allowing = Make<CheckingSink>(u"");
    auto refusing = Make<CheckingSink>(u"The trigger channel is off.");
    auto later = Make<CheckingSink>(u"Not asked.");
    VARIANT_BOOL ok = VARIANT_FALSE;
    IAutoKelString* reason = nullptr;
    // Without sinks that offer it, a run may start.
    ASSERT_EQ(r->AddOnLineSink(0, plain.get()), S_OK);
    ASSERT_EQ(r->CanStartSampling(&reason, &ok), S_OK);
    EXPECT_EQ(ok, VARIANT_TRUE);
    EXPECT_EQ(reason, nullptr);
    for (IOnLineDataSink* sink : {static_cast<IOnLineDataSink*>(allowing.get()), static_cast<IOnLineDataSink*>(refusing.get()),
                                  static_cast<IOnLineDataSink*>(later.get())})
        ASSERT_EQ(r->AddOnLineSink(0, sink), S_OK);
    ASSERT_EQ(r->CanStartSampling(&reason, &ok), S_OK);
    EXPECT_EQ(ok, VARIANT_FALSE);
    ASSERT_NE(reason, nullptr);
    EXPECT_EQ(Kel::String(reason), Kel::String(u"The trigger channel is off."));
    reason->Release();
    EXPECT_EQ(allowing->asked, 1);
    EXPECT_EQ(later->asked, 0);
    // The recording answers the check as its own face.
    auto check = Kel::Query<ISamplingStartCheck>(static_cast<IKymarDataSink*>(r.data));
    EXPECT_TRUE(check);
}

TEST_F(OnLineSinkTest, OutsideSinksAreToldInPriorityThenRegistrationOrder)
{
    Recording r;
    auto late = Make<FakeSink>("late", log, 100);
    auto first = Make<FakeSink>("first", log, 100);
    auto second = Make<FakeSink>("second", log, 100);
    auto none = Make<FakeSink>("none", log, -1);
    auto early = Make<FakeSink>("early", log, 5);
    for (IOnLineDataSink* sink : {none.get(), first.get(), second.get(), early.get()})
        ASSERT_EQ(r->AddOnLineSink(0, sink), S_OK);
    // Not a sink: refused, nothing added.
    auto child = Make<FakeChild>(7, 0);
    EXPECT_EQ(r->AddOnLineSink(0, static_cast<IKymarDataChildData*>(child.get())), E_INVALIDARG);
    EXPECT_EQ(r->OnLine().OutsideCount(), 4u);
    // Removing one that is not listed does nothing.
    EXPECT_EQ(r->RemoveOnLineSink(0, late.get()), S_OK);

    EXPECT_EQ(r->SamplingStarted(), S_OK);
    EXPECT_EQ(log, (Events{"early:started", "first:started", "second:started", "none:started"}));

    log.clear();
    EXPECT_EQ(r->RemoveOnLineSink(0, first.get()), S_OK);
    r->Notify(0x80070009, 4);
    EXPECT_EQ(log, (Events{"early:80070009/4", "second:80070009/4", "none:80070009/4"}));
}

TEST_F(OnLineSinkTest, GeneratorChannelsAndTheirInputsStayOutOfTheDemandSinks)
{
    Recording r;
    AddCalculations(r);
    auto view = Make<FakeSink>("view", log, 100, 5);
    r->AddOnLineSink(0, view.get());
    // The generator makes comments from channel 2, which is computed from channel 1.
    auto generator = Make<FakeChild>(3, 1u << 2);
    ASSERT_EQ(r->AddChildData(0, static_cast<IKymarDataChildData*>(generator.get())), S_OK);

    r->MarkCalcOrderStale();
    r->BuildOnlineCalcOrder();
    struct Expected {
        int32_t channel, level, demand;
        uint32_t dependents;
        bool offlineOnly;
    };
    const Expected expected[] = {
        {0, 0, kNoDemand, 0, true},                // no calculation, no raw input
        {1, 1, kGeneratorDemand, 1u << 2, false},  // raised by its dependent
        {3, 1, 5, 0, false},                       // the view's need
        {2, 2, kGeneratorDemand, 0, false},
    };
    const auto& levels = r->ChannelLevels();
    ASSERT_EQ(levels.size(), std::size(expected));
    for (size_t i = 0; i < levels.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(levels[i].channel, expected[i].channel);
        EXPECT_EQ(levels[i].level, expected[i].level);
        EXPECT_EQ(levels[i].demand, expected[i].demand);
        EXPECT_EQ(levels[i].dependents, expected[i].dependents);
        EXPECT_EQ(levels[i].offlineOnly, expected[i].offlineOnly);
    }
    EXPECT_EQ(r->OnLine().CalculationCount(), 3u);
    EXPECT_EQ(r->OnLine().DemandCount(), 1u);
    EXPECT_NE(r->OnLine().ChannelSource(2), nullptr);
    EXPECT_EQ(r->OnLine().ChannelSource(0), nullptr);
    uint32_t online = 0;
    r->GetOnlineComputedMask(&online);
    EXPECT_EQ(online, 0b1110u);
    EXPECT_EQ(r->GetCommentGeneratorChannels(2, -2), std::vector<int32_t>{2});

    // Built only while stale: a second build asks nothing.
    const int asked = calcs[0]->m_asked;
    r->BuildOnlineCalcOrder();
    EXPECT_EQ(calcs[0]->m_asked, asked);

    // Calculation sinks in calculation order, then the outside sink.
    log.clear();
    r->SamplingStarted();
    EXPECT_EQ(log, (Events{"c1:started", "c3:started", "c2:started", "view:started"}));
}

TEST_F(OnLineSinkTest, PauseAndRecordEndCodes)
{
    Recording r;
    AddCalculations(r);
    auto view = Make<FakeSink>("view", log, 100, 5);
    r->AddOnLineSink(0, view.get());
    r->MarkCalcOrderStale();
    r->SamplingStarted();
    r->OnLine().SaveDemandCount();
    log.clear();

    // Before the record's first tick the record-end codes do nothing.
    r->Notify(kNotifyAborted, 1);
    r->Notify(kNotifySamplingEnds, 1);
    EXPECT_TRUE(log.empty());

    // No generator: all three calculations are demand sinks. A record end tells the last
    // one left; the end of sampling the rest, from the highest down.
    r->SetLiveRecordTicks(10);
    r->Notify(kNotifyAborted, 1);
    EXPECT_EQ(log, (Events{"c2:80070003", "view:80070003/1"}));
    log.clear();
    r->Notify(kNotifySamplingEnds, 2);
    EXPECT_EQ(log, (Events{"c3:80070003", "c1:80070003", "view:80070004/2"}));
    log.clear();
    r->Notify(kNotifySamplingEnds, 2);
    EXPECT_EQ(log, (Events{"view:80070004/2"}));

    // Pausing while sampling from a source tells everyone once; the same flag again nothing.
    auto source = Make<FakeSink>("source", log, 0);
    r->SetSampling(true, true);
    r->SetDataSource(source.get());
    log.clear();
    EXPECT_EQ(r->Notify(kNotifyPaused, 1), S_OK);
    EXPECT_EQ(log, (Events{"c1:80070002", "c3:80070002", "c2:80070002", "view:80070002/1"}));
    log.clear();
    EXPECT_EQ(r->Notify(kNotifyPaused, 1), S_OK);
    EXPECT_TRUE(log.empty());
    // Ending the paused record may have stopped the run; resuming one tells everyone again.
    r->SetSampling(true, true);
    r->Notify(kNotifyPaused, 0);
    EXPECT_EQ(log.size(), 4u);
    r->SetSampling(false, false);
}

TEST_F(OnLineSinkTest, SinkOptionsAskCalculationsThenOutsideSinks)
{
    Recording r;
    AddCalculations(r);
    int32_t option = -1;
    VARIANT_BOOL flag = 0;
    EXPECT_EQ(r->GetSinkOptions(&option, &flag), S_OK);
    EXPECT_EQ(option, 3); // each on-line calculation added one
    EXPECT_EQ(flag, VARIANT_TRUE);
}

TEST_F(OnLineSinkTest, ChildDataAndGenerators)
{
    Recording r;
    auto plain = Make<FakeChild>(1, 0);
    auto generator = Make<FakeChild>(2, 0b1001);
    auto other = Make<FakeChild>(2, 0b0100);
    EXPECT_EQ(r->AddChildData(0, static_cast<IKymarDataChildData*>(plain.get())), S_OK);
    EXPECT_EQ(r->AddChildData(0, static_cast<IKymarDataChildData*>(generator.get())), S_OK);
    EXPECT_EQ(r->AddChildData(0, static_cast<IKymarDataChildData*>(other.get())), S_OK);
    EXPECT_EQ(r->OnLine().GeneratorCount(), 2u);
    EXPECT_EQ(r->GetCommentGeneratorChannels(0, 0), (std::vector<int32_t>{0, 2, 3}));

    Kel::COMPtr<IUnknown> found;
    EXPECT_EQ(r->FindChildData(0, 2, found.ClearForOutput()), S_OK);
    EXPECT_EQ(found.get(), static_cast<IKymarDataChildData*>(generator.get()));
    EXPECT_EQ(r->FindChildData(0, 9, found.ClearForOutput()), S_FALSE);
    EXPECT_EQ(found.get(), nullptr);

    // The first with the id goes, from both lists.
    EXPECT_EQ(r->RemoveChildData(0, 2), S_OK);
    EXPECT_EQ(r->GetCommentGeneratorChannels(0, 0), std::vector<int32_t>{2});
    EXPECT_EQ(r->FindChildData(0, 2, found.ClearForOutput()), S_OK);
    EXPECT_EQ(found.get(), static_cast<IKymarDataChildData*>(other.get()));
    EXPECT_EQ(r->RemoveChildData(0, 9), S_FALSE);
}

TEST_F(OnLineSinkTest, DependenceWalkEndsOnCycles)
{
    struct Case {
        const char* name;
        std::vector<std::set<int32_t>> inputs; // of the calculations on channels 1..3
        uint32_t flags;
        bool completes;
        std::vector<int32_t> listed;
    };
    const Case cases[] = {
        {"chain", {{0}, {1}, {}}, 0x40000001, true, {1, 2}},
        {"diamond", {{0}, {0}, {1, 2}}, 0x40000001, true, {1, 3, 2}},
        // 2 and 3 read each other: a loop that never passes the start channel.
        {"loop past the start", {{0}, {1, 3}, {2}}, 0x40000001, false, {}},
        // Cycle mode: reaching the start channel again is a cycle.
        {"back to the start", {{3}, {1}, {2}}, 0x40000002, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Recording r;
        std::vector<Kel::COMPtr<FakeCalc>> made;
        // Attached without inputs (a loop would be refused), then given them as if read from a file.
        for (int32_t ch = 1; ch <= 3; ++ch) {
            made.push_back(Make<FakeCalc>("c", log, std::set<int32_t>{}));
            ASSERT_EQ(r->SetChannelCalculation(ch, 2, static_cast<ICalculation*>(made.back().get())), S_OK);
        }
        for (size_t i = 0; i < made.size(); ++i)
            made[i]->inputs = c.inputs[i];
        const int32_t start = c.flags == 0x40000002 ? 1 : 0;
        std::vector<ChanDependence> list;
        EXPECT_EQ(r->CollectDependents(start, start, c.flags, list), c.completes);
        if (c.completes) {
            std::vector<int32_t> channels;
            for (const ChanDependence& d : list)
                channels.push_back(d.channel);
            EXPECT_EQ(channels, c.listed);
        }
    }
}

// The acquisition unit as the recording reads it when it prepares a run.
class FakeUnit final : public ComObject<ISamplingSetupSource, IChannelNameSource> {
public:
    HRESULT GetSegmentInfo(double* secsPerTick, TimeDate* start) override
    {
        *secsPerTick = 0.0001;
        *start = TimeDate(5000, 0);
        return S_OK;
    }
    HRESULT DescribeChannel(int32_t channel, VARIANT_BOOL* present, LiveChannelDescription* description) override
    {
        *present = channel == 1 ? VARIANT_FALSE : VARIANT_TRUE;
        description->kind = channel == 2 ? kBlockKindFloat : kBlockKind16Bit;
        return S_OK;
    }
    HRESULT GetChannelCount(int32_t* count) override
    {
        *count = channels;
        return S_OK;
    }
    HRESULT GetChannelName(int32_t channel, IAutoKelString** name) override
    {
        if (channel == 2)
            return S_FALSE;
        Kel::String text(channel == 0 ? u"Pressure" : u"Flow");
        *name = text.Interface();
        (*name)->AddRef();
        return S_OK;
    }

    int32_t channels = 3;
};

TEST_F(OnLineSinkTest, PreparedChannelsFollowTheUnit)
{
    Recording r(3);
    // A block left on channel 1 from an earlier run goes when the channel is absent.
    r->Template().SetCount(2);
    r->Template().Slot(1) = BlockRepRef(new BlockRep());
    auto unit = Make<FakeUnit>();
    ASSERT_EQ(r->PrepareChannels(static_cast<ISamplingSetupSource*>(unit.get())), S_OK);
    AllChan& live = r->Template();
    EXPECT_EQ(live.m_info.secsPerTick, 0.0001);
    ASSERT_GE(live.Count(), 3u);
    ASSERT_NE(live.At(0), nullptr);
    uint32_t kind = 0;
    live.At(0)->m_rawBlock->GetKind(&kind);
    EXPECT_EQ(kind, kBlockKind16Bit);
    EXPECT_EQ(live.At(0)->m_settings->Text(), Kel::String(u"Pressure"));
    EXPECT_EQ(live.At(1), nullptr);
    live.At(2)->m_rawBlock->GetKind(&kind);
    EXPECT_EQ(kind, kBlockKindFloat);
    EXPECT_EQ(live.At(2)->m_settings->Text(), Kel::String());
    EXPECT_TRUE(r->IsCalcOrderStale());
    EXPECT_EQ(r->PrepareChannels(nullptr), E_INVALIDARG);
    // One bit per channel in the masks: a 33rd channel is refused.
    EXPECT_EQ(r->SetChannelSetup(32, VARIANT_TRUE, 0.0001, nullptr, nullptr), Kel::KEL_E_OUTOFRANGE);
    unit->channels = 33;
    EXPECT_EQ(r->PrepareChannels(static_cast<ISamplingSetupSource*>(unit.get())), Kel::KEL_E_OUTOFRANGE);

    // A calculation on channel 2 keeps its block when its input goes; without one it goes.
    auto calc = Make<FakeCalc>("c", log, std::set<int32_t>{0});
    r->SetChannelCalculation(2, 2, static_cast<ICalculation*>(calc.get()));
    ASSERT_EQ(r->SetupComputedLiveChannel(2), S_OK);
    EXPECT_EQ(r->SetChannelSetup(2, VARIANT_FALSE, 0, nullptr, nullptr), S_OK);
    ASSERT_NE(live.At(2), nullptr);
    EXPECT_EQ(live.At(2)->m_rawBlock.get(), nullptr);
    EXPECT_NE(live.At(2)->m_computedBlock.get(), nullptr);
    // Channel 0's new input: a new rate, and the dependent calculation set up again.
    LiveChannelDescription input;
    EXPECT_EQ(r->SetChannelSetup(0, VARIANT_TRUE, 0.0005, &input, nullptr), S_OK);
    EXPECT_EQ(live.m_info.secsPerTick, 0.0005);
    EXPECT_EQ(live.m_computedMask & 0b100u, 0b100u);
}

} // namespace
