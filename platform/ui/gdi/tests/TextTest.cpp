// Fonts, text output and layout, checked on the drawn picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/ui/Dc.h"

namespace {

bool IsInk(COLORREF c) { return GetRValue(c) < 128; }

struct Box {
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;  // right and bottom exclusive
    bool Empty() const { return right < 0; }
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
};

Box InkBox(const TDC& dc, int width, int height)
{
    Box box;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (IsInk(dc.GetPixel(x, y))) {
                box.left = std::min(box.left, x), box.top = std::min(box.top, y);
                box.right = std::max(box.right, x + 1), box.bottom = std::max(box.bottom, y + 1);
            }
    return box;
}

// The lengths of the alternating ink and gap runs along a line of columns or rows.
std::vector<int> Runs(const std::vector<bool>& inked)
{
    std::vector<int> runs;
    for (size_t i = 0; i < inked.size(); ++i) {
        if (i == 0 || inked[i] != inked[i - 1])
            runs.push_back(0);
        ++runs.back();
    }
    return runs;
}

TFont TestFont(int escapement)
{
    return TFont(u"DejaVu Sans", -20, 0, escapement, escapement, FW_BOLD);
}

TEST(TextTest, VerticalFontDrawsTheTextTurnedByNinetyDegrees)
{
    // An uneven text, so that the order of its parts tells the direction.
    const char16_t text[] = u"I  IIII";
    constexpr int kSide = 200;
    TMemoryDC flat(kSide, kSide), turned(kSide, kSide);
    flat.SelectObject(TestFont(0));
    turned.SelectObject(TestFont(900));
    ASSERT_TRUE(flat.TextOut(20, 20, text));
    ASSERT_TRUE(turned.TextOut(100, 180, text));

    Box f = InkBox(flat, kSide, kSide), t = InkBox(turned, kSide, kSide);
    ASSERT_FALSE(f.Empty());
    ASSERT_FALSE(t.Empty());
    // The text runs upwards from the reference point, its top to the left.
    EXPECT_GT(t.Height(), t.Width());
    EXPECT_NEAR(t.Height(), f.Width(), 2);
    EXPECT_NEAR(t.Width(), f.Height(), 2);
    EXPECT_LE(t.bottom, 181);
    EXPECT_GE(t.left, 100);

    // Columns of the flat text from the left read as rows of the turned text from the bottom.
    std::vector<bool> columns, rows;
    for (int x = f.left; x < f.right; ++x) {
        bool ink = false;
        for (int y = f.top; y < f.bottom; ++y)
            ink = ink || IsInk(flat.GetPixel(x, y));
        columns.push_back(ink);
    }
    for (int y = t.bottom - 1; y >= t.top; --y) {
        bool ink = false;
        for (int x = t.left; x < t.right; ++x)
            ink = ink || IsInk(turned.GetPixel(x, y));
        rows.push_back(ink);
    }
    std::vector<int> flatRuns = Runs(columns), turnedRuns = Runs(rows);
    ASSERT_EQ(flatRuns.size(), turnedRuns.size());
    for (size_t i = 0; i < flatRuns.size(); ++i)
        EXPECT_NEAR(flatRuns[i], turnedRuns[i], 2) << "run " << i;

    // Turned the other way, the text runs downwards with its top to the right.
    TMemoryDC down(kSide, kSide);
    down.SelectObject(TestFont(-900));
    ASSERT_TRUE(down.TextOut(100, 20, text));
    Box d = InkBox(down, kSide, kSide);
    EXPECT_GE(d.top, 19);
    EXPECT_LE(d.right, 101);
    EXPECT_NEAR(d.Height(), f.Width(), 2);
}

TEST(TextTest, MetricsFollowTheLogicalFont)
{
    TMemoryDC dc(10, 10);
    dc.SelectObject(TFont(u"DejaVu Sans", -20, FW_NORMAL));
    TEXTMETRICW em;
    ASSERT_TRUE(dc.GetTextMetrics(em));
    EXPECT_EQ(em.tmHeight, em.tmAscent + em.tmDescent);
    EXPECT_GE(em.tmHeight, 20);
    EXPECT_EQ(em.tmInternalLeading, em.tmHeight - 20);
    EXPECT_GT(em.tmAveCharWidth, 0);
    EXPECT_GE(em.tmMaxCharWidth, em.tmAveCharWidth);

    // A positive height is the whole cell.
    dc.RestoreFont();
    dc.SelectObject(TFont(u"DejaVu Sans", 20, FW_BOLD));
    TEXTMETRICW cell;
    ASSERT_TRUE(dc.GetTextMetrics(cell));
    EXPECT_NEAR(cell.tmHeight, 20, 1);
    EXPECT_EQ(cell.tmWeight, FW_BOLD);
    EXPECT_LT(cell.tmHeight, em.tmHeight);
}

// A DC remembers the toolkit font it made and the width it measured last: selecting
// another font, restoring one or scaling the mapping measures and draws in the new one.
TEST(TextTest, ExtentsAndCentredTextFollowEachChangeOfFontOrMapping)
{
    constexpr int kWidth = 400, kHeight = 100;
    TMemoryDC dc(kWidth, kHeight);
    dc.SelectObject(TFont(u"DejaVu Sans", -12, FW_NORMAL));
    const int small = dc.GetTextExtent(u"HHHH", 4).cx;
    dc.SelectObject(TFont(u"DejaVu Sans", -36, FW_NORMAL));
    const int big = dc.GetTextExtent(u"HHHH", 4).cx;
    EXPECT_GT(big, 2 * small);
    dc.RestoreFont();
    EXPECT_EQ(dc.GetTextExtent(u"HHHH", 4).cx, small);
    EXPECT_LT(dc.GetTextExtent(u"HH", 2).cx, small) << "another text in the same font";
    dc.SetMapMode(MM_ANISOTROPIC);
    dc.SetWindowExt(TSize(1, 1));
    dc.SetViewportExt(TSize(3, 3));
    EXPECT_NEAR(dc.GetTextExtent(u"HHHH", 4).cx, small, 3) << "logical units under the new mapping";
    dc.SetMapMode(MM_TEXT);
    // Measured in the small font, then centred in the big one: the big one's width.
    dc.SetTextAlign(TA_CENTER | TA_TOP);
    dc.SetBkMode(TRANSPARENT);
    EXPECT_EQ(dc.GetTextExtent(u"HHHH", 4).cx, small);
    dc.SelectObject(TFont(u"DejaVu Sans", -36, FW_NORMAL));
    ASSERT_TRUE(dc.TextOut(200, 10, u"HHHH"));
    Box b = InkBox(dc, kWidth, kHeight);
    EXPECT_NEAR(b.left, 200 - big / 2, 4);
    EXPECT_NEAR(b.right, 200 + big / 2, 4);
}

TEST(TextTest, FontHeightsAreLogicalUnitsUnderAScalingMapMode)
{
    constexpr int kWidth = 300, kHeight = 120;
    TMemoryDC plain(kWidth, kHeight), scaled(kWidth, kHeight);
    plain.SelectObject(TestFont(0));
    scaled.SetMapMode(MM_ANISOTROPIC);
    scaled.SetWindowExt(TSize(1, 1));
    scaled.SetViewportExt(TSize(2, 2));
    scaled.SelectObject(TestFont(0));
    TEXTMETRICW a, b;
    plain.GetTextMetrics(a);
    scaled.GetTextMetrics(b);
    EXPECT_NEAR(b.tmHeight, a.tmHeight, 2);
    EXPECT_NEAR(scaled.GetTextExtent(u"HHH", 3).cx, plain.GetTextExtent(u"HHH", 3).cx, 3);
    plain.TextOut(5, 5, u"HHH");
    scaled.TextOut(5, 5, u"HHH");
    scaled.SetMapMode(MM_TEXT);  // read device pixels
    Box p = InkBox(plain, kWidth, kHeight), s = InkBox(scaled, kWidth, kHeight);
    EXPECT_NEAR(s.Height(), 2 * p.Height(), 3);
    EXPECT_NEAR(s.Width(), 2 * p.Width(), 4);
}

TEST(TextTest, TabbedTextGoesToTheTabStops)
{
    TMemoryDC dc(300, 40);
    dc.SelectObject(TestFont(0));
    const int stops[] = {100, 200};
    LONG extent = dc.TabbedTextOut(10, 5, u"H\tH\tH", -1, 2, stops, 10);
    int h = dc.GetTextExtent(u"H", 1).cx;
    EXPECT_EQ(LOWORD(DWORD(extent)), 200 + h);
    Box b = InkBox(dc, 300, 40);
    EXPECT_LT(b.left, 20);
    EXPECT_GE(b.right, 210);
    bool inkAtSecondStop = false;
    for (int y = 0; y < 40; ++y)
        inkAtSecondStop = inkAtSecondStop || IsInk(dc.GetPixel(110 + h / 2, y));
    EXPECT_TRUE(inkAtSecondStop);

    // Nearest colours: themselves in colour, black or white on a monochrome bitmap.
    EXPECT_EQ(dc.GetNearestColor(TColor(12, 34, 56)), TColor(12, 34, 56));
    TMemoryDC mono;
    EXPECT_EQ(mono.GetNearestColor(TColor(200, 200, 190)), TColor::White);
    EXPECT_EQ(mono.GetNearestColor(TColor(20, 60, 10)), TColor::Black);
}

TEST(TextTest, AlignmentPlacesTheTextAroundTheReferencePoint)
{
    constexpr int kWidth = 200, kHeight = 80;
    struct Case {
        UINT align;
        bool leftOfPoint, abovePoint;
    };
    for (Case c : {Case{TA_LEFT | TA_TOP, false, false}, Case{TA_RIGHT | TA_TOP, true, false},
                   Case{TA_LEFT | TA_BOTTOM, false, true}, Case{TA_RIGHT | TA_BASELINE, true, true}}) {
        SCOPED_TRACE(c.align);
        TMemoryDC dc(kWidth, kHeight);
        dc.SelectObject(TestFont(0));
        dc.SetTextAlign(c.align);
        ASSERT_TRUE(dc.TextOut(100, 40, u"HH"));
        Box b = InkBox(dc, kWidth, kHeight);
        ASSERT_FALSE(b.Empty());
        if (c.leftOfPoint)
            EXPECT_LE(b.right, 101);
        else
            EXPECT_GE(b.left, 100);
        if (c.abovePoint)
            EXPECT_LE(b.bottom, 41);
        else
            EXPECT_GE(b.top, 40);
    }

    // With TA_UPDATECP the text starts at the current position and moves it on.
    TMemoryDC dc(kWidth, kHeight);
    dc.SelectObject(TestFont(0));
    dc.SetTextAlign(TA_UPDATECP);
    dc.MoveTo(10, 10);
    TSize extent = dc.GetTextExtent(u"HH", 2);
    ASSERT_TRUE(dc.TextOut(0, 0, u"HH"));
    EXPECT_EQ(dc.GetCurrentPosition(), TPoint(10 + extent.cx, 10));
}

TEST(TextTest, OpaqueAndTransparentBackgrounds)
{
    TMemoryDC dc(100, 40);
    dc.FillRect(TRect(0, 0, 100, 40), TColor(RGB(0, 0, 255)));
    dc.SelectObject(TestFont(0));
    dc.SetBkColor(RGB(255, 255, 0));
    ASSERT_TRUE(dc.TextOut(2, 2, u"."));  // opaque: the cell takes the background colour
    EXPECT_EQ(dc.GetPixel(3, 3), RGB(255, 255, 0));
    dc.SetBkMode(TRANSPARENT);
    ASSERT_TRUE(dc.TextOut(50, 2, u"."));
    EXPECT_EQ(dc.GetPixel(51, 3), RGB(0, 0, 255));

    // A clipped text leaves what lies outside its rectangle.
    TMemoryDC clipped(100, 40);
    clipped.SelectObject(TestFont(0));
    TRect half(0, 0, 100, 12);
    ASSERT_TRUE(clipped.ExtTextOut(2, 2, ETO_CLIPPED, &half, u"HHH", 3));
    Box b = InkBox(clipped, 100, 40);
    ASSERT_FALSE(b.Empty());
    EXPECT_LE(b.bottom, 12);
}

TEST(TextTest, DrawTextLaysOutLinesInTheRectangle)
{
    TMemoryDC dc(300, 200);
    dc.SelectObject(TestFont(0));
    TEXTMETRICW tm;
    dc.GetTextMetrics(tm);

    char16_t two[] = u"ab\ncd";
    TRect calc(10, 10, 10, 10);
    EXPECT_EQ(dc.DrawText(two, -1, calc, DT_CALCRECT), 2 * tm.tmHeight);
    EXPECT_EQ(calc.Height(), 2 * tm.tmHeight);
    EXPECT_EQ(calc.Width(), std::max(dc.GetTextExtent(u"ab", 2).cx, dc.GetTextExtent(u"cd", 2).cx));

    // Words break at blanks to fit the width.
    char16_t words[] = u"HH HH HH";
    TRect narrow(0, 0, dc.GetTextExtent(u"HH HH", 5).cx + 1, 0);
    EXPECT_EQ(dc.DrawText(words, -1, narrow, DT_CALCRECT | DT_WORDBREAK), 2 * tm.tmHeight);

    // One line centred both ways: the ink's centre is the rectangle's.
    TRect box(0, 0, 300, 200);
    EXPECT_GT(dc.DrawText(u"HHHH", -1, box, DT_SINGLELINE | DT_CENTER | DT_VCENTER), 0);
    Box b = InkBox(dc, 300, 200);
    EXPECT_NEAR((b.left + b.right) / 2, 150, 3);
    EXPECT_NEAR((b.top + b.bottom) / 2, 100, tm.tmHeight / 2);

    // A prefix marks its letter and is not drawn; "&&" is one ampersand.
    TRect prefixed(0, 0, 0, 0), plain(0, 0, 0, 0);
    char16_t marked[] = u"&Open &&";
    char16_t unmarked[] = u"Open &";
    dc.DrawText(marked, -1, prefixed, DT_CALCRECT | DT_SINGLELINE);
    dc.DrawText(unmarked, -1, plain, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
    EXPECT_EQ(prefixed.Width(), plain.Width());
}

TEST(TextTest, EllipsisShortensTheTextAndMayWriteItBack)
{
    TMemoryDC dc(300, 50);
    dc.SelectObject(TestFont(0));
    char16_t text[64] = u"A rather long line of text";
    int width = dc.GetTextExtent(u"A rather", 8).cx;
    TRect rect(0, 0, width, 40);
    EXPECT_GT(dc.DrawText(text, -1, rect, DT_SINGLELINE | DT_END_ELLIPSIS | DT_MODIFYSTRING), 0);
    std::u16string shortened(text);
    ASSERT_GT(shortened.size(), 1u);
    EXPECT_LT(shortened.size(), std::u16string(u"A rather long line of text").size());
    EXPECT_EQ(shortened.substr(shortened.size() - 3), u"...");
    EXPECT_LE(dc.GetTextExtent(shortened.c_str(), int(shortened.size())).cx, width);
    Box b = InkBox(dc, 300, 50);
    EXPECT_LE(b.right, width + 1);
}

TEST(TextTest, TextInAMonochromeBitmapIsBlackAndWhiteOnly)
{
    TMemoryDC mono;
    const TBitmap bits(80, 40, 1, 1, nullptr);
    ASSERT_TRUE(mono.SelectObject(bits));
    mono.FillRect(TRect(0, 0, 80, 40), TBrush(TColor::White));
    mono.SetBkMode(TRANSPARENT);
    mono.SelectObject(TestFont(0));
    mono.TextOut(4, 4, u"0.25", 4);
    int black = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 80; ++x) {
            const COLORREF c = mono.GetPixel(x, y);
            ASSERT_TRUE(c == RGB(0, 0, 0) || c == RGB(255, 255, 255)) << x << "," << y;
            black += c == RGB(0, 0, 0);
        }
    EXPECT_GT(black, 20);
    mono.RestoreBitmap();
}

}  // namespace
