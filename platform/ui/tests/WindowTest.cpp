/*
 * Exercises the window layer through its free functions and through TWindow's methods: message
 * delivery, handles, placement, coordinates, timers, lookup, the wait cursor and background
 * erasing. Sent messages act before the call returns, while posted messages and timers need
 * PumpWindow before a test can see their effect. RecordingWindow keeps the messages and timer ids
 * it gets, and StripWindow keeps how it was asked to paint. Positions that matter on the screen
 * are offsets from the work area, so they do not depend on where that area begins.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/ui/Application.h"
#include "platform/ui/Cursor.h"
#include "platform/ui/Dc.h"
#include "platform/ui/Window.h"

namespace {

// A window that records the messages it gets.
class RecordingWindow : public TWindow {
public:
    using TWindow::TWindow;
    struct Message {
        UINT msg;
        WPARAM w;
        LPARAM l;
    };
    std::vector<Message> got;
    std::vector<UINT> timers;

    // Messages from WM_USER up are recorded and answered here with w + 1, so 41 comes back as 42.
    // Lower ones, WM_TIMER among them, must go on to the base class, or EvTimer would not be
    // reached.
    LRESULT WindowProc(UINT msg, WPARAM w, LPARAM l) override
    {
        if (msg >= WM_USER) {
            got.push_back({msg, w, l});
            return LRESULT(w + 1);
        }
        return TWindow::WindowProc(msg, w, l);
    }

protected:
    void EvTimer(UINT id) override { timers.push_back(id); }
};

void PumpWindow() { GetApplicationObject()->PumpWaitingMessages(); }

TEST(WindowTest, SendIsSynchronousAndPostWaitsForThePump)
{
    RecordingWindow window(static_cast<TWindow*>(nullptr), u"w");
    ASSERT_TRUE(window.Create());
    EXPECT_EQ(SendMessage(window, WM_USER + 5, 41, 0), 42);
    ASSERT_EQ(window.got.size(), 1u);

    EXPECT_TRUE(PostMessage(window, WM_USER + 1, 7, 9));
    // Still one message: the posted one waits in the queue until the pump runs.
    EXPECT_EQ(window.got.size(), 1u);
    PumpWindow();
    ASSERT_EQ(window.got.size(), 2u);
    EXPECT_EQ(window.got[1].msg, WM_USER + 1);
    EXPECT_EQ(window.got[1].l, 9);
}

TEST(WindowTest, PostFromAnotherThreadArrivesOnTheUserInterfaceThread)
{
    RecordingWindow window(static_cast<TWindow*>(nullptr), u"w");
    ASSERT_TRUE(window.Create());
    // The worker gets a copy of the plain handle, so it does not touch the window object from
    // another thread.
    HWND hwnd = window;
    std::thread worker([hwnd] {
        for (int i = 0; i < 10; ++i)
            PostMessage(hwnd, WM_USER + 1, WPARAM(i), 0);
    });
    // Joining before the pump makes sure that all ten messages are queued, so one pump is enough.
    worker.join();
    PumpWindow();
    ASSERT_EQ(window.got.size(), 10u);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(window.got[size_t(i)].w, WPARAM(i));  // in posting order
}

TEST(WindowTest, DestroyedHandleIsInvalidAndPostedMessagesToItAreDropped)
{
    auto window = std::make_unique<RecordingWindow>(static_cast<TWindow*>(nullptr), u"w");
    ASSERT_TRUE(window->Create());
    HWND hwnd = *window;
    EXPECT_TRUE(IsWindow(hwnd));
    // Left undelivered on purpose: the window is destroyed while this message is still queued.
    PostMessage(hwnd, WM_USER + 1, 0, 0);
    // Ends the handle but not the C++ object, whose list can therefore still be read below.
    window->Destroy();
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_EQ(window->GetHandle(), nullptr);
    EXPECT_FALSE(PostMessage(hwnd, WM_USER + 1, 0, 0));
    PumpWindow();
    EXPECT_TRUE(window->got.empty());
    // A living RecordingWindow would answer 1 + 1 = 2; a destroyed handle gives 0.
    EXPECT_EQ(SendMessage(hwnd, WM_USER, 1, 0), 0);
}

TEST(WindowTest, EnumWindowsListsTopLevelWindowsInCreationOrder)
{
    TWindow first(static_cast<TWindow*>(nullptr), u"first");
    TWindow second(static_cast<TWindow*>(nullptr), u"second");
    TWindow child(&first, u"child");
    // The style has to be set before Create, which reads it when the window is made.
    child.Attr.Style = WS_CHILD | WS_VISIBLE;
    ASSERT_TRUE(first.Create());
    ASSERT_TRUE(second.Create());
    ASSERT_TRUE(child.GetHandle());  // made with its parent

    std::vector<HWND> listed;
    EnumWindows([&](HWND h) {
        listed.push_back(h);
        return true;
    });
    // Position of a handle in the list, or the list's size when it is absent. That is how the
    // check on the child below shows that child windows are not listed.
    auto at = [&](HWND h) { return std::find(listed.begin(), listed.end(), h) - listed.begin(); };
    ASSERT_LT(at(first), ptrdiff_t(listed.size()));
    EXPECT_LT(at(first), at(second));
    EXPECT_EQ(at(child), ptrdiff_t(listed.size()));
    EXPECT_EQ(GetParent(child), HWND(first));
    EXPECT_TRUE(GetWindowLong(child, GWL_STYLE) & WS_CHILD);

    int calls = 0;
    // The callback returns false at the first window, since 1 < 1 fails. This stops the listing,
    // and the false result is passed on to the caller.
    EXPECT_FALSE(EnumWindows([&](HWND) { return ++calls < 1; }));
    EXPECT_EQ(calls, 1);
}

TEST(WindowTest, EnableShowAndPlacementStates)
{
    TWindow window(static_cast<TWindow*>(nullptr), u"w");
    ASSERT_TRUE(window.Create());
    EXPECT_FALSE(IsWindowVisible(window));
    window.Show(SW_SHOW);
    // The style bits follow the window's state, so showing and disabling can be read from
    // GWL_STYLE too.
    EXPECT_TRUE(GetWindowLong(window, GWL_STYLE) & WS_VISIBLE);

    EXPECT_FALSE(EnableWindow(window, FALSE));  // was enabled
    EXPECT_FALSE(IsWindowEnabled(window));
    EXPECT_TRUE(GetWindowLong(window, GWL_STYLE) & WS_DISABLED);
    EXPECT_TRUE(EnableWindow(window, TRUE));  // was disabled
    EXPECT_TRUE(window.IsWindowEnabled());

    TRect work = GetWorkArea();
    EXPECT_FALSE(work.IsEmpty());
    ASSERT_TRUE(SetWindowPos(window, nullptr, work.left + 10, work.top + 20, 150, 90, SWP_NOZORDER | SWP_NOACTIVATE));
    TRect r = window.GetWindowRect();
    EXPECT_EQ(r.TopLeft(), TPoint(work.left + 10, work.top + 20));
    EXPECT_EQ(r.Size(), TSize(150, 90));
    // SWP_NOMOVE makes the call ignore the two zeros, so the corner set before must remain.
    ASSERT_TRUE(SetWindowPos(window, nullptr, 0, 0, 10, 10, SWP_NOMOVE));  // size only
    EXPECT_EQ(window.GetWindowRect().TopLeft(), TPoint(work.left + 10, work.top + 20));
    window.Show(SW_HIDE);
    EXPECT_FALSE(window.IsWindowVisible());
}

// A shown child moved to another parent before either is shown keeps its own visibility,
// and a hidden one stays hidden: the ancestors' state is not the child's.
TEST(WindowTest, AChildMovedBeforeItsParentsShowKeepsItsOwnVisibility)
{
    TWindow first(static_cast<TWindow*>(nullptr), u"first");
    TWindow second(static_cast<TWindow*>(nullptr), u"second");
    // Children after their parents, so they go first: a window does not delete its children.
    TWindow shown(&first, u"shown");
    shown.Attr.Style = WS_CHILD | WS_VISIBLE;
    TWindow hidden(&first, u"hidden");
    hidden.Attr.Style = WS_CHILD | WS_VISIBLE;
    ASSERT_TRUE(first.Create());
    ASSERT_TRUE(second.Create());
    // Hides the child while its parent is not shown either. The child's own state must be
    // remembered, although nothing changes on the screen.
    hidden.Show(SW_HIDE);
    shown.SetParent(&second);
    hidden.SetParent(&second);
    second.Show(SW_SHOW);
    PumpWindow();
    EXPECT_TRUE(shown.IsWindowVisible());
    EXPECT_FALSE(hidden.IsWindowVisible());
    second.Show(SW_HIDE);
}

// A window put back where its placement says stays where and as large as it was, however
// often: the placement is the outer rectangle that GetWindowRect gives and SetWindowPos takes.
TEST(WindowTest, APlacementPutBackTenTimesDoesNotDrift)
{
    TWindow window(static_cast<TWindow*>(nullptr), u"placed");
    // An overlapped window may have a frame, so taking the client area for the outer rectangle
    // could move or resize it a little each round.
    window.Attr.Style = WS_OVERLAPPEDWINDOW;
    ASSERT_TRUE(window.Create());
    window.Show(SW_SHOWNORMAL);
    const TRect work = GetWorkArea();
    ASSERT_TRUE(SetWindowPos(window, nullptr, work.left + 30, work.top + 40, 320, 200, SWP_NOZORDER | SWP_NOACTIVATE));
    const TRect given = window.GetWindowRect();
    ASSERT_EQ(given.Size(), TSize(320, 200));
    // Maximised, the window itself is larger, but rcNormalPosition must still give the rectangle
    // it returns to. The window's own rectangle is therefore compared only in the normal state.
    for (const int show : {SW_SHOWNORMAL, SW_SHOWMAXIMIZED}) {
        ShowWindow(window, show);
        for (int round = 0; round < 10; ++round) {
            WINDOWPLACEMENT placement{};
            // The structure's size has to be filled in before the call, as the Win32 interface
            // requires.
            placement.length = sizeof placement;
            ASSERT_TRUE(GetWindowPlacement(window, &placement));
            EXPECT_EQ(TRect(placement.rcNormalPosition), given) << "round " << round << ", shown " << show;
            if (show == SW_SHOWNORMAL) {
                EXPECT_EQ(window.GetWindowRect(), given) << "one rectangle, round " << round;
            }
            ASSERT_TRUE(SetWindowPlacement(window, &placement));
        }
    }
    // After the maximised rounds, restoring must bring back the very rectangle set at the start.
    ShowWindow(window, SW_RESTORE);
    EXPECT_EQ(window.GetWindowRect(), given);
}

TEST(WindowTest, PointsMapBetweenClientAreasAndTheScreen)
{
    TWindow parent(static_cast<TWindow*>(nullptr), u"parent");
    TWindow child(&parent, u"child");
    child.Attr.Style = WS_CHILD | WS_VISIBLE;
    child.Attr.X = 30, child.Attr.Y = 12, child.Attr.W = 40, child.Attr.H = 20;
    ASSERT_TRUE(parent.Create());
    TRect work = GetWorkArea();
    ASSERT_TRUE(SetWindowPos(parent, nullptr, work.left + 50, work.top + 60, 200, 120, SWP_NOZORDER));

    RECT screen{};
    ASSERT_TRUE(GetWindowRect(child, &screen));
    // With the child at (30, 12) and 40 by 20 large, its corners in the parent's client area are
    // (30, 12) and (70, 32).
    POINT corners[2] = {{screen.left, screen.top}, {screen.right, screen.bottom}};
    ASSERT_TRUE(ScreenToClient(parent, &corners[0]));
    ASSERT_TRUE(ScreenToClient(parent, &corners[1]));
    EXPECT_EQ(TPoint(corners[0]), TPoint(30, 12));
    EXPECT_EQ(TPoint(corners[1]), TPoint(70, 32));
    ASSERT_TRUE(ClientToScreen(parent, &corners[0]));
    EXPECT_EQ(TPoint(corners[0]), TPoint(screen.left, screen.top));

    POINT p[2] = {{0, 0}, {5, -3}};
    // The points are changed in place: (5, -3) in the child becomes (35, 9) in the parent. The
    // result packs the offset, x in the low word and y in the high word.
    EXPECT_EQ(MapWindowPoints(child, parent, p, 2), int(MAKELONG(30, 12)));
    EXPECT_EQ(TPoint(p[1]), TPoint(35, 9));
    // The reverse offset is negative in each word.
    EXPECT_EQ(MapWindowPoints(parent, child, nullptr, 0), int(MAKELONG(WORD(-30), WORD(-12))));

    // Kept because the window object no longer has its handle after Destroy.
    HWND gone = child.GetHandle();
    child.Destroy();
    POINT untouched{1, 2};
    // A destroyed handle makes the mapping fail with 0, and the point passed in must keep its
    // values.
    EXPECT_EQ(MapWindowPoints(gone, parent, &untouched, 1), 0);
    EXPECT_FALSE(ScreenToClient(gone, &untouched));
    EXPECT_EQ(TPoint(untouched), TPoint(1, 2));
}

TEST(WindowTest, WindowFromPointFindsTheInnermostWindowShownThere)
{
    TWindow parent(static_cast<TWindow*>(nullptr), u"under");
    TWindow child(&parent, u"child");
    child.Attr.Style = WS_CHILD | WS_VISIBLE;
    child.Attr.X = 30, child.Attr.Y = 12, child.Attr.W = 40, child.Attr.H = 20;
    parent.Attr.Style |= WS_VISIBLE;
    ASSERT_TRUE(parent.Create());
    const TRect work = GetWorkArea();
    ASSERT_TRUE(SetWindowPos(parent, nullptr, work.left + 40, work.top + 40, 200, 120, SWP_NOZORDER));
    PumpWindow();

    // Both points start in the parent's client area. The child covers x from 30 to 70 and y from
    // 12 to 32, so (35, 15) is inside it and (150, 80) is not.
    POINT inChild{35, 15};
    ASSERT_TRUE(ClientToScreen(parent, &inChild));
    EXPECT_EQ(WindowFromPoint(inChild), child.GetHandle());
    POINT inParent{150, 80};
    ASSERT_TRUE(ClientToScreen(parent, &inParent));
    EXPECT_EQ(WindowFromPoint(inParent), parent.GetHandle());
    // Hidden windows are not under any point; nor is empty screen.
    child.Show(SW_HIDE);
    // inChild already holds screen coordinates, so the same spot now finds the window beneath the
    // hidden child.
    EXPECT_EQ(WindowFromPoint(inChild), parent.GetHandle());
    parent.Show(SW_HIDE);
    EXPECT_EQ(WindowFromPoint(inParent), nullptr);
}

TEST(WindowTest, TimersDeliverTheirIdsUntilKilled)
{
    RecordingWindow window(static_cast<TWindow*>(nullptr), u"w");
    ASSERT_TRUE(window.Create());
    EXPECT_EQ(window.SetTimer(77, 1), 77u);
    // Gives the timer at least two seconds to arrive, as each of up to 2000 rounds sleeps for 1 ms
    // or more.
    for (int i = 0; i < 2000 && window.timers.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        PumpWindow();
    }
    ASSERT_FALSE(window.timers.empty());
    EXPECT_EQ(window.timers.front(), 77u);
    EXPECT_TRUE(window.KillTimer(77));
    // The first call removed the timer, so the second finds none to kill.
    EXPECT_FALSE(window.KillTimer(77));
    // Emptied after the kill, so an id found later could only come from a timer that went on. The
    // sleep below spans several of its 1 ms intervals.
    window.timers.clear();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    PumpWindow();
    EXPECT_TRUE(window.timers.empty());
}

TEST(WindowTest, FindWindowByClassNameAndTitle)
{
    class MainWin : public TWindow {
    public:
        using TWindow::TWindow;
        // Gives the window a class name that the other windows here do not set, so the lookup can
        // find it by class alone.
        std::u16string GetClassName() const override { return u"TestMainWin"; }
    } window(static_cast<TWindow*>(nullptr), u"Main");
    ASSERT_TRUE(window.Create());
    // A null argument leaves that criterion out: here the title, further down the class name.
    EXPECT_EQ(FindWindow(u"TestMainWin", nullptr), HWND(window));
    EXPECT_EQ(FindWindow(u"TestMainWin", u"Main"), HWND(window));
    EXPECT_EQ(FindWindow(u"TestMainWin", u"Other"), nullptr);
    window.SetCaption(u"Other");
    EXPECT_EQ(GetWindowText(window), u"Other");
    EXPECT_EQ(FindWindow(nullptr, u"Other"), HWND(window));
}

TEST(WindowTest, WaitCursorNests)
{
    EXPECT_FALSE(IsWaitCursorShown());
    {
        TWaitCursor outer;
        {
            TWaitCursor inner;
            EXPECT_TRUE(IsWaitCursorShown());
        }
        // The end of the inner cursor must not take the wait cursor away while the outer one
        // lives.
        EXPECT_TRUE(IsWaitCursorShown());
    }
    EXPECT_FALSE(IsWaitCursorShown());
}

// A window that paints only its left strip, and may answer WM_ERASEBKGND itself.
class StripWindow : public TWindow {
public:
    using TWindow::TWindow;
    static constexpr COLORREF kStrip = RGB(30, 30, 200);
    static constexpr COLORREF kErased = RGB(200, 30, 30);
    static constexpr int kStripWidth = 20;
    int answer = -1;  // -1: the default handling; else the answer, erasing in red when nonzero
    std::vector<bool> erases;  // Paint's erase argument, paint by paint
    // Set when the window answers WM_ERASEBKGND itself, so that Paint can check whether it gets
    // the same DC.
    TDC* erasedOn = nullptr;
    bool sameDc = false;

    LRESULT WindowProc(UINT msg, WPARAM w, LPARAM l) override
    {
        if (msg != WM_ERASEBKGND || answer < 0)
            return TWindow::WindowProc(msg, w, l);
        // In this layer the WPARAM carries the address of a TDC object.
        erasedOn = reinterpret_cast<TDC*>(w);
        if (answer)
            erasedOn->FillRect(GetClientRect(), TColor(kErased));
        return answer;
    }

protected:
    void Paint(TDC& dc, bool erase, TRect&) override
    {
        erases.push_back(erase);
        sameDc = erasedOn == &dc;
        // Only the left 20 pixels are painted; what lies to the right shows who erased the
        // background.
        dc.FillRect(TRect(0, 0, kStripWidth, GetClientRect().bottom), TColor(kStrip));
    }
};

// As on the desktop, a window erases its background before it paints, on the painting's
// DC: by itself when it answers WM_ERASEBKGND with nonzero (nothing fills over that), else
// by the default handling, in the window's background brush. Paint hears whether the
// background still wants erasing.
TEST(WindowTest, AWindowsAnswerToEraseBackgroundDecidesWhoFillsIt)
{
    struct Case {
        int answer;
        // Expected erase argument of Paint. It is true only for the answer 0, which leaves the
        // background unfilled; the default handling and a nonzero answer have both dealt with it.
        bool erase;
    } cases[] = {{-1, false}, {1, false}, {0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        StripWindow window(static_cast<TWindow*>(nullptr), u"strip");
        window.Attr.Style = WS_POPUP;
        window.answer = c.answer;
        ASSERT_TRUE(window.Create());
        window.MoveWindow(TRect(0, 0, 90, 60));
        window.Show(SW_SHOW);
        PumpWindow();
        WindowImage image;
        ASSERT_TRUE(GrabWindow(window, image));
        ASSERT_FALSE(window.erases.empty());
        // Showing and grabbing may paint more than once, so the last paint is the one compared.
        EXPECT_EQ(window.erases.back(), c.erase);
        // The samples are taken relative to the client area's place in the grabbed image. An x of
        // 5 falls in the strip, an x of 60 beyond it.
        const TRect client = MapWindowRect(window, window);
        EXPECT_EQ(image.At(client.left + 5, client.top + 30), StripWindow::kStrip) << "painted over the erase";
        if (c.answer > 0) {
            EXPECT_TRUE(window.sameDc);
            EXPECT_EQ(image.At(client.left + 60, client.top + 30), StripWindow::kErased);
        }
        if (c.answer < 0) {
            // The default handling fills any DC it is handed, as a child's transparent
            // background asks its parent to.
            TMemoryDC dc(90, 60);
            // Filled with red first, so that a default erase that did nothing would leave red
            // behind and be noticed.
            dc.FillRect(TRect(0, 0, 90, 60), TColor(StripWindow::kErased));
            EXPECT_EQ(window.SendMessage(WM_ERASEBKGND, reinterpret_cast<WPARAM>(&dc), 0), 1);
            const COLORREF background = dc.GetPixel(60, 30);
            EXPECT_NE(background, StripWindow::kErased);
            // The corner lies where the strip would be, so equal colours show that the erase fills
            // the whole DC and paints no strip.
            EXPECT_EQ(dc.GetPixel(0, 0), background);
            EXPECT_EQ(image.At(client.left + 60, client.top + 30), background);
            EXPECT_EQ(window.SendMessage(WM_ERASEBKGND, 0, 0), 0) << "no DC, nothing erased";
        }
    }
}

TEST(WindowTest, MulDivRoundsAndRefusesZero)
{
    struct Case {
        // Halves round away from zero: 30 / 4 = 7.5 gives 8, and -7.5 gives -8. A zero divisor
        // gives -1, and so does 0x40000000 * 4 / 2 = 0x80000000, which does not fit an int. In the
        // last case the product is larger than the result but the quotient is exact, 72.
        int a, b, c, expected;
    } cases[] = {{10, 3, 4, 8}, {-10, 3, 4, -8}, {7, 1, 2, 4}, {1, 1, 0, -1}, {0x40000000, 4, 2, -1}, {96, 72, 96, 72}};
    for (const Case& c : cases)
        EXPECT_EQ(MulDiv(c.a, c.b, c.c), c.expected) << c.a << "*" << c.b << "/" << c.c;
}

}  // namespace
