#pragma once
// The class objects of the shift and the leading no-value remover, for the module's
// class-object list.
#include <vector>

#include "calc/framework/CalcProtocol.h"

namespace CalcEnumShift {

// ShiftBase and NaNStartRemover.
const std::vector<ICalcEnumClass2*>& ShiftClassObjects();

} // namespace CalcEnumShift
