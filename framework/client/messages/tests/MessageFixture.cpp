/*
 * Builds byte sequences, streams and one shared framework object, so that message tests can write
 * objects to memory and read them back. TestFramework::Get creates the framework on first use and
 * registers the class objects through which streams and block messages create instances. One of
 * those classes makes a simple message container that lives inside its owner and is counted while
 * it exists, which lets tests check lifetimes. The write helpers return finished bytes, while the
 * read helpers keep bytes, buffer and stream in the fixture because each refers to the one before.
 */
#include "framework/client/messages/tests/MessageFixture.h"

#include <cstring>

#include "base/persist/PersistServices.h"
#include "framework/client/ClassObjectT.h"
#include "framework/client/QuonAccess.h"
#include "framework/client/QuonClassObject.h"
#include "framework/client/messages/HostMessageClasses.h"
#include "framework/interfaces/StaticClassIds.h"
#include "framework/quon/registrar/SettingsRegistrar.h"
#include "platform/com/Aggregation.h"
#include "platform/testing/ByteBuilder.h"

namespace msg_test {

Bytes Le16(std::initializer_list<uint16_t> words)
{
    ByteBuilder out;
    for (uint16_t w : words)
        out.U16(w);
    return out.Take();
}

Bytes Le32(std::initializer_list<uint32_t> words)
{
    ByteBuilder out;
    for (uint32_t w : words)
        out.U32(w);
    return out.Take();
}

Bytes LeDouble(double value) { return ByteBuilder().F64(value).Take(); }

// Takes the left side by value, so a chain of sums appends to temporaries and leaves named
// operands unchanged.
Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

namespace {

// Raised and lowered by the container's constructor and destructor, so copies count as well.
int gLiveContainers = 0;

// A message list aggregated into its owner, as the framework's container is.
class FakeContainer final : public Aggregated<IMessageContainer, IPersistObject> {
public:
    explicit FakeContainer(IUnknown* outer) : Aggregated(outer) { ++gLiveContainers; }
    ~FakeContainer() override { --gLiveContainers; }

    HRESULT EnumMessages(IEnumMessages**) override { return E_NOTIMPL; }
    // The list takes its own reference, so the caller may drop the message right after the call.
    // Null is refused, which lets Write pass on every entry unchecked.
    HRESULT AddMessage(IMessage* message) override
    {
        if (!message)
            return E_FAIL;
        m_messages.push_back(message);
        return S_OK;
    }
    HRESULT RemoveAll() override
    {
        m_messages.clear();
        return S_OK;
    }
    HRESULT CloneAggregated(IUnknown** copy, IUnknown* outer) override
    {
        auto* made = new FakeContainer(outer);
        // Copies pointers, not messages: both lists then hold references on the same objects.
        made->m_messages = m_messages;
        *copy = made->InnerUnknown();
        (*copy)->AddRef();
        return S_OK;
    }
    HRESULT Clone(IMessageContainer**) override { return E_NOTIMPL; }
    HRESULT GetCount(ULONG* count) override
    {
        *count = static_cast<ULONG>(m_messages.size());
        return S_OK;
    }
    HRESULT Read(IBinInStream* stream) override
    {
        unsigned char version = 0;
        stream->ReadByte(&version);
        ULONG count = 0, check = 0;
        stream->ReadWord32(&count);
        stream->ReadWord32(&check);
        // The second word is the negated count, so the 32-bit sum wraps to zero: 2 + 0xFFFFFFFE =
        // 0. A mismatch is refused before the current list is cleared.
        if (count + check != 0)
            return E_FAIL;
        m_messages.clear();
        for (ULONG i = 0; i < count; ++i) {
            IMessage* message = nullptr;
            stream->ReadObjectAndQuery(&IMessage::iid, reinterpret_cast<void**>(&message));
            // An entry that yields no IMessage is skipped, so the list can end up shorter than
            // count.
            if (message) {
                m_messages.push_back(message);
                // The list holds its own reference by now; this drops the one the read handed out.
                message->Release();
            }
        }
        // Results inside the loop are not looked at one by one, so a stream error is reported
        // here.
        return stream->StreamState();
    }
    // Order and widths must match Read: version byte, count, negated count, then the objects.
    HRESULT Write(IBinOutStream* stream) override
    {
        stream->WriteByte(1);
        stream->WriteWord32(static_cast<ULONG>(m_messages.size()));
        stream->WriteWord32(0u - static_cast<ULONG>(m_messages.size()));
        for (auto& message : m_messages)
            stream->WriteObject(message);
        return stream->StreamState();
    }
    HRESULT GetObjId(TQuonId* id) override
    {
        *id = Quon::kClassMessageContainer;
        return S_OK;
    }

private:
    std::vector<Kel::COMPtr<IMessage>> m_messages;
};

class FakeContainerClass final : public StaticClassObject<IGenericClassObject> {
public:
    FakeContainerClass() : StaticClassObject(Quon::kClassMessageContainer, nullptr, u"MessageContainer") {}
    // Creates aggregated containers only and fails without an owner. The requested interface is
    // ignored: the caller gets the inner unknown with one reference and queries other faces from
    // it.
    HRESULT CreateInstance(IUnknown* outer, REFIID, void** object) override
    {
        *object = nullptr;
        if (!outer)
            return E_FAIL;
        auto* made = new FakeContainer(outer);
        *object = made->InnerUnknown();
        made->InnerUnknown()->AddRef();
        return S_OK;
    }
};

// Registered by address, so it has to stay alive as long as the framework object uses it.
FakeContainerClass gContainerClass;
TestFramework* gFramework = nullptr;

Kel::PersistServices ProvideServices() { return TestFramework::Get().Services(); }

} // namespace

int LiveContainers() { return gLiveContainers; }

TestFramework::TestFramework() = default;

TestFramework& TestFramework::Get()
{
    if (!gFramework) {
        // Stored before the setup steps, so that a call back into Get during them, for example
        // through ProvideServices, finds this object and does not start a second setup.
        gFramework = new TestFramework();
        UseFrameworkObject(gFramework);
        Kel::SetPersistServicesProvider(&ProvideServices);
        gFramework->objects.RegisterClassObject(&gContainerClass);
        gFramework->objects.RegisterClassObject(Quon::SRKeyFactory());
        UseHostMessageClasses();
        RegisterModuleClassObjects(&gFramework->objects);
    }
    return *gFramework;
}

// Returns the whole stream, header included, ready to be read again.
Bytes MessageTest::WriteObject(IUnknown* object)
{
    Kel::MemoryOutBuf buffer(64);
    {
        // The inner scope destroys the stream before the buffer is read, so anything it writes on
        // closing is included.
        Kel::BinOutStreamImpl out(&buffer, false, false, fw.Services());
        // EXPECT and not ASSERT, because gtest's ASSERT macros can't be used in a function that
        // returns a value.
        EXPECT_EQ(out.QueryWriteObject(object), S_OK);
    }
    const auto* p = reinterpret_cast<const uint8_t*>(buffer.Data());
    return Bytes(p, p + buffer.Size());
}

// Calls the object's Write directly, so the result holds only its own fields, without what the
// stream adds around a whole object.
Bytes MessageTest::WritePayload(IPersistObject* object)
{
    Kel::MemoryOutBuf buffer(64);
    {
        Kel::BinOutStreamImpl out(&buffer, false, false, fw.Services());
        EXPECT_EQ(object->Write(&out), S_OK);
    }
    const auto* p = reinterpret_cast<const uint8_t*>(buffer.Data());
    // Without the 16-byte header, and for a stream without objects there are no tables.
    return Bytes(p + Kel::kHeaderSize, p + buffer.Size());
}

// Returns an empty pointer if nothing was read; result is optional and receives the stream's code.
Kel::COMPtr<IMessage> MessageTest::ReadObject(const Bytes& bytes, HRESULT* result)
{
    Kel::BinInStreamImpl& in = ReadStream(bytes);
    IMessage* message = nullptr;
    HRESULT hr = in.ReadObjectAndQuery(&IMessage::iid, reinterpret_cast<void**>(&message));
    if (result)
        *result = hr;
    Kel::COMPtr<IMessage> held;
    held.Attach(message);
    return held;
}

Kel::BinInStreamImpl& MessageTest::ReadStream(uint32_t formatVersion, const Bytes& payload)
{
    // From format version 6 on, three more words follow the header word: version 14 gives 4 + 12 =
    // 16 bytes before the payload, version 5 only 4.
    Bytes bytes = Le32({Kel::HeaderWord(formatVersion)}) + (formatVersion >= 6 ? Le32({2, 0, 0}) : Bytes{}) + payload;
    return ReadStream(bytes);
}

Kel::BinInStreamImpl& MessageTest::ReadStream(const Bytes& bytes)
{
    // Each layer points into the one before it, and the separate heap objects keep their addresses
    // when the vectors grow. Streams returned earlier therefore stay usable after further calls.
    kept_.push_back(std::make_unique<Bytes>(bytes));
    buffers_.push_back(std::make_unique<Kel::ByteInBuf>(kept_.back()->data(), kept_.back()->size()));
    streams_.push_back(std::make_unique<Kel::BinInStreamImpl>(buffers_.back().get(), false, fw.Services()));
    return *streams_.back();
}

} // namespace msg_test
