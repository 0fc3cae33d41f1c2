/*
 * Drives a SelectionHistory through its public calls and checks where it stands after each step.
 * The fixture builds the history on a stack-held COM object and gives it a callback that records
 * the start of every selection the history re-applies, so the tests read the effect of Back and
 * Forward from that list. Entries are messages told apart by their range start, added in order
 * before stepping. The last test checks reference counting and identity through the outer object.
 */
#include <gtest/gtest.h>

#include "app/documents/datainfo/SelectionHistory.h"
#include "framework/client/messages/DocumentMessages.h"
#include "platform/com/ComObject.h"

namespace {

using Kymar::SelectionHistory;

// The document data object that aggregates the history.
class Outer final : public SingleThreadComObject<IUnknown> {
public:
    // The count starts at one for the test's own hold, which is why the first AddRef through the
    // history answers 2.
    Outer() : ComObjectBase(1) {}

private:
    // It lives on the test's stack.
    void FinalRelease() override {}
};

// A selection entry whose range start tells it apart.
Kel::COMPtr<IMessage> Selection(ULONG start)
{
    auto* message = new SelectionMessage();
    message->SetRange(start, start + 10);
    return Kel::COMPtr<IMessage>(message->AsMessage());
}

class SelectionHistoryTest : public ::testing::Test {
protected:
    SelectionHistoryTest()
        : history(&outer, [this](IAutoKymarSelection* selection) {
              ULONG start = 0;
              ULONG end = 0;
              selection->GetRange(&start, &end);
              applied.push_back(start);
              return S_OK;
          })
    {
    }

    bool CanGoBack()
    {
        VARIANT_BOOL can = VARIANT_FALSE;
        EXPECT_EQ(history.CanGoBack(&can), S_OK);
        return can != VARIANT_FALSE;
    }
    bool CanGoForward()
    {
        VARIANT_BOOL can = VARIANT_FALSE;
        EXPECT_EQ(history.CanGoForward(&can), S_OK);
        return can != VARIANT_FALSE;
    }

    // Declaration order matters: the history is built last because it takes the address of the
    // outer object and its callback writes to the list.
    Outer outer;
    std::vector<ULONG> applied;
    SelectionHistory history;
};

TEST_F(SelectionHistoryTest, StepsBackAndForwardReapplyingEachSelection)
{
    EXPECT_FALSE(CanGoBack());
    EXPECT_FALSE(CanGoForward());
    EXPECT_EQ(history.Back(), S_FALSE);
    EXPECT_EQ(history.Forward(), S_FALSE);

    for (ULONG start : {100u, 200u, 300u})
        history.Add(Selection(start).get());
    EXPECT_TRUE(CanGoBack());
    EXPECT_FALSE(CanGoForward());

    EXPECT_EQ(history.Back(), S_OK);
    EXPECT_EQ(history.Back(), S_OK);
    EXPECT_EQ(history.Back(), S_FALSE);
    EXPECT_FALSE(CanGoBack());
    EXPECT_EQ(history.Forward(), S_OK);
    // From 300 the two good steps back apply 200 and 100, the refused one applies nothing, and the
    // step forward applies 200 again.
    EXPECT_EQ(applied, (std::vector<ULONG>{200, 100, 200}));
    EXPECT_TRUE(CanGoForward());
}

TEST_F(SelectionHistoryTest, AddingAfterSteppingBackDropsTheEntriesAhead)
{
    for (ULONG start : {100u, 200u, 300u})
        history.Add(Selection(start).get());
    history.Back();
    history.Back();
    history.Add(Selection(400).get());
    EXPECT_FALSE(CanGoForward());
    // Two steps back from 300 stand on 100, so adding 400 drops 200 and 300 and leaves 100 and
    // 400.
    ASSERT_EQ(history.Count(), 2u);
    EXPECT_EQ(history.Back(), S_OK);
    EXPECT_EQ(applied.back(), 100u);
}

TEST_F(SelectionHistoryTest, KeepsTheNewestThirtyTwo)
{
    // One entry more than fits, so the first, with start 0, falls out and 100 becomes the oldest.
    for (ULONG i = 0; i < SelectionHistory::kCapacity + 1; ++i)
        history.Add(Selection(i * 100).get());
    EXPECT_EQ(history.Count(), SelectionHistory::kCapacity);
    while (history.Back() == S_OK) {
    }
    EXPECT_EQ(applied.back(), 100u);
    EXPECT_EQ(applied.size(), SelectionHistory::kCapacity - 1);
}

TEST_F(SelectionHistoryTest, AnEntryWithoutASelectionIsPassedOver)
{
    history.Add(Selection(100).get());
    Kel::COMPtr<IMessage> marker(static_cast<QuonIdMessage*>(new MarkerMessage())->AsMessage());
    history.Add(marker.get());
    history.Add(Selection(300).get());

    // Stepping back from index 2 lands on the marker at index 1: the position moves although
    // nothing is applied and the answer is S_FALSE. The next step reaches 100.
    EXPECT_EQ(history.Back(), S_FALSE);
    EXPECT_EQ(history.Current(), 1);
    EXPECT_TRUE(applied.empty());
    EXPECT_EQ(history.Back(), S_OK);
    EXPECT_EQ(applied, (std::vector<ULONG>{100}));

    history.Clear();
    EXPECT_EQ(history.Count(), 0u);
    EXPECT_FALSE(CanGoBack());
    EXPECT_EQ(history.Forward(), S_FALSE);
}

TEST_F(SelectionHistoryTest, AnswersForTheDocumentThatHoldsIt)
{
    // The reference taken through the history is given back through the outer object, so both must
    // work on one count.
    EXPECT_EQ(history.AddRef(), 2u);
    EXPECT_EQ(outer.Release(), 1u);
    Kel::COMPtr<IUnknown> identity;
    ASSERT_EQ(history.QueryInterface(IUnknown::iid, identity.ClearForOutputVoid()), S_OK);
    EXPECT_EQ(identity.get(), static_cast<IUnknown*>(&outer));
    EXPECT_EQ(history.CanGoBack(nullptr), E_POINTER);
}

} // namespace
