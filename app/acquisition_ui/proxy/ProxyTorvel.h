#pragma once
// ProxyTorvel: the object through which documents, dialogs and modules reach one unit. Any
// number of proxies share a unit; each keeps its own copy of the hardware settings, its
// sampling state, its client and its observers. One proxy of a unit is current: its settings
// are on the hardware. A proxy that needs the hardware makes itself current first, which puts
// its settings on the unit, unless another proxy holds the unit locked (while it samples).
#include <cstdint>
#include <vector>

#include "app/acquisition_ui/proxy/DravexHardware.h"
#include "app/acquisition_ui/proxy/DravexInterfaces.h"
#include "app/data/interfaces/ISamplingSetup.h"
#include "base/containers/SmartPtr.h"
#include "base/string/KelString.h"
#include "framework/client/QuonSubject.h"
#include "framework/client/messages/UnitConvHandle.h"
#include "hardware/frontends/settings/DXSettings.h"
#include "hardware/unit/DXGlobalHolder.h"

struct IBinInStream;
struct IKymarDataSink;
struct IStorage;
class DXGlobal;

// Told of every change of a channel of the proxy, by kind.
class ProxyTorvelObserver {
public:
    virtual void ChannelNotify(int32_t kind, int32_t channel) = 0;

protected:
    ~ProxyTorvelObserver() = default;
};

// The channel notification kinds.
namespace ChannelNotifyKind {
inline constexpr int32_t kUnits = 0;
inline constexpr int32_t kOptions = 2;
inline constexpr int32_t kInput = 3;
inline constexpr int32_t kOnOff = 5;
} // namespace ChannelNotifyKind

// The channel part of a proxy: its input and output channel collections and the option
// records of its inputs.
class ProxyTorvelChannels {
public:
    struct ProxyAnInChannel {
        ProxyTorvelChannels* part = nullptr;
        int32_t index = -1;
    };
    struct ProxyAnOutChannel {
        ProxyTorvelChannels* part = nullptr;
        int32_t index = -1;
    };
    static constexpr size_t kChannelCapacity = 16;

    ProxyTorvelChannels();
    ProxyTorvelChannels(const ProxyTorvelChannels& other);
    ProxyTorvelChannels& operator=(const ProxyTorvelChannels&) = delete;
    virtual ~ProxyTorvelChannels() = default;

    // Stores the record in the input's set-up and, when the settings are on the unit, applies it.
    virtual bool SetInputOption(int32_t input, const QuickSetCode& record) = 0;
    // The input's stored record of the record's code; false when the settings have no input
    // records or lack the code. Never asks the unit.
    virtual bool GetInputOption(int32_t input, QuickSetCode& record) const = 0;

    std::vector<ProxyAnInChannel> AnInChannels;
    std::vector<ProxyAnOutChannel> AnOutChannels;
};

// The observers of a proxy: its ISubject (the framework's event map keeps who listens to
// which Dravex-family event) and the list of channel observers.
class ProxyTorvelObservers : public QuonSubject {
public:
    static constexpr size_t kObserverCapacity = 8;

    ProxyTorvelObservers();
    ~ProxyTorvelObservers() override = default;

    void AddChannelObserver(ProxyTorvelObserver* observer);
    void RemoveChannelObserver(ProxyTorvelObserver* observer);
    size_t ChannelObserverCount() const { return m_channelObservers.size(); }

    virtual void NotifyChannelOptions(int32_t channel);
    virtual void NotifyUnitsChanged(int32_t channel, const UnitConvHandle& handle);
    virtual void NotifyChannelOn(int32_t channel, bool on);
    virtual void NotifyChannelName(int32_t channel, const Kel::String& name);
    virtual void NotifyDisplaySettings(int32_t channel);
    virtual void NotifyRecordingOption(bool on);
    virtual void NotifyUnitEvent(int32_t value);
    virtual void NotifyChannelCount(int32_t count);
    virtual void NotifyChannelSource(int32_t channel);
    virtual void NotifySamplingInterval(double seconds);
    virtual void NotifyChannelInterval(int32_t channel, double seconds);
    virtual void NotifyOptionChanged(int32_t code);
    virtual void NotifyChannelObservers(int32_t kind, int32_t channel);

    // Tells the event of that number with the argument block.
    void Tell(uint16_t event, void* arguments);

private:
    std::vector<ProxyTorvelObserver*> m_channelObservers;
};

// The argument blocks of the events that carry more than one value.
struct ChannelUnitsEvent {
    int32_t channel;
    const UnitConvHandle* handle;
};
struct ChannelOnEvent {
    int32_t channel;
    uint8_t on;
};
struct ChannelNameEvent {
    int32_t channel;
    IAutoKelString* name;
};
struct ChannelIntervalEvent {
    int32_t channel;
    double seconds;
};

class ProxyTorvel : public DataAcquisitionObserver,
                    public ProxyTorvelChannels,
                    public ProxyTorvelObservers,
                    public IDravex,
                    public ISamplingSetupSource,
                    public IChannelNameSource,
                    public Kel::CComObjectRoot,
                    public DXGlobalHolder {
public:
    // The settings streams of a document and their versions.
    static constexpr const char16_t* kSettingsStream = u"DXSettings";
    static constexpr const char16_t* kDescriptorStream = u"DXDescr";
    static constexpr uint16_t kSettingsVersion = 2;
    static constexpr uint16_t kDescriptorVersion = 1;
    // GetSettingsObject's id of the stimulator settings.
    static constexpr TQuonId kStimulatorSettingsId = 0x80100002;
    // The code told with a channel change: 16-bit samples.
    static constexpr uint32_t kSampleKind = 0x80020001;
    // Option codes with a meaning of their own here.
    static constexpr int32_t kRangeCode = 4;
    static constexpr int32_t kInputNumberCode = 2;
    static constexpr int32_t kUnitCapabilityCode = 71;
    static constexpr int32_t kFrontEndChangedCode = 79;
    // Record flags of the settings application.
    static constexpr uint16_t kBelongsToInput = 0x02;
    static constexpr uint16_t kChangesUnits = 0x08;
    static constexpr uint16_t kNotForUnit = 0x40;
    static constexpr uint16_t kRefused = 0x80;
    static constexpr uint16_t kAskFlags = 10;
    // The text of the stopped unit.
    static constexpr UINT kStoppedText = 10432;

    // Attached to the unit and made current when it may drive it.
    explicit ProxyTorvel(IDravexHardware* hardware);
    // Shares the settings and the unit; no observers, no client, not current.
    ProxyTorvel(const ProxyTorvel& other);
    ProxyTorvel& operator=(const ProxyTorvel&) = delete;
    ~ProxyTorvel() override;

    // IUnknown
    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override { return Kel::CComObjectRoot::AddRef(); }
    ULONG Release() override;

    // IDravex
    HRESULT GetHardwareName(IAutoKelString** name) override;
    HRESULT GetUnitValue(int32_t which, int32_t* value) override;
    HRESULT GetState(int32_t which, int32_t* value) override;
    HRESULT SetClient(IUnknown* client) override;
    HRESULT RemoveClient(IUnknown* client) override;
    HRESULT Reserved6() override { return E_NOTIMPL; }
    HRESULT CreateCopy(IDravex** copy) override;
    HRESULT GetSettingsObject(TQuonId id, int32_t reserved, IUnknown** object) override;
    HRESULT Reserved9(int32_t* value) override;
    HRESULT Reserved10(int32_t* value) override;
    HRESULT Reserved11(int32_t* value) override;
    HRESULT GetDigitalOutputChannel(uint32_t index, IUnknown** channel) override;
    HRESULT Reserved13(int32_t* value) override;
    HRESULT GetMaxChannels(int32_t* count) override;
    HRESULT GetNumInputs(int32_t* count) override;
    HRESULT GetNumOutputs(int32_t* count) override;
    HRESULT GetNumDigitalOutputs(int32_t* count) override;
    HRESULT GetNumDigitalInputs(int32_t* count) override;
    HRESULT GetStatusText(IAutoKelString** text) override;
    HRESULT StartSampling(double seconds) override;
    HRESULT StopSampling() override;
    HRESULT GetSampling(VARIANT_BOOL* on) override;
    HRESULT ClearUserInterfaceClients() override;
    HRESULT GetDravexClass(IDravexClass** unitClass) override;
    HRESULT SetStimulatorSite(IUnknown* site) override;
    HRESULT AttachHardware(IUnknown* hardware) override;
    HRESULT GetOEMResource(uint32_t type, int32_t id, uint32_t* length, void* buffer) override;
    HRESULT StartSamplingEx(double seconds, IAutoKelString** message) override;
    HRESULT CreateCopyEx(VARIANT_BOOL resetTrigger, IDravex** copy) override;
    HRESULT Reserved30() override { return S_FALSE; }
    HRESULT Reserved31() override { return S_FALSE; }
    HRESULT GetHardware(IDravexHardware** hardware) override;

    // ISamplingSetupSource: the run as the recording reads it.
    HRESULT GetSegmentInfo(double* secsPerTick, TimeDate* start) override;
    HRESULT DescribeChannel(int32_t channel, VARIANT_BOOL* present, LiveChannelDescription* description) override;
    HRESULT GetChannelCount(int32_t* count) override;
    // IChannelNameSource
    HRESULT GetChannelName(int32_t channel, IAutoKelString** name) override;

    // DataAcquisitionObserver
    void SetSampling(bool on) override;
    void SetStatusText(const Kel::String& text) override;
    void NotifySamplingStarting(int32_t value) override;
    void NotifySamplingEnded(int32_t value) override;

    // The proxy may drive the unit: the unit has a controller and is not locked by another.
    virtual bool MayDriveHardware() const;
    // A front end of the input reported a change.
    virtual void OnInputChanged(int32_t input);

    // ProxyTorvelChannels
    bool SetInputOption(int32_t input, const QuickSetCode& record) override;
    bool GetInputOption(int32_t input, QuickSetCode& record) const override;

    // The three channel notifications also tell the client.
    void NotifyUnitsChanged(int32_t channel, const UnitConvHandle& handle) override;
    void NotifyChannelOn(int32_t channel, bool on) override;
    void NotifyChannelInterval(int32_t channel, double seconds) override;
    // The client's ChannelChanged (SetChannelSetup) of the channel, when told of changes.
    void NotifyClientChannelChanged(int32_t channel);
    void SetNotifyClient(bool notify);

    // DXGlobalHolder: the unit's unit-global object, or the no-unit one.
    bool IsHardwareBacked() const override;
    DXGlobal* GetGlobal() override;
    const DXGlobal* GetGlobal() const override;
    void SetModified(bool modified) override { m_modified = modified; }
    bool IsModified() const { return m_modified; }

    // Making current, and the locks on the unit.
    void MakeCurrentIfNeeded();
    void Lock();
    void Unlock();
    bool IsOwner() const;
    DravexHardware& Hardware() const { return *m_hardware; }

    // Putting the settings on the unit.
    void ReapplySettings();
    void ApplyInputSettings(int32_t input);
    bool ApplyChannelSettings(int32_t channel);
    void UpdateChannelUnits(int32_t channel);
    void UpdateInputChannelsUnits(int32_t input);
    void SetChannelUnitsHandle(int32_t channel, const UnitConvHandle& handle);
    void ResetToUnitDefaults();
    void ReloadDefaultsAndApply();
    void LoadUnitDefaults();

    // The settings in a document's storage. ReadSettings reads into a copy and takes it only
    // when the whole record was read; it throws XKel 0x80048204 for a newer version.
    HRESULT WriteSettings(IStorage* storage);
    HRESULT ReadSettings(IStorage* storage);
    // The settings record after its version word; false (settings unchanged) on a bad record.
    bool ReadSettingsBody(IBinInStream* stream);

    const DXSettings& Settings() const { return m_settings; }
    DXSettings& SettingsForWrite() { return m_settings; }
    bool IsSampling() const { return m_sampling; }
    IKymarDataSink* Client() const { return m_client; }
    uint32_t ChangedInputs() const { return m_changedInputs; }
    bool UnitCapability() const { return m_unitCapability; }
    bool UnitHasDigitalInputs() const { return m_digitalInputCapable; }
    size_t UserInterfaceClientCount() const { return m_uiClients.size(); }
    void AddUserInterfaceClient(IUnknown* client);

    // Holds a lock while it lives.
    class HardwareLock {
    public:
        explicit HardwareLock(ProxyTorvel& proxy);
        ~HardwareLock();
        HardwareLock(const HardwareLock&) = delete;
        HardwareLock& operator=(const HardwareLock&) = delete;

    protected:
        ProxyTorvel& m_proxy;
        bool m_holds;
    };
    // The lock of a hardware dialog: on release the unit has no owner, so that the next user
    // puts its own settings back.
    class DialogLock {
    public:
        explicit DialogLock(ProxyTorvel& proxy);
        ~DialogLock();
        DialogLock(const DialogLock&) = delete;
        DialogLock& operator=(const DialogLock&) = delete;

    private:
        ProxyTorvel& m_proxy;
        bool m_holds;
    };
    // Stops a running run around a settings change and starts it again after.
    class SuspendSampling {
    public:
        explicit SuspendSampling(ProxyTorvel& proxy);
        ~SuspendSampling();
        SuspendSampling(const SuspendSampling&) = delete;
        SuspendSampling& operator=(const SuspendSampling&) = delete;

    private:
        ProxyTorvel& m_proxy;
    };
    bool DialogHeld() const { return m_dialogHold; }

protected:
    // The copy CreateCopy hands out; a derived proxy copies itself.
    virtual ProxyTorvel* MakeCopy() const;

private:
    void AttachHardwareInternal(DravexHardware* hardware, bool makeCurrent);
    void MakeCurrent();
    void UpdateStimulator();
    DataAcquisitionController* Controller() const { return m_hardware ? m_hardware->Controller() : nullptr; }
    void TellClientSettingsChanged();
    double ChannelInterval(int32_t channel) const;
    int32_t UnitChannelCount() const;

    Kel::COMPtr<IKymarDataSink> m_client;
    bool m_sampling = false;
    bool m_dialogHold = false;
    bool m_restartPending = false;
    DXSettings m_settings;
    Kel::COMPtr<DravexHardware> m_hardware;
    Kel::String m_statusText;
    uint32_t m_changedInputs = 0;
    std::vector<Kel::COMPtr<IUnknown>> m_uiClients;
    Kel::COMPtr<IUnknown> m_stimulatorSite;
    int32_t m_makeCurrentNesting = 0;
    bool m_notifyClient = true;
    bool m_unitCapability = false;
    bool m_digitalInputCapable = false;
    bool m_reloadDefaults = false;
    bool m_modified = false;
};
