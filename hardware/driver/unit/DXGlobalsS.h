#pragma once
// DXGlobalsS: the unit-global object of a connected recording unit. Building it sets the
// whole host model of the unit up: the message control block, the root object (which loads
// and patches the unit), the samplers, the signal path's nodes, the unit's inputs, outputs
// and channels, the front ends and pods on its IIC chain, and its optional features. Every
// operation that talks to the unit goes through its nodes or its root object.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "base/string/KelString.h"
#include "hardware/driver/iic/IICBus.h"
#include "hardware/driver/protocol/DeviceErrorText.h"
#include "hardware/driver/protocol/SMessageControlBlock.h"
#include "hardware/driver/sampling/SamplingUnit.h"
#include "hardware/driver/sampling/SignalPath.h"
#include "hardware/driver/signalpath/UnitContext.h"
#include "hardware/driver/unit/Container.h"
#include "hardware/unit/DXGlobal.h"
#include "platform/com/HResult.h"
#include "platform/com/Types.h"

class DataHandler;
class DXInChannelS;
class DXInputS;
class DXOutChannelS;
class DXOutputS;
class FilterNodes;
class FrontEnd;
class LiveData;
class Output;
class RealTimeEventManager;
class SError;
class TSplashWindow;
class TVConnection;

// The program's HRESULTs of the real-time events and the digital input stream.
namespace UnitResults {
inline constexpr HRESULT kBadEventSource = ToHResult(0xA0040000);
inline constexpr HRESULT kBadEventTarget = ToHResult(0xA0040001);
inline constexpr HRESULT kBadEventSourceBits = ToHResult(0xA0040002);
inline constexpr HRESULT kBadEntriesInUse = ToHResult(0xA0040003);
inline constexpr HRESULT kBadFirstTime = ToHResult(0xA0040004);
inline constexpr HRESULT kBadEventCount = ToHResult(0xA0040005);
inline constexpr HRESULT kBadSecondTime = ToHResult(0xA0040006);
inline constexpr HRESULT kRefusedWhileSampling = ToHResult(0xA0040007);
inline constexpr HRESULT kNoEventInfo = ToHResult(0xA0040008);
inline constexpr HRESULT kNoRealTimeEvents = ToHResult(0xA0040009);
inline constexpr HRESULT kBadThirdTime = ToHResult(0xA004000B);
inline constexpr HRESULT kBadEventLevel = ToHResult(0xA004000C);
inline constexpr HRESULT kBadEventHysteresis = ToHResult(0xA004000D);
inline constexpr HRESULT kEventNotSent = ToHResult(0xA004000E);
inline constexpr HRESULT kBadRecordSize = ToHResult(0xA004000F);
inline constexpr HRESULT kBadEntryPlaces = ToHResult(0xA0040010);
} // namespace UnitResults

// The real-time event record as the unit proxy passes it (little-endian).
struct RealTimeEventRecord {
    static constexpr size_t kSize = 112;
    static constexpr int32_t kEntryPlaces = 4;
    static constexpr int32_t kEntrySize = 16;
    static constexpr double kLongestTime = 4294.967295;
};
// The 52 bytes of the RTDigitalOutSetMessage that programs the unit's real-time events.
struct RealTimeEventBlock {
    static constexpr uint16_t kSelector = 3551;
    static constexpr size_t kSize = 52;
    std::array<uint8_t, kSize> bytes{};
};
// What the unit's limits are for checking a record.
struct RealTimeEventLimits {
    int32_t analogOutputs = 0;
    int32_t digitalOutputLines = 0;
    int32_t analogInputs = 0;
    int32_t digitalInputLines = 0;
    double firstPeriod = 0;
    double secondPeriod = 0;
};
// Checks a record in the unit's order and builds the message; S_OK or the record's error.
// startEvents runs between the size check and the target check and its error is returned.
HRESULT CheckRealTimeEventRecord(std::span<const uint8_t> record, const RealTimeEventLimits& limits,
                                 const std::function<HRESULT()>& startEvents, RealTimeEventBlock& message);

class DXGlobalsS : public DXGlobal, public SamplingUnit, public UnitContext, public ControlBlockOwner {
public:
    static constexpr int32_t kMaxInputs = 16;
    static constexpr int32_t kInChannels = 16;
    static constexpr int32_t kUnitClass = 2;
    // The front ends' and pods' chain needs this hardware revision, the front-end block 14.
    static constexpr int32_t kPodsRevision = 13;
    static constexpr int32_t kFrontEndBlockRevision = 14;
    // Where the system information record keeps the mains frequency and the hardware
    // revision (16-bit, host order once read).
    static constexpr size_t kMainsFrequencyAt = 78;
    static constexpr size_t kHardwareRevisionAt = 84;

    // Request selectors of the unit-global operations.
    static constexpr uint16_t kPodDeviceAddress = 4350;
    static constexpr uint16_t kPodDeviceAddressReply = 6025;
    static constexpr uint16_t kReadEEPROM = 4107;
    static constexpr uint16_t kEEData = 6019;
    static constexpr uint16_t kReadIICAccessCount = 4108;
    static constexpr uint16_t kGetNVFlags = 4112;
    static constexpr uint16_t kNVFlags = 6038;
    static constexpr uint16_t kGetLastIICSlot = 4113;
    static constexpr uint16_t kLastIICSlot = 6039;
    static constexpr uint16_t kGetOEMResource = 4601;
    static constexpr uint16_t kOEMResource = 6037;
    static constexpr uint16_t kGetClasses = 4100;
    static constexpr uint16_t kListOfClasses = 6001;

    // What the start-up gives the set-up besides the link: the updater that brings the
    // firmware to the program's level and the ids of the driver's message boxes.
    struct Startup {
        FirmwareUpdater* updater = nullptr; // null: the program's own
        DriverBoxIdSource boxIds = &DriverBoxId;
    };

    // The front-end scan of the set-up's "Locating add-on hardware" step: it finds the
    // front ends and pods on the unit's IIC chain and attaches them. Installed once for the
    // process; without one the chain is not scanned.
    using FrontEndScan = std::function<void(DXGlobalsS& unit)>;
    // Installs the scan; answers the one installed before.
    static FrontEndScan SetFrontEndScan(FrontEndScan scan);

    // The set-up. splash is null for a rescan. A failure of the unit throws TorvelError,
    // with nothing of the unit left allocated.
    DXGlobalsS(TVConnection& link, const Kel::String& name, TSplashWindow* splash);
    DXGlobalsS(TVConnection& link, const Kel::String& name, TSplashWindow* splash, const Startup& startup);
    // Stops sampling, writes the final IIC bytes and sets the digital outputs to 0 (errors
    // ignored), then destroys the host model in the reverse of its making.
    ~DXGlobalsS() override;
    DXGlobalsS(const DXGlobalsS&) = delete;
    DXGlobalsS& operator=(const DXGlobalsS&) = delete;

    // The data source: the live samples of a run.
    HRESULT EnumLiveSamples(int32_t channel, IEnumShortEx** out) override;
    HRESULT GetLiveTickCount(int64_t* ticks) override;

    // DXGlobal.
    int32_t GetIICSlotCount() const override;
    void ReadIICAccessCount() override;
    void SetUnitFlag(bool on) override;
    bool IsMostCompatibleUSB() const override;
    bool IsUSB2Capable() const override;
    Kel::String GetUnitName() const override;
    int32_t GetModelCode() const override { return m_modelCode; }
    int32_t GetMainsFrequency() const override;
    int32_t GetUnitClass() const override { return kUnitClass; }
    int32_t GetInputCount() const override;
    int32_t GetDigitalInputCount() const override;
    int32_t GetOutputCount() const override;
    int32_t GetDigitalOutputCount() const override;
    int32_t GetInChannelCount() const override { return kInChannels; }
    DXInput* GetInput(int32_t index) override;
    DXOutput* GetOutput(int32_t index) override;
    DXInChannel* GetInChannel(int32_t index) override;
    DXOutChannel* GetOutChannel(int32_t index) override;
    int32_t GetDigitalInputLineCount() const override;
    int32_t GetDigitalOutputLineCount() const override;
    bool IsHardwareUnit() const override { return true; }
    int32_t PrepareUnitSampling(int32_t markerChannel, HWND notifyWindow, Kel::String& errorText) override;
    int32_t StartLevelMonitoring(int32_t channel, HWND notifyWindow, Kel::String& errorText) override;
    int32_t StartSampling(int32_t markerChannel, Kel::String& errorText) override;
    bool IsSampling() const override { return SamplingFlag(); }
    void WakeSampler() override;
    void PollTrigger() override;
    bool StopUnitSampling(Kel::String& errorText) override;
    bool StopSampling() override;
    // While the front-end scan runs, the input's amplifier is read in mode 5 with the
    // coupling off, both inputs grounded and no low pass, then put back.
    bool ReadOneSample(int32_t input, int16_t& sample) override;
    bool ReadInputValue(int32_t input, double& mean, int32_t countCode, int32_t speedIndex, int32_t range) override;
    bool AnyDigitalInputSet() override;
    bool HasTriggerLine() const override;
    bool SetOutputValue(int32_t output, int32_t value) override;
    bool SetDigitalOutputs(int32_t index, int32_t value) override;
    bool GetDigitalOutputs(int32_t ignored, int32_t& value) override;
    bool ReadDigitalInputs(int32_t index, int16_t& value) override;
    bool GetDigitalInputWord(int32_t index, int16_t& value) override;
    bool GetDigitalInputValue(int32_t index, int32_t line, int32_t& value) override;
    HRESULT ReadOEMResource(int32_t type, int32_t id, int32_t* length, uint8_t* buffer) override;
    TVRingBuffer* GetInChannelRingBuffer(int32_t index) override;

    // The front-end bus, through the root object.
    bool IICWriteByte(int32_t slot, int32_t address, uint8_t value) override;
    bool IICReadByte(int32_t slot, int32_t address, uint8_t& value) override;
    bool IICWrite(int32_t slot, int32_t address, const uint8_t* bytes, int32_t count) override;
    bool IICRead(int32_t slot, int32_t address, uint8_t* buffer, int32_t count) override;
    bool SelectIICSlot(int32_t slot) override;
    void ReleaseIICSlot() override;
    uint8_t SelectedIICSlot() const { return m_iic.SelectedSlot(); }
    // The memory of a device on a slot, after the pods check. A read copies no more than the
    // buffer's length, the length the reply states and the bytes it holds.
    bool WriteIICEE(int32_t slot, int32_t address, int32_t offset, const uint8_t* bytes, int32_t length,
                    uint32_t reserved) override;
    bool ReadIICEE(int32_t slot, int32_t address, int32_t offset, uint8_t* buffer, int32_t length) override;

    // The device on an input (its active front end, else its pod) over the bus: E_POINTER for
    // a null pointer, E_INVALIDARG for an input out of range or a record under 12 bytes,
    // E_ACCESSDENIED for an input with neither; E_FAIL when the bus operation fails.
    HRESULT ReadInputDeviceInfo(int32_t input, int32_t flags, uint8_t* record) override;
    HRESULT WriteInputDevice(int32_t input, int32_t useFirst, int32_t address, int32_t count,
                             const uint8_t* buffer) override;
    HRESULT ReadInputDevice(int32_t input, int32_t useFirst, int32_t address, int32_t count, uint8_t* buffer) override;
    HRESULT WriteInputDeviceEE(int32_t input, int32_t useFirst, int32_t address, int32_t count, int32_t length,
                               const uint8_t* buffer) override;
    HRESULT ReadInputDeviceEE(int32_t input, int32_t useFirst, int32_t address, int32_t count, int32_t length,
                              uint8_t* buffer) override;

    // Real-time events.
    HRESULT HasRealTimeEvents(VARIANT_BOOL* has) override;
    HRESULT StartRealTimeEvents() override;
    HRESULT StopRealTimeEvents() override;
    HRESULT SetRealTimeEvent(const uint8_t* record, size_t size) override;
    HRESULT GetRealTimeEventInfo(uint8_t* record, size_t size) override;
    HRESULT IsRealTimeEventActive(VARIANT_BOOL* active) override;
    // The digital input stream.
    HRESULT HasDigitalInputStream(VARIANT_BOOL* has) override;
    HRESULT StartDigitalInputStream() override;
    HRESULT StopDigitalInputStream() override;
    HRESULT IsDigitalInputStreamOn(VARIANT_BOOL* on) override;

    // The unit's own options.
    int ApplyOption(const QuickSetCode& record, IQuickSetCodeSet* observer) override;
    bool GetOption(QuickSetCode& record) override;

    // 1: the mains filter; 4: an "MC68340" unit; 5: the unit's free memory could be read
    // (TorvelError 19790 when not).
    bool HasFeature(int32_t kind);
    // While sampling, the outputs run their bursts again.
    bool FireOutputBurst(int32_t output);
    // A batch of stimulator settings holds the analog outputs: what a setting would program
    // or re-arm during a run is kept and done once when the batch ends.
    void BeginStimulusBatch() override;
    void EndStimulusBatch() override;
    void SetStimulatorOn(bool on) override { m_stimulatorOn = on; }
    bool StimulatorOn() const { return m_stimulatorOn; }
    // The front ends and pods need revision 13: an older unit tells the user once.
    bool PodsUsable();
    // The error an operation leaves for the caller: stored and given as its text.
    void RecordError(const SError& error);
    void RecordError(int32_t code, int32_t detail) override;
    Kel::String ErrorText() const;
    const SErrorRecord& StoredError() const { return m_storedError; }
    // Sampling off, the nodes back to rest, the channels detached; a first output paused
    // for the run plays again.
    void ResetSignalPath();

    // What the front-end scan uses.
    bool FrontEndScanRunning() const { return m_frontEndScanRunning; }
    int32_t HardwareRevision() const;
    // The host input or output of an index; null outside the counts.
    DXInputS* InputS(int32_t index) const;
    DXOutputS* OutputS(int32_t index) const;
    // The unit owns what the scan attaches (front ends, pods); the ports point at them.
    void AdoptAddOn(std::unique_ptr<OptionsContainer> addOn);
    // A front end the destructor's final IIC write reaches at its chain position.
    void AddFrontEnd(FrontEnd* frontEnd) { m_frontEnds.push_back(frontEnd); }
    const std::vector<FrontEnd*>& FrontEnds() const { return m_frontEnds; }

    // The unit's parts.
    SMessageControlBlock& ControlBlock() const { return *m_control; }
    Container& Root() const { return *m_root; }
    SignalPath& Path() { return m_path; }
    DataHandler& Handler() const { return *m_handler; }
    LiveData& Live() const { return *m_live; }
    const std::vector<std::unique_ptr<Output>>& DigitalOutputNodes() const { return m_digitalOutputs; }
    RealTimeEventManager* EventManager() const { return m_eventManager.get(); }
    bool RealTimeEventsPending() const { return m_realTimeEventsPending; }
    // The first output played between runs and was paused for this one; it plays again
    // when the signal path is reset.
    bool RealTimeOutputPaused() const { return m_realTimeOutputPaused; }
    bool OnUsb1Link() const override { return m_usb1; }
    bool MainsFilterFeature() const { return m_hasMainsFilter; }
    bool FastLowPassFeature() const { return m_hasFastLowPass; }
    bool RealTimeEventFeature() const { return m_hasRealTimeEvents; }
    double CommunicationRate() const { return m_communicationRate; }
    double FirstEventPeriod() const { return m_periods[0]; }
    double SecondEventPeriod() const { return m_periods[1]; }
    bool SamplingStarted() const { return m_samplingStarted; }
    bool FirstPodWarningPending() const { return m_firstPodWarning; }
    uint16_t DigitalOutputsValue() const { return m_digitalOutputsValue; }
    int32_t IICAccessCount() const { return m_iicAccessCount; }

    // SamplingUnit.
    void SetSampling(bool on) override { DXGlobal::SetSampling(on); }
    HWND NotifyWindow() const override { return m_window; }
    void PostToWindow(uint32_t message, uintptr_t wParam, intptr_t lParam) override;
    bool UnitReady() const override { return m_unitReady; }
    void SetLiveBufferDuration(double seconds) override;
    bool IsConnected() const override;
    bool IndependentTiming() const override;
    double MeasuredLinkRate() const override { return m_communicationRate; }
    bool DigitalStreamOn() const override { return m_digitalStreamOn; }
    bool TriggerSource(int& source) const override;
    int32_t InChannelCount() const override { return kInChannels; }
    TVRingBuffer* InChannelRing(int32_t channel) override;
    TVRingBuffer* UnitRing() override;

    // UnitContext.
    std::string_view ProcessorName() const override;
    bool MainsFilterSupported() const override { return m_hasMainsFilter; }
    int DigitalInputCount() const override { return GetDigitalInputCount(); }
    bool GetDigitalInputWord(int index, int16_t& word) const override;
    bool StimulusMarkersSupported() const override { return m_stimulusMarkers; }
    int TriggerEffectiveSource() const override;
    bool IsRising() const override;
    double GetTriggerSpan() const override { return DXGlobal::GetTriggerSpan(); }
    int OutputCount() const override { return GetOutputCount(); }
    int InputCount() const override { return GetInputCount(); }
    Input* InputAt(int index) override;
    DigitalInput* FirstDigitalInput() override { return m_path.DigitalInputAt(0); }
    FilterMaker* Filters() override;

protected:
    void SetChannelDefaults() override;

private:
    void SetUp(TSplashWindow* splash, const Startup& startup);
    void Build(TSplashWindow* splash, const Startup& startup);
    void Configure(TSplashWindow* splash);
    void AskPodAddress(Input& node, int32_t input);
    bool ProbeClass(FourCharCode code);
    void ProbeFeatures();
    void TestRealTimeEvents();
    // While real-time events run or wait, a playing first output pauses for the run.
    void PauseRealTimeOutput();
    void Splash(TSplashWindow* splash, const char16_t* line, UINT text);
    void TearDown() noexcept;
    // The last IIC writes to every front end and pod slot, then the slot released.
    void FinalBusWrites() noexcept;
    // The slot of the device on an input; S_OK or the refusal.
    HRESULT InputDeviceSlot(int32_t input, const void* pointer, int32_t& slot);
    HRESULT OnInputDevice(int32_t input, int32_t useFirst, const void* pointer, const std::function<bool(int32_t)>& operation);

    TVConnection& m_link;
    Kel::String m_name;
    // In the order of the set-up; destroyed in reverse.
    std::unique_ptr<SMessageControlBlock> m_control;
    std::unique_ptr<Container> m_root;
    IICBus m_iic{[this](IICMessage& message) { return m_root->IICTransaction(message); }, [this] { return PodsUsable(); }};
    SignalPath m_path;
    std::vector<std::unique_ptr<Output>> m_digitalOutputs;
    std::unique_ptr<RealTimeEventManager> m_eventManager;
    bool m_realTimeEventsPending = false;
    bool m_realTimeOutputPaused = false;
    bool m_usb1 = false;
    std::unique_ptr<FilterNodes> m_filters;
    std::unique_ptr<DataHandler> m_handler;
    std::unique_ptr<LiveData> m_live;
    bool m_firstPodWarning = true;
    bool m_unitReady = false;
    bool m_digitalStreamOn = false;
    bool m_stimulusMarkers = false;
    bool m_samplingStarted = false;
    bool m_frontEndScanRunning = false;
    SErrorRecord m_storedError;
    int32_t m_modelCode = 0;
    uint16_t m_digitalOutputsValue = 0;
    bool m_hasMainsFilter = false;
    bool m_hasFastLowPass = false;
    bool m_hasRealTimeEvents = false;
    bool m_stimulatorOn = false;
    int32_t m_stimulusBatches = 0;
    double m_communicationRate = -1;
    std::array<double, 2> m_periods{};
    mutable int32_t m_iicSlotCount = 0;
    int32_t m_iicAccessCount = 0;
    int16_t m_lastProbeError = 0;
    HWND m_window = nullptr;
    DriverBoxIdSource m_boxIds = &DriverBoxId;
    std::vector<std::unique_ptr<DXInputS>> m_inputs;
    std::vector<std::unique_ptr<DXOutputS>> m_outputs;
    std::vector<std::unique_ptr<DXInChannelS>> m_inChannels;
    std::vector<std::unique_ptr<DXOutChannelS>> m_outChannels;
    std::vector<std::unique_ptr<OptionsContainer>> m_addOns;
    std::vector<FrontEnd*> m_frontEnds;
};
