#pragma once
// The class objects of the filter, rate, smoothing and derivative enumerators, for the
// module's class-object list,
// and the module's hold on the coefficient cache.
#include <vector>

#include "calc/framework/CalcProtocol.h"

namespace CalcEnumFilter {

// FilterEnum, BoxCarDecimator, StepInterpolator and Resampler.
const std::vector<ICalcEnumClass2*>& FilterClassObjects();
// The smoothing and derivative classes: DifferentialEnum, the comb filters, the normalisers,
// the median filter and EnergyEnum.
const std::vector<ICalcEnumClass2*>& WindowClassObjects();
// The module's start: the classes linked in and the coefficient cache made empty.
void StartFilterClasses();
// The module's unload: the coefficient cache emptied.
void StopFilterClasses();

} // namespace CalcEnumFilter
