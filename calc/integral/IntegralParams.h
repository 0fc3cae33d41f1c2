#pragma once
// The settings of an integral: its mode, how it resets, and the time window it integrates
// over. The Integral module keeps the same record with the same defaults.
#include <cstdint>

#include "base/string/KelString.h"

struct IntegralParams {
    enum Mode : int32_t { kStandard = 0, kAbsolute = 1, kPositive = 2, kNegative = 3 };
    enum Reset : int32_t { kResetOff = 0, kResetTimed = 1, kResetCycle = 2, kResetDecay = 3, kResetEvent = 4 };

    int32_t mode = kStandard;
    int32_t resetType = kResetOff;
    // Seconds: the interval of a timed reset, the time constant of a decay.
    double timeConstant = 1.0;
    bool windowActive = false;
    // Seconds from the record's start.
    double beginTime = 0;
    double endTime = 0;
    // Reset by event: rising ("+") or falling through the threshold, in the event source's units.
    bool risingLogic = true;
    double threshold = 0;
    Kel::String thresholdUnits = Kel::String(u"V");
    double retriggerDeadTime = 0;
};

// The parameter text of an integral: TAB-separated mode and reset words (their first three
// letters count), the reset's fields, then the window's begin and end times. What is missing
// keeps its default.
IntegralParams ReadIntegralParams(const Kel::String& text);
