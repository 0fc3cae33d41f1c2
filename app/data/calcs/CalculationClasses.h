#pragma once
// The program's list of installed channel-calculation classes, which the calculation menus
// offer: the class objects that the extensions registered under the calculation category.
#include <cstdint>
#include <vector>

#include "app/data/interfaces/ICalculation.h"
#include "base/containers/SmartPtr.h"

namespace Kymar {

// Empties the list and fills it from the framework's object factory; the number found (0
// without a framework).
int32_t LoadCalculationClasses();
const std::vector<Kel::COMPtr<ICalculationClass>>& CalculationClasses();

} // namespace Kymar
