#include "calc/filters/FilterClasses.h"

#include "calc/filters/Coefficients.h"
#include "calc/filters/FilterEnum.h"
#include "calc/filters/RateEnums.h"

namespace CalcEnumFilter {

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

void StartFilterClasses()
{
    FilterClassObjects();
    CreateCoefficientCache();
}

void StopFilterClasses() { ClearCoefficientCache(); }

} // namespace CalcEnumFilter
