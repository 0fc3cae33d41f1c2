#pragma once
// The framework's message collections: an ordered persistent list of messages that is
// aggregated into block messages and macros (dispatching to it records), and an ordered
// set in which a newer message replaces an older one with the same settings key or id.
#include <memory>
#include <vector>

#include "base/containers/SmartPtr.h"
#include "framework/interfaces/MessageInterfaces.h"
#include "platform/com/Aggregation.h"
#include "platform/com/ComObject.h"

namespace Quon {

class MessageContainer
    : public Aggregated<IMessageContainer, IPersistObject, ComInterface<IMessageHandler, ISimpleMessageHandler>> {
public:
    static constexpr unsigned char kStreamVersion = 1;

    // Without an outer object the container is its own controlling unknown.
    explicit MessageContainer(IUnknown* outer = nullptr);

    // IMessageContainer
    HRESULT EnumMessages(IEnumMessages** messages) override;
    HRESULT AddMessage(IMessage* message) override;
    HRESULT RemoveAll() override;
    HRESULT CloneAggregated(IUnknown** copy, IUnknown* outer) override;
    HRESULT Clone(IMessageContainer** copy) override;
    HRESULT GetCount(ULONG* count) override;

    // IPersistObject
    HRESULT Read(IBinInStream* stream) override;
    HRESULT Write(IBinOutStream* stream) override;
    HRESULT GetObjId(TQuonId* typeId) override;

    // IMessageHandler: dispatching appends; the tree operations are not supported.
    HRESULT DispatchKelMessage(IMessage* message) override;
    HRESULT AddChildHandler(IMessageHandler* handler) override;
    HRESULT DetachChildHandler(IMessageHandler* handler) override;
    HRESULT SetParent(IMessageHandler* handler) override;
    HRESULT GetDefaultHandler(IMessageHandler** handler) override;

    int32_t Count() const;
    IMessage* At(int32_t i) const;

protected:
    // Classes built on the container add their faces by replacing InnerInterface.
    ~MessageContainer() override;
    // Shares the other's messages (one more reference each).
    void CopyMessagesFrom(const MessageContainer& other);

public:
    // The messages in order, each with a reference.
    class Messages;

private:
    // The list to change: a copy of its own when an enumerator still reads this one.
    Messages& Writable();

    // Enumerators share the list they were made over instead of copying it, so that
    // playing a long macro costs nothing per step before the first one; a change made
    // while one reads it goes to a copy, which keeps every enumerator on its snapshot.
    std::shared_ptr<Messages> m_messages;
};

class MessageSet final
    : public SingleThreadComObject<IMessageSet, ComInterface<IMessageHandler, ISimpleMessageHandler>> {
public:
    MessageSet() : ComObjectBase(0) {}

    // IMessageSet
    HRESULT AddMessage(IMessage* message) override;
    HRESULT DispatchAll(ISimpleMessageHandler* handler) override;
    HRESULT AddAllTo(IMessageContainer* container) override;

    // IMessageHandler: nothing is supported.
    HRESULT DispatchKelMessage(IMessage* message) override;
    HRESULT AddChildHandler(IMessageHandler* handler) override;
    HRESULT DetachChildHandler(IMessageHandler* handler) override;
    HRESULT SetParent(IMessageHandler* handler) override;
    HRESULT GetDefaultHandler(IMessageHandler** handler) override;

    size_t Count() const { return m_messages.size(); }

private:
    ~MessageSet() override = default;
    // In set order.
    std::vector<Kel::COMPtr<IMessage>> m_messages;
};

// True when a orders before b in a message set.
bool MessageOrdersBefore(IMessage* a, IMessage* b);

// The global class objects of the two collections (0x80000003 and 0x80000002).
IGenericClassObject* MessageContainerClassObject();
IGenericClassObject* MessageSetClassObject();

} // namespace Quon
