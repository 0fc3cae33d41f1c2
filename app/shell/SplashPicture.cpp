/*
 * Prepares the splash picture and draws the about box with the same text. LoadSplashPicture
 * chooses a custom or built-in picture and records the choice in SplashState; ComposeSplashPicture
 * then fills in the texts and burns them into the picture. DrawSplashTexts does the drawing both
 * there and when the about box paints, taking its layout from OverlayOf. Loading must come before
 * composing, because colour, layout and punctuation depend on the recorded choice. Composing also
 * sets the process-wide release flag.
 */
#include "app/shell/SplashPicture.h"

#include <cmath>
#include <cwchar>
#include <vector>

#include "app/shell/AppObjectTexts.h"
#include "base/errors/Errors.h"
#include "base/oem/OemNames.h"
#include "base/time/TimeDate.h"
#include "framework/client/QuonAccess.h"
#include "platform/kernel/FileSystem.h"
#include "platform/resource/Resource.h"
#include "platform/ui/gdi/GdiObjects.h"
#include "platform/ui/gdi/Pictures.h"

using namespace Shell;

namespace {

constexpr int kFewColourBits = 15;
constexpr int kTextMargin = 18;
// A centred text block is placed around the middle of these two rows, which is row 88.
constexpr int kCentredBlockTop = 70;
constexpr int kCentredBlockBottom = 106;
constexpr int kBottomGap = 2;
constexpr int kAlphaWrapWidth = 70;
constexpr char16_t kAlphaWrapBreaks[] = u" \t,.\\;:?]})!/|";
constexpr GUID kAlphaBoxFamily = MakeGuid("C87DFF62-BCC4-47D1-87C5-269F24083E8F");
constexpr char16_t kBadVersion[] = u"BadVersion";
constexpr char16_t kBadVersionLines[] = u"Version information is stuffed,\nShoot the programmer.\n";

// The built-in pictures: plain ones of our own, dark so that white text shows on them.
constexpr resource::PlainPicture kSplashPictures[] = {
    {kSplashPictureDeep, 420, 260, RGB(0, 48, 96), RGB(0, 64, 128), {}},
    {kSplashPictureFewColours, 420, 260, RGB(0, 0, 128), RGB(0, 0, 160), {}},
};

// Starts false and is never set back, so IsReleaseBuild means something only after a composition
// has run.
bool g_releaseBuild = false;

int ScreenBitsPerPixel() { return TScreenDC().GetDeviceCaps(BITSPIXEL); }

bool Contains(const std::u16string& text, std::u16string_view part) { return text.find(part) != std::u16string::npos; }

// Turns "day/month/year time" into a formatted date; slashes and backslashes both separate. The
// bogus marker gives today's date and sets the unofficial flag, and a text with fewer than two
// separators gives an empty string.
Kel::String BuildDateText(const Kel::String& buildDate, bool& unofficial)
{
    TimeDate date;
    unofficial = buildDate == Kel::String(kBogusBuildDate);
    if (unofficial) {
        date.SetToNow();
        return date.FormatDate(false, true);
    }
    const std::u16string text(buildDate.View());
    const size_t first = text.find_first_of(u"/\\");
    // A missing first separator carries over to the second, so the one test below covers both
    // cases.
    const size_t second = first == std::u16string::npos ? first : text.find_first_of(u"/\\", first + 1);
    if (second == std::u16string::npos)
        return {};
    // Reads leading digits and stops at the first other character: "07" gives 7, "12th" gives 12,
    // and a part without leading digits gives 0.
    auto number = [](std::u16string_view part) {
        int value = 0;
        for (char16_t c : part) {
            if (c < u'0' || c > u'9')
                break;
            value = value * 10 + (c - u'0');
        }
        return value;
    };
    const int day = number(std::u16string_view(text).substr(0, first));
    // With separators at positions 2 and 5, the month is substr(3, 2).
    const int month = number(std::u16string_view(text).substr(first + 1, second - first - 1));
    const std::u16string rest = text.substr(second + 1);
    // The year ends at the first blank or tab; without one, the whole rest is read.
    const int year = number(std::u16string_view(rest).substr(0, rest.find_first_of(u" \t")));
    // The text has the day first, but SetDate takes the month first.
    date.SetDate(month, day, year);
    return date.FormatDate(false, true);
}

void ShowAlphaWarning()
{
    Kel::String text = AppObjectText(kIdsAlphaWarning);
    // The text is wrapped at 70 characters before it goes to the message box.
    text.WrapLines(kAlphaWrapWidth, Kel::String(u"\n"), Kel::String(kAlphaWrapBreaks));
    Kel::MessageBoxCall call;
    call.text = text;
    call.caption = AppObjectText(kIdsAlphaCaption);
    call.style = MB_OK;
    call.boxId = QuonIdOf(kAlphaBoxFamily, 0);
    call.defaultAnswer = IDOK;
    Kel::AppMessageBox(call);
}

} // namespace

bool IsReleaseBuild() { return g_releaseBuild; }

namespace {

// Draws on a bitmap of the picture and reads the result back into it.
template <typename Draw>
void DrawIntoPicture(TDib& picture, Draw draw)
{
    TBitmap bitmap(picture);
    {
        // The inner block ends the memory DC, and with it the bitmap's selection, before the
        // pixels are read back.
        TMemoryDC dc(bitmap);
        draw(static_cast<TDC&>(dc));
    }
    const int width = picture.Width(), height = picture.Height();
    // Rows are stored one after another from the top: in a picture 420 wide, pixel (3, 2) lands at
    // index 843.
    std::vector<COLORREF> pixels(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels[size_t(y) * size_t(width) + size_t(x)] = bitmap.GetPixel(x, y);
    picture = TDib(width, height, pixels);
}

// The built-in picture's own artwork: the program's name over three traces of the kind it
// records. The version lines go below, at the bottom left.
void DrawBuiltInArtwork(TDC& dc, int width, int height)
{
    // The modes are saved and put back, so the drawing leaves the caller's context as it found it.
    const int oldMode = dc.SetBkMode(TRANSPARENT);
    const UINT oldAlign = dc.SetTextAlign(TA_LEFT | TA_TOP);
    const TFont title(u"Sans", 56, 700);
    dc.SelectObject(title);
    dc.SetTextColor(TColor(RGB(255, 255, 255)));
    dc.TextOut(kTextMargin, 14, u"Kymar");
    dc.RestoreFont();
    dc.SetTextAlign(oldAlign);
    dc.SetBkMode(oldMode);

    const TColor inks[] = {TColor(RGB(120, 200, 255)), TColor(RGB(140, 230, 170)), TColor(RGB(255, 210, 120))};
    // The resting row of each trace; the computed y is an offset from it, and negative values go
    // up.
    const int rows[] = {104, 140, 172};
    for (int trace = 0; trace < 3; ++trace) {
        std::vector<POINT> points;
        for (int x = kTextMargin; x < width - kTextMargin; x += 2) {
            const double t = double(x) / double(width);
            double y = 0;
            if (trace == 0) {
                // A pulse: a sharp beat every 70 pixels.
                const double phase = std::fmod(double(x), 70.0) / 70.0;
                // The first term is the upward spike of 16 pixels at phase 0.3, the second a
                // shallow dip of 4 at phase 0.5. Both fade quickly, leaving the line flat between
                // beats.
                y = -16 * std::exp(-std::pow((phase - 0.3) / 0.03, 2)) + 4 * std::exp(-std::pow((phase - 0.5) / 0.06, 2));
            } else if (trace == 1) {
                // Three full waves over the picture's width, reaching 9 pixels to either side.
                y = 9 * std::sin(t * 6.2831853 * 3);
            } else {
                // Two waves of 11 and 29 periods are added; together they stay within 8 pixels of
                // the row.
                y = 5 * std::sin(t * 6.2831853 * 11) + 3 * std::sin(t * 6.2831853 * 29);
            }
            points.push_back(POINT{x, rows[trace] + int(std::lround(y))});
        }
        const TPen pen(inks[trace], 2);
        dc.SelectObject(pen);
        dc.Polyline(points.data(), int(points.size()));
        // The pen is deselected before it goes out of scope at the end of this pass.
        dc.RestorePen();
    }
    (void)height;
}

} // namespace

TDib BuiltInSplashPicture()
{
    // The pictures must be registered before the first load by number, and once is enough for the
    // process.
    static const bool registered = [] {
        resource::AddPlainPictures(resource::ProgramModule(), RT_BITMAP_ID, kSplashPictures);
        return true;
    }();
    (void)registered;
    const UINT id = ScreenBitsPerPixel() < kFewColourBits ? kSplashPictureFewColours : kSplashPictureDeep;
    TDib picture(resource::ProgramModule(), id);
    if (picture.IsOK()) {
        const int width = picture.Width(), height = picture.Height();
        // The resource holds only a plain background, so the artwork is drawn afresh on each
        // loaded copy.
        DrawIntoPicture(picture, [&](TDC& dc) { DrawBuiltInArtwork(dc, width, height); });
    }
    return picture;
}

TDib LoadSplashPicture(const Kel::String& programFolder, SplashState& state)
{
    Kel::String path(programFolder);
    path += kSplashPictureFile;
    // The state is reset first, so a custom picture from an earlier call leaves no trace when this
    // one falls back to the built-in picture.
    state.customPicture = false;
    state.picturePath.Empty();
    if (::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) {
        TDib custom(path.c_str());
        // A file that does not read as a picture is as good as none.
        if (custom.IsOK() && custom.Width() > 0 && custom.Height() > 0) {
            state.customPicture = true;
            state.picturePath = path;
            return custom;
        }
    }
    return BuiltInSplashPicture();
}

// For the built-in picture the defaults of SplashOverlay stand, address shown and text at the
// bottom left, and only the address itself can be changed by the OEM file. With a custom picture
// both switches come from that file and are off unless it sets them.
SplashOverlay OverlayOf(const SplashState& state)
{
    SplashOverlay overlay;
    const Kel::String maker(kMakerWebAddress);
    if (!state.customPicture) {
        overlay.webAddress = OemIniString(Kel::String(u"OEMURL"), maker);
        return overlay;
    }
    overlay.showWebAddress = OemIniFlag(Kel::String(u"ShowOEMURL"), false);
    overlay.bottomLeft = OemIniFlag(Kel::String(u"BottomLeftJustifyOnSplash"), false);
    overlay.webAddress = OemIniString(Kel::String(u"OEMURL"), maker);
    return overlay;
}

// Works out the kind of build, puts the text together line by line and draws it. A missing company
// name, product name or product version makes the build Bad. The texts are stored in the state
// even if the picture is unusable.
BuildKind ComposeSplashPicture(TDib& picture, SplashState& state, const kernel::VersionTable& versions,
                               const Kel::String& buildDate)
{
    bool unofficial = false;
    const Kel::String dateText = BuildDateText(buildDate, unofficial);

    std::u16string value;
    const bool badInformation =
        !versions.Query(kernel::kVersionCompanyName, value) || !versions.Query(kernel::kVersionProductName, value);
    std::u16string productVersion;
    BuildKind kind = BuildKind::Bad;
    if (!versions.Query(kernel::kVersionProductVersion, productVersion) || badInformation) {
        state.versionText = kBadVersion;
    } else {
        state.versionText = u"v";
        state.versionText += Kel::String(productVersion);
        // Leaving out the first letter lets "Alpha" and "alpha" both match without folding case.
        // Alpha is tested first, so a version naming both counts as Alpha; one naming neither is a
        // Release.
        kind = Contains(productVersion, u"lpha") ? BuildKind::Alpha
               : Contains(productVersion, u"eta") ? BuildKind::Beta
                                                  : BuildKind::Release;
        if (kind == BuildKind::Release)
            g_releaseBuild = true;
    }

    Kel::String text = state.versionText;
    // A version of "2.1" starts the line as "v2.1, " on a custom picture and as "v2.1 " on the
    // built-in one.
    text += state.customPicture ? u", " : u" ";
    text += unofficial ? AppObjectText(kIdsUnofficialVersion) : dateText;
    text += u"\n";
    if (versions.Query(kernel::kVersionLegalCopyright, value)) {
        text += Kel::String(value);
        text += u"\n";
    }
    if (versions.Query(kernel::kVersionSpecialBuild, value)) {
        text += Kel::String(value);
        text += u"\n";
    }
    switch (kind) {
    case BuildKind::Bad:
        text += kBadVersionLines;
        break;
    case BuildKind::Alpha:
        text += AppObjectText(kIdsAlphaNotice);
        break;
    case BuildKind::Beta:
        text += AppObjectText(kIdsBetaNotice);
        break;
    case BuildKind::Release:
        break;
    }
    state.splashText = text;
    // The warning depends only on the build kind, so it appears even when there is no picture to
    // draw on.
    if (kind == BuildKind::Alpha)
        ShowAlphaWarning();

    if (!picture.IsOK())
        return kind;
    // The overlay is burnt into the picture.
    const TDib& shape = picture;
    // The shape refers to the very picture being changed. That works because DrawIntoPicture
    // replaces it only after the drawing has returned, so the measurements hold throughout.
    DrawIntoPicture(picture, [&](TDC& dc) { DrawSplashTexts(dc, shape, state); });
    return kind;
}

BuildKind ComposeSplashPicture(TDib& picture, SplashState& state)
{
    kernel::VersionTable versions;
    kernel::GetVersionTable(resource::ProgramModule(), versions);
    return ComposeSplashPicture(picture, state, versions, AppObjectText(kIdsBuildDate));
}

// Measures the wrapped text first and then places it, so the number of lines may vary. The
// context's alignment, background mode and font are put back at the end.
void DrawSplashTexts(TDC& dc, const TDib& picture, const SplashState& state)
{
    const SplashOverlay overlay = OverlayOf(state);
    dc.SelectObject(DefaultGuiFont());
    const int oldMode = dc.SetBkMode(TRANSPARENT);
    const UINT oldAlign = dc.GetTextAlign();
    TEXTMETRICW metrics{};
    dc.GetTextMetrics(metrics);
    const int h = metrics.tmHeight;
    const int width = picture.Width(), height = picture.Height();

    int bottom = kCentredBlockBottom, top = kCentredBlockTop;
    if (overlay.bottomLeft) {
        // One text line is kept free below the block when the address is shown. With a height of
        // 260 and lines of 16, the block ends at row 242 and the address starts there; without the
        // address it ends at 258.
        bottom = height - kBottomGap - (overlay.showWebAddress ? h : 0);
        top = 0;
    }
    // Custom pictures get black text; the built-in ones are dark and need white.
    const TColor colour = state.customPicture ? TColor(RGB(0, 0, 0)) : TColor(RGB(255, 255, 255));
    dc.SetTextColor(colour);
    dc.SetTextAlign(TA_LEFT | TA_TOP);
    TRect measure(kTextMargin, top, width - kTextMargin, top);
    // DT_CALCRECT draws nothing; it only stretches the rectangle to the height the wrapped text
    // needs.
    dc.DrawText(state.splashText.c_str(), -1, measure, DT_WORDBREAK | DT_CALCRECT);
    const int textHeight = measure.Height();
    int nextLine = 0;
    if (overlay.bottomLeft) {
        dc.DrawText(state.splashText.c_str(), -1, TRect(kTextMargin, bottom - textHeight, width - kTextMargin, bottom),
                    DT_WORDBREAK);
        nextLine = bottom;
    } else {
        const int y = (top + bottom) / 2 - textHeight / 2;
        dc.DrawText(state.splashText.c_str(), -1, TRect(kTextMargin, y, width - kTextMargin, y + textHeight),
                    DT_WORDBREAK);
        nextLine = y;
    }
    if (overlay.showWebAddress) {
        dc.SetTextAlign(TA_CENTER | TA_TOP);
        dc.TextOut(width / 2, nextLine, overlay.webAddress.c_str());
    }
    dc.SetTextAlign(oldAlign);
    dc.SetBkMode(oldMode);
    dc.RestoreFont();
}

// ---- the about box

namespace {

// The template has no controls, and its size is only provisional: SetupWindow fits the window to
// the picture.
const DialogTemplate& AboutTemplate()
{
    static const DialogTemplate made = [] {
        DialogTemplate dialog;
        dialog.caption = u"About";
        dialog.cx = 200;
        dialog.cy = 120;
        dialog.style = WS_POPUP | WS_CAPTION | DS_MODALFRAME | WS_SYSMENU;
        return dialog;
    }();
    return made;
}

} // namespace

DEFINE_RESPONSE_TABLE1(KymarAboutDlg, TDialog)
    EV_WM_LBUTTONUP,
END_RESPONSE_TABLE;

// The picture is loaded again rather than taken from the composed splash, which already has the
// text burnt in; Paint adds the text itself. The state is held by reference, so it must outlive
// the dialog.
KymarAboutDlg::KymarAboutDlg(const Kel::String& picturePath, TWindow* parent, const SplashState& state)
    : TWindow(parent, nullptr, nullptr), TDialog(parent, TResId(kAboutDialogName), &AboutTemplate(), NoAutoDelete),
      Kel::WindowLocation(this), m_state(state),
      m_picture(picturePath.IsEmpty() ? BuiltInSplashPicture() : TDib(picturePath.c_str()))
{
}

void KymarAboutDlg::SetupWindow()
{
    TDialog::SetupWindow();
    const TRect frame = GetWindowRect();
    const TRect client = GetClientRect();
    // The frame's share is the window size less the client size. A picture of 420 by 260 with 6
    // and 25 pixels of frame needs a window of 426 by 285.
    SetWindowPos(nullptr, 0, 0, m_picture.Width() + frame.Width() - client.Width(),
                 m_picture.Height() + frame.Height() - client.Height(), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    Apply();
    SetCaption(AppObjectText(kIdsAboutTitle).c_str());
}

void KymarAboutDlg::Paint(TDC& dc, bool erase, TRect& rect)
{
    TDialog::Paint(dc, erase, rect);
    // Without a usable picture the texts are left out too, since their layout depends on its size.
    if (!m_picture.IsOK())
        return;
    dc.DrawBitmap(0, 0, TBitmap(m_picture));
    DrawSplashTexts(dc, m_picture, m_state);
}

void KymarAboutDlg::EvLButtonUp(UINT, const TPoint&) { CloseWindow(IDOK); }
