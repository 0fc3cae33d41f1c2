#pragma once
// The driver's texts in the program's string table, by id. Texts the driver uses again and
// again are loaded once by their users.
#include "base/string/KelString.h"
#include "platform/com/Types.h"

namespace DriverTextIds {
inline constexpr UINT kInvalidTorvelErrorKind = 19837;
inline constexpr UINT kTooMuchWork = 19838;
inline constexpr UINT kNoActiveInputs = 19839;
inline constexpr UINT kStimulatorSetup = 19840;
inline constexpr UINT kSetupFailedWhileTrying = 19841;
inline constexpr UINT kPulseRateZero = 19842;
inline constexpr UINT kBufferSpaceSwap = 19843;
inline constexpr UINT kBufferSpaceDisk = 19844;
inline constexpr UINT kRmsSmoothingTooLong = 19845;
inline constexpr UINT kAbsSmoothingTooLong = 19846;
inline constexpr UINT kCommunicationProblem = 19847;
inline constexpr UINT kUsbDeviceGone = 19848;
inline constexpr UINT kTooFastFewInputs = 19849;
inline constexpr UINT kTooFastManyInputs = 19850;
inline constexpr UINT kTooFastFewInputsUsb = 19851;
inline constexpr UINT kTooFastManyInputsUsb = 19852;
inline constexpr UINT kSamplerInUse = 19853;
inline constexpr UINT kSamplingRateTooFast = 19854;
inline constexpr UINT kWrongSamplingSpeed = 19855;
inline constexpr UINT kTooFastForInputs = 19862;
inline constexpr UINT kAlreadySampling = 19876;
inline constexpr UINT kUnframeable = 19877;
inline constexpr UINT kPulseWidthTooLarge = 19878;
inline constexpr UINT kSamplingLimit = 19879;
inline constexpr UINT kRecordAndContactDealer = 19891;
inline constexpr UINT kRepeatOrRestart = 19892;
} // namespace DriverTextIds

// A text of the driver's string table, with the product names filled in.
Kel::String DriverText(UINT id);
