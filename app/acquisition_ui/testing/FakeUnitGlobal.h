#pragma once
// A unit-global object for the tests of the unit proxies: inputs, outputs and channels that
// answer option records from a table the test fills, and one log of every call the unit
// takes, in order, so that a test sees which settings reached the unit and when.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/containers/SmartPtr.h"
#include "hardware/driver/model/DXChannel.h"
#include "app/acquisition_ui/proxy/ProxyDXGlobal.h"
#include "hardware/unit/DXGlobal.h"

namespace acquisition_testing {

class FakeUnitGlobal;

// How a port or channel answers the records of one code.
struct OptionAnswer {
    int result = OptionsContainer::kApplied;
    // What GetOption then gives; a record of code 0 when the unit gives none back.
    std::optional<QuickSetCode> readBack;
};

// One call the unit took: where ("unit", "input", "output", "channel", "outchannel"), the
// index there, what ("apply", "reset", "start", "stop", "recording", "inuse", "defaults"),
// the record applied and the answer.
struct UnitCall {
    std::string where;
    int32_t index = -1;
    std::string what;
    QuickSetCode record;
    int answer = 0;
};

// What the ports and channels share: the table of answers and the values they hold.
struct OptionTable {
    std::map<int32_t, OptionAnswer> answers;
    std::map<int32_t, QuickSetCode> values;

    int Apply(FakeUnitGlobal& unit, const char* where, int32_t index, const QuickSetCode& record);
    bool Get(QuickSetCode& record) const;
};

template <typename Face>
class FakePort : public Face {
public:
    FakePort(FakeUnitGlobal& unit, const char* where, int32_t index) : m_unit(unit), m_where(where), m_index(index) {}

    int ApplyOption(const QuickSetCode& record, IQuickSetCodeSet*) override
    {
        return options.Apply(m_unit, m_where, m_index, record);
    }
    bool GetOption(QuickSetCode& record) override { return options.Get(record); }
    bool GetOptionMaximum(QuickSetCode&) override { return false; }
    bool GetOptionStep(QuickSetCode&) override { return false; }
    bool GetOptionMinimum(QuickSetCode&) override { return false; }
    bool HasCapability(int32_t) override { return false; }
    void ResetInput(int32_t) override {}
    FrontEnd* GetFrontEnd() override { return frontEnd; }
    Kel::String GetDescription() override { return Kel::String(); }
    int PrepareFrontEnd(Kel::String&) override { return 1; }
    bool FinishFrontEnd() override { return true; }
    void SetZeroOffset(int32_t) override {}
    void StartZeroing(HWND) override {}
    void StopZeroing() override {}
    HRESULT GetPeripheralInfo(uint8_t*, size_t) override { return E_NOTIMPL; }
    bool HasPendingChange() override;
    bool IsReady() override { return true; }
    Kel::String GetName() override { return Kel::String(); }
    void BuildOptionLists() override {}
    void RefreshOptions() override {}
    Kel::String GetFrontEndName() override { return Kel::String(); }
    void SetFrontEndName(const Kel::String&) override {}

    OptionTable options;
    FrontEnd* frontEnd = nullptr;
    bool pendingChange = false;
    // The poll of this port fails with a device error.
    bool failPoll = false;

protected:
    FakeUnitGlobal& m_unit;
    const char* m_where;
    int32_t m_index;
};

class FakeInput final : public FakePort<DXInput> {
public:
    using FakePort::FakePort;
    void SetDefaults(IQuickSetCodeSet* recorder) override;
    void SetInUse(bool inUse) override;
    // The records SetDefaults gives.
    std::vector<QuickSetCode> defaults;
    bool inUse = false;
};

class FakeOutput final : public FakePort<DXOutput> {
public:
    using FakePort::FakePort;
    double GetSampleInterval() override { return 0.001; }
};

class FakeInChannel final : public DXInChannel {
public:
    FakeInChannel(FakeUnitGlobal& unit, int32_t index);

    int ApplyOption(const QuickSetCode& record, IQuickSetCodeSet* observer) override;
    bool GetOption(QuickSetCode& record) override { return options.Get(record); }
    void SetRecording(bool recording) override;
    const BaseUnitsScaleInfo& GetDefaultUnits() const override { return units; }
    bool HasFrontEndUnits() const override { return frontEndUnits.has_value(); }
    bool GetFrontEndUnits(BaseUnitsScaleInfo& out) const override
    {
        if (frontEndUnits)
            out = *frontEndUnits;
        return frontEndUnits.has_value();
    }

    OptionTable options;
    BaseUnitsScaleInfo units;
    std::optional<BaseUnitsScaleInfo> frontEndUnits;

private:
    FakeUnitGlobal& m_fake;
};

class FakeUnitGlobal final : public RefusingUnitGlobal {
public:
    // A hardware unit of that many inputs and outputs with one input channel per input.
    FakeUnitGlobal(int32_t inputs, int32_t outputs, const Kel::String& name = u"Fake unit",
                   int32_t channels = -1);
    ~FakeUnitGlobal() override;

    int ApplyOption(const QuickSetCode& record, IQuickSetCodeSet* observer) override;
    bool GetOption(QuickSetCode& record) override { return options.Get(record); }

    Kel::String GetUnitName() const override { return m_name; }
    int32_t GetModelCode() const override { return 0; }
    int32_t GetMainsFrequency() const override { return 50; }
    int32_t GetUnitClass() const override { return 2; }
    int32_t GetInputCount() const override { return static_cast<int32_t>(inputs.size()); }
    int32_t GetDigitalInputCount() const override { return digitalInputs; }
    int32_t GetOutputCount() const override { return static_cast<int32_t>(outputs.size()); }
    int32_t GetDigitalOutputCount() const override { return digitalOutputs; }
    int32_t GetInChannelCount() const override { return static_cast<int32_t>(channels.size()); }
    DXInput* GetInput(int32_t index) override;
    DXOutput* GetOutput(int32_t index) override;
    DXInChannel* GetInChannel(int32_t index) override;
    DXOutChannel* GetOutChannel(int32_t index) override;
    bool IsHardwareUnit() const override { return true; }
    int32_t PrepareUnitSampling(int32_t markerChannel, HWND notifyWindow, Kel::String& errorText) override;
    int32_t StartLevelMonitoring(int32_t, HWND, Kel::String&) override { return 1; }
    int32_t StartSampling(int32_t markerChannel, Kel::String& errorText) override;
    bool StopSampling() override;
    bool StopUnitSampling(Kel::String&) override;
    void WakeSampler() override { ++wakes; }
    void PollTrigger() override;
    HRESULT EnumLiveSamples(int32_t channel, IEnumShortEx** out) override;
    HRESULT GetLiveTickCount(int64_t* ticks) override;
    bool HasTriggerLine() const override { return triggerLine; }
    bool SetOutputValue(int32_t, int32_t) override { return true; }
    bool SetDigitalOutputs(int32_t, int32_t) override { return true; }
    void ResetInputsOutputsChannels() override;

    // Every call in order, and the records applied at a place (all places for an empty where).
    std::vector<UnitCall> log;
    std::vector<QuickSetCode> Applied(const std::string& where = std::string(), int32_t index = -1) const;
    size_t CountOf(const std::string& what) const;
    void Record(const char* where, int32_t index, const char* what, const QuickSetCode& record = QuickSetCode(),
                int answer = 0);

    OptionTable options;
    std::vector<std::unique_ptr<FakeInput>> inputs;
    std::vector<std::unique_ptr<FakeOutput>> outputs;
    std::vector<std::unique_ptr<FakeInChannel>> channels;
    std::vector<std::unique_ptr<DXOutChannel>> outChannels;
    int32_t digitalInputs = 0;
    int32_t digitalOutputs = 0;
    bool triggerLine = true;
    // The answer of the preparation of a run, its text, and the window it was given.
    int32_t prepareAnswer = 1;
    Kel::String prepareFailure;
    HWND notifyWindow = nullptr;
    // The ticks the unit has ready (read by any thread), unless a reader of them is given;
    // the live samples, when a source of them is given.
    std::atomic<int64_t> liveTicks{0};
    std::function<int64_t()> readTicks;
    Kel::COMPtr<IKymarDataSource> liveSource;
    // Called at every poll of the trigger.
    std::function<void()> onPoll;
    int polls = 0;
    int wakes = 0;
    // The start answer and its text.
    int32_t startAnswer = 1;
    Kel::String startFailure;
    // The serial number the tests' unit table reports.
    Kel::String serial = u"S-0001";
    bool logging = true;

private:
    Kel::String m_name;
};

} // namespace acquisition_testing

#include "app/acquisition_ui/proxy/UnitTable.h"

namespace acquisition_testing {

// A unit table over units (not owned), fake ones or the driver's: the descriptor of a unit
// is its serial number, a fake unit's own or that of the driver unit's link.
class FakeUnitTable final : public UnitTable {
public:
    FakeUnitTable();
    ~FakeUnitTable() override;

    void EnsureScanned() override;
    int32_t Count() const override { return static_cast<int32_t>(units.size()); }
    DXGlobal& Unit(int32_t index) override;
    void MarkHasController(DXGlobal&) override { ++controllersMarked; }
    void ReleaseUnits() override { ++releases; }
    Kel::String SerialNumber(const DXGlobal& unit) const override;
    Kel::String TransportName(const DXGlobal&) const override { return u"USB"; }
    OptionTiming Timing(const DXGlobal&) const override { return timing; }
    // Its own owner when set, else what the start-up scan found.
    Kel::String HardwareOwner() const override { return owner.IsEmpty() ? UnitTable::HardwareOwner() : owner; }
    Kel::COMPtr<IUnknown> NewDescriptor(DXGlobal& unit) override;
    HRESULT WriteDescriptor(IUnknown* descriptor, IBinOutStream* stream) override;
    Kel::COMPtr<IUnknown> ReadDescriptor(IBinInStream* stream) override;
    int32_t FindUnitForDescriptor(IUnknown* descriptor) override;

    std::vector<DXGlobal*> units;
    // What the scan throws: a ConnectionError of this kind when non-zero.
    int32_t scanError = 0;
    int scans = 0;
    int controllersMarked = 0;
    int releases = 0;
    OptionTiming timing;
    Kel::String owner;

private:
    UnitTable* m_previous;
};

// The serial number a descriptor of the fake table holds; empty for another object.
Kel::String DescriptorSerial(IUnknown* descriptor);

} // namespace acquisition_testing
