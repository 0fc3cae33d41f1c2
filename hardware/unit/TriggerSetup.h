#pragma once
// TriggerSetup: the trigger settings of a document's hardware set-up, the one record that the
// trigger dialog writes, the document keeps and the driver's host-side trigger reads.
#include <cstdint>

#include "base/time/TimeDate.h"

struct IBinInStream;
struct IBinOutStream;
class ZXMLElement;

class TriggerSetup {
public:
    // Sources: 2 and above trigger from channel number source - 1; below -1 the external
    // trigger number -2 - source.
    static constexpr int32_t kSourceExternal = -1; // the unit's trigger input (user while it has none)
    static constexpr int32_t kSourceTimer = 0;     // the internal timer: a user start after the timer period
    static constexpr int32_t kSourceUser = 1;      // no trigger

    static constexpr int32_t kStartAtTrigger = 0;
    static constexpr int32_t kStartAfterTrigger = 1;
    static constexpr int32_t kStartBeforeTrigger = 2;

    static constexpr int32_t kStopManually = 0;
    static constexpr int32_t kStopAfterStart = 1;
    static constexpr int32_t kStopAfterTriggerEnds = 2;

    static constexpr int32_t kSenseRising = 0;
    static constexpr int32_t kSenseFalling = 1;

    static constexpr int16_t kNoMarkerChannel = -1;

    explicit TriggerSetup(bool hasExternalTrigger = true) { Reset(hasExternalTrigger); }

    // Every field back to a new record's value.
    void Reset(bool hasExternalTrigger);
    void SetHasExternalTrigger(bool has) { HasExternalTrigger = has; }

    // The source the trigger follows: user triggering when forced or when an external
    // trigger is asked of a unit without one.
    int32_t GetSource() const;
    // The timer marks cycles in the marker channel: cycling is on and something ends a sweep.
    bool IsTriggerMarkerActive() const;
    // Sweeps are counted against the cycle count.
    bool HasSweepLimit() const { return IsTriggerMarkerActive(); }

    double StartSeconds() const { return startTime.GetSeconds(); }
    double StopSeconds() const { return stopTime.GetSeconds(); }
    double TimerPeriodSeconds() const { return timerPeriod.GetSeconds(); }
    static TimeDate Duration(double seconds) { return TimeDate(seconds, 0); }

    // The settings stream: written at version 3, read from versions 0 to 3. Throws XKel:
    // 0x80048204 for a newer version, 0x80048200 for a stream that ends early (the record
    // is then left as it was).
    static constexpr uint8_t kStreamVersion = 3;
    void Write(IBinOutStream* stream) const;
    void Read(IBinInStream* stream);

    // Adds the "TriggerSettings" branch of the settings tree under the parent.
    bool Describe(ZXMLElement* parent) const;

    int32_t source = kSourceUser;
    int32_t startMode = kStartAtTrigger;
    int32_t stopMode = kStopManually;
    int32_t sense = kSenseRising;
    int16_t level = 0;
    int16_t markerChannel = kNoMarkerChannel;
    // Durations: the delay after or the time before the trigger, the sweep length, and the
    // timer's period.
    TimeDate startTime = Duration(0);
    TimeDate stopTime = Duration(0);
    TimeDate timerPeriod = Duration(0);
    int32_t cycleCount = 1;
    bool LimitCycles = false;
    bool UserTriggerOnly = false;
    bool HasExternalTrigger = true;
};
