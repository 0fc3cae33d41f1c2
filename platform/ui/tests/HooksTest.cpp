// Thread hooks see the program's keys and mouse messages; frameless pop-ups take a shape.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/Application.h"
#include "platform/ui/Hooks.h"
#include "platform/ui/UiTesting.h"
#include "platform/ui/WindowShape.h"
#include "platform/ui/controls/Controls.h"

namespace {

// Runs the handlers for whatever input or posts are already queued. Checks on a window's own
// counters need this call first.
void Pump() { GetApplicationObject()->PumpWaitingMessages(); }

class Plain : public TWindow {
public:
    // The cast selects the constructor that takes a parent window; null makes a top-level window.
    Plain() : TWindow(static_cast<TWindow*>(nullptr)) { Attr.Style |= WS_VISIBLE; }
    int clicks = 0;
    void EvLButtonDown(UINT, const TPoint&) { ++clicks; }
    DECLARE_RESPONSE_TABLE(Plain);
};
DEFINE_RESPONSE_TABLE1(Plain, TWindow)
    EV_WM_LBUTTONDOWN,
END_RESPONSE_TABLE;

struct Recorded {
    WPARAM wParam;
    LPARAM lParam;
    HWND hwnd;
};

TEST(HooksTest, KeysReachTheHookOnceEachWayAndFromControlsToo)
{
    Plain window;
    ASSERT_TRUE(window.Create());
    TEdit edit(&window, 7, u"", 5, 5, 100, 20, 0);
    ASSERT_TRUE(edit.Create());
    std::vector<Recorded> seen;
    // The hook holds seen by reference, so it has to be unhooked before the vector goes out of
    // scope.
    HHOOK hook = SetWindowsHookEx(WH_KEYBOARD, [&](int code, WPARAM w, LPARAM l) -> LRESULT {
        seen.push_back({w, l, nullptr});
        return CallNextHookEx(nullptr, code, w, l);
    });
    ASSERT_NE(hook, nullptr);
    ASSERT_TRUE(SimulateKey(window, 'A'));
    ASSERT_TRUE(SimulateKey(edit, VK_DOWN));
    Pump();
    // Two simulated keys give a press and a release each, so four calls: 'A' in entries 0 and 1,
    // VK_DOWN in 2 and 3.
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].wParam, WPARAM('A'));
    EXPECT_EQ(seen[0].lParam & (LPARAM(1) << 31), 0);  // pressed
    EXPECT_NE(seen[1].lParam & (LPARAM(1) << 31), 0);  // released
    EXPECT_EQ(seen[2].wParam, WPARAM(VK_DOWN));
    EXPECT_TRUE(UnhookWindowsHookEx(hook));
    // The first call used the handle up, so a second one reports failure.
    EXPECT_FALSE(UnhookWindowsHookEx(hook));
    SimulateKey(window, 'B');
    EXPECT_EQ(seen.size(), 4u);
}

TEST(HooksTest, MouseHooksChainNewestFirstAndCanKeepTheMessage)
{
    Plain window;
    ASSERT_TRUE(window.Create());
    std::vector<std::string> order;
    MOUSEHOOKSTRUCT last;
    HHOOK older = SetWindowsHookEx(WH_MOUSE, [&](int, WPARAM w, LPARAM l) -> LRESULT {
        order.push_back("older " + std::to_string(w));
        // Copied out because lParam is only a pointer to a structure owned by the caller of the
        // hook.
        last = *reinterpret_cast<MOUSEHOOKSTRUCT*>(l);
        // This hook does not call the next one, so the chain ends here; its zero lets the message
        // go on to the window.
        return 0;
    });
    bool keep = false;
    HHOOK newer = nullptr;
    // The lambda passes its own handle on, which is known only after this call returns. That is
    // why newer is declared first and captured by reference.
    newer = SetWindowsHookEx(WH_MOUSE, [&](int code, WPARAM w, LPARAM l) -> LRESULT {
        order.push_back("newer");
        LRESULT next = CallNextHookEx(newer, code, w, l);
        // A nonzero result takes the message away from the window, even though the older hook has
        // already seen it.
        return keep ? 1 : next;
    });
    SimulateMouse(window, WM_LBUTTONDOWN, TPoint(10, 12), MK_LBUTTON);
    Pump();
    // 513 is WM_LBUTTONDOWN. The newer hook logs before it calls on, so it stands first.
    EXPECT_EQ(order, (std::vector<std::string>{"newer", "older 513"}));
    EXPECT_EQ(last.hwnd, window.GetHandle());
    TPoint expected(10, 12);
    // The hook reports the pointer in screen coordinates, so the client point has to be converted
    // before comparing.
    ClientToScreen(window, &expected);
    EXPECT_EQ(TPoint(last.pt), expected);
    EXPECT_EQ(window.clicks, 1);

    keep = true;
    SimulateMouse(window, WM_LBUTTONUP, TPoint(10, 12));
    SimulateMouse(window, WM_LBUTTONDOWN, TPoint(11, 12), MK_LBUTTON);
    Pump();
    EXPECT_EQ(window.clicks, 1);  // kept from the window
    UnhookWindowsHookEx(newer);
    UnhookWindowsHookEx(older);
    EXPECT_EQ(SetWindowsHookEx(12, [](int, WPARAM, LPARAM) -> LRESULT { return 0; }), nullptr);
}

TEST(WindowShapeTest, ARegionIsKeptAndCleared)
{
    Plain window;
    // Assigning replaces the WS_VISIBLE that the constructor added, and must come before Create to
    // take effect.
    window.Attr.Style = WS_POPUP;
    ASSERT_TRUE(window.Create());
    TRegion shape = TRegion::RoundRect(TRect(0, 0, 60, 40), 24, 24);
    ASSERT_TRUE(SetWindowRgn(window, &shape, TRUE));
    TRegion read;
    // Rounded corners make the region more than one rectangle, hence COMPLEXREGION.
    EXPECT_EQ(GetWindowRgn(window, read), COMPLEXREGION);
    EXPECT_TRUE(read == shape);
    // A null region takes the shape off again, and reading then reports NULLREGION.
    SetWindowRgn(window, nullptr, TRUE);
    EXPECT_EQ(GetWindowRgn(window, read), NULLREGION);
    EXPECT_FALSE(SetWindowRgn(nullptr, &shape, TRUE));
}

TEST(WindowTimerTest, ThePeriodOfARunningTimerReadsBack)
{
    Plain window;
    ASSERT_TRUE(window.Create());
    window.SetTimer(3, 250);
    EXPECT_EQ(GetTimerPeriod(window, 3), 250u);
    window.KillTimer(3);
    // Zero stands for a timer that is not running.
    EXPECT_EQ(GetTimerPeriod(window, 3), 0u);
}

}  // namespace
