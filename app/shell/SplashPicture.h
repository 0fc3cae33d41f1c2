#pragma once
// The splash picture and the about box: a custom picture in "Essential Files" or a built-in
// one for the screen's depth, with the version text, the build date, the notices and the
// maker's web address drawn onto it. OEM editions steer the overlay through their ini file.
#include "base/string/KelString.h"
#include "base/winops/WindowPlacement.h"
#include "platform/kernel/VersionTable.h"
#include "platform/ui/Dc.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Dib.h"

inline constexpr UINT kSplashPictureDeep = 26;   // screens of 15 bits per pixel or more
inline constexpr UINT kSplashPictureFewColours = 27;
inline constexpr char16_t kSplashPictureFile[] = u"Essential Files\\splash.kelano";
inline constexpr char16_t kAboutDialogName[] = u"ABOUTDLG";
inline constexpr char16_t kBogusBuildDate[] = u"Bogus version";

// What the application object keeps of its splash picture.
struct SplashState {
    bool customPicture = false;
    Kel::String picturePath;  // the custom picture's file, empty without one
    Kel::String versionText;  // "v" and the product version, or "BadVersion"
    Kel::String splashText;   // what is drawn on the picture
};

enum class BuildKind { Bad, Alpha, Beta, Release };

// Set by the composition when the product version names neither an alpha nor a beta.
bool IsReleaseBuild();

// The built-in picture for the screen: 27 below 15 bits per pixel, else 26.
TDib BuiltInSplashPicture();
// The custom picture of the program folder (which ends in a separator) when its file reads
// as a picture, else the built-in one; the state tells which.
TDib LoadSplashPicture(const Kel::String& programFolder, SplashState& state);

// How the overlay is drawn: from the OEM ini file with a custom picture, fixed otherwise.
struct SplashOverlay {
    bool showWebAddress = true;
    bool bottomLeft = true;
    Kel::String webAddress;
};
SplashOverlay OverlayOf(const SplashState& state);

// Builds the version and splash texts from the version table and the build date text (the
// string-table form "day/month/year time", or "Bogus version") and draws them onto the
// picture; the kind of build it found.
BuildKind ComposeSplashPicture(TDib& picture, SplashState& state, const kernel::VersionTable& versions,
                               const Kel::String& buildDate);
// The same from the program's own version table and build date.
BuildKind ComposeSplashPicture(TDib& picture, SplashState& state);

// Draws the overlay onto a device context that shows the picture at (0, 0).
void DrawSplashTexts(TDC& dc, const TDib& picture, const SplashState& state);

// The about box: the picture with the overlay, its client area exactly the picture's
// size; a click anywhere closes it.
class KymarAboutDlg : public TDialog, public Kel::WindowLocation {
public:
    // With an empty path the built-in picture is shown.
    KymarAboutDlg(const Kel::String& picturePath, TWindow* parent, const SplashState& state);

    const TDib& Picture() const { return m_picture; }

protected:
    void SetupWindow() override;
    void Paint(TDC& dc, bool erase, TRect& rect) override;
    void EvLButtonUp(UINT keys, const TPoint& point);

    DECLARE_RESPONSE_TABLE(KymarAboutDlg);

private:
    const SplashState& m_state;
    TDib m_picture;
};
