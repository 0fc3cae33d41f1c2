// Reads damaged records of the framework's messages, lists and macros. Sound streams of
// each kind are written once; the input picks one, patches bytes of it and cuts it short,
// and the result is read back through the object factory.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/persist/BinInStreamImpl.h"
#include "base/persist/BinOutStreamImpl.h"
#include "base/persist/StreamBuffers.h"
#include "framework/client/QuonAccess.h"
#include "framework/quon/fwmessages/FrameworkMessages.h"
#include "framework/quon/fwmessages/Macro.h"
#include "framework/quon/server/testing/FrameworkServices.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Services for the streams below: construction installs the object as the framework, then fills
// its object factory with the message classes that reading needs to create objects.
class Framework final : public quon_test::FrameworkServices {
public:
    Framework()
    {
        UseFrameworkObject(this);
        Quon::RegisterFrameworkMessageClasses(&objects);
    }
};

Framework& Fw()
{
    // Built on the first call and never deleted, so it outlives static objects that are destroyed
    // at exit.
    static Framework* framework = new Framework;
    return *framework;
}

Bytes WriteObject(IUnknown* object)
{
    // The buffer is declared outside the inner block so that the stream is destroyed first;
    // whatever it puts out on destruction is then part of the copied bytes.
    Kel::MemoryOutBuf buffer(256);
    {
        Kel::BinOutStreamImpl out(&buffer, false, false, Fw().Services());
        out.QueryWriteObject(object);
    }
    const auto* p = reinterpret_cast<const uint8_t*>(buffer.Data());
    return Bytes(p, p + buffer.Size());
}

// Gives four streams: a plain message, a blob message, a block holding both, and a macro that
// recorded the block and the plain message. The later ones nest the earlier, so patched bytes can
// also strike inner records.
std::vector<Bytes> SoundStreams()
{
    IStandardMsgFactory* factory = Quon::StandardMsgFactoryObject();
    std::vector<Bytes> streams;
    Kel::String text(u"text");
    IMessage* message = nullptr;
    factory->CreateUint32Uint32StringMessage(0x800C0001, 0x40, 0x800D0001, 2, nullptr, 1, 2, text.Interface(), &message);
    streams.push_back(WriteObject(message));
    const unsigned char blob[] = {1, 2, 3, 4, 5};
    IMessage* blobMessage = nullptr;
    factory->CreateBlobMessage(0x800C0002, 0, 0, 0, nullptr, sizeof blob, blob, &blobMessage);
    streams.push_back(WriteObject(blobMessage));

    IMessage* block = nullptr;
    Quon::CompositeMessageClassObject()->CreateCompositeMessage(0x800C0003, 0, 0x800C0004, &block);
    IMessageContainer* list = nullptr;
    block->QueryInterface(IMessageContainer::iid, reinterpret_cast<void**>(&list));
    list->AddMessage(message);
    list->AddMessage(blobMessage);
    streams.push_back(WriteObject(block));

    IMacro* macro = nullptr;
    Quon::MacroClassObject()->CreateInstance(nullptr, IMacro::iid, reinterpret_cast<void**>(&macro));
    IMessageHandler* recorder = nullptr;
    macro->QueryInterface(IMessageHandler::iid, reinterpret_cast<void**>(&recorder));
    recorder->DispatchKelMessage(block);
    recorder->DispatchKelMessage(message);
    streams.push_back(WriteObject(macro));

    recorder->Release();
    macro->Release();
    list->Release();
    block->Release();
    blobMessage->Release();
    message->Release();
    return streams;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::vector<Bytes> streams = SoundStreams();
    if (size == 0)
        return 0;
    // A copy, so the sound stream stays whole for later inputs. With four streams, a first byte of
    // 6 gives 6 % 4 = 2, the block.
    Bytes bytes = streams[data[0] % streams.size()];
    size_t at = 1;
    // A second byte divisible by 8 cuts byte / 8 bytes: 40 cuts 5, 41 cuts none, and 248 gives the
    // longest cut, 31.
    if (at < size) {
        // A cut of the stream, counted from its end.
        const size_t cut = data[at++] % 8 == 0 ? data[at - 1] / 8 : 0;
        // The cut is held to the stream's length, since the unsigned subtraction would otherwise
        // wrap to a huge size.
        bytes.resize(bytes.size() - std::min(cut, bytes.size()));
    }
    // Patches: an offset byte and a value byte each.
    for (; at + 1 < size && !bytes.empty(); at += 2)
        bytes[data[at] % bytes.size()] = data[at + 1];

    Kel::ByteInBuf buffer(bytes.data(), bytes.size());
    Kel::BinInStreamImpl in(&buffer, false, Fw().Services());
    IUnknown* object = nullptr;
    in.ReadObject(&object);
    // The pointer decides, not the result of ReadObject; a read that leaves it null ends here.
    if (object) {
        // What was read must be usable: written again and counted.
        WriteObject(object);
        IMacro* macro = nullptr;
        if (SUCCEEDED(object->QueryInterface(IMacro::iid, reinterpret_cast<void**>(&macro))) && macro) {
            ULONG count = 0;
            macro->GetMessageCount(&count);
            macro->Release();
        }
        object->Release();
    }
    return 0;
}
