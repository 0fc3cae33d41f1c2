/*
 * Holds the class objects of the window enumerators and gathers them, with those defined
 * elsewhere, into two lists. Each list is built on its first request and the same vector is
 * returned from then on. StartFilterClasses builds both and creates the coefficient cache;
 * StopFilterClasses empties the cache and leaves the lists alone.
 */
#include "calc/filters/FilterClasses.h"

#include "calc/filters/Coefficients.h"
#include "calc/filters/Differential.h"
#include "calc/filters/FilterEnum.h"
#include "calc/filters/MedianFilter.h"
#include "calc/filters/RateEnums.h"
#include "calc/filters/Smoothing.h"
#include "calc/framework/CalcEnumClass.h"

namespace CalcEnumFilter {

namespace {

using CalcEnums::CalcEnumClass2;
using CalcEnums::CalcEnumNumericParamsClass;

// These objects have static storage, so the plain pointers in the lists own nothing and must not
// be deleted.
CalcEnumClass2<DifferentialEnum> gDifferentialClass(CalcEnumRow::DifferentialEnum);
CalcEnumClass2<CombFilter2> gCombFilter2Class(CalcEnumRow::CombFilter2);
CalcEnumNumericParamsClass<CombFilter2Secs> gCombFilter2SecsClass(CalcEnumRow::CombFilter2Secs);
CalcEnumNumericParamsClass<CombFilter1> gCombFilter1Class(CalcEnumRow::CombFilter1);
CalcEnumNumericParamsClass<CombFilter1Secs> gCombFilter1SecsClass(CalcEnumRow::CombFilter1Secs);
CalcEnumNumericParamsClass<Normaliser> gNormaliserClass(CalcEnumRow::Normaliser);
CalcEnumNumericParamsClass<NormaliserSec> gNormaliserSecClass(CalcEnumRow::NormaliserSec);
CalcEnumNumericParamsClass<MedianFilter::Enum> gMedianFilterClass(CalcEnumRow::MedianFilter);

} // namespace

const std::vector<ICalcEnumClass2*>& FilterClassObjects()
{
    static const std::vector<ICalcEnumClass2*> classes = [] {
        std::vector<ICalcEnumClass2*> all{CalcEnums::FilterEnumClass()};
        const auto& rates = RateEnums::RateEnumClasses();
        all.insert(all.end(), rates.begin(), rates.end());
        return all;
    }();
    return classes;
}

const std::vector<ICalcEnumClass2*>& WindowClassObjects()
{
    static const std::vector<ICalcEnumClass2*> classes = {
        &gDifferentialClass,    &gCombFilter2Class, &gCombFilter2SecsClass, &gCombFilter1Class,
        &gCombFilter1SecsClass, &gNormaliserClass,  &gNormaliserSecClass,   &gMedianFilterClass,
        CalcEnums::EnergyEnumClass()};
    return classes;
}

void StartFilterClasses()
{
    // The results are dropped on purpose: the calls build the static lists now instead of at the
    // first lookup.
    FilterClassObjects();
    WindowClassObjects();
    CreateCoefficientCache();
}

void StopFilterClasses() { ClearCoefficientCache(); }

} // namespace CalcEnumFilter
