#pragma once
// The system colours that the drawing code keeps at hand.
#include "platform/ui/Win.h"

namespace Kel {

// The defaults hold until the colours are first loaded.
struct SysColorSet {
    COLORREF btnText = RGB(0, 0, 0);
    COLORREF btnShadow = RGB(128, 128, 128);
    COLORREF btnFace = RGB(192, 192, 192);
    COLORREF btnHighlight = RGB(255, 255, 255);
    COLORREF white = RGB(255, 255, 255);
    COLORREF window = RGB(255, 255, 255);
};

// Caches the colours, in both sets; run at start-up and when the system colours change.
void LoadSysColors();
// Set 0 or 1 (they are the same).
const SysColorSet& SysColors(int set = 0);

}  // namespace Kel
