// The classic frames, checked on the pixels they leave.
#include <gtest/gtest.h>

#include "platform/ui/Dc.h"
#include "platform/ui/gdi/Frames.h"

namespace {

// Each edge is two pixels thick. On a rectangle from 2 to 18 the outer line lies at 2 and 17 and
// the inner line at 3 and 16, because right and bottom are exclusive.
TEST(FramesTest, EdgesHaveTheirColoursOnEachSide)
{
    struct Case {
        UINT edge;
        int outerTopLeft, outerBottomRight, innerTopLeft, innerBottomRight;
    };
    const Case cases[] = {
        {EDGE_RAISED, COLOR_3DLIGHT, COLOR_3DDKSHADOW, COLOR_BTNHIGHLIGHT, COLOR_BTNSHADOW},
        {EDGE_SUNKEN, COLOR_BTNSHADOW, COLOR_BTNHIGHLIGHT, COLOR_3DDKSHADOW, COLOR_3DLIGHT},
        {EDGE_ETCHED, COLOR_BTNSHADOW, COLOR_BTNHIGHLIGHT, COLOR_BTNHIGHLIGHT, COLOR_BTNSHADOW},
        {EDGE_BUMP, COLOR_3DLIGHT, COLOR_3DDKSHADOW, COLOR_3DDKSHADOW, COLOR_3DLIGHT},
    };
    for (const Case& c : cases) {
        TMemoryDC dc(20, 20);
        TRect r(2, 2, 18, 18);
        ASSERT_TRUE(DrawEdge(dc, r, c.edge, BF_RECT | BF_MIDDLE | BF_ADJUST));
        // BF_ADJUST moves each side inwards by the two lines drawn, so 2..18 becomes 4..16.
        EXPECT_EQ(r, TRect(4, 4, 16, 16));
        EXPECT_EQ(dc.GetPixel(2, 10), GetSysColor(c.outerTopLeft));
        EXPECT_EQ(dc.GetPixel(10, 2), GetSysColor(c.outerTopLeft));
        EXPECT_EQ(dc.GetPixel(17, 10), GetSysColor(c.outerBottomRight));
        EXPECT_EQ(dc.GetPixel(10, 17), GetSysColor(c.outerBottomRight));
        EXPECT_EQ(dc.GetPixel(3, 10), GetSysColor(c.innerTopLeft));
        EXPECT_EQ(dc.GetPixel(16, 10), GetSysColor(c.innerBottomRight));
        EXPECT_EQ(dc.GetPixel(10, 10), GetSysColor(COLOR_BTNFACE));
        EXPECT_EQ(dc.GetPixel(1, 1), RGB(255, 255, 255));  // nothing outside
    }
    TMemoryDC dc(4, 4);
    TRect empty(2, 2, 2, 2);
    // A rectangle without area is reported as a failure.
    EXPECT_FALSE(DrawEdge(dc, empty, EDGE_RAISED, BF_RECT));
}

TEST(FramesTest, FrameControlsDrawTheirStates)
{
    // A pushed button is sunken; a checked box holds a mark; an inactive arrow is grey.
    TMemoryDC dc(60, 20);
    DrawFrameControl(dc, TRect(0, 0, 20, 20), DFC_BUTTON, DFCS_BUTTONPUSH | DFCS_PUSHED);
    EXPECT_EQ(dc.GetPixel(0, 10), GetSysColor(COLOR_BTNSHADOW));
    DrawFrameControl(dc, TRect(20, 0, 40, 20), DFC_BUTTON, DFCS_BUTTONCHECK | DFCS_CHECKED);
    int ink = 0;
    // The mark's exact shape is left open: the test only counts text-coloured pixels in the second
    // 20-pixel square and asks for more than ten.
    for (int y = 0; y < 20; ++y)
        for (int x = 20; x < 40; ++x)
            ink += dc.GetPixel(x, y) == GetSysColor(COLOR_WINDOWTEXT);
    EXPECT_GT(ink, 10);
    DrawFrameControl(dc, TRect(40, 0, 60, 20), DFC_SCROLL, DFCS_SCROLLDOWN | DFCS_INACTIVE);
    // The arrow's square runs from 40 to 60, so (50, 10) is its centre and falls inside the arrow.
    EXPECT_EQ(dc.GetPixel(50, 10), GetSysColor(COLOR_GRAYTEXT));
    // 99 is no known control type, so the call has to report failure.
    EXPECT_FALSE(DrawFrameControl(dc, TRect(0, 0, 10, 10), 99, 0));
}

TEST(FramesTest, DisabledStateTextIsEmbossed)
{
    TMemoryDC dc(80, 30);
    dc.FillRect(TRect(0, 0, 80, 30), GetSysColor(COLOR_BTNFACE));
    // The black brush must not show through: the disabled state picks its own two colours.
    ASSERT_TRUE(DrawState(dc, TColor::Black, nullptr, 0, u"&Ab", 4, 4, 0, 0, DST_PREFIXTEXT | DSS_DISABLED));
    int shadow = 0, highlight = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 80; ++x) {
            // Each comparison adds 0 or 1. The background was filled with the button face colour,
            // so these counts come from the drawn text.
            shadow += dc.GetPixel(x, y) == GetSysColor(COLOR_BTNSHADOW);
            highlight += dc.GetPixel(x, y) == GetSysColor(COLOR_BTNHIGHLIGHT);
        }
    EXPECT_GT(shadow, 5);
    EXPECT_GT(highlight, 5);
    // DST_COMPLEX leaves the drawing to a callback, and none is given here, so nothing can be
    // drawn.
    EXPECT_FALSE(DrawState(dc, TColor::Black, nullptr, 0, u"", 0, 0, 8, 8, DST_COMPLEX));
}

}  // namespace
