#pragma once
// StandardTrigger: the host-side trigger of an acquisition. It reads the stream of the run's
// reference channel through a ring reader and decides where each recorded sweep starts (a
// level crossing of a channel, an edge of the trigger line, a user start after a wait, or at
// once) and ends (after the stop time, the stop time after the trigger ends, or never).
#include <cstdint>

#include "hardware/driver/trigger/TriggerCallback.h"

class DriverClock;
class TriggerSetup;
class TVRingBufferEnum;

class StandardTrigger : public TriggerCallback {
public:
    // restartWait: the first wait for a user start is over at once. waitBase: the tick count
    // (ms) from which that wait is measured, kept by the creator. tickPeriod: seconds per tick
    // of the unit; samplePeriod: ticks per sample of the watched stream (each that is not a
    // positive number counts as 1). stopAtPreTrigger: no search while the time before the
    // trigger is not yet filled. The settings and the wait base must outlive the trigger.
    StandardTrigger(bool restartWait, uint32_t* waitBase, double tickPeriod, TriggerSetup& settings,
                    double samplePeriod, bool stopAtPreTrigger, DriverClock& clock);
    StandardTrigger(bool restartWait, uint32_t* waitBase, double tickPeriod, TriggerSetup& settings,
                    double samplePeriod, bool stopAtPreTrigger);

    // The reader of the watched stream; not owned.
    void SetReader(TVRingBufferEnum* reader) { m_reader = reader; }

    void Reset() override;
    bool Update() override;
    bool Advance() override;
    double GetRecordStart() override;
    double GetWaitRemaining() override;
    int32_t GetSource() override;
    void SetDelay(double seconds) override;
    double GetDelay() override;
    double GetTimeBeforeStart() override;
    double GetSamplePeriodSeconds() override { return m_tickPeriod * m_samplePeriod; }
    int64_t GetDurationTicks() override;
    int32_t GetSweepCount() override;
    bool IsRising() override;

    // The largest skip of one Advance while nothing needs reading.
    static constexpr double kLargestSkip = 1000000;

private:
    bool WatchesLine() const;
    int16_t Watched() const;
    bool HasPreTrigger() const;
    double DelayTicks() const;
    int64_t TicksOf(double seconds) const;
    int64_t EndTicks() const;
    double EndAfter(double from) const;
    uint32_t WaitMilliseconds(double rounding) const;
    uint32_t ElapsedSinceWaitBase() const;
    bool IsEdge(int16_t sample) const;
    bool MeetsLevel(int16_t sample) const;
    void EnterRecordingState();
    void ChooseFirstState();
    bool StartAfterWait();
    void FillPreTrigger();
    void StartWithoutTrigger();
    void Search();
    void SetEnd();
    bool AdvanceToNextTrigger();
    bool AdvanceToEnd();

    TVRingBufferEnum* m_reader = nullptr;
    TriggerSetup* m_settings;
    double m_earliest = 0;
    double m_tickPeriod;
    bool m_started = false;
    bool m_stopAtPreTrigger;
    int16_t m_previous = 0;
    uint32_t* m_waitBase;
    bool m_restartWait;
    DriverClock& m_clock;
};
