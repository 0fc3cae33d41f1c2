#pragma once
// The string-table texts of the start-up unit scan.
#include "base/string/KelString.h"
#include "platform/com/Types.h"

namespace StartupTextIds {
inline constexpr UINT kSearching = 18527;
inline constexpr UINT kResettingScsi = 18528;
inline constexpr UINT kQuitting = 18529;
inline constexpr UINT kUnknownOwner = 18695;
inline constexpr UINT kNotRecognised = 18696;
inline constexpr UINT kNotDetected = 18892;
inline constexpr UINT kHeldByOwner = 18899;
inline constexpr UINT kUnavailableCaption = 8023;
} // namespace StartupTextIds

// The text of the id, registered with the program's strings on first use.
Kel::String StartupText(UINT id);
