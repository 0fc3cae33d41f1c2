#pragma once
// The inputs of the unit's signal path: Input, the node every channel's path starts from;
// DiffAmp, an analog input with its gains, coupling and low pass ("TDif"); DigitalInput, the
// unit's digital lines ("TDig").
#include <array>
#include <cstdint>
#include <vector>

#include "hardware/driver/signalpath/DataStreamFilter.h"
#include "hardware/driver/signalpath/NodeRecords.h"

namespace InputSelectors {
inline constexpr uint16_t kSetGain = 2400;
inline constexpr uint16_t kSetCoupling = 2401;
inline constexpr uint16_t kSetLowFilter = 2402;
inline constexpr uint16_t kOffsetZero = 2404;
inline constexpr uint16_t kRefresh = 2405;
inline constexpr uint16_t kTrigContactEnable = 2640;
} // namespace InputSelectors

class Input : public DataStreamRawFilter {
public:
    static constexpr int32_t kOff = -1;

    // Bound to the unit's input object; asks its channel number.
    Input(SMessageControlBlock& control, UnitContext& unit, InSampler* owner, uint16_t instanceId,
          FourCharCode classCode, int16_t inputIndex);

    void Describe(Kel::WOStream& out) const override;
    int ApplyOption(const QuickSetCode& option) override;
    bool GetOption(QuickSetCode& option) override;
    uint32_t GetKind() const override;
    int GetADCBits() override { return m_adcBits; }
    Input* GetSourceInput() override { return this; }
    const Input* GetSourceInput() const override { return this; }
    double Cost(double samplesPerSecond) override;
    int GetInputIndex() override { return m_inputIndex; }
    int SendSettings() override;
    void Connect() override;
    // Back to the input's defaults; answers whether it is single ended.
    virtual bool ResetToDefaults();
    // The hardware's description for the configuration report.
    virtual void DescribeHardware(Kel::WOStream& out) const;

    // Lets the outputs go and is no longer connected or listed.
    void Detach();
    // The instance id of the node that takes the input's samples: its output node's entry,
    // else its transfer's; 0 when nothing takes them.
    uint16_t TargetId();
    bool IsConnectedUnlisted() const { return m_connected && !m_listed; }
    // The link to what the input feeds is let go (what nothing else holds goes with it).
    void ReleaseLink() { Detach(); }
    // The interval the outputs need: the output node's, else the output transfer's (1,000
    // above one second); kNoInterval without outputs.
    uint32_t OutputsInterval();
    // The input's interval becomes q; the outputs are told it, and the output node sends its
    // settings.
    void SetChainInterval(uint32_t q);
    // The filter chain's plain form: the outputs' interval becomes the input's; 0 without
    // outputs.
    int PassOutputInterval();
    // Request 2404: the offset in units of the input's range; SError 19 for 2404 when refused.
    void SetOffsetZero(double offset);

    int16_t InputIndex() const { return m_inputIndex; }
    int16_t ChannelNumber() const { return m_channel; }
    void SetAdcBits(int bits) { m_adcBits = bits; }
    bool MainsFilterRequested() const { return m_mainsFilter; }
    bool Connected() const { return m_connected; }
    void SetConnected(bool connected) { m_connected = connected; }
    bool Listed() const { return m_listed; }
    void SetListed(bool listed) { m_listed = listed; }
    bool Inverted() const { return m_inverted; }
    double DigitalLowPass() const { return m_digitalLowPass; }
    bool AntiAliasCapable() const { return m_antiAliasCapable; }
    int AntiAliasMode() const { return m_antiAliasMode; }
    DataStreamFilter* LowPassNode() const { return m_lowPassNode; }
    void SetLowPassNode(DataStreamFilter* node) { m_lowPassNode = node; }

protected:
    void SetDigitalLowPass(double hertz);
    void SetMainsFilter(bool requested);
    void DescribeInput(Kel::WOStream& out) const;

    int16_t m_inputIndex;
    int m_adcBits = 0;
    int16_t m_channel = 0;
    bool m_mainsFilter = false;
    bool m_connected = false;
    bool m_listed = false;
    bool m_inverted = false;
    double m_digitalLowPass = kOff;
    bool m_antiAliasCapable;
    int m_antiAliasMode = 0;
    DataStreamFilter* m_lowPassNode = nullptr;
};

class DiffAmp : public Input {
public:
    static constexpr FourCharCode kClass{"TDif"};
    static constexpr int16_t kDefaultGainIndex = 5;
    struct Gain {
        int32_t microvolts = 0;
        int16_t rangeIndex = 0;
    };

    DiffAmp(SMessageControlBlock& control, UnitContext& unit, InSampler* owner, uint16_t instanceId,
            int16_t inputIndex);

    void Describe(Kel::WOStream& out) const override;
    int ApplyOption(const QuickSetCode& option) override;
    bool GetOption(QuickSetCode& option) override;
    // Gain, coupling and low pass, then the filter chain; SError 19 for 2400 or 2401.
    int SendSettings() override;
    bool ResetToDefaults() override;
    void DescribeHardware(Kel::WOStream& out) const override;

    // Request 2402 (x Hz, -1 off) while the unit has a low pass; a unit that does not answer
    // as one has none.
    void SetLowPass(double hertz);

    const std::vector<Gain>& Gains() const { return m_gains; }
    int16_t GainIndex() const { return m_gainIndex; }
    bool AcCoupled() const { return m_ac; }
    CouplingType::Grounding Grounding() const { return m_grounding; }
    bool SingleEnded() const { return m_singleEnded; }
    bool SingleEndedCapable() const { return m_singleEndedCapable; }
    bool AcAvailable() const { return m_acAvailable; }
    bool LowPassAvailable() const { return m_lowPassAvailable; }
    double RequestedLowPass() const { return m_requestedLowPass; }
    double HardwareLowPass() const { return m_hardwareLowPass; }
    double LowPassSent() const { return m_lowPassSent; }

private:
    int ApplyGainIndex(int64_t value);

    std::vector<Gain> m_gains;
    int16_t m_gainIndex = -1;
    bool m_ac = false;
    CouplingType::Grounding m_grounding = CouplingType::PosActive;
    bool m_singleEnded = false;
    bool m_singleEndedCapable = false;
    bool m_acAvailable = true;
    bool m_lowPassAvailable = true;
    double m_requestedLowPass = kOff;
    double m_hardwareLowPass = 0;
    double m_lowPassSent = kOff;
};

class DigitalInput : public Input {
public:
    static constexpr FourCharCode kClass{"TDig"};
    static constexpr int kLines = 16;
    enum LineKind : uint16_t { kThirdLine = 0, kSecondLine = 1, kTriggerLine = 2, kInputLine = 3, kTakenThird = 4 };

    DigitalInput(SMessageControlBlock& control, UnitContext& unit, InSampler* owner, uint16_t instanceId,
                 int16_t inputIndex);

    void Describe(Kel::WOStream& out) const override;
    int ApplyOption(const QuickSetCode& option) override;
    bool GetOption(QuickSetCode& option) override;
    uint32_t GetKind() const override;
    // The digital lines' data go on as digital, whatever the caller says.
    void AttachOutputTransfer(DataStreamTransfer& transfer, bool digital) override;
    void AttachOutputFilter(DataStreamFilter& node, bool digital) override;
    void DescribeHardware(Kel::WOStream& out) const override;

    const std::array<uint16_t, kLines>& LineKinds() const { return m_kinds; }
    uint16_t TriggerMask() const { return m_triggerMask; }
    uint16_t SecondMask() const { return m_secondMask; }
    uint16_t ThirdMask() const { return m_thirdMask; }
    int InputLines() const { return m_inputLines; }
    bool ContactClosureAvailable() const { return m_contactClosureAvailable; }
    uint32_t ContactClosure() const { return m_contactClosure; }

private:
    std::array<uint16_t, kLines> m_kinds{};
    uint16_t m_triggerMask = 0;
    uint16_t m_secondMask = 0;
    uint16_t m_thirdMask = 0;
    int m_inputLines = 0;
    bool m_contactClosureAvailable = true;
    uint32_t m_contactClosure = 0;
};

// Request 2405 to an input object with a value's low byte; a refusal is swallowed.
void RefreshInputFromUnit(ClassMessageHandler& input, uint16_t value);
