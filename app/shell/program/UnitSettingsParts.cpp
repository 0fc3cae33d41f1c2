/*
 * Gives each document its unit settings as one object over a ProxyTorvel, which serves the
 * document both as stored settings and as the unit it samples from. NewProxyUnitSettings picks the
 * hardware behind the proxy; loading, copying and sampling then go through that proxy. The
 * recording is attached as the proxy's client by SetRecording and must be detached before the
 * object goes, which DropClient sees to. The remaining functions tell the documents about the
 * placeholder unit, the number of units and the proxy itself.
 */
#include "app/shell/program/UnitSettingsParts.h"

#include "app/acquisition_ui/controller/startup/UnitStartUp.h"
#include "app/acquisition_ui/proxy/DravexClass.h"
#include "app/acquisition_ui/proxy/ProxyTorvel.h"
#include "app/documents/recording/DocumentServices.h"
#include "hardware/unit/TriggerSetup.h"
#include "base/errors/Errors.h"
#include "platform/storage/Storage.h"

namespace Kymar {

namespace {

// A document's unit settings, which are also its unit: the document's recording is the proxy's
// client, and its runs start and stop through the proxy.
class ProxyUnitSettings final : public UnitSettingsObject, public DocumentUnit {
public:
    ProxyUnitSettings(Kel::COMPtr<ProxyTorvel> proxy, bool read) : m_proxy(std::move(proxy)), m_read(read) {}
    // Without this the proxy, if others still hold it, would keep a client whose document has
    // gone.
    ~ProxyUnitSettings() override { DropClient(); }

    std::unique_ptr<UnitSettingsObject> CreateCopy() const override
    {
        Kel::COMPtr<IDravex> copy;
        m_proxy->CreateCopy(copy.ClearForOutput());
        // The downcast relies on the proxy's CreateCopy making another ProxyTorvel. The read flag
        // goes along, so that ChannelCount answers alike for the copy; the client does not.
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
        // A missing storage or stream counts as success and leaves m_read as it was.
        if (!storage || FAILED(storage->OpenStream(ProxyTorvel::kSettingsStream, nullptr,
                                                   STGM_READ | STGM_SHARE_EXCLUSIVE, 0, stream.ClearForOutput())))
            return S_OK;
        // Opened just to learn whether the stream exists. It was opened for exclusive use, so it
        // has to be closed before ReadSettings turns to the same storage.
        stream.Reset();
        try {
            const HRESULT result = m_proxy->ReadSettings(storage);
            // Once set, the flag stays: a later load that fails does not undo an earlier one that
            // succeeded.
            m_read = m_read || SUCCEEDED(result);
            return result;
        } catch (const XKel& error) {
            // No exception leaves this method. An error whose code is not a failure, such as S_OK,
            // becomes E_FAIL, so that the caller can't take it for success.
            return FAILED(error.Code()) ? error.Code() : E_FAIL;
        }
    }
    bool LoadSettingsFromStream(IBinInStream* stream) override
    {
        unsigned short version = 0;
        // The version word comes before the body. A version above kSettingsVersion is refused
        // here, before the proxy's settings are touched.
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
        // The condition groups as (read or hardware-backed) ? channels : 0, so either one is
        // enough to show the proxy's channel count.
        return m_read || m_proxy->IsHardwareBacked() ? m_proxy->Settings().GetNumChannels() : 0;
    }
    int32_t GetOption(int32_t code) const override
    {
        QuickSetCode record(code, 0, 0);
        // A code that is not found gives 0, which the caller can't tell from a code stored with
        // the value 0.
        return m_proxy->Settings().GetUnitCodes().Find(code, record) ? static_cast<int32_t>(record.IntValue()) : 0;
    }
    void SetOption(int32_t code, int32_t value) override
    {
        // The value is passed as unsigned, -1 as 0xFFFFFFFF; GetOption casts back to a signed
        // number.
        m_proxy->SettingsForWrite().GetUnitCodesForWrite().Set(QuickSetCode(code, 0, static_cast<uint32_t>(value)));
    }

    // DocumentUnit: only settings on a unit of hardware act as the document's unit.
    bool HasUnit() override { return m_proxy->IsHardwareBacked(); }
    // The cast names the interface whose IUnknown is handed out. No reference is added.
    IUnknown* Unit() override { return static_cast<IDravex*>(m_proxy.get()); }
    bool IsSampling() override { return m_proxy->IsSampling(); }
    HRESULT StopSampling() override { return m_proxy->StopSampling(); }
    void StoreSettingsMessage(ISettingsMessage*) override {}
    // The unit's own message handler comes with the hardware user interface; the document's
    // handler given here is the one that offers the messages, so it is not offered them back.
    IMessageHandler* MessageHandler() override { return nullptr; }
    void SetMessageHandler(IMessageHandler*) override {}
    void DocumentClosing() override
    {
        // Sampling is stopped while the recording is still the proxy's client; the client is
        // dropped after that.
        if (m_proxy->IsSampling())
            m_proxy->StopSampling();
        DropClient();
    }
    void CloseTime() override {}
    void PeriodicCheck() override {}
    int32_t GetNumChannels() override { return m_proxy->Settings().GetNumChannels(); }
    void SetNumChannels(int32_t count) override
    {
        // An unchanged count does not ask for the writable settings at all.
        if (count != m_proxy->Settings().GetNumChannels())
            m_proxy->SettingsForWrite().SetNumChannels(count);
    }
    std::vector<Kel::String> GetChannelNames() override
    {
        std::vector<Kel::String> names;
        const DXSettings& settings = m_proxy->Settings();
        for (int32_t i = 0; i < settings.GetNumChannels(); ++i)
            names.push_back(settings.GetChannelSetup(i).GetName());
        return names;
    }
    void SetChannelNames(const std::vector<Kel::String>& names) override
    {
        DXSettings& settings = m_proxy->SettingsForWrite();
        // Stops at the shorter of the two lists: of three names for two channels the third is
        // ignored, and one name for two channels leaves the second channel's name alone.
        for (size_t i = 0; i < names.size() && static_cast<int32_t>(i) < settings.GetNumChannels(); ++i)
            settings.GetChannelSetupForWrite(static_cast<int32_t>(i)).SetName(names[i]);
    }
    TriggerUse GetTriggerUse() override
    {
        const TriggerSetup& trigger = m_proxy->Settings().GetTriggerSetup();
        TriggerUse use;
        use.firstFlag = trigger.UserTriggerOnly;
        use.secondFlag = trigger.HasExternalTrigger;
        use.source = trigger.source;
        use.condition = trigger.stopMode;
        return use;
    }
    void SetRecording(IUnknown* recording) override
    {
        // The old client is removed before the new one is set, and a null recording just detaches.
        // m_client is filled only when SetClient succeeds, so DropClient removes nothing that was
        // not accepted.
        DropClient();
        if (recording && SUCCEEDED(m_proxy->SetClient(recording)))
            m_client = recording;
    }
    bool MayDriveHardware() override { return m_proxy->MayDriveHardware(); }
    HRESULT StartSamplingEx(double seconds, Kel::String& message) override
    {
        // The proxy may hand back a text with a reference; it is copied into the message and then
        // released here. Without a text the message is emptied, so no older one remains.
        IAutoKelString* text = nullptr;
        const HRESULT result = m_proxy->StartSamplingEx(seconds, &text);
        message = text ? Kel::String(text) : Kel::String();
        if (text)
            text->Release();
        return result;
    }
    bool IsRecordMode() override { return m_proxy->Settings().GetUnitSwitch(); }
    bool IsUnitSampling() override
    {
        const DataAcquisitionController* controller = m_proxy->Hardware().Controller();
        // Both have to agree: the proxy must count itself as sampling and its hardware's
        // controller must exist and be sampling too.
        return m_proxy->IsSampling() && controller && controller->IsSampling();
    }

    ProxyTorvel& Proxy() const { return *m_proxy; }

private:
    // May be called repeatedly: the reset makes a second call, such as the destructor's after
    // DocumentClosing, do nothing.
    void DropClient()
    {
        if (m_client)
            m_proxy->RemoveClient(m_client.get());
        m_client.Reset();
    }

    Kel::COMPtr<ProxyTorvel> m_proxy;
    Kel::COMPtr<IUnknown> m_client;
    // True once settings have been read from a document, or copied from an object where they were;
    // ChannelCount depends on it.
    bool m_read = false;
};

} // namespace

// Tries the hardware in order: the unit given, the unit chosen for new documents, a proxy made by
// the class object, and last the placeholder. The result therefore always has a proxy, which the
// methods above use without a test.
std::unique_ptr<UnitSettingsObject> NewProxyUnitSettings(IUnknown* unit)
{
    Kel::COMPtr<ProxyTorvel> proxy;
    DravexClass* units = GetDravexClassObject();
    DravexHardware* chosen = units ? units->Unit(NewDocumentUnitIndex()) : nullptr;
    // A unit given without a controller is passed over, and the choice goes on as if none had been
    // given.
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
    // Reached both when there is no class object and when its CreateInstance failed.
    if (!proxy)
        proxy = new ProxyTorvel(GetPlaceholderHardware().get());
    // Nothing has been read yet, so ChannelCount stays 0 unless the proxy is backed by hardware.
    return std::make_unique<ProxyUnitSettings>(std::move(proxy), false);
}

IUnknown* ProgramPlaceholderUnit()
{
    if (DravexClass* units = GetDravexClassObject())
        return static_cast<IDravexHardware*>(&units->Placeholder());
    // Kept in a static, so that the pointer returned without a reference stays good after the
    // call.
    static Kel::COMPtr<DravexHardware> placeholder = GetPlaceholderHardware();
    return static_cast<IDravexHardware*>(placeholder.get());
}

int32_t ProgramUnitCount()
{
    // Stays 0 when there is no class object to ask.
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
