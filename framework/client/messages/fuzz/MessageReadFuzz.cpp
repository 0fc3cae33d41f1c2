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
#include "framework/quon/server/DynamicIdFactory.h"
#include "framework/quon/server/ObjectFactory.h"

namespace {

class Framework final : public IUnknown {
public:
    Framework()
    {
        UseFrameworkObject(this);
        factory.RegisterClassObject(Quon::SRKeyFactory());
        UseHostMessageClasses();
        RegisterModuleClassObjects(&factory);
    }
    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        if (riid == IDynamicIdFactory::iid)
            *object = static_cast<IDynamicIdFactory*>(&ids);
        else if (riid == IObjectFactory::iid)
            *object = static_cast<IObjectFactory*>(&factory);
        else if (riid == IUnknown::iid)
            *object = this;
        else {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        return S_OK;
    }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }

    Quon::DynamicIdFactoryImpl ids{this};
    Quon::ObjectFactory factory{this};
};

class Conversion final : public UnitConvRep {
public:
    HRESULT WriteRecord(IBinOutStream* stream) const override { return stream->WriteWord32(7); }
};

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
    made->AddRef();
    made->QueryInterface(IMessage::iid, reinterpret_cast<void**>(&message));
    made->Release();
    return message;
}

using Maker = IMessage* (*)();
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
    static Framework* framework = [] {
        auto* made = new Framework();
        static Conversion fallback;
        fallback.AddRef();
        SetUnitsLibrary({[]() -> UnitConvRep* { return &fallback; }, &ReadConversion});
        return made;
    }();
    if (size < 1)
        return 0;
    Kel::PersistServices services{&framework->factory, &framework->ids};
    IMessage* message = kMakers[data[0] % std::size(kMakers)]();
    {
        Kel::ByteInBuf buffer(data + 1, size - 1);
        Kel::BinInStreamImpl in(&buffer, false, services);
        message->Read(&in);
    }
    Kel::MemoryOutBuf written(64);
    {
        Kel::BinOutStreamImpl out(&written, false, false, services);
        out.WriteObject(message);
    }
    message->Release();
    Kel::ByteInBuf again(written.Data(), written.Size());
    Kel::BinInStreamImpl in(&again, false, services);
    IUnknown* copy = nullptr;
    in.ReadObject(&copy);
    if (copy)
        copy->Release();
    return 0;
}
