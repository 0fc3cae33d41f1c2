/*
 * Maps channel values between raw units, display units and pixels, and chooses, draws and lists
 * the ticks and labels that follow from that mapping. Graticle holds the displayed range and picks
 * the tick step; Scale adds raw units, limits, layout and fonts; KymarScale takes factor, offset
 * and units from a units conversion. The mapping is set either by fitting a range to a pixel
 * length or by fixing the pixel scale and deriving the end of the range. ChooseStep has to run
 * after the range and pixel scale are set, because Draw walks the step it leaves and fills the
 * tick lists that GetTicks merges. Scales share one set of fonts, made on first use, until they
 * create their own.
 */
#include "app/recording_window/drawing/Scale.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <span>

#include "base/text/FormatStream.h"
#include "controls/fonts/Fonts.h"
#include "platform/resource/Module.h"
#include "platform/resource/Resource.h"

namespace Kymar {

namespace {

constexpr double kDoubleEpsilon = std::numeric_limits<double>::epsilon();
// Serves two purposes: the smallest magnitude CheckRange accepts for a range, and the smallest
// pixels per raw unit SetPixelLength allows.
constexpr double kSmallestRange = 1e-35;
// About 2.2e-11: a range narrower than this fraction of its larger end is widened by CheckRange,
// so that neighbouring ticks remain distinct doubles.
constexpr double kMinimumRelativeSpan = 100000 * kDoubleEpsilon;
// Multipliers for a power of ten. The last entry equals the first of the next decade, so
// ChooseStep enters the next decade at index 1.
constexpr double kStepTable[] = {1, 2.5, 5, 10};
constexpr double kExponentMiddle = 0.00006;
constexpr double kExponentMagnitude = 9999;
constexpr int kLabelBufferSize = 63;
constexpr int kLabelGap = 4;
// A template for measuring, one digit longer than an exponent label such as -1.23e-04.
constexpr char16_t kWidestLabel[] = u"-0.000e-00";
constexpr int kSharedLabelMargin = 10;
constexpr int kDigitExtentMargin = 10;
constexpr int kEscapementUp = 900;

constexpr resource::StringResource kScaleTexts[] = {
    {kIdsScaleRangeWithin, u"Set the scale range within the range %1 to %2."},
    {kIdsScaleRangeGreater, u"Set the scale range greater than %1."},
};

// The statics are initialised in this order on the first call: the table is registered before the
// two strings are loaded from it. Any id other than the first yields the second text.
const Kel::String& ScaleText(UINT id)
{
    static const resource::StringTableRegistration registration(resource::ProgramModule(), LANG_NEUTRAL,
                                                                std::span(kScaleTexts));
    static const Kel::String within(resource::ProgramModule(), kIdsScaleRangeWithin, true);
    static const Kel::String greater(resource::ProgramModule(), kIdsScaleRangeGreater, true);
    return id == kIdsScaleRangeWithin ? within : greater;
}

// Converts by truncation. Casting a double outside the int range is undefined in C++, so large
// values stop at the limits and NaN becomes 0.
int32_t SaturatedInt(double value)
{
    if (!(value == value))
        return 0;
    if (value >= static_cast<double>(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    if (value <= static_cast<double>(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

// Rounds halves upwards on both sides of zero (2.5 gives 3, -2.5 gives -2), so tick spacing does
// not change where positions turn negative.
int32_t PixelOf(double pixel) { return SaturatedInt(std::floor(pixel + 0.5)); }

// Fonts at index 0, 1 and 2 are horizontal, turned by +900 and turned by -900. The two measures
// come from the horizontal font, and made tells EnsureShared whether the set exists.
struct SharedScaleFonts {
    TFont fonts[3]{TFont(u"", 0), TFont(u"", 0), TFont(u"", 0)};
    int32_t halfCapHeight = 0;
    TSize digit{0, 0};
    bool made = false;
};

SharedScaleFonts& Shared()
{
    static SharedScaleFonts shared;
    return shared;
}

// Replaces the fonts in place, so pointers to the array elements held by scales stay valid when
// this runs again.
void MakeSharedFonts()
{
    SharedScaleFonts& shared = Shared();
    TScreenDC screen;
    const int points = Kel::DefaultFontPointSize();
    shared.fonts[0] = Kel::ConstructShellDlgFont(screen, points, 0, false, false);
    shared.fonts[1] = Kel::ConstructShellDlgFont(screen, points, kEscapementUp, false, false);
    shared.fonts[2] = Kel::ConstructShellDlgFont(screen, points, -kEscapementUp, false, false);
    screen.SelectObject(shared.fonts[0]);
    TEXTMETRICW metrics{};
    screen.GetTextMetrics(metrics);
    // Ascent without internal leading approximates the height of a capital or digit. Half of it,
    // added to a tick's position, gives the baseline that centres a label on the tick.
    shared.halfCapHeight = (metrics.tmAscent - metrics.tmInternalLeading) / 2;
    shared.digit = screen.GetTextExtent(u"0", 1);
    screen.RestoreFont();
    shared.made = true;
}

SharedScaleFonts& EnsureShared()
{
    if (!Shared().made)
        MakeSharedFonts();
    return Shared();
}

// The dc is const for callers, yet measuring needs the font selected, hence the cast and the
// restore afterwards.
int TextWidth(const TDC& dc, const TFont& font, const char16_t* text)
{
    auto& mutableDc = const_cast<TDC&>(dc);
    mutableDc.SelectObject(font);
    const int width = dc.GetTextExtent(text, static_cast<int>(std::char_traits<char16_t>::length(text))).cx;
    mutableDc.RestoreFont();
    return width;
}

} // namespace

// ---- ScaleScaling and ranges -----------------------------------------------------------

ScaleScaling::ScaleScaling(IUnitsConversion* conversion)
{
    // Without a conversion the members keep their defaults.
    if (!conversion)
        return;
    double scaling[2] = {1, 0};
    if (conversion->GetScaling(UnitsFlags::kPrefixed, scaling) == S_OK) {
        factor = scaling[0];
        // The conversion's second number is added before the factor is applied, so it is
        // multiplied out here: {2, 5} turns raw 10 into (10 + 5) * 2 = 30, the same as 10 * 2 +
        // 10.
        offset = scaling[1] * scaling[0];
    }
    IAutoKelString* name = nullptr;
    if (SUCCEEDED(conversion->GetUnitsName(UnitsFlags::kPrefixed, &name)) && name)
        units.AdoptInterface(name);
}

// Adds a tenth of the span at each end and keeps the direction: {10, 0} becomes {11, -1} and {0,
// 10} becomes {-1, 11}. Equal ends have no span, so they are spread around the value with the
// larger end first: {5, 5} becomes {5.5, 4.5}, {-5, -5} becomes {-4.5, -5.5} and {0, 0} becomes
// {10, -10}.
void ExpandScaleRange(double range[2])
{
    const double span = range[0] - range[1];
    if (span != 0) {
        range[0] += span * 0.1;
        range[1] -= span * 0.1;
        return;
    }
    const double value = range[0];
    if (value > 0) {
        range[0] = value * 1.1;
        range[1] = value * 0.9;
    } else if (value < 0) {
        range[0] = value * 0.9;
        range[1] = value * 1.1;
    } else {
        range[0] = 10;
        range[1] = -10;
    }
}

// ---- Graticle ---------------------------------------------------------------------------

Graticle::Graticle(int origin, int extraLength, int16_t roundingFlag)
    : m_origin(origin), m_extraLength(extraLength), m_roundingFlag(roundingFlag)
{
}

// The sign of m_span carries the direction: positive when start lies above end, negative when
// reversed. The pixel scale and tick step are left as they were, so a caller has to bring them up
// to date itself.
void Graticle::StoreRange(double start, double end)
{
    m_start = start;
    m_end = end;
    m_span = start - end;
    m_reversed = m_span < 0;
}

void Graticle::SetRangeAndLayout(double start, double end)
{
    StoreRange(start, end);
    // A collapsed scale keeps just the range; a later Layout with enough room fits it to the new
    // length.
    if (m_collapsed)
        return;
    m_fitted = true;
    // Pixels grow from start to end while the span is start minus end, hence the minus: 10 down to
    // 0 over 100 pixels gives -10 pixels per unit.
    m_pixelsPerUnit = -m_pixelLength / m_span;
    m_unitsPerPixel = 1 / m_pixelsPerUnit;
    ChooseStep();
}

// Takes a step of roughly a tenth of the span, then enlarges it until ticks are at least
// m_minTickSpacing pixels apart. A span of 20 gives d = 1, k = 20 and a step of 2.5. If the scale
// is 20 pixels long and the spacing 8, f is 8, so the step grows through 5 to 10.
void Graticle::ChooseStep()
{
    const double span = std::fabs(m_span);
    // A step of 0 marks a range that cannot carry ticks; Draw and PlaceFirstTick test for it.
    if (!(span > 0) || !std::isfinite(span)) {
        m_tickStep = 0;
        m_tickStepPixels = 0;
        return;
    }
    double d = std::pow(10.0, std::floor(std::log10(span)) - 1);
    // log10 may land a hair off a power of ten: keep k within 10..99.
    if (span / d >= 100)
        d *= 10;
    else if (span / d < 10)
        d /= 10;
    // The tiny factor keeps a quotient such as 14.9999999999999 from being truncated to 14 and
    // falling below its threshold.
    const int k = static_cast<int>(span / d * (1 + 1e-12));
    int i = k < 15 ? 0 : k < 35 ? 1 : k < 70 ? 2 : 3;
    const double f = std::fabs(m_minTickSpacing * m_unitsPerPixel);
    double s = d * kStepTable[i];
    // Bounded: a non-finite spacing would never be reached.
    for (int guard = 0; s < f && guard < 2000; ++guard) {
        if (++i > 3) {
            d *= 10;
            // Index 1, not 0: one times the new decade is the ten times the old one that was just
            // rejected.
            i = 1;
        }
        s = d * kStepTable[i];
    }
    // The step takes the sign of the span, so for a positive length m_tickStepPixels is negative
    // in both directions and the walk in Draw runs from the end back to the start.
    m_tickStep = m_reversed ? -s : s;
    m_tickStepPixels = m_tickStep * m_pixelsPerUnit;
    // Every second tick is major, so this is the pixel distance between major ticks.
    // m_labelInterval counts the major ticks from one label to the next: with a label size of 20
    // and 8-pixel steps, 20 / 16 + 1 gives 2.
    const double labelSpacing = std::max(1.0, std::floor(-2 * m_tickStepPixels));
    m_labelInterval = static_cast<int32_t>(m_labelSize / labelSpacing) + 1;
    // The value distance between labels decides the decimals: labels 5 apart need none, labels 0.5
    // apart need one.
    const double m = 2 * m_labelInterval * s;
    m_decimals = m > 0.6 ? 0 : m > 0.06 ? 1 : m > 0.006 ? 2 : m > 0.0006 ? 3 : m > 0.00006 ? 4 : 5;
    PlaceFirstTick();
    m_exponentLabels = (m_decimals >= 4 && std::fabs(m_start + m_end) / 2 < kExponentMiddle) ||
                       std::fabs(m_end) > kExponentMagnitude || std::fabs(m_start) > kExponentMagnitude;
}

// Finds the multiple of the step at which the walk begins. Unreversed with flag bit 0 clear, it
// lies at or inside the end: end -11 and step 2.5 give -4.4, rounded up to -4, so -10. Reversed,
// end 11 and step -2.5 also give -4.4, but rounded down to -5, so 12.5, just past the end. Flag
// bit 0 swaps the two roundings.
void Graticle::PlaceFirstTick()
{
    if (m_tickStep == 0)
        return;
    const double ratio = m_end / m_tickStep;
    const bool down = m_reversed != ((m_roundingFlag & 1) != 0);
    const double q = down ? std::floor(ratio) : std::ceil(ratio);
    m_firstTickValue = q * m_tickStep;
    m_firstTickPixel = ValueToPixel(m_firstTickValue);
    const int32_t period = 2 * m_labelInterval;
    // Keeps the tick number modulo the label period, which preserves which ticks are major and
    // labelled without overflowing an int. With a period of 4, number -5 becomes index -1, and the
    // next tick gets index 0 and a label.
    const auto index = static_cast<int32_t>(std::floor(std::fmod(std::fabs(q), period) + 0.5)) % period;
    m_firstTickIndex = q < 0 ? -index : index;
}

// Returns a static buffer that the next call overwrites, so the text must be used before then. If
// the number does not fit, the label is empty.
const char16_t* Graticle::FormatLabel(double value) const
{
    static char16_t buffer[kLabelBufferSize + 1];
    char text[kLabelBufferSize + 1];
    std::to_chars_result result{};
    if (m_exponentLabels) {
        // Rounding residue near zero would otherwise print as a tiny exponent number instead of
        // 0.00e+00.
        if (std::fabs(value) < std::fabs(m_tickStep * 0.01))
            value = 0;
        // Adding 0.0 turns negative zero into plain zero, so no label reads -0.
        result = std::to_chars(text, text + kLabelBufferSize, value + 0.0, std::chars_format::scientific, 2);
    } else {
        result = std::to_chars(text, text + kLabelBufferSize, value + 0.0, std::chars_format::fixed,
                               static_cast<int>(m_decimals));
    }
    int length = result.ec == std::errc() ? static_cast<int>(result.ptr - text) : 0;
    text[length] = 0;
    if (m_exponentLabels) {
        // Three exponent digits with a leading zero lose it (1.23e+004 reads 1.23e+04).
        char* e = std::find(text, text + length, 'e');
        if (e + 5 == text + length && e[2] == '0') {
            // The range copied includes the terminator. An exponent such as e+100 fails the test
            // for a leading zero and stays whole.
            std::copy(e + 3, text + length + 1, e + 2);
            --length;
        }
    }
    for (int i = 0; i <= length; ++i)
        buffer[i] = static_cast<char16_t>(text[i]);
    return buffer;
}

// ---- Scale: construction and ranges ----------------------------------------------------

Scale::Scale(bool farSide, int origin, int extraLength, int16_t roundingFlag, int minimumLength, int orientation,
             double maxPixelsPerRawUnit)
    : Graticle(origin, extraLength, roundingFlag), m_maxPixelsPerRawUnit(maxPixelsPerRawUnit),
      m_minimumLength(minimumLength), m_orientation(orientation), m_farSide(farSide),
      m_fontSize(Kel::DefaultFontPointSize())
{
    m_minTickSpacing = 8;
    // A horizontal scale stores its left end as start, so the two default ends change places.
    if (m_orientation != kScaleVertical)
        std::swap(m_start, m_end);
    m_rawStart = (m_start - m_offset) / m_factor;
    SetRawRange(m_rawStart, (m_end - m_offset) / m_factor);
    UseSharedFonts();
}

Scale::~Scale() = default;

// Callers pass the top or right end first. Stored, start is the end at pixel 0, meaning the top or
// the left, so a horizontal scale swaps the pair. GetRange undoes this.
void Scale::ToStored(const double publicOrder[2], double& start, double& end) const
{
    if (IsVertical()) {
        start = publicOrder[0];
        end = publicOrder[1];
    } else {
        start = publicOrder[1];
        end = publicOrder[0];
    }
}

// Brings the raw side into line after the display side was fitted. Raw 0 displays as m_offset, so
// m_startPixel is the distance in pixels of the start from raw 0; it can be huge on a magnified
// scale and is therefore saturated.
void Scale::DeriveRawMapping()
{
    m_pixelsPerRawUnit = m_factor * m_pixelsPerUnit;
    m_startPixel = SaturatedInt((m_start - m_offset) * m_pixelsPerUnit);
    m_rawStart = (m_start - m_offset) / m_factor;
}

void Scale::SetRange(double start, double end)
{
    // The result is ignored on purpose of the call's other effect: start and end are corrected in
    // place before they are used.
    CheckRange(start, end, nullptr);
    SetRangeUnchecked(start, end);
}

void Scale::SetRangeUnchecked(double start, double end)
{
    SetRangeAndLayout(start, end);
    if (!m_collapsed)
        DeriveRawMapping();
}

void Scale::SetRect(const TRect& rect)
{
    if (IsVertical()) {
        m_top = rect.top;
        // The anchor is the edge the ticks grow from; on the far side Draw gives them negative
        // lengths, back into the rectangle.
        m_left = m_farSide ? rect.right : rect.left;
    } else {
        m_left = rect.left;
        m_top = m_farSide ? rect.bottom : rect.top;
    }
    Layout(rect.Size());
}

void Scale::SetDataRange(const double raw[2])
{
    const double values[2] = {raw[0] * m_factor + m_offset, raw[1] * m_factor + m_offset};
    SetRangeOriented(values);
}

void Scale::SetRangeOriented(const double values[2])
{
    double start = 0;
    double end = 0;
    ToStored(values, start, end);
    // With no usable length the range is stored unchecked and unfitted. m_rawStart is still
    // updated because SetScaling reads it.
    if (m_collapsed) {
        StoreRange(start, end);
        m_rawStart = (start - m_offset) / m_factor;
        return;
    }
    SetRange(start, end);
}

void Scale::GetRange(double values[2]) const
{
    if (IsVertical()) {
        values[0] = m_start;
        values[1] = m_end;
    } else {
        values[0] = m_end;
        values[1] = m_start;
    }
}

void Scale::GetDataRange(double raw[2]) const
{
    GetRange(raw);
    raw[0] = (raw[0] - m_offset) / m_factor;
    raw[1] = (raw[1] - m_offset) / m_factor;
}

// Sets the range but keeps the current pixels per raw unit and the length, so nothing is fitted
// here. SetScaling relies on this to change units without moving the raw ends.
void Scale::SetRawRange(double rawStart, double rawEnd)
{
    m_rawStart = rawStart;
    double start = rawStart * m_factor + m_offset;
    double end = rawEnd * m_factor + m_offset;
    if (start == end) {
        // Apart by an epsilon relative to the value, so that the span is never zero.
        const double apart = kDoubleEpsilon * std::max(1.0, std::fabs(start));
        // The raw ends may differ although their converted values are equal; then the direction
        // they imply is kept. For equal raw ends the start goes down and the end up.
        const bool startUp = (m_factor >= 0 && rawStart > rawEnd) || (m_factor < 0 && rawStart < rawEnd);
        start += startUp ? apart : -apart;
        end += startUp ? -apart : apart;
    }
    StoreRange(start, end);
    if (m_collapsed)
        return;
    m_unitsPerPixel = m_factor / m_pixelsPerRawUnit;
    m_pixelsPerUnit = 1 / m_unitsPerPixel;
    ChooseStep();
    m_startPixel = SaturatedInt((m_start - m_offset) * m_pixelsPerUnit);
}

// The start, the pixel scale and the length are given and the end follows: factor 2, offset 0, 4
// pixels per raw unit, raw start 10 and length 100 give 0.5 units per pixel and a range of 20 to
// 70. pixelsPerRawUnit must not be zero.
void Scale::SetPixelScale(double pixelsPerRawUnit, double rawStart, int length)
{
    m_pixelsPerRawUnit = pixelsPerRawUnit;
    m_rawStart = rawStart;
    m_pixelLength = length;
    m_fitted = false;
    m_collapsed = length < m_minimumLength;
    m_unitsPerPixel = m_factor / pixelsPerRawUnit;
    m_pixelsPerUnit = 1 / m_unitsPerPixel;
    const double start = rawStart * m_factor + m_offset;
    StoreRange(start, start + m_unitsPerPixel * length);
    ChooseStep();
    m_startPixel = SaturatedInt((m_start - m_offset) * m_pixelsPerUnit);
}

// Fits the stored range to the length, unless that would take the pixels per raw unit beyond its
// limits; then the range gives way instead.
void Scale::SetPixelLength(int length)
{
    m_pixelLength = length;
    m_fitted = true;
    m_pixelsPerUnit = -length / m_span;
    m_unitsPerPixel = 1 / m_pixelsPerUnit;
    double p = m_factor * m_pixelsPerUnit;
    bool clamped = false;
    if (std::fabs(p) > m_maxPixelsPerRawUnit) {
        p = std::copysign(m_maxPixelsPerRawUnit, p);
        clamped = true;
    } else if (std::fabs(p) < kSmallestRange) {
        p = p < 0 ? -kSmallestRange : kSmallestRange;
        clamped = true;
    }
    if (clamped) {
        m_unitsPerPixel = m_factor / p;
        m_pixelsPerUnit = 1 / m_unitsPerPixel;
        // The clamped scale keeps the middle of the old range.
        const double middle = (m_start + m_end) / 2;
        const double half = m_unitsPerPixel * length / 2;
        StoreRange(middle - half, middle + half);
    }
    ChooseStep();
    DeriveRawMapping();
}

void Scale::Layout(const TSize& size)
{
    const int length = SaturatedInt(static_cast<double>(m_extraLength) + m_origin + (IsVertical() ? size.cy : size.cx));
    m_collapsed = length < m_minimumLength || size.cy < m_minimumLength;
    // When collapsed, the previous length and pixel scale stay in place together with the range.
    if (!m_collapsed)
        SetPixelLength(length);
}

void Scale::SetScaling(const ScaleScaling& scaling)
{
    // The raw end has to be worked out with the old factor and offset, before they are overwritten
    // below.
    const double rawEnd = (m_end - m_offset) / m_factor;
    const double rawStart = m_rawStart;
    m_factor = scaling.factor;
    m_offset = scaling.offset;
    m_units = scaling.units;
    SetRawRange(rawStart, rawEnd);
}

// Fits a raw range to a length under a new scaling in one go. CheckRange and the pixel scale
// limits of SetPixelLength are not applied, so the two raw ends must convert to different values.
void Scale::SetScalingRangeAndLength(const double raw[2], const ScaleScaling& scaling, int length)
{
    SetScaling(scaling);
    double rawStart = 0;
    double rawEnd = 0;
    ToStored(raw, rawStart, rawEnd);
    StoreRange(rawStart * m_factor + m_offset, rawEnd * m_factor + m_offset);
    m_pixelLength = length;
    m_fitted = true;
    m_pixelsPerUnit = -length / m_span;
    m_unitsPerPixel = 1 / m_pixelsPerUnit;
    ChooseStep();
    DeriveRawMapping();
}

// Holds the raw start, the pixels per raw unit and the length, and recalculates the displayed
// range from them, so the trace keeps its place while the numbers along it change.
void Scale::SetScalingKeepPixelScale(const ScaleScaling& scaling)
{
    m_factor = scaling.factor;
    m_offset = scaling.offset;
    m_units = scaling.units;
    m_unitsPerPixel = m_factor / m_pixelsPerRawUnit;
    m_pixelsPerUnit = 1 / m_unitsPerPixel;
    const double start = m_rawStart * m_factor + m_offset;
    StoreRange(start, start + m_unitsPerPixel * m_pixelLength);
    ChooseStep();
}

void Scale::SetPixelScaleAndScaling(double pixelsPerRawUnit, double rawStart, const ScaleScaling& scaling,
                                    int length)
{
    m_pixelsPerRawUnit = pixelsPerRawUnit;
    m_rawStart = rawStart;
    m_pixelLength = length;
    m_fitted = false;
    m_collapsed = length < m_minimumLength;
    SetScalingKeepPixelScale(scaling);
}

// Returns true if the range can be used as it is. Otherwise it corrects both ends in place,
// keeping their direction, and fills the message if one is wanted. Reason 1 means outside the
// limits or not finite, reason 2 too small or too narrow; reason 1 wins when both apply.
bool Scale::CheckRange(double& top, double& bottom, Kel::String* message) const
{
    int reason = 0;
    double t = top;
    double b = bottom;
    if (!std::isfinite(t) || !std::isfinite(b)) {
        // An infinite end goes to the limit on its own side. With NaN the comparison is false, so
        // the top becomes the upper limit and the bottom the lower one.
        if (!std::isfinite(t))
            t = t < b ? m_checkLower : m_checkUpper;
        if (!std::isfinite(b))
            b = t < b ? m_checkUpper : m_checkLower;
        // Both ends can land on the same limit, for example when both are plus infinity; the full
        // range replaces them.
        if (t == b) {
            t = m_checkUpper;
            b = m_checkLower;
        }
        reason = 1;
    }
    const double clampedTop = std::clamp(t, m_checkLower, m_checkUpper);
    const double clampedBottom = std::clamp(b, m_checkLower, m_checkUpper);
    if (clampedTop != t || clampedBottom != b)
        reason = 1;
    t = clampedTop;
    b = clampedBottom;
    double m = std::max(std::fabs(t), std::fabs(b));
    if (m < kSmallestRange) {
        m = kSmallestRange;
        t = t < 0 ? -kSmallestRange : kSmallestRange;
        // Opposite signs give a relative span of 2, so the narrowness test below lets this range
        // pass.
        b = -t;
        if (reason == 0)
            reason = 2;
    }
    if (std::fabs(t - b) / m < kMinimumRelativeSpan) {
        // Moves the ends apart around their mean to the smallest span allowed, about 2.2e-8 at a
        // value of 1000. Equal ends take the second branch, with the top below the bottom.
        const double u = m * kMinimumRelativeSpan;
        const double sum = t + b;
        if (t > b) {
            t = (sum + u) / 2;
            b = (sum - u) / 2;
        } else {
            t = (sum - u) / 2;
            b = (sum + u) / 2;
        }
        if (reason == 0)
            reason = 2;
    }
    top = t;
    bottom = b;
    if (reason == 0)
        return true;
    if (message) {
        Kel::OFormatStringStream text(ScaleText(reason == 1 ? kIdsScaleRangeWithin : kIdsScaleRangeGreater));
        if (reason == 1)
            text << m_checkUpper << m_checkLower;
        else
            text << m * kMinimumRelativeSpan;
        *message = text.str();
    }
    return false;
}

// ---- modes ------------------------------------------------------------------------------

HRESULT Scale::GetAutoScaleRange(double[2], int16_t*) { return E_NOTIMPL; }

void Scale::AutoScale()
{
    m_mode = kScaleModeAuto;
    double range[2] = {0, 0};
    int16_t displayed = 0;
    if (FAILED(GetAutoScaleRange(range, &displayed))) {
        // The qualified call runs this class's version whatever a derived class defines. It also
        // sets the mode, so a failed autoscale ends in the bipolar mode.
        Scale::SetFullRange();
        return;
    }
    ExpandScaleRange(range);
    // The flag tells whether the range came in display units or still has to be converted from raw
    // ones.
    if (displayed)
        SetRangeOriented(range);
    else
        SetDataRange(range);
}

void Scale::SetFullRange()
{
    m_mode = kScaleModeBipolar;
    // A negative factor turns the order round, so the raw ends are swapped to keep the larger
    // displayed value at the top or right: factor -2 and limits of 10 and -10 give raw {-10, 10},
    // displayed as 20 and -20 plus the offset.
    const double raw[2] = {m_factor >= 0 ? m_upperLimit : m_lowerLimit, m_factor >= 0 ? m_lowerLimit : m_upperLimit};
    SetDataRange(raw);
}

void Scale::SetHalfRange()
{
    m_mode = kScaleModePositive;
    // The half kept is the upper one in raw units; a negative factor changes just the order of its
    // ends.
    const double middle = (m_upperLimit + m_lowerLimit) / 2;
    const double raw[2] = {m_factor >= 0 ? m_upperLimit : middle, m_factor >= 0 ? middle : m_upperLimit};
    SetDataRange(raw);
}

void Scale::Invert()
{
    double raw[2];
    GetDataRange(raw);
    std::swap(raw[0], raw[1]);
    SetDataRange(raw);
}

// ---- ticks and drawing ------------------------------------------------------------------

void Scale::Draw(TDC* dc, bool computeOnly, const TPoint* shift)
{
    if (m_collapsed && !computeOnly)
        return;
    const bool drawing = !computeOnly && dc;
    TPoint anchor(m_left, m_top);
    if (shift) {
        anchor.x += shift->x;
        anchor.y += shift->y;
    }
    const bool vertical = IsVertical();
    int majorLength = m_majorTickLength;
    int minorLength = m_minorTickLength;
    int labelOffset = m_majorTickLength + kLabelGap;
    UINT previousAlign = 0;
    if (drawing) {
        dc->SelectObject(HorizontalFont());
        dc->SelectObject(TPen(TColor::Black, 1));
        UINT align = 0;
        if (m_farSide) {
            align = vertical ? (TA_RIGHT | TA_BASELINE) : (TA_BOTTOM | TA_CENTER);
            majorLength = -majorLength;
            minorLength = -minorLength;
            labelOffset = -m_majorTickLength - kLabelGap;
        } else {
            align = vertical ? (TA_LEFT | TA_BASELINE) : (TA_TOP | TA_CENTER);
        }
        previousAlign = dc->SetTextAlign(align);
    }
    m_majorTicks.clear();
    m_allTicks.clear();
    // Undoes the selections made above. Each exit from here on has to pass through it, or the dc
    // keeps the scale's font, pen and alignment.
    auto finish = [&] {
        if (!drawing)
            return;
        dc->SetTextAlign(previousAlign);
        dc->RestorePen();
        dc->RestoreFont();
    };
    if (!(std::fabs(m_span) > std::numeric_limits<float>::min()) || m_tickStep == 0 ||
        !std::isfinite(m_tickStepPixels) || m_tickStepPixels == 0) {
        finish();
        return;
    }
    const int32_t period = 2 * m_labelInterval;
    auto isEven = [](int32_t index) { return (index % 2) == 0; };
    // Records one major tick beyond the first. With steps of -10 and the first tick at 195, it
    // lies at 215 if that tick is major and at 205 if it is minor.
    const int32_t bracket = PixelOf(m_firstTickPixel - (isEven(m_firstTickIndex) ? 2 : 1) * m_tickStepPixels);
    m_majorTicks.push_back(bracket);
    m_allTicks.push_back(bracket);

    // The half pixel admits a tick that still rounds onto the last pixel: 100.4 on a scale of
    // length 100 is drawn at 100.
    const double farEnd = m_pixelLength - m_origin + 0.5;
    const double nearEnd = -m_origin;
    const double q0 = std::round(m_firstTickValue / m_tickStep);
    int32_t index = m_firstTickIndex;
    int64_t step = 0;
    double pixel = m_firstTickPixel;
    bool haveLabel = false;
    int previousLabelLeft = 0;
    int previousLabelTop = 0;
    int previousLabelBottom = 0;
    // The walk is bounded by the pixels it covers: one tick per step pixels.
    const int64_t maxSteps = static_cast<int64_t>((farEnd - nearEnd) / std::fabs(m_tickStepPixels)) + 8;
    for (; pixel >= nearEnd && step <= maxSteps; ++step, ++index) {
        // Multiplying from the tick number, rather than adding the step each time, keeps rounding
        // errors from building up and makes the zero tick exactly zero.
        const double value = (q0 + static_cast<double>(step)) * m_tickStep;
        pixel = ValueToPixel(value);
        if (pixel < nearEnd)
            break;
        const int32_t at = PixelOf(pixel);
        // A tick past the end is listed for GetTicks but neither drawn nor labelled.
        if (pixel > farEnd) {
            m_allTicks.push_back(at);
            if (isEven(index))
                m_majorTicks.push_back(at);
            continue;
        }
        m_allTicks.push_back(at);
        if (isEven(index))
            m_majorTicks.push_back(at);
        if (!drawing)
            continue;
        const int length = isEven(index) ? majorLength : minorLength;
        if (vertical) {
            dc->MoveTo(anchor.x, anchor.y + at);
            dc->LineTo(anchor.x + length, anchor.y + at);
        } else {
            dc->MoveTo(anchor.x + at, anchor.y);
            dc->LineTo(anchor.x + at, anchor.y + length);
        }
        if (index % period != 0)
            continue;
        const char16_t* label = FormatLabel(value);
        const int count = static_cast<int>(std::char_traits<char16_t>::length(label));
        if (vertical) {
            // A label lies whole inside the scale, the end ones moved in from their ticks, and
            // one that would touch the last one drawn is left out.
            const int capHeight = 2 * m_halfCapHeight;
            const int lowest = static_cast<int>(std::ceil(nearEnd)) + capHeight + 2;
            const int highest = static_cast<int>(std::floor(farEnd - 0.5)) - 2;
            // With half a cap height of 4 and a length of 100, baselines run from 10 to 98: a tick
            // at 100 gets 98, one at 0 gets 10. A scale too short for these bounds skips the
            // clamp, since std::clamp requires the lower bound not to exceed the upper.
            const int baseline = lowest <= highest ? std::clamp(at + m_halfCapHeight, lowest, highest)
                                                   : at + m_halfCapHeight;
            const int top = baseline - capHeight;
            if (haveLabel && top <= previousLabelBottom + 1 && baseline + 1 >= previousLabelTop)
                continue;
            dc->TextOut(anchor.x + labelOffset, anchor.y + baseline, label, count);
            previousLabelTop = top;
            previousLabelBottom = baseline;
            haveLabel = true;
            continue;
        }
        const int halfWidth = dc->GetTextExtent(label, count).cx / 2;
        const int x = anchor.x + at;
        // The walk goes from right to left, so a new label can collide just with the left edge of
        // the last one drawn.
        if (haveLabel && x + halfWidth + 1 >= previousLabelLeft)
            continue;
        dc->TextOut(x, anchor.y + labelOffset, label, count);
        previousLabelLeft = x - halfWidth;
        haveLabel = true;
    }
    // One more major tick beyond the start; index is the one at which the walk stopped.
    const double stopPixel = ValueToPixel((q0 + static_cast<double>(step)) * m_tickStep);
    // If the walk stopped at a minor tick, one further step reaches a major one. It enters the
    // major list alone, which GetTicks still reports as major.
    m_majorTicks.push_back(PixelOf(isEven(index) ? stopPixel : stopPixel + m_tickStepPixels));
    finish();
}

// An upper bound for GetTicks: positions present in both lists are counted twice here but reported
// once there.
bool Scale::GetTickCount(int& count)
{
    if (m_majorTicks.empty() && m_allTicks.empty())
        ComputeTicks();
    count = static_cast<int>(m_majorTicks.size() + m_allTicks.size());
    return true;
}

// Merges the two lists in walk order and reports a shared position once, as major: majors 215,
// 195, 175 and all ticks 215, 195, 185, 175 yield four marks, with 185 the minor one. It stops at
// max, so items needs room for that many.
bool Scale::GetTicks(unsigned max, TickMark* items, int& count)
{
    if (m_majorTicks.empty() && m_allTicks.empty())
        ComputeTicks();
    count = 0;
    // Both arrays run along the walk (from the end towards the start): merge in that order.
    const bool descending = m_tickStepPixels <= 0;
    auto before = [descending](int32_t a, int32_t b) { return descending ? a > b : a < b; };
    const int32_t shift = (m_styleFlags & kScaleStyleTicksFromOrigin) ? SaturatedInt(m_origin) : 0;
    size_t major = 0;
    size_t all = 0;
    while (static_cast<unsigned>(count) < max && (major < m_majorTicks.size() || all < m_allTicks.size())) {
        TickMark item;
        if (major < m_majorTicks.size() && all < m_allTicks.size() && m_majorTicks[major] == m_allTicks[all]) {
            item = {m_majorTicks[major++], TickMark::kMajor};
            ++all;
        } else if (major < m_majorTicks.size() &&
                   (all >= m_allTicks.size() || before(m_majorTicks[major], m_allTicks[all]))) {
            item = {m_majorTicks[major++], TickMark::kMajor};
        } else {
            item = {m_allTicks[all++], TickMark::kMinor};
        }
        item.position += shift;
        items[count++] = item;
    }
    return true;
}

// Draws a strip one pixel wide at the dc's own origin, not at the scale's position, with a dot for
// each tick listed by the last walk.
void Scale::DrawTickDots(TDC& dc, TColor colour, const TBrush& brush)
{
    if (m_collapsed)
        return;
    dc.FillRect(TRect(0, 0, 1, m_pixelLength), brush);
    dc.SetPixel(0, 0, colour);
    for (int32_t at : m_allTicks)
        dc.SetPixel(0, at, colour);
}

int Scale::GetLabelWidth(const TDC& dc) const
{
    if (!IsVertical())
        return 0;
    // Matches the layout in Draw, where a label starts one gap beyond the end of a major tick.
    return m_majorTickLength + TextWidth(dc, HorizontalFont(), kWidestLabel) + kLabelGap;
}

int Scale::GetExtentForDigits(int digits, const TDC& dc) const
{
    auto& mutableDc = const_cast<TDC&>(dc);
    mutableDc.SelectObject(HorizontalFont());
    const TSize digit = dc.GetTextExtent(u"0", 1);
    mutableDc.RestoreFont();
    // Room across the scale: the width of the digits beside a vertical scale, but one line's
    // height for a horizontal one, whatever the digit count. Digits 6 by 13 pixels give 40 for
    // five digits, or 23.
    return IsVertical() ? digits * digit.cx + kDigitExtentMargin : digit.cy + kDigitExtentMargin;
}

int Scale::GetExtentForDigits(int digits) const
{
    TScreenDC screen;
    return GetExtentForDigits(digits, screen);
}

// Gives this scale fonts made for the dc, such as a printer's, in the size set by SetFontSize,
// which therefore has to be called first. The new label size affects label spacing from the next
// ChooseStep on.
void Scale::CreateFonts(const TDC& dc)
{
    const int escapements[3] = {0, kEscapementUp, -kEscapementUp};
    for (int i = 0; i < 3; ++i) {
        m_ownedFonts[i] = std::make_unique<TFont>(Kel::ConstructShellDlgFont(dc, m_fontSize, escapements[i], false, false));
        m_fonts[i] = m_ownedFonts[i].get();
    }
    auto& mutableDc = const_cast<TDC&>(dc);
    mutableDc.SelectObject(*m_fonts[0]);
    TEXTMETRICW metrics{};
    dc.GetTextMetrics(metrics);
    m_halfCapHeight = (metrics.tmAscent - metrics.tmInternalLeading) / 2;
    m_labelSize = dc.GetTextExtent(u"1", 1).cy;
    mutableDc.RestoreFont();
}

// Drops the scale's own fonts and points at the shared ones, which it does not own. The two
// measures are copied, so they change again when this or CreateFonts is called.
void Scale::UseSharedFonts()
{
    SharedScaleFonts& shared = EnsureShared();
    for (int i = 0; i < 3; ++i) {
        m_ownedFonts[i].reset();
        m_fonts[i] = &shared.fonts[i];
    }
    m_halfCapHeight = shared.halfCapHeight;
    m_labelSize = shared.digit.cy;
}

int Scale::SetFontSize(int points)
{
    const int previous = m_fontSize;
    m_fontSize = points;
    return previous;
}

// ---- KymarScale -------------------------------------------------------------------------

bool KymarScale::SetChannelScaling(IUnitsConversion* conversion)
{
    // Conversions are compared by pointer, and false means nothing was changed. A conversion whose
    // contents changed behind the same pointer is not read again here.
    if (conversion == m_conversion.get())
        return false;
    m_conversion = conversion;
    SetScaling(ScaleScaling(conversion));
    return true;
}

void KymarScale::SetChannelScalingRangeAndLength(const double raw[2], IUnitsConversion* conversion, int length)
{
    m_conversion = conversion;
    SetScalingRangeAndLength(raw, ScaleScaling(conversion), length);
}

void KymarScale::SetPixelScaleAndChannelScaling(double pixelsPerRawUnit, double rawStart,
                                                IUnitsConversion* conversion, int length)
{
    m_conversion = conversion;
    SetPixelScaleAndScaling(pixelsPerRawUnit, rawStart, ScaleScaling(conversion), length);
}

// ---- shared fonts -----------------------------------------------------------------------

void CreateScaleFonts() { MakeSharedFonts(); }

TSize GetScaleDigitSize() { return EnsureShared().digit; }

const TFont& SharedScaleFont() { return EnsureShared().fonts[0]; }

// Uses the shared font and a fixed margin instead of a scale's tick length, so the width can be
// had without a scale.
int GetSharedLabelWidth(bool wanted)
{
    if (!wanted)
        return 0;
    TScreenDC screen;
    return TextWidth(screen, EnsureShared().fonts[0], kWidestLabel) + kSharedLabelMargin;
}

} // namespace Kymar
