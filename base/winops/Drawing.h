#pragma once
// Window, menu and drawing helpers.
#include "platform/ui/Dc.h"
#include "platform/ui/Menu.h"
#include "platform/ui/Window.h"

namespace Kel {

// A WindowLocation records placement mode 2 and the corner; any other window moves there
// at once (size kept), inside the work area.
void MoveWindowTo(TWindow& window, const TRect& rect);
// A WindowLocation records the mode; any other window is placed by it at once.
void SetWindowLocationMode(TWindow& window, int mode);

// Removes separators that come first, last, or after another separator, in the menu and
// its submenus; -1 when an item's state cannot be read, else 0.
int RemoveRedundantSeparators(HMENU menu);

// Shortens a text wider than width to its first n - 1 characters and "...", where n
// characters fit in the width less the width of "..."; the buffer has room for three
// characters more than the text.
void EllipsisText(TDC& dc, char16_t* text, int width);
// Points to logical units: points * LOGPIXELSY / 72, then * window extent / viewport extent.
int PointsToLogical(const TDC& dc, int points);
// One-pixel edges: top and left in the light colour, right and bottom in the dark one.
void Draw3DFrame(TDC& dc, const TRect& rect, TColor light, TColor dark);
void InvertRectangle(TDC& dc, const TRect& rect);
void InvertRegion(TDC& dc, const TRegion& region);

}  // namespace Kel
