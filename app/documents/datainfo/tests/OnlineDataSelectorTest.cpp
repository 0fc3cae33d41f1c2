/*
 * Checks how incoming ticks of a running recording are turned into a moving selection, one
 * interval at a time. Selector builds the object under test on a live document and starts sampling
 * and a record; tests then feed it through DataAdded and read the document's selection. Time comes
 * from the now field, so heartbeats do not depend on a real clock.
 */
#include <gtest/gtest.h>

#include "app/documents/datainfo/OnlineDataSelector.h"
#include "app/documents/datainfo/tests/DataInfoFixture.h"

namespace {

using namespace datainfo_test;

class HeartbeatLog final : public SingleThreadComObject<IOnlineDataHeartbeat> {
public:
    // Counts the call before returning the answer, so a call that aborts is counted too.
    HRESULT DataTaken() override { return ++taken, answer; }
    HRESULT Heartbeat() override { return ++beats, S_OK; }
    int taken = 0;
    int beats = 0;
    HRESULT answer = S_OK;
};

class OnlineDataSelectorTest : public DataInfoTest {
protected:
    // A document sampling its first record, 1 ms a tick, with ticks already held.
    void SetUp() override
    {
        DataInfoTest::SetUp();
        m_document = DocumentWith({SegmentOf(1000, 1, 0, kRecordStart)});
        // At this rate an interval of 0.1 seconds is 100 ticks, which the expected positions below
        // build on.
        data().Template().m_info.secsPerTick = 0.001;
        data().SetLiveRecordTicks(1000);
    }
    KymarMemData& data() { return *m_document->GetMemData(); }
    Kel::COMPtr<OnlineDataSelector> Selector(double interval)
    {
        Kel::COMPtr<OnlineDataSelector> selector(new OnlineDataSelector(Auto(*m_document), &data(), true, interval));
        selector->SetTickSource([this] { return now; });
        // A test that wants the heartbeat must attach it before calling Selector; otherwise the
        // target passed here is null.
        selector->SetHeartbeatTarget(heartbeat.get());
        selector->SamplingStarted();
        selector->RecordStarted(nullptr, 0, 0, 0, VARIANT_TRUE);
        return selector;
    }
    std::pair<ULONG, ULONG> Selected()
    {
        ULONG start = 0, end = 0;
        m_document->GetDocumentSelection()->GetRange(&start, &end);
        return {start, end};
    }

    uint32_t now = 0;
    Kel::COMPtr<HeartbeatLog> heartbeat;
    std::unique_ptr<DKymarDocument> m_document;
};

TEST_F(OnlineDataSelectorTest, StepsAreWholeTicksAndAtLeastOne)
{
    // Divided by 0.001, 0.0026 gives 2.6 and rounds to 3, while 0.0004 gives 0.4, which would
    // round to 0 and is raised to 1.
    struct Case {
        double interval;
        int32_t ticks;
    } const cases[] = {{0.0004, 1}, {0.0006, 1}, {0.25, 250}, {0.0026, 3}};
    for (const Case& c : cases)
        EXPECT_EQ(Selector(c.interval)->TicksPerStep(), c.ticks) << c.interval;
}

TEST_F(OnlineDataSelectorTest, EachIntervalBecomesTheSelectionOnceTheDataIsThere)
{
    heartbeat.Attach(new HeartbeatLog);
    auto selector = Selector(0.1);
    EXPECT_EQ(selector->DataAdded(60), 0);
    EXPECT_EQ(Selected().second, 0u);
    // 60 + 60 = 120 ticks complete the first 100 and leave 20 over for the next range.
    EXPECT_EQ(selector->DataAdded(60), 0);
    EXPECT_EQ(Selected(), (std::pair<ULONG, ULONG>{PackPosition(0, 0), PackPosition(0, 100)}));
    EXPECT_EQ(heartbeat->taken, 1);
    // Ranges the recording does not hold yet wait.
    data().SetLiveRecordTicks(150);
    // 20 + 100 completes the range from 100 to 200, but only 150 ticks are held, so one range
    // stays waiting and the selection does not move.
    EXPECT_EQ(selector->DataAdded(100), 1);
    EXPECT_EQ(Selected().first, PackPosition(0, 0));
    data().SetLiveRecordTicks(1000);
    // Adding no ticks is enough to deliver the waiting range once the data is there.
    EXPECT_EQ(selector->DataAdded(0), 0);
    EXPECT_EQ(Selected(), (std::pair<ULONG, ULONG>{PackPosition(0, 100), PackPosition(0, 200)}));
    // A heartbeat target that aborted is not told again; the heartbeat itself goes on.
    heartbeat->answer = ToHResult(0x80004004);
    selector->DataAdded(100);
    selector->DataAdded(100);
    // The first two ranges and the one answered with the abort make 3; the range after it is not
    // told.
    EXPECT_EQ(heartbeat->taken, 3);
    now = 6000;
    selector->DataAdded(0);
    EXPECT_EQ(heartbeat->beats, 1);
}

TEST_F(OnlineDataSelectorTest, TheEndOfSamplingSkipsFiveNotifications)
{
    auto selector = Selector(0.01);
    EXPECT_EQ(selector->Notify(kNotifySamplingEnds, 0), 0);
    for (int i = 0; i < 5; ++i) {
        // Each call brings a full step of 10 ticks, so only the skipping keeps the selection
        // empty.
        EXPECT_EQ(selector->DataAdded(10), 0);
        EXPECT_EQ(Selected().second, 0u) << i;
    }
    EXPECT_FALSE(selector->IsSkipping());
    selector->DataAdded(10);
    EXPECT_NE(Selected().second, 0u);
    // The end of a record skips one.
    selector->Notify(kNotifyAborted, 0);
    EXPECT_TRUE(selector->IsSkipping());
    selector->DataAdded(10);
    EXPECT_FALSE(selector->IsSkipping());
    int32_t priority = 0;
    selector->GetPriority(&priority);
    EXPECT_EQ(priority, 200);
}

} // namespace
