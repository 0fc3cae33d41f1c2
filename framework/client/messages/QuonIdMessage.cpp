/*
 * Implements a message that is identified by its id and may carry a view address and a settings
 * key, and a block message that adds an aggregated container of further messages. The flag word
 * steers the first: it decides which interfaces are answered and whether the view fields are in
 * the record. The block message keeps its own reference count and passes itself to the container
 * as the outer object, so references to the container's faces count on the message. Its record is
 * the plain message's record followed by the container's.
 */
#include "framework/client/messages/QuonIdMessage.h"

#include <cstring>
#include <new>
#include <sstream>
#include <string>

#include "base/errors/ResultCodes.h"
#include "base/string/KelString.h"
#include "framework/client/QuonAccess.h"
#include "framework/client/messages/MessageParts.h"
#include "framework/client/messages/PayloadCodec.h"
#include "framework/interfaces/StaticClassIds.h"

namespace {

// Makes the flags agree with the address given, because QueryMessageInterface, Read and Write go
// by the flags. Flags 0x08 with a view type and no key become 0x48.
ULONG WithAddressFlags(ULONG flags, TQuonId viewTypeId, IUnknown* key)
{
    if (viewTypeId != 0)
        flags |= MsgFlags::kViewSpecific;
    if (key)
        flags |= MsgFlags::kSettingsKey;
    return flags;
}

} // namespace

QuonIdMessage::QuonIdMessage(TQuonId id, ULONG flags, TQuonId viewTypeId, ULONG viewInstance, IUnknown* settingsKey)
    : MsgFlags(WithAddressFlags(flags, viewTypeId, settingsKey)), m_id(id), m_settingsKey(settingsKey),
      m_viewTypeId(viewTypeId), m_viewInstance(viewInstance)
{
}

// The copy refers to the same key object and sender as the source, but the reference count is not
// copied.
QuonIdMessage::QuonIdMessage(const QuonIdMessage& other)
    : IMessageDescription(), IModifyMessage(), ISettingsMessage(), ISettingsRegistrarKey_PersistID(),
      IViewSpecificMessage(), COMDebugClass(), MsgFlags(other.Flags()), m_id(other.m_id), m_sender(other.m_sender),
      m_settingsKey(other.m_settingsKey), m_viewTypeId(other.m_viewTypeId), m_viewInstance(other.m_viewInstance)
{
}

QuonIdMessage::~QuonIdMessage() = default;

// Expects a non-null object, which the callers check. The settings and view faces are answered
// only while their flag is set, and the persist-id key face only if no separate key object is
// stored, as the message is then its own key.
HRESULT QuonIdMessage::QueryMessageInterface(REFIID riid, void** object)
{
    *object = nullptr;
    if (riid == IMessage::iid || riid == IUnknown::iid || riid == IPersistObject::iid)
        *object = static_cast<ISettingsMessage*>(this);
    else if (riid == IMessageDescription::iid)
        *object = static_cast<IMessageDescription*>(this);
    else if (riid == IModifyMessage::iid)
        *object = static_cast<IModifyMessage*>(this);
    else if (HasFlags(kSettingsKey) && riid == ISettingsMessage::iid)
        *object = static_cast<ISettingsMessage*>(this);
    else if (HasFlags(kSettingsKey) && riid == ISettingsRegistrarKey::iid)
        *object = static_cast<ISettingsRegistrarKey_PersistID*>(this);
    else if (HasFlags(kSettingsKey) && !m_settingsKey && riid == ISettingsRegistrarKey_PersistID::iid)
        *object = static_cast<ISettingsRegistrarKey_PersistID*>(this);
    else if (HasFlags(kViewSpecific) && riid == IViewSpecificMessage::iid)
        *object = static_cast<IViewSpecificMessage*>(this);
    if (!*object)
        return E_NOINTERFACE;
    AddRefMessage();
    return S_OK;
}

HRESULT QuonIdMessage::QueryInterface(REFIID riid, void** object)
{
    if (!object)
        return E_POINTER;
    return QueryMessageInterface(riid, object);
}

ULONG QuonIdMessage::AddRef() { return AddRefMessage(); }
ULONG QuonIdMessage::Release() { return ReleaseMessage(); }

ULONG QuonIdMessage::AddRefMessage() { return static_cast<ULONG>(++m_refs); }

ULONG QuonIdMessage::ReleaseMessage()
{
    // The count is kept in a local because the member is gone after delete.
    LONG left = --m_refs;
    if (left == 0)
        delete this;
    return static_cast<ULONG>(left);
}

void QuonIdMessage::Describe(std::ostream& out) const
{
    // The stream is set back to decimal so that text added after the id is not printed in hex.
    out << "Id: 0x" << std::hex << std::nouppercase << m_id << std::dec << ' ';
}

HRESULT QuonIdMessage::GetDescription(char* buffer, ULONG* length)
{
    // A null buffer is allowed with length 0, which asks for the size. For id 0x120005 the text
    // "Id: 0x120005 " has 13 characters, so such a call returns S_FALSE and sets the length to 14.
    if (!length || (!buffer && *length != 0))
        return E_POINTER;
    std::ostringstream out;
    Describe(out);
    const std::string text = out.str();
    // The buffer must hold the text and its terminator; a buffer of exactly the text's
    // length is too short as well.
    const ULONG needed = static_cast<ULONG>(text.size()) + 1;
    if (*length < needed) {
        if (*length != 0)
            buffer[0] = '\0';
        *length = needed;
        return S_FALSE;
    }
    std::memcpy(buffer, text.c_str(), needed);
    return S_OK;
}

HRESULT QuonIdMessage::Read(IBinInStream* stream)
{
    if (!stream)
        return E_POINTER;
    USHORT version = 0;
    stream->ReadWord16(&version);
    // A newer record is refused before any member has changed.
    if (version > kRecordVersion)
        return Kel::KEL_E_NOTVALIDFILE;
    HRESULT hr = stream->ReadQuonId(&m_id);
    if (FAILED(hr))
        return hr;
    ULONG flags = 0;
    stream->ReadWord32(&flags);
    // The flags must be in place before the next test, since they tell whether view fields follow
    // in the stream.
    ReplaceFlags(flags);
    if (HasFlags(kViewSpecific)) {
        hr = stream->ReadQuonId(&m_viewTypeId);
        if (FAILED(hr))
            return hr;
        stream->ReadWord32(&m_viewInstance);
    }
    m_settingsKey.Release();
    ISettingsRegistrarKey* key = nullptr;
    stream->ReadObjectAndQuery(&ISettingsRegistrarKey::iid, reinterpret_cast<void**>(&key));
    // Attach takes over the reference that the stream gave. With a null key the message has no
    // separate key object.
    m_settingsKey.Attach(key);
    return KelMsg::StreamResult(stream);
}

HRESULT QuonIdMessage::Write(IBinOutStream* stream)
{
    if (!stream)
        return E_POINTER;
    stream->WriteWord16(kRecordVersion);
    stream->WriteQuonId(m_id);
    stream->WriteWord32(Flags());
    if (HasFlags(kViewSpecific)) {
        stream->WriteQuonId(m_viewTypeId);
        stream->WriteWord32(m_viewInstance);
    }
    // Called for a null key too, because Read asks for an object at this point in every record.
    HRESULT hr = stream->QueryWriteObject(m_settingsKey);
    if (FAILED(hr))
        return hr;
    return KelMsg::StreamResult(stream);
}

HRESULT QuonIdMessage::GetObjId(TQuonId* typeId) { return KelMsg::Give(typeId, GetClassId()); }

HRESULT QuonIdMessage::GetId(TQuonId* id) { return KelMsg::Give(id, m_id); }

HRESULT QuonIdMessage::GetFlags(ULONG* flags) { return KelMsg::Give(flags, Flags()); }

HRESULT QuonIdMessage::Clone(IMessage** copy) { return KelMsg::CloneMessage(*this, copy); }

HRESULT QuonIdMessage::GetMsgData(void** data) { return KelMsg::NoMessageData(data); }

HRESULT QuonIdMessage::SetSender(IMessageHandler* sender)
{
    m_sender = sender;
    return S_OK;
}

HRESULT QuonIdMessage::HasEchoed(IMessageHandler* handler, BOOL* echoed)
{
    return KelMsg::Echoed(handler, m_sender, echoed);
}

// The choice goes from the most specific key to the least: the stored key object, then a key made
// from id and view, then the message itself. The last also serves when the view key cannot be
// made. A newly made key is passed on without a further AddRef.
HRESULT QuonIdMessage::GetSettingsKey(IUnknown** key)
{
    if (!key)
        return E_POINTER;
    if (m_settingsKey) {
        *key = m_settingsKey;
        (*key)->AddRef();
        return S_OK;
    }
    // A view's message is a setting of that view: each view of a document keeps its own.
    if (HasFlags(kViewSpecific) && m_viewTypeId != 0)
        if (ISettingsRegistrarKey* viewKey = CreatePersistIdPersistIdAndUint32Key(m_id, m_viewTypeId, m_viewInstance, 0)) {
            *key = viewKey;
            return S_OK;
        }
    *key = static_cast<ISettingsRegistrarKey_PersistID*>(this);
    AddRefMessage();
    return S_OK;
}

HRESULT QuonIdMessage::SetId(TQuonId id)
{
    // GetPersistID and GetKeyText answer from this id as well, so a message that is its own key
    // changes its key here.
    m_id = id;
    return S_OK;
}

HRESULT QuonIdMessage::SetFlags(ULONG bits)
{
    // Bits are added and none removed: 0x08 followed by SetFlags(0x40) gives 0x48.
    AddFlags(bits);
    return S_OK;
}

HRESULT QuonIdMessage::GetKeyKind(ULONG* kind) { return KelMsg::Give(kind, kKeyKindPersistId); }

HRESULT QuonIdMessage::GetKeyText(IAutoKelString** text)
{
    if (!text)
        return E_POINTER;
    *text = nullptr;
    if (!HasFlags(kSettingsKey))
        return E_FAIL;
    std::u16string value = u"QuonId: ";
    // The id is written in decimal, so 0x120005 gives "QuonId: 1179653". Digits are ASCII, so each
    // char widens directly.
    for (char c : std::to_string(m_id))
        value += static_cast<char16_t>(c);
    Kel::String made(value.c_str());
    *text = made.Interface();
    (*text)->AddRef();
    return S_OK;
}

HRESULT QuonIdMessage::GetCategory(unsigned short* dynId)
{
    if (!dynId)
        return E_POINTER;
    *dynId = 0;
    return S_OK;
}

HRESULT QuonIdMessage::GetPersistID(TQuonId* id) { return KelMsg::Give(id, m_id); }

HRESULT QuonIdMessage::GetViewId(QuonViewId* view)
{
    if (!view)
        return E_POINTER;
    view->mViewTypeId = m_viewTypeId;
    view->mViewInstanceNumber = m_viewInstance;
    return S_OK;
}

// Block messages

BlockMessageBase::BlockMessageBase() { CreateContainer(); }

BlockMessageBase::BlockMessageBase(TQuonId id, ULONG flags) : QuonIdMessage(id, flags) { CreateContainer(); }

BlockMessageBase::BlockMessageBase(const BlockMessageBase& other) : QuonIdMessage()
{
    // A copy answers to the same id: a copied macro step must still reach its handler.
    SetId(other.Id());
    // The base part is default-constructed, so the flags have to be carried over by hand like the
    // id.
    ReplaceFlags(other.Flags());
    if (!other.m_messages)
        return;
    // The faces fetched below hold the outer count up for a moment: keep the new
    // object alive through it.
    ++m_blockRefs;
    if (SUCCEEDED(other.m_messages->CloneAggregated(&m_inner, Outer())) && m_inner) {
        // The query counts on this message, not on the container. That reference is given back at
        // once, or the message would keep itself alive for ever.
        if (SUCCEEDED(m_inner->QueryInterface(IMessageContainer::iid, reinterpret_cast<void**>(&m_messages))))
            ReleaseMessage();
        if (SUCCEEDED(m_inner->QueryInterface(IPersistObject::iid, reinterpret_cast<void**>(&m_innerPersist))))
            ReleaseMessage();
    }
    --m_blockRefs;
}

// Without a factory or a container class the message still works, and Read and Write then handle
// only the plain record.
void BlockMessageBase::CreateContainer()
{
    IObjectFactory* factory = GetObjectFactory();
    if (!factory)
        return;
    // The guard takes the count from 0 to 1, so each query below goes to 2 and back to 1. Without
    // it the first ReleaseMessage would reach 0 and delete the object during construction.
    ++m_blockRefs;
    if (SUCCEEDED(factory->CreateObject(Outer(), Quon::kClassMessageContainer, IUnknown::iid,
                                        reinterpret_cast<void**>(&m_inner))) &&
        m_inner) {
        if (SUCCEEDED(m_inner->QueryInterface(IMessageContainer::iid, reinterpret_cast<void**>(&m_messages))))
            ReleaseMessage();
        if (SUCCEEDED(m_inner->QueryInterface(IPersistObject::iid, reinterpret_cast<void**>(&m_innerPersist))))
            ReleaseMessage();
    } else {
        m_inner = nullptr;
    }
    // A plain decrement, because ReleaseMessage would delete the object on reaching 0.
    --m_blockRefs;
}

BlockMessageBase::~BlockMessageBase()
{
    // The inner object is released with the outer count guarded, as aggregation asks.
    m_blockRefs = 1;
    // These two are only cleared, as their references were given back when they were fetched;
    // m_inner holds the one that is owned.
    m_messages = nullptr;
    m_innerPersist = nullptr;
    if (m_inner)
        m_inner->Release();
}

ULONG BlockMessageBase::AddRefMessage() { return static_cast<ULONG>(++m_blockRefs); }

ULONG BlockMessageBase::ReleaseMessage()
{
    LONG left = --m_blockRefs;
    if (left == 0)
        delete this;
    return static_cast<ULONG>(left);
}

HRESULT BlockMessageBase::QueryInterface(REFIID riid, void** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    // These are answered before the container is asked, so that the message and its container show
    // one identity to callers.
    if (riid == IMessage::iid || riid == IPersistObject::iid || riid == IUnknown::iid) {
        *object = AsMessage();
        AddRefMessage();
        return S_OK;
    }
    // A face that the container offers wins over the base's. The container has already counted it
    // on the outer object, so no AddRef follows.
    if (m_inner && SUCCEEDED(m_inner->QueryInterface(riid, object)) && *object)
        return S_OK;
    return QueryMessageInterface(riid, object);
}

HRESULT BlockMessageBase::Read(IBinInStream* stream)
{
    if (!stream)
        return E_POINTER;
    QuonIdMessage::Read(stream);
    if (m_innerPersist) {
        // Holds the message while the container works, so that references it takes and drops on
        // the outer object cannot bring the count to 0.
        AddRefMessage();
        m_innerPersist->Read(stream);
        ReleaseMessage();
    }
    return S_OK;
}

HRESULT BlockMessageBase::Write(IBinOutStream* stream)
{
    if (!stream)
        return E_POINTER;
    // The message's own record comes first and the container's after it, the order in which Read
    // takes them.
    QuonIdMessage::Write(stream);
    if (m_innerPersist) {
        AddRefMessage();
        m_innerPersist->Write(stream);
        ReleaseMessage();
    }
    return S_OK;
}
