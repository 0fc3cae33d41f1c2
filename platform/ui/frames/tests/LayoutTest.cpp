/*
 * Checks where windows end up when constraints place them: plain layout windows first, then the
 * decorated frame, the floating frame and the splash window built on the same rules. The tests set
 * metrics, create or resize the parent and compare rectangles in the parent's coordinates. Panes
 * painted in one plain colour let a grabbed picture show which window covers a given pixel. The
 * expected numbers follow from the sizes that the fixture sets, 400 by 40 for the layout window.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/ui/Application.h"
#include "platform/ui/Dc.h"
#include "platform/ui/frames/DecoratedFrame.h"
#include "platform/ui/frames/FloatingFrame.h"
#include "platform/ui/frames/SplashWindow.h"

namespace {

void PumpLayout() { GetApplicationObject()->PumpWaitingMessages(); }

class Pane : public TWindow {
public:
    explicit Pane(TWindow* parent, int w = 10, int h = 10, COLORREF colour = RGB(255, 255, 255))
        : TWindow(parent), colour(colour)
    {
        Attr.Style = WS_CHILD | WS_VISIBLE;
        Attr.W = w;
        Attr.H = h;
    }
    COLORREF colour;

protected:
    void Paint(TDC& dc, bool, TRect&) override { dc.FillRect(GetClientRect(), colour); }
};

// Gives the child's rectangle in the parent's coordinates, so the expected values do not depend on
// where the windows stand on the screen.
TRect RectIn(const TWindow& child, const TWindow& parent) { return MapWindowRect(child, parent); }

struct LayoutTest : testing::Test {
    TWindow host{static_cast<TWindow*>(nullptr)};
    TLayoutWindow layout{&host, u"Layout"};
    // The label gets no metrics in SetUp, so it keeps its 30 by 12 at the origin and serves as a
    // fixed start for the chain label, spin, edit.
    Pane label{&layout, 30, 12};
    Pane spin{&layout};
    Pane edit{&layout};
    Pane reading{&layout};

    void SetUp() override
    {
        host.Attr.W = 600;
        host.Attr.H = 200;
        host.Attr.Style |= WS_VISIBLE;
        layout.Attr.Style = WS_CHILD | WS_VISIBLE;
        layout.Attr.W = 400;
        layout.Attr.H = 40;
        // The top pane's rules: a label at the left, a spin right of it, an edit that
        // runs to the reading, and a reading centred vertically at the right.
        TLayoutMetrics spinMetrics;
        // The spin's left edge is the label's right edge plus the gap: 30 + 4 = 34.
        spinMetrics.X.RightOf(&label, 4);
        spinMetrics.Y.Set(lmTop, lmSameAs, lmParent, lmTop, 3);
        spinMetrics.Width.Absolute(lmWidth, 30);
        // The height is given through the bottom edge, 3 above the parent's, so the spin grows
        // with the parent: 40 - 3 = 37.
        spinMetrics.Height.Set(lmBottom, lmSameAs, lmParent, lmBottom, -3);
        layout.SetChildLayoutMetrics(spin, spinMetrics);

        TLayoutMetrics readingMetrics;
        // Both side edges hang on the parent's right edge, so the reading keeps its width of 105
        // and moves as the parent widens: 400 - 107 = 293 and 400 - 2 = 398.
        readingMetrics.X.Set(lmLeft, lmSameAs, lmParent, lmRight, -107);
        readingMetrics.Width.Set(lmRight, lmSameAs, lmParent, lmRight, -2);
        readingMetrics.Y.Set(lmCenter, lmSameAs, lmParent, lmCenter);
        readingMetrics.Height.Absolute(lmHeight, 16);
        layout.SetChildLayoutMetrics(reading, readingMetrics);

        TLayoutMetrics editMetrics;  // set before the reading it depends on would be placed
        editMetrics.X.RightOf(&spin, 12);
        // This fixes the edit's right edge, not its width as such. It ends 10 before the reading,
        // at 293 - 10 = 283, and takes up whatever room a wider parent gives.
        editMetrics.Width.LeftOf(&reading, 10);
        editMetrics.Y.SameAs(&spin, lmTop);
        editMetrics.Height.SameAs(&spin, lmHeight);
        layout.SetChildLayoutMetrics(edit, editMetrics);
        ASSERT_TRUE(host.Create());
        ASSERT_TRUE(layout.GetHandle());
    }
};

TEST_F(LayoutTest, ChildrenArePlacedByTheirConstraintsAndFollowTheParentsSize)
{
    EXPECT_EQ(RectIn(spin, layout), TRect(34, 3, 64, 37));
    // The parent's centre is at 20, so a height of 16 runs from 12 to 28.
    EXPECT_EQ(RectIn(reading, layout), TRect(293, 12, 398, 28));
    EXPECT_EQ(RectIn(edit, layout), TRect(76, 3, 283, 37));
    EXPECT_EQ(RectIn(label, layout), TRect(0, 0, 30, 12));  // no metrics: left alone

    // The parent is now 100 wider and 20 higher. The spin only gets taller, the reading moves by
    // 100 and its centre goes to 30, and the edit's right edge goes to 393 - 10 = 383.
    layout.SetWindowPos(nullptr, 0, 0, 500, 60, SWP_NOMOVE | SWP_NOZORDER);
    EXPECT_EQ(RectIn(spin, layout), TRect(34, 3, 64, 57));
    EXPECT_EQ(RectIn(reading, layout), TRect(393, 22, 498, 38));
    EXPECT_EQ(RectIn(edit, layout), TRect(76, 3, 383, 57));
}

TEST_F(LayoutTest, PercentagesAndCentresAndACycleThatKeepsWhatItCannotResolve)
{
    TLayoutMetrics half;
    // Half of the parent's 400 puts the left edge at 200, and a quarter of it makes the width 100,
    // so the right edge is at 300. AsIs leaves the vertical place from 0 to 12 alone.
    half.X.Set(lmLeft, lmPercentOf, lmParent, lmRight, 50);
    half.Width.PercentOf(lmParent, lmWidth, 25);
    half.Y.AsIs(lmTop);
    half.Height.AsIs(lmHeight);
    layout.SetChildLayoutMetrics(label, half);
    // The spin and the edit now lean on each other.
    TLayoutMetrics spinOnEdit;
    // The spin's right edge now needs the edit's left edge, which SetUp made depend on the spin's
    // right edge, so neither can be worked out first.
    spinOnEdit.X.Set(lmRight, lmLeftOf, &edit, lmLeft, 5);
    spinOnEdit.Width.Absolute(lmWidth, 30);
    layout.SetChildLayoutMetrics(spin, spinOnEdit);
    layout.Layout();
    EXPECT_EQ(RectIn(label, layout), TRect(200, 0, 300, 12));
    // The reading depends on the parent alone, so the cycle between the other two must not move
    // it.
    EXPECT_EQ(RectIn(reading, layout), TRect(293, 12, 398, 28));
    // Placed, if not sensibly: nothing hangs and nothing breaks.
    EXPECT_TRUE(spin.GetHandle());
    // The metrics are still stored although they could not be resolved. Removing them works once;
    // the second call finds none and says so.
    EXPECT_TRUE(layout.GetChildLayoutMetrics(spin, spinOnEdit));
    EXPECT_TRUE(layout.RemoveChildLayoutMetrics(spin));
    EXPECT_FALSE(layout.RemoveChildLayoutMetrics(spin));
}

TEST_F(LayoutTest, AWindowMayLeanOnItsOwnSizeAndOneThatWentIsPassedOver)
{
    // A page 15 from the top and bottom, half as wide as it is high.
    TLayoutMetrics page;
    page.X.Set(lmLeft, lmSameAs, lmParent, lmLeft, 15);
    page.Y.Set(lmTop, lmSameAs, lmParent, lmTop, 15);
    page.Height.Set(lmBottom, lmSameAs, lmParent, lmBottom, -15);
    // The width depends on the window's own height, so the vertical edges have to be solved first.
    // A parent 130 high gives 130 - 30 = 100 and a width of 50; one 190 high gives 160 and 80.
    page.Width.PercentOf(&label, lmHeight, 50);
    layout.SetChildLayoutMetrics(label, page);
    layout.SetWindowPos(nullptr, 0, 0, 400, 130, SWP_NOMOVE | SWP_NOZORDER);
    EXPECT_EQ(RectIn(label, layout), TRect(15, 15, 15 + 50, 115));
    layout.SetWindowPos(nullptr, 0, 0, 400, 190, SWP_NOMOVE | SWP_NOZORDER);
    EXPECT_EQ(RectIn(label, layout), TRect(15, 15, 15 + 80, 175));

    // A sibling that others lean on goes: they keep their edges, and nothing reads it.
    auto* gone = new Pane(&layout, 20, 20);
    ASSERT_TRUE(gone->Create());
    TLayoutMetrics rightOfGone;
    rightOfGone.X.RightOf(gone, 4);
    // These metrics replace the ones from SetUp, so the reading no longer follows the parent's
    // right edge.
    layout.SetChildLayoutMetrics(reading, rightOfGone);
    TLayoutMetrics goneMetrics;
    goneMetrics.X.Absolute(lmLeft, 200);
    layout.SetChildLayoutMetrics(*gone, goneMetrics);
    layout.Layout();
    // The sibling starts at 200 and is 20 wide, so the reading begins at 220 + 4 = 224, although
    // its metrics were set before the sibling had any.
    EXPECT_EQ(RectIn(reading, layout).left, 224);
    delete gone;
    // The new width forces another layout, which meets a constraint on a window that no longer
    // exists. The edge has to stay at 224.
    layout.SetWindowPos(nullptr, 0, 0, 420, 190, SWP_NOMOVE | SWP_NOZORDER);
    EXPECT_EQ(RectIn(reading, layout).left, 224);
}

TEST(DecoratedFrameTest, DecorationsTakeTheEdgesAndTheClientTheRest)
{
    Pane client(nullptr, 10, 10, RGB(0, 0, 255));
    TDecoratedFrame frame(nullptr, u"Decorated", &client);
    Pane toolbar(nullptr, 10, 30, RGB(255, 0, 0));
    Pane status(nullptr, 10, 20, RGB(0, 255, 0));
    Pane side(nullptr, 40, 10, RGB(255, 255, 0));
    // The panes are made without a parent; inserting them gives each its edge of the frame.
    frame.Insert(toolbar, TDecoratedFrame::Top);
    frame.Insert(status, TDecoratedFrame::Bottom);
    frame.Insert(side, TDecoratedFrame::Left);
    frame.Attr.W = 300;
    frame.Attr.H = 240;
    frame.Attr.Style |= WS_VISIBLE;
    ASSERT_TRUE(frame.Create());
    TRect area = frame.GetClientRect();
    POINT origin{0, 0};
    // Window rectangles come in screen coordinates, so the client area's origin is taken off to
    // compare them with the client rectangle.
    ClientToScreen(frame, &origin);
    auto inClient = [&](const TWindow& w) {
        TRect r = w.GetWindowRect();
        return r.Offset(-origin.x, -origin.y);
    };
    EXPECT_EQ(inClient(toolbar), TRect(0, 0, area.right, 30));
    EXPECT_EQ(inClient(status), TRect(0, area.bottom - 20, area.right, area.bottom));
    // The side pane runs between the bars, from 30 down to 20 above the bottom, and the client
    // starts where the pane's width of 40 ends.
    EXPECT_EQ(inClient(side), TRect(0, 30, 40, area.bottom - 20));
    EXPECT_EQ(inClient(client), TRect(40, 30, area.right, area.bottom - 20));

    // The tool bar grows: its metrics take the new height and the frame lays out again.
    TLayoutMetrics m;
    // Reads the metrics that Insert gave the tool bar, so that only the height changes and its
    // other constraints stay.
    ASSERT_TRUE(frame.GetChildLayoutMetrics(toolbar, m));
    m.Height.Absolute(lmHeight, 50);
    frame.SetChildLayoutMetrics(toolbar, m);
    frame.Layout();
    EXPECT_EQ(inClient(client), TRect(40, 50, area.right, area.bottom - 20));

    WindowImage picture;
    ASSERT_TRUE(GrabWindow(frame, picture));
    TRect c = MapWindowRect(client, frame);
    // A point 5 pixels inside each window tells by its colour that the window is really painted
    // there, not just placed there.
    EXPECT_EQ(picture.At(c.left + 5, c.top + 5), RGB(0, 0, 255));
    TRect t = MapWindowRect(toolbar, frame);
    EXPECT_EQ(picture.At(t.left + 5, t.top + 5), RGB(255, 0, 0));
}

TEST(FloatingFrameTest, ATinyCaptionOverTheClientAndTheFrameFollowsItsClient)
{
    TWindow owner(static_cast<TWindow*>(nullptr));
    owner.Attr.Style |= WS_VISIBLE;
    ASSERT_TRUE(owner.Create());
    Pane client(nullptr, 120, 80, RGB(0, 128, 255));
    // The frame is given no size of its own: it shrinks to the client, and the caption's height is
    // a percentage of the system's.
    TFloatingFrame floating(&owner, u"Keys", &client, true, TTinyCaption::kDefaultHeightPercent);
    ASSERT_TRUE(floating.Create());
    EXPECT_EQ(floating.GetClientRect().Size(), TSize(120, 80));
    TRect caption = floating.GetCaptionRect();
    EXPECT_EQ(caption.Height(), GetSystemMetrics(SM_CYCAPTION) * 58 / 100);
    // Two pixels come on top of the client and the caption. With a system caption of 20, for
    // instance, the band is 1160 / 100 = 11 high and the window 80 + 11 + 2 = 93.
    EXPECT_EQ(floating.GetWindowRect().Height(), 80 + caption.Height() + 2);

    WindowImage picture;
    ASSERT_TRUE(GrabWindow(floating, picture));
    COLORREF band = picture.At(caption.left + 1, caption.top + 1);
    // Either colour will do, since whether the window is active depends on the desktop that the
    // test runs on.
    EXPECT_TRUE(band == GetSysColor(COLOR_ACTIVECAPTION) || band == GetSysColor(COLOR_INACTIVECAPTION));
    TRect c = MapWindowRect(client, floating);
    EXPECT_EQ(picture.At(c.left + 60, c.top + 40), RGB(0, 128, 255));

    client.SetWindowPos(nullptr, 0, 0, 90, 50, SWP_NOMOVE | SWP_NOZORDER);
    PumpLayout();
    EXPECT_EQ(floating.GetClientRect().Size(), TSize(90, 50));
    SendMessage(floating, WM_CLOSE, 0, 0);
    // Closing ends the window but not the object, which lives on the stack, so the handle can
    // still be asked for.
    EXPECT_FALSE(floating.GetHandle());
}

TEST(SplashWindowTest, ThePictureTextAndGaugeShowAndATimeoutEndsTheWindow)
{
    const COLORREF red = RGB(220, 20, 20);
    TDib picture(40, 30, std::vector<COLORREF>(40 * 30, red));
    // The sizes of 0 would by themselves choose the picture's size; ShrinkToFit asks for the same.
    TSplashWindow splash(picture, 0, 0, TSplashWindow::ShrinkToFit | TSplashWindow::MakeStatic | TSplashWindow::MakeGauge,
                         1500, u"Loading");
    ASSERT_TRUE(splash.Create());
    splash.SetText(u"Configuring");
    // This comes after Create because the gauge ignores values until it has a window.
    splash.SetPercentDone(50);
    EXPECT_EQ(splash.GetStatic()->GetText(), u"Configuring");
    EXPECT_EQ(splash.GetGauge()->GetValue(), 50);
    EXPECT_EQ(splash.GetClientRect().Width(), 40);
    WindowImage image;
    ASSERT_TRUE(GrabWindow(splash, image));
    EXPECT_EQ(image.At(20, 15), red);
    TRect text = MapWindowRect(*splash.GetStatic(), splash);
    // The picture is 30 high, so the text must start at 30 or lower and the gauge below the text's
    // top.
    EXPECT_GE(text.top, 30);
    EXPECT_GT(MapWindowRect(*splash.GetGauge(), splash).top, text.top);

    // The timer's tick (its period is the timeout) ends the window.
    SendMessage(splash, WM_TIMER, TSplashWindow::kTimerId, 0);
    EXPECT_FALSE(splash.GetHandle());
}

}  // namespace
