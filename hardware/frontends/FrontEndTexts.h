#pragma once
// The front ends' texts in the program's string table, by id.
#include "base/string/KelString.h"
#include "platform/com/Types.h"

namespace FrontEndTextIds {
// Why a front end's driver was not loaded.
inline constexpr UINT kNotOnAnyInput = 19578;
inline constexpr UINT kNotOnAnyOutput = 19579;
// Words of a front end's line in the configuration report.
inline constexpr UINT kNotConnected = 19691;
inline constexpr UINT kInputWord = 19692;
inline constexpr UINT kOutputWord = 19693;
inline constexpr UINT kDriverNotLoaded = 19694;
inline constexpr UINT kVersionCode = 19695;
inline constexpr UINT kFrontEndError = 19696;
inline constexpr UINT kUnknownFrontEndAccessed = 19697;
} // namespace FrontEndTextIds

// A text of the front ends' string table; the table is registered on first use, so that a
// front end made before the program's start-up still finds it.
Kel::String FrontEndText(UINT id);
