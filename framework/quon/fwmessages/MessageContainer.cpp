#include "framework/quon/fwmessages/MessageContainer.h"

#include <memory>
#include <new>

#include "base/errors/Errors.h"
#include "base/errors/ResultCodes.h"
#include "framework/client/messages/MessageClassObjects.h"
#include "framework/quon/registrar/SettingsRegistrar.h"
#include "platform/com/Enumerator.h"

namespace Quon {

namespace {

// Enumerates a snapshot of the messages taken when it was made.
using MessageEnumerator = Enumerator<IEnumMessages, Kel::COMPtr<IMessage>, InterfaceCopy<IMessage>>;

// The settings key of a message that answers ISettingsMessage and has one.
bool SettingsKeyOf(IMessage* message, KeyState& state)
{
    Kel::COMPtr<ISettingsMessage> settings;
    if (FAILED(message->QueryInterface(ISettingsMessage::iid, settings.ClearForOutputVoid())) || !settings)
        return false;
    Kel::COMPtr<IUnknown> key;
    if (FAILED(settings->GetSettingsKey(key.ClearForOutput())) || !key)
        return false;
    Kel::COMPtr<ISettingsRegistrarKey> registrarKey;
    if (FAILED(key->QueryInterface(ISettingsRegistrarKey::iid, registrarKey.ClearForOutputVoid())) || !registrarKey)
        return false;
    return ReadKeyState(registrarKey, state);
}

TQuonId IdOf(IMessage* message)
{
    TQuonId id = 0;
    message->GetId(&id);
    return id;
}

bool SameEntry(IMessage* a, IMessage* b) { return !MessageOrdersBefore(a, b) && !MessageOrdersBefore(b, a); }

} // namespace

bool MessageOrdersBefore(IMessage* a, IMessage* b)
{
    KeyState keyA, keyB;
    if (SettingsKeyOf(a, keyA) && SettingsKeyOf(b, keyB))
        return keyA < keyB;
    return IdOf(a) < IdOf(b);
}

// ---- MessageContainer ----

MessageContainer::MessageContainer(IUnknown* outer) : Aggregated(outer) {}

MessageContainer::~MessageContainer() = default;

void MessageContainer::CopyMessagesFrom(const MessageContainer& other)
{
    for (int32_t i = 0; i < other.m_messages.Count(); ++i)
        m_messages.Add(other.m_messages[i]);
}

HRESULT MessageContainer::EnumMessages(IEnumMessages** messages)
{
    if (!messages)
        return E_POINTER;
    *messages = nullptr;
    return Kel::GuardedCall([&] {
        MessageEnumerator::Items list;
        list.reserve(static_cast<size_t>(m_messages.Count()));
        for (int32_t i = 0; i < m_messages.Count(); ++i)
            list.emplace_back(m_messages[i]);
        *messages = MessageEnumerator::Create(std::move(list));
        return *messages ? S_OK : E_OUTOFMEMORY;
    });
}

HRESULT MessageContainer::AddMessage(IMessage* message)
{
    if (!message)
        return E_FAIL;
    return Kel::GuardedCall([&] {
        m_messages.Add(message);
        return S_OK;
    });
}

HRESULT MessageContainer::RemoveAll()
{
    m_messages.RemoveRange(0, m_messages.Count(), true);
    return S_OK;
}

HRESULT MessageContainer::CloneAggregated(IUnknown** copy, IUnknown* outer)
{
    if (!copy)
        return E_POINTER;
    *copy = nullptr;
    auto* made = new (std::nothrow) MessageContainer(outer);
    if (!made)
        return E_OUTOFMEMORY;
    Kel::COMPtr<IUnknown> inner(made->InnerUnknown());
    return Kel::GuardedCall([&] {
        made->CopyMessagesFrom(*this);
        *copy = inner.Detach();
        return S_OK;
    });
}

HRESULT MessageContainer::Clone(IMessageContainer** copy)
{
    if (!copy)
        return E_POINTER;
    *copy = nullptr;
    auto* made = new (std::nothrow) MessageContainer(nullptr);
    if (!made)
        return E_OUTOFMEMORY;
    Kel::COMPtr<IMessageContainer> held(made);
    return Kel::GuardedCall([&] {
        made->CopyMessagesFrom(*this);
        *copy = held.Detach();
        return S_OK;
    });
}

HRESULT MessageContainer::GetCount(ULONG* count)
{
    if (!count)
        return E_POINTER;
    *count = static_cast<ULONG>(m_messages.Count());
    return S_OK;
}

HRESULT MessageContainer::Write(IBinOutStream* stream)
{
    if (!stream)
        return E_POINTER;
    const auto n = static_cast<ULONG>(m_messages.Count());
    stream->WriteByte(kStreamVersion);
    stream->WriteWord32(n);
    stream->WriteWord32(0u - n);
    for (int32_t i = 0; i < m_messages.Count(); ++i)
        stream->WriteObject(m_messages[i]);
    return stream->StreamState();
}

HRESULT MessageContainer::Read(IBinInStream* stream)
{
    if (!stream)
        return E_POINTER;
    unsigned char version = 0;
    stream->ReadByte(&version);
    if (version != kStreamVersion)
        return Kel::KEL_E_NEWERVERSION;
    ULONG n = 0, check = 0;
    stream->ReadWord32(&n);
    stream->ReadWord32(&check);
    if (static_cast<ULONG>(n + check) != 0)
        return E_FAIL;
    HRESULT state = stream->StreamState();
    if (FAILED(state))
        return state;
    RemoveAll();
    return Kel::GuardedCall([&] {
        HRESULT firstFailure = S_OK;
        for (ULONG i = 0; i < n; ++i) {
            Kel::COMPtr<IMessage> message;
            HRESULT hr = stream->ReadObjectAndQuery(&IMessage::iid, message.ClearForOutputVoid());
            if (message)
                m_messages.Add(message);
            if (FAILED(hr) && firstFailure == S_OK)
                firstFailure = hr;
            // A stream that can give no more records ends the list, however large its count.
            state = stream->StreamState();
            if (FAILED(state))
                return state;
        }
        // A record the stream skipped (an unknown class) is reported rather than lost silently.
        return firstFailure;
    });
}

HRESULT MessageContainer::GetObjId(TQuonId* typeId)
{
    if (!typeId)
        return E_POINTER;
    *typeId = kClassMessageContainer;
    return S_OK;
}

HRESULT MessageContainer::DispatchKelMessage(IMessage* message)
{
    AddMessage(message);
    return S_OK;
}

HRESULT MessageContainer::AddChildHandler(IMessageHandler*) { return E_NOTIMPL; }
HRESULT MessageContainer::DetachChildHandler(IMessageHandler*) { return E_NOTIMPL; }
HRESULT MessageContainer::SetParent(IMessageHandler*) { return E_NOTIMPL; }
HRESULT MessageContainer::GetDefaultHandler(IMessageHandler** handler)
{
    if (handler)
        *handler = nullptr;
    return E_NOTIMPL;
}

// ---- MessageSet ----

HRESULT MessageSet::AddMessage(IMessage* message)
{
    if (!message)
        return E_POINTER;
    return Kel::GuardedCall([&] {
        Kel::COMPtr<IMessage> held(message);
        for (auto it = m_messages.begin(); it != m_messages.end(); ++it)
            if (SameEntry(*it, message)) {
                m_messages.erase(it);
                break;
            }
        auto position = m_messages.begin();
        while (position != m_messages.end() && !MessageOrdersBefore(message, *position))
            ++position;
        m_messages.insert(position, held);
        return S_OK;
    });
}

HRESULT MessageSet::DispatchAll(ISimpleMessageHandler* handler)
{
    if (!handler)
        return E_POINTER;
    return Kel::GuardedCall([&] {
        // A handler may add to the set while it runs.
        const std::vector<Kel::COMPtr<IMessage>> messages = m_messages;
        HRESULT result = S_OK;
        for (const auto& message : messages) {
            result = handler->DispatchKelMessage(message);
            if (result < 0)
                return result;
        }
        return result;
    });
}

HRESULT MessageSet::AddAllTo(IMessageContainer* container)
{
    if (!container)
        return E_POINTER;
    for (const auto& message : m_messages)
        container->AddMessage(message);
    return S_OK;
}

HRESULT MessageSet::DispatchKelMessage(IMessage*) { return E_NOTIMPL; }
HRESULT MessageSet::AddChildHandler(IMessageHandler*) { return E_NOTIMPL; }
HRESULT MessageSet::DetachChildHandler(IMessageHandler*) { return E_NOTIMPL; }
HRESULT MessageSet::SetParent(IMessageHandler*) { return E_NOTIMPL; }
HRESULT MessageSet::GetDefaultHandler(IMessageHandler** handler)
{
    if (handler)
        *handler = nullptr;
    return E_NOTIMPL;
}

// ---- class objects ----

namespace {

TQuonId ContainerClassId() { return kClassMessageContainer; }
TQuonId SetClassId() { return kClassMessageSet; }

class ContainerClass final : public QuonClassObjectBase<IGenericClassObject> {
public:
    ContainerClass() : QuonClassObjectBase(&ContainerClassId, Kel::String(u"class Quon::MessageContainer")) {}

    // Only as the inner object of an outer one; the inner unknown is handed out whatever
    // was asked for.
    HRESULT CreateInstance(IUnknown* outer, REFIID, void** object) override
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (!outer)
            return E_FAIL;
        auto* made = new (std::nothrow) MessageContainer(outer);
        if (!made)
            return E_OUTOFMEMORY;
        *object = made->InnerUnknown();
        made->InnerUnknown()->AddRef();
        return S_OK;
    }

protected:
    bool Answers(REFIID riid) const override { return riid == IGenericClassObject::iid; }
};

class SetClass final : public QuonClassObjectBase<IGenericClassObject> {
public:
    SetClass() : QuonClassObjectBase(&SetClassId, Kel::String(u"class Quon::MessageSet")) {}

    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) override
    {
        return KelMsg::NewUnaggregated<MessageSet>(outer, riid, object);
    }

protected:
    bool Answers(REFIID riid) const override { return riid == IGenericClassObject::iid; }
};

ContainerClass gContainerClass;
SetClass gSetClass;

} // namespace

IGenericClassObject* MessageContainerClassObject() { return &gContainerClass; }
IGenericClassObject* MessageSetClassObject() { return &gSetClass; }

} // namespace Quon
