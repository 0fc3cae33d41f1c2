/*
 * Holds the English texts of the units conversions in one table and registers it with the program
 * module under the string ids of the header. The registration object does this when it is
 * constructed during static initialisation, and UnitsText then looks a text up in the same module
 * by its id.
 */
#include "app/data/units/UnitsTexts.h"

#include "platform/resource/Resource.h"

namespace UnitsTextIds {
namespace {

// Each id of the header has one entry here, so a new id needs its text added too. The table is
// constexpr: it is complete before the registration below runs and stays in place for the life of
// the program.
constexpr resource::StringResource kTexts[] = {
    {kMillimetresOfMercury, u"mmHg"},
    {kGrams, u"g"},
    {kHertz, u"Hz"},
    {kMetres, u"m"},
    {kDegreesCelsius, u"\u00B0C"},
    {kDegreesFahrenheit, u"\u00B0F"},
    {kOhms, u"Ohms"},
    {kPercent, u"%"},
    {kOutOfRange, u"Out of range"},
    {kConversionCaption, u"Units Conversion"},
    {kBasePoint1Invalid, u"The first reference value is not valid. There is not enough information to convert units."},
    {kBasePoint2Invalid, u"The second reference value is not valid. There is not enough information to convert units."},
    {kUserPoint1Invalid, u"The first conversion value is not valid. There is not enough information to convert units."},
    {kUserPoint2Invalid, u"The second conversion value is not valid. There is not enough information to convert units."},
    {kInvalidSettingCaption, u"Invalid Setting"},
    {kBasePoint1OutOfRange, u"The first reference value is out of range."},
    {kBasePoint2OutOfRange, u"The second reference value is out of range."},
    {kUserPoint1OutOfRange, u"The first conversion value is out of range."},
    {kUserPoint2OutOfRange, u"The second conversion value is out of range."},
    {kBasePointsEqual, u"The two reference values must be different."},
    {kZeroBasePoint, u"A difference of 0 volts cannot be used to convert units."},
    {kUserPointsEqual, u"The two conversion values must be different."},
    {kScalingOutOfRange, u"The scaling parameters are out of range."},
};
// Must name the same module that UnitsText reads from.
const resource::StringTableRegistration kRegistration(resource::ProgramModule(),
                                                      MAKELANGID(LANG_ENGLISH, SUBLANG_DEFAULT), kTexts);

} // namespace
} // namespace UnitsTextIds

// Builds a new string on each call; nothing is cached here.
Kel::String UnitsText(UINT id) { return Kel::String(resource::ProgramModule(), id); }
