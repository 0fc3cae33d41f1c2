/*
 * Defines one class object for each event enumerator, tied to its row of the class table, and
 * hands out their addresses as one list.
 */
#include "calc/events/EventClasses.h"

#include "calc/events/EventInterpolator.h"
#include "calc/events/EventMeasures.h"
#include "calc/framework/CalcEnumClass.h"

namespace EventEnums {

namespace {

using CalcEnums::CalcEnumNumericParamsClass;

CalcEnumNumericParamsClass<EventInterpolator> gEventInterpolatorClass(CalcEnumRow::EventInterpolator);
CalcEnumNumericParamsClass<EventPeriod> gEventPeriodClass(CalcEnumRow::EventPeriod);
CalcEnumNumericParamsClass<EventMax> gEventMaxClass(CalcEnumRow::EventMax);
CalcEnumNumericParamsClass<EventCount> gEventCountClass(CalcEnumRow::EventCount);
CalcEnumNumericParamsClass<NaNEventSkip> gNaNEventSkipClass(CalcEnumRow::NaNEventSkip);

} // namespace

const std::vector<ICalcEnumClass2*>& EventClassObjects()
{
    // The list is built on the first call and then reused. It points at the static objects above,
    // so callers must not delete its entries.
    static const std::vector<ICalcEnumClass2*> classes = {&gEventInterpolatorClass, &gEventPeriodClass,
                                                          &gEventMaxClass, &gEventCountClass, &gNaNEventSkipClass};
    return classes;
}

} // namespace EventEnums
