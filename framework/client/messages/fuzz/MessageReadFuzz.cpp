// Reads arbitrary bytes as the record of one of the host's message classes (the first
// byte picks the class), then writes the message back and reads the copy.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "base/persist/BinInStreamImpl.h"
#include "base/persist/BinOutStreamImpl.h"
#include "base/persist/StreamBuffers.h"
#include "framework/client/QuonAccess.h"
#include "framework/client/QuonClassObject.h"
#include "framework/client/messages/ChannelMessages.h"
#include "framework/client/messages/DocumentMessages.h"
#include "framework/client/messages/HostMessageClasses.h"
#include "framework/quon/registrar/SettingsRegistrar.h"
#include "framework/quon/server/testing/FrameworkServices.h"

namespace {

class Framework final : public quon_test::FrameworkServices {
public:
    Framework()
    {
        UseFrameworkObject(this);
        objects.RegisterClassObject(Quon::SRKeyFactory());
        UseHostMessageClasses();
        RegisterModuleClassObjects(&objects);
    }
};

// A stand-alone conversion whose record is the single word 7, the one word ReadConversion accepts,
// so a written conversion can be read again.
class Conversion final : public UnitConvRep {
public:
    HRESULT WriteRecord(IBinOutStream* stream) const override { return stream->WriteWord32(7); }
};

// Returns the conversion with one reference, as UnitsLibrary requires, which UnitConvHandle::Read
// passes to its table. A failed read or another word gives null, which becomes KEL_E_MAPSTREAMREAD
// there.
UnitConvRep* ReadConversion(IBinInStream* stream)
{
    ULONG word = 0;
    if (FAILED(stream->ReadWord32(&word)) || word != 7)
        return nullptr;
    auto* made = new Conversion();
    made->AddRef();
    return made;
}

template <typename T>
IMessage* New()
{
    T* made = new T();
    IMessage* message = nullptr;
    // The temporary reference keeps the object alive across QueryInterface; after Release, the
    // reference in message is the one left for the caller.
    made->AddRef();
    made->QueryInterface(IMessage::iid, reinterpret_cast<void**>(&message));
    made->Release();
    return message;
}

using Maker = IMessage* (*)();
// Inputs choose by position, so reordering or inserting entries changes the class an existing
// input reaches. With these 26 entries, byte 30 picks entry 4, ViewDoubleUint32Message.
const Maker kMakers[] = {
    New<IdMessage>, New<ViewSpecificMessage>, New<BoolMessage>, New<TimeDateMessage>, New<ViewDoubleUint32Message>,
    New<Str31Msg>, New<SetDocumentStringMsg>, New<ViewRectMessage>, New<MacroRepeatMessage>,
    New<RepeatSelectIntervalMsg>, New<MultiAddSettingsMsg>, New<MacroWaitMsg>, New<MessageBoxMsg>, New<MarkerMessage>,
    New<SelectionMessage>, New<ModifyUnitsLibraryMsg>, New<SetChanCalcMsg>, New<KelDravex::ChannelMsg>,
    New<KelDravex::SetChannelStr31Msg>, New<KelDravex::SetUnitsConversionMsg>,
    New<KelDravex::SetComputedUnitsConversionMsg>, New<KelDravex::SetChannelDisplaySettingsMsg>,
    New<KelDravex::ChannelOptionMsg>, New<KelDravex::SetDragScaleMsg>, New<KelDravex::StartSamplingMsg>,
    New<KelDravex::SetParamMessage>,
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Runs on the first input only; the framework and the units library then serve all later
    // inputs in the process.
    static Framework* framework = [] {
        auto* made = new Framework();
        static Conversion fallback;
        // This extra reference keeps the count above 0 under balanced use, so Release never calls
        // delete on a static object.
        fallback.AddRef();
        SetUnitsLibrary({[]() -> UnitConvRep* { return &fallback; }, &ReadConversion});
        return made;
    }();
    if (size < 1)
        return 0;
    Kel::PersistServices services = framework->Services();
    IMessage* message = kMakers[data[0] % std::size(kMakers)]();
    {
        // The picking byte is left out of the record; a one-byte input gives an empty record. The
        // scope ends the stream, and with it the references its tables hold, before the message is
        // written.
        Kel::ByteInBuf buffer(data + 1, size - 1);
        Kel::BinInStreamImpl in(&buffer, false, services);
        // The result is not looked at, so a message whose reading stopped half-way is written back
        // as well.
        message->Read(&in);
    }
    Kel::MemoryOutBuf written(64);
    {
        Kel::BinOutStreamImpl out(&written, false, false, services);
        // WriteObject and ReadObject handle the message as an object, so the second read makes its
        // own instance, while the first filled one already made.
        out.WriteObject(message);
    }
    message->Release();
    Kel::ByteInBuf again(written.Data(), written.Size());
    Kel::BinInStreamImpl in(&again, false, services);
    // Stays null when no object comes back, hence the test before Release.
    IUnknown* copy = nullptr;
    in.ReadObject(&copy);
    if (copy)
        copy->Release();
    return 0;
}
