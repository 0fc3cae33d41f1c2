/*
 * Builds fonts from a size in points or a logical height for a given device context. Point sizes
 * are first turned into logical heights under the context's mapping, then one helper fills the
 * LOGFONTW for every constructor. The constructors differ in face, pitch family and how they
 * choose the output precision; only the one for the user interface face also measures its font.
 * The two that accept no context borrow the screen's for the length of the call.
 */
#include "controls/fonts/Fonts.h"

#include <algorithm>

#include "platform/resource/Resource.h"

namespace Kel {
namespace {

constexpr int kPointsPerInch = 72;
constexpr int kAsianPointSize = 12;
constexpr int kWesternPointSize = 10;
// The low ten bits of a LANGID are the primary language, the rest the sublanguage: 0x0804 gives
// 0x04 and 0x0411 gives 0x11.
constexpr LANGID kPrimaryLanguageMask = 0x3FF;
constexpr LANGID kLanguageChinese = 0x04;
constexpr LANGID kLanguageJapanese = 0x11;
constexpr BYTE kSwissVariable = VARIABLE_PITCH | FF_SWISS;
constexpr BYTE kRomanVariable = VARIABLE_PITCH | kFamilyRoman;

bool IsRasterDisplay(const TDC& dc) { return dc.GetDeviceCaps(TECHNOLOGY) == DT_RASDISPLAY; }

// Copies at most 31 characters, which leaves room for the closing zero in the 32 of lfFaceName.
void CopyFace(LOGFONTW& font, const char16_t* face)
{
    int length = 0;
    while (length < kMaxFaceLength - 1 && face[length])
        ++length;
    std::copy(face, face + length, font.lfFaceName);
    font.lfFaceName[length] = 0;
}

LOGFONTW MakeLogFont(int height, int escapement, bool bold, bool italic, bool underline, BYTE pitchAndFamily,
                     BYTE outPrecision, const char16_t* face)
{
    // Not initialised here, so each field has to be set below.
    LOGFONTW font;
    font.lfHeight = height;
    font.lfWidth = 0;
    font.lfEscapement = escapement;
    // Turns the characters together with their baseline.
    font.lfOrientation = escapement;
    font.lfWeight = bold ? FW_BOLD : FW_NORMAL;
    font.lfItalic = italic ? 1 : 0;
    font.lfUnderline = underline ? 1 : 0;
    font.lfStrikeOut = 0;
    font.lfCharSet = DEFAULT_CHARSET;
    font.lfOutPrecision = outPrecision;
    font.lfClipPrecision = 0;
    font.lfQuality = 0;
    font.lfPitchAndFamily = pitchAndFamily;
    CopyFace(font, face);
    return font;
}

BYTE OutPrecisionFor(const TDC& dc, int escapement)
{
    // Rotated text and devices other than raster displays ask for TrueType, whose outlines can be
    // turned and scaled freely.
    return escapement != 0 || !IsRasterDisplay(dc) ? kOutTrueTypeOnlyPrecision : kOutDefaultPrecision;
}

}  // namespace

int DefaultFontPointSize()
{
    LANGID language = 0;
    if (!resource::GetApplicationLanguage(&language))
        return kWesternPointSize;
    LANGID primary = language & kPrimaryLanguageMask;
    return primary == kLanguageChinese || primary == kLanguageJapanese ? kAsianPointSize : kWesternPointSize;
}

int PointsToLogicalHeight(const TDC& dc, int points)
{
    // 10 points at 96 pixels per inch are 13 pixels (13.33 rounded); a window extent twice the
    // viewport's then makes 26 logical units.
    int pixels = MulDiv(points, dc.GetDeviceCaps(LOGPIXELSY), kPointsPerInch);
    return MulDiv(pixels, dc.GetWindowExt().cx, dc.GetViewportExt().cx);
}

std::unique_ptr<FontWithMetrics> ConstructGuiFont(const TDC& dc, int points, int escapement, bool bold, bool italic)
{
    std::u16string face = DefaultGuiFont().Face();
    BYTE precision = IsRasterDisplay(dc) ? kOutDefaultPrecision : kOutTrueTypeOnlyPrecision;
    LOGFONTW logFont = MakeLogFont(PointsToLogicalHeight(dc, points), escapement, bold, italic, false, kRomanVariable,
                                   precision, face.c_str());
    auto made = std::make_unique<FontWithMetrics>(FontWithMetrics{TFont(logFont), TEXTMETRICW{}});
    // Metrics are read from a DC of the same device, so that the caller's DC keeps its font.
    TMemoryDC measuring(dc);
    // The mapping mode goes first, since Windows heeds extents only in the scalable modes, and the
    // isotropic mode wants the window extent before the viewport's.
    measuring.SetMapMode(dc.GetMapMode());
    measuring.SetWindowExt(dc.GetWindowExt());
    measuring.SetViewportExt(dc.GetViewportExt());
    // The returned object owns the font, so it outlives the measuring DC in which it stays
    // selected.
    measuring.SelectObject(made->font);
    measuring.GetTextMetrics(made->metrics);
    return made;
}

TFont ConstructShellDlgFont(const TDC& dc, int points, int escapement, bool bold, bool italic, const char16_t* face)
{
    if (points == 0)
        points = DefaultFontPointSize();
    return TFont(MakeLogFont(PointsToLogicalHeight(dc, points), escapement, bold, italic, false, kSwissVariable,
                             OutPrecisionFor(dc, escapement), face ? face : u"MS Shell Dlg 2"));
}

TFont CreateLogicalFont(const TDC* dc, int height, int escapement, bool bold, bool italic, bool underline,
                        const char16_t* face)
{
    // Declared outside the branch, because dc points into it until the precision has been chosen.
    std::unique_ptr<TScreenDC> screen;
    if (!dc) {
        screen = std::make_unique<TScreenDC>();
        dc = screen.get();
    }
    return TFont(MakeLogFont(height, escapement, bold, italic, underline, kSwissVariable,
                             OutPrecisionFor(*dc, escapement), face ? face : u"MS Shell Dlg"));
}

TFont CreatePointFont(const TDC* dc, int points, int escapement, bool bold, bool italic, bool underline,
                      const char16_t* face)
{
    if (points == 0)
        points = DefaultFontPointSize();
    // Needed here already for the height; passing it on spares CreateLogicalFont() from opening a
    // second screen DC.
    std::unique_ptr<TScreenDC> screen;
    if (!dc) {
        screen = std::make_unique<TScreenDC>();
        dc = screen.get();
    }
    return CreateLogicalFont(dc, PointsToLogicalHeight(*dc, points), escapement, bold, italic, underline, face);
}

}  // namespace Kel
