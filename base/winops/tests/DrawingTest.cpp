/*
 * Exercises the menu, drawing, placement and colour helpers. The drawing tests paint into memory
 * device contexts and read pixels back, while the menu tests compare item texts. The placement
 * test contrasts a window that records its position with one that moves at once.
 */
#include <gtest/gtest.h>

#include "base/winops/Drawing.h"
#include "base/winops/SysColors.h"
#include "base/winops/WindowPlacement.h"

namespace {

// Flattens one menu level to strings, with a dash for a separator, so that a whole menu can be
// compared in one check.
std::vector<std::u16string> Texts(HMENU menu)
{
    std::vector<std::u16string> out;
    for (int i = 0; i < GetMenuItemCount(menu); ++i)
        out.push_back((GetMenuState(menu, UINT(i), MF_BYPOSITION) & MF_SEPARATOR) ? u"-" : GetMenuString(menu, UINT(i), MF_BYPOSITION));
    return out;
}

TEST(DrawingTest, RedundantSeparatorsGoInMenusAndSubmenus)
{
    TMenu menu;
    HMENU sub = CreatePopupMenu();
    // The submenu has a separator at each end; both should go and leave C alone.
    AppendMenu(sub, MF_SEPARATOR, 0, nullptr);
    AppendMenu(sub, MF_STRING, 10, u"C");
    AppendMenu(sub, MF_SEPARATOR, 0, nullptr);
    menu.AppendMenu(MF_STRING, 1, u"A");
    // Of this pair the second goes. The separator before the submenu stays, because an item
    // follows it, and the last one goes from the end.
    menu.AppendMenu(MF_SEPARATOR);
    menu.AppendMenu(MF_SEPARATOR);
    menu.AppendMenu(MF_STRING, 2, u"B");
    menu.AppendMenu(MF_SEPARATOR);
    menu.AppendMenu(MF_POPUP, UINT_PTR(sub), u"Sub");
    menu.AppendMenu(MF_SEPARATOR);
    EXPECT_EQ(Kel::RemoveRedundantSeparators(menu), 0);
    EXPECT_EQ(Texts(menu), (std::vector<std::u16string>{u"A", u"-", u"B", u"-", u"Sub"}));
    EXPECT_EQ(Texts(sub), (std::vector<std::u16string>{u"C"}));
    EXPECT_EQ(Kel::RemoveRedundantSeparators(HMENU(nullptr)), 0);  // no items to read
}

TEST(DrawingTest, EllipsisKeepsWhatFitsBeforeTheDots)
{
    TMemoryDC dc(10, 10);
    char16_t text[64] = u"A rather long channel title";
    int full = dc.GetTextExtent(text, int(std::char_traits<char16_t>::length(text))).cx;
    // Half the full width makes sure that the text has to be cut.
    int width = full / 2;
    Kel::EllipsisText(dc, text, width);
    std::u16string result(text);
    ASSERT_GE(result.size(), 3u);
    EXPECT_EQ(result.substr(result.size() - 3), u"...");
    EXPECT_LE(dc.GetTextExtent(text, int(result.size())).cx, width);
    // A reverse search that may start only at position 0 succeeds when the kept part is a prefix
    // of the original text.
    EXPECT_EQ(std::u16string(u"A rather long channel title").rfind(result.substr(0, result.size() - 3), 0), 0u);
}

TEST(DrawingTest, FrameEdgesAndRestoredBackground)
{
    TMemoryDC dc(10, 10);
    // An unusual colour shows whether the frame drawing puts the background back.
    dc.SetBkColor(RGB(1, 2, 3));
    Kel::Draw3DFrame(dc, TRect(0, 0, 10, 10), RGB(255, 0, 0), RGB(0, 0, 255));
    // The samples lie in the middle of each edge, away from the corners where light and dark
    // strips meet.
    EXPECT_EQ(dc.GetPixel(4, 0), RGB(255, 0, 0));  // top
    EXPECT_EQ(dc.GetPixel(0, 4), RGB(255, 0, 0));  // left
    EXPECT_EQ(dc.GetPixel(9, 4), RGB(0, 0, 255));  // right
    EXPECT_EQ(dc.GetPixel(4, 9), RGB(0, 0, 255));  // bottom
    // The inside keeps the white of the new device context, so the frame is not filled.
    EXPECT_EQ(dc.GetPixel(5, 5), RGB(255, 255, 255));
    EXPECT_EQ(dc.GetBkColor(), TColor(RGB(1, 2, 3)));
}

TEST(DrawingTest, LargeRegionsInvertEveryRectangle)
{
    TMemoryDC dc(400, 10);
    TRegion region;
    // The one-pixel gaps keep the rectangles apart. At 16 bytes each, 200 of them take 3200 bytes,
    // which forces the larger buffer.
    for (int i = 0; i < 200; ++i)  // more than 2048 bytes of region data
        region.Add(TRect(i * 2, 0, i * 2 + 1, 10));
    ASSERT_EQ(region.Rects().size(), 200u);
    Kel::InvertRegion(dc, region);
    // White turns black in the first rectangle at 0 and the last at 199 * 2 = 398, while column 1
    // is a gap and stays white.
    EXPECT_EQ(dc.GetPixel(0, 5), RGB(0, 0, 0));
    EXPECT_EQ(dc.GetPixel(1, 5), RGB(255, 255, 255));
    EXPECT_EQ(dc.GetPixel(398, 5), RGB(0, 0, 0));
}

TEST(DrawingTest, UnitConversions)
{
    TMemoryDC dc(10, 10);
    // 72 points are one inch, so the result is the device's pixels per inch.
    EXPECT_EQ(Kel::PointsToLogical(dc, 72), dc.GetDeviceCaps(LOGPIXELSY));
    dc.SetMapMode(MM_ANISOTROPIC);
    // Two logical units now cover one device pixel, which doubles the result.
    dc.SetWindowExt(TSize(2, 2));
    dc.SetViewportExt(TSize(1, 1));
    EXPECT_EQ(Kel::PointsToLogical(dc, 72), dc.GetDeviceCaps(LOGPIXELSY) * 2);
}

// Has both bases, so the cast inside the helpers finds the WindowLocation.
class LocatedWindow : public TWindow, public Kel::WindowLocation {
public:
    using TWindow::TWindow;
};

TEST(DrawingTest, MoveWindowToRecordsOrMoves)
{
    TRect work = GetWorkArea();
    // This window is never created: the position is only stored, so no handle is needed.
    LocatedWindow located(static_cast<TWindow*>(nullptr));
    Kel::MoveWindowTo(located, TRect(work.left + 7, work.top + 9, 0, 0));
    EXPECT_EQ(located.GetWindowLocationMode(), Kel::kAtPoint);
    EXPECT_EQ(located.GetWindowLocationPoint(), TPoint(work.left + 7, work.top + 9));
    Kel::SetWindowLocationMode(located, Kel::kAtCursor);
    EXPECT_EQ(located.GetWindowLocationMode(), Kel::kAtCursor);

    TWindow plain(static_cast<TWindow*>(nullptr));
    ASSERT_TRUE(plain.Create());
    plain.SetWindowPos(nullptr, 0, 0, 50, 40, SWP_NOMOVE);
    // At 50 wide the window would reach 40 past the right edge, so it ends at right - 50; the top
    // already fits and stays.
    Kel::MoveWindowTo(plain, TRect(work.right - 10, work.top + 3, 0, 0));
    EXPECT_EQ(plain.GetWindowRect(), TRect(work.right - 50, work.top + 3, work.right, work.top + 43));
}

// The colour sets are shared by the whole process, so the first checks need a run in which nothing
// has loaded the colours yet.
TEST(DrawingTest, SystemColoursAreCachedInBothSets)
{
    // Before the first load: a light face under dark text, never a black face.
    EXPECT_EQ(Kel::SysColors(0).btnFace, RGB(192, 192, 192));
    EXPECT_EQ(Kel::SysColors(1).btnText, RGB(0, 0, 0));
    EXPECT_EQ(Kel::SysColors(0).window, RGB(255, 255, 255));
    Kel::LoadSysColors();
    EXPECT_EQ(Kel::SysColors(0).btnFace, Kel::SysColors(1).btnFace);
    EXPECT_EQ(Kel::SysColors(0).btnFace, GetSysColor(COLOR_BTNFACE));
    EXPECT_EQ(Kel::SysColors(0).white, RGB(255, 255, 255));
}

}  // namespace
