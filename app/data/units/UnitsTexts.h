/*
 * Gives the string ids that connect the table of texts with the code that shows them. Callers pass
 * an id to UnitsText; the error reports of a conversion use one id for the message and another for
 * the caption.
 */
#pragma once
// The texts of the units conversions and the unit library, by string id.
#include "base/string/KelString.h"
#include "platform/com/Types.h"

namespace UnitsTextIds {
// Unit symbols. The numbers have gaps (8403 to 8405 and 8410), so the ids cannot be walked as a
// range.
inline constexpr UINT kMillimetresOfMercury = 8400;
inline constexpr UINT kGrams = 8401;
inline constexpr UINT kHertz = 8402;
inline constexpr UINT kMetres = 8406;
inline constexpr UINT kDegreesCelsius = 8407;
inline constexpr UINT kDegreesFahrenheit = 8408;
inline constexpr UINT kOhms = 8409;
inline constexpr UINT kPercent = 8411;

inline constexpr UINT kOutOfRange = 19223;
inline constexpr UINT kConversionCaption = 19363;
// The four texts for a point that is not a number, shown under kConversionCaption.
inline constexpr UINT kBasePoint1Invalid = 19364;
inline constexpr UINT kBasePoint2Invalid = 19365;
inline constexpr UINT kUserPoint1Invalid = 19366;
inline constexpr UINT kUserPoint2Invalid = 19367;
inline constexpr UINT kInvalidSettingCaption = 19368;
// These and the ids after them go with kInvalidSettingCaption: the points are numbers, but no
// usable line comes from them.
inline constexpr UINT kBasePoint1OutOfRange = 19369;
inline constexpr UINT kBasePoint2OutOfRange = 19370;
inline constexpr UINT kUserPoint1OutOfRange = 19371;
inline constexpr UINT kUserPoint2OutOfRange = 19372;
inline constexpr UINT kBasePointsEqual = 19373;
inline constexpr UINT kZeroBasePoint = 19374;
inline constexpr UINT kUserPointsEqual = 19375;
inline constexpr UINT kScalingOutOfRange = 19376;
} // namespace UnitsTextIds

// The program's text of a string id.
Kel::String UnitsText(UINT id);
