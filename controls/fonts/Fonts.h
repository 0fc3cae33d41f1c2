#pragma once
// Fonts of a point size for a device, in the user interface language's default size.
#include <memory>

#include "platform/ui/Dc.h"

namespace Kel {

// Font families and precisions the font constructors choose from.
inline constexpr BYTE kFamilyRoman = 0x10;
inline constexpr BYTE kOutDefaultPrecision = 0;
inline constexpr BYTE kOutTrueTypeOnlyPrecision = 7;
inline constexpr int kMaxFaceLength = 32;

// A font together with its metrics in the device it was made for.
struct FontWithMetrics {
    TFont font;
    TEXTMETRICW metrics;
};

// 12 points when the application's language is Chinese or Japanese, else 10 (also
// before there is an application language).
int DefaultFontPointSize();
// The cell height of a font of that many points in the dc, under its mapping.
int PointsToLogicalHeight(const TDC& dc, int points);

// A font in the face of the user interface font, with its metrics in the dc.
std::unique_ptr<FontWithMetrics> ConstructGuiFont(const TDC& dc, int points, int escapement, bool bold, bool italic);
// A dialog font; 0 points is the default size, no face "MS Shell Dlg 2".
TFont ConstructShellDlgFont(const TDC& dc, int points, int escapement, bool bold, bool italic,
                            const char16_t* face = nullptr);
// A font of the given cell height; without a dc the screen decides the precision. The
// face is cut to 32 characters; no face is "MS Shell Dlg".
TFont CreateLogicalFont(const TDC* dc, int height, int escapement, bool bold, bool italic, bool underline,
                        const char16_t* face = nullptr);
// CreateLogicalFont at the height of that many points (0: the default size) in the dc,
// or in the screen without one.
TFont CreatePointFont(const TDC* dc, int points, int escapement, bool bold, bool italic, bool underline,
                      const char16_t* face = nullptr);

}  // namespace Kel
