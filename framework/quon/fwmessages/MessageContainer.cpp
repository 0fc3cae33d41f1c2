/*
 * Keeps messages in two kinds of collection: an ordered list that can be saved, loaded, cloned and
 * aggregated into another object, and a set that sorts its messages and holds one per settings key
 * or id. The list sits behind a shared pointer that enumerators also hold, and every change to it
 * in place goes through Writable(), which first makes a copy if somebody else is still reading.
 * Clones take references to the same message objects and do not copy them. The set keeps its order
 * while inserting, so dispatching it or adding it to a container simply walks the vector. Two
 * global class objects at the end create the collections for callers that work through
 * IGenericClassObject.
 */
#include "framework/quon/fwmessages/MessageContainer.h"

#include <algorithm>
#include <memory>
#include <new>
#include <utility>

#include "base/errors/Errors.h"
#include "base/errors/ResultCodes.h"
#include "framework/client/messages/MessageClassObjects.h"
#include "framework/quon/registrar/SettingsRegistrar.h"
#include "platform/com/ComObject.h"

namespace Quon {

// Owns one reference per entry: Add and the copy constructor take them, the destructor gives them
// back. Since the entries are raw pointers, assignment is deleted; a memberwise assignment would
// leave the counts wrong.
class MessageContainer::Messages {
public:
    Messages() = default;
    Messages(const Messages& other) : m_items(other.m_items)
    {
        // The vector is copied first, so if that allocation throws no reference has been taken
        // yet.
        for (IMessage* message : m_items)
            message->AddRef();
    }
    Messages& operator=(const Messages&) = delete;
    ~Messages()
    {
        for (IMessage* message : m_items)
            message->Release();
    }

    void Add(IMessage* message)
    {
        // Stored before the reference is taken: if push_back throws, the message's count is
        // unchanged.
        m_items.push_back(message);
        message->AddRef();
    }
    size_t Size() const { return m_items.size(); }
    IMessage* At(size_t i) const { return m_items[i]; }
    IMessage* const* Data() const { return m_items.data(); }

private:
    std::vector<IMessage*> m_items;
};

namespace {

using Messages = MessageContainer::Messages;

// Enumerates the snapshot of the messages it was made over; clones share it.
class MessageEnumerator final : public ComObject<IEnumMessages, ILendMessages> {
public:
    // The list must not change while an enumerator shares it; the container keeps that rule
    // through Writable(). m_next never exceeds the list's size, which Skip and LendRest rely on
    // when they subtract.
    MessageEnumerator(std::shared_ptr<const Messages> items, size_t next) : m_items(std::move(items)), m_next(next) {}

    HRESULT Next(ULONG count, IMessage** messages, ULONG* fetched) override
    {
        if (fetched)
            *fetched = 0;
        // Without fetched the caller could not learn how many entries were filled, so it may be
        // null only when a single message is asked for.
        if (!messages || (!fetched && count != 1))
            return E_POINTER;
        ULONG n = 0;
        // With five messages and m_next at 3, Next(4) fills two entries, leaves m_next at 5 and
        // returns S_FALSE. Each message handed out carries a reference that the caller must
        // release.
        for (; n < count && m_next < m_items->Size(); ++n, ++m_next) {
            messages[n] = m_items->At(m_next);
            messages[n]->AddRef();
        }
        if (fetched)
            *fetched = n;
        return n == count ? S_OK : S_FALSE;
    }
    HRESULT Skip(ULONG count) override
    {
        const size_t left = m_items->Size() - m_next;
        // Clamped to what is left: Skip(4) with two messages left stops at the end and returns
        // S_FALSE.
        m_next += std::min<size_t>(count, left);
        return count <= left ? S_OK : S_FALSE;
    }
    HRESULT Reset() override
    {
        m_next = 0;
        return S_OK;
    }
    // The clone starts at the current position, not at the beginning, and then moves
    // independently.
    HRESULT Clone(IEnumMessages** copy) override
    {
        if (!copy)
            return E_POINTER;
        *copy = new (std::nothrow) MessageEnumerator(m_items, m_next);
        return *copy ? S_OK : E_OUTOFMEMORY;
    }
    // Gives out the remaining messages as a plain array without adding references. The array
    // belongs to the snapshot, so the caller must keep this enumerator, or something else that
    // shares the snapshot, for as long as it reads the pointers. The position moves to the end, as
    // if the messages had been fetched by Next.
    HRESULT LendRest(IMessage* const** first, ULONG* count) override
    {
        if (!first || !count)
            return E_POINTER;
        *first = m_items->Data() + m_next;
        *count = static_cast<ULONG>(m_items->Size() - m_next);
        m_next = m_items->Size();
        return S_OK;
    }

private:
    std::shared_ptr<const Messages> m_items;
    size_t m_next;
};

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

// The id stays 0 when GetId does not set it, so such messages all compare as equal by id.
TQuonId IdOf(IMessage* message)
{
    TQuonId id = 0;
    message->GetId(&id);
    return id;
}

// Equality is derived from the order: neither message comes before the other. Two messages without
// settings keys that both have id 7 are the same entry, even if they are different objects.
bool SameEntry(IMessage* a, IMessage* b) { return !MessageOrdersBefore(a, b) && !MessageOrdersBefore(b, a); }

} // namespace

bool MessageOrdersBefore(IMessage* a, IMessage* b)
{
    KeyState keyA, keyB;
    // Keys decide only when both messages have one; if either lacks it, both are compared by id.
    if (SettingsKeyOf(a, keyA) && SettingsKeyOf(b, keyB))
        return keyA < keyB;
    return IdOf(a) < IdOf(b);
}

// ---- MessageContainer ----

MessageContainer::MessageContainer(IUnknown* outer) : Aggregated(outer), m_messages(std::make_shared<Messages>()) {}

MessageContainer::~MessageContainer() = default;

// Call this for each change rather than keeping the reference, because an enumerator made in
// between needs the list to stay as it is. For example, with three messages and one live
// enumerator the use count is 2; adding a fourth copies the list, so the enumerator still sees
// three while the container has four.
MessageContainer::Messages& MessageContainer::Writable()
{
    if (m_messages.use_count() > 1)
        m_messages = std::make_shared<Messages>(*m_messages);
    return *m_messages;
}

int32_t MessageContainer::Count() const { return static_cast<int32_t>(m_messages->Size()); }

// Expects 0 <= i < Count(). The pointer is lent without a reference and lasts only as long as the
// list holds the message.
IMessage* MessageContainer::At(int32_t i) const { return m_messages->At(static_cast<size_t>(i)); }

void MessageContainer::CopyMessagesFrom(const MessageContainer& other)
{
    Messages& list = Writable();
    for (size_t i = 0; i < other.m_messages->Size(); ++i)
        list.Add(other.m_messages->At(i));
}

HRESULT MessageContainer::EnumMessages(IEnumMessages** messages)
{
    if (!messages)
        return E_POINTER;
    *messages = new (std::nothrow) MessageEnumerator(m_messages, 0);
    return *messages ? S_OK : E_OUTOFMEMORY;
}

HRESULT MessageContainer::AddMessage(IMessage* message)
{
    if (!message)
        return E_FAIL;
    return Kel::GuardedCall([&] {
        Writable().Add(message);
        return S_OK;
    });
}

HRESULT MessageContainer::RemoveAll()
{
    // Released after the list is empty: a message's release may call back.
    std::shared_ptr<Messages> old = std::exchange(m_messages, std::make_shared<Messages>());
    return S_OK;
}

// The copy is handed out as its inner unknown, because its other interfaces belong to the outer
// object's identity. Clone below makes a container that stands on its own instead.
HRESULT MessageContainer::CloneAggregated(IUnknown** copy, IUnknown* outer)
{
    if (!copy)
        return E_POINTER;
    *copy = nullptr;
    auto* made = new (std::nothrow) MessageContainer(outer);
    if (!made)
        return E_OUTOFMEMORY;
    // Holds the new container while the messages are copied; *copy is set only once that has
    // succeeded and stays null otherwise.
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
    *count = static_cast<ULONG>(m_messages->Size());
    return S_OK;
}

HRESULT MessageContainer::Write(IBinOutStream* stream)
{
    if (!stream)
        return E_POINTER;
    // Held: writing a message may change the list.
    const std::shared_ptr<const Messages> list = m_messages;
    const auto n = static_cast<ULONG>(list->Size());
    stream->WriteByte(kStreamVersion);
    stream->WriteWord32(n);
    // The negated count lets Read recognise a damaged header. For three messages the words are 3
    // and 0xFFFFFFFD, whose 32-bit sum wraps to 0.
    stream->WriteWord32(0u - n);
    for (size_t i = 0; i < list->Size(); ++i)
        stream->WriteObject(list->At(i));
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
    // Two words left at their initial 0 would pass the sum check, so the stream's own state is
    // asked as well. Up to here the current messages are untouched; a bad header leaves the
    // container as it was.
    HRESULT state = stream->StreamState();
    if (FAILED(state))
        return state;
    RemoveAll();
    return Kel::GuardedCall([&] {
        HRESULT firstFailure = S_OK;
        for (ULONG i = 0; i < n; ++i) {
            Kel::COMPtr<IMessage> message;
            HRESULT hr = stream->ReadObjectAndQuery(&IMessage::iid, message.ClearForOutputVoid());
            // A record that fails does not end the loop while the stream itself is still good. The
            // messages that could be read stay in the list even when the first failure is
            // returned.
            if (message)
                Writable().Add(message);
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
        // Keeps the message alive across the erase, which drops the set's own reference if the
        // same object is added again.
        Kel::COMPtr<IMessage> held(message);
        for (auto it = m_messages.begin(); it != m_messages.end(); ++it)
            if (SameEntry(*it, message)) {
                // One erase is enough, since each insertion first removes its equal. The iterator
                // is invalid afterwards, hence the break.
                m_messages.erase(it);
                break;
            }
        auto position = m_messages.begin();
        // Finds the first entry that the new message orders before. With ids 10, 20 and 30, adding
        // another 20 erases the old one, passes 10 and stops at 30, which restores the order 10,
        // 20, 30.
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
            // The first failure stops the dispatch. Otherwise the caller gets the last handler's
            // result, which may be a success code other than S_OK; an empty set gives S_OK.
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
        // The reference is taken on the inner unknown, which is the pointer the outer object
        // receives and must release.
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

// One instance of each serves the whole process. The functions below return their addresses
// without adding a reference.
ContainerClass gContainerClass;
SetClass gSetClass;

} // namespace

IGenericClassObject* MessageContainerClassObject() { return &gContainerClass; }
IGenericClassObject* MessageSetClassObject() { return &gSetClass; }

} // namespace Quon
