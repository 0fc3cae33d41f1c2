#pragma once
// The value axis of the program: the range shown along one edge of a data area, the
// mapping of values to pixels and back, the tick step, and the ticks and numeric labels
// drawn on screen, printer and preview devices. Graticle does the tick arithmetic; Scale
// adds the raw/displayed scaling, layout and drawing; KymarScale takes its scaling from a
// channel's units conversion.
//
// Ranges go in and out in public order: the top (vertical) or right (horizontal) value
// first. Inside, start is the value at pixel 0 (top or left) and end the far one.
#include <cstdint>
#include <memory>
#include <vector>

#include "base/containers/SmartPtr.h"
#include "base/string/KelString.h"
#include "platform/ui/Dc.h"

#include "app/data/units/UnitsInterfaces.h"

namespace Kymar {

inline constexpr int kScaleVertical = 1;
inline constexpr int kScaleHorizontal = 0;
// The largest pixels per raw unit of the scales that draw recordings.
inline constexpr double kScaleMaxPixelsPerRawUnit = 1e35;

// The scale modes.
inline constexpr int kScaleModeBipolar = 0;
inline constexpr int kScaleModeAuto = 1;
inline constexpr int kScaleModePositive = 2;

// Style bit: GetTicks reports positions relative to the origin.
inline constexpr int32_t kScaleStyleTicksFromOrigin = 0x4000;

// The texts of Scale::CheckRange.
inline constexpr UINT kIdsScaleRangeWithin = 22000;
inline constexpr UINT kIdsScaleRangeGreater = 22001;

struct TickMark {
    static constexpr int32_t kMajor = 2;
    static constexpr int32_t kMinor = 0;
    int32_t position = 0;
    int32_t kind = 0;
};

// How raw values reach displayed units: displayed = raw x factor + offset.
struct ScaleScaling {
    ScaleScaling() = default;
    // From a factor and a raw offset (the module form).
    ScaleScaling(double f, double rawOffset) : factor(f), offset(f * rawOffset) {}
    // From a channel's units conversion (display scaling and units); none gives 1, 0, "".
    explicit ScaleScaling(IUnitsConversion* conversion);

    double factor = 1;
    double offset = 0;
    Kel::String units;
};

// Widens {top, bottom} by 10 % of the span at each end; a zero span becomes value x 1.1
// and x 0.9 (the larger on top), or +10 and -10 around zero.
void ExpandScaleRange(double range[2]);

class Graticle {
public:
    Graticle(int origin, int extraLength, int16_t roundingFlag);

    // Stores the range; unless collapsed fits it to the pixel length and chooses the step.
    void SetRangeAndLayout(double start, double end);
    void ChooseStep();
    void PlaceFirstTick();
    // The label text of a tick value, in one buffer shared by all scales (valid until the
    // next call).
    const char16_t* FormatLabel(double value) const;

    double Start() const { return m_start; }
    double End() const { return m_end; }
    double Span() const { return m_span; }
    double PixelsPerUnit() const { return m_pixelsPerUnit; }
    double UnitsPerPixel() const { return m_unitsPerPixel; }
    double TickStep() const { return m_tickStep; }
    double TickStepPixels() const { return m_tickStepPixels; }
    double FirstTickValue() const { return m_firstTickValue; }
    double FirstTickPixel() const { return m_firstTickPixel; }
    int32_t LabelInterval() const { return m_labelInterval; }
    int32_t FirstTickIndex() const { return m_firstTickIndex; }
    int Decimals() const { return m_decimals; }
    bool ExponentLabels() const { return m_exponentLabels; }
    bool IsCollapsed() const { return m_collapsed; }
    bool IsFitted() const { return m_fitted; }
    int32_t PixelLength() const { return m_pixelLength; }
    int32_t LabelSize() const { return m_labelSize; }
    double Origin() const { return m_origin; }
    void SetLabelSize(int32_t size) { m_labelSize = size; }
    int32_t ExtraLength() const { return m_extraLength; }
    void SetExtraLength(int32_t length) { m_extraLength = length; }
    // The pixel of a displayed value.
    double ValueToPixel(double value) const { return (value - m_start) * m_pixelsPerUnit - m_origin; }

protected:
    void StoreRange(double start, double end);

    double m_origin = 0;
    double m_pixelsPerUnit = 1;
    double m_unitsPerPixel = 1;
    double m_firstTickPixel = 0;
    double m_tickStepPixels = 0;
    double m_firstTickValue = 0;
    double m_tickStep = 0;
    int32_t m_minTickSpacing = 8;
    int32_t m_extraLength = 0;
    double m_start = 11;
    double m_end = -11;
    double m_span = 22;
    bool m_reversed = false;
    int32_t m_pixelLength = 0;
    bool m_fitted = false;
    int32_t m_labelInterval = 1;
    int32_t m_firstTickIndex = 0;
    uint16_t m_decimals = 0;
    int16_t m_roundingFlag = 0;
    bool m_collapsed = true;
    bool m_exponentLabels = false;
    int32_t m_labelSize = 0;
};

class Scale : public Graticle {
public:
    Scale(bool farSide, int origin, int extraLength, int16_t roundingFlag, int minimumLength, int orientation,
          double maxPixelsPerRawUnit);
    virtual ~Scale();
    Scale(const Scale&) = delete;
    Scale& operator=(const Scale&) = delete;

    virtual void AutoScale();
    virtual void Invert();
    virtual void SetFullRange();
    virtual void SetHalfRange();
    // The range of automatic mode in public order; raw units unless displayed comes back
    // non-zero. E_NOTIMPL here.
    virtual HRESULT GetAutoScaleRange(double range[2], int16_t* displayed);
    // Displayed units, stored order; made valid first.
    virtual void SetRange(double start, double end);
    virtual void SetRangeUnchecked(double start, double end);
    virtual void SetRect(const TRect& rect);

    void SetDataRange(const double raw[2]);
    void SetRangeOriented(const double values[2]);
    void GetDataRange(double raw[2]) const;
    void GetRange(double values[2]) const;
    void SetRawRange(double rawStart, double rawEnd);
    void SetPixelScale(double pixelsPerRawUnit, double rawStart, int length);
    void SetPixelLength(int length);
    void Layout(const TSize& size);
    void SetScaling(const ScaleScaling& scaling);
    void SetScalingRangeAndLength(const double raw[2], const ScaleScaling& scaling, int length);
    void SetScalingKeepPixelScale(const ScaleScaling& scaling);
    void SetPixelScaleAndScaling(double pixelsPerRawUnit, double rawStart, const ScaleScaling& scaling, int length);

    // Corrects {top, bottom} into the check bounds with a non-zero span; false when it
    // changed them, with the reason's text in message when given.
    bool CheckRange(double& top, double& bottom, Kel::String* message) const;

    // Ticks and labels; with computeOnly the tick arrays are filled without drawing (dc
    // may then be null).
    void Draw(TDC* dc, bool computeOnly, const TPoint* shift = nullptr);
    void ComputeTicks() { Draw(nullptr, true); }
    bool GetTickCount(int& count);
    bool GetTicks(unsigned max, TickMark* items, int& count);
    void DrawTickDots(TDC& dc, TColor colour, const TBrush& brush);
    int GetLabelWidth(const TDC& dc) const;
    int GetExtentForDigits(int digits, const TDC& dc) const;
    int GetExtentForDigits(int digits) const;
    void CreateFonts(const TDC& dc);
    void UseSharedFonts();
    int SetFontSize(int points);
    void GetFontSize(int& points) const { points = m_fontSize; }

    // The pixel of a raw value.
    double RawToPixel(double raw) const { return (raw - m_rawStart) * m_pixelsPerRawUnit; }
    double PixelToRaw(double pixel) const { return pixel / m_pixelsPerRawUnit + m_rawStart; }

    double Factor() const { return m_factor; }
    double Offset() const { return m_offset; }
    const Kel::String& Units() const { return m_units; }
    double PixelsPerRawUnit() const { return m_pixelsPerRawUnit; }
    double RawStart() const { return m_rawStart; }
    int32_t StartPixel() const { return m_startPixel; }
    double MaxPixelsPerRawUnit() const { return m_maxPixelsPerRawUnit; }
    int Mode() const { return m_mode; }
    int Orientation() const { return m_orientation; }
    bool IsVertical() const { return m_orientation == kScaleVertical; }
    bool FarSide() const { return m_farSide; }
    int32_t StyleFlags() const { return m_styleFlags; }
    void SetStyleFlags(int32_t flags) { m_styleFlags = flags; }
    void SetLimits(double upper, double lower) { m_upperLimit = upper; m_lowerLimit = lower; }
    double UpperLimit() const { return m_upperLimit; }
    double LowerLimit() const { return m_lowerLimit; }
    double CheckUpper() const { return m_checkUpper; }
    double CheckLower() const { return m_checkLower; }
    const std::vector<int32_t>& MajorTicks() const { return m_majorTicks; }
    const std::vector<int32_t>& AllTicks() const { return m_allTicks; }
    void ClearTicks() { m_majorTicks.clear(); m_allTicks.clear(); }
    const TFont& HorizontalFont() const { return *m_fonts[0]; }
    const TFont& RisingFont() const { return *m_fonts[1]; }
    const TFont& FallingFont() const { return *m_fonts[2]; }
    int32_t HalfCapHeight() const { return m_halfCapHeight; }
    int32_t MajorTickLength() const { return m_majorTickLength; }
    int32_t MinorTickLength() const { return m_minorTickLength; }
    TPoint Anchor() const { return {m_left, m_top}; }
    int32_t MinimumLength() const { return m_minimumLength; }

protected:
    // Pixels per raw unit, start pixel and raw start from the current fitted layout.
    void DeriveRawMapping();
    void SetMode(int mode) { m_mode = mode; }
    void SetCheckBounds(double upper, double lower) { m_checkUpper = upper; m_checkLower = lower; }
    // Stored order from public order (and back): a horizontal scale's public order is
    // (end, start).
    void ToStored(const double publicOrder[2], double& start, double& end) const;

    double m_factor = 1;
    double m_offset = 0;
    Kel::String m_units;
    double m_pixelsPerRawUnit = 1;
    double m_rawStart = 0;
    double m_checkUpper = 1e20;
    double m_checkLower = -1e20;
    double m_maxPixelsPerRawUnit = 1e35;
    int32_t m_startPixel = 0;
    int32_t m_left = 0;
    int32_t m_top = 0;
    int32_t m_minimumLength = 2;
    std::vector<int32_t> m_majorTicks;
    std::vector<int32_t> m_allTicks;
    int32_t m_halfCapHeight = 0;
    int32_t m_majorTickLength = 6;
    int32_t m_minorTickLength = 4;
    const TFont* m_fonts[3] = {};
    std::unique_ptr<TFont> m_ownedFonts[3];
    int32_t m_orientation = kScaleVertical;
    double m_upperLimit = 32000;
    double m_lowerLimit = -32000;
    int32_t m_mode = kScaleModeBipolar;
    int32_t m_styleFlags = 0;
    bool m_farSide = false;
    int32_t m_fontSize = 10;
};

// A scale whose scaling comes from a channel's units conversion (held with a reference);
// without one the scaling is 1, 0 and no units.
class KymarScale : public Scale {
public:
    using Scale::Scale;

    // False when it is the conversion held already.
    bool SetChannelScaling(IUnitsConversion* conversion);
    void SetChannelScalingRangeAndLength(const double raw[2], IUnitsConversion* conversion, int length);
    void SetPixelScaleAndChannelScaling(double pixelsPerRawUnit, double rawStart, IUnitsConversion* conversion,
                                        int length);
    IUnitsConversion* ChannelScaling() const { return m_conversion.get(); }

private:
    Kel::COMPtr<IUnitsConversion> m_conversion;
};

// The fonts all scales share, made on the screen at the default point size.
void CreateScaleFonts();
// The shared label font (horizontal).
const TFont& SharedScaleFont();
// The size of "0" in the shared label font.
TSize GetScaleDigitSize();
// 0 when not wanted, else the width of "-0.000e-00" in the shared font + 10.
int GetSharedLabelWidth(bool wanted);

} // namespace Kymar
