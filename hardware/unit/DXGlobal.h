#pragma once
// The unit interface as the front ends and pods see it: the unit-global object with its
// counts, ports and front-end bus, and the faces of its inputs and outputs. The driver
// implements these classes; nothing else of it is visible here.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/string/KelString.h"
#include "base/text/WideStream.h"
#include "base/time/TimeDate.h"
#include "framework/interfaces/IKymarDataSource.h"
#include "hardware/unit/NoDeleteUnknown.h"
#include "hardware/unit/OptionsContainer.h"
#include "platform/com/HResult.h"
#include "platform/com/Types.h"

struct HWND__;
using HWND = HWND__*;

class DXGlobal;
class DXInChannel;
class DXOutChannel;
class FrontEnd;
class Pod;
class TriggerCallback;
class TVConnection;
class TVHardwareDescriptor;
class TVRingBuffer;
class TDialog;
class TWindow;
struct InputDialogContext;
class ZXMLElement;
class QuickSetCodes;

// An input or output of the unit, as an option holder. Options offered to a port go to its
// active front end first, then to its pod, then to the port itself, unless they carry
// AmpOnly (a front end handing a record back to its port).
class DXHardware : public OptionsContainer {
public:
    // The size of the peripheral record; bytes 8 to 11 identify an attached front end.
    static constexpr size_t kPeripheralInfoSize = 12;

    DXHardware() = default;
    DXHardware(DXGlobal* unit, int32_t index, const Kel::String& name) : m_unit(unit), m_name(name), m_index(index) {}

    // The knee in hertz (-1 off) of an older filter code's value; beyond is set for a value
    // past the end of its table.
    static double RemovedLowPassKnee(int64_t value, bool& beyond);
    static double HighPassKnee(int64_t value, bool& beyond);
    // Single ampersands dropped, each double one kept.
    static Kel::String WithoutAccelerators(const Kel::String& text);

    // The descriptor lookups: the active front end's, else the pod's, else the port's own.
    bool DescribeCodeHook(ZXMLElement* element, const QuickSetCode& record, const QuickSetCodes& set,
                          const QuickSetCodes* other) const override;
    const OptionLabelList* FindOption(int32_t code) const override;
    OptionEntry FindOptionEntry(int32_t code) const override;
    // Timed into the unit's record. The older filter codes become knees (a value past its
    // table turns the filter off and answers 3); every other record goes to the front end,
    // then the pod; 0 when neither takes it.
    int ApplyOption(const QuickSetCode& record, IQuickSetCodeSet* observer) override;
    // The front end, then the pod; SelectFrontEnd is the port's own answer.
    bool GetOption(QuickSetCode& record) override;
    bool WriteOptionDescriptors(ZXMLElement* element, const QuickSetCodes& set,
                                const QuickSetCodes* other) const override;
    // The add-on that conditions the port's signal, as an option holder; null without one.
    virtual OptionsContainer* GetConditioner() = 0;

    // Limits of the option of the record's code, written into the record: the front end's
    // answer, else the pod's. A record for the port alone (AmpOnly) is not answered here.
    virtual bool GetOptionMaximum(QuickSetCode& record);
    virtual bool GetOptionStep(QuickSetCode& record);
    virtual bool GetOptionMinimum(QuickSetCode& record);
    // The front end's answer when true; else the pod's; else only kind 0 with a pod.
    virtual bool HasCapability(int32_t id);
    // Resets the amplifier state of an input before the front ends are searched for.
    virtual void ResetInput(int32_t flag) = 0;
    // The attached front end, or null.
    virtual FrontEnd* GetFrontEnd() { return ActiveFrontEnd(); }
    virtual Kel::String GetDescription() { return GetName(); }
    // 1 without a front end, else the front end's answer with its message in text.
    virtual int PrepareFrontEnd(Kel::String& text) = 0;
    virtual bool FinishFrontEnd() = 0;
    // Raw counts (low 16 bits used) that the input subtracts in hardware.
    virtual void SetZeroOffset(int32_t rawCounts) = 0;
    virtual void StartZeroing(HWND notifyWindow) = 0;
    virtual void StopZeroing() = 0;
    // Fills a record of at least kPeripheralInfoSize bytes; E_INVALIDARG when it is smaller.
    virtual HRESULT GetPeripheralInfo(uint8_t* record, size_t size) = 0;

    // What pods ask of their input.
    virtual bool IsReady() = 0;
    // The front end's name, else the pod's, else the default name.
    virtual Kel::String GetName();
    virtual void BuildOptionLists() {}
    virtual void RefreshOptions() = 0;
    virtual Kel::String GetFrontEndName() = 0;
    virtual void SetFrontEndName(const Kel::String& name) = 0;

    virtual void RefreshFromUnit(int32_t flag) { (void)flag; }
    // The front end or the pod wants the user's attention.
    virtual bool NeedsAttention();
    virtual void SetInUse(bool inUse) { m_inUse = inUse; }
    // The front end's, else the pod's, else the default menu text; without keepAmpersands
    // every single "&" goes and each "&&" stays.
    virtual Kel::String GetDisplayName(bool keepAmpersands);
    virtual Kel::String GetDefaultName() { return m_name; }
    virtual Kel::String GetDefaultMenuText() { return m_name; }
    virtual bool IsOwnInput() { return true; }
    // The front end's units; else the units of the PhysicalGainIndex the front end, the pod
    // or the port answers.
    virtual bool GetUnitsText(Kel::String& units);
    // The yes/no questions of an add-on: true when the front end or the pod says so. Whether
    // the signal can be zeroed or its baseline restored, whether a setting changed on the
    // add-on itself (polled at idle), and the add-on's auxiliary flag.
    virtual bool CanZero();
    virtual bool CanRestoreBaseline();
    virtual bool HasPendingChange();
    virtual bool GetAuxiliaryFlag();
    // The front end prepares; its answer when not 1. The pod of an input takes part too.
    virtual int PrepareForSampling(Kel::String& errorText);
    virtual bool StopSampling();

    // The front ends as the scan attaches them: 0 the first, 1 the second; null clears.
    // Templated so that this layer needs nothing of a front end but its option face.
    template <class Model>
    void SetFrontEnd(int which, Model* frontEnd)
    {
        m_frontEnds[which ? 1 : 0] = frontEnd;
        m_frontEndOptions[which ? 1 : 0] = frontEnd;
    }
    FrontEnd* FrontEndAt(int which) const { return m_frontEnds[which ? 1 : 0]; }
    // Which front end the port speaks through; the choice stays.
    void UseSecondFrontEnd(bool second) { m_useSecondFrontEnd = second; }
    bool UsesSecondFrontEnd() const { return m_useSecondFrontEnd; }
    FrontEnd* ActiveFrontEnd() const { return m_frontEnds[m_useSecondFrontEnd ? 1 : 0]; }
    void SetPod(Pod* pod) { m_pod = pod; }
    Pod* GetPod() const { return m_pod; }
    void SetHasPod(bool hasPod) { m_hasPod = hasPod; }
    bool HasPod() const { return m_hasPod; }
    bool InUse() const { return m_inUse; }
    DXGlobal* Owner() const { return m_unit; }
    int32_t Index() const { return m_index; }

protected:
    // The active front end as an option holder; null without one.
    OptionsContainer* FrontEndOptions() const { return m_frontEndOptions[m_useSecondFrontEnd ? 1 : 0]; }
    // Records for the amplifier alone skip the front end and the pod.
    int ApplyToAddOns(const QuickSetCode& record, IQuickSetCodeSet* observer);

    DXGlobal* m_unit = nullptr;
    Kel::String m_name;
    std::array<FrontEnd*, 2> m_frontEnds{};
    Pod* m_pod = nullptr;
    int32_t m_index = 0;
    bool m_useSecondFrontEnd = false;
    bool m_inUse = false;
    bool m_hasPod = false;

private:
    std::array<OptionsContainer*, 2> m_frontEndOptions{};
};

class DXInput : public DXHardware {
public:
    using DXHardware::DXHardware;

    // Writes the records the input could apply (not AmpOnly) into recorder through
    // SetIfDefault: codes 9, 8, 10, 6, 46, 4, 82 and 72 in that order.
    virtual void SetDefaults(IQuickSetCodeSet* recorder) = 0;
    // The active front end's settings dialog, else the present pod's, else the standard
    // input amplifier dialog; null when none opens.
    virtual TDialog* OpenSettingsDialog(TWindow* parent, InputDialogContext* context);
    // The active front end's answer, else the pod's; false without either.
    virtual bool GetPodStatus();
    // The active front end, else the pod.
    OptionsContainer* GetConditioner() override;
};

class DXOutput : public DXHardware {
public:
    using DXHardware::DXHardware;

    // True when the active front end accepts the choice.
    virtual bool SelectOutput(int32_t first, int32_t second)
    {
        (void)first;
        (void)second;
        return false;
    }
    // The output's own defaults; outputs take them without a recorder.
    virtual void SetDefaults(IQuickSetCodeSet* recorder) { (void)recorder; }
    // An output's signal is not conditioned by an add-on.
    OptionsContainer* GetConditioner() override { return nullptr; }
    // Seconds between two output samples.
    virtual double GetSampleInterval() = 0;
    // Whether the stimulator drives this output now.
    virtual void SetEnabled(bool on) { (void)on; }
    // The units of the output's levels; false when the output does not describe them.
    bool GetUnitsText(Kel::String& units) override
    {
        (void)units;
        return false;
    }
    // The output's full-scale ends in its units; false when it reports none.
    virtual bool GetOutputMaximum(double& value)
    {
        (void)value;
        return false;
    }
    virtual bool GetOutputMinimum(double& value)
    {
        (void)value;
        return false;
    }
};

// The unit as one object; its own options are the unit-wide ones (such as GetDoesFEBlock
// and GetDoesStimSwitch).
// Its table of virtual operations is in the order the unit proxy, the document and the
// acquisition window rely on: the sampling data source first, then the unit's own, ending
// with the input devices' bus access; what the program added later follows it.
class DXGlobal : public NoDeleteUnknownImp1<IKymarDataSource>, public OptionsContainer {
public:
    // The most input channels a unit has.
    static constexpr int32_t kMaxInChannels = 16;
    // The EEPROM of a pod answers at this device address.
    static constexpr int32_t kPodMemoryAddress = 160;
    // The single-byte bus operations refuse this device address.
    static constexpr int32_t kRefusedByteAddress = 0xA0;

    // The unit's name is given by the derived class; the per-user choice to show computed
    // inputs is read once here.
    explicit DXGlobal(const Kel::String& name = Kel::String());

    // The live samples of a run are offered by the sampling side; until then none.
    HRESULT EnumLiveSamples(int32_t channel, IEnumShortEx** out) override;
    // A unit has no float channels.
    HRESULT EnumLiveFloatSamples(int32_t channel, IEnumFloatEx** out) override;
    HRESULT GetLiveTickCount(int64_t* ticks) override;
    ~DXGlobal() override = default;

    virtual int32_t GetIICSlotCount() const { return kIICSlotCount; }
    virtual void ReadIICAccessCount() {}
    // Every input takes its defaults with the recorder, every output without one, then every
    // channel; answers the output-channel count.
    virtual int32_t SetDefaults(IQuickSetCodeSet* recorder);
    // The start-up scan's USB compatibility choice (true: the most compatible mode).
    virtual void SetUnitFlag(bool) {}
    virtual bool IsMostCompatibleUSB() const { return false; }
    virtual bool IsUSB2Capable() const { return false; }
    // The unit's part of the configuration report: its link or name, its counts and mains
    // frequency; a unit with more to tell extends it.
    virtual void WriteConfigurationReport(Kel::WOStream& stream, bool verbose);
    virtual Kel::String GetUnitName() const = 0;
    virtual int32_t GetModelCode() const = 0;
    // Hz; 0 when not determined.
    virtual int32_t GetMainsFrequency() const = 0;
    virtual int32_t GetUnitClass() const = 0;
    virtual int32_t GetInputCount() const = 0;
    virtual int32_t GetDigitalInputCount() const = 0;
    virtual int32_t GetOutputCount() const = 0;
    virtual int32_t GetDigitalOutputCount() const = 0;
    virtual int32_t GetInChannelCount() const = 0;
    // The input count, doubled up to 7 inputs, at most the input-channel count; 0 gives 8.
    virtual int32_t GetDefaultChannelCount() const
    {
        int32_t count = GetInputCount();
        if (count <= 7)
            count *= 2;
        if (count > GetInChannelCount())
            count = GetInChannelCount();
        return count == 0 ? 8 : count;
    }
    // Null outside 0 to count - 1.
    virtual DXInput* GetInput(int32_t index) = 0;
    virtual DXOutput* GetOutput(int32_t index) = 0;
    virtual const DXInput* GetInput(int32_t index) const { return const_cast<DXGlobal*>(this)->GetInput(index); }
    virtual const DXOutput* GetOutput(int32_t index) const { return const_cast<DXGlobal*>(this)->GetOutput(index); }
    virtual DXInChannel* GetInChannel(int32_t index) = 0;
    // Bounded by the output count.
    virtual DXOutChannel* GetOutChannel(int32_t index) = 0;
    virtual const DXInChannel* GetInChannel(int32_t index) const
    {
        return const_cast<DXGlobal*>(this)->GetInChannel(index);
    }
    virtual const DXOutChannel* GetOutChannel(int32_t index) const
    {
        return const_cast<DXGlobal*>(this)->GetOutChannel(index);
    }
    virtual int32_t GetDigitalInputLineCount() const = 0;
    virtual int32_t GetDigitalOutputLineCount() const = 0;
    virtual bool IsHardwareUnit() const = 0;
    // Asks every input and output to prepare; the first answer other than 1 stops it and
    // comes back with its message.
    virtual int32_t PrepareUnitSampling(int32_t markerChannel, HWND notifyWindow, Kel::String& errorText) = 0;
    virtual int32_t StartLevelMonitoring(int32_t channel, HWND notifyWindow, Kel::String& errorText) = 0;
    virtual int32_t StartSampling(int32_t markerChannel, Kel::String& errorText) = 0;
    virtual bool IsSampling() const { return m_sampling; }
    virtual void WakeSampler() {}
    virtual bool StopUnitSampling(Kel::String& errorText) = 0;
    // Stopping a run belongs to the sampling side; until then nothing stops.
    virtual bool StopSampling() { return false; }
    // One raw sample of an input.
    virtual bool ReadOneSample(int32_t input, int16_t& sample) = 0;
    // The mean in raw counts of countCode x 128 samples (at most 16000) of an input alone at
    // the rate of speedIndex, after applying range unless it is -1; false on any unit error.
    virtual bool ReadInputValue(int32_t input, double& mean, int32_t countCode, int32_t speedIndex,
                                int32_t range) = 0;
    virtual bool AnyDigitalInputSet() = 0;
    virtual bool HasTriggerLine() const = 0;
    // Sets an output's DAC level at once.
    virtual bool SetOutputValue(int32_t output, int32_t value) = 0;
    virtual bool SetDigitalOutputs(int32_t index, int32_t value) = 0;
    virtual bool GetDigitalOutputs(int32_t ignored, int32_t& value) = 0;
    virtual bool ReadDigitalInputs(int32_t index, int16_t& value) = 0;
    virtual bool GetDigitalInputWord(int32_t index, int16_t& value) = 0;
    virtual bool GetDigitalInputValue(int32_t index, int32_t line, int32_t& value) = 0;

    // The front-end bus: a chain position (slot) is selected before its devices are reached
    // and stays selected until another is.
    virtual bool IICWriteByte(int32_t slot, int32_t address, uint8_t value) = 0;
    virtual bool IICReadByte(int32_t slot, int32_t address, uint8_t& value) = 0;
    // False when the unit cannot block bus transfers; count is taken modulo 256.
    virtual bool IICWrite(int32_t slot, int32_t address, const uint8_t* bytes, int32_t count) = 0;
    virtual bool IICRead(int32_t slot, int32_t address, uint8_t* buffer, int32_t count) = 0;
    // Writes length bytes from offset on into the memory at a device address of the slot;
    // callers pass 0 for the last value.
    virtual bool WriteIICEE(int32_t slot, int32_t address, int32_t offset, const uint8_t* bytes, int32_t length,
                            uint32_t reserved) = 0;
    // Reads length bytes from offset on in the memory at a device address of the slot.
    virtual bool ReadIICEE(int32_t slot, int32_t address, int32_t offset, uint8_t* buffer, int32_t length) = 0;
    // True at once when the slot is the selected one, else when a device answers there.
    virtual bool SelectIICSlot(int32_t slot) = 0;
    // Deselects the selected slot; nothing when none is.
    virtual void ReleaseIICSlot() = 0;
    // A unit without resources of its own answers E_NOINTERFACE with length 0.
    virtual HRESULT ReadOEMResource(int32_t type, int32_t id, int32_t* length, uint8_t* buffer);

    // The real-time events and the digital input stream; a unit without them refuses.
    virtual HRESULT HasRealTimeEvents(VARIANT_BOOL* has);
    virtual HRESULT StartRealTimeEvents() { return E_NOTIMPL; }
    virtual HRESULT StopRealTimeEvents() { return E_NOTIMPL; }
    virtual HRESULT SetRealTimeEvent(const uint8_t* record, size_t size);
    virtual HRESULT GetRealTimeEventInfo(uint8_t* record, size_t size);
    virtual HRESULT IsRealTimeEventActive(VARIANT_BOOL* active);
    virtual HRESULT HasDigitalInputStream(VARIANT_BOOL* has);
    virtual HRESULT StartDigitalInputStream() { return E_NOTIMPL; }
    virtual HRESULT StopDigitalInputStream() { return E_NOTIMPL; }
    virtual HRESULT IsDigitalInputStreamOn(VARIANT_BOOL* on);
    // The device (front end, else pod) on an input, over the front-end bus.
    virtual HRESULT ReadInputDeviceInfo(int32_t input, int32_t flags, uint8_t* record);
    virtual HRESULT WriteInputDevice(int32_t input, int32_t useFirst, int32_t address, int32_t count,
                                     const uint8_t* buffer);
    virtual HRESULT ReadInputDevice(int32_t input, int32_t useFirst, int32_t address, int32_t count, uint8_t* buffer);
    virtual HRESULT WriteInputDeviceEE(int32_t input, int32_t useFirst, int32_t address, int32_t count, int32_t length,
                                       const uint8_t* buffer);
    virtual HRESULT ReadInputDeviceEE(int32_t input, int32_t useFirst, int32_t address, int32_t count, int32_t length,
                                      uint8_t* buffer);

    // What the program asks of a unit beyond that table.

    // The trigger follows the samples taken so far and the unit posts what changed; nothing
    // without a sampling side.
    virtual void PollTrigger() {}
    // The date and time at which the record now beginning starts.
    virtual TimeDate GetRecordStartInfo() const
    {
        TimeDate now;
        now.SetToNow();
        return now;
    }

    // Every input, output and channel back to the unit's own state before a set of settings
    // is applied.
    virtual void ResetInputsOutputsChannels() {}

    // The stimulus control: the settings the stimulator sends to an output come in batches,
    // and the unit is told whether the stimulator output is on. A unit without a stimulus
    // switch needs neither.
    virtual void BeginStimulusBatch() {}
    virtual void EndStimulusBatch() {}
    virtual void SetStimulatorOn(bool on) { (void)on; }

    // The ring buffer (first 1,024 samples) the sampling fills for an input channel; null
    // for an index that is not a channel, and for a unit without live samples.
    virtual TVRingBuffer* GetInChannelRingBuffer(int32_t index)
    {
        (void)index;
        return nullptr;
    }

    // The option holder of an input channel, which describes a channel's set-up in the
    // settings tree; null when the unit gives none.
    virtual const OptionsContainer* GetInChannelOptions(int32_t index) const
    {
        (void)index;
        return nullptr;
    }

    // The link the unit talks over, owned by the unit; null for a unit without one.
    virtual TVConnection* GetConnection() const { return nullptr; }
    // The link's own description, when the unit has a link.
    virtual bool GetLinkDescription(Kel::String& text) const
    {
        (void)text;
        return false;
    }
    // The bus accesses the unit counted, as ReadIICAccessCount read them last.
    virtual int32_t GetIICAccessCount() const { return 0; }
    // The front ends in the order they were found; by default those attached to the inputs,
    // then those attached to the outputs.
    virtual int32_t GetFoundFrontEndCount();
    virtual FrontEnd* GetFoundFrontEnd(int32_t index);
    // The unit's pod inputs, and how many of them a pod expander added.
    virtual int32_t GetPodInputCount() const { return 0; }
    virtual int32_t GetExpanderPodInputCount() const { return 0; }
    // The pods in the order found, present or not.
    virtual int32_t GetPodCount() const { return 0; }
    virtual bool IsPodPresent(int32_t index) const
    {
        (void)index;
        return false;
    }
    // A pod on an input first re-reads its state from the unit; then it describes itself.
    virtual void WritePodDescription(int32_t index, Kel::WOStream& stream, bool verbose)
    {
        (void)index;
        (void)stream;
        (void)verbose;
    }
    // The version text of the pod configuration file.
    virtual Kel::String GetPodConfigurationVersion() const { return Kel::String(); }
    // The "Pods" and "Front-ends" sections of the report (written by the driver).
    void WritePodReport(Kel::WOStream& stream, bool verbose);
    void WriteFrontEndReport(Kel::WOStream& stream, bool verbose);
    // A hardware descriptor of this unit, bound to it, with no reference yet (made by the
    // driver).
    TVHardwareDescriptor* CreateDescriptor();

    // The unit's options go under a "GlobalSettings" node of their own.
    bool WriteOptionDescriptors(ZXMLElement* element, const QuickSetCodes& set,
                                const QuickSetCodes* other) const override;

    // The unit-wide state the acquisition and the set-up keep. What reads the channels or
    // the acquisition's trigger (the live buffers, the trigger and the sweeps) is defined with
    // the driver's model.
    static constexpr int32_t kIICSlotCount = 16;
    static constexpr int32_t kMaxOutputs = 16;
    static constexpr int16_t kDefaultDigitalTriggerMask = 0x4000;
    // Where the sizing of the live buffers learns the machine's physical memory, in bytes.
    using PhysicalMemorySource = uint64_t (*)();

    // The name the unit was given at construction.
    const Kel::String& GivenName() const { return m_unitName; }
    // The per-user choice to keep computed inputs, read at construction.
    bool ShowsComputedInputs() const { return m_showComputedInputs; }
    // The option applications of the inputs and outputs: total and longest seconds, count.
    struct OptionTiming {
        double total = 0;
        int32_t count = 0;
        double longest = 0;
    };
    void AddOptionTiming(double seconds);
    const OptionTiming& GetOptionTiming() const { return m_optionTiming; }
    // The slots the front-end scan probed; raised, never lowered.
    void RaiseHighestSlotScanned(int32_t slots);
    int32_t HighestSlotScanned() const { return m_highestSlotScanned; }
    // When sampling last turned on; the trigger moves it on by its position in ticks (a
    // trigger before the start gives time 0).
    const TimeDate& SamplingStartTime() const { return m_samplingStart; }
    void GetTriggerTime(TimeDate& time) const;

    // The acquisition's trigger; not owned, null allowed.
    void SetTrigger(TriggerCallback* trigger);
    TriggerCallback* GetTrigger() const { return m_trigger; }
    // Samples per second over the recording input channels; the tick period follows the
    // fastest of them.
    double GetTotalSampleRate();
    double GetTickPeriod() const { return m_tickPeriod; }
    // Seconds the live buffers hold: a sixteenth of physical memory, at most maxSeconds,
    // 128,000 to 20,480,000 samples in all, never below 2 s.
    double SizeLiveBuffers(double maxSeconds);
    double GetLiveBufferDuration() const { return m_liveBufferSeconds; }
    static void SetPhysicalMemorySource(PhysicalMemorySource source);
    void SetSampling(bool on);
    bool SamplingFlag() const { return m_sampling; }
    // True for the first caller only.
    bool TryClaim();
    void MarkInputChannel(int32_t index, bool recording);
    void MarkOutput(int32_t index, bool takesPart);
    int32_t EnabledInputCount() const { return m_enabledInputs; }
    int32_t EnabledOutputCount() const { return m_enabledOutputs; }
    void SetDigitalTriggerMask(int16_t mask);
    int16_t DigitalTriggerMask() const { return m_digitalTriggerMask; }
    // The trigger's positions; 0 (the end 1e300) without a trigger.
    double GetTriggerPosition() const;
    double GetTriggerStartPosition() const;
    double GetTriggerEndPosition() const;
    // Seconds: 0 without a trigger or for a trigger on source 1, else its delay and period.
    double GetTriggerSpan() const;
    int32_t GetSweepCount() const;
    int32_t GetCurrentSweep() const;
    bool HasSweepsLeft() const;
    void StartSweepCount();
    // A recorded sweep is counted off.
    void CountRecordedSweep();
    double GetPreTriggerSeconds() const;
    // Slots of the front-end bus to the input whose pod answers there (-1: none). The
    // answer is the change of the count of pod addresses, or whether an input is set when
    // the entry kept its kind.
    int32_t SetPodAddress(int32_t slot, int32_t input);
    // The table of GetIICSlotCount entries of -1 when it is empty; its length.
    int32_t EnsurePodTable();
    int32_t PodAddressCount() const { return m_podAddressCount; }
    const std::vector<int32_t>& PodAddresses() const { return m_podAddresses; }

protected:
    // The channels take their defaults (by the driver, which knows them).
    virtual void SetChannelDefaults() {}

private:
    Kel::String m_unitName;
    int32_t m_highestSlotScanned = 0;
    bool m_showComputedInputs = true;
    OptionTiming m_optionTiming;
    TimeDate m_samplingStart;
    TriggerCallback* m_trigger = nullptr;
    double m_tickPeriod = 0;
    double m_liveBufferSeconds = 0;
    int32_t m_enabledInputs = 0;
    int32_t m_enabledOutputs = 0;
    std::vector<int32_t> m_podAddresses;
    int32_t m_podAddressCount = 0;
    // Set and cleared by the sampling thread as well as the user-interface thread.
    std::atomic<bool> m_sampling{false};
    bool m_claimed = false;
    int32_t m_sweepsLeft = 0;
    bool m_sweepToCount = false;
    int16_t m_digitalTriggerMask = kDefaultDigitalTriggerMask;
    std::array<uint8_t, kMaxInChannels> m_channelFlags{};
    std::array<uint8_t, kMaxOutputs> m_outputFlags{};
};
