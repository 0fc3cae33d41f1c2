#pragma once
// One composite message for a dialog's changes: the dialog sends each change into the
// handler face, and the composite (id 0x80010014, its data word the dialog message's id)
// goes to the document when the dialog is done, so that a macro records the whole dialog
// as one step and replays it without opening the dialog.
#include <functional>

#include "base/containers/SmartPtr.h"
#include "framework/interfaces/MessageInterfaces.h"
#include "framework/interfaces/QuonLib.h"

namespace Kymar {

inline constexpr TQuonId kCompositeMessageId = 0x80010014;

class CompositeMessageBuilder {
public:
    // Without the framework's composite class every face is null.
    CompositeMessageBuilder(TQuonId dialogMessageId, ULONG flags);
    ~CompositeMessageBuilder();
    CompositeMessageBuilder(const CompositeMessageBuilder&) = delete;
    CompositeMessageBuilder& operator=(const CompositeMessageBuilder&) = delete;

    IMessageHandler* Handler() const { return m_handler.get(); }
    IMessageContainer* Container() const { return m_container.get(); }
    IMessage* Message() const { return m_message.get(); }

private:
    Kel::COMPtr<IMessageHandler> m_handler;
    Kel::COMPtr<IMessageContainer> m_container;
    Kel::COMPtr<IMessage> m_message;
};

// The common steps of a dialog handler: the builder for the dialog message, the dialog run
// with its handler face as the target of its changes, then the composite sent to the
// document whether or not the dialog was confirmed. The dialog's result.
int RunThroughComposite(IMessageHandler* document, TQuonId dialogMessageId, ULONG flags,
                        const std::function<int(IMessageHandler* target)>& dialog);

} // namespace Kymar
