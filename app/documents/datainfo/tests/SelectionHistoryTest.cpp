#include <gtest/gtest.h>

#include "app/documents/datainfo/tests/DataInfoFixture.h"
#include "framework/client/messages/DocumentMessages.h"

namespace {

using namespace datainfo_test;
using Kymar::SelectionHistory;

// A selection entry whose range start tells it apart.
Kel::COMPtr<IMessage> Selection(ULONG start)
{
    auto* message = new SelectionMessage();
    message->SetRange(start, start + 10);
    return Kel::COMPtr<IMessage>(message->AsMessage());
}

// The history of a real document: what it re-applies becomes the document's selection.
class SelectionHistoryTest : public DataInfoTest {
protected:
    void SetUp() override
    {
        DataInfoTest::SetUp();
        document = DocumentWith({SegmentOf(1000, 1, 0, kRecordStart)});
        history = &Info(*document).History();
    }

    bool CanGoBack()
    {
        VARIANT_BOOL can = VARIANT_FALSE;
        EXPECT_EQ(history->CanGoBack(&can), S_OK);
        return can != VARIANT_FALSE;
    }
    bool CanGoForward()
    {
        VARIANT_BOOL can = VARIANT_FALSE;
        EXPECT_EQ(history->CanGoForward(&can), S_OK);
        return can != VARIANT_FALSE;
    }
    ULONG SelectedStart()
    {
        ULONG start = 0;
        ULONG end = 0;
        document->GetDocumentSelection()->GetRange(&start, &end);
        return start;
    }
    void Add(std::initializer_list<ULONG> starts)
    {
        for (ULONG start : starts)
            history->Add(Selection(start).get());
    }

    std::unique_ptr<DKymarDocument> document;
    SelectionHistory* history = nullptr;
};

TEST_F(SelectionHistoryTest, StepsBackAndForwardSelectingEachEntryInTheDocument)
{
    EXPECT_FALSE(CanGoBack());
    EXPECT_FALSE(CanGoForward());
    EXPECT_EQ(history->Back(), S_FALSE);
    EXPECT_EQ(history->Forward(), S_FALSE);

    Add({100, 200, 300});
    EXPECT_TRUE(CanGoBack());
    EXPECT_FALSE(CanGoForward());

    std::vector<ULONG> selected;
    EXPECT_EQ(history->Back(), S_OK);
    selected.push_back(SelectedStart());
    EXPECT_EQ(history->Back(), S_OK);
    selected.push_back(SelectedStart());
    EXPECT_EQ(history->Back(), S_FALSE);
    EXPECT_FALSE(CanGoBack());
    EXPECT_EQ(history->Forward(), S_OK);
    selected.push_back(SelectedStart());
    EXPECT_EQ(selected, (std::vector<ULONG>{200, 100, 200}));
    EXPECT_TRUE(CanGoForward());
    // Stepping does not add entries.
    EXPECT_EQ(history->Count(), 3u);
}

TEST_F(SelectionHistoryTest, AddingAfterSteppingBackDropsTheEntriesAhead)
{
    Add({100, 200, 300});
    history->Back();
    history->Back();
    Add({400});
    EXPECT_FALSE(CanGoForward());
    ASSERT_EQ(history->Count(), 2u);
    EXPECT_EQ(history->Back(), S_OK);
    EXPECT_EQ(SelectedStart(), 100u);
}

TEST_F(SelectionHistoryTest, KeepsTheNewestThirtyTwo)
{
    for (ULONG i = 0; i < SelectionHistory::kCapacity + 1; ++i)
        Add({i * 10});
    EXPECT_EQ(history->Count(), SelectionHistory::kCapacity);
    EXPECT_TRUE(CanGoBack());
    size_t steps = 0;
    while (history->Back() == S_OK)
        ++steps;
    EXPECT_EQ(SelectedStart(), 10u);
    EXPECT_EQ(steps, SelectionHistory::kCapacity - 1);
}

TEST_F(SelectionHistoryTest, AnEntryWithoutASelectionIsPassedOver)
{
    Add({100});
    Kel::COMPtr<IMessage> marker(static_cast<QuonIdMessage*>(new MarkerMessage())->AsMessage());
    history->Add(marker.get());
    Add({300});
    document->GetDocumentSelection()->SetRange(500, 510);

    EXPECT_EQ(history->Back(), S_FALSE);
    EXPECT_EQ(history->Current(), 1);
    EXPECT_EQ(SelectedStart(), 500u);
    EXPECT_EQ(history->Back(), S_OK);
    EXPECT_EQ(SelectedStart(), 100u);

    history->Clear();
    EXPECT_EQ(history->Count(), 0u);
    EXPECT_FALSE(CanGoBack());
    EXPECT_EQ(history->Forward(), S_FALSE);
}

TEST_F(SelectionHistoryTest, AnswersForTheDocumentThatHoldsItAndStepsOnItsMessages)
{
    IUnknown* identity = document->GetDocDataInfo()->Identity();
    const ULONG before = identity->AddRef();
    EXPECT_EQ(history->AddRef(), before + 1);
    history->Release();
    identity->Release();
    Kel::COMPtr<IUnknown> outer;
    ASSERT_EQ(history->QueryInterface(IUnknown::iid, outer.ClearForOutputVoid()), S_OK);
    EXPECT_EQ(outer.get(), identity);
    EXPECT_EQ(history->CanGoBack(nullptr), E_POINTER);

    // The back and forward messages of the document step through the same history.
    Add({100, 200});
    Kel::COMPtr<handlers_test::TestMessage> back;
    back.Attach(new handlers_test::TestMessage(kSelectionBackMessageId, 0));
    Info(*document).DispatchToEventTable(back.get());
    EXPECT_EQ(SelectedStart(), 100u);
}

} // namespace
