#pragma once
// The single entry of every message: the installed hooks in order of installation,
// then the target handler.
#include <vector>

#include "base/containers/SmartPtr.h"
#include "framework/interfaces/QuonLib.h"
#include "framework/quon/server/ServicePart.h"

namespace Quon {

class MsgProcessor final : public ServicePart<IMessageProcessor> {
public:
    explicit MsgProcessor(IUnknown* outer = nullptr);
    ~MsgProcessor();

    HRESULT ProcessAndDispatch(IMessage* message, IMessageHandler* handler) override;
    HRESULT InstallMsgHook(IMessageHandler* handler) override;
    HRESULT UnInstallMsgHook(IMessageHandler* handler) override;

    // Releases every hook.
    void Clear();

private:
    static constexpr HRESULT kConsumed = 1;
    std::vector<Kel::COMPtr<IMessageHandler>> m_hooks;
};

} // namespace Quon
