/*
 * Holds two process-wide copies of the system colours, which LoadSysColors replaces together.
 */
#include "base/winops/SysColors.h"

#include "platform/ui/Dc.h"

namespace Kel {

namespace {
SysColorSet g_colors[2];
}

void LoadSysColors()
{
    SysColorSet set;
    set.btnText = GetSysColor(COLOR_BTNTEXT);
    set.btnShadow = GetSysColor(COLOR_BTNSHADOW);
    set.btnFace = GetSysColor(COLOR_BTNFACE);
    set.btnHighlight = GetSysColor(COLOR_BTNHIGHLIGHT);
    set.white = RGB(255, 255, 255);
    set.window = GetSysColor(COLOR_WINDOW);
    g_colors[0] = g_colors[1] = set;
}

// An index other than 1 gives set 0. The reference stays valid across reloads and then shows the
// new colours.
const SysColorSet& SysColors(int set) { return g_colors[set == 1 ? 1 : 0]; }

}  // namespace Kel
