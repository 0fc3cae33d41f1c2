// Reads bytes as a stored macro through the framework's object reader and, when they read
// as a message container, plays it into a handler that counts its steps, for a bounded
// number of ticks. A stream that does not read fails through the reader and plays nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "app/macros/player/MacroPlayer.h"
#include "app/macros/testing/MacroTestSupport.h"
#include "base/persist/BinInStreamImpl.h"
#include "base/persist/BinOutStreamImpl.h"
#include "base/persist/StreamBuffers.h"
#include "framework/quon/fwmessages/Macro.h"
#include "platform/ui/Application.h"

namespace {

constexpr int kTicks = 50;

struct Player {
    Player()
    {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        EnsureToolkit();
        macros_test::UseTestFramework();
        target.Attach(new macros_test::StepLog);
        player = Kymar::CreateMacroPlayer(nullptr, nullptr, nullptr);
        player->SetTickSource([this] { return now; });
        player->SetProgressMaker([](TWindow*, Kymar::IMacroPlayer*) { return nullptr; });
        player->SetRefusalReporter([](const Kel::String&) {});
        // A step of the macro that waits or pauses moves the clock on.
        target->onStep = [this](uint16_t) { now += 7; };
    }
    uint32_t now = 0;
    Kel::COMPtr<macros_test::StepLog> target;
    Kymar::MacroPlayer* player = nullptr;
};

Player& ThePlayer()
{
    static Player* player = new Player;
    return *player;
}

using Bytes = std::vector<uint8_t>;

// A sound stored macro: plain steps, a dialog step and a step that pauses after it.
Bytes SoundMacro()
{
    Kel::COMPtr<IMessageContainer> macro(static_cast<IMessageContainer*>(new Quon::QuonMacroImpl()));
    IStandardMsgFactory* factory = Quon::StandardMsgFactoryObject();
    for (ULONG flags : {ULONG(0), Kymar::kMsgDialog, Kymar::kMsgPauseAfter, ULONG(0)}) {
        Kel::COMPtr<IMessage> step;
        factory->CreateUint32Message(0x800C0070, flags, 0, 0, nullptr, 5, step.ClearForOutput());
        macro->AddMessage(step.get());
    }
    Kel::MemoryOutBuf buffer(256);
    {
        Kel::BinOutStreamImpl out(&buffer, false, false, macros_test::UseTestFramework().Services());
        out.QueryWriteObject(macro.get());
    }
    const auto* p = reinterpret_cast<const uint8_t*>(buffer.Data());
    return Bytes(p, p + buffer.Size());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Player& p = ThePlayer();
    static const Bytes sound = SoundMacro();
    // An odd first byte patches the sound macro with the pairs (offset, value) that follow;
    // else the bytes are read as they are.
    Bytes bytes(data, data + size);
    if (size > 0 && (data[0] & 1)) {
        bytes = sound;
        for (size_t at = 1; at + 1 < size; at += 2)
            bytes[data[at] % bytes.size()] = data[at + 1];
    }
    Kel::ByteInBuf buffer(bytes.data(), bytes.size());
    Kel::BinInStreamImpl in(&buffer, false, macros_test::UseTestFramework().Services());
    IUnknown* object = nullptr;
    in.ReadObject(&object);
    if (!object)
        return 0;
    Kel::COMPtr<IMessageContainer> macro;
    object->QueryInterface(IMessageContainer::iid, macro.ClearForOutputVoid());
    object->Release();
    if (!macro)
        return 0;
    p.target->steps.clear();
    p.player->AddMessageHandler(p.target.get());
    p.player->Play(macro.get(), 0);
    for (int tick = 0; tick < kTicks && p.player->Playing(); ++tick) {
        p.now += 250;
        p.player->Tick();
    }
    p.player->Stop();
    return 0;
}
