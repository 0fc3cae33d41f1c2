// Pens, brushes, shapes, mapping, regions and clipping, checked pixel by pixel.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QRegion>

#include <random>
#include <string>
#include <vector>

#include "platform/ui/Dc.h"

namespace {

// Draws into small memory device contexts and reads single pixels back, so a shape that is one
// pixel off fails. A test selects a pen, brush, region or bitmap, draws, and compares GetPixel or
// a Row string with the expected colours. One test instead draws random lines twice, through the
// device context and through the toolkit's own painter, and compares the two pictures. Pens,
// modes, clips and origins stay on a DC until changed, so the order of calls inside a test
// matters. Pictures start white, which is why many checks expect white where nothing was drawn.
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kBlack = RGB(0, 0, 0);

// A row of pixels as '#' (black) and '.' (anything else).
std::string Row(const TDC& dc, int y, int from, int to)
{
    // The range is half open: Row(dc, 1, 0, 7) gives seven characters, for x 0 to 6, so an
    // expected string must be exactly to - from long.
    std::string row;
    for (int x = from; x < to; ++x)
        row += dc.GetPixel(x, y) == kBlack ? '#' : '.';
    return row;
}

TEST(DrawingTest, CosmeticPensLeaveOutTheEndPointAndKeepTheirStyle)
{
    struct Case {
        const char* name;
        TPen pen;
        const char* row;
    };
    LOGBRUSH black{BS_SOLID, kBlack, 0};
    // The line runs from x 0 to 12, so each row holds the twelve pixels 0 to 11. The alternate pen
    // sets every second pixel beginning with the first; the dotted one sets three, leaves three
    // and begins again at x 6.
    const Case cases[] = {
        {"solid", TPen(TColor::Black), "############"},
        {"alternate", TPen(PS_COSMETIC | PS_ALTERNATE, 1, black), "#.#.#.#.#.#."},
        {"dot", TPen(TColor::Black, 1, PS_DOT), "###...###..."},
        {"null", TPen::Null(), "............"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new picture for each pen, so that black left by an earlier case cannot pass for this
        // one's.
        TMemoryDC dc(16, 4);
        dc.SelectObject(c.pen);
        dc.MoveTo(0, 1);
        ASSERT_TRUE(dc.LineTo(12, 1));
        EXPECT_EQ(Row(dc, 1, 0, 12), c.row);
        EXPECT_NE(dc.GetPixel(12, 1), kBlack);  // the end point
        // The position moves to the end point although that pixel is not painted; a following
        // LineTo would paint it as its own first pixel.
        EXPECT_EQ(dc.GetCurrentPosition(), TPoint(12, 1));
    }

    // A dotted pen in the opaque mode fills its gaps with the background colour.
    TMemoryDC dc(16, 4);
    // The backdrop is blue and the background colour green, so a gap's colour tells whether it was
    // filled or left alone.
    dc.FillRect(TRect(0, 0, 16, 4), TColor(RGB(0, 0, 200)));
    dc.SetBkColor(RGB(0, 200, 0));
    dc.SelectObject(TPen(TColor::Black, 1, PS_DOT));
    dc.MoveTo(0, 1);
    dc.LineTo(12, 1);
    // x 4 lies in the first gap, which spans x 3 to 5.
    EXPECT_EQ(dc.GetPixel(4, 1), RGB(0, 200, 0));
    dc.SetBkMode(TRANSPARENT);
    // A row not yet drawn on: in row 1 the gaps already hold green, and a transparent pen would
    // leave that green standing.
    dc.MoveTo(0, 2);
    dc.LineTo(12, 2);
    EXPECT_EQ(dc.GetPixel(4, 2), RGB(0, 0, 200));
}

TEST(DrawingTest, GeometricPensHaveTheirWidthAndEnds)
{
    LOGBRUSH black{BS_SOLID, kBlack, 0};
    TMemoryDC dc(30, 12);
    // A width of 4 around y 6 covers rows 4 to 7, hence black at 4 and 7 and none at 2.
    dc.SelectObject(TPen(PS_GEOMETRIC | PS_SOLID | PS_ENDCAP_FLAT, 4, black));
    dc.MoveTo(5, 6);
    dc.LineTo(20, 6);
    EXPECT_EQ(dc.GetPixel(10, 4), kBlack);
    EXPECT_EQ(dc.GetPixel(10, 7), kBlack);
    EXPECT_NE(dc.GetPixel(10, 2), kBlack);
    EXPECT_NE(dc.GetPixel(3, 6), kBlack);   // flat: nothing before the start
    dc.RestorePen();
    dc.SelectObject(TPen(PS_GEOMETRIC | PS_SOLID | PS_ENDCAP_SQUARE, 4, black));
    // This line covers rows 0 to 3, clear of the first line's rows 4 to 7. Its square cap adds 4 /
    // 2 = 2 pixels, so it begins at x 3 instead of 5.
    dc.MoveTo(5, 2);
    dc.LineTo(20, 2);
    EXPECT_EQ(dc.GetPixel(3, 2), kBlack);   // square: half the width beyond the start
}

TEST(DrawingTest, PolyPolylineDrawsEachPolylineAndRefusesShortOnes)
{
    TMemoryDC dc(10, 10);
    const POINT points[] = {{1, 0}, {1, 5}, {4, 2}, {4, 8}, {7, 0}, {7, 3}, {9, 3}};
    // The counts cut the seven points in order: two for the line at x 1, two for the line at x 4,
    // three for the bent one that starts at x 7.
    const DWORD counts[] = {2, 2, 3};
    ASSERT_TRUE(dc.PolyPolyline(points, counts, 3));
    // The line from y 0 to y 5 paints rows 0 to 4; its end point stays out, as with LineTo.
    for (int y = 0; y < 5; ++y)
        EXPECT_EQ(dc.GetPixel(1, y), kBlack) << y;
    EXPECT_NE(dc.GetPixel(1, 5), kBlack);
    EXPECT_EQ(dc.GetPixel(4, 7), kBlack);
    EXPECT_NE(dc.GetPixel(2, 2), kBlack);  // no line joins the polylines
    // This pixel belongs to the second segment of the last polyline, from (7, 3) to (9, 3), so it
    // shows that the third point was used.
    EXPECT_EQ(dc.GetPixel(8, 3), kBlack);
    // A polyline needs two points. The call fails because of the second count, although the first
    // is good.
    const DWORD bad[] = {2, 1};
    EXPECT_FALSE(dc.PolyPolyline(points, bad, 2));

    // Through a moved viewport origin every point moves with it.
    TMemoryDC moved(10, 10);
    // The first line, (1, 0) to (1, 5), lands on (3, 1) to (3, 6); with the end point left out,
    // (3, 5) is its last pixel.
    moved.SetViewportOrg(TPoint(2, 1));
    ASSERT_TRUE(moved.PolyPolyline(points, counts, 1));
    // Back to zero before reading, so that the coordinates given to GetPixel are the picture's own
    // pixels again.
    moved.SetViewportOrg(TPoint(0, 0));
    EXPECT_EQ(moved.GetPixel(3, 1), kBlack);
    EXPECT_EQ(moved.GetPixel(3, 5), kBlack);
    EXPECT_NE(moved.GetPixel(1, 1), kBlack);
}

// The toolkit's stroker drawing lines of a thin pen, as the device context sets it up.
void StrokeLines(QPainter& painter, const QColor& ink, const std::vector<POINT>& points, QPoint origin)
{
    QPen pen(ink);
    // Width 0 with a cosmetic pen gives lines one pixel thick. The flat cap below makes the
    // stroker leave out the last pixel, as the device context does.
    pen.setWidth(0);
    pen.setCosmetic(true);
    pen.setCapStyle(Qt::FlatCap);
    painter.setPen(pen);
    std::vector<QLine> lines;
    // Points are taken in pairs, each a line of its own, and the origin is added here, so the
    // painter needs no transform. An odd point at the end would be ignored.
    for (size_t i = 0; i + 1 < points.size(); i += 2)
        lines.emplace_back(QPoint(points[i].x, points[i].y) + origin, QPoint(points[i + 1].x, points[i + 1].y) + origin);
    painter.drawLines(lines.data(), static_cast<int>(lines.size()));
}

// Random lines, mostly straight, some turning back on the one before, some of no length,
// at and beyond the edges and far outside; every few sets one slanted line.
std::vector<POINT> RandomLines(std::mt19937& random, int width, int height, bool slanted)
{
    // Half of the draws give one of five fixed values on or beyond the edges. The rest lie from -3
    // to size + 2: for a size of 14, random() % 20 - 3 gives -3 to 16.
    auto coordinate = [&](int size) {
        switch (random() % 10) {
        case 0:
            return -16000;
        case 1:
            return 16001;
        case 2:
            return -1;
        case 3:
            return size;
        case 4:
            return size + 1;
        default:
            return static_cast<int>(random() % static_cast<unsigned>(size + 6)) - 3;
        }
    };
    std::vector<POINT> points;
    const int count = 1 + static_cast<int>(random() % 12);
    for (int i = 0; i < count; ++i) {
        // Braces fix the order of evaluation, x before y, so a seed gives the same lines
        // everywhere; as plain function arguments the two calls could run in either order.
        POINT a{coordinate(width), coordinate(height)};
        // With b starting equal to a, the default case below leaves a line of no length; the
        // others change one coordinate only, which keeps the line vertical or horizontal.
        POINT b = a;
        switch (random() % 5) {
        case 0:
        case 1:
            b.y = coordinate(height);
            break;
        case 2:
        case 3:
            b.x = coordinate(width);
            break;
        default:
            break;
        }
        // The first line has none before it, and the code below reads the last two points, so i
        // must be above 0.
        if (i > 0 && random() % 3 == 0) {
            // Back along the line before.
            a = points.back();
            b = points[points.size() - 2];
        }
        points.push_back(a);
        points.push_back(b);
    }
    // Added after the loop, so the slanted line shares its set with the straight ones. For 14 x 11
    // it runs from (0, 0) to (14, 5).
    if (slanted)
        points.insert(points.end(), {POINT{0, 0}, POINT{width, height / 2}});
    return points;
}

// Straight lines of a thin pen are filled rather than stroked: pixel for pixel what the
// toolkit's stroker draws for them, through a moved origin and a clip of two rectangles;
// as one PolyPolyline, and line by line (MoveTo and LineTo, a Polyline of two points).
TEST(DrawingTest, PolyPolylineOfStraightLinesDrawsWhatTheStrokerDraws)
{
    constexpr int kWidth = 14;
    constexpr int kHeight = 11;
    const QColor ink(10, 120, 200);
    // The rectangles overlap at x 5 and 6 in row 4, so the clip is a stepped shape and a line can
    // be cut in the middle.
    const QRegion clip = QRegion(0, 0, 7, 5) + QRegion(5, 4, 8, 6);
    // A fixed seed makes the trials repeatable, so the trial number in the trace is enough to find
    // a failing set again.
    std::mt19937 random(7);
    for (int trial = 0; trial < 400; ++trial) {
        SCOPED_TRACE(trial);
        const std::vector<POINT> points = RandomLines(random, kWidth, kHeight, trial % 10 == 9);
        const QPoint origin(trial % 3 - 1, trial % 2);
        // The conditions have different periods, so they also meet: trial 13 is both clipped and
        // drawn line by line, trial 9 both clipped and slanted.
        const bool clipped = trial % 4 == 1;

        TMemoryDC dc(kWidth, kHeight);
        dc.SelectObject(TPen(TColor(RGB(ink.red(), ink.green(), ink.blue()))));
        if (clipped) {
            TRegion region;
            // QRect's right and bottom are the last pixels inside, while TRect's are one past
            // them, hence the + 1.
            for (const QRect& r : clip)
                region.Add(TRect(r.left(), r.top(), r.right() + 1, r.bottom() + 1));
            // Selected before the origin moves and given in device pixels, so the painter below
            // takes the same clip without adding the origin.
            dc.SelectClipRgn(&region);
        }
        dc.SetViewportOrg(TPoint(origin.x(), origin.y()));
        const bool oneByOne = trial % 5 == 3;
        if (oneByOne) {
            for (size_t i = 0; i + 1 < points.size(); i += 2) {
                dc.MoveTo(points[i].x, points[i].y);
                ASSERT_TRUE(dc.LineTo(points[i + 1].x, points[i + 1].y));
            }
        } else {
            // A count of 2 for every pair keeps the lines separate, as drawLines does on the other
            // side.
            const std::vector<DWORD> counts(points.size() / 2, 2);
            ASSERT_TRUE(dc.PolyPolyline(points.data(), counts.data(), static_cast<int>(counts.size())));
        }
        dc.SetViewportOrg(TPoint(0, 0));

        QImage expected(kWidth, kHeight, QImage::Format_RGB32);
        expected.fill(Qt::white);
        {
            // The inner block ends the painter before the picture's pixels are read.
            QPainter painter(&expected);
            if (clipped)
                painter.setClipRegion(clip);
            // Follows the way the device context was driven: one call for each line, or all lines
            // in one call.
            if (oneByOne) {
                for (size_t i = 0; i + 1 < points.size(); i += 2)
                    StrokeLines(painter, ink, {points[i], points[i + 1]}, origin);
            } else {
                StrokeLines(painter, ink, points, origin);
            }
        }
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const QRgb want = expected.pixel(x, y);
                // Only the three colours are compared, as a COLORREF carries no alpha. The first
                // wrong pixel ends the test.
                ASSERT_EQ(dc.GetPixel(x, y), RGB(qRed(want), qGreen(want), qBlue(want))) << x << "," << y;
            }
    }
}

TEST(DrawingTest, BrushesFillWithHatchesAndPatterns)
{
    TMemoryDC dc(16, 16);
    ASSERT_TRUE(dc.FillRect(TRect(0, 0, 16, 16), THatch8x8Brush(THatch8x8Brush::Hatch11F1, TColor::Black, TColor::White)));
    // The picture is twice the brush's size, so this also checks that the 8 x 8 pattern repeats
    // without a break.
    for (int y = 0; y < 16; ++y)
        ASSERT_EQ(Row(dc, y, 0, 16), y % 2 ? ".#.#.#.#.#.#.#.#" : "#.#.#.#.#.#.#.#.") << y;

    // A hatch leaves the destination between its lines in the transparent mode.
    TMemoryDC hatched(8, 8);
    hatched.FillRect(TRect(0, 0, 8, 8), TColor(RGB(0, 0, 200)));
    hatched.SetBkMode(TRANSPARENT);
    hatched.SelectObject(TBrush(HS_VERTICAL, TColor::Black));
    hatched.SelectStockObject(NULL_PEN);
    // Without a pen a rectangle fills one pixel less to the right and below, so 9 x 9 is needed to
    // cover 8 x 8.
    ASSERT_TRUE(hatched.Rectangle(0, 0, 9, 9));
    int lines = 0;
    for (int x = 0; x < 8; ++x)
        lines += hatched.GetPixel(x, 3) == kBlack;
    // Which column holds the line is left open; only one in the eight may be black.
    EXPECT_EQ(lines, 1);
    EXPECT_EQ(hatched.GetPixel(3, 3), RGB(0, 0, 200));
}

TEST(DrawingTest, RectanglesFrameWithThePenAndFillWithTheBrush)
{
    TMemoryDC dc(10, 10);
    dc.SelectObject(TBrush(TColor(RGB(0, 150, 0))));
    // Right and bottom are exclusive: the frame covers x 1 to 5 and y 1 to 4, so row 5 stays
    // white.
    ASSERT_TRUE(dc.Rectangle(1, 1, 6, 5));
    EXPECT_EQ(Row(dc, 1, 0, 7), ".#####.");
    EXPECT_EQ(Row(dc, 2, 0, 7), ".#...#.");
    EXPECT_EQ(dc.GetPixel(2, 2), RGB(0, 150, 0));
    EXPECT_EQ(Row(dc, 4, 0, 7), ".#####.");
    EXPECT_EQ(dc.GetPixel(1, 5), kWhite);
}

TEST(DrawingTest, RegionsOfPolygonsAndRoundedRectangles)
{
    const POINT triangle[] = {{0, 0}, {10, 0}, {0, 10}};
    TRegion region(triangle, 3, ALTERNATE);
    EXPECT_TRUE(region.Contains(TPoint(1, 1)));
    EXPECT_FALSE(region.Contains(TPoint(8, 8)));
    EXPECT_EQ(region.Kind(), COMPLEXREGION);

    // The corner ellipses are 10 across, so each corner is cut within 5 pixels of it. (0, 0) falls
    // outside, (10, 0) lies on the straight part of the top edge, and the bounds stay the full
    // square.
    TRegion round = TRegion::RoundRect(TRect(0, 0, 20, 20), 10, 10);
    EXPECT_FALSE(round.Contains(TPoint(0, 0)));
    EXPECT_TRUE(round.Contains(TPoint(10, 10)));
    EXPECT_TRUE(round.Contains(TPoint(10, 0)));
    EXPECT_EQ(round.Bounds(), TRect(0, 0, 20, 20));

    TRegion a(TRect(0, 0, 10, 10));
    // Combine changes the region itself: x 0 to 10 and 5 to 15 share 5 to 10, one rectangle. The
    // difference below then takes away exactly that and leaves nothing.
    EXPECT_EQ(a.Combine(TRegion(TRect(5, 0, 15, 10)), RGN_AND), SIMPLEREGION);
    EXPECT_EQ(a.Bounds(), TRect(5, 0, 10, 10));
    EXPECT_EQ(a.Combine(TRegion(TRect(5, 0, 10, 10)), RGN_DIFF), NULLREGION);

    // Filling a region paints its pixels only.
    TMemoryDC dc(12, 12);
    ASSERT_TRUE(dc.FillRgn(region, TBrush(TColor::Black)));
    EXPECT_EQ(dc.GetPixel(1, 1), kBlack);
    EXPECT_EQ(dc.GetPixel(9, 9), kWhite);
}

TEST(DrawingTest, ClipRegionsAndPathsLimitDrawing)
{
    TMemoryDC dc(20, 20);
    TRegion left(TRect(0, 0, 10, 20));
    EXPECT_EQ(dc.SelectClipRgn(&left), SIMPLEREGION);
    dc.FillRect(TRect(0, 0, 20, 20), TColor::Black);
    EXPECT_EQ(dc.GetPixel(5, 5), kBlack);
    EXPECT_EQ(dc.GetPixel(15, 5), kWhite);
    TRect box;
    EXPECT_EQ(dc.GetClipBox(box), SIMPLEREGION);
    EXPECT_EQ(box, TRect(0, 0, 10, 20));
    // A null region lifts the clip; the whole picture is then the visible area, a single rectangle
    // again.
    EXPECT_EQ(dc.SelectClipRgn(nullptr), SIMPLEREGION);

    // A path made of a rectangle, made the clip region.
    TMemoryDC path(20, 20);
    // Between BeginPath and EndPath figures are collected; the path has to be ended before it can
    // become the clip.
    ASSERT_TRUE(path.BeginPath());
    path.Rectangle(5, 5, 15, 15);
    ASSERT_TRUE(path.EndPath());
    EXPECT_EQ(path.GetPixel(5, 5), kWhite);  // figures of a path are not drawn
    ASSERT_TRUE(path.SelectClipPath(RGN_COPY));
    path.FillRect(TRect(0, 0, 20, 20), TColor::Black);
    EXPECT_EQ(path.GetPixel(10, 10), kBlack);
    EXPECT_EQ(path.GetPixel(2, 2), kWhite);
    EXPECT_EQ(path.GetPixel(17, 10), kWhite);
    EXPECT_FALSE(path.SelectClipPath(RGN_COPY));  // the path was used up

    // Clip rectangles are in logical units.
    TMemoryDC mapped(20, 20);
    mapped.SetViewportOrg(TPoint(5, 0));
    // Logical x 0 to 5 becomes device x 5 to 10 at the time of the call. Moving the origin back
    // does not move the clip, so x 7 is painted and x 2 is not.
    mapped.IntersectClipRect(TRect(0, 0, 5, 20));
    mapped.SetViewportOrg(TPoint(0, 0));
    mapped.FillRect(TRect(0, 0, 20, 20), TColor::Black);
    EXPECT_EQ(mapped.GetPixel(2, 2), kWhite);
    EXPECT_EQ(mapped.GetPixel(7, 2), kBlack);
}

TEST(DrawingTest, BitmapsSelectedIntoMemoryDcsTakeTheDrawing)
{
    TScreenDC screen;
    TBitmap bitmap(screen, 6, 3);
    EXPECT_FALSE(bitmap.IsMonochrome());
    EXPECT_EQ(bitmap.Size(), TSize(6, 3));
    TMemoryDC dc(screen);
    ASSERT_TRUE(dc.SelectObject(bitmap));
    dc.FillRect(TRect(0, 0, 6, 3), TColor(RGB(9, 8, 7)));
    // Read from the bitmap while it is still selected: the DC draws into the bitmap itself.
    EXPECT_EQ(bitmap.GetPixel(5, 2), RGB(9, 8, 7));
    EXPECT_EQ(dc.GetDeviceCaps(HORZRES), 6);
    dc.RestoreBitmap();
    // The size a memory DC reports is that of its bitmap: 6 wide while this one is selected, 1
    // with the DC's initial one.
    EXPECT_EQ(dc.GetDeviceCaps(HORZRES), 1);

    TMemoryDC target(8, 8);
    // The 6 x 3 picture covers x 1 to 6, so x 7 is the first column it must not touch.
    ASSERT_TRUE(target.DrawBitmap(1, 1, bitmap));
    EXPECT_EQ(target.GetPixel(1, 1), RGB(9, 8, 7));
    EXPECT_EQ(target.GetPixel(7, 1), kWhite);
}

}  // namespace
