/*
 * Tests the drag rectangle by its pixels and regions, and the off-screen DC and font cell by their
 * sizes. The fixture shows a window of one known colour, lets the tracker invert parts of it and
 * samples a grabbed image at three probe points. Tests that need only the region or the stored
 * rectangle call ComputeRegion, and the wrap-around test draws on a memory DC without a window.
 */
#include "controls/drawing/DragRectTracker.h"

#include <gtest/gtest.h>

#include "base/errors/Errors.h"
#include "controls/drawing/ScreenBitMapDC.h"
#include "platform/ui/Application.h"

namespace {

constexpr COLORREF kBackground = RGB(200, 30, 30);
// RGB(55, 225, 225). The mask clears the top byte that ~ sets, so the value can equal a pixel's
// colour.
constexpr COLORREF kInverted = (~kBackground) & 0xFFFFFF;

class PlainWindow : public TWindow {
public:
    using TWindow::TWindow;

protected:
    void Paint(TDC& dc, bool, TRect&) override { dc.FillRect(GetClientRect(), TColor(kBackground)); }
};

void Pump() { GetApplicationObject()->PumpWaitingMessages(); }

class DragRectTrackerTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(window.Create());
        window.MoveWindow(TRect(0, 0, 160, 120));
        window.Show(SW_SHOW);
        // The first paint has to be over before a test inverts anything, or it would fill over the
        // inverted pixels.
        Pump();
    }
    // Which of the probe points show inverted.
    std::vector<bool> Inverted(const std::vector<TPoint>& points)
    {
        Pump();
        WindowImage image;
        EXPECT_TRUE(GrabWindow(window, image));
        // The probes are client coordinates, so each is moved by the client area's corner before
        // the image is sampled.
        const TRect client = MapWindowRect(window, window);
        std::vector<bool> out;
        for (const TPoint& p : points)
            out.push_back(image.At(client.left + p.x, client.top + p.y) == kInverted);
        return out;
    }

    PlainWindow window{static_cast<TWindow*>(nullptr), u"tracker"};
    Kel::DragRectTracker tracker{&window};
    // Inside the small rectangle, in the grown part, outside both.
    const std::vector<TPoint> probes{{15, 15}, {45, 45}, {100, 100}};
};

// Inverting a pixel twice restores it. If a move inverted the whole new rectangle, the probe at
// (15, 15) would turn back to the background when the rectangle grows.
TEST_F(DragRectTrackerTest, MovesInvertOnlyTheDifference)
{
    tracker.MoveTo(TRect(30, 30, 10, 10));  // given reversed: kept normalised
    EXPECT_EQ(tracker.Current(), TRect(10, 10, 30, 30));
    EXPECT_EQ(Inverted(probes), (std::vector<bool>{true, false, false}));

    tracker.MoveTo(TRect(10, 10, 50, 50));  // grows: the old part stays inverted once
    EXPECT_EQ(Inverted(probes), (std::vector<bool>{true, true, false}));

    tracker.MoveTo(TRect(10, 10, 50, 50));  // the same rectangle: nothing changes
    EXPECT_EQ(Inverted(probes), (std::vector<bool>{true, true, false}));

    tracker.Hide();
    EXPECT_FALSE(tracker.IsShown());
    EXPECT_EQ(Inverted(probes), (std::vector<bool>{false, false, false}));
    tracker.Hide();  // not shown: nothing to take away
    EXPECT_EQ(Inverted(probes), (std::vector<bool>{false, false, false}));

    tracker.MoveTo(TRect(10, 10, 50, 50));  // after hiding, all of the new one
    EXPECT_EQ(Inverted(probes), (std::vector<bool>{true, true, false}));
}

TEST_F(DragRectTrackerTest, RegionKeepsAPartAndRedrawAllTakesTheWholeRectangle)
{
    // Called only to make 0..40 the shown rectangle; the returned region is dropped and nothing is
    // drawn.
    tracker.ComputeRegion(TRect(0, 0, 40, 10), nullptr, false);
    const TRect kept(0, 0, 20, 10);
    // The kept part of the old rectangle counts as not shown: it is inverted again.
    const TRegion region = tracker.ComputeRegion(TRect(0, 0, 40, 10), &kept, false);
    // The old rectangle less the kept part is 20..40. It differs from the new 0..40 in 0..20,
    // which is the kept part.
    EXPECT_EQ(region, TRegion(kept));
    // The same rectangle is already shown, so without redrawAll the difference would be empty.
    EXPECT_EQ(tracker.ComputeRegion(TRect(0, 0, 40, 10), nullptr, true), TRegion(TRect(0, 0, 40, 10)));
}

TEST_F(DragRectTrackerTest, ScrollCutsToTheBoundsOrEmpties)
{
    tracker.SetBounds(TRect(0, 0, 100, 50));
    tracker.ComputeRegion(TRect(80, 10, 95, 20), nullptr, false);
    tracker.Scroll(10);
    // 80..95 moved by 10 is 90..105, cut at the right bound of 100.
    EXPECT_EQ(tracker.Current(), TRect(90, 10, 100, 20));
    // Starts from the cut 90..100, so 120..130 lies wholly outside the bounds.
    tracker.Scroll(30);
    EXPECT_TRUE(tracker.Current().IsEmpty());
}

TEST(DragRectTrackerWrap, AShapeThatCrossesTheRingsEndShowsAtBothEdges)
{
    TMemoryDC dc(100, 4);
    dc.FillRect(TRect(0, 0, 100, 4), TColor(RGB(255, 255, 255)));
    // No owner is needed, because the wrapped drawing goes to the DC passed in.
    Kel::DragRectTracker tracker(nullptr);
    tracker.SetBounds(TRect(0, 0, 100, 4));
    tracker.InvertRectWrapped(dc, TRect(88, 0, 98, 4), 5);  // shown at 93..103, wrapping to 0..3
    std::u16string row;
    for (int x = 0; x < 100; ++x)
        row += dc.GetPixel(x, 1) == RGB(0, 0, 0) ? u'#' : u'.';
    // Pixels 93 to 99 are the seven at the right; 100 to 102 wrap to 0 to 2, the three at the
    // left. White inverts to black.
    EXPECT_EQ(row, std::u16string(3, u'#') + std::u16string(90, u'.') + std::u16string(7, u'#'));
}

TEST(ScreenBitMapDCTest, MakesItsBitmapOnlyForAPositiveSize)
{
    Kel::ScreenBitMapDC none(0, 10);
    EXPECT_FALSE(none.HasBitmap());
    Kel::ScreenBitMapDC dc(8, 6);
    ASSERT_TRUE(dc.HasBitmap());
    // Leaves the origin moved, so the destructor has something to reset.
    dc.SetViewportOrg(TPoint(2, 2));
    dc.FillRect(TRect(0, 0, 1, 1), TColor(RGB(10, 20, 30)));
    EXPECT_EQ(dc.GetSelectedBitmap().Width(), 8);
}

TEST(FontCellTest, CellOfALargerFontIsLarger)
{
    // Both fonts share one face, so only the height asked for differs.
    const TSize small = Kel::GetFontCellSize(TFont(DefaultGuiFont().Face().c_str(), 12));
    const TSize large = Kel::GetFontCellSize(TFont(DefaultGuiFont().Face().c_str(), 36));
    EXPECT_GT(small.cx, 0);
    EXPECT_GT(small.cy, 0);
    EXPECT_GT(large.cy, small.cy);
    EXPECT_GT(large.cx, small.cx);
}

}  // namespace
