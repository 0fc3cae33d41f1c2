/*
 * Checks where a balloon window and its stem land around an anchor point, and which mouse and key
 * messages close the balloon. The placement tests share one area with its origin at (0, 0). In a
 * placement, the window is in the anchor's coordinates while body and tip are relative to the
 * window, so the tests add window.left or window.top before comparing with the anchor. The last
 * test covers the theme wrapper when visual styles are off.
 */
#include "controls/balloon/BalloonLayout.h"

#include <gtest/gtest.h>

namespace {

const TRect kArea(0, 0, 1000, 800);
const TSize kContent(200, 40);

TEST(BalloonLayoutTest, QuadrantsIncludeTheMiddleLinesInTheLowerRight)
{
    // Quadrants run 0 upper right, 1 upper left, 2 lower left, 3 lower right. The middle lines are
    // x = 500 and y = 400: 500 already counts as right and 499 as left, 400 as lower and 399 as
    // upper.
    struct Case {
        TPoint anchor;
        int quadrant;
    } const cases[] = {
        {{900, 100}, 0}, {{100, 100}, 1}, {{100, 700}, 2}, {{900, 700}, 3},
        {{500, 100}, 0}, {{499, 100}, 1}, {{100, 400}, 2}, {{100, 399}, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Kel::BalloonQuadrant(c.anchor, kArea), c.quadrant) << c.anchor.x << "," << c.anchor.y;
}

TEST(BalloonLayoutTest, NearTheBottomRightTheBalloonStandsAboveAndLeft)
{
    TPoint anchor(990, 790);
    Kel::BalloonPlacement p = Kel::PlaceBalloon(kContent, anchor, kArea);
    EXPECT_EQ(p.quadrant, 3);
    EXPECT_EQ(p.window.Width(), kContent.cx + 16);
    EXPECT_EQ(p.window.Height(), kContent.cy + 36);
    // Stem at the bottom right of the window, balloon above and left of the anchor.
    EXPECT_GT(p.tip.y, p.body.bottom);
    EXPECT_GT(p.tip.x, p.window.Width() / 2);
    EXPECT_LE(p.window.right, kArea.right);
    EXPECT_LT(p.window.top + p.body.bottom, anchor.y);
    EXPECT_LT(p.window.left, anchor.x - p.window.Width() / 2);
    EXPECT_EQ(TPoint(p.window.left + p.tip.x, p.window.top + p.tip.y), anchor);
}

TEST(BalloonLayoutTest, TooWideForTheRoomRightOfTheAnchorShiftsLeftKeepingTheTip)
{
    for (TPoint anchor : {TPoint(960, 100), TPoint(560, 100), TPoint(5, 100), TPoint(5, 700)}) {
        TSize wide(500, 40);
        Kel::BalloonPlacement p = Kel::PlaceBalloon(wide, anchor, kArea);
        EXPECT_GE(p.window.left, kArea.left);
        EXPECT_LE(p.window.right, kArea.right);
        EXPECT_EQ(p.window.left + p.tip.x, anchor.x) << anchor.x;
        EXPECT_EQ(p.window.top + p.tip.y, anchor.y) << anchor.y;
    }
}

TEST(BalloonLayoutTest, UpperQuadrantsHangBelowTheAnchor)
{
    Kel::BalloonPlacement p = Kel::PlaceBalloon(kContent, TPoint(300, 50), kArea);
    EXPECT_EQ(p.quadrant, 1);
    EXPECT_EQ(p.tip.y, 1);
    EXPECT_EQ(p.body.top, 20);
    // 49 + 1 = 50: the tip lies one pixel below the window's top and exactly on the anchor's y.
    EXPECT_EQ(p.window.top, 49);
    EXPECT_EQ(p.base1.y, 21);
}

TEST(BalloonLayoutTest, MouseAndKeysThatClose)
{
    using namespace Kel::BalloonOption;
    const unsigned usual = 0x5E38;
    TPoint start(100, 100);
    // The tolerance of 3 is inclusive and applies per axis: 3 off on both keeps the balloon, 4 off
    // on either one closes it.
    EXPECT_FALSE(Kel::BalloonMouseCloses(usual, WM_MOUSEMOVE, start, TPoint(103, 97), 3));
    EXPECT_TRUE(Kel::BalloonMouseCloses(usual, WM_MOUSEMOVE, start, TPoint(104, 100), 3));
    EXPECT_TRUE(Kel::BalloonMouseCloses(usual, WM_MOUSEMOVE, start, TPoint(100, 96), 3));
    EXPECT_FALSE(Kel::BalloonMouseCloses(usual & ~kCloseOnMouseMove, WM_MOUSEMOVE, start, TPoint(200, 200), 3));
    EXPECT_TRUE(Kel::BalloonMouseCloses(usual, WM_RBUTTONDOWN, start, start, 3));
    EXPECT_TRUE(Kel::BalloonMouseCloses(usual, WM_NCLBUTTONDOWN, start, start, 3));
    EXPECT_FALSE(Kel::BalloonMouseCloses(usual, WM_LBUTTONUP, start, start, 3));  // ups are not in 0x5E38
    EXPECT_TRUE(Kel::BalloonMouseCloses(kCloseOnLButtonUp, WM_LBUTTONUP, start, start, 3));

    const LPARAM pressed = 0x001E0001;
    // Bit 31 of a keystroke's LPARAM is set on release. In a 64-bit build this value stays
    // positive, so the bit has to be tested rather than the sign.
    const LPARAM released = LPARAM(0xC01E0001u);
    EXPECT_TRUE(Kel::BalloonKeyCloses(usual, pressed));
    EXPECT_FALSE(Kel::BalloonKeyCloses(usual, released));
    EXPECT_FALSE(Kel::BalloonKeyCloses(0, pressed));
}

}  // namespace

#include "controls/balloon/UxThemeDLL.h"

namespace {

TEST(BalloonLayoutTest, WithoutVisualStylesThereIsNoTheme)
{
    EXPECT_FALSE(KelLinkingUtils::UxThemeDLL::Instance().IsAppThemed());
    KelLinkingUtils::ThemeData theme(nullptr, u"TOOLTIP");
    EXPECT_EQ(theme.Open(), nullptr);
    theme.Close();
    EXPECT_EQ(theme.Handle(), nullptr);
}

}  // namespace
