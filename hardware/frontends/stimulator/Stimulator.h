#pragma once
// The stimulator: the settings of the unit's first analog output used as a stimulator (a
// staircase of steps, trains of voltage pulses, or current pulses through the isolated
// stimulator). Every numeric parameter is an adjuster that dialogs show; every change is
// sent to the output as option records when a unit with hardware is attached, recorded as
// a parameter message for macros, and told to the observers and to the unit proxy.
#include <cstdint>

#include "base/containers/SmartPtr.h"
#include "base/string/KelString.h"
#include "controls/adjusters/Adjuster.h"
#include "framework/client/QuonSubject.h"
#include "framework/client/handlers/EventHandlers.h"
#include "hardware/frontends/stimulator/FrequencyAdjuster.h"
#include "hardware/frontends/stimulator/ICloneable.h"

class DXGlobal;
class DXGlobalHolder;
class DXOutput;
class QuickSetCode;
class ZXMLElement;

namespace StimIds {
// The adjusters' ids, which name them in parameter messages.
inline constexpr uint32_t kRate = 0x80100000;
inline constexpr uint32_t kStepCount = 0x80100001;
inline constexpr uint32_t kPulseWidth = 0x80100002;
inline constexpr uint32_t kStepWidth = 0x80100003;
inline constexpr uint32_t kAmplitude = 0x80100004;
inline constexpr uint32_t kBaseline = 0x80100005;
inline constexpr uint32_t kStartLevel = 0x80100006;
inline constexpr uint32_t kEndLevel = 0x80100007;
inline constexpr uint32_t kStepPulseWidth = 0x80100008;
inline constexpr uint32_t kStartDelay = 0x80100009;
// The parameter word of the stimulator's parameter messages.
inline constexpr TQuonId kParameterWord = 0x80100002;
inline constexpr ULONG kParameterMessageFlags = 0x200000;

// What the stimulator and its adjusters tell their observers.
inline constexpr TQuonId kKindChanged = 0x80110000;
inline constexpr TQuonId kPulseWidthChanged = 0x80110001;
inline constexpr TQuonId kRateChanged = 0x80110002;
inline constexpr TQuonId kAmplitudeChanged = 0x80110003;
inline constexpr TQuonId kBaselineChanged = 0x80110004;
inline constexpr TQuonId kPulseCountChanged = 0x80110005;
inline constexpr TQuonId kPulseRepeatChanged = 0x80110006;
inline constexpr TQuonId kRateModeChanged = 0x80110007;
inline constexpr TQuonId kStartLevelChanged = 0x80110008;
inline constexpr TQuonId kEndLevelChanged = 0x80110009;
inline constexpr TQuonId kMillisecondTimesChanged = 0x8011000A;
inline constexpr TQuonId kStepWidthChanged = 0x8011000B;
inline constexpr TQuonId kStepCountChanged = 0x8011000C;
inline constexpr TQuonId kStepRepeatChanged = 0x8011000D;
inline constexpr TQuonId kRangeChanged = 0x8011000E;
inline constexpr TQuonId kOnChanged = 0x8011000F;
inline constexpr TQuonId kStepPulseWidthChanged = 0x80110010;
inline constexpr TQuonId kStartDelayChanged = 0x80110011;

// The unit proxy's event of a changed stimulator parameter, in the unit's event family.
inline constexpr uint16_t kUnitParameterEvent = 17;
TQuonId UnitParameterEventId();
} // namespace StimIds

// What belongs to one stimulator object and is not copied with it: the unit it drives, the
// targets of its messages and events.
class NonCopiedStimDlgData : public QuonEventHandlerT<1> {
protected:
    NonCopiedStimDlgData() = default;
    ~NonCopiedStimDlgData() override = default;

    DXGlobalHolder* m_holder = nullptr;
    // The output last seen at apply-all time; a new one is set up afresh.
    DXOutput* m_lastOutput = nullptr;
    double m_sampleInterval = 0.001;
    // The output's front end reports the output's own full scale.
    bool m_ownFullScale = false;
    IMessageHandler* m_sink = nullptr;
    ISubject* m_changeSubject = nullptr;
};

// The parameters: the ten adjusters and the choices.
class StimDataCopied {
public:
    StimDataCopied();
    // Every adjuster is copied (value, limits, texts); the copies are new subjects.
    StimDataCopied(const StimDataCopied& other);
    StimDataCopied& operator=(const StimDataCopied&) = delete;
    virtual ~StimDataCopied() = default;

protected:
    Kel::COMPtr<FrequencyAdjuster> m_rate;
    Kel::COMPtr<DoubleAdjuster> m_pulseWidth;
    Kel::COMPtr<DoubleAdjuster> m_baseline;
    Kel::COMPtr<DoubleAdjuster> m_amplitude;
    Kel::COMPtr<DoubleAdjuster> m_stepCount;
    Kel::COMPtr<DoubleAdjuster> m_startDelay;
    Kel::COMPtr<LogAdjuster> m_stepWidth;
    Kel::COMPtr<DoubleAdjuster> m_stepPulseWidth;
    Kel::COMPtr<DoubleAdjuster> m_startLevel;
    Kel::COMPtr<DoubleAdjuster> m_endLevel;

    int32_t m_kind = 2;
    bool m_millisecondTimes = true;
    int32_t m_range = 5;
    int32_t m_pulseCount = 1;
    int32_t m_stepRepeat = 0;
    int32_t m_pulseRepeat = 0;
    int32_t m_markerChannel = -1;
    bool m_on = true;
    bool m_beep = false;
    int32_t m_startLevelCount = 0;
    uint16_t m_readVersion = 0;
};

class Stimulator final : public NonCopiedStimDlgData,
                         public StimDataCopied,
                         public QuonSubject,
                         public AdjusterSite,
                         public ICloneable,
                         public Kel::CComObjectRoot {
    QUON_DECLARE_EVENT_TABLE()

public:
    enum Kind : int32_t { kOff = 0, kStep = 1, kPulse = 2, kIsolated = 3 };
    enum RepeatMode : int32_t { kContinuous = 0, kManualOnce = 1, kOnce = 2, kManualContinuous = 3 };
    static constexpr uint16_t kStreamVersion = 9;
    // A level's DAC count at full scale.
    static constexpr double kFullScaleCount = 32000.0;

    // With its defaults and no reference: the first AddRef takes it.
    Stimulator();

    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override { return Kel::CComObjectRoot::AddRef(); }
    ULONG Release() override;
    HRESULT Clone(ICloneable** copy) override;
    // A parameter message sets the adjuster it names; others go to the table, then on.
    HRESULT DispatchKelMessage(IMessage* message) override;
    // A change made through a control.
    void AdjusterChanged(Adjuster* adjuster, bool flag) override;

    // Queries.
    bool IsStep() const { return m_kind == kStep; }
    bool IsPulse() const { return m_kind == kPulse; }
    bool IsIsolated() const { return m_kind == kIsolated; }
    bool IsPulseKind() const { return m_kind == kPulse || m_kind == kIsolated; }
    bool IsOutputOff() const { return !m_on; }
    int32_t GetOutputRange() const { return m_range; }
    int32_t GetMarkerChannel() const { return m_markerChannel; }
    bool GetBeep() const { return m_beep; }
    // The repeat mode of the current kind is not continuous.
    bool IsRepeating() const;
    // Volts or amperes of a full DAC count.
    double GetFullScale() const;
    // A level as the DAC count the unit takes, and back.
    int32_t LevelToCounts(double level) const;
    double CountsToLevel(int32_t counts) const;

    int32_t GetKind() const { return m_kind; }
    bool GetMillisecondTimes() const { return m_millisecondTimes; }
    int32_t GetPulseCount() const { return m_pulseCount; }
    int32_t GetStepRepeatMode() const { return m_stepRepeat; }
    int32_t GetPulseRepeatMode() const { return m_pulseRepeat; }
    int32_t GetStartLevelCount() const { return m_startLevelCount; }
    double GetSampleInterval() const { return m_sampleInterval; }
    DXGlobalHolder* GetUnitLink() const { return m_holder; }
    IMessageHandler* GetMessageSink() const { return m_sink; }
    ISubject* GetChangeSubject() const { return m_changeSubject; }

    FrequencyAdjuster& Rate() const { return *m_rate; }
    DoubleAdjuster& PulseWidth() const { return *m_pulseWidth; }
    DoubleAdjuster& Baseline() const { return *m_baseline; }
    DoubleAdjuster& Amplitude() const { return *m_amplitude; }
    DoubleAdjuster& StepCount() const { return *m_stepCount; }
    DoubleAdjuster& StartDelay() const { return *m_startDelay; }
    LogAdjuster& StepWidth() const { return *m_stepWidth; }
    DoubleAdjuster& StepPulseWidth() const { return *m_stepPulseWidth; }
    DoubleAdjuster& StartLevel() const { return *m_startLevel; }
    DoubleAdjuster& EndLevel() const { return *m_endLevel; }

    // Setters: each changes the model, sends what changed to an attached unit with hardware
    // and tells the observers.
    void SetKind(int32_t kind);
    void SetOn(bool on);
    void SetOutputRange(int32_t range);
    void SetIsoCurrent(double microamperes);
    void SetFrequency(double hertz, uint32_t flag);
    void SetFrequencyMilliHertz(int32_t milliHertz);
    void SetPeriod(double seconds, uint32_t flag);
    void SetFrequencyMode(int32_t mode);
    void SetPulseWidthMicroseconds(int32_t microseconds);
    void SetBaselineCounts(int32_t counts);
    void SetAmplitudeCounts(int32_t counts);
    void SetStartLevelCounts(int32_t counts);
    void SetEndLevelCounts(int32_t counts);
    void SetPulseCount(int32_t count);
    void SetStepCount(int32_t count);
    void SetStartDelay(double seconds);
    void SetStepWidth(double seconds);
    void SetStepWidthMicroseconds(int32_t microseconds);
    void SetStepPulseWidth(double seconds);
    void SetStepRepeatMode(int32_t mode);
    void SetPulseRepeatMode(int32_t mode);
    void SetMillisecondTimes(bool on);
    void SetMillisecondTimesForPulses(bool on);
    // Sent with the next apply-all.
    void SetMarkerChannel(int32_t channel) { m_markerChannel = channel; }
    void SetBeep(bool on);
    // One manual start of the output.
    void FireBurst();
    void SetDefaults();
    void AttachUnit(DXGlobalHolder* holder);
    void SetMessageSink(IMessageHandler* sink) { m_sink = sink; }
    // A null subject is ignored.
    void SetChangeSubject(ISubject* subject);

    // Every setting to the unit, as one batch of output settings.
    void ApplyAll();

    // Limits that follow the kind, the rate, the unit and its output.
    void UpdateRateLimits();
    void UpdatePulseWidthLimits();
    void UpdateStepWidthLimits();
    void UpdateLevelLimits();

    // The settings stream: written at version 9, read from versions 1 to 9. A bad version
    // or a stream that ends early throws XKel and leaves the settings as they were.
    void Write(IBinOutStream* stream) const;
    void Read(IBinInStream* stream);
    // The stream version the settings were last read from; 0 for settings never read.
    uint16_t GetReadVersion() const { return m_readVersion; }

    // Adds the "OutputSettings" branch of the settings tree under the parent.
    bool Describe(ZXMLElement* parent) const;

    // How many adjuster callbacks are running now, over all stimulators.
    static int32_t SiteNesting();

private:
    Stimulator(const Stimulator& other);
    ~Stimulator() override;

    void AddAdjusters();
    // The unit and its output when a unit with hardware is attached, else null.
    DXGlobal* HardwareUnit() const;
    DXOutput* Output() const;
    // The output's answer; 0 without one.
    int Send(const QuickSetCode& record) const;
    int Send(int32_t code, uint16_t flags, uint32_t value) const;
    bool OutputLimit(int32_t code, int which, double& value) const;
    void MarkModified() const;
    // The apply steps.
    void ApplyKind();
    void ApplyRange();
    void ApplyMarker();
    void ApplyStartDelay();
    void ApplyBeep();
    void ApplyStartLevel();
    void ApplyEndLevel();
    void ApplyStepCount();
    void ApplyStepWidth();
    void ApplyStepPulseWidth();
    void ApplyBaseline();
    void ApplyAmplitude();
    void ApplyRate();
    void ApplyPulseWidth();
    void ApplyPulseCount();
    void FitRangeToFrontEnd();
    void SetLevelLimits(DoubleAdjuster& level, double minimum, double maximum, double resolution, char16_t fixedPrefix,
                        char16_t lowestPrefix);

    // The handlers of the adjusters' notifications.
    void OnRateChanged();
    void OnStepWidthChanged();
    void OnAmplitudeChanged();
    void OnBaselineChanged();
    void OnPulseWidthChanged();
    void OnStartLevelChanged();
    void OnEndLevelChanged();
    void OnStepPulseWidthChanged();
    void OnStepCountChanged();

    void Tell(TQuonId id, int32_t value = 0);

    // Set while ApplyAll sends its records; the step kind clears it before its last record.
    bool m_applying = false;
    bool m_inApplyAll = false;
};
