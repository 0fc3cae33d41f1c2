/*
 * Holds the class objects of the shift and the remover and hands out their addresses.
 */
#include "calc/shift/ShiftClasses.h"

#include "calc/framework/CalcEnumClass.h"
#include "calc/shift/NaNStartRemover.h"
#include "calc/shift/Shift.h"

namespace CalcEnumShift {

namespace {

CalcEnums::CalcEnumClass2<ShiftBase> gShiftClass(CalcEnumRow::ShiftBase);
CalcEnums::CalcEnumNumericParamsClass<CalcEnums::NaNStartRemover> gNaNStartRemoverClass(CalcEnumRow::NaNStartRemover);

} // namespace

const std::vector<ICalcEnumClass2*>& ShiftClassObjects()
{
    // Order matters: MakeShiftEnum indexes this list, 0 for the shift, 1 for the remover.
    static const std::vector<ICalcEnumClass2*> classes = {&gShiftClass, &gNaNStartRemoverClass};
    return classes;
}

} // namespace CalcEnumShift
