// Image lists, bitmap buttons and the colour mapping of button pictures.
#include <gtest/gtest.h>

#include "platform/ui/Dc.h"
#include "platform/ui/Dib.h"
#include "platform/ui/gdi/ImageList.h"

namespace {

// Checks how a strip is cut into images, how mask and background colour decide what Draw paints,
// and how button pictures take the system's colours. Strip builds the shared input, with magenta
// marking the pixels to be masked out. The image tests paint a backdrop no image uses and look at
// two kinds of pixel, a masked corner and one of the picture. Background colour and images stay in
// the list between calls, so later checks depend on earlier ones.
constexpr COLORREF kMagenta = RGB(255, 0, 255);
constexpr COLORREF kFace = RGB(192, 192, 192);

// A strip of three 4 x 4 images in red, green and blue, each with a magenta corner.
TBitmap Strip()
{
    TMemoryDC dc(12, 4);
    const COLORREF colours[] = {RGB(200, 0, 0), RGB(0, 200, 0), RGB(0, 0, 200)};
    for (int i = 0; i < 3; ++i) {
        dc.FillRect(TRect(i * 4, 0, i * 4 + 4, 4), TColor(colours[i]));
        // The corners lie at x 0, 4 and 8, the first pixel of each image once the strip is cut
        // every 4 pixels.
        dc.SetPixel(i * 4, 0, kMagenta);
    }
    TScreenDC screen;
    TBitmap strip(screen, 12, 4);
    TMemoryDC copy(strip);
    copy.BitBlt(0, 0, 12, 4, dc, 0, 0, SRCCOPY);
    return strip;
}

TEST(ImageListTest, StripsSliceIntoImagesDrawnByIndexWithTheirMasks)
{
    TImageList list(Strip(), 4, TColor(kMagenta));
    ASSERT_TRUE(list.IsOK());
    EXPECT_EQ(list.GetImageCount(), 3);
    EXPECT_EQ(list.GetImageSize(), TSize(4, 4));

    TMemoryDC dc(10, 10);
    dc.FillRect(TRect(0, 0, 10, 10), TColor(RGB(1, 2, 3)));
    ASSERT_TRUE(list.Draw(1, dc, 2, 2));
    // Drawn at (2, 2), so this is pixel (1, 1) of the image with index 1, the green one.
    EXPECT_EQ(dc.GetPixel(3, 3), RGB(0, 200, 0));
    EXPECT_EQ(dc.GetPixel(2, 2), RGB(1, 2, 3));  // the masked corner
    EXPECT_FALSE(list.Draw(3, dc, 0, 0));

    // A background colour fills the masked pixels; the mask alone is black on white.
    list.SetBkColor(RGB(9, 9, 9));
    ASSERT_TRUE(list.Draw(2, dc, 2, 2));
    EXPECT_EQ(dc.GetPixel(2, 2), RGB(9, 9, 9));
    ASSERT_TRUE(list.Draw(2, dc, 2, 2, ILD_MASK));
    // In the mask, white marks a left-out pixel and black one that is painted.
    EXPECT_EQ(dc.GetPixel(2, 2), RGB(255, 255, 255));
    EXPECT_EQ(dc.GetPixel(4, 4), RGB(0, 0, 0));

    // Add answers the index of the first new image: three were there, so 3.
    EXPECT_EQ(list.Add(Strip(), TColor(kMagenta)), 3);
    EXPECT_EQ(list.GetImageCount(), 6);
    EXPECT_TRUE(list.Remove(0));
    EXPECT_EQ(list.GetImageCount(), 5);
    // Five images have the indexes 0 to 4, so 5 is refused; -1 below removes them all.
    EXPECT_FALSE(list.Remove(5));
    EXPECT_TRUE(list.Remove(-1));
    EXPECT_EQ(list.GetImageCount(), 0);

    // A strip that is not a whole number of images is refused.
    TImageList odd(TSize(5, 4), ILC_COLOR32 | ILC_MASK);
    // The strip is 12 wide and the images 5, which leaves 2 pixels over.
    EXPECT_EQ(odd.Add(Strip()), -1);
}

// A disabled control's picture: grey, paler than the picture, its left-out pixels still
// left out.
TEST(ImageListTest, DisabledPicturesAreGreyAndPaleAndKeepTheirMask)
{
    TImageList list(Strip(), 4, TColor(kMagenta));
    TMemoryDC dc(10, 10);
    dc.FillRect(TRect(0, 0, 10, 10), TColor(RGB(1, 2, 3)));
    ASSERT_TRUE(list.DrawDisabled(0, dc, 2, 2));
    const COLORREF greyed = dc.GetPixel(3, 3);
    EXPECT_EQ(GetRValue(greyed), GetGValue(greyed));
    EXPECT_EQ(GetGValue(greyed), GetBValue(greyed));
    // Red's weight in a grey value is 11 / 32, so 200 alone gives 68 in whole numbers. A result
    // above that is paler than plain grey.
    constexpr int kRedsBrightness = 200 * 11 / 32;
    EXPECT_GT(GetRValue(greyed), kRedsBrightness);
    EXPECT_EQ(dc.GetPixel(2, 2), RGB(1, 2, 3));
    EXPECT_FALSE(list.DrawDisabled(3, dc, 0, 0));
}

TEST(ImageListTest, ButtonPicturesTakeTheSystemColours)
{
    // Four colours with a system counterpart and a fifth without one, which has to come through
    // unchanged.
    const std::vector<COLORREF> pixels = {kFace, RGB(0, 0, 0), RGB(128, 128, 128), RGB(255, 255, 255), RGB(5, 6, 7)};
    TDib dib(5, 1, pixels);
    dib.MapUIColors(TDib::MapFace | TDib::MapText | TDib::MapShadow | TDib::MapHighlight);
    EXPECT_EQ(dib.GetPixel(0, 0), GetSysColor(COLOR_BTNFACE));
    EXPECT_EQ(dib.GetPixel(1, 0), GetSysColor(COLOR_BTNTEXT));
    EXPECT_EQ(dib.GetPixel(2, 0), GetSysColor(COLOR_BTNSHADOW));
    EXPECT_EQ(dib.GetPixel(3, 0), GetSysColor(COLOR_BTNHIGHLIGHT));
    EXPECT_EQ(dib.GetPixel(4, 0), RGB(5, 6, 7));

    TDib faced(1, 1, {kFace});
    const TColor own(1, 100, 1);
    // A colour passed in takes the place of the system's button face.
    faced.MapUIColors(TDib::MapFace, &own);
    EXPECT_EQ(faced.GetPixel(0, 0), COLORREF(own));

    HMODULE module = resource::ModuleNamed(u"ImageListTest");
    const resource::PlainPicture button[] = {{1410, 16, 16, kFace, RGB(0, 0, 0)}};
    resource::AddPlainPictures(module, RT_BITMAP_ID, button);
    TBtnBitmap bitmap(module, 1410);
    ASSERT_TRUE(bitmap.IsOK());
    EXPECT_EQ(bitmap.GetPixel(8, 3), GetSysColor(COLOR_BTNFACE));
    EXPECT_EQ(bitmap.GetPixel(0, 0), RGB(0, 0, 0));
    // The same resource loaded as a plain TDib keeps its own grey, so the change belongs to
    // TBtnBitmap and not to the stored picture.
    EXPECT_EQ(TDib(module, 1410).GetPixel(8, 3), kFace);
}

}  // namespace
