/*
 * Checks the font helpers against live screen and memory contexts: default point size by language,
 * conversion of points to logical height, the fields of a logical font and the metrics kept with a
 * GUI font. Expected heights are derived from the context's own resolution, so the tests don't
 * depend on one DPI setting.
 */
#include "controls/fonts/Fonts.h"

#include <gtest/gtest.h>

#include "platform/resource/Resource.h"

namespace {

// Sets the application language for one pass of a loop and clears it on leaving, so no case
// inherits the language of the one before and the check after the loop runs with none set.
class LanguageScope {
public:
    explicit LanguageScope(LANGID language) { resource::SetApplicationLanguage(language); }
    ~LanguageScope() { resource::ClearApplicationLanguage(); }
};

TEST(FontsTest, DefaultPointSizeFollowsTheApplicationLanguage)
{
    struct Case {
        LANGID language;
        int points;
    } const cases[] = {
        {MAKELANGID(0x11, 1), 12},  // Japanese
        {MAKELANGID(0x04, 2), 12},  // Chinese (any sub-language)
        {MAKELANGID(LANG_ENGLISH, 1), 10},
        {MAKELANGID(0x07, 1), 10},
    };
    TScreenDC screen;
    for (const Case& c : cases) {
        LanguageScope scope(c.language);
        EXPECT_EQ(Kel::DefaultFontPointSize(), c.points) << c.language;
        TFont font = Kel::CreatePointFont(nullptr, 0, 0, false, false, false);
        EXPECT_EQ(font.Height(), Kel::PointsToLogicalHeight(screen, c.points)) << c.language;
    }
    EXPECT_EQ(Kel::DefaultFontPointSize(), 10);  // no application language
}

TEST(FontsTest, HeightsScaleWithTheMapping)
{
    TMemoryDC dc(10, 10);
    int dpi = dc.GetDeviceCaps(LOGPIXELSY);
    // 72 points are one inch, so with one logical unit to a pixel the height equals the DPI.
    EXPECT_EQ(Kel::PointsToLogicalHeight(dc, 72), dpi);
    dc.SetMapMode(MM_ANISOTROPIC);
    // Three logical units now cover one device pixel, so the same inch takes three times as many
    // units.
    dc.SetWindowExt(TSize(3, 1));
    dc.SetViewportExt(TSize(1, 1));
    EXPECT_EQ(Kel::PointsToLogicalHeight(dc, 72), 3 * dpi);
    // Here one logical unit covers two pixels and the inch takes half as many: 48 at 96 DPI.
    dc.SetWindowExt(TSize(1, 1));
    dc.SetViewportExt(TSize(2, 1));
    EXPECT_EQ(Kel::PointsToLogicalHeight(dc, 72), dpi / 2);
    EXPECT_GT(Kel::PointsToLogicalHeight(dc, 10), 0);
}

TEST(FontsTest, LogicalFontFields)
{
    TScreenDC screen;
    const char16_t* longFace = u"A face name that is far longer than thirty-two characters";
    TFont font = Kel::CreateLogicalFont(&screen, 20, 900, true, true, true, longFace);
    const LOGFONTW& lf = font.GetObject();
    EXPECT_EQ(lf.lfHeight, 20);
    EXPECT_EQ(lf.lfEscapement, 900);
    EXPECT_EQ(lf.lfOrientation, 900);
    EXPECT_EQ(lf.lfWeight, FW_BOLD);
    EXPECT_EQ(lf.lfItalic, 1);
    EXPECT_EQ(lf.lfUnderline, 1);
    EXPECT_EQ(lf.lfCharSet, DEFAULT_CHARSET);
    EXPECT_EQ(lf.lfPitchAndFamily, VARIABLE_PITCH | FF_SWISS);
    EXPECT_EQ(lf.lfOutPrecision, Kel::kOutTrueTypeOnlyPrecision);  // turned text
    // The face name field holds 32 characters with its terminator, so 31 of the long name remain.
    EXPECT_EQ(std::u16string(lf.lfFaceName), std::u16string(longFace, 31));

    TFont plain = Kel::CreateLogicalFont(nullptr, 12, 0, false, false, false);
    EXPECT_EQ(plain.GetObject().lfOutPrecision, Kel::kOutDefaultPrecision);
    EXPECT_EQ(plain.GetObject().lfWeight, FW_NORMAL);
    EXPECT_EQ(std::u16string(plain.GetObject().lfFaceName), u"MS Shell Dlg");

    TFont dialog = Kel::ConstructShellDlgFont(screen, 0, 0, false, true);
    EXPECT_EQ(std::u16string(dialog.GetObject().lfFaceName), u"MS Shell Dlg 2");
    // A size of 0 is expected to give the default, 10 points when no application language is set.
    EXPECT_EQ(dialog.Height(), Kel::PointsToLogicalHeight(screen, 10));
    EXPECT_EQ(dialog.GetObject().lfItalic, 1);
}

TEST(FontsTest, GuiFontCarriesItsMetrics)
{
    TMemoryDC dc(10, 10);
    auto small = Kel::ConstructGuiFont(dc, 10, 0, false, false);
    auto large = Kel::ConstructGuiFont(dc, 20, 0, true, false);
    EXPECT_EQ(small->font.Face(), DefaultGuiFont().Face());
    EXPECT_EQ(small->font.GetObject().lfPitchAndFamily, VARIABLE_PITCH | Kel::kFamilyRoman);
    EXPECT_EQ(large->font.Weight(), FW_BOLD);
    EXPECT_GT(small->metrics.tmHeight, 0);
    EXPECT_GT(large->metrics.tmHeight, small->metrics.tmHeight);
}

}  // namespace
