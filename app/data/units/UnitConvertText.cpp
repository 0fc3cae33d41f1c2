// Values, differences and ranges of a units conversion as text.
#include <cmath>

#include "app/data/units/UnitConvertInfo.h"
#include "app/data/units/UnitsTexts.h"
#include "base/number/NumberText.h"
#include "base/text/MemStreamBuf.h"

using UnitConvert::kDifferenceMark;
using UnitConvert::OutOfRange;

namespace {

// Fixed-point with the decimals; values that have no digits get their names.
void WriteNumber(Kel::WOStream& stream, double value, int32_t decimals)
{
    // NaN is tested by itself because it fails every comparison, including the sign test used for
    // infinity.
    if (std::isnan(value)) {
        stream << u"NaN";
        return;
    }
    if (std::isinf(value)) {
        stream << (value > 0 ? u"Inf" : u"-Inf");
        return;
    }
    WriteFixed(value, decimals, stream);
}

// The writer's result is dropped: an out-of-range value simply becomes that text, without units.
template <typename Write>
Kel::String TextOf(Write write)
{
    Kel::OStringStream stream;
    write(stream);
    return stream.str();
}

void CopyToBuffer(const Kel::String& text, UnitConvertInfo::TextBuffer& buffer)
{
    // At most 31 characters are copied, leaving room for the closing zero; longer texts lose their
    // end.
    const int length = std::min(text.Length(), UnitConvertInfo::kTextBufferSize - 1);
    for (int i = 0; i < length; ++i)
        buffer[i] = text[i];
    buffer[length] = 0;
}

} // namespace

bool UnitConvertInfo::WriteValue(Kel::WOStream& stream, ULONG flags, double raw, OutOfRange outOfRange) const
{
    if (std::isnan(raw)) {
        stream << u"NaN";
        return true;
    }
    if (IsOutOfRange(raw)) {
        if (outOfRange == OutOfRange::kText) {
            stream << UnitsText(UnitsTextIds::kOutOfRange);
            return false;
        }
        // Infinity keeps its name in both remaining modes, so kNearestLimit does not turn it into
        // a limit.
        if (std::isinf(raw)) {
            stream << (raw > 0 ? u"Inf" : u"-Inf");
            return true;
        }
        if (outOfRange == OutOfRange::kNaN) {
            stream << u"NaN";
            return true;
        }
        // With limits of -100 and 100, a count of 130 becomes 100 and -130 becomes -100. The limit
        // is then converted like any other count, and the result is true, so units follow it.
        raw = raw >= base.upperLimit ? base.upperLimit : base.lowerLimit;
    }
    WriteNumber(stream, Convert(flags, raw), Decimals(flags));
    return true;
}

bool UnitConvertInfo::WriteValueWithUnits(Kel::WOStream& stream, ULONG flags, double raw,
                                          OutOfRange outOfRange) const
{
    if (!WriteValue(stream, flags, raw, outOfRange))
        return false;
    stream << u' ';
    WriteUnitsName(stream, flags);
    return true;
}

bool UnitConvertInfo::WriteDifference(Kel::WOStream& stream, ULONG flags, double a, double b) const
{
    // The mark goes out before the range test and therefore also stands before the out-of-range
    // text.
    stream << kDifferenceMark;
    if (IsOutOfRange(a) || IsOutOfRange(b)) {
        stream << UnitsText(UnitsTextIds::kOutOfRange);
        return false;
    }
    // The counts are subtracted first, and the offset must stay out because it cancels. With scale
    // 2 and offset 3, counts 10 and 4 give 26 - 14 = 12, which is 6 x 2; converting 6 with the
    // offset would give 18.
    WriteNumber(stream, Convert(flags | UnitsFlags::kNoOffset, a - b), Decimals(flags));
    return true;
}

bool UnitConvertInfo::WriteDifferenceWithUnits(Kel::WOStream& stream, ULONG flags, double a, double b) const
{
    if (!WriteDifference(stream, flags, a, b))
        return false;
    stream << u' ';
    WriteUnitsName(stream, flags);
    return true;
}

void UnitConvertInfo::WriteUnitsName(Kel::WOStream& stream, ULONG flags) const { stream << UnitsName(flags); }

Kel::String UnitConvertInfo::FormatValue(ULONG flags, double raw) const
{
    return TextOf([&](Kel::WOStream& s) { WriteValue(s, flags, raw); });
}

Kel::String UnitConvertInfo::FormatValueWithUnits(ULONG flags, double raw) const
{
    return TextOf([&](Kel::WOStream& s) { WriteValueWithUnits(s, flags, raw); });
}

Kel::String UnitConvertInfo::FormatDifference(ULONG flags, double a, double b) const
{
    return TextOf([&](Kel::WOStream& s) { WriteDifference(s, flags, a, b); });
}

Kel::String UnitConvertInfo::FormatDifferenceWithUnits(ULONG flags, double a, double b) const
{
    return TextOf([&](Kel::WOStream& s) { WriteDifferenceWithUnits(s, flags, a, b); });
}

void UnitConvertInfo::FormatValue(double raw, TextBuffer& text) const
{
    // Units come last, so they are what the buffer cuts: after an 8-character number and the
    // blank, 22 characters of the name fit.
    CopyToBuffer(FormatValueWithUnits(UnitsFlags::kPrefixed, raw), text);
}

void UnitConvertInfo::FormatDifference(double a, double b, TextBuffer& text) const
{
    CopyToBuffer(FormatDifferenceWithUnits(UnitsFlags::kPrefixed, a, b), text);
}

// Not const, because making the label moves the base part to that range. Call it on an object
// whose base may change.
bool UnitConvertInfo::FormatRangeLabel(int32_t rangeIndex, TextBuffer& text)
{
    // Emptied first, so a refused index leaves a valid empty text.
    text[0] = 0;
    Kel::String label;
    if (!FormatUnitRangeLabel(base, rangeIndex, label))
        return false;
    CopyToBuffer(label, text);
    return true;
}
