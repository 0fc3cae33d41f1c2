/*
 * Implements three kinds of framework messages and the global class objects that create them,
 * either from arguments or from a stream. A standard message owns a byte record: a descriptor
 * followed by its values, which the Payload functions measure, copy, store and release. The typed
 * create methods of its factory pack their arguments into such a record, and SetRecord then gives
 * the message a copy of its own. Block and composite messages leave their content to
 * BlockMessageBase; the composite one adds a second id behind it. New messages leave the class
 * objects with one reference, which belongs to the caller.
 */
#include "framework/quon/fwmessages/FrameworkMessages.h"

#include <cstring>
#include <new>

#include "base/errors/ResultCodes.h"
#include "framework/client/messages/MessageClassObjects.h"
#include "framework/quon/fwmessages/PayloadRecord.h"

namespace Quon {

// ---- StandardMessage ----

StandardMessage::StandardMessage(TQuonId id, ULONG flags, TQuonId viewTypeId, ULONG viewInstance, IUnknown* dataObject)
    : QuonIdMessage(id, flags, viewTypeId, viewInstance, dataObject), m_record(Payload::kDescriptorSize, 0)
{
}

// Copying the bytes alone is not enough: a record can hold interface pointers, and each message
// releases its record in the destructor. CopyRecord therefore fills a buffer of equal size, so
// that the copy has references of its own.
StandardMessage::StandardMessage(const StandardMessage& other) : QuonIdMessage(other), m_record(other.m_record.size())
{
    Payload::CopyRecord(m_record.data(), other.m_record.data(), other.m_record.size());
}

StandardMessage::~StandardMessage() { Payload::ReleaseRecord(m_record.data()); }

// The old record stays in place when the new one is refused.
bool StandardMessage::SetRecord(const void* record)
{
    size_t size = 0;
    if (!record || !Payload::RecordSizes(record, &size, nullptr))
        return false;
    std::vector<unsigned char> copy(size);
    // The new record is copied before the old one is released, so record may even point into this
    // message's own data. After the swap the local vector frees only the old bytes; their
    // references are already gone.
    Payload::CopyRecord(copy.data(), record, size);
    Payload::ReleaseRecord(m_record.data());
    m_record.swap(copy);
    return true;
}

uint32_t StandardMessage::StoredPayloadLength() const
{
    // Starts at the size of a bare descriptor, the result if RecordSizes supplies no other value.
    uint32_t stored = Payload::kDescriptorSize;
    Payload::RecordSizes(m_record.data(), nullptr, &stored);
    return stored;
}

// Hands out a pointer into the message's own record, not a copy. It is valid until SetRecord or
// Read replaces the record or the message is destroyed.
HRESULT StandardMessage::GetMsgData(void** data)
{
    if (!data)
        return E_POINTER;
    *data = m_record.data();
    return S_OK;
}

// Write and Read are not mirror images: the version and length words written here are consumed by
// StandardMsgFactory::CreateFromStream, and Read starts at the QuonIdMessage part. A change to
// this header must be made in the factory as well.
HRESULT StandardMessage::Write(IBinOutStream* stream)
{
    if (!stream)
        return E_POINTER;
    stream->WriteWord32(kStreamVersion);
    stream->WriteWord32(StoredPayloadLength());
    HRESULT hr = QuonIdMessage::Write(stream);
    if (FAILED(hr))
        return hr;
    hr = Payload::WriteRecord(stream, m_record.data());
    if (FAILED(hr))
        return hr;
    // The results of the two header words are not looked at above; a failure there shows in the
    // stream's state here.
    return stream->StreamState() == S_OK ? S_OK : E_FAIL;
}

// Expects the stream to stand behind the version and length words, and ExpectStoredLength to have
// been called with that length.
HRESULT StandardMessage::Read(IBinInStream* stream)
{
    if (!stream)
        return E_POINTER;
    HRESULT hr = QuonIdMessage::Read(stream);
    if (FAILED(hr))
        return hr;
    std::vector<unsigned char> record;
    hr = Payload::ReadRecord(stream, m_expectedStoredLength, record);
    // The old record is given up whether or not reading succeeded; hr tells the caller which it
    // was. Its references must be released before the swap, as the vector would free only the
    // bytes.
    Payload::ReleaseRecord(m_record.data());
    m_record.swap(record);
    return hr;
}

void StandardMessage::Describe(std::ostream& out) const
{
    QuonIdMessage::Describe(out);
    out << "Data: ";
    Payload::PrintRecord(out, m_record.data());
}

QuonIdMessage* StandardMessage::CreateCopy() const { return new (std::nothrow) StandardMessage(*this); }

// ---- BlockMessage and CompositeMessage ----

QuonIdMessage* BlockMessage::CreateCopy() const { return new (std::nothrow) BlockMessage(*this); }

HRESULT CompositeMessage::QueryInterface(REFIID riid, void** object)
{
    if (!object)
        return E_POINTER;
    // ICompositeMessage is a second base with its own pointer value, so it is answered here with a
    // cast; the other interfaces are left to BlockMessageBase.
    if (riid == ICompositeMessage::iid) {
        *object = static_cast<ICompositeMessage*>(this);
        AddRef();
        return S_OK;
    }
    return BlockMessageBase::QueryInterface(riid, object);
}

HRESULT CompositeMessage::GetCompositeId(TQuonId* id)
{
    if (!id)
        return E_POINTER;
    *id = m_compositeId;
    return S_OK;
}

// Stores version, block content and composite id, in the order in which Read takes them. Unlike
// StandardMessage, the message reads its own version word, so the class object calls Read at the
// very start of the record.
HRESULT CompositeMessage::Write(IBinOutStream* stream)
{
    if (!stream)
        return E_POINTER;
    stream->WriteWord32(kStreamVersion);
    BlockMessageBase::Write(stream);
    stream->WriteQuonId(m_compositeId);
    return stream->StreamState() == S_OK ? S_OK : E_FAIL;
}

HRESULT CompositeMessage::Read(IBinInStream* stream)
{
    if (!stream)
        return E_POINTER;
    ULONG version = 0;
    stream->ReadWord32(&version); // not checked: every stored record is version 1
    BlockMessageBase::Read(stream);
    HRESULT hr = stream->ReadQuonId(&m_compositeId);
    if (FAILED(hr))
        return hr;
    return stream->StreamState() == S_OK ? S_OK : E_FAIL;
}

QuonIdMessage* CompositeMessage::CreateCopy() const { return new (std::nothrow) CompositeMessage(*this); }

// ---- class objects ----

namespace {

// The class object base takes a function instead of an id. These two serve the classes that have
// no StaticClassId of their own.
TQuonId StandardClassId() { return kClassStandardMessage; }
TQuonId CompositeClassId() { return kClassCompositeMessage; }

// Last step of the create methods: a null pointer from a failed allocation becomes E_OUTOFMEMORY,
// otherwise the message gets its first reference. On failure *message is not touched, so callers
// set it to null beforehand.
HRESULT HandOut(QuonIdMessage* made, IMessage** message)
{
    if (!made)
        return E_OUTOFMEMORY;
    made->AddRef();
    *message = made->AsMessage();
    return S_OK;
}

// Makes standard messages. The typed methods differ only in descriptor and values; MakeValues
// builds the record, Make creates the message and sets it, and HandOut adds the reference.
// CreateInstance makes nothing, and Answers accordingly leaves out IGenericClassObject.
class StandardMsgFactory final : public QuonClassObjectBase<IStandardMsgFactory> {
public:
    StandardMsgFactory() : QuonClassObjectBase(&StandardClassId, Kel::String(u"Quon Standard Message")) {}

    HRESULT CreateInstance(IUnknown*, REFIID, void** object) override { return KelMsg::NoInstance(object); }

    HRESULT CreateFromStream(TQuonId, IBinInStream* stream, IPersistObject** object) override
    {
        if (!stream || !object)
            return E_POINTER;
        // These are the two words StandardMessage::Write puts in front. A version above
        // kStreamVersion is refused before a message is made.
        ULONG version = 0, length = 0;
        stream->ReadWord32(&version);
        stream->ReadWord32(&length);
        if (version > StandardMessage::kStreamVersion)
            return Kel::KEL_E_NOTVALIDFILE;
        auto* made = new (std::nothrow) StandardMessage(0, 0);
        if (!made)
            return E_OUTOFMEMORY;
        // This reference goes to the caller on success; if reading fails, the Release below gives
        // it up and the message with it.
        made->AddRef();
        // Must come before Read, which passes this length on to Payload::ReadRecord.
        made->ExpectStoredLength(length);
        HRESULT hr = made->Read(stream);
        if (FAILED(hr)) {
            made->Release();
            *object = nullptr;
            return hr;
        }
        *object = made->AsMessage();
        return hr;
    }

    HRESULT CreateMessage(TQuonId id, ULONG flags, TQuonId viewTypeId, ULONG viewInstance, IPersistObject* dataObject,
                          const void* record, IMessage** message) override
    {
        if (!message)
            return E_POINTER;
        *message = nullptr;
        if (!record)
            return E_POINTER;
        size_t size = 0;
        // A record with an unknown kind is refused here, before anything is allocated, which is
        // why the result of SetRecord is not tested further down.
        if (!Payload::RecordSizes(record, &size, nullptr))
            return E_INVALIDARG;
        StandardMessage* made = New(id, flags, viewTypeId, viewInstance, dataObject);
        if (made)
            made->SetRecord(record);
        return HandOut(made, message);
    }

    HRESULT CreateBlobMessage(TQuonId id, ULONG flags, TQuonId viewTypeId, ULONG viewInstance,
                              IPersistObject* dataObject, ULONG length, const void* bytes, IMessage** message) override
    {
        if (!message)
            return E_POINTER;
        *message = nullptr;
        if (!bytes && length)
            return E_POINTER;
        // Layout: descriptor at 0, byte count at 4, the bytes from 8 on. The fixed offsets take
        // the descriptor to be four bytes, so 5 bytes of data make a record of 13.
        std::vector<unsigned char> record(Payload::kDescriptorSize + 4 + size_t{length});
        Store(record, 0, uint32_t{Payload::kBlob});
        Store(record, 4, uint32_t{length});
        // A null pointer is accepted with length 0, and memcpy must not be given one.
        if (length)
            std::memcpy(record.data() + 8, bytes, length);
        return Make(id, flags, viewTypeId, viewInstance, dataObject, record, message);
    }

    HRESULT CreateIdMessage(TQuonId id, ULONG flags, TQuonId viewTypeId, ULONG viewInstance,
                            IPersistObject* dataObject, IMessage** message) override
    {
        if (!message)
            return E_POINTER;
        *message = nullptr;
        // No record is set, so the message keeps the zero descriptor from its constructor.
        return HandOut(New(id, flags, viewTypeId, viewInstance, dataObject), message);
    }

    HRESULT CreateUint32Message(TQuonId id, ULONG flags, TQuonId viewTypeId, ULONG viewInstance,
                                IPersistObject* dataObject, ULONG value, IMessage** message) override
    {
        // In these calls the descriptor has one hex digit per value, the first value in the lowest
        // digit: 1 for uint32, 2 for int32, 3 for double, 7 for a string. The braces fix the type,
        // and with it the number of bytes MakeValues stores.
        return MakeValues(id, flags, viewTypeId, viewInstance, dataObject, message, 0x1u, uint32_t{value});
    }
    HRESULT CreateInt32Message(TQuonId id, ULONG flags, TQuonId viewTypeId, ULONG viewInstance,
                               IPersistObject* dataObject, LONG value, IMessage** message) override
    {
        return MakeValues(id, flags, viewTypeId, viewInstance, dataObject, message, 0x2u, int32_t{value});
    }
    HRESULT CreateUint32PairMessage(TQuonId id, ULONG flags, TQuonId viewTypeId, ULONG viewInstance,
                                    IPersistObject* dataObject, ULONG value1, ULONG value2, IMessage** message) override
    {
        return MakeValues(id, flags, viewTypeId, viewInstance, dataObject, message, 0x11u, uint32_t{value1},
                          uint32_t{value2});
    }
    HRESULT CreateDoubleMessage(TQuonId id, ULONG flags, TQuonId viewTypeId, ULONG viewInstance,
                                IPersistObject* dataObject, double value, IMessage** message) override
    {
        return MakeValues(id, flags, viewTypeId, viewInstance, dataObject, message, 0x3u, value);
    }
    HRESULT CreateUint32DoubleMessage(TQuonId id, ULONG flags, TQuonId viewTypeId, ULONG viewInstance,
                                      IPersistObject* dataObject, ULONG value1, double value2,
                                      IMessage** message) override
    {
        // 0x31 reads from the right: a uint32, then a double. The order of the arguments must
        // match the digits.
        return MakeValues(id, flags, viewTypeId, viewInstance, dataObject, message, 0x31u, uint32_t{value1}, value2);
    }
    HRESULT CreateStringMessage(TQuonId id, ULONG flags, TQuonId viewTypeId, ULONG viewInstance,
                                IPersistObject* dataObject, IAutoKelString* text, IMessage** message) override
    {
        // The record holds the string's interface pointer, not its characters. The local record
        // takes no reference; the message gains its own in SetRecord, and the caller keeps the one
        // it has.
        return MakeValues(id, flags, viewTypeId, viewInstance, dataObject, message, 0x7u, text);
    }
    HRESULT CreateUint32StringMessage(TQuonId id, ULONG flags, TQuonId viewTypeId, ULONG viewInstance,
                                      IPersistObject* dataObject, ULONG value, IAutoKelString* text,
                                      IMessage** message) override
    {
        return MakeValues(id, flags, viewTypeId, viewInstance, dataObject, message, 0x71u, uint32_t{value}, text);
    }
    HRESULT CreateUint32Uint32StringMessage(TQuonId id, ULONG flags, TQuonId viewTypeId, ULONG viewInstance,
                                            IPersistObject* dataObject, ULONG value1, ULONG value2,
                                            IAutoKelString* text, IMessage** message) override
    {
        // Three values, digits 1, 1 and 7 from the right, so the pointer lies behind the
        // descriptor and two uint32 values.
        return MakeValues(id, flags, viewTypeId, viewInstance, dataObject, message, 0x711u, uint32_t{value1},
                          uint32_t{value2}, text);
    }

protected:
    bool Answers(REFIID riid) const override
    {
        return riid == IStandardMsgFactory::iid || riid == IPersistClassObject::iid;
    }

private:
    static StandardMessage* New(TQuonId id, ULONG flags, TQuonId viewTypeId, ULONG viewInstance,
                                IPersistObject* dataObject)
    {
        return new (std::nothrow) StandardMessage(id, flags, viewTypeId, viewInstance, dataObject);
    }

    // Copies bytewise because values are packed without padding and may lie at unaligned offsets,
    // such as a double directly behind the descriptor.
    template <typename T>
    static void Store(std::vector<unsigned char>& record, size_t at, T value)
    {
        std::memcpy(record.data() + at, &value, sizeof value);
    }

    static HRESULT Make(TQuonId id, ULONG flags, TQuonId viewTypeId, ULONG viewInstance, IPersistObject* dataObject,
                        const std::vector<unsigned char>& record, IMessage** message)
    {
        StandardMessage* made = New(id, flags, viewTypeId, viewInstance, dataObject);
        // If the allocation failed, this step is skipped and HandOut reports it.
        if (made)
            made->SetRecord(record.data());
        return HandOut(made, message);
    }

    template <typename... V>
    static HRESULT MakeValues(TQuonId id, ULONG flags, TQuonId viewTypeId, ULONG viewInstance,
                              IPersistObject* dataObject, IMessage** message, uint32_t descriptor, V... values)
    {
        if (!message)
            return E_POINTER;
        *message = nullptr;
        // The size is the descriptor plus the sizes of the values: with a four-byte descriptor, a
        // uint32 and a double give 4 + 4 + 8 = 16 bytes.
        std::vector<unsigned char> record(Payload::kDescriptorSize + (sizeof(V) + ... + 0));
        Store(record, 0, descriptor);
        // The comma fold runs from left to right, so each value is stored at the current offset
        // before the offset moves on; in the 16-byte case they go to 4 and 8.
        size_t at = Payload::kDescriptorSize;
        ((Store(record, at, values), at += sizeof(V)), ...);
        return Make(id, flags, viewTypeId, viewInstance, dataObject, record, message);
    }
};

// A class of its own because QuonMessageClass creates messages from id and flags alone, while a
// composite message also needs its second id.
class CompositeMessageClass final : public QuonClassObjectBase<ICompositeMessageClass> {
public:
    CompositeMessageClass() : QuonClassObjectBase(&CompositeClassId, Kel::String(u"CompositeMessage")) {}

    HRESULT CreateInstance(IUnknown*, REFIID, void** object) override { return KelMsg::NoInstance(object); }
    // Reading errors show in the stream's state, which the object factory reports.
    HRESULT CreateFromStream(TQuonId, IBinInStream* stream, IPersistObject** object) override
    {
        if (!stream || !object)
            return E_POINTER;
        auto* made = new (std::nothrow) CompositeMessage;
        if (!made) {
            *object = nullptr;
            return E_OUTOFMEMORY;
        }
        made->AddRef();
        // The result is dropped on purpose: the message is handed out with its one reference even
        // after a failed read.
        made->Read(stream);
        *object = made->AsMessage();
        return S_OK;
    }
    HRESULT CreateCompositeMessage(TQuonId id, ULONG flags, TQuonId compositeId, IMessage** message) override
    {
        if (!message)
            return E_POINTER;
        *message = nullptr;
        return HandOut(new (std::nothrow) CompositeMessage(id, flags, compositeId), message);
    }

protected:
    bool Answers(REFIID riid) const override
    {
        return riid == ICompositeMessageClass::iid || riid == IPersistClassObject::iid;
    }
};

// Reference counts do not govern these objects; they live as long as the program's static data.
// BlockMessage fits the general template, as it has StaticClassId and a constructor from id and
// flags.
StandardMsgFactory gStandardMsgFactory;
QuonMessageClass<BlockMessage> gBlockMessageClass;
CompositeMessageClass gCompositeMessageClass;

} // namespace

IStandardMsgFactory* StandardMsgFactoryObject() { return &gStandardMsgFactory; }
IMessageClass* BlockMessageClassObject() { return &gBlockMessageClass; }
ICompositeMessageClass* CompositeMessageClassObject() { return &gCompositeMessageClass; }

} // namespace Quon
