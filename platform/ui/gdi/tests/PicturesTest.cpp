// Pictures registered by number, loaded as bitmaps, icons and cursors.
#include <gtest/gtest.h>

#include <array>

#include "platform/ui/Dc.h"
#include "platform/ui/gdi/Pictures.h"

namespace {

// Registers plain pictures under numbers in a module of its own and loads them back as bitmaps,
// icons and cursors, checking sizes, single pixels and handles. The registrations are globals, so
// they run before main and the pictures are there when a test starts. The damaged bitmaps are
// added inside their test, under numbers 500 to 503, apart from the good ones. A failed load shows
// as IsOK() false for a bitmap and as a null handle for an icon.
HMODULE TestModule() { return resource::ModuleNamed(u"PicturesTest"); }

constexpr resource::PlainPicture kBitmaps[] = {
    {101, 12, 12, RGB(255, 0, 0), RGB(0, 0, 0)},
    {102, 32, 16, RGB(0, 0, 255), RGB(255, 255, 255)},
};
constexpr resource::PlainPicture kIcons[] = {{1003, 16, 16, RGB(0, 128, 0), RGB(0, 0, 0)}};
constexpr resource::PlainPicture kCursors[] = {{6010, 16, 16, RGB(255, 255, 255), RGB(0, 0, 0), {3, 5}}};

const resource::PictureRegistration g_bitmaps(TestModule(), RT_BITMAP_ID, kBitmaps);
const resource::PictureRegistration g_icons(TestModule(), RT_GROUP_ICON_ID, kIcons);
const resource::PictureRegistration g_cursors(TestModule(), RT_GROUP_CURSOR_ID, kCursors);

TEST(PicturesTest, RegisteredBitmapsLoadWithTheirSizeAndColours)
{
    TBitmap small(TestModule(), 101);
    ASSERT_TRUE(small.IsOK());
    EXPECT_EQ(small.Size(), TSize(12, 12));
    // Row 2 at x 5 is off both the frame and the diagonal, so it shows the fill colour.
    EXPECT_EQ(small.GetPixel(5, 2), RGB(255, 0, 0));
    EXPECT_EQ(small.GetPixel(0, 5), RGB(0, 0, 0));  // the frame
    EXPECT_EQ(small.GetPixel(4, 4), RGB(0, 0, 0));  // the diagonal

    TBitmap wide(TestModule(), 102);
    ASSERT_TRUE(wide.IsOK());
    EXPECT_EQ(wide.Size(), TSize(32, 16));
    EXPECT_EQ(wide.GetPixel(20, 3), RGB(0, 0, 255));

    // A missing number and a module without pictures both give an object that is not OK.
    EXPECT_FALSE(TBitmap(TestModule(), 999).IsOK());
    EXPECT_FALSE(TBitmap(resource::ModuleNamed(u"NoPictures"), 101).IsOK());
}

TEST(PicturesTest, DamagedBitmapsAreNotLoaded)
{
    // Too short for its rows, a wrong header size, and an unknown depth.
    std::vector<uint8_t> header(40, 0);
    // Writes the value with its low byte first, the byte order of a bitmap header.
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            header[at + i] = uint8_t(v >> (8 * i));
    };
    // Header size 40, then 4 x 4 pixels, one plane and 32 bits a pixel. The rows would need 4 * 4
    // * 4 = 64 bytes, and picture 500 has none.
    put32(0, 40);
    put32(4, 4);
    put32(8, 4);
    header[12] = 1;
    header[14] = 32;
    resource::AddResource(TestModule(), MAKEINTRESOURCEW(RT_BITMAP_ID), MAKEINTRESOURCEW(500), 0, header);
    std::vector<uint8_t> badSize = header;
    badSize[0] = 12;
    // The 64 bytes of rows are supplied here and for the wrong depth, so that only the changed
    // field can be the reason for refusal.
    badSize.resize(40 + 64);
    resource::AddResource(TestModule(), MAKEINTRESOURCEW(RT_BITMAP_ID), MAKEINTRESOURCEW(501), 0, badSize);
    std::vector<uint8_t> badDepth = header;
    badDepth[14] = 7;
    badDepth.resize(40 + 64);
    resource::AddResource(TestModule(), MAKEINTRESOURCEW(RT_BITMAP_ID), MAKEINTRESOURCEW(502), 0, badDepth);
    // Three bytes cannot even hold the header's first field.
    resource::AddResource(TestModule(), MAKEINTRESOURCEW(RT_BITMAP_ID), MAKEINTRESOURCEW(503), 0, {1, 2, 3});
    for (UINT id : {500u, 501u, 502u, 503u})
        EXPECT_FALSE(TBitmap(TestModule(), id).IsOK()) << id;
}

TEST(PicturesTest, IconsAndCursorsOfTheModuleAndOfTheSystem)
{
    HICON icon = LoadIcon(TestModule(), MAKEINTRESOURCEW(1003));
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(LoadIcon(TestModule(), MAKEINTRESOURCEW(1003)), icon);  // shared
    EXPECT_EQ(GetIconSize(icon), TSize(16, 16));
    TMemoryDC dc(20, 20);
    ASSERT_TRUE(DrawIcon(dc, 2, 2, icon));
    // Drawn at (2, 2), so this is the icon's pixel (6, 2), inside the frame and off the diagonal.
    EXPECT_EQ(dc.GetPixel(8, 4), RGB(0, 128, 0));
    EXPECT_EQ(dc.GetPixel(1, 1), RGB(255, 255, 255));
    EXPECT_EQ(LoadIcon(TestModule(), MAKEINTRESOURCEW(4)), nullptr);
    EXPECT_FALSE(DrawIcon(dc, 0, 0, nullptr));

    EXPECT_NE(LoadIcon(nullptr, IDI_WARNING), nullptr);
    EXPECT_EQ(LoadIcon(nullptr, MAKEINTRESOURCEW(7)), nullptr);

    HCURSOR cursor = LoadCursor(TestModule(), MAKEINTRESOURCEW(6010));
    ASSERT_NE(cursor, nullptr);
    for (LPCWSTR system : {IDC_ARROW, IDC_WAIT, IDC_CROSS, IDC_SIZEWE, IDC_SIZENS, IDC_IBEAM})
        EXPECT_NE(LoadCursor(nullptr, system), nullptr);
    // SetCursor answers the cursor it replaces; it is put back below so that later tests find the
    // former state.
    HCURSOR before = SetCursor(cursor);
    EXPECT_EQ(GetCursor(), cursor);
    SetCursor(before);
}

}  // namespace
