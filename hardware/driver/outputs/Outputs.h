#pragma once
// The unit's outputs: Output, what every output answers; StdOutput ("TStO"), an analog
// output with its gains, destination and the stimulus source that shapes its signal;
// DigitalOutput ("TDgO"), the unit's output lines.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "hardware/driver/objects/ClassMessageHandler.h"
#include "hardware/unit/QuickSetCode.h"

class OutSampler;
class OutSource;
class UnitContext;

namespace OutputSelectors {
inline constexpr uint16_t kSetOutput = 2500;
inline constexpr uint16_t kRunSamples = 2503;
inline constexpr uint16_t kUsingRestValue = 2509;
inline constexpr uint16_t kSetOutGain = 2600;
inline constexpr uint16_t kSetOutDest = 2601;
inline constexpr uint16_t kStopSampling = 2305;
inline constexpr uint16_t kBitDstDesc = 6106;
} // namespace OutputSelectors

class Output : public ClassMessageHandler {
public:
    // Bound to the unit's output object; asks its channel number and joins the sampler.
    Output(SMessageControlBlock& control, UnitContext& unit, OutSampler* sampler, uint16_t instanceId,
           FourCharCode classCode, int16_t outputIndex);

    // The operations every output answers, in their fixed order.
    void Describe(Kel::WOStream& out) const override;
    ~Output() override;
    virtual uint16_t GetEntryId() { return InstanceId(); }
    virtual int32_t AddUser();
    virtual bool HasUsers() { return false; }
    virtual void RemoveUser();
    // The output's value at once.
    virtual int SetLevel(int32_t value);
    // 0 not handled, 2 applied, 3 applied otherwise, 5 not while sampling, 6 refused.
    virtual int ApplyOption(const QuickSetCode& option);
    virtual bool GetOption(QuickSetCode& option);
    virtual int Program(double rate, int32_t flag) = 0;
    // At the output sampler's rate.
    virtual int Program(int32_t flag) = 0;
    virtual bool ReturnToRest() = 0;
    virtual int32_t GetStreamLength(bool flag) = 0;
    virtual int32_t GetRunLength() = 0;
    virtual bool HasSource() = 0;
    virtual bool GetSwitch() = 0;
    virtual bool IsTriggered() { return false; }
    virtual void SetLength(int32_t samples) = 0;
    virtual void StartSource(double) {}
    // The source's instance id, the value of the output's sample stream; 0 without a source.
    virtual uint16_t GetSourceId() = 0;
    virtual bool HasStimSwitch() = 0;
    virtual bool SetDestination(int32_t) { return false; }
    virtual int32_t GetDestination() { return 0; }
    virtual void DescribeHardware(Kel::WOStream& out) const = 0;

    int16_t ChannelNumber() const { return m_channel; }
    int16_t OutputIndex() const { return m_outputIndex; }
    int32_t MarkerChannel() const { return m_markerChannel; }
    int32_t Enabled() const { return m_enabled; }
    // Set by the stimulator's settings.
    void SetEnabled(int32_t enabled) { m_enabled = enabled; }
    // Non-zero while the output plays between runs (a real-time output); a run starts with
    // it at 0.
    int32_t RunState() const { return m_runState; }
    void SetRunState(int32_t state) { m_runState = state; }
    OutSampler* Sampler() const { return m_sampler; }
    // The sampler lets go of its outputs.
    void LeaveSampler() { m_sampler = nullptr; }

protected:
    UnitContext& m_unit;
    int32_t m_markerChannel = -1;
    int32_t m_enabled = 0;
    int32_t m_runState = 0;
    int16_t m_channel = 0;
    int16_t m_outputIndex;
    OutSampler* m_sampler;
};

class StdOutput : public Output {
public:
    static constexpr FourCharCode kClass{"TStO"};
    enum RunMode : int32_t { kNoRun = 0, kRamp = 1, kPulses = 2, kPulseTrain = 3 };
    struct Gain {
        int32_t microvolts = 0;
        int16_t rangeIndex = 0;
    };

    // Reads the gains and asks for the stimulus destination; a refusal leaves no stim switch.
    StdOutput(SMessageControlBlock& control, UnitContext& unit, OutSampler* sampler, uint16_t instanceId,
              int16_t outputIndex);
    ~StdOutput() override;

    int32_t AddUser() override;
    bool HasUsers() override;
    void RemoveUser() override;
    int SetLevel(int32_t value) override;
    int ApplyOption(const QuickSetCode& option) override;
    bool GetOption(QuickSetCode& option) override;
    int Program(double rate, int32_t flag) override;
    int Program(int32_t flag) override;
    bool ReturnToRest() override;
    int32_t GetStreamLength(bool flag) override;
    int32_t GetRunLength() override { return GetStreamLength(false); }
    bool HasSource() override { return m_source != nullptr; }
    bool GetSwitch() override;
    bool IsTriggered() override { return m_triggerMode == 1 || m_triggerMode == 2; }
    void SetLength(int32_t samples) override;
    void StartSource(double rate) override;
    uint16_t GetSourceId() override;
    bool HasStimSwitch() override { return m_stimSwitchAvailable; }
    bool SetDestination(int32_t value) override;
    int32_t GetDestination() override { return m_destination; }
    void DescribeHardware(Kel::WOStream& out) const override;

    // Request 2500 to an output channel; on a unit with two outputs output 1's opposite goes
    // to channel 2. Device errors give 0, never an exception.
    int SetOutputValue(int16_t channel, int32_t value);
    // Request 2600 in microvolts; SError BadGain for a range code not in the list.
    void SetGain(int16_t rangeCode);

    const std::vector<Gain>& Gains() const { return m_gains; }
    int16_t GainIndex() const { return m_gainIndex; }
    int32_t RunMode() const { return m_runMode; }
    int32_t TriggerMode() const { return m_triggerMode; }
    int32_t PulseCount() const { return m_pulseCount; }
    bool StimSwitch() const { return m_stimSwitch; }
    OutSource* Source() const { return m_source.get(); }

private:
    int ApplyHandled(const QuickSetCode& option);
    void ChooseSource(int32_t runMode);
    template <typename Kind>
    Kind* SourceAs() const;

    std::unique_ptr<OutSource> m_source;
    std::vector<Gain> m_gains;
    int16_t m_gainIndex = -1;
    int32_t m_runMode = kNoRun;
    int32_t m_triggerMode = 0;
    int32_t m_pulseCount = 0;
    bool m_stimSwitch = false;
    bool m_triggerModeSet = false;
    bool m_stimSwitchAvailable = false;
    int32_t m_destination = 0;
};

class DigitalOutput : public Output {
public:
    static constexpr FourCharCode kClass{"TDgO"};
    static constexpr int kLines = 16;
    static constexpr uint16_t kOutputLine = 1;

    // Reads the kinds of its 16 lines.
    DigitalOutput(SMessageControlBlock& control, UnitContext& unit, OutSampler* sampler, uint16_t instanceId,
                  int16_t outputIndex);

    int Program(double, int32_t) override { return 1; }
    int Program(int32_t) override { return 0; }
    bool ReturnToRest() override { return true; }
    int32_t GetStreamLength(bool) override { return 0; }
    int32_t GetRunLength() override { return 0; }
    bool HasSource() override { return false; }
    bool GetSwitch() override { return true; }
    void SetLength(int32_t) override {}
    uint16_t GetSourceId() override { return 0; }
    bool HasStimSwitch() override { return false; }
    void DescribeHardware(Kel::WOStream& out) const override;

    const std::array<uint16_t, kLines>& LineKinds() const { return m_kinds; }
    int OutputLines() const { return m_outputLines; }

private:
    std::array<uint16_t, kLines> m_kinds{};
    int m_outputLines = 0;
};
