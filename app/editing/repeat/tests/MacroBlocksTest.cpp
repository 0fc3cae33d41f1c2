// Recorded blocks played by the macro player into a test document: the block messages go
// through the document's own handlers, which open them in the player with their conditions.
#include "app/editing/repeat/MacroBlocks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "app/documents/datainfo/tests/DataInfoFixture.h"
#include "app/macros/player/MacroPlayer.h"
#include "app/macros/testing/MacroTestSupport.h"
#include "framework/client/messages/QuonIdMessage.h"
#include "framework/interfaces/StaticClassIds.h"

namespace {

using namespace datainfo_test;
using macros_test::StepId;

// Answers every call with success and shows nothing, so playing never depends on a window.
class Progress final : public SingleThreadComObject<Kymar::IMacroPlayerProgress> {
public:
    HRESULT Step() override { return S_OK; }
    HRESULT Close() override { return S_OK; }
    HRESULT ShowWait(VARIANT_BOOL, const Kel::String&) override { return S_OK; }
    HRESULT EndWait() override { return S_OK; }
};

// The program's block runner over the test's player.
class BlockServices final : public DocumentEventServices {
public:
    void RunMacroBlock(DKymarDocument& document, IMessage* block, MacroBlockRun run, ULONG count) override
    {
        Kymar::PushMacroBlock(*player, document, block, run, count);
    }
    Kymar::MacroPlayer* player = nullptr;
};

// The player's target: the test's own steps run their action, everything else goes to the
// document.
class Target final : public SingleThreadComObject<IMessageHandler> {
public:
    // Ids are sorted by their upper 16 bits: those matching StepId(0) are the test's own, and
    // their lower 16 bits are the step number. Both ways return 1, whatever the document answers.
    HRESULT DispatchKelMessage(IMessage* message) override
    {
        TQuonId id = 0;
        message->GetId(&id);
        if ((id & 0xFFFF0000) != (StepId(0) & 0xFFFF0000))
            return document->SendMessage(message), 1;
        const auto n = uint16_t(id & 0xFFFF);
        // Noted before the action runs, so a step that brings its block to an end is still
        // counted.
        steps.push_back(n);
        if (onStep)
            onStep(n);
        return 1;
    }
    // The target stands alone without parent or children; its messages arrive through
    // DispatchKelMessage.
    HRESULT AddChildHandler(IMessageHandler*) override { return E_NOTIMPL; }
    HRESULT DetachChildHandler(IMessageHandler*) override { return E_NOTIMPL; }
    HRESULT SetParent(IMessageHandler*) override { return E_NOTIMPL; }
    HRESULT GetDefaultHandler(IMessageHandler**) override { return E_NOTIMPL; }

    DKymarDocument* document = nullptr;
    std::vector<uint16_t> steps;
    std::function<void(uint16_t)> onStep;
};

struct Range {
    uint32_t start;
    uint32_t end;
    bool operator==(const Range&) const = default;
};

// Prints record and tick separately, so a failed comparison reads [1:50,1:100] and not as two
// packed numbers.
std::ostream& operator<<(std::ostream& out, const Range& r)
{
    return out << "[" << (r.start >> 16) << ":" << (r.start & 0xFFFF) << "," << (r.end >> 16) << ":" << (r.end & 0xFFFF)
               << "]";
}

class MacroBlocksTest : public DataInfoTest {
protected:
    void SetUp() override
    {
        DataInfoTest::SetUp();
        document = DocumentWith({SegmentOf(300, 2, 0, kRecordStart), SegmentOf(130, 2, 0, kRecordStart, 2000),
                                 SegmentOf(45, 2, 0, kRecordStart, 3000)});
        target.Attach(new Target);
        target->document = document.get();
        player = Kymar::CreateMacroPlayer(nullptr, target.get(), nullptr);
        // The clock stands still at 1000, so the outcome cannot depend on how long a test really
        // takes.
        player->SetTickSource([] { return 1000u; });
        player->SetProgressMaker([](TWindow*, Kymar::IMacroPlayer*) { return new Progress; });
        blocks.player = player;
        // From here on the document's block messages reach this test's player; the services found
        // before are kept for TearDown.
        m_previous = SetEventServices(&blocks);
    }
    void TearDown() override
    {
        // The global services go back first, since they point into this fixture. The player is
        // released before the target, and the target before the document it refers to by a bare
        // pointer.
        SetEventServices(m_previous);
        if (IObjectFactory* factory = GetObjectFactory())
            factory->UnregisterClassObject(static_cast<IQuonClassObject*>(player));
        player->Release();
        target.Reset();
        document.reset();
        DataInfoTest::TearDown();
    }

    // A block message of the id holding the test's steps, as the document's commands make it.
    Kel::COMPtr<IMessage> Block(TQuonId id, std::initializer_list<uint16_t> steps)
    {
        Kel::COMPtr<IMessageClass> blocks;
        Kel::COMPtr<IMessage> block;
        // Without a factory the class stays null and the check below reports a failure, returning
        // an empty pointer in place of a message.
        if (IObjectFactory* factory = GetObjectFactory())
            factory->GetClassObject(Quon::kClassBlockMessage, IMessageClass::iid, blocks.ClearForOutputVoid());
        if (!blocks || FAILED(blocks->CreateMessage(id, 0, block.ClearForOutput())) || !block) {
            ADD_FAILURE() << "no block message class";
            return block;
        }
        Kel::COMPtr<IMessageContainer> container;
        block->QueryInterface(IMessageContainer::iid, container.ClearForOutputVoid());
        for (uint16_t n : steps) {
            Kel::COMPtr<IMessage> step;
            step.Attach(new macros_test::StepMessage(StepId(n), 0));
            container->AddMessage(step.get());
        }
        return block;
    }
    void Play(std::initializer_list<IMessage*> steps)
    {
        Kel::COMPtr<IMessageContainer> macro(new Quon::MessageContainer());
        for (IMessage* step : steps)
            macro->AddMessage(step);
        // The handler is added before Play so that the first step already has somewhere to go.
        player->AddMessageHandler(target.get());
        // A failed ASSERT_EQ leaves only this helper; the calling test goes on to its own
        // expectations.
        ASSERT_EQ(player->Play(macro.get(), Kymar::IMacroPlayer::kNoBudget), S_OK);
        // The limit of 50 ticks turns a block that never ends into a failed expectation below,
        // where an open loop would hang the run.
        for (int i = 0; i < 50 && player->Playing(); ++i)
            player->Tick();
        EXPECT_FALSE(player->Playing());
    }
    Range Selected() const
    {
        ULONG start = 0, end = 0;
        document->GetDocumentSelection()->GetRange(&start, &end);
        return {start, end};
    }
    ULONG Mask() const
    {
        ULONG mask = 0;
        document->GetDocumentSelection()->GetChannelMask(&mask);
        return mask;
    }
    void Select(uint32_t start, uint32_t end) { document->GetDocumentSelection()->SetAllChannels(1, start, end); }
    size_t Count(uint16_t n) const { return size_t(std::count(target->steps.begin(), target->steps.end(), n)); }

    std::unique_ptr<DKymarDocument> document;
    Kel::COMPtr<Target> target;
    Kymar::MacroPlayer* player = nullptr;
    BlockServices blocks;

private:
    DocumentEventServices* m_previous = nullptr;
};

TEST_F(MacroBlocksTest, ACountedRepeatInsideAnotherPlaysItsStepsTheProductOfTheCounts)
{
    // The inner block plays step 5 twice and the outer one plays the inner block four times, hence
    // 2 * 4 = 8. The container pointer is reused, and clearing it for output lets go of the inner
    // block's container.
    Kel::COMPtr<IMessage> inner(new MacroRepeatMessage(2));
    Kel::COMPtr<IMessageContainer> steps;
    inner->QueryInterface(IMessageContainer::iid, steps.ClearForOutputVoid());
    Kel::COMPtr<IMessage> step;
    step.Attach(new macros_test::StepMessage(StepId(5), 0));
    steps->AddMessage(step.get());
    Kel::COMPtr<IMessage> outer(new MacroRepeatMessage(4));
    outer->QueryInterface(IMessageContainer::iid, steps.ClearForOutputVoid());
    steps->AddMessage(inner.get());
    Play({outer.get()});
    EXPECT_EQ(Count(5), 8u);
}

TEST_F(MacroBlocksTest, RepeatWhileInBlockEndsWhenAStepLeavesTheRecordWithACursorAtItsEnd)
{
    // The start moves from 10 to 110, to 210 and then to 310, which is past the 300 ticks of
    // record 0 and becomes tick 10 of record 1. Step 5 therefore runs three times, and step 6 only
    // after the two moves that stayed inside.
    Select(PackPosition(0, 10), PackPosition(0, 20));
    // Step 5 moves the selection on by 100 ticks, into the next record after the third time.
    target->onStep = [&](uint16_t n) {
        if (n != 5)
            return;
        const Range now = Selected();
        const uint32_t tick = (now.start & 0xFFFF) + 100;
        if (tick < 300)
            Select(PackPosition(0, tick), PackPosition(0, tick + 10));
        else
            Select(PackPosition(1, tick - 300), PackPosition(1, tick - 290));
    };
    auto block = Block(0x800C0025, {5, 6});
    Play({block.get()});
    EXPECT_EQ(Count(5), 3u);
    EXPECT_EQ(Count(6), 2u) << "the pass stops before the step after the move";
    // The selection made in record 1 is not kept: the block leaves a cursor at the end of the
    // record it started in.
    EXPECT_EQ(Selected(), (Range{PackPosition(0, 300), PackPosition(0, 300)}));
    EXPECT_EQ(Mask(), 3u);
}

TEST_F(MacroBlocksTest, RepeatWhileInSelectionStartsFromACursorAndEndsAtTheSelectionsEnd)
{
    Select(PackPosition(0, 100), PackPosition(0, 200));
    std::vector<Range> seen;
    target->onStep = [&](uint16_t) {
        seen.push_back(Selected());
        // Every step moves the cursor on by 40 ticks: 100, 140 and 180 lie inside the selection,
        // while 220 is past its end at 200 and stops the block.
        const uint32_t next = Selected().start + 40;
        Select(next, next);
    };
    auto block = Block(0x800C005D, {5});
    Play({block.get()});
    EXPECT_EQ(seen, (std::vector<Range>{{PackPosition(0, 100), PackPosition(0, 100)},
                                        {PackPosition(0, 140), PackPosition(0, 140)},
                                        {PackPosition(0, 180), PackPosition(0, 180)}}));
    // The final cursor is at the end of the original selection, not at tick 220 where the last
    // step put it.
    EXPECT_EQ(Selected(), (Range{PackPosition(0, 200), PackPosition(0, 200)}));
}

TEST_F(MacroBlocksTest, RepeatSelectEachBlockSelectsEveryRecordInTurnAlsoWhenEmpty)
{
    // The selection starts in record 1 on purpose: the expected list still begins with record 0,
    // so the starting place must not matter.
    Select(PackPosition(1, 5), PackPosition(1, 6));
    std::vector<Range> seen;
    target->onStep = [&](uint16_t) { seen.push_back(Selected()); };
    auto block = Block(0x800C0026, {5});
    Play({block.get()});
    const std::vector<Range> records = {{PackPosition(0, 0), PackPosition(0, 300)},
                                        {PackPosition(1, 0), PackPosition(1, 130)},
                                        {PackPosition(2, 0), PackPosition(2, 45)}};
    EXPECT_EQ(seen, records);

    // Without steps the placeholder still makes the passes, up to the last record.
    Select(PackPosition(0, 5), PackPosition(0, 6));
    auto empty = Block(0x800C0026, {});
    Play({empty.get()});
    EXPECT_EQ(Selected(), records.back());
}

TEST_F(MacroBlocksTest, ARepeatSelectEveryBlockStepsByItsSettings)
{
    // The 0.1 given to the constructor and the selection length of 0.05 differ, so the result
    // shows which one sets the steps: the expected ranges are 50 ticks long, not 100.
    RepeatSelectData settings(0.1, 1, true);
    settings.SelectionLength.lengthSeconds = 0.05;
    // Scope 1 takes the whole record holding the selection's start, which is why the first
    // expected range begins at tick 0 and not at 5.
    Select(PackPosition(1, 5), PackPosition(1, 6));
    std::vector<Range> seen;
    target->onStep = [&](uint16_t) { seen.push_back(Selected()); };
    Kel::COMPtr<IMessage> block(new RepeatSelectIntervalMsg(settings));
    Kel::COMPtr<IMessageContainer> steps;
    block->QueryInterface(IMessageContainer::iid, steps.ClearForOutputVoid());
    Kel::COMPtr<IMessage> step;
    step.Attach(new macros_test::StepMessage(StepId(5), 0));
    steps->AddMessage(step.get());
    Play({block.get()});
    // The record has 130 ticks, so steps of 50 give (130 + 49) / 50 = 3 starts at 0, 50 and 100;
    // the last range would reach 150 and is cut to 130.
    EXPECT_EQ(seen, (std::vector<Range>{{PackPosition(1, 0), PackPosition(1, 50)},
                                        {PackPosition(1, 50), PackPosition(1, 100)},
                                        {PackPosition(1, 100), PackPosition(1, 130)}}));
}

TEST_F(MacroBlocksTest, ASelectionConditionWithoutASelectionPlaysNothing)
{
    // Cleared once for both blocks. Play also checks that the player comes to rest, so a block
    // that finds no selection has to end by itself and not wait for one.
    document->GetDocumentSelection()->Clear();
    for (TQuonId id : {TQuonId(0x800C0025), TQuonId(0x800C005D)}) {
        auto block = Block(id, {5});
        Play({block.get()});
    }
    EXPECT_TRUE(target->steps.empty());
}

} // namespace
