/*
 * Sends messages through the framework's message processor and passes them down a tree of
 * handlers. A sender builds or takes a message, stamps it with its own identity and hands it to
 * the processor; a node that receives one offers it to its children until one consumes it.
 * Attaching and detaching both run through SetParent, which also re-aims the node's own sender: at
 * the parent's default handler, or at the node itself when it has no parent. Parent pointers are
 * not counted, so a node must leave its parent and release its children before it dies.
 */
#include "framework/client/handlers/MessageHandler.h"

#include <cstring>
#include <vector>

#include "base/containers/SmartPtr.h"
#include "framework/client/QuonAccess.h"
#include "framework/client/messages/MessageClassIds.h"
#include "framework/interfaces/MessageInterfaces.h"

// ---- QuonMessageSender ----

QuonMessageSender::QuonMessageSender(IMessageHandler* target, bool own) { SetHandler(target, own); }

QuonMessageSender::QuonMessageSender(const QuonMessageSender& other) { SetHandler(other.m_target, true); }

QuonMessageSender::QuonMessageSender(IUnknown* object) { SetHandlerFromObject(object); }

QuonMessageSender::~QuonMessageSender() { SetHandler(nullptr, false); }

// The new target is counted before the old one is released, so setting the same owned target again
// cannot drop its last reference. A null target is stored as not owned, whatever the caller asks.
void QuonMessageSender::SetHandler(IMessageHandler* target, bool own)
{
    const bool owns = target && own;
    if (owns)
        target->AddRef();
    IMessageHandler* old = m_target;
    const bool ownedOld = m_ownsTarget;
    m_target = target;
    m_ownsTarget = owns;
    // Release comes after both fields are updated, because it can destroy the old target and run
    // code that looks at this sender again.
    if (old && ownedOld)
        old->Release();
}

// If the object is null, has no IMessageHandler or gives no default handler, the target becomes
// null; the previous target is not kept.
void QuonMessageSender::SetHandlerFromObject(IUnknown* object)
{
    Kel::COMPtr<IMessageHandler> handler;
    Kel::COMPtr<IMessageHandler> defaultHandler;
    if (object && SUCCEEDED(object->QueryInterface(IMessageHandler::iid, handler.ClearForOutputVoid())) && handler)
        handler->GetDefaultHandler(defaultHandler.ClearForOutput());
    SetHandler(defaultHandler, true);
}

HRESULT QuonMessageSender::SendMessage(IMessageHandler* target, IMessage* message)
{
    if (!m_sendingEnabled)
        return E_FAIL;
    // Keeps the message alive until its sender is cleared below, even if the dispatch drops the
    // other references.
    Kel::COMPtr<IMessage> held(message);
    IMessageProcessor* processor = GetMessageProcessor();
    if (!processor)
        return E_FAIL;
    // The identity lets IsEchoOf recognise the sender's own messages during the dispatch. It is an
    // address to compare, not a handler to call, and it is cleared afterwards because the message
    // may outlive this sender.
    if (message)
        message->SetSender(SenderIdentity());
    HRESULT result = processor->ProcessAndDispatch(message, target);
    if (message)
        message->SetSender(nullptr);
    return result;
}

HRESULT QuonMessageSender::Send(IMessageHandler* target, IMessage* message)
{
    Kel::COMPtr<IMessage> held(message);
    return SendMessage(target, message);
}

HRESULT QuonMessageSender::SendStandard(IMessageHandler* target, const void* record, TQuonId viewTypeId,
                                        ULONG viewInstance, IPersistObject* dataObject, ULONG flags)
{
    IStandardMsgFactory* factory = GetStandardMsgFactory();
    if (!factory || !record)
        return E_FAIL;
    TQuonId id = 0;
    // The record is untyped memory, so the id is copied out rather than read through a cast
    // pointer; the payload starts right behind it.
    std::memcpy(&id, record, sizeof id);
    const auto* payload = static_cast<const unsigned char*>(record) + sizeof id;
    Kel::COMPtr<IMessage> message;
    HRESULT hr = factory->CreateMessage(id, flags, viewTypeId, viewInstance, dataObject, payload,
                                        message.ClearForOutput());
    if (FAILED(hr))
        return hr;
    return Send(target, message);
}

HRESULT QuonMessageSender::SendDataMessage(IMessageHandler* target, const void* record, ULONG flags)
{
    return SendStandard(target, record, 0, 0, nullptr, flags);
}

HRESULT QuonMessageSender::SendObjectMessage(IMessageHandler* target, const void* record,
                                             IPersistObject* dataObject, ULONG flags)
{
    return SendStandard(target, record, 0, 0, dataObject, flags);
}

HRESULT QuonMessageSender::SendViewMessage(IMessageHandler* target, const void* record, TQuonId viewTypeId,
                                           ULONG viewInstance, ULONG flags)
{
    return SendStandard(target, record, viewTypeId, viewInstance, nullptr, flags);
}

// Needs no record: the message carries the id and flags, with no view and no data object.
HRESULT QuonMessageSender::SendIdMessage(IMessageHandler* target, TQuonId id, ULONG flags)
{
    IStandardMsgFactory* factory = GetStandardMsgFactory();
    if (!factory)
        return E_FAIL;
    Kel::COMPtr<IMessage> message;
    HRESULT hr = factory->CreateIdMessage(id, flags, 0, 0, nullptr, message.ClearForOutput());
    if (FAILED(hr))
        return hr;
    return Send(target, message);
}

// ---- UnimplementedIMessageHandler ----

HRESULT UnimplementedIMessageHandler::DispatchKelMessage(IMessage*) { return E_NOTIMPL; }
HRESULT UnimplementedIMessageHandler::AddChildHandler(IMessageHandler*) { return E_NOTIMPL; }
HRESULT UnimplementedIMessageHandler::DetachChildHandler(IMessageHandler*) { return E_NOTIMPL; }
HRESULT UnimplementedIMessageHandler::SetParent(IMessageHandler*) { return E_NOTIMPL; }
HRESULT UnimplementedIMessageHandler::GetDefaultHandler(IMessageHandler**) { return E_NOTIMPL; }

// ---- QuonMessageHandler ----

bool IsEchoOf(IMessage* message, const QuonMessageSender& sender)
{
    if (!message)
        return false;
    ULONG flags = 0;
    message->GetFlags(&flags);
    if (!(flags & Quon::kMsgFlagNoEcho))
        return false;
    // The results of GetFlags and HasEchoed are not checked. Both outputs start at 0, so a call
    // that writes nothing makes the message count as no echo.
    BOOL echoed = 0;
    message->HasEchoed(sender.SenderIdentity(), &echoed);
    return echoed != 0;
}

// A fresh node is its own root. It does not count itself, since that reference would keep it alive
// forever.
QuonMessageHandler::QuonMessageHandler() { SetHandler(this, false); }

QuonMessageHandler::~QuonMessageHandler()
{
    // The parent calls back into SetParent(nullptr) while it detaches this node, so the pointer is
    // taken into a local first.
    if (IMessageHandler* parent = m_parent) {
        m_parent = nullptr;
        parent->DetachChildHandler(this);
    }
    DetachAllChildren();
}

HRESULT QuonMessageHandler::DispatchToChildren(IMessage* message)
{
    // A child may detach itself or others while it handles the message.
    const int32_t count = m_children.Count();
    // The copies fix the list for this dispatch: a child detached by an earlier sibling still gets
    // the message, and one added meanwhile waits for the next. Only the exact value 1 stops the
    // loop; a failure such as E_FAIL counts as not consumed.
    std::vector<Kel::COMPtr<IMessageHandler>> children;
    children.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i)
        children.emplace_back(m_children[i]);
    for (auto& child : children)
        if (child->DispatchKelMessage(message) == Quon::kMessageConsumed)
            return Quon::kMessageConsumed;
    return Quon::kMessageNotConsumed;
}

HRESULT QuonMessageHandler::DispatchKelMessage(IMessage* message) { return DispatchToChildren(message); }

HRESULT QuonMessageHandler::AddChildHandler(IMessageHandler* child)
{
    if (!child)
        return E_POINTER;
    m_children.Add(child);
    // The child asks this node for its default handler here. Nodes already below the child keep
    // their targets, so a tree has to be built from the root down for all of them to aim at the
    // root.
    child->SetParent(this);
    return S_OK;
}

HRESULT QuonMessageHandler::DetachChildHandler(IMessageHandler* child)
{
    if (!child)
        return S_FALSE;
    // Done before Remove, which can drop the last reference to the child, and before the
    // membership check, so a handler that is not in the list loses its parent even though the call
    // fails.
    child->SetParent(nullptr);
    if (m_children.IndexOf(child) < 0)
        return E_FAIL;
    m_children.Remove(child);
    return S_OK;
}

HRESULT QuonMessageHandler::SetParent(IMessageHandler* parent)
{
    m_parent = parent;
    if (!parent) {
        SetHandler(this, false);
        return S_OK;
    }
    IMessageHandler* defaultHandler = nullptr;
    if (FAILED(parent->GetDefaultHandler(&defaultHandler)))
        defaultHandler = nullptr;
    // With R above C above G, C's default handler is R, its own parent, and is not counted; G's is
    // also R but its parent is C, so G holds a reference to R until it is detached.
    SetHandler(defaultHandler, defaultHandler != parent);
    // GetDefaultHandler returned a counted pointer; SetHandler has taken its own reference if it
    // needs one.
    if (defaultHandler)
        defaultHandler->Release();
    return S_OK;
}

HRESULT QuonMessageHandler::GetDefaultHandler(IMessageHandler** handler)
{
    if (!handler)
        return E_POINTER;
    *handler = Target();
    if (*handler)
        (*handler)->AddRef();
    return S_OK;
}

bool QuonMessageHandler::AcceptsMessage(IMessage* message) { return !IsEchoOf(message, *this); }

void QuonMessageHandler::DetachAllChildren()
{
    const int32_t count = m_children.Count();
    // The count is read again on each pass because SetParent is a virtual call that may shrink the
    // list.
    for (int32_t i = 0; i < count && i < m_children.Count(); ++i)
        m_children[i]->SetParent(nullptr);
    m_children.RemoveRange(0, m_children.Count(), true);
}

void QuonMessageHandler::DetachFromParent()
{
    IMessageHandler* parent = m_parent;
    if (!parent)
        return;
    // The caller needs its own reference to this node: the parent may drop its one here, and
    // m_parent is still written afterwards.
    parent->DetachChildHandler(this);
    m_parent = nullptr;
}
