/*
 * Works out where a balloon window stands and which input closes it, from the arguments alone.
 * PlaceBalloon takes the quadrant from BalloonQuadrant, lays out stem and body for it in window
 * coordinates, then shifts the window towards the area. The two closing rules stand apart from
 * this: they set one event against the option bits and keep no state between calls.
 */
#include "controls/balloon/BalloonLayout.h"

#include <algorithm>
#include <cstdlib>

namespace Kel {
namespace {

constexpr int kBorder = 8;
constexpr int kExtraWidth = 16;
constexpr int kExtraHeight = 36;
constexpr int kStemWidth = 20;
constexpr int kStem = BalloonPlacement::kStemHeight;
constexpr LPARAM kKeyUpBit = LPARAM(1) << 31;

}  // namespace

int BalloonQuadrant(const TPoint& anchor, const TRect& area)
{
    int middleX = (area.left + area.right) / 2;
    int middleY = (area.top + area.bottom) / 2;
    bool upper = anchor.y < middleY;
    bool right = anchor.x >= middleX;
    if (upper)
        return right ? 0 : 1;
    return right ? 3 : 2;
}

BalloonPlacement PlaceBalloon(const TSize& content, const TPoint& anchor, const TRect& area)
{
    BalloonPlacement p;
    p.quadrant = BalloonQuadrant(anchor, area);
    const int cx = content.cx;
    const int cy = content.cy;
    const int width = cx + kExtraWidth;
    const int height = cy + kExtraHeight;
    const int d = (cx - 4) / 4;
    switch (p.quadrant) {
    case 0:
        p.base1 = TPoint(3 * d, kStem + 1), p.base2 = TPoint(3 * d + kStemWidth, kStem + 1);
        p.tip = TPoint(3 * d + kStemWidth, 1);
        p.body = TRect(0, kStem, width, height);
        break;
    case 1:
        p.base1 = TPoint(d + kStemWidth, kStem + 1), p.base2 = TPoint(d, kStem + 1), p.tip = TPoint(d, 1);
        p.body = TRect(0, kStem, width, height);
        break;
    case 2:
        p.base1 = TPoint(d + kStemWidth, cy + 14), p.base2 = TPoint(d, cy + 14), p.tip = TPoint(d, cy + 34);
        p.body = TRect(0, 0, width, cy + 16);
        break;
    default:
        p.base1 = TPoint(3 * d, cy + 14), p.base2 = TPoint(3 * d + kStemWidth, cy + 14);
        p.tip = TPoint(3 * d + kStemWidth, cy + 34);
        p.body = TRect(0, 0, width, cy + 16);
        break;
    }
    // Narrow content would put the stem past the borders: with cx = 14, d is 2, and in quadrant 1
    // base2 and the tip move from 2 to 8. The inner max keeps the upper bound from falling below
    // the lower one, which std::clamp requires.
    for (TPoint* point : {&p.base1, &p.base2, &p.tip})
        point->x = std::clamp(point->x, kBorder, std::max(kBorder, cx + kBorder));

    int x = anchor.x - p.tip.x;
    int y = anchor.y - p.tip.y;
    // The tip moves against the window, so x + p.tip.x stays at anchor.x. With cx = 204 in
    // quadrant 0 the width is 220 and the tip at 170; an anchor 20 pixels from the right edge
    // gives an excess of 30 and a tip at 200.
    if (x < area.left) {
        int shift = area.left - x;
        x += shift;
        p.tip.x -= shift;
    } else if (x + width > area.right) {
        int excess = x + width - area.right;
        x -= excess;
        p.tip.x += excess;
    }
    if (y + kStem < area.top)
        y += area.top - y - kStem;
    else if (y + height - kStem > area.bottom)
        y -= y + height - kStem - area.bottom;
    p.window = TRect(x, y, x + width, y + height);
    return p;
}

bool BalloonMouseCloses(unsigned options, UINT message, const TPoint& start, const TPoint& now, int tolerance)
{
    using namespace BalloonOption;
    switch (message) {
    case WM_LBUTTONDOWN:
    case WM_NCLBUTTONDOWN:
        return options & kCloseOnLButtonDown;
    case WM_MBUTTONDOWN:
    case WM_NCMBUTTONDOWN:
        return options & kCloseOnMButtonDown;
    case WM_RBUTTONDOWN:
    case WM_NCRBUTTONDOWN:
        return options & kCloseOnRButtonDown;
    case WM_LBUTTONUP:
    case WM_NCLBUTTONUP:
        return options & kCloseOnLButtonUp;
    case WM_MBUTTONUP:
    case WM_NCMBUTTONUP:
        return options & kCloseOnMButtonUp;
    case WM_RBUTTONUP:
    case WM_NCRBUTTONUP:
        return options & kCloseOnRButtonUp;
    case WM_MOUSEMOVE:
    case WM_NCMOUSEMOVE:
        // Each axis is compared by itself and must exceed the tolerance, so with 3 a move of (-3,
        // 3) does not close.
        return (options & kCloseOnMouseMove) &&
               (std::abs(now.x - start.x) > tolerance || std::abs(now.y - start.y) > tolerance);
    default:
        return false;
    }
}

bool BalloonKeyCloses(unsigned options, LPARAM keyInfo)
{
    return (options & BalloonOption::kCloseOnKeyDown) && (keyInfo & kKeyUpBit) == 0;
}

}  // namespace Kel
