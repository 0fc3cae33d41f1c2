/*
 * Holds the single class object of each integral enumerator and hands out their addresses in a
 * fixed order that callers index: 0 is IntegralBase, 1 is SimpleIntegral.
 */
#include "calc/integral/IntegralClasses.h"

#include "calc/framework/CalcEnumClass.h"
#include "calc/integral/Integral.h"
#include "calc/integral/SimpleIntegral.h"

namespace CalcEnumIntegral {

namespace {

CalcEnums::CalcEnumClass2<IntegralBase> gIntegralClass(CalcEnumRow::IntegralBase);
CalcEnums::CalcEnumNumericParamsClass<SimpleIntegral::Enum> gSimpleIntegralClass(CalcEnumRow::SimpleIntegral);

} // namespace

const std::vector<ICalcEnumClass2*>& IntegralClassObjects()
{
    static const std::vector<ICalcEnumClass2*> classes = {&gIntegralClass, &gSimpleIntegralClass};
    return classes;
}

} // namespace CalcEnumIntegral
