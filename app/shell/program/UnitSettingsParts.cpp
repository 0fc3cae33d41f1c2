#include "app/shell/program/UnitSettingsParts.h"

#include "app/acquisition_ui/controller/startup/UnitStartUp.h"
#include "app/acquisition_ui/proxy/DravexClass.h"
#include "app/acquisition_ui/proxy/ProxyTorvel.h"
#include "base/errors/Errors.h"
#include "platform/storage/Storage.h"

namespace Kymar {

namespace {

class ProxyUnitSettings final : public UnitSettingsObject {
public:
    ProxyUnitSettings(Kel::COMPtr<ProxyTorvel> proxy, bool read) : m_proxy(std::move(proxy)), m_read(read) {}

    std::unique_ptr<UnitSettingsObject> CreateCopy() const override
    {
        Kel::COMPtr<IDravex> copy;
        m_proxy->CreateCopy(copy.ClearForOutput());
        return std::make_unique<ProxyUnitSettings>(Kel::COMPtr<ProxyTorvel>(static_cast<ProxyTorvel*>(copy.get())),
                                                   m_read);
    }
    // A copy starts without observers, client or stimulator site.
    void DropNonCopiedData() override {}
    HRESULT SaveSettingsToStorage(IStorage* storage) override { return m_proxy->WriteSettings(storage); }
    HRESULT LoadSettingsFromStorage(IStorage* storage) override
    {
        // A file written without unit settings keeps the defaults of the unit.
        Kel::COMPtr<IStream> stream;
        if (!storage || FAILED(storage->OpenStream(ProxyTorvel::kSettingsStream, nullptr,
                                                   STGM_READ | STGM_SHARE_EXCLUSIVE, 0, stream.ClearForOutput())))
            return S_OK;
        stream.Reset();
        try {
            const HRESULT result = m_proxy->ReadSettings(storage);
            m_read = m_read || SUCCEEDED(result);
            return result;
        } catch (const XKel& error) {
            return FAILED(error.Code()) ? error.Code() : E_FAIL;
        }
    }
    bool LoadSettingsFromStream(IBinInStream* stream) override
    {
        unsigned short version = 0;
        if (!stream || FAILED(stream->ReadWord16(&version)) || version > ProxyTorvel::kSettingsVersion)
            return false;
        const bool read = m_proxy->ReadSettingsBody(stream);
        m_read = m_read || read;
        return read;
    }
    bool IsModified() const override { return m_proxy->IsModified(); }
    void SetModified(bool modified) override { m_proxy->SetModified(modified); }
    void ResetSettings() override { m_proxy->ResetToUnitDefaults(); }
    void SetUpForUnit() override { m_proxy->LoadUnitDefaults(); }
    void AttachHardware(IUnknown* unit) override { m_proxy->AttachHardware(unit); }
    bool HasComputedInputSettings() const override { return m_proxy->Settings().SettingsLost(); }
    // Settings neither read from a document nor made for a unit are set up for no channels.
    int32_t ChannelCount() const override
    {
        return m_read || m_proxy->IsHardwareBacked() ? m_proxy->Settings().GetNumChannels() : 0;
    }
    int32_t GetOption(int32_t code) const override
    {
        QuickSetCode record(code, 0, 0);
        return m_proxy->Settings().GetUnitCodes().Find(code, record) ? static_cast<int32_t>(record.IntValue()) : 0;
    }
    void SetOption(int32_t code, int32_t value) override
    {
        m_proxy->SettingsForWrite().GetUnitCodesForWrite().Set(QuickSetCode(code, 0, static_cast<uint32_t>(value)));
    }

    ProxyTorvel& Proxy() const { return *m_proxy; }

private:
    Kel::COMPtr<ProxyTorvel> m_proxy;
    bool m_read = false;
};

} // namespace

std::unique_ptr<UnitSettingsObject> NewProxyUnitSettings(IUnknown* unit)
{
    Kel::COMPtr<ProxyTorvel> proxy;
    DravexClass* units = GetDravexClassObject();
    DravexHardware* chosen = units ? units->Unit(NewDocumentUnitIndex()) : nullptr;
    if (DravexHardware* hardware = DravexHardware::From(unit); hardware && hardware->Controller()) {
        proxy = new ProxyTorvel(hardware);
    } else if (chosen) {
        // The unit the start-up chose for new documents.
        proxy = new ProxyTorvel(chosen);
    } else if (units) {
        Kel::COMPtr<IDravex> made;
        if (SUCCEEDED(units->CreateInstance(nullptr, IDravex::iid, made.ClearForOutputVoid())))
            proxy = static_cast<ProxyTorvel*>(made.get());
    }
    if (!proxy)
        proxy = new ProxyTorvel(GetPlaceholderHardware().get());
    return std::make_unique<ProxyUnitSettings>(std::move(proxy), false);
}

IUnknown* ProgramPlaceholderUnit()
{
    if (DravexClass* units = GetDravexClassObject())
        return static_cast<IDravexHardware*>(&units->Placeholder());
    static Kel::COMPtr<DravexHardware> placeholder = GetPlaceholderHardware();
    return static_cast<IDravexHardware*>(placeholder.get());
}

int32_t ProgramUnitCount()
{
    int32_t count = 0;
    if (IDravexClass* units = GetDravexClassInstance())
        units->GetUnitCount(&count);
    return count;
}

ProxyTorvel* UnitSettingsProxy(UnitSettingsObject* settings)
{
    auto* ours = dynamic_cast<ProxyUnitSettings*>(settings);
    return ours ? &ours->Proxy() : nullptr;
}

} // namespace Kymar
