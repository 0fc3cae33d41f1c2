#pragma once
// The widest text a time display of a format can show, by which time displays are sized.
#include "base/string/KelString.h"

namespace Quon {
// Time formats (the low byte) and the flag that forces a 24-hour time of day.
inline constexpr uint32_t kTimeFormatClock = 1;
inline constexpr uint32_t kTimeFormatTimeOfDay = 3;
inline constexpr uint32_t kTimeFormatForce24Hour = 0x40000000;
} // namespace Quon

Kel::String TimeDisplaySampleText(int32_t timeFormat);
