/*
 * Gives the tests a round trip through real streams: Write runs a body against an output stream
 * and returns the bytes, Reader opens an input stream on bytes, and ReadBack takes an object out
 * of it. The streams get their object factory and ids from the one TestFramework, which Get
 * creates at first use. The free functions wrap COM getters and build expected bytes.
 */
#pragma once
// The framework services the message tests need (object factory with the framework's
// message classes and the binary stream class, dynamic ids, message processor), handed to
// the client's access path and to the persisted-object streams before first use; and
// helpers that write objects into a real persisted-object stream and read them back.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "base/containers/SmartPtr.h"
#include "base/persist/BinInStreamImpl.h"
#include "base/persist/BinOutStreamImpl.h"
#include "base/persist/PersistServices.h"
#include "base/persist/StorageStreams.h"
#include "base/persist/StreamBuffers.h"
#include "framework/client/QuonAccess.h"
#include "framework/client/handlers/tests/TestFramework.h"
#include "framework/quon/fwmessages/FrameworkMessages.h"
#include "framework/quon/fwmessages/Macro.h"
#include "framework/quon/fwmessages/MessageContainer.h"

namespace fwmessages_test {

using Bytes = std::vector<uint8_t>;

class TestFramework final : public handlers_test::FrameworkServices {
public:
    // Takes the address of Services, not its result: calling it here would enter Get while Get is
    // still building this object.
    Kel::BinOutStreamClass streamClass{&TestFramework::Services};

    static TestFramework& Get()
    {
        // Built once and never deleted. Services calls Get, so nothing in this initializer may
        // call Services; re-entering a static's initialization is undefined behaviour.
        static TestFramework* framework = [] {
            auto* made = new TestFramework;
            UseFrameworkObject(made);
            Kel::SetPersistServicesProvider(&TestFramework::Services);
            Quon::RegisterFrameworkMessageClasses(&made->objects);
            made->objects.RegisterClassObject(&made->streamClass);
            return made;
        }();
        return *framework;
    }
    static Kel::PersistServices Services() { return {&Get().objects, &Get().ids}; }
};

class MessageTest : public ::testing::Test {
protected:
    void SetUp() override { TestFramework::Get(); }

    // Everything a body writes, tables included.
    template <typename Body>
    Bytes Write(Body body)
    {
        // The inner scope ends the stream's life before the buffer is read, so that what it writes
        // at its end is in the result.
        Kel::MemoryOutBuf buffer(64);
        {
            Kel::BinOutStreamImpl out(&buffer, false, false, TestFramework::Services());
            body(out);
        }
        const auto* p = reinterpret_cast<const uint8_t*>(buffer.Data());
        return Bytes(p, p + buffer.Size());
    }
    Bytes WriteObject(IPersistObject* object)
    {
        return Write([object](Kel::BinOutStreamImpl& out) { EXPECT_EQ(out.WriteObject(object), S_OK); });
    }
    // The bytes an object's own Write puts right after the stream header.
    template <typename Object>
    Bytes RecordBytes(Object* object, size_t count)
    {
        Bytes all = Write([object](Kel::BinOutStreamImpl& out) { object->Write(&out); });
        EXPECT_GE(all.size(), Kel::kHeaderSize + count);
        return Bytes(all.begin() + Kel::kHeaderSize, all.begin() + Kel::kHeaderSize + count);
    }

    // Copies the bytes and keeps copy, buffer and reader until the test ends, so a temporary may
    // be passed and the returned reference stays valid. They are held by pointer, so growing the
    // vectors does not move them.
    Kel::BinInStreamImpl& Reader(const Bytes& bytes)
    {
        kept_.push_back(std::make_unique<Bytes>(bytes));
        buffers_.push_back(std::make_unique<Kel::ByteInBuf>(kept_.back()->data(), kept_.back()->size()));
        readers_.push_back(
            std::make_unique<Kel::BinInStreamImpl>(buffers_.back().get(), false, TestFramework::Services()));
        return *readers_.back();
    }
    template <typename I>
    Kel::COMPtr<I> ReadBack(const Bytes& bytes, HRESULT* result = nullptr)
    {
        I* object = nullptr;
        HRESULT hr = Reader(bytes).ReadObjectAndQuery(&I::iid, reinterpret_cast<void**>(&object));
        if (result)
            *result = hr;
        Kel::COMPtr<I> held;
        held.Attach(object);
        return held;
    }

    IStandardMsgFactory& Factory() { return *Quon::StandardMsgFactoryObject(); }

private:
    // Declared in order of use: members are destroyed in reverse, so the readers go before the
    // buffers they read, and those before their bytes.
    std::vector<std::unique_ptr<Bytes>> kept_;
    std::vector<std::unique_ptr<Kel::ByteInBuf>> buffers_;
    std::vector<std::unique_ptr<Kel::BinInStreamImpl>> readers_;
};

// Little-endian bytes of the words, one after the other: 0x800C0010 becomes 10 00 0C 80.
inline Bytes Le32(std::initializer_list<uint32_t> words)
{
    Bytes out;
    for (uint32_t w : words)
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<uint8_t>(w >> (8 * i)));
    return out;
}

inline Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline TQuonId IdOf(IMessage* message)
{
    TQuonId id = 0;
    message->GetId(&id);
    return id;
}

inline ULONG CountOf(IMessageContainer* container)
{
    ULONG n = 0;
    container->GetCount(&n);
    return n;
}

// The messages of a container, in order.
inline std::vector<Kel::COMPtr<IMessage>> MessagesOf(IMessageContainer* container)
{
    std::vector<Kel::COMPtr<IMessage>> out;
    Kel::COMPtr<IEnumMessages> e;
    container->EnumMessages(e.ClearForOutput());
    IMessage* m = nullptr;
    ULONG fetched = 0;
    while (e->Next(1, &m, &fetched) == S_OK) {
        Kel::COMPtr<IMessage> held;
        held.Attach(m);
        out.push_back(held);
    }
    return out;
}

// AddRef then Release leaves the count as it was, and Release's return value is that count,
// references held by the caller included.
inline ULONG RefCount(IUnknown* object)
{
    object->AddRef();
    return object->Release();
}

} // namespace fwmessages_test
