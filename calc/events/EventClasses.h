#pragma once
// The class objects of the event enumerators, for the module's class-object list.
#include <vector>

#include "calc/framework/CalcProtocol.h"

namespace EventEnums {

// EventInterpolator, EventPeriod, EventMax, EventCount and NaNEventSkip.
const std::vector<ICalcEnumClass2*>& EventClassObjects();

} // namespace EventEnums
