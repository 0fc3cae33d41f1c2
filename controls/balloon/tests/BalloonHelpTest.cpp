// The help balloon as a user meets it: where it stands, what closes it, and what it leaves.
#include "controls/balloon/BalloonHelp.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/ui/Application.h"
#include "platform/ui/Cursor.h"
#include "platform/ui/UiTesting.h"
#include "platform/ui/WindowShape.h"

namespace {

using namespace Kel::BalloonOption;

// Handles the messages already queued, so that the checks after it see their effects.
void Pump() { GetApplicationObject()->PumpWaitingMessages(); }

// No fading, shown at once; the tests add what closes it.
constexpr unsigned kPlain = kNoFadeIn | kNoFadeOut;
// What the program's error balloons use, less the self-deletion.
constexpr unsigned kErrorBalloon = 0x5E38 & ~kDeleteThisOnClose;

// A visible window that serves as the balloon's parent and as the target of input that is not
// aimed at the balloon.
class Other : public TWindow {
public:
    Other() : TWindow(static_cast<TWindow*>(nullptr), u"other")
    {
        Attr.Style = WS_OVERLAPPED | WS_CAPTION | WS_VISIBLE;
        Attr.X = 100, Attr.Y = 100, Attr.W = 300, Attr.H = 200;
    }
    // The point of the client area that lies at a screen point.
    TPoint ClientPoint(const TPoint& screen) const
    {
        // Simulated mouse messages carry client coordinates, while anchors and cursor positions
        // are screen coordinates.
        POINT p = screen;
        ScreenToClient(GetHandle(), &p);
        return p;
    }
};

struct Fixture : testing::Test {
    void SetUp() override
    {
        // A fatal failure here keeps the test body from running without a parent window.
        ASSERT_TRUE(other.Create());
        Pump();
        work = GetWorkArea();
    }
    // A balloon anchored at a point of the other window, opened with the cursor there.
    int Open(WTL::CBalloonHelp& balloon, unsigned options, const TPoint& anchor, const char16_t* message = u"Too large")
    {
        // The tolerance cases count their pixels from the anchor, so the cursor has to be there
        // before the balloon opens.
        SetCursorPos(anchor.x, anchor.y);
        return balloon.Create(other, u"Invalid value", message, &anchor, options);
    }
    Other other;
    TRect work;
};

using BalloonHelpTest = Fixture;

TEST_F(BalloonHelpTest, NearTheBottomRightTheStemIsAtTheBottomRightAndTheBalloonAboveLeft)
{
    WTL::CBalloonHelp balloon;
    // Close to both edges, so the anchor falls in the lower right quadrant and the balloon has
    // little room to its right.
    TPoint anchor(work.right - 30, work.bottom - 5);
    ASSERT_EQ(Open(balloon, kPlain, anchor), 1);
    const Kel::BalloonPlacement& p = balloon.GetPlacement();
    EXPECT_EQ(p.quadrant, 3);
    TRect window = balloon.GetWindowRect();
    EXPECT_EQ(window, p.window);
    EXPECT_LE(window.right, work.right);
    EXPECT_LT(window.left, anchor.x);
    // The stem's tip, at the bottom right of the shape, is on the anchor.
    EXPECT_EQ(window.left + p.tip.x, anchor.x);
    EXPECT_EQ(window.top + p.tip.y, anchor.y);
    // In the lower quadrants the tip is at cy + 34 and the window is cy + 36 high, which leaves 2.
    EXPECT_EQ(p.tip.y, window.Height() - 2);
    EXPECT_GT(p.tip.x, window.Width() / 2);
    TRegion shape;
    ASSERT_EQ(GetWindowRgn(balloon, shape), COMPLEXREGION);
    // In quadrant 3 the stem lies to the left of its tip, so a point slightly left of the tip and
    // above it is inside.
    EXPECT_TRUE(shape.Contains(TPoint(p.tip.x - 1, p.tip.y - 3)));  // the stem is part of the shape
    EXPECT_FALSE(shape.Contains(TPoint(0, window.Height() - 1)));    // the body's corner is round
    EXPECT_TRUE(balloon.IsWindowVisible());
}

TEST_F(BalloonHelpTest, ABalloonWiderThanTheRoomRightOfItsAnchorShiftsLeftWithItsTipOnTheAnchor)
{
    WTL::CBalloonHelp balloon;
    TPoint anchor(work.right - 20, work.top + 40);
    std::u16string message(200, u'x');
    // A space after every ten letters gives the long text places to wrap.
    for (size_t i = 10; i < message.size(); i += 11)
        message[i] = u' ';
    ASSERT_EQ(Open(balloon, kPlain, anchor, message.c_str()), 1);
    const Kel::BalloonPlacement& p = balloon.GetPlacement();
    EXPECT_EQ(p.quadrant, 0);
    TRect window = balloon.GetWindowRect();
    // The shift takes off exactly the excess, so the window ends on the edge of the work area, and
    // the next two checks show that the tip did not move with it.
    EXPECT_EQ(window.right, work.right);
    EXPECT_EQ(window.left + p.tip.x, anchor.x);
    EXPECT_EQ(window.top + p.tip.y, anchor.y);
}

TEST_F(BalloonHelpTest, TheClassicLookFillsTheBodyAndFramesTheShape)
{
    WTL::CBalloonHelp balloon;
    ASSERT_EQ(Open(balloon, kPlain, TPoint(work.left + 200, work.top + 200), u""), 1);
    // Lets the balloon paint before its pixels are read.
    Pump();
    WindowImage image;
    ASSERT_TRUE(GrabWindow(balloon, image));
    const Kel::BalloonPlacement& p = balloon.GetPlacement();
    // Halfway down the body the row is clear of the round corners and of the stem, so it crosses
    // only frame and background.
    int middle = (p.body.top + p.body.bottom) / 2;
    EXPECT_EQ(image.At(p.body.left, middle), GetSysColor(COLOR_INFOTEXT));
    EXPECT_EQ(image.At(p.body.left + 2, middle), GetSysColor(COLOR_INFOBK));
    // The right edge of a rectangle is exclusive, so the last frame pixel is at right - 1.
    EXPECT_EQ(image.At(p.body.right - 1, middle), GetSysColor(COLOR_INFOTEXT));
}

TEST_F(BalloonHelpTest, EmptyTitleAndMessageLeaveOnlyTheCloseButtonAndTheGap)
{
    WTL::CBalloonHelp balloon;
    TPoint anchor(work.left + 200, work.top + 200);
    ASSERT_EQ(balloon.Create(other, u"", u"", &anchor, kPlain | kCloseButton), 1);
    TRect window = balloon.GetWindowRect();
    // The content is as wide as the 14 pixel close button, and PlaceBalloon adds 16 for the
    // borders.
    EXPECT_EQ(window.Width(), 14 + 16);
    // The button's 14 and the gap of 8 make a content height of 22; PlaceBalloon adds 36 for
    // borders and stem, 58 in all.
    EXPECT_EQ(window.Height(), 14 + 8 + 36);
}

TEST_F(BalloonHelpTest, WithToleranceThreeAThreePixelMoveKeepsItAndAFourPixelMoveClosesIt)
{
    struct Case {
        int dx, dy;
        // The pair (-3, 3) is more than four pixels away in a straight line and still keeps the
        // balloon, because neither axis alone passes 3.
        bool closes;
    } const cases[] = {{3, 0, false}, {0, -3, false}, {-3, 3, false}, {4, 0, true}, {0, 4, true}, {-4, 1, true}};
    for (const Case& c : cases) {
        WTL::CBalloonHelp balloon;
        balloon.SetMouseMoveTolerance(3);
        TPoint start = other.GetWindowRect().TopLeft();
        // Halfway into the 300 x 200 window, so that start and every moved point lie over it.
        start.x += 150, start.y += 100;
        ASSERT_EQ(Open(balloon, kErrorBalloon, start), 1);
        // Read while the window lives, since the check below needs the handle after a close.
        HWND handle = balloon.GetHandle();
        // The message goes to the other window, so a close must come from the balloon's watch on
        // the whole program and not from its own mouse messages.
        SimulateMouse(other, WM_MOUSEMOVE, other.ClientPoint(TPoint(start.x + c.dx, start.y + c.dy)));
        Pump();
        EXPECT_EQ(!::IsWindow(handle), c.closes) << c.dx << "," << c.dy;
    }
}

TEST_F(BalloonHelpTest, AKeyPressInAnotherWindowClosesItAKeyReleaseAloneDoesNot)
{
    WTL::CBalloonHelp balloon;
    ASSERT_EQ(Open(balloon, kErrorBalloon, TPoint(work.left + 300, work.top + 300)), 1);
    HWND handle = balloon.GetHandle();
    // The release comes first: after the key press the window is gone, and a release could no
    // longer show that it leaves the balloon open.
    ASSERT_TRUE(SimulateKeyUp(other, 'A'));
    Pump();
    EXPECT_TRUE(::IsWindow(handle));
    ASSERT_TRUE(SimulateKeyDown(other, 'A'));
    Pump();
    EXPECT_FALSE(::IsWindow(handle));
}

TEST_F(BalloonHelpTest, AButtonPressAnywhereClosesItWhenItsOptionIsSet)
{
    // The first value has no closing option and the second adds only the button press, so the same
    // click must leave one balloon open and close the other.
    for (unsigned options : {kPlain, kPlain | kCloseOnLButtonDown}) {
        WTL::CBalloonHelp balloon;
        ASSERT_EQ(Open(balloon, options, TPoint(work.left + 300, work.top + 300)), 1);
        HWND handle = balloon.GetHandle();
        SimulateMouse(other, WM_LBUTTONDOWN, TPoint(10, 10), MK_LBUTTON);
        // Neither balloon has kCloseOnLButtonUp, so the release cannot be what closes it.
        SimulateMouse(other, WM_LBUTTONUP, TPoint(10, 10));
        Pump();
        EXPECT_EQ(::IsWindow(handle) == FALSE, (options & kCloseOnLButtonDown) != 0);
    }
}

TEST_F(BalloonHelpTest, TheTimeOutClosesItOnItsTick)
{
    WTL::CBalloonHelp balloon;
    TPoint anchor(work.left + 300, work.top + 300);
    ASSERT_EQ(balloon.Create(other, u"Note", u"Soon gone", &anchor, kPlain, nullptr, 5000), 1);
    HWND handle = balloon.GetHandle();
    EXPECT_EQ(GetTimerPeriod(handle, WTL::CBalloonHelp::kTimeoutTimer), 5000u);
    Pump();
    EXPECT_TRUE(::IsWindow(handle));
    // The tick is sent by hand instead of waiting five seconds. SendMessage returns after the
    // handling, so the next line can check, before any pumping, that the timer has already been
    // stopped.
    SendMessage(handle, WM_TIMER, WTL::CBalloonHelp::kTimeoutTimer, 0);
    EXPECT_EQ(GetTimerPeriod(handle, WTL::CBalloonHelp::kTimeoutTimer), 0u);
    Pump();
    EXPECT_FALSE(::IsWindow(handle));
}

TEST_F(BalloonHelpTest, TheCloseButtonClosesOnlyWhenReleasedOverIt)
{
    // No mouse closing option is set in either round, so only the close button can end the
    // balloon, and releaseInside is also the expected result.
    for (bool releaseInside : {false, true}) {
        WTL::CBalloonHelp balloon;
        ASSERT_EQ(Open(balloon, kPlain | kCloseButton, TPoint(work.left + 300, work.top + 300)), 1);
        HWND handle = balloon.GetHandle();
        TRect button = balloon.GetCloseButtonRect();
        TPoint inside(button.left + 3, button.top + 3);
        SimulateMouse(handle, WM_MOUSEMOVE, inside);
        SimulateMouse(handle, WM_LBUTTONDOWN, inside, MK_LBUTTON);
        Pump();
        // The press captures the mouse; without that, a release outside the balloon would go to
        // another window and the button would stay pressed.
        EXPECT_EQ(GetCapture(), handle);
        EXPECT_EQ(GetTimerPeriod(handle, WTL::CBalloonHelp::kHotTrackTimer), WTL::CBalloonHelp::kHotTrackMs);
        // The outside point is 20 pixels left of the button and 10 below it.
        SimulateMouse(handle, WM_LBUTTONUP, releaseInside ? inside : TPoint(button.left - 20, button.bottom + 10));
        Pump();
        // The capture has to end in both rounds, also when the release does not close the balloon.
        EXPECT_EQ(GetCapture(), nullptr);
        EXPECT_EQ(::IsWindow(handle) == FALSE, releaseInside);
    }
}

TEST_F(BalloonHelpTest, DeactivationClosesItAndASelfDeletingBalloonGoesWithItsWindow)
{
    // Static because the object is gone when the flag is read, and because a local class cannot
    // use the function's automatic variables.
    static bool s_deleted = false;
    struct Watched : WTL::CBalloonHelp {
        ~Watched() override { s_deleted = true; }
    };
    // On the heap and never deleted here: 0x5E38 contains kDeleteThisOnClose (0x1000), so the
    // balloon deletes itself, and the pointer must not be used after the deactivation below.
    auto* balloon = new Watched;
    TPoint anchor(work.left + 300, work.top + 300);
    ASSERT_EQ(balloon->Create(other, u"Gone", u"", &anchor, 0x5E38), 1);
    HWND handle = balloon->GetHandle();
    // Activation is sent first to show that only the FALSE form of the message closes the balloon.
    SendMessage(handle, WM_ACTIVATEAPP, TRUE, 0);
    Pump();
    EXPECT_TRUE(::IsWindow(handle));
    SendMessage(handle, WM_ACTIVATEAPP, FALSE, 0);
    Pump();
    // With the queue pumped and one idle step run, a deletion left to either of them has taken
    // place before the flag is checked.
    GetApplicationObject()->IdleAction(0);
    EXPECT_FALSE(::IsWindow(handle));
    EXPECT_TRUE(s_deleted);
    // Its hooks went with it: a key now reaches nothing that is gone.
    SimulateKey(other, 'B');
    Pump();
}

TEST_F(BalloonHelpTest, ADeadParentMakesNoBalloon)
{
    Other gone;
    ASSERT_TRUE(gone.Create());
    // Taken before Destroy, so that Create gets a handle that was once valid and now names no
    // window.
    HWND dead = gone.GetHandle();
    gone.Destroy();
    Pump();
    WTL::CBalloonHelp balloon;
    TPoint anchor(200, 200);
    EXPECT_EQ(balloon.Create(dead, u"Title", u"Message", &anchor, kPlain), 0);
    // A failed Create leaves no window handle behind in the object.
    EXPECT_EQ(balloon.GetHandle(), nullptr);
}

TEST_F(BalloonHelpTest, TheAnchorWindowsCentreIsTheAnchorAndAnIconWidensTheHeader)
{
    WTL::CBalloonHelp balloon;
    balloon.SetAnchorWindow(other);
    TRect r = other.GetWindowRect();
    EXPECT_EQ(balloon.GetAnchor(), TPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2));
    // The null anchor keeps the centre set above. With no texts, icon or close button, this gives
    // the width to compare with.
    ASSERT_EQ(balloon.Create(other, u"", u"", nullptr, kPlain), 1);
    int plainWidth = balloon.GetWindowRect().Width();
    balloon.SetIconResource(IDI_WARNING);
    // The icon is shown 16 pixels wide, and the open balloon is laid out again at once, without
    // another Create.
    EXPECT_EQ(balloon.GetWindowRect().Width(), plainWidth + 16);
    // Called again, it retitles the same window.
    HWND handle = balloon.GetHandle();
    ASSERT_EQ(balloon.Create(other, u"Second", u"", nullptr, kPlain), 1);
    EXPECT_EQ(balloon.GetHandle(), handle);
    EXPECT_EQ(GetWindowText(handle), u"Second");
}

}  // namespace
