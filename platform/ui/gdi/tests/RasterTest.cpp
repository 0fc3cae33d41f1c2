// Raster operations give, pixel by pixel, the bits of their boolean formulas.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "platform/ui/Dc.h"

namespace {

// Each operation runs on random pixels, and every result is compared with a boolean formula worked
// out in the test itself. RandomPixels and Paint prepare the pictures, Cases holds the ternary
// operations, and the pen and brush modes have their own table. Pixels are kept row by row, so (x,
// y) is at y * kSide + x in both pictures and expectations. Since an operation overwrites its
// destination, the formulas read the saved values and not the DC. The remaining tests cover
// monochrome, stretched, keyed and inverted drawing.
constexpr int kSide = 8;
// A COLORREF has its colours in the low 24 bits. Formulas with ~ also set the top byte, so
// expected values pass through this mask before they are compared.
constexpr COLORREF kColourMask = 0x00FFFFFF;

using Formula = std::function<uint32_t(uint32_t p, uint32_t s, uint32_t d)>;

struct RopCase {
    const char* name;
    DWORD rop;
    // Takes whole colours and works on all their bits at once, p for the brush, s for the source
    // and d for the destination.
    Formula formula;
};

std::vector<COLORREF> RandomPixels(uint32_t seed)
{
    // The same seed gives the same pixels on each run, so a failure can be repeated.
    std::mt19937 random(seed);
    std::vector<COLORREF> pixels(kSide * kSide);
    for (COLORREF& c : pixels)
        c = random() & kColourMask;
    return pixels;
}

void Paint(TDC& dc, const std::vector<COLORREF>& pixels)
{
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x)
            dc.SetPixel(x, y, pixels[size_t(y * kSide + x)]);
}

// The pattern's colour at a pixel: the chequer of the 8 x 8 hatch brush used below.
COLORREF PatternAt(int x, int y, COLORREF on, COLORREF off) { return ((x + y) % 2 == 0) ? on : off; }

const std::vector<RopCase>& Cases()
{
    // Bits 16 to 23 of a code are its truth table, indexed by p * 4 + s * 2 + d. For 0x00E20746
    // the table is 0xE2, with bits 1, 5, 6 and 7 set: the destination where s is 0, the pattern
    // where s is 1.
    static const std::vector<RopCase> cases = {
        {"SRCCOPY", SRCCOPY, [](uint32_t, uint32_t s, uint32_t) { return s; }},
        {"SRCAND", SRCAND, [](uint32_t, uint32_t s, uint32_t d) { return s & d; }},
        {"SRCINVERT", SRCINVERT, [](uint32_t, uint32_t s, uint32_t d) { return s ^ d; }},
        {"SRCPAINT", SRCPAINT, [](uint32_t, uint32_t s, uint32_t d) { return s | d; }},
        {"SRCERASE", SRCERASE, [](uint32_t, uint32_t s, uint32_t d) { return s & ~d; }},
        {"NOTSRCCOPY", NOTSRCCOPY, [](uint32_t, uint32_t s, uint32_t) { return ~s; }},
        {"NOTSRCERASE", NOTSRCERASE, [](uint32_t, uint32_t s, uint32_t d) { return ~(s | d); }},
        {"MERGECOPY", MERGECOPY, [](uint32_t p, uint32_t s, uint32_t) { return p & s; }},
        {"MERGEPAINT", MERGEPAINT, [](uint32_t, uint32_t s, uint32_t d) { return ~s | d; }},
        {"PATCOPY", PATCOPY, [](uint32_t p, uint32_t, uint32_t) { return p; }},
        {"PATINVERT", PATINVERT, [](uint32_t p, uint32_t, uint32_t d) { return p ^ d; }},
        {"PATPAINT", PATPAINT, [](uint32_t p, uint32_t s, uint32_t d) { return p | ~s | d; }},
        {"DSTINVERT", DSTINVERT, [](uint32_t, uint32_t, uint32_t d) { return ~d; }},
        {"BLACKNESS", BLACKNESS, [](uint32_t, uint32_t, uint32_t) { return 0u; }},
        {"WHITENESS", WHITENESS, [](uint32_t, uint32_t, uint32_t) { return ~0u; }},
        // The pattern where the source is set, the destination elsewhere.
        {"0x00E20746", 0x00E20746, [](uint32_t p, uint32_t s, uint32_t d) { return (s & p) | (~s & d); }},
        // The pattern where the source is clear, the destination elsewhere.
        {"0x00B8074A", 0x00B8074A, [](uint32_t p, uint32_t s, uint32_t d) { return (~s & p) | (s & d); }},
        {"0x008800C6", 0x008800C6, [](uint32_t, uint32_t s, uint32_t d) { return s & d; }},
    };
    return cases;
}

TEST(RasterTest, EveryOperationGivesTheBitsOfItsFormula)
{
    // Two seeds, so that source and destination differ; with equal pictures AND, OR and a copy
    // would all look alike.
    const std::vector<COLORREF> source = RandomPixels(7), dest = RandomPixels(11);
    const COLORREF on = RGB(0x35, 0xC9, 0x6A), off = RGB(0xF0, 0x0F, 0x99);
    // The solid brush gives one p for the whole picture. The pattern brush changes p from pixel to
    // pixel, which also checks that the pattern is lined up with the destination.
    for (bool patterned : {false, true}) {
        for (const RopCase& c : Cases()) {
            SCOPED_TRACE(std::string(c.name) + (patterned ? " with a pattern brush" : " with a solid brush"));
            // New pictures for each operation, since the one before has changed its destination.
            TMemoryDC src(kSide, kSide), dst(kSide, kSide);
            Paint(src, source);
            Paint(dst, dest);
            if (patterned)
                dst.SelectObject(THatch8x8Brush(THatch8x8Brush::Hatch11F1, on, off));
            else
                dst.SelectObject(TBrush(TColor(on)));
            ASSERT_TRUE(dst.BitBlt(0, 0, kSide, kSide, src, 0, 0, c.rop));
            for (int y = 0; y < kSide; ++y)
                for (int x = 0; x < kSide; ++x) {
                    uint32_t p = patterned ? PatternAt(x, y, on, off) : on;
                    size_t i = size_t(y * kSide + x);
                    uint32_t expected = c.formula(p, source[i], dest[i]) & kColourMask;
                    ASSERT_EQ(dst.GetPixel(x, y), expected) << "at " << x << "," << y;
                }
        }
    }
}

TEST(RasterTest, OperationsWithoutASourceWorkAsPatternBlocksAndKeepTheRest)
{
    const std::vector<COLORREF> dest = RandomPixels(3);
    TMemoryDC dc(kSide, kSide);
    Paint(dc, dest);
    dc.SelectObject(TBrush(TColor(RGB(0x0F, 0xF0, 0x55))));
    ASSERT_TRUE(dc.PatBlt(2, 2, 4, 4, PATINVERT));
    // The refused call must also paint nothing: its square, x and y 0 to 1, lies outside the block
    // above, and the loop expects the old pixels there.
    EXPECT_FALSE(dc.PatBlt(0, 0, 2, 2, SRCCOPY));  // needs a source
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            // Start 2 and size 4 cover 2 to 5 both ways.
            bool inside = x >= 2 && x < 6 && y >= 2 && y < 6;
            COLORREF d = dest[size_t(y * kSide + x)];
            ASSERT_EQ(dc.GetPixel(x, y), inside ? (d ^ RGB(0x0F, 0xF0, 0x55)) : d) << x << "," << y;
        }
}

TEST(RasterTest, MonochromeColumnsPaintTheBrushWhereTheyAreBlack)
{
    // A column one pixel wide, black in rows 0, 2 and 5 (a set bit is white).
    const BYTE rows[kSide * 2] = {0x00, 0, 0x80, 0, 0x00, 0, 0x80, 0, 0x80, 0, 0x00, 0, 0x80, 0, 0x80, 0};
    // Each row takes two bytes although it has one pixel, which is the top bit of the first byte:
    // 0x80 is white, 0x00 black.
    TBitmap column(1, kSide, 1, 1, rows);
    ASSERT_TRUE(column.IsMonochrome());
    TMemoryDC source;
    ASSERT_TRUE(source.SelectObject(column));
    EXPECT_EQ(source.GetDeviceCaps(BITSPIXEL), 1);
    EXPECT_EQ(source.GetDeviceCaps(PLANES), 1);
    TMemoryDC dc(4, kSide);
    dc.FillRect(TRect(0, 0, 4, kSide), TColor(RGB(1, 2, 3)));
    dc.SelectObject(TBrush(TColor(RGB(200, 10, 10))));
    // This operation takes the brush where the source is 0 and the destination where it is 1.
    // Black rows 0, 2 and 5 therefore turn red, and the white rows keep (1, 2, 3).
    ASSERT_TRUE(dc.BitBlt(1, 0, 1, kSide, source, 0, 0, 0x00B8074A));
    for (int y = 0; y < kSide; ++y) {
        bool black = y == 0 || y == 2 || y == 5;
        EXPECT_EQ(dc.GetPixel(1, y), black ? RGB(200, 10, 10) : RGB(1, 2, 3)) << y;
        // Column 0 lies beside the one-pixel block and must stay as it was.
        EXPECT_EQ(dc.GetPixel(0, y), RGB(1, 2, 3));
    }

    // A colour picture into a monochrome bitmap: its background colour turns white.
    TMemoryDC colour(2, 1);
    colour.SetPixel(0, 0, RGB(9, 9, 9));
    // White is the background colour of a DC that was given no other, so this pixel matches it and
    // becomes white. The dark one does not match and becomes black.
    colour.SetPixel(1, 0, RGB(255, 255, 255));
    TBitmap mono(source, 2, 1);  // compatible with a DC that holds a monochrome bitmap
    ASSERT_TRUE(mono.IsMonochrome());
    TMemoryDC monoDc(mono);
    ASSERT_TRUE(monoDc.BitBlt(0, 0, 2, 1, colour, 0, 0, SRCCOPY));
    EXPECT_EQ(mono.GetPixel(0, 0), RGB(0, 0, 0));
    EXPECT_EQ(mono.GetPixel(1, 0), RGB(255, 255, 255));
}

TEST(RasterTest, StretchingRepeatsPixelsAndNegativeWidthsMirror)
{
    TMemoryDC src(2, 1);
    src.SetPixel(0, 0, RGB(10, 0, 0));
    src.SetPixel(1, 0, RGB(0, 20, 0));
    TMemoryDC dst(4, 1);
    // Two pixels over four: each source pixel is repeated twice, the first at x 0 and 1, the
    // second at x 2 and 3.
    ASSERT_TRUE(dst.StretchBlt(0, 0, 4, 1, src, 0, 0, 2, 1, SRCCOPY));
    EXPECT_EQ(dst.GetPixel(0, 0), RGB(10, 0, 0));
    EXPECT_EQ(dst.GetPixel(1, 0), RGB(10, 0, 0));
    EXPECT_EQ(dst.GetPixel(2, 0), RGB(0, 20, 0));
    EXPECT_EQ(dst.GetPixel(3, 0), RGB(0, 20, 0));
    // A width of -4 from x 4 covers the same four pixels from right to left, so the first source
    // pixel ends up at x 3.
    ASSERT_TRUE(dst.StretchBlt(4, 0, -4, 1, src, 0, 0, 2, 1, SRCCOPY));
    EXPECT_EQ(dst.GetPixel(0, 0), RGB(0, 20, 0));
    EXPECT_EQ(dst.GetPixel(3, 0), RGB(10, 0, 0));
}

TEST(RasterTest, TransparentBlockTransferLeavesTheKeyedColour)
{
    TMemoryDC src(3, 1);
    src.SetPixel(0, 0, RGB(255, 0, 255));
    src.SetPixel(1, 0, RGB(1, 1, 1));
    src.SetPixel(2, 0, RGB(255, 0, 255));
    TMemoryDC dst(3, 1);
    dst.FillRect(TRect(0, 0, 3, 1), TColor(RGB(50, 60, 70)));
    // The key is read from the source's own corner, so both outer pixels match it and only the
    // middle one is copied.
    ASSERT_TRUE(dst.TransparentBlt(0, 0, 3, 1, src, 0, 0, 3, 1, src.GetPixel(0, 0)));
    EXPECT_EQ(dst.GetPixel(0, 0), RGB(50, 60, 70));
    EXPECT_EQ(dst.GetPixel(1, 0), RGB(1, 1, 1));
    EXPECT_EQ(dst.GetPixel(2, 0), RGB(50, 60, 70));
    // An empty source or an empty destination makes the call fail.
    EXPECT_FALSE(dst.TransparentBlt(0, 0, 3, 1, src, 0, 0, 0, 1, TColor::White));
    EXPECT_FALSE(dst.TransparentBlt(0, 0, 0, 1, src, 0, 0, 3, 1, TColor::White));
}

TEST(RasterTest, PenAndBrushModesGiveTheBitsOfTheirFormulas)
{
    using Binary = uint32_t (*)(uint32_t p, uint32_t d);
    // Two inputs have four combinations and so sixteen possible results; the table has one mode
    // for each.
    const std::pair<int, Binary> modes[] = {
        {R2_BLACK, [](uint32_t, uint32_t) { return 0u; }},
        {R2_NOTMERGEPEN, [](uint32_t p, uint32_t d) { return ~(p | d); }},
        {R2_MASKNOTPEN, [](uint32_t p, uint32_t d) { return ~p & d; }},
        {R2_NOTCOPYPEN, [](uint32_t p, uint32_t) { return ~p; }},
        {R2_MASKPENNOT, [](uint32_t p, uint32_t d) { return p & ~d; }},
        {R2_NOT, [](uint32_t, uint32_t d) { return ~d; }},
        {R2_XORPEN, [](uint32_t p, uint32_t d) { return p ^ d; }},
        {R2_NOTMASKPEN, [](uint32_t p, uint32_t d) { return ~(p & d); }},
        {R2_MASKPEN, [](uint32_t p, uint32_t d) { return p & d; }},
        {R2_NOTXORPEN, [](uint32_t p, uint32_t d) { return ~(p ^ d); }},
        {R2_NOP, [](uint32_t, uint32_t d) { return d; }},
        {R2_MERGENOTPEN, [](uint32_t p, uint32_t d) { return ~p | d; }},
        {R2_COPYPEN, [](uint32_t p, uint32_t) { return p; }},
        {R2_MERGEPENNOT, [](uint32_t p, uint32_t d) { return p | ~d; }},
        {R2_MERGEPEN, [](uint32_t p, uint32_t d) { return p | d; }},
        {R2_WHITE, [](uint32_t, uint32_t) { return ~0u; }},
    };
    const std::vector<COLORREF> dest = RandomPixels(13);
    const COLORREF ink = RGB(0x5A, 0xC3, 0x0F);
    for (const auto& [mode, formula] : modes) {
        SCOPED_TRACE(mode);
        TMemoryDC dc(kSide, kSide);
        Paint(dc, dest);
        dc.SetROP2(mode);
        // Without a pen the brush alone paints, so p is the brush's ink at every pixel.
        dc.SelectStockObject(NULL_PEN);
        dc.SelectObject(TBrush(TColor(ink)));
        ASSERT_TRUE(dc.Rectangle(0, 0, kSide + 1, kSide + 1));  // without a pen: one pixel less
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x) {
                size_t i = size_t(y * kSide + x);
                // The destination's old value comes from dest, as the DC already holds the result.
                ASSERT_EQ(dc.GetPixel(x, y), formula(ink, dest[i]) & kColourMask) << x << "," << y;
            }
    }
}

// An inverting frame drawn twice leaves every pixel as it was; drawn once it inverts
// each pixel of the frame exactly once (the corners too).
void CheckInvertingFrame(TDC& dc, int width, int height)
{
    std::mt19937 random(5);
    // Remembers what was painted, as both checks below need the pixels from before the first
    // frame.
    std::vector<COLORREF> before(size_t(width * height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            COLORREF c = random() & kColourMask;
            dc.SetPixel(x, y, c);
            before[size_t(y * width + x)] = c;
        }
    dc.SetROP2(R2_NOT);
    dc.SelectObject(TPen(TColor::Black, 3));
    // Without this the brush would paint the inside in the inverting mode too.
    dc.SelectStockObject(NULL_BRUSH);
    const TRect frame(2, 3, 14, 12);
    ASSERT_TRUE(dc.Rectangle(frame));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // The frame is three pixels thick and lies wholly within the rectangle: x 2 to 4 and
            // 11 to 13, y 3 to 5 and 9 to 11. What remains inside is x 5 to 10, y 6 to 8.
            bool inFrame = frame.Contains(TPoint(x, y)) && !TRect(5, 6, 11, 9).Contains(TPoint(x, y));
            COLORREF b = before[size_t(y * width + x)];
            // A corner painted by two sides would be inverted twice and look untouched, which this
            // comparison catches.
            ASSERT_EQ(dc.GetPixel(x, y), inFrame ? (~b & kColourMask) : b) << x << "," << y;
        }
    // The mode, pen and brush are still set, so the same call inverts the same pixels again, and
    // ~~b is b.
    ASSERT_TRUE(dc.Rectangle(frame));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            ASSERT_EQ(dc.GetPixel(x, y), before[size_t(y * width + x)]) << x << "," << y;
}

TEST(RasterTest, InvertingFrameDrawnTwiceLeavesThePictureAsItWas)
{
    TMemoryDC dc(16, 16);
    // The frame ends at x 13 and y 11, so 16 x 16 leaves a margin on every side where a stray
    // pixel would show.
    CheckInvertingFrame(dc, 16, 16);
}

TEST(RasterTest, InvertingFrameOnTheScreenDrawnTwiceLeavesItAsItWas)
{
    TScreenDC screen;
    // Runs the same steps on the screen's DC, so both kinds of device context are held to the same
    // result.
    CheckInvertingFrame(screen, 16, 16);
}

}  // namespace
