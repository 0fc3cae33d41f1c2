#pragma once
// The class objects of the integrals, for the module's class-object list.
#include <vector>

#include "calc/framework/CalcProtocol.h"

namespace CalcEnumIntegral {

// IntegralBase and SimpleIntegral.
const std::vector<ICalcEnumClass2*>& IntegralClassObjects();

} // namespace CalcEnumIntegral
