// The splash picture with its texts burnt in, read back pixel by pixel; the about box; the
// splash window's closing and the print preview's commands and page layout.
#include "app/shell/SplashPicture.h"
#include "app/shell/SplashWindows.h"

#include <gtest/gtest.h>

#include "app/shell/AppObjectTexts.h"
#include "base/errors/Errors.h"
#include "app/shell/tests/AppObjectTestSupport.h"
#include "platform/ui/UiTesting.h"
#include "platform/ui/gdi/Gdi.h"

namespace {

using appobject_test::ProgramFolderTest;
using Kel::String;

// The tests look for the overlay in white on the built-in picture and in black on a custom one.
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kBlack = RGB(0, 0, 0);

// Company and product stay fixed; the product version varies, since its Alpha or Beta wording
// decides the kind of build.
kernel::VersionTable Versions(const char16_t* productVersion)
{
    kernel::VersionTable table;
    table.Set(kernel::kVersionCompanyName, u"Kelvane");
    table.Set(kernel::kVersionProductName, u"Kymar");
    table.Set(kernel::kVersionProductVersion, productVersion);
    return table;
}

// The rows and columns where the picture has the colour.
struct Extent {
    // The limits start reversed, so the first matching pixel sets all four through min and max.
    // `bottom` stays at -1 when nothing matches, which is what Empty tests. All four limits are
    // inclusive.
    int top = INT_MAX, bottom = -1, left = INT_MAX, right = -1;
    bool Empty() const { return bottom < 0; }
};

// Only pixels that differ from `unless` count, when it is given: what an overlay drew.
Extent ExtentOf(const TDib& picture, COLORREF colour, int fromRow = 0, int toRow = INT_MAX,
                const TDib* unless = nullptr)
{
    Extent extent;
    // Rows are clamped to the picture, so the defaults cover all of it; `toRow` itself is not
    // searched.
    for (int y = std::max(0, fromRow); y < std::min(picture.Height(), toRow); ++y)
        for (int x = 0; x < picture.Width(); ++x)
            if (picture.GetPixel(x, y) == colour && (!unless || unless->GetPixel(x, y) != colour)) {
                extent.top = std::min(extent.top, y);
                extent.bottom = std::max(extent.bottom, y);
                extent.left = std::min(extent.left, x);
                extent.right = std::max(extent.right, x);
            }
    return extent;
}

// The default GUI font's height and the height the splash text takes at the width.
struct TextMeasure {
    int lineHeight = 0;
    int blockHeight = 0;
};

TextMeasure Measure(const String& text, int width)
{
    // The bitmap's size does not matter: the context is only needed to select the font and measure
    // with it.
    TMemoryDC dc(10, 10);
    dc.SelectObject(DefaultGuiFont());
    TEXTMETRICW metrics{};
    dc.GetTextMetrics(metrics);
    // The text keeps 18 pixels free on either side, so a picture 300 wide leaves 264 for wrapping.
    // DT_CALCRECT draws nothing and only extends the rectangle to the height needed.
    TRect rect(18, 0, width - 18, 0);
    dc.DrawText(text.c_str(), -1, rect, DT_WORDBREAK | DT_CALCRECT);
    return {int(metrics.tmHeight), rect.Height()};
}

class SplashPicture : public ProgramFolderTest {};

TEST_F(SplashPicture, TheBuiltInPictureOfAReleaseHasItsTextsAtTheBottomLeft)
{
    // The state carries results between the two steps: loading notes whether the picture is a
    // custom one, and composing adds the version and splash texts that are checked below.
    SplashState state;
    TDib picture = LoadSplashPicture(String(std::u16string_view(ProgramFolder())), state);
    ASSERT_FALSE(state.customPicture);
    ASSERT_TRUE(picture.IsOK());
    // The picture's own artwork names the program in white above the overlay.
    const TDib artwork = BuiltInSplashPicture();
    // The artwork has white of its own in the top 80 rows. The later searches therefore pass this
    // untouched copy as `unless`, so that only pixels drawn by the overlay count.
    EXPECT_FALSE(ExtentOf(artwork, kWhite, 0, 80).Empty());
    EXPECT_EQ(ComposeSplashPicture(picture, state, Versions(u"5.3"), String(u"7/05/2008 5:41:55 p.m.")),
              BuildKind::Release);
    EXPECT_TRUE(IsReleaseBuild());
    EXPECT_EQ(state.versionText, String(u"v5.3"));
    // The built-in layout follows the version with a blank; the custom layout tested below uses a
    // comma and a blank.
    EXPECT_EQ(state.splashText.View().rfind(u"v5.3 ", 0), 0u);

    const int height = picture.Height();
    const TextMeasure measure = Measure(state.splashText, picture.Width());
    // Counted up from the bottom edge: 2 pixels free, then one line for the address. With a height
    // of 200 and lines of 16, the block of text ends at row 182.
    const int blockBottom = height - 2 - measure.lineHeight;
    const Extent block = ExtentOf(picture, kWhite, 0, blockBottom, &artwork);
    const Extent address = ExtentOf(picture, kWhite, blockBottom, height, &artwork);
    ASSERT_FALSE(block.Empty());
    EXPECT_GE(block.left, 18);
    EXPECT_GE(block.top, blockBottom - measure.blockHeight);
    // The text ends with a line break, so its last written line is the one above the address.
    EXPECT_GT(block.bottom, blockBottom - 2 * measure.lineHeight);
    EXPECT_LT(block.bottom, blockBottom - measure.lineHeight);
    ASSERT_FALSE(address.Empty());
    EXPECT_LT(address.bottom, height - 2);
    // Some tolerance is needed because the outermost lit pixels of the letters are not exactly
    // symmetrical.
    EXPECT_NEAR((address.left + address.right) / 2, picture.Width() / 2, 3);
}

TEST_F(SplashPicture, ACustomPictureWithoutOemEntriesHasItsBlockCentredAndNoAddress)
{
    SplashState state;
    state.customPicture = true;
    // Plain white all over, so every black pixel found afterwards was drawn by the overlay.
    TDib picture(300, 200, std::vector<COLORREF>(300 * 200, kWhite));
    ComposeSplashPicture(picture, state, Versions(u"5.3"), String(u"7/05/2008 5:41:55 p.m."));
    EXPECT_EQ(state.splashText.View().rfind(u"v5.3, ", 0), 0u);
    const TextMeasure measure = Measure(state.splashText, picture.Width());
    // The block is centred on row 88, halfway between 70 and 106. A block 40 pixels high would run
    // from row 68 up to, but not including, row 108.
    const int top = (70 + 106) / 2 - measure.blockHeight / 2;
    const Extent black = ExtentOf(picture, kBlack);
    ASSERT_FALSE(black.Empty());
    EXPECT_GE(black.top, top);
    EXPECT_LT(black.bottom, top + measure.blockHeight);
    EXPECT_GE(black.left, 18);
    // Nothing black below the block means that no address line was drawn.
    EXPECT_TRUE(ExtentOf(picture, kBlack, top + measure.blockHeight).Empty());
}

TEST_F(SplashPicture, TheStageOfTheProductVersionNamesTheNotice)
{
    const struct {
        const char16_t* version;
        BuildKind kind;
        UINT notice;
    } cases[] = {
        {u"5.3 Beta 2", BuildKind::Beta, Shell::kIdsBetaNotice},
        {u"5.3 Alpha 1", BuildKind::Alpha, Shell::kIdsAlphaNotice},
    };
    for (const auto& c : cases) {
        SplashState state;
        TDib picture(40, 40, std::vector<COLORREF>(40 * 40, kWhite));
        Kel::MessageBoxCall shown;
        // Catches the warning instead of showing it and answers OK. The function refers to the
        // local `shown`, so the previous one has to be put back before this round of the loop
        // ends.
        Kel::AppMessageBoxFunction previous = Kel::SetAppMessageBox([&](const Kel::MessageBoxCall& call) {
            shown = call;
            return IDOK;
        });
        EXPECT_EQ(ComposeSplashPicture(picture, state, Versions(c.version), String(u"1/02/2024 10:00:00")), c.kind);
        Kel::SetAppMessageBox(previous);
        EXPECT_TRUE(state.splashText.View().ends_with(Shell::AppObjectText(c.notice).View()));
        // Only an alpha warns before it starts.
        EXPECT_EQ(shown.caption == Shell::AppObjectText(Shell::kIdsAlphaCaption), c.kind == BuildKind::Alpha);
    }
    SplashState bad;
    TDib picture(40, 40, std::vector<COLORREF>(40 * 40, kWhite));
    // Only the product version is set, with no company or product name, and the build date passed
    // in is the bogus one.
    kernel::VersionTable noCompany;
    noCompany.Set(kernel::kVersionProductVersion, u"5.3");
    EXPECT_EQ(ComposeSplashPicture(picture, bad, noCompany, String(kBogusBuildDate)), BuildKind::Bad);
    EXPECT_EQ(bad.versionText, String(u"BadVersion"));
    EXPECT_TRUE(bad.splashText.View().ends_with(u"Shoot the programmer.\n"));
    EXPECT_NE(bad.splashText.View().find(Shell::AppObjectText(Shell::kIdsUnofficialVersion).View()),
              std::u16string_view::npos);
}

TEST_F(SplashPicture, ADamagedSplashFileGivesTheBuiltInPicture)
{
    // Starts with the two letters of a real bitmap file, so the loader has to reject it by what
    // follows and not by the signature alone.
    Touch(Essential("splash.kelano"), "BM this is no bitmap");
    SplashState state;
    const TDib picture = LoadSplashPicture(String(std::u16string_view(ProgramFolder())), state);
    EXPECT_FALSE(state.customPicture);
    // The path of the rejected file is not kept, so the state looks the same as if there had been
    // no custom picture.
    EXPECT_TRUE(state.picturePath.IsEmpty());
    EXPECT_EQ(picture.Size(), BuiltInSplashPicture().Size());
}

TEST_F(SplashPicture, TheAboutBoxShowsThePictureAndClosesOnAClick)
{
    SplashState state;
    state.splashText = u"v5.3 1 May 2024\n";
    KymarAboutDlg about(String(), nullptr, state);
    ASSERT_TRUE(about.Create());
    // Handles waiting messages such as painting before the window's image is taken.
    appobject_test::Pump();
    EXPECT_EQ(about.GetCaption(), u"About Kymar");
    EXPECT_EQ(about.GetClientRect().Size(), about.Picture().Size());
    WindowImage image;
    ASSERT_TRUE(GrabWindow(about.GetHandle(), image));
    // The search covers the client area from 18 pixels in, where the splash text starts, and stops
    // at the first white pixel.
    const TRect client = MapWindowRect(about.GetHandle(), about.GetHandle());
    bool white = false;
    for (int y = client.top; y < client.bottom && !white; ++y)
        for (int x = client.left + 18; x < client.right && !white; ++x)
            white = image.At(x, y) == kWhite;
    EXPECT_TRUE(white) << "no overlay text on the picture";
    // The release of the button is enough to close the box; no press is sent before it.
    SimulateMouse(about.GetHandle(), WM_LBUTTONUP, TPoint(5, 5));
    appobject_test::Pump();
    EXPECT_FALSE(about.GetHandle());
}

TEST(SplashWindow, ClosingItEndsTheMessageLoopWithZero)
{
    TDib picture(60, 40, std::vector<COLORREF>(60 * 40, kWhite));
    KymarSplashWin splash(picture, 0, 0, TSplashWindow::ShrinkToFit | TSplashWindow::MakeStatic, 0, u"Loading");
    ASSERT_TRUE(splash.Create());
    // The close arrives before the loop is running, so the request to quit has to wait for it.
    // MessageLoop then returns at once with exit code 0.
    splash.SendMessage(WM_CLOSE);
    EXPECT_TRUE(splash.GetHandle()); // the window stays: the program ends instead
    EXPECT_EQ(GetApplicationObject()->MessageLoop(), 0);
}

// A printout of a chosen number of pages.
class Pages final : public TPrintout {
public:
    explicit Pages(int count) : TPrintout(u"pages"), m_count(count) {}
    // Pages are numbered from 1, so with a count of 3 the pages 1 to 3 exist and page 0 does not.
    bool HasPage(int page) override { return page >= 1 && page <= m_count; }
    // Draws nothing, as the tests look only at commands and at page positions.
    void PrintPage(int, TRect&, unsigned) override {}

private:
    int m_count;
};

class PrintPreview : public ::testing::Test {
protected:
    TPrinter printer;
};

TEST_F(PrintPreview, OnePageShownLeavesTheOnePageCommandOff)
{
    Pages printout(3);
    // Declared after the printout it was given, and so destroyed before it.
    KymarPreviewWin preview(nullptr, printer, printout, nullptr, u"Preview");
    ASSERT_TRUE(preview.Create());
    // The two setters do nothing, since the test reads only whether the command was handled and
    // enabled.
    struct Enabler final : TCommandEnabler {
        using TCommandEnabler::TCommandEnabler;
        void SetText(const char16_t*) override {}
        void SetCheck(int) override {}
    } onePage(CM_PREVIEWONEPAGE);
    preview.EvCommandEnable(onePage);
    EXPECT_TRUE(onePage.GetHandled());
    EXPECT_FALSE(onePage.IsEnabled());
    preview.SetTwoPages(true);
    // A new enabler is used because the first one still carries the result of the earlier call.
    Enabler again(CM_PREVIEWONEPAGE);
    preview.EvCommandEnable(again);
    EXPECT_TRUE(again.IsEnabled());
}

TEST_F(PrintPreview, ResizedPagesKeepTheirProportionsWithinTheMargins)
{
    Pages printout(2);
    KymarPreviewWin preview(nullptr, printer, printout, nullptr, u"Preview");
    // Has to be set before Create, which makes the window from these attributes.
    preview.Attr.Style |= WS_VISIBLE;
    ASSERT_TRUE(preview.Create());
    const TSize page = preview.GetPageSize();
    ASSERT_GT(page.cx, 0);
    // With a page wider than it is high, the two frames below might no longer reach both branches,
    // so the test stops here instead.
    ASSERT_LT(page.cx, page.cy) << "the printer's page is expected upright";
    // Wide: the height limits; tall: the width limits (an upright page's ratio is below 1).
    for (const TRect& frame : {TRect(0, 0, 900, 500), TRect(0, 0, 300, 900)}) {
        SimulateUserResize(preview.GetHandle(), frame);
        appobject_test::Pump();
        const TRect client = preview.GetLayoutWindow()->GetClientRect();
        const TRect shown = MapWindowRect(preview.GetPage(0)->GetHandle(), preview.GetLayoutWindow()->GetHandle());
        EXPECT_EQ(shown.left, 15);
        EXPECT_EQ(shown.top, 15);
        // The page fits by height when it is narrower in proportion than the client area. A page
        // of 210 by 297 has a ratio of 0.71, which lies between about 0.33 for the tall frame and
        // 1.8 for the wide one.
        const bool heightLimits = double(page.cx) / page.cy < double(client.Width()) / client.Height();
        if (heightLimits)
            EXPECT_EQ(shown.bottom, client.bottom - 15);
        else
            EXPECT_EQ(shown.right, client.right - 15);
        // Whole pixels cannot match the ratio exactly, hence the tolerance.
        EXPECT_NEAR(double(shown.Width()) / shown.Height(), double(page.cx) / page.cy, 0.02);
    }
    // Still at the size of the tall frame, the last one in the loop.
    preview.SetTwoPages(true);
    const TRect first = MapWindowRect(preview.GetPage(0)->GetHandle(), preview.GetLayoutWindow()->GetHandle());
    const TRect second = MapWindowRect(preview.GetPage(1)->GetHandle(), preview.GetLayoutWindow()->GetHandle());
    // The gap of 30 is twice the margin of 15, as if each page kept its own margin on the inner
    // side.
    EXPECT_EQ(second.left, first.right + 30);
    EXPECT_EQ(second.top, first.top);
    EXPECT_EQ(second.Size(), first.Size());
}

} // namespace
