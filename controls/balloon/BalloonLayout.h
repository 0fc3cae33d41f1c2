#pragma once
// Where a help balloon goes: the quadrant of its anchor, its stem and body, and the
// window rectangle that keeps it inside the screen area, plus the rules that close it.
#include "platform/ui/Geometry.h"
#include "platform/ui/NonClientMouse.h"
#include "platform/ui/Win.h"

namespace Kel {

namespace BalloonOption {
inline constexpr unsigned kCloseButton = 0x1;
inline constexpr unsigned kShadow = 0x2;
inline constexpr unsigned kTopmost = 0x4;
inline constexpr unsigned kCloseOnLButtonDown = 0x8;
inline constexpr unsigned kCloseOnMButtonDown = 0x10;
inline constexpr unsigned kCloseOnRButtonDown = 0x20;
inline constexpr unsigned kCloseOnLButtonUp = 0x40;
inline constexpr unsigned kCloseOnMButtonUp = 0x80;
inline constexpr unsigned kCloseOnRButtonUp = 0x100;
inline constexpr unsigned kCloseOnMouseMove = 0x200;
inline constexpr unsigned kCloseOnKeyDown = 0x400;
inline constexpr unsigned kCloseOnDeactivate = 0x800;
inline constexpr unsigned kDeleteThisOnClose = 0x1000;
inline constexpr unsigned kNoFadeIn = 0x2000;
inline constexpr unsigned kNoFadeOut = 0x4000;
inline constexpr unsigned kNoShow = 0x8000;
// Any of these needs the mouse hook.
inline constexpr unsigned kMouseClosing = 0x3F8;
}  // namespace BalloonOption

// 0 upper right, 1 upper left, 2 lower left, 3 lower right; the middle lines belong to
// the lower half and the right side.
int BalloonQuadrant(const TPoint& anchor, const TRect& area);

struct BalloonPlacement {
    static constexpr int kStemHeight = 20;

    int quadrant = 0;
    TRect window;  // screen coordinates
    TRect body;    // window coordinates
    // The stem's base points and tip, window coordinates; the tip points at the anchor.
    TPoint base1, base2, tip;
};

// Placement of a balloon with that content size (without borders and stem).
BalloonPlacement PlaceBalloon(const TSize& content, const TPoint& anchor, const TRect& area);

// Whether the mouse message closes a balloon with those options, the cursor having moved
// from `start` to `now`.
bool BalloonMouseCloses(unsigned options, UINT message, const TPoint& start, const TPoint& now, int tolerance);
// Whether a keyboard hook event (its lParam) closes a balloon: only a key going down.
bool BalloonKeyCloses(unsigned options, LPARAM keyInfo);

}  // namespace Kel
