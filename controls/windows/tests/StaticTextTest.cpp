/*
 * Creates real windows and compares what they show or report with expected values. The drawing
 * tests look at which colours occur in a grabbed image, not at glyph shapes, so they do not depend
 * on how the font is rendered. The alignment test reads the computed flags and origin after a
 * resize. The frame tests pass no client, so the frame's own 150 x 50 client sets the size that
 * the expected positions rest on.
 */
#include "controls/windows/StaticText.h"
#include "controls/windows/SizeableStatic.h"

#include <gtest/gtest.h>

#include <set>

#include "base/winops/SysColors.h"
#include "framework/windows/tests/FakeApplication.h"
#include "platform/ui/Application.h"

namespace {

// A failed grab is reported but does not stop the test: the ASSERT macros return without a value,
// so they cannot be used in a function that returns an image.
WindowImage Grab(HWND window)
{
    WindowImage image;
    EXPECT_TRUE(GrabWindow(window, image));
    return image;
}

// The set drops order and repeats, so callers can ask only whether a colour occurs.
std::set<COLORREF> ColoursOf(HWND window)
{
    WindowImage image = Grab(window);
    return std::set<COLORREF>(image.pixels.begin(), image.pixels.end());
}

TEST(StaticTextTest, HighlightedTextIsWhiteOnBlackElseButtonColours)
{
    Kel::LoadSysColors();
    TWindow parent(static_cast<TWindow*>(nullptr), u"parent");
    Kel::StaticText text(&parent, 1, nullptr, 0, 0, 120, 30);
    ASSERT_TRUE(parent.Create());
    text.Stream() << u"Mean 12.5 mV";

    text.SetHighlighted(true);
    text.SetTextColor(TColor(RGB(200, 0, 0)));  // not used while highlighted
    std::set<COLORREF> highlighted = ColoursOf(text);
    EXPECT_EQ(Grab(text).pixels.front(), RGB(0, 0, 0));
    EXPECT_TRUE(highlighted.count(RGB(255, 255, 255)));
    for (COLORREF c : highlighted)  // smoothed edges are greys between the two
        EXPECT_TRUE(GetRValue(c) == GetGValue(c) && GetGValue(c) == GetBValue(c)) << std::hex << c;

    text.SetHighlighted(false);
    // SetHighlighted only stores the flag, so the repaint has to be asked for.
    text.Invalidate();
    WindowImage plain = Grab(text);
    EXPECT_EQ(plain.pixels.front(), Kel::SysColors().btnFace);
    // The red was set while the text was highlighted; it must have been kept and must show now.
    EXPECT_TRUE(std::set<COLORREF>(plain.pixels.begin(), plain.pixels.end()).count(RGB(200, 0, 0)));
}

TEST(StaticTextTest, DrawsTheTextSourceNotItsOwnStream)
{
    TWindow parent(static_cast<TWindow*>(nullptr), u"parent");
    Kel::StaticText text(&parent, 1, nullptr, 0, 0, 120, 30);
    ASSERT_TRUE(parent.Create());
    text.SetHighlighted(true);
    text.Stream() << u"own";
    Kel::OStringStream empty;
    text.SetTextSource(&empty);
    // Black alone proves the point: any glyph of "own" would add white or grey to the set.
    EXPECT_EQ(ColoursOf(text), std::set<COLORREF>{RGB(0, 0, 0)});
}

TEST(StaticTextTest, AlignmentIsWorkedOutOnEverySizeChange)
{
    TWindow parent(static_cast<TWindow*>(nullptr), u"parent");
    Kel::StaticText text(&parent, 1, nullptr, 0, 0, 100, 40);
    ASSERT_TRUE(parent.Create());
    TScreenDC screen;
    // The window has no font of its own, so measuring the shared font gives the same height that
    // the window centres with, whatever font the machine supplies.
    screen.SelectObject(Kel::StaticText::SharedFont());
    TEXTMETRICW metrics{};
    screen.GetTextMetrics(metrics);

    struct Case {
        int horizontal, vertical;
        UINT align;
        TPoint origin;
    } cases[] = {
        {0, 0, 0, TPoint(0, 0)},
        {6, 0, 6, TPoint(60, 0)},
        {6, 6, 6, TPoint(60, (50 - metrics.tmHeight) / 2)},
        // Centred vertically, the horizontal bits of 6 go: 2 draws left-aligned from x 0.
        {2, 6, 0, TPoint(0, (50 - metrics.tmHeight) / 2)},
        {2, 0, 2, TPoint(0, 0)},
    };
    for (const Case& c : cases) {
        text.SetAlignment(c.horizontal, c.vertical);
        // From the second case on, the window already has 120 x 50 and this call changes nothing.
        // Going to 100 x 40 and back forces a real size change, so the new alignment is worked
        // out.
        text.SetWindowPos(nullptr, 0, 0, 120, 50, SWP_NOMOVE | SWP_NOZORDER);
        text.SetWindowPos(nullptr, 0, 0, 100, 40, SWP_NOMOVE | SWP_NOZORDER);
        text.SetWindowPos(nullptr, 0, 0, 120, 50, SWP_NOMOVE | SWP_NOZORDER);
        EXPECT_EQ(text.DrawingAlignment(), c.align) << c.horizontal << "/" << c.vertical;
        EXPECT_EQ(text.TextOrigin(), c.origin) << c.horizontal << "/" << c.vertical;
    }
}

TEST(MiniWindowTest, PlacedBelowThePointCentredAndPulledIntoTheWorkArea)
{
    TRect work = GetWorkArea();
    // The frame is 150 wide, so its left edge starts 75 left of the point: 200 becomes 125. Near
    // the right edge it would span from right - 95 to right + 55, and is pulled back 55 to right -
    // 150. At the bottom it would end at bottom + 40, and moves up 40 to bottom - 50.
    struct Case {
        const char* what;
        TPoint point;
        TPoint expected;
    } cases[] = {
        {"inside", TPoint(work.left + 200, work.top + 100), TPoint(work.left + 125, work.top + 100)},
        {"near the right edge", TPoint(work.right - 20, work.top + 100), TPoint(work.right - 150, work.top + 100)},
        {"below the bottom", TPoint(work.left + 200, work.bottom - 10), TPoint(work.left + 125, work.bottom - 50)},
    };
    for (const Case& c : cases) {
        Kel::MiniWindow mini(nullptr, c.point, 7, u"Mean");
        EXPECT_FALSE(mini.Attr.Style & WS_VISIBLE);
        EXPECT_TRUE(mini.Attr.Style & WS_POPUP);
        ASSERT_TRUE(mini.Create()) << c.what;
        EXPECT_EQ(mini.GetWindowRect().TopLeft(), c.expected) << c.what;
        EXPECT_EQ(mini.GetWindowRect().Size(), TSize(150, 50)) << c.what;
        ASSERT_NE(mini.Client(), nullptr);
        EXPECT_EQ(mini.Client()->GetParentO(), &mini);
        // The own client asks its frame for the text before it paints.
        auto* sizeable = dynamic_cast<Kel::SizeableStatic*>(mini.Client());
        ASSERT_NE(sizeable, nullptr) << c.what;
        EXPECT_EQ(sizeable->Frame(), &mini) << c.what;
    }
}

TEST(MiniWindowTest, ShownWithoutActivationOnlyWhileTheApplicationIsVisibleAndAnswersItsContext)
{
    for (bool visible : {true, false}) {
        // Declared before the windows, so it is destroyed after them in each round.
        windows_test::RegisteredApplication registered;
        registered.application.settings.booleans[u"kel\\application\\visible"] = visible;
        TWindow other(static_cast<TWindow*>(nullptr), u"other");
        ASSERT_TRUE(other.Create());
        // Another window holds the focus first, so a frame that activated itself would be noticed
        // below.
        other.SetFocus();
        HWND focus = GetFocus();

        Kel::MiniWindow mini(nullptr, TPoint(300, 200), 0x1234, u"Mean");
        ASSERT_TRUE(mini.Create());
        // The window exists in both rounds; only its visibility follows the setting.
        EXPECT_NE(mini.GetHandle(), nullptr);
        EXPECT_EQ(mini.IsWindowVisible(), visible);
        EXPECT_EQ(GetFocus(), focus);
        EXPECT_EQ(mini.SendMessage(QuonGetWindowContextMessage()), 0x1234);
    }
}

}  // namespace
