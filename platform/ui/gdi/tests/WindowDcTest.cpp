// Drawing on windows outside their painting, and scrolling their pixels.
#include <gtest/gtest.h>

#include <QPainter>

#include <random>
#include <vector>

#include "platform/ui/Application.h"
#include "platform/ui/Dc.h"
#include "platform/ui/gdi/WindowDc.h"
#include "platform/ui/internal/Native.h"

namespace {

// Checks drawing through client DCs, the region a scroll reports, and line drawing, by reading
// pixels back with GrabWindow. The two-coloured window gives a background with a known colour at
// each point, so an inversion can be predicted exactly. The lines window holds one list of end
// points and draws it in one of two ways, so two grabs of the same list can be compared pixel by
// pixel. Pump runs between steps to let waiting messages be handled before the pixels are read.
constexpr COLORREF kLeft = RGB(200, 30, 30);
constexpr COLORREF kRight = RGB(30, 30, 200);

class TwoColourWindow : public TWindow {
public:
    using TWindow::TWindow;
    TRect lastPaint;

protected:
    // Fills the whole client area whatever rectangle is passed in. The right half takes the odd
    // column: a width of 101 gives 50 columns on the left and 51 on the right.
    void Paint(TDC& dc, bool, TRect& rect) override
    {
        lastPaint = rect;
        TRect client = GetClientRect();
        dc.FillRect(TRect(0, 0, client.Width() / 2, client.Height()), TColor(kLeft));
        dc.FillRect(TRect(client.Width() / 2, 0, client.Width(), client.Height()), TColor(kRight));
    }
};

void Pump() { GetApplicationObject()->PumpWaitingMessages(); }

TEST(WindowDcTest, InvertingFrameOnAClientDcShowsAndIsDrawnAway)
{
    TwoColourWindow window(static_cast<TWindow*>(nullptr), u"frame");
    ASSERT_TRUE(window.Create());
    window.MoveWindow(TRect(0, 0, 120, 80));
    window.Show(SW_SHOW);
    Pump();
    WindowImage before;
    ASSERT_TRUE(GrabWindow(window, before));
    TRect client = MapWindowRect(window, window);

    // R2_NOT inverts what is already there, so a second identical call restores the first one's
    // pixels. The DC lives only within the call and is gone before the messages are pumped.
    auto drawFrame = [&] {
        TClientDC dc(window);
        dc.SetROP2(R2_NOT);
        dc.SelectObject(TPen(TColor::Black, 2));
        // Without the null brush the rectangle's interior would be inverted too.
        dc.SelectStockObject(NULL_BRUSH);
        dc.Rectangle(10, 10, 100, 50);
    };
    drawFrame();
    Pump();
    WindowImage shown;
    ASSERT_TRUE(GrabWindow(window, shown));
    // The mask clears the high byte that the complement sets: RGB(200, 30, 30) becomes RGB(55,
    // 225, 225).
    EXPECT_EQ(shown.At(client.left + 10, client.top + 10), (~kLeft) & 0xFFFFFF);
    // The rectangle's right edge, 100, is exclusive, so column 99 is the last one of the frame.
    EXPECT_EQ(shown.At(client.left + 99, client.top + 30), (~kRight) & 0xFFFFFF);
    EXPECT_EQ(shown.At(client.left + 30, client.top + 30), kLeft);  // inside: untouched

    drawFrame();
    Pump();
    WindowImage after;
    ASSERT_TRUE(GrabWindow(window, after));
    EXPECT_EQ(after.pixels, before.pixels);
}

TEST(WindowDcTest, ScrollingReportsTheUncoveredPart)
{
    TwoColourWindow window(static_cast<TWindow*>(nullptr), u"scroll");
    ASSERT_TRUE(window.Create());
    window.MoveWindow(TRect(0, 0, 100, 50));
    window.Show(SW_SHOW);
    Pump();
    TRect client = window.GetClientRect();

    TRegion update;
    RECT box;
    // Moving the content 10 to the left uncovers one strip, 10 wide, at the right edge.
    EXPECT_EQ(ScrollWindowEx(window, -10, 0, nullptr, nullptr, &update, &box, SW_INVALIDATE), SIMPLEREGION);
    EXPECT_EQ(TRect(box), TRect(client.right - 10, 0, client.right, client.bottom));
    EXPECT_EQ(update.Rects().size(), 1u);

    // Moving right and down uncovers an L of two strips, at the left and at the top. Its bounding
    // box is the whole client area, so the points below tell the strips from the middle.
    EXPECT_EQ(ScrollWindowEx(window, 5, 5, nullptr, nullptr, &update, &box, SW_INVALIDATE), COMPLEXREGION);
    EXPECT_EQ(TRect(box), client);
    EXPECT_TRUE(update.Contains(TPoint(2, 20)));
    EXPECT_TRUE(update.Contains(TPoint(50, 2)));
    EXPECT_FALSE(update.Contains(TPoint(50, 20)));

    const RECT part{0, 0, 40, 20};
    EXPECT_EQ(ScrollWindowEx(window, 0, 0, &part, nullptr, &update, &box, 0), NULLREGION);
    EXPECT_EQ(ScrollWindowEx(nullptr, 1, 0, nullptr, nullptr, nullptr, nullptr, 0), ERROR);
    Pump();
}

// A child window drawing lines in its painting: filled by the device context, or
// stroked by the toolkit straight on the painter it was given.
class LinesWindow : public TWindow {
public:
    explicit LinesWindow(TWindow* parent) : TWindow(parent, u"lines") { Attr.Style = WS_CHILD | WS_VISIBLE; }
    // Taken in pairs: entries 2k and 2k + 1 are the ends of line k.
    std::vector<POINT> points;
    bool stroked = false;

protected:
    void Paint(TDC& dc, bool, TRect&) override
    {
        dc.FillRect(GetClientRect(), TColor::White);
        const QColor ink(200, 40, 90);
        if (!stroked) {
            dc.SelectObject(TPen(TColor(RGB(ink.red(), ink.green(), ink.blue()))));
            const std::vector<DWORD> counts(points.size() / 2, 2);
            dc.PolyPolyline(points.data(), counts.data(), static_cast<int>(counts.size()));
            dc.RestorePen();
            return;
        }
        QPainter& painter = *ui_detail::DcState::Of(dc).painter;
        QPen pen(ink);
        // Width 0 and cosmetic keep the stroke one device pixel wide under any transform; the flat
        // cap does not extend it past its ends.
        pen.setWidth(0);
        pen.setCosmetic(true);
        pen.setCapStyle(Qt::FlatCap);
        painter.setPen(pen);
        std::vector<QLine> lines;
        for (size_t i = 0; i + 1 < points.size(); i += 2)
            lines.emplace_back(points[i].x, points[i].y, points[i + 1].x, points[i + 1].y);
        painter.drawLines(lines.data(), static_cast<int>(lines.size()));
    }
};

// In a window the straight lines a device context fills are the toolkit's strokes, up to
// the edges of the window around it and beyond.
TEST(WindowDcTest, StraightLinesInAChildWindowAreTheToolkitsStrokes)
{
    TWindow frame(static_cast<TWindow*>(nullptr), u"lines frame");
    frame.Attr.Style = WS_POPUP | WS_VISIBLE;
    LinesWindow child(&frame);
    ASSERT_TRUE(frame.Create());
    frame.MoveWindow(TRect(0, 0, 90, 70));
    child.MoveWindow(TRect(23, 17, 63, 47));
    Pump();
    const TRect placed = MapWindowRect(child, frame);
    std::mt19937 random(11);
    // Child coordinates at and around the edges of the child and of the frame.
    const int xs[] = {-16000, -24, -23, -22, -1, 0, 1, 20, 39, 40, 41, 66, 67, 68, 16001};
    // The child is 40 by 30 at (23, 17) in a frame of 90 by 70. So y = -17 is the frame's top, 30
    // the child's bottom and 53 (70 - 17) the frame's bottom.
    const int ys[] = {-16000, -18, -17, -16, -1, 0, 1, 15, 29, 30, 31, 52, 53, 54, 16001};
    // The 15 must match the length of both tables.
    auto pick = [&](const int* values) { return values[random() % 15]; };
    for (int trial = 0; trial < 60; ++trial) {
        SCOPED_TRACE(trial);
        child.points.clear();
        for (int i = 0; i < 10; ++i) {
            POINT a{pick(xs), pick(ys)};
            // Copying the start and replacing one coordinate keeps each line vertical or
            // horizontal; picking the same value again gives a line of no length.
            POINT b = a;
            if (random() % 2)
                b.y = pick(ys);
            else
                b.x = pick(xs);
            // About one line in three retraces the one before it from end to start, so overlap and
            // direction are covered too.
            if (i > 0 && random() % 3 == 0) {
                a = child.points.back();
                b = child.points[child.points.size() - 2];
            }
            child.points.push_back(a);
            child.points.push_back(b);
        }
        WindowImage filled;
        WindowImage stroked;
        child.stroked = false;
        ASSERT_TRUE(GrabWindow(frame, filled));
        // Only the flag changes between the grabs and nothing invalidates the window, so the
        // comparison relies on GrabWindow painting it anew.
        child.stroked = true;
        ASSERT_TRUE(GrabWindow(frame, stroked));
        for (int y = placed.top; y < placed.bottom; ++y)
            for (int x = placed.left; x < placed.right; ++x)
                ASSERT_EQ(filled.At(x, y), stroked.At(x, y)) << x << "," << y;
    }
}

}  // namespace
