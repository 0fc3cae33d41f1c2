/*
 * Records one red block into an enhanced metafile, plays it at several scales and converts it to
 * the bits of a Windows metafile and back. Single pixels inside and just outside the block show
 * whether position and scale came out right. Record hands over a handle that the calling test must
 * delete, and calls on deleted handles are expected to fail.
 */
#include "platform/ui/Metafile.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kWhite = RGB(255, 255, 255);

// A reference device of 200 by 100 pixels, and a frame that covers it in 0.01 mm.
struct MetafileTest : testing::Test {
    TMemoryDC reference{200, 100};
    TRect Frame() const
    {
        // HORZSIZE is the device's width in millimetres, and times 100 it is in units of 0.01 mm.
        // MulDiv turns pixels into those units: at 50 mm, 200 of 200 pixels give 5000.
        return TRect(0, 0, MulDiv(200, reference.GetDeviceCaps(HORZSIZE) * 100, 200),
                     MulDiv(100, reference.GetDeviceCaps(VERTSIZE) * 100, 100));
    }
    // A red block at (10, 10)-(30, 20) in reference pixels.
    HENHMETAFILE Record()
    {
        const TRect frame = Frame();
        TEnhMetaFileDC dc(reference, &frame);
        EXPECT_EQ(dc.GetDeviceCaps(HORZRES), 200);
        dc.FillRect(TRect(10, 10, 30, 20), kRed);
        // Close ends the recording and hands the metafile to the caller; a second Close has
        // nothing left to give.
        HENHMETAFILE metafile = dc.Close();
        EXPECT_EQ(dc.Close(), nullptr);
        return metafile;
    }
};

TEST_F(MetafileTest, EnhancedMetafileKeepsItsFrameAndPlaysScaledIntoARectangle)
{
    HENHMETAFILE metafile = Record();
    ASSERT_NE(metafile, nullptr);
    ENHMETAHEADER header;
    ASSERT_EQ(GetEnhMetaFileHeader(metafile, sizeof header, &header), sizeof header);
    EXPECT_EQ(TRect(header.rclFrame), Frame());
    // The bounds cover only what was drawn, in device pixels, while the frame covers the whole
    // picture.
    EXPECT_EQ(TRect(header.rclBounds), TRect(10, 10, 30, 20));
    EXPECT_EQ(header.szlDevice.cx, 200);

    TMemoryDC target(400, 200);
    // The 200 by 100 picture goes into 400 by 200, so each coordinate doubles.
    const RECT twice{0, 0, 400, 200};
    ASSERT_TRUE(PlayEnhMetaFile(target, metafile, &twice));
    EXPECT_EQ(target.GetPixel(40, 30), kRed);  // (20, 20)-(60, 40) when doubled
    EXPECT_EQ(target.GetPixel(15, 15), kWhite);
    EXPECT_EQ(target.GetPixel(65, 30), kWhite);

    ASSERT_TRUE(DeleteEnhMetaFile(metafile));
    EXPECT_FALSE(PlayEnhMetaFile(target, metafile, &twice));
    EXPECT_EQ(GetEnhMetaFileHeader(metafile, sizeof header, &header), 0u);
}

TEST_F(MetafileTest, WindowsMetafileBitsReadBackAndScaleToThePlayersViewport)
{
    HENHMETAFILE metafile = Record();
    // With no buffer the call returns the number of bytes needed.
    const UINT size = GetWinMetaFileBits(metafile, 0, nullptr, MM_ANISOTROPIC, reference);
    ASSERT_GT(size, 0u);
    std::vector<BYTE> bits(size);
    // One byte too few gives 0 and not a partial copy.
    EXPECT_EQ(GetWinMetaFileBits(metafile, size - 1, bits.data(), MM_ANISOTROPIC, reference), 0u);
    ASSERT_EQ(GetWinMetaFileBits(metafile, size, bits.data(), MM_ANISOTROPIC, reference), size);
    HMETAFILE windows = SetMetaFileBitsEx(size, bits.data());
    ASSERT_NE(windows, nullptr);

    TMemoryDC scaled(400, 200);
    scaled.SetMapMode(MM_ANISOTROPIC);
    // The viewport is 400 by 200 and the metafile sets a window of 200 by 100, which gives the
    // factor of two.
    scaled.SetViewportExt(TSize(400, 200));
    ASSERT_TRUE(PlayMetaFile(scaled, windows));
    EXPECT_EQ(scaled.GetWindowExt(), TSize(200, 100)); // the metafile set the window to its frame
    scaled.SetMapMode(MM_TEXT);                        // read device pixels
    EXPECT_EQ(scaled.GetPixel(40, 30), kRed);
    EXPECT_EQ(scaled.GetPixel(65, 30), kWhite);

    // In MM_TEXT the picture plays at its own pixels.
    TMemoryDC plain(200, 100);
    // In this mode the block stays at 10 to 30 across, so x 15 is red and x 35 is not.
    ASSERT_TRUE(PlayMetaFile(plain, windows));
    EXPECT_EQ(plain.GetPixel(15, 15), kRed);
    EXPECT_EQ(plain.GetPixel(35, 15), kWhite);

    EXPECT_TRUE(DeleteMetaFile(windows));
    EXPECT_FALSE(PlayMetaFile(plain, windows));
    DeleteEnhMetaFile(metafile);
}

TEST_F(MetafileTest, DamagedOrShortBitsGiveNoMetafile)
{
    HENHMETAFILE metafile = Record();
    const UINT size = GetWinMetaFileBits(metafile, 0, nullptr, MM_ANISOTROPIC, reference);
    std::vector<BYTE> bits(size);
    ASSERT_EQ(GetWinMetaFileBits(metafile, size, bits.data(), MM_ANISOTROPIC, reference), size);
    // The bits are a copy of their own, so they stay usable after the metafile is deleted.
    DeleteEnhMetaFile(metafile);

    EXPECT_EQ(SetMetaFileBitsEx(size - 1, bits.data()), nullptr); // the drawing cut short
    EXPECT_EQ(SetMetaFileBitsEx(8, bits.data()), nullptr);
    EXPECT_EQ(SetMetaFileBitsEx(size, nullptr), nullptr);
    // Inverting the first byte spoils the header while the size stays right, so the contents must
    // be checked and not just the length.
    bits[0] ^= 0xFF;
    EXPECT_EQ(SetMetaFileBitsEx(size, bits.data()), nullptr);
    EXPECT_EQ(GetWinMetaFileBits(metafile, 0, nullptr, MM_ANISOTROPIC, reference), 0u); // deleted
}

} // namespace
