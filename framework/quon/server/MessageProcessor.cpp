#include "framework/quon/server/MessageProcessor.h"

#include <algorithm>

#include "base/errors/Errors.h"

namespace Quon {

MsgProcessor::MsgProcessor(IUnknown* outer) : ServicePart(outer)
{
    m_hooks.reserve(16);
}

MsgProcessor::~MsgProcessor()
{
    Clear();
}

void MsgProcessor::Clear()
{
    // Released after the list is empty: a hook's release may call back.
    std::vector<Kel::COMPtr<IMessageHandler>> hooks;
    hooks.swap(m_hooks);
}

HRESULT MsgProcessor::ProcessAndDispatch(IMessage* message, IMessageHandler* handler)
{
    return Kel::GuardedCall([&] {
        // The hooks installed when the dispatch starts; each held so that a hook that
        // uninstalls another cannot pull it away mid-walk.
        const std::vector<Kel::COMPtr<IMessageHandler>> hooks = m_hooks;
        for (IMessageHandler* hook : hooks)
            if (hook->DispatchKelMessage(message) == kConsumed)
                return kConsumed;
        return handler ? handler->DispatchKelMessage(message) : S_OK;
    });
}

HRESULT MsgProcessor::InstallMsgHook(IMessageHandler* handler)
{
    if (!handler)
        return E_POINTER;
    if (std::find(m_hooks.begin(), m_hooks.end(), handler) != m_hooks.end())
        return E_FAIL;
    return Kel::GuardedCall([&] {
        m_hooks.emplace_back(handler);
        return S_OK;
    });
}

HRESULT MsgProcessor::UnInstallMsgHook(IMessageHandler* handler)
{
    auto it = std::find(m_hooks.begin(), m_hooks.end(), handler);
    if (!handler || it == m_hooks.end())
        return E_FAIL;
    // Released after the list is consistent: the hook's release may call back.
    const Kel::COMPtr<IMessageHandler> removed = std::move(*it);
    m_hooks.erase(it);
    return S_OK;
}

} // namespace Quon
