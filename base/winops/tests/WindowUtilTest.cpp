/*
 * Tests how the main window is found, how rectangles and windows are kept in the work area, and
 * where the shell's message box leads. Positions are written relative to the work area, so they do
 * not depend on the screen size. Tests that set the main window or a message handler put it back,
 * because later tests share that state.
 */
#include <gtest/gtest.h>

#include "base/errors/Errors.h"
#include "base/winops/AppShell.h"
#include "base/winops/MainWindow.h"
#include "base/winops/WindowPlacement.h"
#include "platform/ui/Application.h"
#include "platform/ui/Cursor.h"
#include "platform/ui/MessageBox.h"

namespace {

TEST(MainWindowTest, ShellsMainWindowElseTheLastTopLevelWindow)
{
    TWindow first(static_cast<TWindow*>(nullptr), u"first");
    TWindow last(static_cast<TWindow*>(nullptr), u"last");
    TWindow child(&first, u"child");
    // This is the style bit that the window list filters on.
    child.Attr.Style = WS_CHILD;
    ASSERT_TRUE(first.Create());
    ASSERT_TRUE(last.Create());
    // A disabled window still counts as the last one; the list merely records its state.
    last.EnableWindow(false);  // its state does not matter

    Kel::TopmostWindow list;
    ASSERT_FALSE(list.Entries().empty());
    EXPECT_EQ(list.GetLastHandle(), HWND(last));
    EXPECT_FALSE(list.Entries().back().enabled);
    for (const auto& e : list.Entries())
        EXPECT_NE(e.handle, HWND(child));
    // No main window is set yet, so the answer comes from the list.
    EXPECT_EQ(Kel::GetAppMainWindow(), HWND(last));
    EXPECT_EQ(Kel::GetAppMainTWindow(), &last);

    // The shell now has a main window, which wins although another window is last in the list.
    GetApplicationObject()->SetMainWindow(&first);
    EXPECT_EQ(Kel::GetAppMainWindow(), HWND(first));
    // Later tests expect no main window, and this one is about to be destroyed.
    GetApplicationObject()->SetMainWindow(nullptr);
}

TEST(WindowPlacementTest, RectanglesAreKeptInsideTheWorkArea)
{
    TRect work = GetWorkArea();
    // The second case reaches 30 past the right edge and so moves left by 30, from right - 10 to
    // right - 40. The third lies 30 outside at the top and left and moves by 30 both ways.
    struct Case {
        TRect in, out;
    } cases[] = {
        {TRect(work.left + 5, work.top + 5, work.left + 50, work.top + 40), TRect(work.left + 5, work.top + 5, work.left + 50, work.top + 40)},
        {TRect(work.right - 10, work.top, work.right + 30, work.top + 20), TRect(work.right - 40, work.top, work.right, work.top + 20)},
        {TRect(work.left - 30, work.top - 30, work.left, work.top), TRect(work.left, work.top, work.left + 30, work.top + 30)},
        // Too large: the top-left corner stays in the work area.
        {TRect(work.left + 10, work.top, work.left + 10 + work.Width() * 2, work.top + 10), TRect(work.left, work.top, work.left + work.Width() * 2, work.top + 10)},
    };
    for (const Case& c : cases) {
        TRect r = c.in;
        Kel::KeepRectInWorkArea(r);
        // The input's corner is printed on failure to tell which case it was.
        EXPECT_EQ(r, c.out) << c.in.left << "," << c.in.top;
    }
}

TEST(WindowPlacementTest, PositionsByModeInsideTheWorkArea)
{
    TWindow window(static_cast<TWindow*>(nullptr), u"w");
    ASSERT_TRUE(window.Create());
    // The expected positions rest on this size: half of it is 50 by 30 for centring, and the full
    // 100 by 60 is kept free at the right and bottom edges.
    window.SetWindowPos(nullptr, 0, 0, 100, 60, SWP_NOMOVE | SWP_NOZORDER);
    TRect work = GetWorkArea();
    TPoint workCentre((work.left + work.right) / 2, (work.top + work.bottom) / 2);
    // Far enough from the right and bottom edges that, on a work area of ordinary size, the cursor
    // case is not pulled in.
    SetCursorPos(work.left + 40, work.top + 50);

    // The start matters to the modes that keep the position, the point only to mode 2. A point at
    // right - 10 would put the right edge at right + 90, so the window moves back by 90 to right -
    // 100.
    struct Case {
        const char* what;
        int mode;
        TPoint start, point, expected;
    } cases[] = {
        {"mode 0 without a main window: the work area's centre", Kel::kCentreOnMainWindow, TPoint(work.left, work.top), {},
         TPoint(workCentre.x - 50, workCentre.y - 30)},
        {"mode 1: at the cursor", Kel::kAtCursor, TPoint(work.left, work.top), {}, TPoint(work.left + 40, work.top + 50)},
        {"mode 2: at the point", Kel::kAtPoint, TPoint(work.left, work.top), TPoint(work.left + 20, work.top + 30),
         TPoint(work.left + 20, work.top + 30)},
        {"mode 2 past the corner: pulled in", Kel::kAtPoint, TPoint(work.left, work.top),
         TPoint(work.right - 10, work.bottom - 10), TPoint(work.right - 100, work.bottom - 60)},
        {"other modes keep the position", 7, TPoint(work.left + 3, work.top + 4), {}, TPoint(work.left + 3, work.top + 4)},
        {"other modes only move into the work area", 3, TPoint(work.right - 30, work.top - 20), {},
         TPoint(work.right - 100, work.top)},
    };
    for (const Case& c : cases) {
        // Each case starts from its own position, so the result of the case before has no
        // influence.
        window.SetWindowPos(nullptr, c.start.x, c.start.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        Kel::PositionWindow(window, c.mode, c.point);
        EXPECT_EQ(Kel::WindowTopLeft(window), c.expected) << c.what;
        // Placement must leave the size alone, even where the window is pulled in.
        EXPECT_EQ(window.GetWindowRect().Size(), TSize(100, 60)) << c.what;
    }
}

TEST(WindowPlacementTest, ModeZeroCentresOnTheMainWindowAndLargeWindowsLandAtTheTopLeft)
{
    TRect work = GetWorkArea();
    TWindow main(static_cast<TWindow*>(nullptr), u"main");
    ASSERT_TRUE(main.Create());
    // The centre of this window lies at 10 + 100 and 20 + 50 from the work area's corner; half the
    // dialog, 30 and 20, is taken off to give its corner at 80 and 50.
    main.SetWindowPos(nullptr, work.left + 10, work.top + 20, 200, 100, SWP_NOZORDER);
    GetApplicationObject()->SetMainWindow(&main);

    TWindow dialog(static_cast<TWindow*>(nullptr), u"dialog");
    ASSERT_TRUE(dialog.Create());
    dialog.SetWindowPos(nullptr, 0, 0, 60, 40, SWP_NOMOVE | SWP_NOZORDER);
    // The default mode is centring, and the location refers to the dialog by pointer instead of
    // being its base.
    Kel::WindowLocation location(&dialog);
    location.Apply();
    EXPECT_EQ(Kel::WindowTopLeft(dialog), TPoint(work.left + 10 + 100 - 30, work.top + 20 + 50 - 20));

    // The dialog is now 50 wider and 30 taller than the work area, so it cannot fit and the limits
    // for left and top decide.
    dialog.SetWindowPos(nullptr, 0, 0, work.Width() + 50, work.Height() + 30, SWP_NOMOVE | SWP_NOZORDER);
    location.Apply();
    EXPECT_EQ(Kel::WindowTopLeft(dialog), work.TopLeft());
    // The main window is a local of this test, so the application must not keep pointing to it.
    GetApplicationObject()->SetMainWindow(nullptr);
}

TEST(AppShellTest, DefaultShellBoxIsTheApplicationMessageBox)
{
    int platformAsked = 0;
    MessageBoxAnswerer previousAnswerer = SetMessageBoxAnswerer([&](const MessageBoxRequest& request) {
        ++platformAsked;
        EXPECT_EQ(request.text, u"Go on?");
        return IDNO;
    });
    // With no application function replaced, the call reaches the platform's answerer and returns
    // its IDNO.
    EXPECT_EQ(Kel::GetAppShell().ShowMessageBox(nullptr, Kel::String(u"Go on?"), Kel::String(u"Run"), MB_YESNO), IDNO);

    Kel::String seenCaption;
    Kel::AppMessageBoxFunction previous = Kel::SetAppMessageBox([&](const Kel::MessageBoxCall& call) {
        seenCaption = call.caption;
        return IDYES;
    });
    // The same call now goes to the application function instead, which answers IDYES.
    EXPECT_EQ(Kel::GetAppShell().ShowMessageBox(nullptr, Kel::String(u"Go on?"), Kel::String(u"Run"), MB_YESNO), IDYES);
    Kel::SetAppMessageBox(previous);
    SetMessageBoxAnswerer(previousAnswerer);
    // The count stays at 1, so the second call did not reach the platform's answerer as well.
    EXPECT_EQ(platformAsked, 1);
    EXPECT_EQ(seenCaption, Kel::String(u"Run"));
}

}  // namespace
