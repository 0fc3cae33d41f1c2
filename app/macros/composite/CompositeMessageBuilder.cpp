/*
 * Collects a dialog's changes in one composite message and sends that to the document. The builder
 * asks the framework's class object for the message, then queries it for the handler and container
 * faces, so all three are one object. RunThroughComposite needs the message and the handler before
 * it starts the dialog.
 */
#include "app/macros/composite/CompositeMessageBuilder.h"

#include "framework/client/QuonAccess.h"
#include "framework/client/handlers/MessageHandler.h"
#include "framework/interfaces/StaticClassIds.h"

namespace Kymar {

namespace {

// Looked up once: the class object lives as long as the framework.
ICompositeMessageClass* CompositeClass()
{
    // A failed lookup is remembered too: later builders then get null faces without asking the
    // factory again.
    static ICompositeMessageClass* const found = []() -> ICompositeMessageClass* {
        IObjectFactory* factory = GetObjectFactory();
        ICompositeMessageClass* object = nullptr;
        if (!factory ||
            FAILED(factory->GetClassObject(Quon::kClassCompositeMessage, ICompositeMessageClass::iid,
                                           reinterpret_cast<void**>(&object))))
            return nullptr;
        return object;
    }();
    return found;
}

} // namespace

CompositeMessageBuilder::CompositeMessageBuilder(TQuonId dialogMessageId, ULONG flags)
{
    ICompositeMessageClass* composites = CompositeClass();
    if (!composites ||
        FAILED(composites->CreateCompositeMessage(kCompositeMessageId, flags, dialogMessageId, m_message.ClearForOutput())) ||
        !m_message)
        return;
    m_message->QueryInterface(IMessageHandler::iid, m_handler.ClearForOutputVoid());
    m_message->QueryInterface(IMessageContainer::iid, m_container.ClearForOutputVoid());
}

CompositeMessageBuilder::~CompositeMessageBuilder()
{
    m_handler.Reset();
    m_container.Reset();
    m_message.Reset();
}

int RunThroughComposite(IMessageHandler* document, TQuonId dialogMessageId, ULONG flags,
                        const std::function<int(IMessageHandler* target)>& dialog)
{
    CompositeMessageBuilder builder(dialogMessageId, flags);
    // Without a composite the dialog is not run at all, and the result is 0.
    if (!builder.Message() || !builder.Handler())
        return 0;
    const int result = dialog(builder.Handler());
    if (document) {
        // Sent only after the dialog has returned, when all its changes are in.
        QuonMessageSender sender(document, false);
        sender.Send(document, builder.Message());
    }
    return result;
}

} // namespace Kymar
