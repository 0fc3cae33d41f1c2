#pragma once
// The texts of the unit layer in the program's string table, by id.
#include "base/string/KelString.h"
#include "platform/com/Types.h"

namespace UnitTextIds {
// The names of a new channel and a new input set-up, each with its number from 1.
inline constexpr UINT kDefaultChannelName = 9738;
inline constexpr UINT kDefaultInputName = 19738;
// The display names of the channel modes 0 to 21.
inline constexpr UINT kFirstModeName = 19201;
// Words the driver's choice lists and the settings text share.
inline constexpr UINT kCount = 19743;
inline constexpr UINT kOff = 19744;
inline constexpr UINT kOn = 19745;
inline constexpr UINT kNone = 19746;
inline constexpr UINT kBiopotentialNone = 19506;
inline constexpr UINT kBiopotentialOn = 19507;
inline constexpr UINT kBiopotentialOff = 19508;
inline constexpr UINT kStrainGaugeOff = 19940;
inline constexpr UINT kStrainGaugeDC = 19941;
inline constexpr UINT kBiopotentialDC = 19942;
} // namespace UnitTextIds

// A text of the unit layer's string table; the table is registered on first use, so that a
// caller running before the program's start-up still finds it.
Kel::String UnitText(UINT id);
