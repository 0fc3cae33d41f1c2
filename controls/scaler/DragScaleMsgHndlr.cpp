/*
 * Ties a drag scale to the framework's messages in both directions. Scale events are turned into
 * messages carrying the current range, and incoming messages with the same id set that range. The
 * constructor either obtains a scale or throws, so the event path uses it without a test.
 */
#include "controls/scaler/DragScaleMsgHndlr.h"

#include "base/errors/Errors.h"
#include "framework/client/messages/ChannelMessages.h"

using namespace KelControls;

DragScaleMsgHndlr::DragScaleMsgHndlr(TWindow* parent, uint16_t windowId, const DragScaleLayout& layout,
                                     TQuonId messageId, IMessageHandler* parentHandler, IMessageHandler* context)
    : AppMessageHandler(parentHandler, context), m_messageId(messageId)
{
    DragScaleProvider* provider = GetDragScaleProvider();
    if (provider)
        m_scale = provider->CreateControl(parent, windowId, layout, this);
    if (!m_scale)
        throw XKel(Kel::String(u"No drag scale can be made"), E_FAIL);
}

DragScaleMsgHndlr::~DragScaleMsgHndlr()
{
    // Out of the handler tree first, so that no message reaches a scale on its way out.
    DetachFromParent();
    m_scale.reset();
}

void DragScaleMsgHndlr::ScaleEvent(int32_t code)
{
    double first = 0;
    double second = 0;
    m_scale->GetDataRange(first, second);
    // The flag is 1 for event code 8, the automatic scaling, and 0 for every other code.
    Kel::COMPtr<IMessage> message(static_cast<ISettingsMessage*>(new KelDravex::SetDragScaleMsg(
        m_messageId, code == kAutoScaleEvent ? 1u : 0u, m_scale->WindowId(), first, second)));
    SendMessage(message.get());
}

HRESULT DragScaleMsgHndlr::DispatchKelMessage(IMessage* message)
{
    TQuonId id = 0;
    if (message && SUCCEEDED(message->GetId(&id)) && id == m_messageId && m_scale) {
        // Another message type under the same id carries no range.
        if (auto* set = dynamic_cast<KelDravex::SetDragScaleMsg*>(message))
            m_scale->SetDataRange(set->Top(), set->Bottom());
    }
    // The message goes on to the base handler even when it has just set the range.
    return AppMessageHandler::DispatchKelMessage(message);
}
