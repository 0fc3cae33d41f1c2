#pragma once
// OutSampler: the unit's output sampler ("TOwS"), which plays the outputs' sample streams
// during a run; RealTimeEventManager ("TRTp"), the unit's timer of real-time events.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "hardware/driver/objects/ClassMessageHandler.h"
#include "hardware/driver/signalpath/NodeReplies.h"

class LongAndChanList;
class Output;
class UnitContext;

class OutSampler : public ClassMessageHandler {
public:
    static constexpr FourCharCode kClass{"TOwS"};
    static constexpr double kDefaultOutputRate = 20000;
    static constexpr int32_t kNoPending = -1;
    enum RunKind : int32_t { kProgramOnly = 0, kRun = 1, kRepeat = 2 };

    // Bound to the unit's output sampler: its information, the rest value, then acquired.
    // outputSamples is the input sampler's output sample list.
    OutSampler(SMessageControlBlock& control, UnitContext& unit, uint16_t instanceId, LongAndChanList& outputSamples);
    // Lets the outputs go and abandons the sampler; a refusal is written to the boot log.
    ~OutSampler() override;

    void Describe(Kel::WOStream& out) const override;
    // Request 2002; SError for 2002 when refused.
    void Abandon();
    void DescribeHardware(Kel::WOStream& out) const;

    int32_t AddUser();
    bool HasUsers() const { return m_users > 0; }
    // The last user to leave starts the run it held back.
    void RemoveUser();
    bool AnySourceActive();
    int32_t GetLongestStream();
    // Programs the outputs and starts (kind 1), repeats (kind 2) or only programs (kind 0)
    // their streams; while busy the busy state, while held by a user true.
    bool RunOutputs(int32_t kind);

    void AddOutput(Output& output) { m_outputs.push_back(&output); }
    void RemoveOutput(Output& output);
    const std::vector<Output*>& Outputs() const { return m_outputs; }
    UnitContext& Unit() const { return m_unit; }
    const OutputSamplerInfo& Info() const { return m_info; }
    double OutputRate() const { return m_outputRate; }
    void SetOutputRate(double samplesPerSecond) { m_outputRate = samplesPerSecond; }
    bool Busy() const { return m_busy; }
    void SetBusy(bool busy) { m_busy = busy; }
    bool RepeatPending() const { return m_repeatPending; }
    int32_t PendingKind() const { return m_pendingKind; }
    LongAndChanList& OutputSampleList() { return m_outputSamples; }

private:
    UnitContext& m_unit;
    LongAndChanList& m_outputSamples;
    OutputSamplerInfo m_info;
    std::vector<Output*> m_outputs;
    double m_outputRate = kDefaultOutputRate;
    int32_t m_users = 0;
    int32_t m_pendingKind = kNoPending;
    bool m_busy = false;
    bool m_anySourceActive = false;
    bool m_repeatPending = false;
    bool m_abandoned = false;
};

class RealTimeEventManager : public ClassMessageHandler {
public:
    static constexpr FourCharCode kClass{"TRTp"};
    static constexpr uint16_t kGetPeriods = 4700;
    static constexpr uint16_t kPeriods = 6044;

    // Creates the unit's event timer and asks its two periods; 2 s and 1 s when it does not say.
    explicit RealTimeEventManager(SMessageControlBlock& control);

    bool InformationAvailable() const { return m_informed; }
    double FirstPeriod() const { return m_periods[0]; }
    double SecondPeriod() const { return m_periods[1]; }

private:
    bool m_informed = false;
    double m_periods[2] = {2, 1};
};

// The 6044 reply: two periods in microseconds; nullopt when the payload cannot hold them.
std::optional<std::array<uint32_t, 2>> ReadEventPeriods(std::span<const uint8_t> payload);
