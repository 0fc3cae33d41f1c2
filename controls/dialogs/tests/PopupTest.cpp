/*
 * Checks where a note popup opens, how it looks and when it stays hidden. The placement cases
 * compute their expected rectangles from the work area and from NoteSize, which repeats the
 * popup's measuring with the default gadget font. The constructor already creates the window, so
 * each test inspects the popup straight after constructing it.
 */
#include "controls/dialogs/Popup.h"

#include <gtest/gtest.h>

#include <set>

#include "framework/windows/tests/FakeApplication.h"
#include "platform/ui/gadgets/Gadgets.h"

namespace {

constexpr char16_t kNote[] = u"Sampling stopped: the unit is not connected.";
constexpr int kMaxWidth = 120;

// The size the popup takes for kNote: the wrapped text's box + (5, 2).
TSize NoteSize()
{
    TGadgetWindowFont font;
    TScreenDC screen;
    screen.SelectObject(font);
    TRect r(0, 0, kMaxWidth, 0);
    // A length of -1 lets DrawText find the end of the text by its terminator.
    screen.DrawText(kNote, -1, r, DT_CALCRECT | DT_WORDBREAK);
    return TSize(r.Width() + 5, r.Height() + 2);
}

TEST(PopupTest, OpensAtTheAnchorOrLeftOfItOrAboveItInsideTheWorkArea)
{
    // Unshown, so that the rectangle read back is the popup's own (a shown top-level
    // window's rectangle takes in the desktop's frame margins).
    windows_test::RegisteredApplication registered;
    registered.application.settings.booleans[u"kel\\application\\visible"] = false;
    TRect work = GetWorkArea();
    TSize size = NoteSize();
    // The last case needs a popup too high to fit below an anchor 8 pixels above the bottom.
    ASSERT_GT(size.cy, 20);  // wrapped onto several lines
    // The anchor is the point + 2, and x may not pass right - W - 10. In the second case the
    // anchor is right - W - 3, so it is pulled back to the limit; in the third it is right - W -
    // 10, which is the limit itself. In the last one the anchor is bottom - 8, and the popup goes
    // up by its height and 3 more.
    struct Case {
        const char* what;
        TPoint point;
        TPoint expected;
    } cases[] = {
        {"room everywhere", TPoint(work.left + 10, work.top + 10), TPoint(work.left + 12, work.top + 12)},
        {"within W + 10 of the right edge: left of the anchor", TPoint(work.right - size.cx - 5, work.top + 10),
         TPoint(work.right - size.cx - 10, work.top + 12)},
        {"exactly W + 10 from the right edge: at the anchor", TPoint(work.right - size.cx - 12, work.top + 10),
         TPoint(work.right - size.cx - 10, work.top + 12)},
        {"past the bottom: above, 3 pixels higher than its height", TPoint(work.left + 10, work.bottom - 10),
         TPoint(work.left + 12, work.bottom - 8 - size.cy - 3)},
    };
    for (const Case& c : cases) {
        Kel::Popup popup(nullptr, c.point, Kel::String(kNote), kMaxWidth);
        ASSERT_NE(popup.GetHandle(), nullptr) << c.what;
        EXPECT_EQ(popup.Anchor(), TPoint(c.point.x + 2, c.point.y + 2)) << c.what;
        EXPECT_EQ(popup.GetWindowRect(), TRect(c.expected, size)) << c.what;
        // The value is WS_POPUP, WS_DISABLED and WS_BORDER combined; no visible bit was added to
        // the requested style.
        EXPECT_EQ(popup.Attr.Style, DWORD(0x88800000)) << c.what;
    }
}

TEST(PopupTest, ShowsBlackTextOnPaleYellowWithoutTakingTheFocus)
{
    TWindow other(static_cast<TWindow*>(nullptr), u"other");
    ASSERT_TRUE(other.Create());
    other.SetFocus();
    // The focus is noted before the popup opens, so the later comparison shows whether opening it
    // moved the focus.
    HWND focus = GetFocus();
    Kel::Popup popup(nullptr, TPoint(40, 40), Kel::String(kNote), kMaxWidth);
    EXPECT_TRUE(popup.IsWindowVisible());
    EXPECT_EQ(GetFocus(), focus);

    WindowImage image;
    ASSERT_TRUE(GrabWindow(popup, image));
    std::set<COLORREF> colours(image.pixels.begin(), image.pixels.end());
    EXPECT_TRUE(colours.count(Kel::kNoteBackground));
    EXPECT_TRUE(colours.count(RGB(0, 0, 0)));
}

TEST(PopupTest, MadeButNotShownWhileTheApplicationIsHidden)
{
    windows_test::RegisteredApplication registered;
    registered.application.settings.booleans[u"kel\\application\\visible"] = false;
    Kel::Popup popup(nullptr, TPoint(40, 40), Kel::String(kNote), kMaxWidth, new TGadgetWindowFont(12));
    EXPECT_NE(popup.GetHandle(), nullptr);
    EXPECT_FALSE(popup.IsWindowVisible());
}

}  // namespace
