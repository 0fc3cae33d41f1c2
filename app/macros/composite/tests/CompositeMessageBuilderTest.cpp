/*
 * Checks that changes sent to the builder's handler face end up as parts of one composite, and
 * that a document and its macro recorder each see one message per dialog run. The Intake stands
 * for the document, passing messages to the recorder and keeping them, and IdsIn reads back the
 * ids inside a container for comparison.
 */
#include "app/macros/composite/CompositeMessageBuilder.h"

#include <gtest/gtest.h>

#include <vector>

#include "app/macros/recorder/MacroRecorder.h"
#include "app/macros/testing/MacroTestSupport.h"

namespace {

using namespace macros_test;

// Lists the ids in the container's own order. A null container or a failed enumeration gives an
// empty list.
std::vector<TQuonId> IdsIn(IMessageContainer* container)
{
    std::vector<TQuonId> ids;
    Kel::COMPtr<IEnumMessages> messages;
    if (!container || FAILED(container->EnumMessages(messages.ClearForOutput())) || !messages)
        return ids;
    IMessage* message = nullptr;
    ULONG fetched = 0;
    // Each fetched message comes with a reference, which is released once its id is read. The loop
    // ends at the first call that does not deliver exactly one.
    while (messages->Next(1, &message, &fetched) == S_OK && fetched == 1) {
        TQuonId id = 0;
        message->GetId(&id);
        ids.push_back(id);
        message->Release();
    }
    return ids;
}

// A document's intake: the recorder sees each message first; the document keeps what it
// receives.
class Intake final : public SingleThreadComObject<ComInterface<IMessageHandler, ISimpleMessageHandler>> {
public:
    // Not counted: the test declares its recorder before the document, so the recorder is released
    // last.
    Kymar::MacroRecorder* recorder = nullptr;
    std::vector<Kel::COMPtr<IMessage>> received;

    HRESULT DispatchKelMessage(IMessage* message) override
    {
        if (recorder)
            recorder->DispatchKelMessage(message);
        // Holds a reference, since the builder inside RunThroughComposite is gone by the time the
        // test looks at the parts.
        received.emplace_back(message);
        return 1;
    }
    HRESULT AddChildHandler(IMessageHandler*) override { return E_NOTIMPL; }
    HRESULT DetachChildHandler(IMessageHandler*) override { return E_NOTIMPL; }
    HRESULT SetParent(IMessageHandler*) override { return E_NOTIMPL; }
    HRESULT GetDefaultHandler(IMessageHandler**) override { return E_NOTIMPL; }
};

void SendStep(IMessageHandler* target, uint16_t n)
{
    Kel::COMPtr<IMessage> step;
    step.Attach(new StepMessage(StepId(n), 0));
    target->DispatchKelMessage(step.get());
}

TEST(CompositeMessageBuilderTest, TheDialogsChangesBecomeThePartsOfOneCompositeNamingTheDialog)
{
    UseTestFramework();
    Kymar::CompositeMessageBuilder builder(0x800C0014, 1);
    ASSERT_TRUE(builder.Message() && builder.Handler() && builder.Container());
    TQuonId id = 0, producer = 0;
    ULONG flags = 0;
    builder.Message()->GetId(&id);
    builder.Message()->GetFlags(&flags);
    Kel::COMPtr<ICompositeMessage> composite;
    builder.Message()->QueryInterface(ICompositeMessage::iid, composite.ClearForOutputVoid());
    ASSERT_TRUE(composite);
    composite->GetCompositeId(&producer);
    EXPECT_EQ(id, Kymar::kCompositeMessageId);
    EXPECT_EQ(flags, 1u);
    EXPECT_EQ(producer, 0x800C0014u);

    // Sent as 2, then 1, so the comparison shows that parts keep the order of arrival and are not
    // sorted by id.
    SendStep(builder.Handler(), 2);
    SendStep(builder.Handler(), 1);
    EXPECT_EQ(IdsIn(builder.Container()), (std::vector<TQuonId>{StepId(2), StepId(1)}));
}

TEST(CompositeMessageBuilderTest, ConfirmedOrCancelledTheCompositeReachesTheDocumentAsOneRecordedStep)
{
    UseTestFramework();
    Kel::COMPtr<Kymar::MacroRecorder> recorder;
    recorder.Attach(new Kymar::MacroRecorder);
    // Recording starts with an empty macro, so whatever it holds at the end came through the
    // document.
    Kel::COMPtr<IMessageContainer> macro = Steps({});
    ASSERT_EQ(recorder->StartRecording(macro.get()), S_OK);
    Kel::COMPtr<Intake> document;
    document.Attach(new Intake);
    document->recorder = recorder.get();

    // Steps 7 and 8 go to the composite's handler face, not to the document, so the recorder does
    // not see them as messages of their own.
    const int confirmed = Kymar::RunThroughComposite(document.get(), 0x800C0016, 0, [](IMessageHandler* target) {
        SendStep(target, 7);
        SendStep(target, 8);
        return 1;
    });
    // A cancelled dialog changed nothing; its composite is sent all the same, empty.
    const int cancelled = Kymar::RunThroughComposite(document.get(), 0x800C0016, 0, [](IMessageHandler*) { return 2; });
    EXPECT_EQ(confirmed, 1);
    EXPECT_EQ(cancelled, 2);

    ASSERT_EQ(document->received.size(), 2u);
    Kel::COMPtr<IMessageContainer> first, second;
    document->received[0]->QueryInterface(IMessageContainer::iid, first.ClearForOutputVoid());
    document->received[1]->QueryInterface(IMessageContainer::iid, second.ClearForOutputVoid());
    EXPECT_EQ(IdsIn(first.get()), (std::vector<TQuonId>{StepId(7), StepId(8)}));
    EXPECT_TRUE(IdsIn(second.get()).empty());
    // Two dialog runs give two entries, the empty composite included; steps 7 and 8 appear only
    // inside the first.
    EXPECT_EQ(IdsIn(macro.get()), (std::vector<TQuonId>{Kymar::kCompositeMessageId, Kymar::kCompositeMessageId}));
    Kel::COMPtr<IMessageContainer> stopped;
    recorder->StopRecording(stopped.ClearForOutput());
}

} // namespace
