#include "app/editing/selection/DocumentSelection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "app/documents/datainfo/tests/DataInfoFixture.h"

namespace {

using namespace datainfo_test;

class DocumentSelectionTest : public DataInfoTest {
protected:
    // Two records on two channels: segment 0 holds 500 ticks from value 0 up, segment 1 300
    // ticks from 700 up (block 2).
    void SetUp() override
    {
        DataInfoTest::SetUp();
        document = DocumentWith(TwoRecords());
        selection.Attach(COMKymarDocumentSelection::Create(static_cast<IKymarData2*>(document->GetMemData())));
        log.Attach(new EventLog);
        log->ids = {KymarDocEventId(0)};
        static_cast<ISubject*>(selection.get())->AttachObserver(log.get());
    }
    void TearDown() override
    {
        static_cast<ISubject*>(selection.get())->DetachObserver(log.get());
        selection.Reset();
        document.reset();
        DataInfoTest::TearDown();
    }
    IKymarDataSelection* Data() { return static_cast<IKymarDataSelection*>(selection.get()); }
    Kel::IRecordDataSelection* Records() { return static_cast<Kel::IRecordDataSelection*>(selection.get()); }

    std::unique_ptr<DKymarDocument> document;
    Kel::COMPtr<COMKymarDocumentSelection> selection;
    Kel::COMPtr<EventLog> log;
};

TEST_F(DocumentSelectionTest, ABatchOfChangesIsAnnouncedOnceAtTheOutermostEnd)
{
    selection->BeginUpdate();
    selection->BeginUpdate();
    selection->SelectChannel(1, nullptr);
    selection->EndUpdate(VARIANT_TRUE);
    EXPECT_TRUE(log->heard.empty());
    selection->EndUpdate(VARIANT_TRUE);
    EXPECT_EQ(log->heard.size(), 1u);
    // Outside an update each change tells at once.
    selection->SetRange(PackPosition(0, 20), PackPosition(0, 10));
    EXPECT_EQ(log->heard.size(), 2u);
    ULONG start = 0, end = 0;
    selection->GetRange(&start, &end);
    EXPECT_EQ(start, PackPosition(0, 10));
    EXPECT_EQ(end, PackPosition(0, 20));
    // A range the recording does not hold fails and changes nothing.
    EXPECT_EQ(selection->SetRange(PackPosition(0, 10), PackPosition(7, 3)), E_FAIL);
    selection->GetRange(&start, &end);
    EXPECT_EQ(end, PackPosition(0, 20));
    EXPECT_EQ(log->heard.size(), 2u);
}

TEST_F(DocumentSelectionTest, TicksMiddleAndLengthOfTheRange)
{
    LONG length = -1;
    EXPECT_EQ(Data()->GetLengthInTicks(&length), E_FAIL) << "no channel";
    LONG first = -1, end = -1;
    EXPECT_EQ(Records()->GetSelectedChannelSpan(&first, &end), S_FALSE);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(end, 0);
    selection->SelectChannel(0, nullptr);
    selection->SetRange(PackPosition(0, 30), PackPosition(0, 30));
    EXPECT_EQ(Data()->GetLengthInTicks(&length), S_OK);
    EXPECT_EQ(length, 0);
    // Across the segment boundary: global ticks 400 and 600, middle 500 = segment 1, tick 0.
    selection->SetRange(PackPosition(0, 400), PackPosition(1, 100));
    ULONG middle = 0;
    ASSERT_EQ(Data()->GetMiddlePosition(&middle), S_OK);
    EXPECT_EQ(middle, PackPosition(1, 0));
    selection->SetRange(PackPosition(0, 401), PackPosition(1, 100));
    ASSERT_EQ(Data()->GetMiddlePosition(&middle), S_OK);
    EXPECT_EQ(middle, PackPosition(1, 0)) << "integer division";
    EXPECT_EQ(Data()->GetLengthInTicks(&length), S_OK);
    EXPECT_EQ(length, 199);
    VARIANT_BOOL within = VARIANT_TRUE;
    EXPECT_EQ(Data()->IsWithinOneRecord(&within), S_FALSE);
    selection->SelectChannel(1, nullptr);
    EXPECT_EQ(Records()->GetSelectedChannelSpan(&first, &end), S_OK);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(end, 2);
    RecordTick a, b;
    ASSERT_EQ(Records()->GetRangeRecordTicks(&a, &b), S_OK);
    EXPECT_EQ(a.record, 0);
    EXPECT_EQ(a.tick, 401);
    EXPECT_EQ(b.record, 1);
    EXPECT_EQ(b.tick, 100);
}

TEST_F(DocumentSelectionTest, ExtremesTakeTheFirstOccurrenceAndNoChannelAnswersNone)
{
    ULONG position = 0;
    double value = 1;
    EXPECT_EQ(Data()->GetChannelExtreme(0, 0, &position, &value), S_FALSE);
    EXPECT_EQ(position, COMKymarSelectionBase::kNoPosition);
    EXPECT_EQ(value, 0);
    // Values rise through each segment: the smallest is at the start of the range, the
    // largest at its last sample.
    selection->SelectChannel(0, nullptr);
    selection->SetRange(PackPosition(0, 490), PackPosition(1, 20));
    ASSERT_EQ(Data()->GetChannelExtreme(0, 0, &position, &value), S_OK);
    EXPECT_EQ(position, PackPosition(0, 490));
    ASSERT_EQ(Data()->GetChannelExtreme(1, 0, &position, &value), S_OK);
    EXPECT_EQ(position, PackPosition(1, 19));
    double expected = 0;
    document->GetMemData()->GetValueDouble(kAutomaticDataFlags, PackPosition(1, 19), 0, nullptr, &expected);
    EXPECT_EQ(value, expected);
    ASSERT_EQ(Data()->GetChannelExtreme(3, 0, &position, &value), S_OK);
    EXPECT_EQ(position, PackPosition(1, 20));
    // Equal values: the first wins.
    selection->SetRange(PackPosition(0, 5), PackPosition(0, 5));
    ASSERT_EQ(Data()->GetChannelExtreme(1, 0, &position, &value), S_OK);
    EXPECT_EQ(position, PackPosition(0, 5)) << "a point is its own extreme";
}

TEST_F(DocumentSelectionTest, FindChannelWithDataAnswersTheLastSelectedWhenNoneHasData)
{
    LONG channel = 0;
    EXPECT_EQ(Data()->FindChannelWithData(&channel), E_FAIL);
    selection->SelectChannel(5, nullptr);
    selection->SelectChannel(7, nullptr);
    selection->SetRange(PackPosition(0, 1), PackPosition(0, 9));
    EXPECT_EQ(Data()->FindChannelWithData(&channel), S_FALSE);
    EXPECT_EQ(channel, 7);
    selection->SelectChannel(1, nullptr);
    EXPECT_EQ(Data()->FindChannelWithData(&channel), S_OK);
    EXPECT_EQ(channel, 1);
}

TEST_F(DocumentSelectionTest, AnEnumeratorOutlivesChangesAndTheSelection)
{
    selection->SelectChannel(2, nullptr);
    IEnumSelectedChannels* elements = nullptr;
    ASSERT_EQ(selection->EnumSelectedChannels(&elements), S_OK);
    selection->Clear();
    static_cast<ISubject*>(selection.get())->DetachObserver(log.get());
    selection.Reset();
    std::vector<ChannelSelectionInfo> seen(4);
    ULONG fetched = 0;
    EXPECT_EQ(elements->Next(4, seen.data(), &fetched), S_FALSE);
    EXPECT_EQ(fetched, 3u);
    EXPECT_NE(seen[2].selected, VARIANT_FALSE);
    elements->Release();
    selection.Attach(COMKymarDocumentSelection::Create(nullptr));
}

} // namespace
