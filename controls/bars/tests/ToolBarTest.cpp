// The library's toolbar and the size grip, driven as a user and the idle loop drive them.
#include "controls/bars/ToolBar.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/ui/Application.h"
#include "platform/ui/UiTesting.h"

namespace {

void PumpToolBar() { GetApplicationObject()->PumpWaitingMessages(); }

class ToolBarHost : public TWindow {
public:
    ToolBarHost() : TWindow(static_cast<TWindow*>(nullptr), u"host")
    {
        // Visible from creation, because a child counts as visible only while its parent is, and
        // the bar's idle updates depend on that.
        Attr.Style = WS_OVERLAPPEDWINDOW | WS_VISIBLE;
        Attr.X = 40, Attr.Y = 40, Attr.W = 400, Attr.H = 240;
    }
    std::vector<UINT> clicked;
    LRESULT EvCommand(UINT id, HWND control, UINT code) override
    {
        // Toolbar clicks arrive with the control's handle and the code BN_CLICKED; other commands
        // are not recorded.
        if (control && code == BN_CLICKED)
            clicked.push_back(id);
        return 0;
    }
};

class CountingToolBar : public Kel::ToolBar {
public:
    explicit CountingToolBar(TWindow* parent) : TWindow(parent, nullptr), ToolBar(parent, 170, 0, 0, 300, 26) {}
    int updates = 0;
    void UpdateButtons() override { ++updates; }
};

TBBUTTON Button(int command, BYTE style = BTNS_BUTTON, const char16_t* text = nullptr)
{
    TBBUTTON b;
    b.iBitmap = 0;
    b.idCommand = command;
    b.fsState = TBSTATE_ENABLED;
    b.fsStyle = style;
    // Only the pointer is stored, so the text has to live until the button has been added. String
    // literals do.
    b.iString = reinterpret_cast<intptr_t>(text);
    return b;
}

TEST(ToolBarTest, ButtonsAreRefusedBeforeTheWindowAndReadByThisBuildsStructureAfter)
{
    ToolBarHost host;
    CountingToolBar bar(&host);
    // The bar object exists here but its window does not, since it is created along with the host.
    EXPECT_FALSE(bar.AddButton(Button(101)));
    ASSERT_TRUE(host.Create());
    EXPECT_TRUE(bar.AddButton(Button(101)));
    EXPECT_TRUE(bar.AddButton(Button(102, BTNS_CHECK, u"Record")));
    EXPECT_EQ(bar.SendMessage(TB_BUTTONCOUNT), 2);
    TBBUTTON read;
    // The index counts from 0, so 1 reads the second button. Getting 102 back shows that the
    // control and this code agree on the structure's layout.
    ASSERT_TRUE(bar.SendMessage(TB_GETBUTTON, 1, reinterpret_cast<LPARAM>(&read)));
    EXPECT_EQ(read.idCommand, 102);
    // The fixed styles of the library's toolbars.
    EXPECT_EQ(DWORD(GetWindowLong(bar, GWL_STYLE)) & 0x994Cu, 0x994Cu);
    EXPECT_EQ(DWORD(bar.SendMessage(TB_GETEXTENDEDSTYLE)) & 0x98u, 0x98u);
    // A control told another structure size reads no buttons.
    bar.SendMessage(TB_BUTTONSTRUCTSIZE, 20);
    // TBBUTTON has 20 bytes in a 32-bit build and 32 in a 64-bit one. The first must accept the
    // button and the second refuse it, and this one comparison covers both.
    EXPECT_EQ(sizeof(TBBUTTON) == 20, bar.AddButton(Button(103)));
}

TEST(ToolBarTest, ClicksCommandTheParentAndTickCheckButtons)
{
    ToolBarHost host;
    CountingToolBar bar(&host);
    ASSERT_TRUE(host.Create());
    bar.AddButton(Button(101));
    bar.AddButton(Button(102, BTNS_CHECK));
    TBBUTTON disabled = Button(103);
    // Without TBSTATE_ENABLED the button ignores the mouse, which is why 103 is missing from the
    // expected clicks.
    disabled.fsState = 0;
    bar.AddButton(disabled);
    for (int index : {0, 1, 2}) {
        RECT r;
        // The rectangle is asked for by button index, whereas the checked state below is asked for
        // by command id.
        ASSERT_TRUE(bar.SendMessage(TB_GETITEMRECT, WPARAM(index), reinterpret_cast<LPARAM>(&r)));
        TPoint centre((r.left + r.right) / 2, (r.top + r.bottom) / 2);
        SimulateMouse(bar, WM_LBUTTONDOWN, centre, MK_LBUTTON);
        SimulateMouse(bar, WM_LBUTTONUP, centre);
        PumpToolBar();
    }
    EXPECT_EQ(host.clicked, (std::vector<UINT>{101, 102}));
    // A check button stays down after its click, and a plain button comes up again.
    EXPECT_TRUE(bar.SendMessage(TB_ISBUTTONCHECKED, 102));
    EXPECT_FALSE(bar.SendMessage(TB_ISBUTTONCHECKED, 101));
}

TEST(ToolBarTest, OnlyAVisibleToolBarUpdatesItsButtonsOnTheFirstIdlePass)
{
    ToolBarHost host;
    CountingToolBar bar(&host);
    ASSERT_TRUE(host.Create());
    PumpToolBar();
    // The host passes idle time on to its children, so the bar is reached without being called
    // directly.
    host.IdleAction(0);
    EXPECT_EQ(bar.updates, 1);
    host.IdleAction(1);
    EXPECT_EQ(bar.updates, 1);
    // Answering false only declines further idle time: the buttons were still refreshed, which
    // brings the count to 2.
    EXPECT_FALSE(bar.IdleAction(0));  // wants no more idle time
    EXPECT_EQ(bar.updates, 2);
    bar.Show(SW_HIDE);
    host.IdleAction(0);
    EXPECT_EQ(bar.updates, 2);
}

TEST(SizeGripTest, TheGripShowsAndSizesFromTheCornerUnlessMaximized)
{
    ToolBarHost host;
    ASSERT_TRUE(host.Create());
    PumpToolBar();
    // Needs the host's existing handle. As the later local it is also destroyed before the host.
    TGetAGrip grip(host);
    // The host was painted before the grip was attached, so it has to paint again for the grip to
    // appear.
    host.Invalidate();
    PumpToolBar();
    TRect client = host.GetClientRect();
    int side = GetSystemMetrics(SM_CXHSCROLL);
    auto gripPixels = [&] {
        WindowImage image;
        EXPECT_TRUE(GrabWindow(host, image));
        // Serves as the offset of the client area within the grabbed image, since client
        // coordinates are added to it below.
        TRect at = MapWindowRect(host, host);
        int differing = 0;
        // A pixel near the client's top-left corner is the reference for plain background; the
        // corner square is compared with it.
        COLORREF face = image.At(at.left + 2, at.top + 2);
        for (int y = client.bottom - side; y < client.bottom; ++y)
            for (int x = client.right - side; x < client.right; ++x)
                differing += image.At(at.left + x, at.top + y) != face;
        return differing;
    };
    EXPECT_GT(gripPixels(), 0);
    TRect window = host.GetWindowRect();
    // Two pixels inside the window's lower-right corner, in screen coordinates, as the hit-test
    // message carries them.
    EXPECT_EQ(host.SendMessage(WM_NCHITTEST, 0, MAKELPARAM(WORD(window.right - 2), WORD(window.bottom - 2))),
              HTBOTTOMRIGHT);
    EXPECT_NE(host.SendMessage(WM_NCHITTEST, 0, MAKELPARAM(WORD(window.left + 5), WORD(window.bottom - 2))),
              HTBOTTOMRIGHT);
    // Messages the grip does not answer still reach the window.
    host.SetCaption(u"renamed");
    EXPECT_EQ(host.GetCaption(), u"renamed");

    host.Show(SW_SHOWMAXIMIZED);
    PumpToolBar();
    if (!host.IsZoomed())
        GTEST_SKIP() << "this desktop does not maximize windows";
    // Both rectangles are read again after maximizing. The lambda captured client by reference, so
    // it searches the new corner.
    window = host.GetWindowRect();
    client = host.GetClientRect();
    EXPECT_NE(host.SendMessage(WM_NCHITTEST, 0, MAKELPARAM(WORD(window.right - 2), WORD(window.bottom - 2))),
              HTBOTTOMRIGHT);
    host.Invalidate();
    PumpToolBar();
    EXPECT_EQ(gripPixels(), 0);
}

}  // namespace
