#pragma once
// Texts of the control library by their string-table numbers.
#include "base/string/KelString.h"

namespace Kel {

inline constexpr UINT kPageNumberPatternId = 20019;  // page number, page count
inline constexpr UINT kAllItemTextId = 18844;
inline constexpr UINT kNoneItemTextId = 18845;
inline constexpr UINT kAllChannelsTextId = 19313;

String ControlText(UINT id);

}  // namespace Kel
