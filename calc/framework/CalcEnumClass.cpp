/*
 * Copies a table row into a class descriptor and fetches its class id by family and number when
 * asked.
 */
#include "calc/framework/CalcEnumClass.h"

namespace CalcEnums {

CalcEnumDescriptor DescriptorOf(const CalcEnumClassRow& row)
{
    return {row.name, row.description, 0, &CalcFamilyGuid(row.family), row.number, 0};
}

TQuonId EnumClassId(CalcEnumDescriptor& descriptor)
{
    return CachedClassId(descriptor.family, descriptor.number, descriptor.classId);
}

} // namespace CalcEnums
