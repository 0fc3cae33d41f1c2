/*
 * Draws into small in-memory pictures and reads single pixels back to pin down the edges of fills,
 * inversions, clips and mappings. Samples are taken just inside and just outside a boundary, which
 * shows that right and bottom edges are exclusive. The remaining tests cover the byte layout of
 * region data, text measuring and device figures, avoiding exact values that depend on the font or
 * screen.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/ui/Dc.h"

namespace {

TEST(DcTest, OpaqueTextFillsTheRectangleWithTheBackgroundColour)
{
    TMemoryDC dc(40, 20);
    dc.SetBkColor(RGB(10, 200, 30));
    TRect strip(5, 5, 30, 6);
    // The text is empty, so the fill alone colours the strip: columns 5 to 29 of row 5.
    ASSERT_TRUE(dc.ExtTextOut(0, 0, ETO_OPAQUE, &strip, u"", 0));
    EXPECT_EQ(dc.GetPixel(5, 5), RGB(10, 200, 30));
    EXPECT_EQ(dc.GetPixel(29, 5), RGB(10, 200, 30));
    EXPECT_EQ(dc.GetPixel(30, 5), RGB(255, 255, 255));
    EXPECT_EQ(dc.GetPixel(5, 6), RGB(255, 255, 255));
}

TEST(DcTest, TextIsDrawnInTheTextColour)
{
    TMemoryDC dc(60, 30);
    dc.SetTextColor(RGB(0, 0, 0));
    ASSERT_TRUE(dc.TextOut(2, 2, u"WW"));
    TSize extent = dc.GetTextExtent(u"WW", 2);
    int dark = 0;
    for (int y = 2; y < 2 + extent.cy; ++y)
        for (int x = 2; x < 2 + extent.cx; ++x)
            dark += GetRValue(dc.GetPixel(x, y)) < 128;
    // A loose lower bound, since the number of dark pixels depends on the font and its smoothing.
    EXPECT_GT(dark, 5);
}

TEST(DcTest, InvertingTwiceRestoresAndRegionsInvertEachRectangleOnce)
{
    TMemoryDC dc(20, 20);
    dc.FillRect(TRect(0, 0, 20, 20), RGB(10, 20, 30));
    dc.InvertRect(TRect(0, 0, 10, 10));
    // Each channel becomes 255 minus its value: 10, 20, 30 turn into 245, 235, 225.
    EXPECT_EQ(dc.GetPixel(1, 1), RGB(245, 235, 225));
    dc.InvertRect(TRect(0, 0, 10, 10));
    EXPECT_EQ(dc.GetPixel(1, 1), RGB(10, 20, 30));

    // Overlapping rectangles join into a region whose pixels are each inverted once.
    TRegion region(TRect(0, 0, 10, 10));
    region.Add(TRect(5, 5, 15, 15));
    dc.InvertRgn(region);
    // (7, 7) lies in both rectangles, and inverting it twice would bring back the old colour. (12,
    // 2) lies in the region's bounding box but in neither rectangle, so it stays.
    EXPECT_EQ(dc.GetPixel(7, 7), RGB(245, 235, 225));
    EXPECT_EQ(dc.GetPixel(12, 12), RGB(245, 235, 225));
    EXPECT_EQ(dc.GetPixel(12, 2), RGB(10, 20, 30));
}

TEST(DcTest, InversionKeepsToTheClipTheMappingAndThePicture)
{
    TMemoryDC dc(20, 20);
    dc.FillRect(TRect(0, 0, 20, 20), RGB(10, 20, 30));
    TRegion clip(TRect(0, 0, 12, 12));
    dc.SelectClipRgn(&clip);
    dc.SetViewportOrg(TPoint(3, 2));
    // Device (-2, -3) - (33, 8): within the picture and the clip, (0, 0) - (12, 8).
    dc.InvertRect(TRect(-5, -5, 30, 6));
    // With the origin back at zero, the coordinates read below are those of the picture itself.
    dc.SetViewportOrg(TPoint(0, 0));
    const COLORREF inverted = RGB(245, 235, 225);
    const COLORREF kept = RGB(10, 20, 30);
    struct Case {
        int x, y;
        COLORREF colour;
    } const cases[] = {{0, 0, inverted}, {11, 7, inverted}, {12, 7, kept}, {11, 8, kept}, {19, 0, kept}};
    for (const Case& c : cases)
        EXPECT_EQ(dc.GetPixel(c.x, c.y), c.colour) << c.x << "," << c.y;
    dc.SelectClipRgn(nullptr);
    dc.InvertRect(TRect(5, 5, 2, 2));  // a reversed rectangle is inverted as well
    // The pixel was inverted above, so the second inversion brings it back to its first colour.
    EXPECT_EQ(dc.GetPixel(3, 3), kept);
}

TEST(DcTest, RegionDataHasTheHeaderThenTheRectangles)
{
    TRegion region(TRect(0, 0, 10, 10));
    region.Add(TRect(20, 0, 30, 10));
    DWORD needed = region.GetRegionData(0, nullptr);
    // 32 bytes of header and two rectangles of 16 bytes make 64.
    ASSERT_EQ(needed, kRegionHeaderSize + 2 * 16);
    std::vector<unsigned char> buffer(needed);
    EXPECT_EQ(region.GetRegionData(needed - 1, buffer.data()), 0u);  // too small: nothing
    ASSERT_EQ(region.GetRegionData(needed, buffer.data()), needed);
    auto dword = [&](size_t at) {
        int32_t v;
        std::memcpy(&v, buffer.data() + at, 4);
        return v;
    };
    EXPECT_EQ(dword(0), 32);      // header size
    EXPECT_EQ(dword(4), 1);       // rectangles
    EXPECT_EQ(dword(8), 2);       // count
    EXPECT_EQ(dword(12), 32);     // bytes of rectangles
    EXPECT_EQ(dword(24), 30);     // bounds right
    // The second rectangle starts at byte 48, after the header and the first one.
    EXPECT_EQ(dword(32 + 16), 20);  // second rectangle's left
}

TEST(DcTest, TextExtentCountsWhatFits)
{
    TMemoryDC dc(10, 10);
    const char16_t text[] = u"abcdefgh";
    int dx[8];
    int fit = -1;
    TSize size;
    ASSERT_TRUE(dc.GetTextExtentExPoint(text, 8, 0, &fit, dx, size));
    // No character fits a width of 0, yet the positions are still filled in for the whole text.
    // They are running totals, so the last one equals the full width.
    EXPECT_EQ(fit, 0);
    EXPECT_EQ(dx[7], size.cx);
    for (int i = 1; i < 8; ++i)
        EXPECT_GT(dx[i], dx[i - 1]);
    // The limit is exactly the width of the first four characters, which must still count as
    // fitting.
    ASSERT_TRUE(dc.GetTextExtentExPoint(text, 8, dx[3], &fit, nullptr, size));
    EXPECT_EQ(fit, 4);
}

TEST(DcTest, MappingAndCapabilities)
{
    TMemoryDC dc(64, 32);
    EXPECT_EQ(dc.GetDeviceCaps(HORZRES), 64);
    EXPECT_EQ(dc.GetDeviceCaps(VERTRES), 32);
    EXPECT_GT(dc.GetDeviceCaps(LOGPIXELSY), 0);
    EXPECT_GT(dc.GetDeviceCaps(HORZSIZE), 0);

    EXPECT_EQ(dc.LogicalToDevice(TPoint(3, 4)), TPoint(3, 4));
    dc.SetWindowExt(TSize(100, 100));  // ignored in MM_TEXT
    EXPECT_EQ(dc.GetWindowExt(), TSize(1, 1));
    dc.SetMapMode(MM_ANISOTROPIC);
    dc.SetWindowExt(TSize(100, 100));
    dc.SetViewportExt(TSize(50, 200));
    // Scaled by viewport over window extent: 10 * 50 / 100 is 5 across and 10 * 200 / 100 is 20
    // down.
    EXPECT_EQ(dc.LogicalToDevice(TPoint(10, 10)), TPoint(5, 20));

    TScreenDC screen;
    EXPECT_GT(screen.GetDeviceCaps(HORZRES), 0);
    EXPECT_GT(screen.GetDeviceCaps(HORZSIZE), 0);
    EXPECT_GT(screen.GetDeviceCaps(LOGPIXELSY), 0);
}

}  // namespace
