// Drawing on windows outside their painting, and scrolling their pixels.
#include <gtest/gtest.h>

#include "platform/ui/Application.h"
#include "platform/ui/Dc.h"
#include "platform/ui/gdi/WindowDc.h"

namespace {

constexpr COLORREF kLeft = RGB(200, 30, 30);
constexpr COLORREF kRight = RGB(30, 30, 200);

class TwoColourWindow : public TWindow {
public:
    using TWindow::TWindow;
    TRect lastPaint;

protected:
    void Paint(TDC& dc, bool, TRect& rect) override
    {
        lastPaint = rect;
        TRect client = GetClientRect();
        dc.FillRect(TRect(0, 0, client.Width() / 2, client.Height()), TColor(kLeft));
        dc.FillRect(TRect(client.Width() / 2, 0, client.Width(), client.Height()), TColor(kRight));
    }
};

void Pump() { GetApplicationObject()->PumpWaitingMessages(); }

TEST(WindowDcTest, InvertingFrameOnAClientDcShowsAndIsDrawnAway)
{
    TwoColourWindow window(static_cast<TWindow*>(nullptr), u"frame");
    ASSERT_TRUE(window.Create());
    window.MoveWindow(TRect(0, 0, 120, 80));
    window.Show(SW_SHOW);
    Pump();
    WindowImage before;
    ASSERT_TRUE(GrabWindow(window, before));
    TRect client = MapWindowRect(window, window);

    auto drawFrame = [&] {
        TClientDC dc(window);
        dc.SetROP2(R2_NOT);
        dc.SelectObject(TPen(TColor::Black, 2));
        dc.SelectStockObject(NULL_BRUSH);
        dc.Rectangle(10, 10, 100, 50);
    };
    drawFrame();
    Pump();
    WindowImage shown;
    ASSERT_TRUE(GrabWindow(window, shown));
    EXPECT_EQ(shown.At(client.left + 10, client.top + 10), (~kLeft) & 0xFFFFFF);
    EXPECT_EQ(shown.At(client.left + 99, client.top + 30), (~kRight) & 0xFFFFFF);
    EXPECT_EQ(shown.At(client.left + 30, client.top + 30), kLeft);  // inside: untouched

    drawFrame();
    Pump();
    WindowImage after;
    ASSERT_TRUE(GrabWindow(window, after));
    EXPECT_EQ(after.pixels, before.pixels);
}

TEST(WindowDcTest, ScrollingReportsTheUncoveredPart)
{
    TwoColourWindow window(static_cast<TWindow*>(nullptr), u"scroll");
    ASSERT_TRUE(window.Create());
    window.MoveWindow(TRect(0, 0, 100, 50));
    window.Show(SW_SHOW);
    Pump();
    TRect client = window.GetClientRect();

    TRegion update;
    RECT box;
    EXPECT_EQ(ScrollWindowEx(window, -10, 0, nullptr, nullptr, &update, &box, SW_INVALIDATE), SIMPLEREGION);
    EXPECT_EQ(TRect(box), TRect(client.right - 10, 0, client.right, client.bottom));
    EXPECT_EQ(update.Rects().size(), 1u);

    EXPECT_EQ(ScrollWindowEx(window, 5, 5, nullptr, nullptr, &update, &box, SW_INVALIDATE), COMPLEXREGION);
    EXPECT_EQ(TRect(box), client);
    EXPECT_TRUE(update.Contains(TPoint(2, 20)));
    EXPECT_TRUE(update.Contains(TPoint(50, 2)));
    EXPECT_FALSE(update.Contains(TPoint(50, 20)));

    const RECT part{0, 0, 40, 20};
    EXPECT_EQ(ScrollWindowEx(window, 0, 0, &part, nullptr, &update, &box, 0), NULLREGION);
    EXPECT_EQ(ScrollWindowEx(nullptr, 1, 0, nullptr, nullptr, nullptr, nullptr, 0), ERROR);
    Pump();
}

}  // namespace
