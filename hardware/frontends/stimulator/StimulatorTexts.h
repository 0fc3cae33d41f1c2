#pragma once
// The stimulator's texts in the program's string table, by id.
#include "base/string/KelString.h"
#include "platform/com/Types.h"

namespace StimulatorTextIds {
// The adjusters' labels.
inline constexpr UINT kFrequency = 18020;
inline constexpr UINT kPulseWidth = 18021;
inline constexpr UINT kStepWidth = 18022;
inline constexpr UINT kEndLevel = 18023;
inline constexpr UINT kStartLevel = 18024;
inline constexpr UINT kAmplitude = 18025;
inline constexpr UINT kBaseline = 18026;
inline constexpr UINT kStepCount = 18047;
inline constexpr UINT kInterval = 18050;
// The output ranges: "Off", then the voltage ranges 5 to 11 (10 V down to 100 mV).
inline constexpr UINT kRangeOff = 18033;
inline constexpr UINT kFirstVoltageRange = 18034;
} // namespace StimulatorTextIds

// A text of the stimulator's string table; the table is registered on first use.
Kel::String StimulatorText(UINT id);
