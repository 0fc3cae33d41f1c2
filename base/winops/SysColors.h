#pragma once
// The system colours that the drawing code keeps at hand.
#include "platform/ui/Win.h"

namespace Kel {

struct SysColorSet {
    COLORREF btnText = 0;
    COLORREF btnShadow = 0;
    COLORREF btnFace = 0;
    COLORREF btnHighlight = 0;
    COLORREF white = RGB(255, 255, 255);
    COLORREF window = 0;
};

// Caches the colours, in both sets; run at start-up and when the system colours change.
void LoadSysColors();
// Set 0 or 1 (they are the same).
const SysColorSet& SysColors(int set = 0);

}  // namespace Kel
