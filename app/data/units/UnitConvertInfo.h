#pragma once
// The value of a units conversion: a base part fixed by the input range and a user part,
// a straight line set from two calibration points. It turns counts into values and
// texts, checks calibration points and has a stored form.
#include <array>

#include "app/data/units/UnitsInterfaces.h"
#include "base/errors/Errors.h"
#include "base/text/WideStream.h"
#include "framework/client/messages/DocumentMessages.h"

namespace UnitConvert {

// Marks a calibration value written as a difference.
inline constexpr char16_t kDifferenceMark = u'\u0394';

// Results of the calibration checks, in the order they are made.
inline constexpr HRESULT kBasePoint1NotANumber = ToHResult(0xA0040A40);
inline constexpr HRESULT kBasePoint2NotANumber = ToHResult(0xA0040A41);
inline constexpr HRESULT kUserPoint1NotANumber = ToHResult(0xA0040A42);
inline constexpr HRESULT kUserPoint2NotANumber = ToHResult(0xA0040A43);
inline constexpr HRESULT kBasePoint1OutOfRange = ToHResult(0xA0040A44);
inline constexpr HRESULT kBasePoint2OutOfRange = ToHResult(0xA0040A45);
inline constexpr HRESULT kUserPoint1OutOfRange = ToHResult(0xA0040A46);
inline constexpr HRESULT kUserPoint2OutOfRange = ToHResult(0xA0040A47);
inline constexpr HRESULT kBasePointsEqual = ToHResult(0xA0040A48);
inline constexpr HRESULT kUserPointsEqual = ToHResult(0xA0040A49);
inline constexpr HRESULT kZeroBasePoint = ToHResult(0xA0040A4A);
inline constexpr HRESULT kScalingOutOfRange = ToHResult(0xA0040A4B);

// Flags of conversions made from calibration points.
namespace PointFlags {
// The line goes through the origin ratio of point 2.
inline constexpr ULONG kOnePoint = 0x80000000;
// The user part is kept but does not apply.
inline constexpr ULONG kNotActive = 0x40000000;
inline constexpr ULONG kUserUnitFlag = 0x20000000;
// While not active, points that fail the checks still make a conversion.
inline constexpr ULONG kAcceptInvalidWhileInactive = 0x10000000;
} // namespace PointFlags

// A failed calibration check: an XKel (0x80048210 with the message) that also carries a
// caption and the check's result.
class XUnitsErr : public XKel {
public:
    XUnitsErr(HRESULT conversionCode, const Kel::String& message, const Kel::String& caption);

    HRESULT ConversionCode() const { return m_conversionCode; }
    const Kel::String& Caption() const { return m_caption; }

private:
    HRESULT m_conversionCode;
    Kel::String m_caption;
};

// What a value writer shows for a count outside the limits.
enum class OutOfRange {
    kText,        // the out-of-range text
    kNaN,         // "NaN"
    kNearestLimit // the value of the nearer limit
};

// False when the text reads as a number: after dropping blanks it starts with a digit, or
// with '+', '-' or the user's decimal separator and a digit.
bool IsUnitsText(const Kel::String& text);

} // namespace UnitConvert

class UnitConvertInfo {
public:
    enum CalibrationText { kBasePoint1, kBasePoint2, kUserPoint1, kUserPoint2, kCalibrationTextCount };
    using Texts = std::array<Kel::String, kCalibrationTextCount>;
    using Values = std::array<double, kCalibrationTextCount>;
    static constexpr int kTextBufferSize = 32;
    using TextBuffer = char16_t[kTextBufferSize];
    // The stored form written.
    static constexpr ULONG kStoredVersion = 5;

    // A new base part and an inactive identity user part.
    UnitConvertInfo();
    // The base part copied with the given units name; with a user record, its line, with the
    // calibration texts of the points 0 and 1 in base units.
    UnitConvertInfo(const BaseUnitsScaleInfo& base, const Kel::String& baseName, const UnitConvertUserScaling* user,
                    const Kel::String& userName);

    // From calibration texts (base point 1, base point 2, user point 1, user point 2).
    // Throws UnitConvert::XUnitsErr when a check fails, unless the conversion is not
    // active and the flags accept invalid points.
    static UnitConvertInfo FromPoints(ULONG flags, const BaseUnitsScaleInfo& base, const Kel::String& baseName,
                                      const Texts& texts, const Kel::String& userName, int32_t userDecimals,
                                      int32_t userPrefixIndex);

    // ---- values (flags of UnitsFlags)
    bool IsActive() const { return user.active != 0; }
    // The user part applies to values with these flags.
    bool UsesUserPart(ULONG flags) const;
    // value = (raw + scaling[1]) x scaling[0].
    void GetScaling(ULONG flags, double* scaling) const;
    double Convert(ULONG flags, double raw) const;
    // The count of a value: value / scale' - offset'.
    double Inverse(double value, bool prefixed) const;
    // At or beyond a count limit.
    bool IsOutOfRange(double raw) const;
    const Kel::String& UnitsName(ULONG flags) const;
    int32_t Decimals(ULONG flags) const;
    // The factor of the user prefix when active, else of the base prefix.
    double PrefixFactor() const;
    // The count limits, converted when the flags ask for units.
    void GetLimits(ULONG flags, float* upper, float* lower) const;

    // ---- texts; the writers return false when they wrote the out-of-range text
    bool WriteValue(Kel::WOStream& stream, ULONG flags, double raw,
                    UnitConvert::OutOfRange outOfRange = UnitConvert::OutOfRange::kText) const;
    bool WriteValueWithUnits(Kel::WOStream& stream, ULONG flags, double raw,
                             UnitConvert::OutOfRange outOfRange = UnitConvert::OutOfRange::kText) const;
    // "Δ" and a - b without offset.
    bool WriteDifference(Kel::WOStream& stream, ULONG flags, double a, double b) const;
    bool WriteDifferenceWithUnits(Kel::WOStream& stream, ULONG flags, double a, double b) const;
    void WriteUnitsName(Kel::WOStream& stream, ULONG flags) const;
    Kel::String FormatValue(ULONG flags, double raw) const;
    Kel::String FormatValueWithUnits(ULONG flags, double raw) const;
    Kel::String FormatDifference(ULONG flags, double a, double b) const;
    Kel::String FormatDifferenceWithUnits(ULONG flags, double a, double b) const;
    // In prefixed units with the units name, as views and the Data Pad show them.
    void FormatValue(double raw, TextBuffer& text) const;
    void FormatDifference(double a, double b, TextBuffer& text) const;
    // The full-scale text of a range of the recording unit (0-41). The base part is set to
    // the range; every ninth range reads "1" in the larger units of the range before it.
    // False, with an empty text, for another index.
    bool FormatRangeLabel(int32_t rangeIndex, TextBuffer& text);

    // ---- units
    UnitInfo GetBaseUnit() const;
    UnitInfo GetUserUnit() const;
    // The user side when it applies to the flags, else the base side.
    UnitInfo GetUnit(ULONG flags) const;
    void SetUserUnits(int32_t prefixIndex, const Kel::String& name, bool unitFlag);
    void SetUserUnits(const UnitInfo& unit);
    // Replaces the base part; the units name is given without prefix.
    void SetBase(const BaseUnitsScaleInfo& newBase, const Kel::String& baseName);
    // An active identity line into the named units.
    void RenameUnits(const Kel::String& name, int32_t flags);
    // Takes the other's whole user part when both have the same base units name.
    bool CopyUserPartIfSameBase(const UnitConvertInfo& other);
    void SetUserLine(double scale, double offset);

    // ---- calibration points
    // The texts of the calibration points checked and read as numbers in the units of
    // their sides. S_OK or a conversion error code, with its message and caption.
    HRESULT CheckCalibrationTexts(ULONG flags, const Texts& texts, Values& values, Kel::String& message,
                                  Kel::String& caption) const;
    // The line through the points (one point: through the ratio of point 2). S_OK, or
    // kScalingOutOfRange with the line unchanged.
    HRESULT SetUserLineFromPoints(ULONG flags, const Values& values, Kel::String& message, Kel::String& caption);
    // The stored calibration texts as numbers, times the prefix factors when prefixed.
    // An error code for an invalid text, else S_FALSE while not active and S_OK.
    HRESULT GetCalibrationValues(ULONG flags, Values& values) const;

    // ---- sharing
    bool Equals(const UnitConvertInfo& other) const;
    uint32_t Hash() const;

    // ---- stored form (version 5; reading accepts every older form)
    HRESULT Write(IBinOutStream* stream) const;
    // Throws XKel: 0x80048205 for a newer version, 0x80048201 for a bad prefix index,
    // 0x80048200 for a short stream, the stream's code for a bad string. The user units
    // read join the program's user units.
    void Read(IBinInStream* stream);

    BaseUnitsScaleInfo base;
    UnitConvertUserScaling user;
    int32_t creationFlags = 0;
    UnitsNameInfo userUnits;
    Texts calibrationTexts;
    bool onePoint = false;
    double prefixedUserScale = 1;

private:
    HRESULT ParseCalibrationTexts(const Texts& texts, Values& values, Kel::String& message,
                                  Kel::String& caption) const;
    double ParsePoint(const Kel::String& text, bool userSide) const;
    void UpdatePrefixedUserScale();
    void ReadUserPart(IBinInStream* stream, ULONG version);
};
