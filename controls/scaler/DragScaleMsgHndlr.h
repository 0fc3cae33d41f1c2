#pragma once
// A drag scale whose events go out as recordable framework messages: every event it
// reports sends a set-drag-scale message with its range, and a set-drag-scale message of
// its own id coming in (a macro being replayed) sets its range.
#include <memory>

#include "controls/scaler/DragScaleControl.h"
#include "framework/windows/MessageHandlers.h"

class DragScaleMsgHndlr : public AppMessageHandler, protected KelControls::IDragScaleEvents {
public:
    // The scale comes from the installed provider; without one XKel is thrown.
    DragScaleMsgHndlr(TWindow* parent, uint16_t windowId, const KelControls::DragScaleLayout& layout,
                      TQuonId messageId, IMessageHandler* parentHandler, IMessageHandler* context);
    ~DragScaleMsgHndlr() override;

    KelControls::IDragScaleControl& Scale() const { return *m_scale; }
    TQuonId GetMessageId() const { return m_messageId; }

    HRESULT DispatchKelMessage(IMessage* message) override;

protected:
    void ScaleRedrawn() override {}
    void ScaleEvent(int32_t code) override;

private:
    std::unique_ptr<KelControls::IDragScaleControl> m_scale;
    TQuonId m_messageId;
};
