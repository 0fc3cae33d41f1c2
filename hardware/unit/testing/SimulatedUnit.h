#pragma once
// A recording unit in memory for the tests of front ends and pods: inputs and outputs that
// log every record applied to them and answer as the test says, a front-end bus of chain
// positions whose devices answer at the addresses the test chooses (with an EEPROM image at
// device address 160), signals on the inputs that follow the devices' registers, and faults
// to inject. The bus follows the unit's rules: a selected position stays selected, the
// single-byte calls refuse address 0xA0, block transfers need a unit that can block them.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "hardware/unit/DXGlobal.h"
#include "hardware/unit/QuickSetCodes.h"
#include "platform/com/HResult.h"

namespace unit_testing {

class SimulatedUnit;

// What a port keeps of the records it is offered, and how it answers.
template <typename Face>
class SimulatedPort : public Face {
public:
    SimulatedPort(SimulatedUnit& unit, int32_t index, const Kel::String& name)
        : name(name), m_unit(unit), m_index(index)
    {
    }

    int32_t Index() const { return m_index; }
    // The value of the last range (code 4) applied, -1 before one.
    int32_t Range() const
    {
        const auto found = values.find(QuickSetCode::PhysicalGainIndex);
        return found == values.end() ? -1 : static_cast<int32_t>(found->second.IntValue());
    }

    // Every record offered, in order, and what the port answered to each.
    std::vector<QuickSetCode> applied;
    std::vector<int> results;
    // The answer for a code (applied when not given); applied records are kept by code and
    // answer GetOption.
    std::map<int32_t, int> answers;
    std::map<int32_t, QuickSetCode> values;
    std::map<int32_t, QuickSetCode> minimum;
    std::map<int32_t, QuickSetCode> step;
    std::map<int32_t, QuickSetCode> maximum;
    std::set<int32_t> capabilities;
    int16_t zeroOffset = 0;
    int resets = 0;
    bool zeroing = false;
    int prepareResult = 1;
    Kel::String prepareText;
    int finishes = 0;
    bool pendingChange = false;
    FrontEnd* frontEnd = nullptr;
    uint8_t peripheral[DXHardware::kPeripheralInfoSize] = {};
    bool ready = true;
    Kel::String name;
    Kel::String frontEndName;
    int optionListBuilds = 0;
    int optionRefreshes = 0;

    int ApplyOption(const QuickSetCode& record, IQuickSetCodeSet*) override
    {
        applied.push_back(record);
        const auto answer = answers.find(record.Code());
        const int result = answer == answers.end() ? OptionsContainer::kApplied : answer->second;
        if (result == OptionsContainer::kApplied)
            values[record.Code()] = record;
        results.push_back(result);
        return result;
    }
    bool GetOption(QuickSetCode& record) override { return Lookup(values, record); }
    bool GetOptionMaximum(QuickSetCode& record) override { return Lookup(maximum, record); }
    bool GetOptionStep(QuickSetCode& record) override { return Lookup(step, record); }
    bool GetOptionMinimum(QuickSetCode& record) override { return Lookup(minimum, record); }
    bool HasCapability(int32_t id) override { return capabilities.count(id) != 0; }
    void ResetInput(int32_t) override { ++resets; }
    FrontEnd* GetFrontEnd() override { return frontEnd; }
    Kel::String GetDescription() override { return name; }
    int PrepareFrontEnd(Kel::String& text) override
    {
        text = prepareText;
        return prepareResult;
    }
    bool FinishFrontEnd() override
    {
        ++finishes;
        return true;
    }
    void SetZeroOffset(int32_t rawCounts) override { zeroOffset = static_cast<int16_t>(rawCounts & 0xFFFF); }
    void StartZeroing(HWND) override { zeroing = true; }
    void StopZeroing() override { zeroing = false; }
    HRESULT GetPeripheralInfo(uint8_t* record, size_t size) override
    {
        if (!record || size < DXHardware::kPeripheralInfoSize)
            return E_INVALIDARG;
        for (size_t i = 0; i < DXHardware::kPeripheralInfoSize; ++i)
            record[i] = peripheral[i];
        return S_OK;
    }
    bool HasPendingChange() override { return pendingChange; }
    bool IsReady() override { return ready; }
    Kel::String GetName() override { return name; }
    void BuildOptionLists() override { ++optionListBuilds; }
    void RefreshOptions() override { ++optionRefreshes; }
    Kel::String GetFrontEndName() override { return frontEndName; }
    void SetFrontEndName(const Kel::String& text) override { frontEndName = text; }

protected:
    SimulatedUnit& Unit() { return m_unit; }

private:
    static bool Lookup(const std::map<int32_t, QuickSetCode>& kept, QuickSetCode& record)
    {
        const auto found = kept.find(record.Code());
        if (found == kept.end())
            return false;
        record = found->second;
        return true;
    }

    SimulatedUnit& m_unit;
    int32_t m_index;
};

class SimulatedInput final : public SimulatedPort<DXInput> {
public:
    using SimulatedPort::SimulatedPort;

    // Applies the input's defaults and hands those it took to the recorder.
    void SetDefaults(IQuickSetCodeSet* recorder) override;
};

class SimulatedOutput final : public SimulatedPort<DXOutput> {
public:
    using SimulatedPort::SimulatedPort;

    double sampleInterval = 0.001;
    // Whether the stimulator drives the output, as it was last told.
    bool enabled = false;
    // What the output describes of its levels; nothing unless the test sets it.
    std::optional<Kel::String> units;
    std::optional<double> outputMaximum;
    std::optional<double> outputMinimum;

    double GetSampleInterval() override { return sampleInterval; }
    void SetEnabled(bool on) override { enabled = on; }
    bool GetUnitsText(Kel::String& text) override { return Report(units, text); }
    bool GetOutputMaximum(double& value) override { return Report(outputMaximum, value); }
    bool GetOutputMinimum(double& value) override { return Report(outputMinimum, value); }

private:
    template <typename T>
    static bool Report(const std::optional<T>& kept, T& out)
    {
        if (!kept)
            return false;
        out = *kept;
        return true;
    }
};

// A mark of the stimulus control, with the number of records output 0 had been offered
// when it came, so that a test sees which records a batch held.
struct StimulusMark {
    enum Kind { kBatchBegin, kBatchEnd, kOn, kOff };
    Kind kind;
    size_t recordsBefore;
};

// A device at a chain position of the bus.
struct SimulatedDevice {
    // Device addresses that answer.
    std::set<int32_t> answering;
    // The last byte written to each address; a read of an answering address gives it (or the
    // value in readValues, which wins), 0 before any write.
    std::map<int32_t, uint8_t> registers;
    std::map<int32_t, uint8_t> readValues;
    // When given, answers every one-byte read instead (nothing: the address is silent).
    std::function<std::optional<uint8_t>(const SimulatedUnit& unit, int32_t address)> reader;
    // The memory at device address 160; bytes beyond it read as 0xFF.
    std::vector<uint8_t> memory;
    // The position stops answering altogether.
    bool failed = false;
};

// One message of the bus as the unit sends it.
struct BusEvent {
    enum Kind { kSelect, kRelease, kWrite, kRead, kMemoryRead };
    Kind kind;
    int32_t slot;
    int32_t address;
    // The bytes written, or those read.
    std::vector<uint8_t> bytes;
    bool answered;
};

// What an input's signal is a function of.
struct SignalContext {
    const SimulatedUnit& unit;
    int32_t input;
    // The device at the chain position connected to the input, or null.
    const SimulatedDevice* device;
    // The input's range (code 4), -1 before one was applied.
    int32_t range;
    // What the input subtracts in hardware.
    int16_t zeroOffset;
};
// The input's value in raw counts; the unit clamps it to 16 bits.
using SignalModel = std::function<double(const SignalContext&)>;

class SimulatedUnit final : public DXGlobal {
public:
    static constexpr int32_t kNoSlot = 0xFF;

    explicit SimulatedUnit(int32_t inputCount = 4, int32_t outputCount = 2);
    ~SimulatedUnit() override;

    SimulatedInput& Input(int32_t index) { return *m_inputs.at(static_cast<size_t>(index)); }
    SimulatedOutput& Output(int32_t index) { return *m_outputs.at(static_cast<size_t>(index)); }

    // The bus.
    SimulatedDevice& PlaceDevice(int32_t slot);
    SimulatedDevice* Device(int32_t slot);
    const SimulatedDevice* Device(int32_t slot) const;
    int32_t SelectedSlot() const { return m_selected; }
    std::vector<BusEvent> busLog;

    // The signals: an input follows the device at the chain position it is connected to.
    void ConnectInput(int32_t input, int32_t slot);
    void SetSignal(int32_t input, SignalModel model);
    // Output levels last set, by output.
    std::map<int32_t, int32_t> outputLevels;
    // Every level set, in order: (output, level).
    std::vector<std::pair<int32_t, int32_t>> outputLog;
    // The inputs ReadInputValue measured, in order, with the count of samples it took.
    std::vector<std::pair<int32_t, int32_t>> measurements;

    // Faults.
    bool canBlockTransfers = true;
    bool canStimSwitch = true;
    // The nth bus read from now fails (0: the next); -1: none.
    int32_t failBusReadIn = -1;
    // The nth sample read (ReadOneSample, ReadInputValue) from now fails; -1: none.
    int32_t failSampleReadIn = -1;
    bool outputFails = false;

    bool sampling = false;
    int32_t inChannelCount = kMaxInChannels;
    // Unit-wide records offered, in order.
    std::vector<QuickSetCode> applied;
    std::vector<StimulusMark> stimulusMarks;

    void BeginStimulusBatch() override { Mark(StimulusMark::kBatchBegin); }
    void EndStimulusBatch() override { Mark(StimulusMark::kBatchEnd); }
    void SetStimulatorOn(bool on) override { Mark(on ? StimulusMark::kOn : StimulusMark::kOff); }

    // DXGlobal
    int ApplyOption(const QuickSetCode& record, IQuickSetCodeSet* observer) override;
    bool GetOption(QuickSetCode& record) override;
    int32_t GetInputCount() const override { return static_cast<int32_t>(m_inputs.size()); }
    int32_t GetOutputCount() const override { return static_cast<int32_t>(m_outputs.size()); }
    int32_t GetInChannelCount() const override { return inChannelCount; }
    using DXGlobal::GetInChannel;
    using DXGlobal::GetInput;
    using DXGlobal::GetOutChannel;
    using DXGlobal::GetOutput;
    DXInput* GetInput(int32_t index) override;
    DXOutput* GetOutput(int32_t index) override;
    // The simulated unit has no channels.
    DXInChannel* GetInChannel(int32_t) override { return nullptr; }
    DXOutChannel* GetOutChannel(int32_t) override { return nullptr; }
    int32_t PrepareUnitSampling(int32_t markerChannel, HWND notifyWindow, Kel::String& errorText) override;
    bool IsSampling() const override { return sampling; }
    bool ReadOneSample(int32_t input, int16_t& sample) override;
    bool ReadInputValue(int32_t input, double& mean, int32_t countCode, int32_t speedIndex, int32_t range) override;
    bool SetOutputValue(int32_t output, int32_t value) override;
    bool IICWriteByte(int32_t slot, int32_t address, uint8_t value) override;
    bool IICReadByte(int32_t slot, int32_t address, uint8_t& value) override;
    bool IICWrite(int32_t slot, int32_t address, const uint8_t* bytes, int32_t count) override;
    bool IICRead(int32_t slot, int32_t address, uint8_t* buffer, int32_t count) override;
    bool ReadIICEE(int32_t slot, int32_t address, int32_t offset, uint8_t* buffer, int32_t length) override;
    bool SelectIICSlot(int32_t slot) override;
    void ReleaseIICSlot() override;
    // What the unit itself answers; this stand-in has no digital lines or real-time side.
    Kel::String GetUnitName() const override { return {}; }
    int32_t GetModelCode() const override { return 0; }
    int32_t GetMainsFrequency() const override { return 0; }
    int32_t GetUnitClass() const override { return 0; }
    int32_t GetDigitalInputCount() const override { return 0; }
    int32_t GetDigitalOutputCount() const override { return 0; }
    int32_t GetDigitalInputLineCount() const override { return 0; }
    int32_t GetDigitalOutputLineCount() const override { return 0; }
    bool IsHardwareUnit() const override { return false; }
    int32_t StartLevelMonitoring(int32_t, HWND, Kel::String&) override { return 0; }
    int32_t StartSampling(int32_t, Kel::String&) override { return 0; }
    bool StopUnitSampling(Kel::String&) override { return false; }
    bool AnyDigitalInputSet() override { return false; }
    bool HasTriggerLine() const override { return false; }
    bool SetDigitalOutputs(int32_t, int32_t) override { return false; }
    bool GetDigitalOutputs(int32_t, int32_t&) override { return false; }
    bool ReadDigitalInputs(int32_t, int16_t&) override { return false; }
    bool GetDigitalInputWord(int32_t, int16_t&) override { return false; }
    bool GetDigitalInputValue(int32_t, int32_t, int32_t&) override { return false; }
    bool WriteIICEE(int32_t, int32_t, int32_t, const uint8_t*, int32_t, uint32_t) override { return false; }

private:
    void Mark(StimulusMark::Kind kind)
    {
        stimulusMarks.push_back({kind, m_outputs.empty() ? 0 : m_outputs.front()->applied.size()});
    }
    bool Answers(int32_t slot, int32_t address) const;
    bool TakeFault(int32_t& countdown);
    std::optional<uint8_t> ReadRegister(int32_t slot, int32_t address);
    std::optional<int16_t> Sample(int32_t input);
    bool WriteTransaction(int32_t slot, int32_t address, const uint8_t* bytes, int32_t count);
    bool ReadTransaction(int32_t slot, int32_t address, uint8_t* buffer, int32_t count);

    std::vector<std::unique_ptr<SimulatedInput>> m_inputs;
    std::vector<std::unique_ptr<SimulatedOutput>> m_outputs;
    std::map<int32_t, SimulatedDevice> m_devices;
    std::map<int32_t, int32_t> m_connections;
    std::map<int32_t, SignalModel> m_signals;
    int32_t m_selected = kNoSlot;
};

} // namespace unit_testing
