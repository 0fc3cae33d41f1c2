#pragma once
// Message sending and the handler tree: a sender hands a message to the framework's
// message processor for a target handler; a handler node passes what it gets down to its
// children, and its own sender always aims at the root of the tree it hangs in.
#include "base/containers/PointerArray.h"
#include "framework/interfaces/QuonLib.h"

namespace Quon {
// A message with this flag skips the handler (and its subtree) whose sender sent it.
inline constexpr ULONG kMsgFlagNoEcho = 0x8;
inline constexpr HRESULT kMessageConsumed = 1;
inline constexpr HRESULT kMessageNotConsumed = 0;
} // namespace Quon

class QuonMessageSender {
public:
    QuonMessageSender() = default;
    QuonMessageSender(IMessageHandler* target, bool own);
    // Always owns the other's target; sending is enabled whatever the other's state.
    QuonMessageSender(const QuonMessageSender& other);
    explicit QuonMessageSender(IUnknown* object);
    virtual ~QuonMessageSender();
    QuonMessageSender& operator=(const QuonMessageSender&) = delete;

    void SetHandler(IMessageHandler* target, bool own);
    // The object's default handler becomes the owned target.
    void SetHandlerFromObject(IUnknown* object);

    // 1 consumed, 0 not consumed, or the processor's failure; E_FAIL when sending is
    // disabled or there is no message processor.
    virtual HRESULT SendMessage(IMessageHandler* target, IMessage* message);
    HRESULT Send(IMessageHandler* target, IMessage* message);

    // Standard messages made by the framework's standard-message factory. A record is
    // the message id as its first word, then the payload record (descriptor and values).
    HRESULT SendDataMessage(IMessageHandler* target, const void* record, ULONG flags);
    HRESULT SendObjectMessage(IMessageHandler* target, const void* record, IPersistObject* dataObject, ULONG flags);
    HRESULT SendViewMessage(IMessageHandler* target, const void* record, TQuonId viewTypeId, ULONG viewInstance,
                            ULONG flags);
    HRESULT SendIdMessage(IMessageHandler* target, TQuonId id, ULONG flags);

    IMessageHandler* Target() const { return m_target; }
    bool OwnsTarget() const { return m_ownsTarget; }
    bool SendingEnabled() const { return m_sendingEnabled; }
    void EnableSending(bool enable) { m_sendingEnabled = enable; }
    // What messages remember as their sender: this object's address.
    IMessageHandler* SenderIdentity() const
    {
        return reinterpret_cast<IMessageHandler*>(const_cast<QuonMessageSender*>(this));
    }

private:
    HRESULT SendStandard(IMessageHandler* target, const void* record, TQuonId viewTypeId, ULONG viewInstance,
                         IPersistObject* dataObject, ULONG flags);

    IMessageHandler* m_target = nullptr;
    bool m_ownsTarget = false;
    bool m_sendingEnabled = true;
};

// Every slot answers E_NOTIMPL; handler classes override what they support.
class UnimplementedIMessageHandler : public IMessageHandler {
public:
    HRESULT DispatchKelMessage(IMessage* message) override;
    HRESULT AddChildHandler(IMessageHandler* handler) override;
    HRESULT DetachChildHandler(IMessageHandler* handler) override;
    HRESULT SetParent(IMessageHandler* handler) override;
    HRESULT GetDefaultHandler(IMessageHandler** handler) override;

protected:
    ~UnimplementedIMessageHandler() = default;
};

// A node of the handler tree; the concrete COM class supplies IUnknown.
class QuonMessageHandler : public UnimplementedIMessageHandler, public QuonMessageSender {
public:
    QuonMessageHandler();
    virtual ~QuonMessageHandler();
    QuonMessageHandler(const QuonMessageHandler&) = delete;
    QuonMessageHandler& operator=(const QuonMessageHandler&) = delete;

    HRESULT DispatchKelMessage(IMessage* message) override;
    HRESULT AddChildHandler(IMessageHandler* child) override;
    HRESULT DetachChildHandler(IMessageHandler* child) override;
    HRESULT SetParent(IMessageHandler* parent) override;
    HRESULT GetDefaultHandler(IMessageHandler** handler) override;
    // False only for a no-echo message that this node's own sender sent.
    virtual bool AcceptsMessage(IMessage* message);

    void DetachAllChildren();
    void DetachFromParent();

    IMessageHandler* Parent() const { return m_parent; }
    int32_t ChildCount() const { return m_children.Count(); }
    IMessageHandler* Child(int32_t i) const { return m_children[i]; }

protected:
    // The children in order until one consumes the message.
    HRESULT DispatchToChildren(IMessage* message);

private:
    InterfaceArray<IMessageHandler> m_children;
    IMessageHandler* m_parent = nullptr;
};

// True when the message carries the no-echo flag and was sent by `sender`.
bool IsEchoOf(IMessage* message, const QuonMessageSender& sender);
