#pragma once
// The stimulus sources of an analog output: OutSource, what every source keeps and sends
// only when changed; PulseSource ("TPul"), trains of pulses; RampSource ("TPRm"), steps and
// ramps from a start level to an end level.
#include <cstdint>

#include "hardware/driver/objects/ClassMessageHandler.h"

class UnitContext;

namespace SourceSelectors {
inline constexpr uint16_t kSetOnTime = 2901;
inline constexpr uint16_t kSetBase = 2902;
inline constexpr uint16_t kSetOffTime = 2903;
inline constexpr uint16_t kSetLHeight = 2904;
inline constexpr uint16_t kSetPulseStart = 2905;
inline constexpr uint16_t kSetPeriod = 3150;
inline constexpr uint16_t kSetStepSize = 3201;
inline constexpr uint16_t kSetBigStepSize = 3202;
inline constexpr uint16_t kSetStepLen = 3200;
inline constexpr uint16_t kSetStepPulse = 3210;
inline constexpr uint16_t kSetRampSamples = 3211;
} // namespace SourceSelectors

class OutSource : public ClassMessageHandler {
public:
    // The largest sample count the unit's counters take.
    static constexpr int64_t kMostSamples = 2147483646;

    // Creates the source's unit object.
    OutSource(SMessageControlBlock& control, UnitContext& unit, FourCharCode classCode);

    void Describe(Kel::WOStream& out) const override;
    ~OutSource() override = default;
    virtual uint16_t GetEntryId() { return InstanceId(); }
    // The pulse height or the ramp's end level.
    virtual void SetHeight(int32_t value);
    virtual int32_t GetCycle(bool flag);
    virtual double GetStartDelay() { return m_startDelay; }
    // Sends what changed for a run at rate samples per second; while the source has users the
    // arguments are kept for when the last one leaves. 1 when programmed or kept.
    virtual int Program(double rate, int32_t mode, int32_t flag) = 0;
    virtual void SetLength(int32_t samples);
    virtual void Start(double rate) = 0;

    void SetStartDelay(double seconds);
    void SetBaseLevel(int16_t level);
    void SetCycle(int32_t samples);
    int16_t BaseLevel() const { return m_base; }
    int32_t Level() const { return m_level; }
    int32_t Length() const { return m_length; }
    bool Switch() const { return m_switch; }
    void SetSwitch(bool on) { m_switch = on; }
    bool Triggered() const { return m_triggered; }
    void SetTriggered(bool on) { m_triggered = on; }

    // Users: while one holds the source, programming is kept for later.
    int32_t AddUser();
    // Programs with the kept arguments when the last user leaves.
    void RemoveUser();
    int32_t Users() const { return m_users; }
    bool HasStoredProgram() const { return m_storedMode != kNoMode; }
    // A repeated run is pending on the output sampler.
    void SetRepeatPending(bool pending) { m_repeatPending = pending; }
    bool RepeatPending() const { return m_repeatPending; }
    // The rate of the last programming.
    double LastRate() const { return m_lastRate; }

protected:
    static constexpr int32_t kNoMode = -1;
    // Samples of a time at a rate, to the nearest sample.
    static int64_t SamplesOf(double seconds, double rate);
    void Store(double rate, int32_t mode, int32_t flag);

    UnitContext& m_unit;
    double m_startDelay = 0;
    int16_t m_base = 0;
    int32_t m_level = 0;
    int32_t m_length = 0;
    int32_t m_cycle = 0;
    bool m_switch = true;
    bool m_triggered = false;
    double m_lastRate = 0;
    // Every parameter starts changed, so that the first programming sends everything.
    bool m_delayChanged = true;
    bool m_baseChanged = true;
    bool m_levelChanged = true;
    bool m_lengthChanged = true;
    bool m_cycleChanged = true;

private:
    int32_t m_users = 0;
    double m_storedRate = 0;
    int32_t m_storedMode = kNoMode;
    int32_t m_storedFlag = 0;
    bool m_repeatPending = false;
};

class PulseSource : public OutSource {
public:
    static constexpr FourCharCode kClass{"TPul"};

    PulseSource(SMessageControlBlock& control, UnitContext& unit);

    void Describe(Kel::WOStream& out) const override;
    // Also sent at once while the unit samples.
    void SetHeight(int32_t value) override;
    // SError BadPulseRate without a pulse rate, BadPulseWidth when the pulse fills its cycle.
    int Program(double rate, int32_t mode, int32_t flag) override;
    void Start(double rate) override;

    // Hz; the cycle is worked out again at the next programming.
    void SetPulseRate(double hertz);
    // Seconds; the on samples are worked out again from it.
    void SetPulseWidth(double seconds);
    // 0: from the width.
    void SetOnSamples(int32_t samples);
    double PulseRate() const { return m_pulseRate; }
    double PulseWidth() const { return m_pulseWidth; }
    int32_t OnSamples() const { return m_sentOnSamples; }
    int32_t Cycle() const { return m_cycle; }

private:
    double m_pulseWidth = 0;
    double m_pulseRate = 0;
    int32_t m_onSamples = 0;
    int32_t m_sentOnSamples = -1;
    bool m_widthChanged = true;
    bool m_onChanged = true;
};

class RampSource : public OutSource {
public:
    static constexpr FourCharCode kClass{"TPRm"};

    RampSource(SMessageControlBlock& control, UnitContext& unit);

    void Describe(Kel::WOStream& out) const override;
    void SetHeight(int32_t value) override;
    // The steps over the trigger span; SError StimSetupError when that leaves no step.
    int Program(double rate, int32_t mode, int32_t flag) override;
    void Start(double rate) override;

    void SetStartLevel(int16_t level);
    void SetStepWidth(double seconds);
    void SetStepPulseTime(double seconds);
    void SetStepCount(int16_t count);
    void SetStepOffset(int32_t samples);
    int16_t StartLevel() const { return m_base; }
    double StepWidth() const { return m_stepWidth; }
    int32_t Period() const { return m_period; }
    int32_t Steps() const { return m_steps; }

private:
    double m_stepWidth = 0;
    double m_stepPulseTime = 0;
    int16_t m_stepCount = 0;
    int32_t m_stepOffset = 0;
    int32_t m_period = -1;
    int32_t m_stepLength = -1;
    int32_t m_steps = 0;
    bool m_stepChanged = true;
};
