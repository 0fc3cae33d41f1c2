// Calibration points of a units conversion: their texts checked and read, and the user
// line through them.
#include <cmath>

#include "app/data/units/UnitConvertInfo.h"
#include "app/data/units/UnitsTexts.h"
#include "base/number/NumberText.h"

using namespace UnitConvert;

namespace {

constexpr char16_t kNoBreakSpace = u'\u00A0';

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == kNoBreakSpace; }
bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Base points may be written as differences: leading blanks and marks go.
Kel::String WithoutLeadingMarks(const Kel::String& text)
{
    const std::u16string_view view = text.View();
    // Blanks and marks may alternate, so " Δ 5" becomes "5". A text made only of them becomes
    // empty, which the number check then refuses.
    size_t start = 0;
    while (start < view.size() && (IsBlank(view[start]) || view[start] == kDifferenceMark))
        ++start;
    return Kel::String(view.substr(start));
}

// Only base points lose the mark. A user point that starts with it fails the number check, as the
// mark is neither a digit, a sign nor a decimal separator. Cleaning a cleaned text changes
// nothing, so FromPoints can store the cleaned texts and still hand the originals to the checks.
UnitConvertInfo::Texts CleanedTexts(const UnitConvertInfo::Texts& texts)
{
    UnitConvertInfo::Texts cleaned = texts;
    cleaned[UnitConvertInfo::kBasePoint1] = WithoutLeadingMarks(texts[UnitConvertInfo::kBasePoint1]);
    cleaned[UnitConvertInfo::kBasePoint2] = WithoutLeadingMarks(texts[UnitConvertInfo::kBasePoint2]);
    return cleaned;
}

HRESULT Refuse(HRESULT code, UINT messageId, UINT captionId, Kel::String& message, Kel::String& caption)
{
    message = UnitsText(messageId);
    caption = UnitsText(captionId);
    return code;
}

// The prefix character that a bare number of a side is read in.
char16_t DefaultPrefix(int32_t prefixIndex)
{
    // Zero tells the parser that no prefix is assumed for a bare number.
    if (prefixIndex == 0 || prefixIndex == BaseUnitsScaleInfo::kNoPrefixIndex ||
        prefixIndex == BaseUnitsScaleInfo::kUnitPrefixIndex)
        return 0;
    return PrefixAtIndex(prefixIndex);
}

} // namespace

namespace UnitConvert {

XUnitsErr::XUnitsErr(HRESULT conversionCode, const Kel::String& message, const Kel::String& caption)
    : XKel(message, Kel::KEL_E_BADARITHMETIC), m_conversionCode(conversionCode), m_caption(caption)
{
}

bool IsUnitsText(const Kel::String& text)
{
    std::u16string compact;
    for (char16_t c : text.View())
        if (!IsBlank(c))
            compact += c;
    // A blank text counts as not a number, so all four calibration texts must be filled in.
    if (compact.empty())
        return true;
    if (IsDigit(compact[0]))
        return false;
    const char16_t decimal = LocaleInfo::EnsureInstance().DecimalChar();
    // One character at most may stand before the first digit: with a point as separator, "-5" and
    // ".5" pass but "-.5" does not. Whatever follows that digit is left to the parser.
    const bool sign = compact[0] == u'+' || compact[0] == u'-' || compact[0] == decimal;
    return !(sign && compact.size() > 1 && IsDigit(compact[1]));
}

} // namespace UnitConvert

double UnitConvertInfo::ParsePoint(const Kel::String& text, bool userSide) const
{
    const UnitsNameInfo& units = userSide ? userUnits : base.unitsName;
    const std::u16string_view view = text.View();
    // The match is exact and needs at least one character before the name. With the name "V", "5
    // mV" is cut to "5 m", so a prefix letter that was typed still reaches the parser.
    const std::u16string_view name = units.baseName.View();
    // A point written with its units ("100 mmHg") is read without them, and then without
    // the side's default prefix, as a number followed by text is: a units name that begins
    // with a prefix letter would otherwise scale the value.
    if (!name.empty() && view.size() > name.size() && view.substr(view.size() - name.size()) == name)
        return ParseNumberWithSIPrefix(Kel::String(view.substr(0, view.size() - name.size())), 0, true, nullptr);
    const int32_t prefixIndex = userSide ? user.prefixIndex : base.prefixIndex;
    return ParseNumberWithSIPrefix(text, DefaultPrefix(prefixIndex), true, nullptr);
}

HRESULT UnitConvertInfo::ParseCalibrationTexts(const Texts& texts, Values& values, Kel::String& message,
                                               Kel::String& caption) const
{
    const Texts cleaned = CleanedTexts(texts);
    // Codes and message ids are found by adding the index, so both must keep the order of
    // CalibrationText: index 2 gives 0xA0040A40 + 2 = 0xA0040A42, user point 1. The whole set
    // passes this test before any value is read, so a bad user point 2 is reported ahead of an
    // out-of-range base point 1.
    for (size_t i = 0; i < cleaned.size(); ++i) {
        if (IsUnitsText(cleaned[i]))
            return Refuse(kBasePoint1NotANumber + static_cast<HRESULT>(i), UnitsTextIds::kBasePoint1Invalid + i,
                          UnitsTextIds::kConversionCaption, message, caption);
    }
    for (size_t i = 0; i < cleaned.size(); ++i) {
        values[i] = ParsePoint(cleaned[i], i >= kUserPoint1);
        // Infinity and NaN stop here, so the comparisons and divisions that follow work on finite
        // numbers.
        if (!std::isfinite(values[i]))
            return Refuse(kBasePoint1OutOfRange + static_cast<HRESULT>(i), UnitsTextIds::kBasePoint1OutOfRange + i,
                          UnitsTextIds::kInvalidSettingCaption, message, caption);
    }
    return S_OK;
}

HRESULT UnitConvertInfo::CheckCalibrationTexts(ULONG flags, const Texts& texts, Values& values,
                                               Kel::String& message, Kel::String& caption) const
{
    const HRESULT parsed = ParseCalibrationTexts(texts, values, message, caption);
    if (FAILED(parsed))
        return parsed;
    // The point 1 texts have been parsed by now, so they must be numbers even for a one-point
    // line. Its scale divides by base point 2, hence the zero test.
    if (flags & PointFlags::kOnePoint) {
        if (values[kBasePoint2] == 0)
            return Refuse(kZeroBasePoint, UnitsTextIds::kZeroBasePoint, UnitsTextIds::kInvalidSettingCaption,
                          message, caption);
        return S_OK;
    }
    if (values[kBasePoint2] - values[kBasePoint1] == 0)
        return Refuse(kBasePointsEqual, UnitsTextIds::kBasePointsEqual, UnitsTextIds::kInvalidSettingCaption,
                      message, caption);
    // Equal user points would make a flat line with scale 0, from which no count could be found
    // back.
    if (values[kUserPoint1] == values[kUserPoint2])
        return Refuse(kUserPointsEqual, UnitsTextIds::kUserPointsEqual, UnitsTextIds::kInvalidSettingCaption,
                      message, caption);
    return S_OK;
}

HRESULT UnitConvertInfo::SetUserLineFromPoints(ULONG flags, const Values& values, Kel::String& message,
                                               Kel::String& caption)
{
    // Two points: base 1 and 5 with user 0 and 100 give scale 100 / 4 = 25 and offset 0 - 1 x 25 =
    // -25, and base 5 then reads 5 x 25 - 25 = 100. The divisor is nonzero only because
    // CheckCalibrationTexts ran first with the same flags.
    const double scale = (flags & PointFlags::kOnePoint)
                             ? values[kUserPoint2] / values[kBasePoint2]
                             : (values[kUserPoint2] - values[kUserPoint1]) / (values[kBasePoint2] - values[kBasePoint1]);
    const double offset = values[kUserPoint1] - values[kBasePoint1] * scale;
    // Finite points can still overflow: a user step of 1e200 over a base step of 1e-200 is
    // infinite. A one-point line with user point 2 at 0 is also refused here, since the earlier
    // check looks only at base point 2.
    if (!std::isfinite(scale) || !std::isfinite(offset) || scale == 0)
        return Refuse(kScalingOutOfRange, UnitsTextIds::kScalingOutOfRange, UnitsTextIds::kInvalidSettingCaption,
                      message, caption);
    SetUserLine(scale, offset);
    return S_OK;
}

HRESULT UnitConvertInfo::GetCalibrationValues(ULONG flags, Values& values) const
{
    Kel::String message, caption;
    // Only the parsing is repeated, so stored points that are equal or have a zero base point
    // still return their values.
    const HRESULT parsed = ParseCalibrationTexts(calibrationTexts, values, message, caption);
    if (FAILED(parsed))
        return parsed;
    if ((flags & UnitsFlags::kUnitsMask) == UnitsFlags::kPrefixed) {
        const double baseFactor = BaseUnitsScaleInfo::PrefixFactor(base.prefixIndex);
        const double userFactor = BaseUnitsScaleInfo::PrefixFactor(user.prefixIndex);
        values[kBasePoint1] *= baseFactor;
        values[kBasePoint2] *= baseFactor;
        values[kUserPoint1] *= userFactor;
        values[kUserPoint2] *= userFactor;
    }
    // S_FALSE is a success code: the values are filled in, and SUCCEEDED does not tell an inactive
    // conversion from an active one.
    return IsActive() ? S_OK : S_FALSE;
}

UnitConvertInfo UnitConvertInfo::FromPoints(ULONG flags, const BaseUnitsScaleInfo& newBase,
                                            const Kel::String& baseName, const Texts& texts,
                                            const Kel::String& userName, int32_t userDecimals,
                                            int32_t userPrefixIndex)
{
    // Base and user units must be set before the checks, because ParsePoint reads the unit names
    // and prefix indexes of this object.
    UnitConvertInfo info;
    info.SetBase(newBase, baseName);
    info.user.decimals = userDecimals;
    info.user.active = (flags & PointFlags::kNotActive) ? 0 : BaseUnitsScaleInfo::kTrue;
    info.SetUserUnits(userPrefixIndex, userName, (flags & PointFlags::kUserUnitFlag) != 0);
    info.creationFlags = static_cast<int32_t>(flags);
    info.onePoint = (flags & PointFlags::kOnePoint) != 0;
    info.calibrationTexts = CleanedTexts(texts);

    Values values{};
    Kel::String message, caption;
    HRESULT code = info.CheckCalibrationTexts(flags, texts, values, message, caption);
    if (SUCCEEDED(code))
        code = info.SetUserLineFromPoints(flags, values, message, caption);
    if (SUCCEEDED(code))
        return info;
    // A failed check or a refused line never reached SetUserLine, so the conversion returned here
    // keeps the line it had before, along with the texts as entered, less their leading marks.
    if (!info.IsActive() && (flags & PointFlags::kAcceptInvalidWhileInactive))
        return info;
    throw XUnitsErr(code, message, caption);
}
