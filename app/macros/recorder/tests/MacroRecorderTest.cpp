/*
 * Checks a macro recorder by offering it hand-made messages and then reading back what reached the
 * container it was given. The fixture builds a new recorder and an empty container for each test,
 * and Offer() keeps the message it sent, so a test can inspect the answer, the recorded ids and
 * the flags of the original. StartRecording() must come before a message can be recorded, and
 * StopRecording() hands back the container that the start received. The tests cover the flag
 * rules, the Shift key's effect on dialog messages, the independence of the recorded copy, and the
 * nesting of blocks.
 */
#include "app/macros/recorder/MacroRecorder.h"

#include <gtest/gtest.h>

#include <vector>

#include "app/macros/testing/MacroTestSupport.h"
#include "framework/quon/fwmessages/FrameworkMessages.h"
#include "platform/ui/Accelerator.h"
#include "platform/ui/UiTesting.h"
#include "platform/ui/Window.h"

namespace {

using namespace macros_test;
using Kymar::MacroRecorder;

// Reads one message at a time and stops at the first fetch that does not deliver exactly one. Each
// fetched message carries a reference, released once its id is taken. With no enumerator the
// result is an empty list.
std::vector<TQuonId> IdsIn(IMessageContainer* container)
{
    std::vector<TQuonId> ids;
    Kel::COMPtr<IEnumMessages> messages;
    container->EnumMessages(messages.ClearForOutput());
    IMessage* message = nullptr;
    ULONG fetched = 0;
    while (messages && messages->Next(1, &message, &fetched) == S_OK && fetched == 1) {
        TQuonId id = 0;
        message->GetId(&id);
        ids.push_back(id);
        message->Release();
    }
    return ids;
}

class MacroRecorderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        UseTestFramework();
        recorder.Attach(new MacroRecorder);
        macro = Steps({});
    }
    // What the document would do with the message: 1 it must not act on it.
    HRESULT Offer(uint16_t n, ULONG flags)
    {
        Kel::COMPtr<IMessage> message;
        message.Attach(new StepMessage(StepId(n), flags));
        // Holds the message beyond this call, so that LastFlags() can look at what the recorder
        // did to it.
        last = message;
        return recorder->DispatchKelMessage(message.get());
    }
    // Needs an earlier Offer(). The cast holds because Offer() puts nothing but a StepMessage into
    // last.
    ULONG LastFlags() const { return static_cast<StepMessage*>(last.get())->Flags(); }

    Kel::COMPtr<MacroRecorder> recorder;
    Kel::COMPtr<IMessageContainer> macro;
    Kel::COMPtr<IMessage> last;
};

TEST_F(MacroRecorderTest, TheFlagsDecideWhatIsRecordedAndWhatTheDocumentSkips)
{
    // The last two rows show how the flags combine. Together with the never-recorded flag, the
    // not-while-recording flag still answers 1, but the consumed flag drops to 0: a message is
    // withheld from the document as consumed when it is also recorded.
    const struct {
        ULONG flags;
        bool recorded;
        HRESULT whileRecording;
    } cases[] = {
        {0, true, 0},
        {Kymar::kMsgNeverRecorded, false, 0},
        {Kymar::kMsgConsumedWhileRecording, true, 1},
        {Kymar::kMsgNotWhileRecording, true, 1},
        {Kymar::kMsgNeverRecorded | Kymar::kMsgNotWhileRecording, false, 1},
        {Kymar::kMsgNeverRecorded | Kymar::kMsgConsumedWhileRecording, false, 0},
    };
    for (const auto& c : cases) {
        // Idle: nothing is recorded and the document acts on everything.
        EXPECT_EQ(Offer(1, c.flags), 0) << c.flags;
        // A new container for each case, so the size of 1 or 0 checked below counts this case's
        // message alone.
        Kel::COMPtr<IMessageContainer> fresh = Steps({});
        ASSERT_EQ(recorder->StartRecording(fresh.get()), S_OK);
        EXPECT_EQ(Offer(2, c.flags), c.whileRecording) << c.flags;
        Kel::COMPtr<IMessageContainer> done;
        recorder->StopRecording(done.ClearForOutput());
        // The same pointer comes back, so the recorder fills the caller's container and does not
        // build its own.
        ASSERT_EQ(done.get(), fresh.get());
        EXPECT_EQ(IdsIn(done.get()).size(), c.recorded ? 1u : 0u) << c.flags;
    }
}

TEST_F(MacroRecorderTest, ADialogMessageIsRecordedOnlyWithShiftHeld)
{
    TWindow window(nullptr, u"keys");
    window.Create();
    recorder->StartRecording(macro.get());
    SimulateKey(window.GetHandle(), 'A');
    EXPECT_EQ(Offer(1, Kymar::kMsgDialog), 0);
    EXPECT_TRUE(IdsIn(macro.get()).empty());
    EXPECT_TRUE(LastFlags() & Kymar::kMsgNeverRecorded) << "marked so that no later pass records it";

    ASSERT_TRUE(SimulateKeyDown(window.GetHandle(), VK_SHIFT, FSHIFT));
    // Confirms that the simulated key really is down, so a failure here points to the simulation
    // and not to the recorder.
    ASSERT_TRUE(GetAsyncKeyState(int(VK_SHIFT)) & 0x8000);
    EXPECT_EQ(Offer(2, Kymar::kMsgDialog), 0);
    EXPECT_EQ(IdsIn(macro.get()), (std::vector<TQuonId>{StepId(2)}));
    EXPECT_FALSE(LastFlags() & Kymar::kMsgNeverRecorded);
    // Lets go of Shift, which would otherwise still count as held in whatever runs next.
    SimulateKeyUp(window.GetHandle(), VK_SHIFT);
}

TEST_F(MacroRecorderTest, TheRecordingKeepsACopyOfWhatWasDispatched)
{
    recorder->StartRecording(macro.get());
    Offer(1, 0);
    // A later pass marks the dispatched message.
    Kel::COMPtr<IModifyMessage> modify;
    last->QueryInterface(IModifyMessage::iid, modify.ClearForOutputVoid());
    modify->SetFlags(Kymar::kMsgNeverRecorded);
    Kel::COMPtr<IEnumMessages> messages;
    macro->EnumMessages(messages.ClearForOutput());
    Kel::COMPtr<IMessage> recorded;
    ULONG fetched = 0;
    ASSERT_EQ(messages->Next(1, recorded.ClearForOutput(), &fetched), S_OK);
    // Two different objects: the mark set on the dispatched message above leaves the recorded
    // flags at 0.
    EXPECT_NE(recorded.get(), last.get());
    ULONG flags = 0;
    recorded->GetFlags(&flags);
    EXPECT_EQ(flags, 0u);
}

TEST_F(MacroRecorderTest, BlocksNestAndTheMacroKeepsItsShape)
{
    int32_t depth = 0;
    recorder->GetBlockDepth(&depth);
    // Depth is -1 when idle, 0 while recording at the top level, and one more for each open block.
    EXPECT_EQ(depth, -1);
    ASSERT_EQ(recorder->StartRecording(macro.get()), S_OK);
    // A second start is refused while recording, and the depth of 0 below shows that the first
    // recording goes on.
    EXPECT_EQ(recorder->StartRecording(macro.get()), E_FAIL);
    recorder->GetBlockDepth(&depth);
    EXPECT_EQ(depth, 0);

    // A plain message is no block.
    Kel::COMPtr<IMessage> plain;
    plain.Attach(new StepMessage(StepId(9), 0));
    EXPECT_EQ(recorder->BeginBlock(plain.get()), E_FAIL);

    // Block messages: messages that carry a container.
    auto block = [](uint16_t n) {
        return Kel::COMPtr<IMessage>(static_cast<IMessage*>(new Quon::BlockMessage(StepId(n), 0)));
    };
    auto containerOf = [](IMessage* message) {
        Kel::COMPtr<IMessageContainer> container;
        message->QueryInterface(IMessageContainer::iid, container.ClearForOutputVoid());
        return container;
    };
    Kel::COMPtr<IMessage> outerBlock = block(10);
    Kel::COMPtr<IMessage> innerBlock = block(11);
    Kel::COMPtr<IMessageContainer> outer = containerOf(outerBlock.get());
    Kel::COMPtr<IMessageContainer> inner = containerOf(innerBlock.get());
    ASSERT_TRUE(outer && inner);
    // From here each step lands in the innermost open container: step 1 and block 11 in the outer
    // block, step 2 in the inner one, and step 3 in the macro itself once both blocks are closed.
    ASSERT_EQ(recorder->BeginBlock(outerBlock.get()), S_OK);
    Offer(1, 0);
    ASSERT_EQ(recorder->BeginBlock(innerBlock.get()), S_OK);
    recorder->GetBlockDepth(&depth);
    EXPECT_EQ(depth, 2);
    Offer(2, 0);
    recorder->EndBlock();
    recorder->EndBlock();
    recorder->EndBlock(); // no open block: nothing changes
    recorder->GetBlockDepth(&depth);
    // Two blocks were closed by three calls, yet the depth stops at 0 and does not fall to the
    // idle -1, so step 3 is still recorded.
    EXPECT_EQ(depth, 0);
    Offer(3, 0);

    Kel::COMPtr<IMessageContainer> done;
    recorder->StopRecording(done.ClearForOutput());
    EXPECT_EQ(IdsIn(done.get()), (std::vector<TQuonId>{StepId(10), StepId(3)})) << "the outer block and the last command";
    EXPECT_EQ(IdsIn(outer.get()), (std::vector<TQuonId>{StepId(1), StepId(11)}));
    EXPECT_EQ(IdsIn(inner.get()), (std::vector<TQuonId>{StepId(2)}));

    // Idle again: nothing to hand out.
    recorder->StopRecording(done.ClearForOutput());
    // The pointer held the finished macro before this second stop, so null shows that the output
    // was really emptied.
    EXPECT_EQ(done.get(), nullptr);
    VARIANT_BOOL recording = VARIANT_TRUE;
    recorder->IsRecording(&recording);
    EXPECT_EQ(recording, VARIANT_FALSE);
}

} // namespace
