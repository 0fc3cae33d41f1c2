#pragma once
// The computed filters that make a channel's input mode on the unit: envelopes (MaxMin),
// windowed averages (AbsAverage, RMSimator), the rate meter with its cyclic measures and
// baseline detector (Rate), the differentiator and the integrator.
#include <cstdint>
#include <memory>

#include "hardware/driver/signalpath/DataStreamFilter.h"
#include "hardware/driver/signalpath/RateChangers.h"
#include "hardware/unit/QuickSetCode.h"
#include "hardware/unit/SError.h"

namespace ComputedSelectors {
inline constexpr uint16_t kSetMode = 3000;
inline constexpr uint16_t kSetRatio = 2710;
inline constexpr uint16_t kSetWindow = 2715;
inline constexpr uint16_t kSetSmoothing = 2720;
inline constexpr uint16_t kSetResetTime = 2731;
inline constexpr uint16_t kSetLimits = 2732;
inline constexpr uint16_t kSetDivider = 2733;
inline constexpr uint16_t kSetDecay = 2734;
inline constexpr uint16_t kResetNow = 2735;
inline constexpr uint16_t kSetThreshSpec = 2800;
inline constexpr uint16_t kSetStatTarget = 2801;
inline constexpr uint16_t kSetInterval = 2803;
inline constexpr uint16_t kSetQuantum = 2804;
inline constexpr uint16_t kSetCountReset = 2805;
inline constexpr uint16_t kSetIntegScale = 2806;
inline constexpr uint16_t kSetAveraging = 2807;
} // namespace ComputedSelectors

// The samples the unit sends in one message for a channel of this interval: more for faster
// channels, 1 to 16,000.
uint32_t ChannelBlockSize(uint32_t intervalMicroseconds);
// The transfer a node's samples end in, through the nodes that follow it; null without one.
DataStreamTransfer* ChainTransfer(DataStreamFilter& node);
// The divisor that keeps an integral over t seconds in range, from the channel's range and
// the input's gain: at least 1; 0 when the transfer or the input cannot say.
int32_t IntegrationDivisor(DataStreamFilter& node, double seconds);

class ComputedFilter : public DataStreamFilter {
public:
    ComputedFilter(SMessageControlBlock& control, UnitContext& unit, InSampler* owner, FourCharCode classCode);

    uint32_t GetKind() const override { return NodeKind::kOfComputedFilter; }
    // InputMode: BadMode, for a node that does not know its own.
    bool GetOption(QuickSetCode& option) override;
    // A filter after a computed one always hangs on a fan-out node.
    void AttachOutputFilter(DataStreamFilter& node, bool digital) override;

protected:
    // The node's own interval goes on to its outputs.
    void PassOwnInterval();
    static bool AnswerMode(QuickSetCode& option, int32_t mode);
};

class MaxMin : public ComputedFilter {
public:
    static constexpr FourCharCode kClass{"TMnx"};
    enum Mode { kMin = 0, kMax = 1, kMinMaxPairs = 2, kOr = 3, kAnd = 4, kOrAndPairs = 5 };

    MaxMin(SMessageControlBlock& control, UnitContext& unit, InSampler* owner, int32_t mode);
    void Describe(Kel::WOStream& out) const override;
    uint32_t GetKind() const override { return NodeKind::kOfRateReducer; }
    bool GetOption(QuickSetCode& option) override;
    // The outputs' interval, at most 500 µs.
    uint32_t GetInterval() override;
    // The ratio of the node's interval to its input's.
    void SetInputInterval(uint32_t microseconds) override;
    int SendSettings() override;

    int32_t Mode() const { return m_mode; }
    int16_t Ratio() const { return m_ratio; }

private:
    int32_t m_mode;
    int16_t m_ratio = 1;
};

// A filter over a window of samples; the unit's refusal of the window becomes the kind's own
// error, with the channel.
class WindowedFilter : public ComputedFilter {
public:
    static constexpr double kDefaultWindowSeconds = 0.01;

    WindowedFilter(SMessageControlBlock& control, UnitContext& unit, InSampler* owner, FourCharCode classCode,
                   SError::ErrorCode errorCode, int32_t inputMode);
    void Describe(Kel::WOStream& out) const override;
    int ApplyOption(const QuickSetCode& option) override;
    bool GetOption(QuickSetCode& option) override;
    // Request 2715 with the window in samples (1 for a multiple of 65,536), then the
    // outputs' settings.
    int SendSettings() override;

    double WindowSeconds() const { return m_window.GetValue(); }

private:
    QuickSetCode m_window;
    SError::ErrorCode m_errorCode;
    int32_t m_inputMode;
};

class AbsAverage : public WindowedFilter {
public:
    static constexpr FourCharCode kClass{"TAbv"};
    AbsAverage(SMessageControlBlock& control, UnitContext& unit, InSampler* owner);
    void Describe(Kel::WOStream& out) const override;
};

class RMSimator : public WindowedFilter {
public:
    static constexpr FourCharCode kClass{"TRMS"};
    RMSimator(SMessageControlBlock& control, UnitContext& unit, InSampler* owner);
    void Describe(Kel::WOStream& out) const override;
};

// The rate meter, cyclic measures and baseline detector. The input sampler knows the last
// made of each: the rate meter (any mode but 256) and the threshold detector (mode 256).
class Rate : public ComputedFilter {
public:
    static constexpr FourCharCode kClass{"TCmI"};
    static constexpr int32_t kBaselineTracking = 0x100;
    static constexpr int32_t kDigitised = 0x200;
    struct Threshold {
        int16_t level = 0;
        int16_t hysteresis = 1;
        int16_t baselineRate = 100;
        bool operator==(const Threshold&) const = default;
    };

    Rate(SMessageControlBlock& control, UnitContext& unit, InSampler* owner, int32_t mode);
    ~Rate() override;

    void Describe(Kel::WOStream& out) const override;
    uint32_t GetKind() const override { return NodeKind::kOfRateReducer; }
    int ApplyOption(const QuickSetCode& option) override;
    bool GetOption(QuickSetCode& option) override;
    uint32_t GetInterval() override;
    void SetInputInterval(uint32_t microseconds) override;
    void SetTarget(uint16_t instanceId) override;
    int SendSettings() override;

    // Keeps the flag bits; the mode number is folded onto the modes the unit knows.
    void SetMode(int32_t mode);
    int32_t Mode() const { return m_mode; }
    int16_t Cycles() const { return m_cycles; }
    int16_t AveragingCount() const { return m_averaging; }
    const Threshold& ThresholdSpec() const { return m_threshold; }
    bool Changed() const { return m_changed; }
    // At the start of a run the detector takes the rate meter's threshold.
    void TakeThresholdFrom(const Rate& meter)
    {
        m_changed = m_changed || !(m_threshold == meter.m_threshold);
        m_threshold = meter.m_threshold;
    }
    // The baseline rate an option value selects.
    static int16_t BaselineRateFor(int64_t value);

private:
    int ApplyOwnOption(const QuickSetCode& option);

    int32_t m_mode = 0;
    int16_t m_cycles = 1;
    int16_t m_averaging = 16;
    Threshold m_threshold;
    bool m_changed = false;
};

class Differentiator : public ComputedFilter {
public:
    static constexpr FourCharCode kClass{"TDer"};
    Differentiator(SMessageControlBlock& control, UnitContext& unit, InSampler* owner);
    ~Differentiator() override;

    void Describe(Kel::WOStream& out) const override;
    uint16_t GetEntryId() override;
    int ApplyOption(const QuickSetCode& option) override;
    bool GetOption(QuickSetCode& option) override;
    // A faster input is decimated to the node's own interval first.
    void SetInputInterval(uint32_t microseconds) override;
    void Connect() override;
    // The divider from the channel's range and the input's gain, the transfer's scale, and
    // request 2720; SError 18 when an option is missing, 36 without an interval.
    int SendSettings() override;

    Decimator* PreDecimator() const { return m_preDecimator.get(); }

private:
    QuickSetCode m_window{QuickSetCode::AveragedSamplesCount, 0, 1};
    std::unique_ptr<Decimator> m_preDecimator;
};

class Integrator : public ComputedFilter {
public:
    static constexpr FourCharCode kClass{"TInt"};
    enum Kind { kIntegral = 0, kAbsolute = 1, kPositive = 2, kNegative = 3 };

    // Request 3000 with the kind; SError 19 for 3000 when refused.
    Integrator(SMessageControlBlock& control, UnitContext& unit, InSampler* owner, int32_t kind);
    void Describe(Kel::WOStream& out) const override;
    // DoPhysicalAction sends the settings again.
    int ApplyOption(const QuickSetCode& option) override;
    bool GetOption(QuickSetCode& option) override;
    // Divider, reset time, decay, limits and a reset; SError 18 when the transfer lacks the
    // reset mode or the time constant.
    int SendSettings() override;

    int32_t Kind() const { return m_kind; }
    double Decay() const { return m_decay; }

private:
    int32_t m_kind;
    double m_decay = 1;
};
