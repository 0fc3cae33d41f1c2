/*
 * Records a picture, converts it to the older clipboard form and plays it back as a reader of the
 * clipboard would. The second test covers a missing metafile, an empty drawing and the handover of
 * the handle.
 */
#include "base/winops/MetaFile.h"

#include <gtest/gtest.h>

namespace {

constexpr COLORREF kBlue = RGB(0, 0, 255);
constexpr COLORREF kWhite = RGB(255, 255, 255);

TEST(EnhMetaFile, MetaFilePictCarriesTheMapModeTheFrameExtentsAndThePicture)
{
    TMemoryDC reference(300, 150);
    const TRect frame(0, 0, 5000, 2500); // 0.01 mm
    // The lambda closes the recording device context, and the EnhMetaFile takes over the handle
    // that Close returns.
    Kel::EnhMetaFile metafile([&] {
        TEnhMetaFileDC dc(reference, &frame);
        dc.FillRect(TRect(0, 0, 20, 10), kBlue);
        return dc.Close();
    }());
    ASSERT_NE(metafile.Handle(), nullptr);

    HGLOBAL memory = metafile.CreateMetaFilePict(MM_ANISOTROPIC, reference);
    ASSERT_NE(memory, nullptr);
    ASSERT_GE(GlobalSize(memory), sizeof(METAFILEPICT));
    auto* picture = static_cast<METAFILEPICT*>(GlobalLock(memory));
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->mm, MM_ANISOTROPIC);
    // The extents repeat the frame's right and bottom edges in its own unit of 0.01 mm.
    EXPECT_EQ(picture->xExt, 5000);
    EXPECT_EQ(picture->yExt, 2500);
    ASSERT_NE(picture->hMF, nullptr);

    // A clipboard reader sets its viewport and plays the picture: the block scales with it.
    TMemoryDC target(120, 60);
    target.SetMapMode(MM_ANISOTROPIC);
    target.SetViewportExt(TSize(120, 60));
    ASSERT_TRUE(PlayMetaFile(target, picture->hMF));
    // The target's window extent was not set here, so it is read after playing, before the map
    // mode changes. The mode then returns to MM_TEXT so that GetPixel takes device pixels.
    const TSize window = target.GetWindowExt();
    target.SetMapMode(MM_TEXT);
    // With a window 300 units wide, for example, the edge falls at 20 * 120 / 300 = 8.
    const int blockRight = MulDiv(20, 120, window.cx); // device pixels of the block's right edge
    ASSERT_GT(blockRight, 2);
    EXPECT_EQ(target.GetPixel(1, 1), kBlue);
    // Two pixels beyond the edge leave room for rounding.
    EXPECT_EQ(target.GetPixel(blockRight + 2, 1), kWhite);

    // The metafile goes first, because its handle is read from the memory that is about to be
    // unlocked and freed.
    DeleteMetaFile(picture->hMF);
    GlobalUnlock(memory);
    GlobalFree(memory);
}

TEST(EnhMetaFile, NoMetafileGivesNoConversion)
{
    TMemoryDC reference(10, 10);
    Kel::EnhMetaFile none;
    EXPECT_EQ(none.EnhToWinMetaFile(MM_ANISOTROPIC, reference), nullptr);
    EXPECT_EQ(none.CreateMetaFilePict(MM_ANISOTROPIC, reference), nullptr);

    TEnhMetaFileDC dc(reference);
    Kel::EnhMetaFile empty(dc.Close());
    HMETAFILE converted = empty.EnhToWinMetaFile(MM_TEXT, reference);
    EXPECT_NE(converted, nullptr); // an empty drawing still converts
    DeleteMetaFile(converted);
    // After Detach the object holds null, so its destructor does not delete the handle a second
    // time.
    HENHMETAFILE handle = empty.Detach();
    EXPECT_EQ(empty.Handle(), nullptr);
    EXPECT_TRUE(DeleteEnhMetaFile(handle));
}

} // namespace
