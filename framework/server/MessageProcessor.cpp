/*
 * Shows a message to the installed hooks in order of installation and, if none consumes it, passes
 * it to the given handler. Each installed hook is held by one reference, given back by
 * UnInstallMsgHook or Clear.
 */
#include "framework/server/MessageProcessor.h"

#include <algorithm>

namespace Quon {

MsgProcessor::MsgProcessor(IUnknown* outer) : ServicePart(outer)
{
    hooks_.reserve(16);
}

MsgProcessor::~MsgProcessor()
{
    Clear();
}

void MsgProcessor::Clear()
{
    std::vector<IMessageHandler*> hooks;
    // The member list is emptied before the first Release, so code run by a dying hook finds no
    // half-released list.
    hooks.swap(hooks_);
    for (IMessageHandler* hook : hooks)
        hook->Release();
}

HRESULT MsgProcessor::ProcessAndDispatch(IMessage* message, IMessageHandler* handler)
{
    // The hooks installed when the dispatch starts; each held so that a hook that
    // uninstalls another cannot pull it away mid-walk.
    std::vector<IMessageHandler*> hooks = hooks_;
    for (IMessageHandler* hook : hooks)
        hook->AddRef();
    HRESULT result = 0;
    bool consumed = false;
    for (IMessageHandler* hook : hooks) {
        // After a hook has consumed the message the later ones are not called, but the loop still
        // runs on to give back their references.
        if (!consumed && hook->DispatchKelMessage(message) == kConsumed)
            consumed = true;
        hook->Release();
    }
    if (consumed)
        return kConsumed;
    if (handler)
        result = handler->DispatchKelMessage(message);
    return result;
}

HRESULT MsgProcessor::InstallMsgHook(IMessageHandler* handler)
{
    if (!handler)
        return E_POINTER;
    if (std::find(hooks_.begin(), hooks_.end(), handler) != hooks_.end())
        return E_FAIL;
    handler->AddRef();
    hooks_.push_back(handler);
    return S_OK;
}

HRESULT MsgProcessor::UnInstallMsgHook(IMessageHandler* handler)
{
    auto it = std::find(hooks_.begin(), hooks_.end(), handler);
    if (!handler || it == hooks_.end())
        return E_FAIL;
    hooks_.erase(it);
    handler->Release();
    return S_OK;
}

} // namespace Quon
