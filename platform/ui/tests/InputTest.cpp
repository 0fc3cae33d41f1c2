/*
 * Feeds simulated keys, mouse messages, wheel turns, file drops and resizes to small windows and
 * checks what their handlers received; accelerator tables and monitor placement are checked
 * alongside. The handlers turn input into text lines or saved values, which the tests compare as a
 * whole, so a missing, extra or misordered event shows up. Mouse and wheel input is only queued by
 * the simulation, so PumpInput has to run before the log is read. Accelerator commands are in the
 * log as soon as the simulated key returns.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/resource/Resource.h"
#include "platform/testing/ByteBuilder.h"
#include "platform/ui/Accelerator.h"
#include "platform/ui/Application.h"
#include "platform/ui/DropFiles.h"
#include "platform/ui/Monitor.h"
#include "platform/ui/UiTesting.h"

namespace {

void PumpInput() { GetApplicationObject()->PumpWaitingMessages(); }

// Shared by both window classes and by the expected values, so the format is defined once. For
// example, MK_CONTROL, -120 and the point (18, 29) give "wheel -120 ctrl at 18,29".
std::string WheelLine(UINT keys, int delta, const TPoint& screen)
{
    return "wheel " + std::to_string(delta) + ((keys & MK_CONTROL) ? " ctrl" : "") + " at " + std::to_string(screen.x) +
           "," + std::to_string(screen.y);
}

// A window that records commands, mouse messages and drops.
class InputWindow : public TWindow {
public:
    InputWindow() : TWindow(static_cast<TWindow*>(nullptr)) { Attr.Style |= WS_VISIBLE; }
    std::vector<std::string> log;
    std::vector<std::u16string> dropped;
    TPoint dropPoint;
    bool dropInClient = false;
    std::u16string truncated;
    // Starts at 99 because the expected answer is 0; a handler that never ran would otherwise pass
    // unnoticed. The same holds for afterFinish.
    UINT pastTheEnd = 99;
    UINT afterFinish = 99;
    MINMAXINFO limits{};
    bool limitSize = false;
    TRect sizingTo;

protected:
    // One handler serves all the command ids in the response table, and the id it is given tells
    // them apart.
    void CmCommand(UINT id) { log.push_back("command " + std::to_string(id)); }
    void EvLButtonDown(UINT keys, const TPoint& p)
    {
        log.push_back("down " + std::to_string(p.x) + "," + std::to_string(p.y) + ((keys & MK_SHIFT) ? " shift" : ""));
    }
    void EvMouseWheel(UINT keys, int delta, const TPoint& screen) { log.push_back(WheelLine(keys, delta, screen)); }
    // Everything is read before DragFinish, since that call releases the drop; the count taken
    // afterwards shows this by coming back as zero.
    void EvDropFiles(TDropInfo drop)
    {
        for (UINT i = 0; i < drop.DragQueryFileCount(); ++i)
            dropped.push_back(drop.FileName(i));
        dropInClient = drop.DragQueryPoint(dropPoint);
        char16_t small[5];
        // Five units hold four characters and the closing zero, so "/tmp/one.kel" is cut to "/tmp"
        // and the call returns 4. With another result the buffer is not read and truncated stays
        // empty.
        truncated = drop.DragQueryFile(0, small, 5) == 4 ? std::u16string(small) : u"";
        // File indexes run from 0 to the count less one, so the count itself is the first index
        // past the end.
        pastTheEnd = drop.DragQueryFile(drop.DragQueryFileCount(), small, 5);
        drop.DragFinish();
        afterFinish = drop.DragQueryFileCount();
    }
    // The limit applies only when a test sets limitSize; otherwise the structure is left as it
    // came.
    void EvGetMinMaxInfo(MINMAXINFO& info) override
    {
        if (limitSize)
            info.ptMinTrackSize = {200, 150};
    }
    void EvSizing(UINT edge, TRect& rect)
    {
        // Keeps the width a multiple of 50, growing on the dragged side.
        int width = (rect.Width() + 49) / 50 * 50;
        // The edge opposite the drag stays put. A left drag to 70..300 is 230 wide, (230 + 49) /
        // 50 * 50 makes 250, and left becomes 50. Drags of the top or bottom edge alone fall to
        // the other branch and grow to the right.
        if (edge == WMSZ_LEFT || edge == WMSZ_TOPLEFT || edge == WMSZ_BOTTOMLEFT)
            rect.left = rect.right - width;
        else
            rect.right = rect.left + width;
        sizingTo = rect;
    }

    DECLARE_RESPONSE_TABLE(InputWindow);
};

DEFINE_RESPONSE_TABLE1(InputWindow, TWindow)
    EV_COMMAND_AND_ID(40, CmCommand),
    EV_COMMAND_AND_ID(41, CmCommand),
    EV_COMMAND_AND_ID(42, CmCommand),
    EV_WM_LBUTTONDOWN,
    EV_WM_MOUSEWHEEL,
    EV_WM_DROPFILES,
    EV_WM_SIZING,
END_RESPONSE_TABLE;

TEST(AcceleratorTest, KeysGiveTheCommandsOfTheirEntriesWithExactlyTheirModifiers)
{
    const ACCEL entries[] = {
        {FVIRTKEY | FCONTROL, WORD('N'), 40},
        {FVIRTKEY, WORD(VK_DELETE), 41},
        {FVIRTKEY | FCONTROL | FSHIFT, WORD('1'), 42},
    };
    HACCEL table = CreateAcceleratorTable(entries, 3);
    ASSERT_NE(table, nullptr);
    // With no buffer and a size of 0, the call copies nothing and returns the number of entries.
    EXPECT_EQ(CopyAcceleratorTable(table, nullptr, 0), 3);
    InputWindow window;
    ASSERT_TRUE(window.Create());
    window.SetAcceleratorTable(table);

    SimulateKey(window, 'N', FCONTROL);
    SimulateKey(window, 'N');                      // no entry without Ctrl
    SimulateKey(window, 'N', FCONTROL | FSHIFT);   // nor with Shift too
    SimulateKey(window, VK_DELETE);
    SimulateKey(window, '1', FCONTROL | FSHIFT);
    // Five keys give three lines: the two presses of 'N' whose modifiers differ from the entry
    // leave nothing in the log.
    EXPECT_EQ(window.log, (std::vector<std::string>{"command 40", "command 41", "command 42"}));
    // The table is detached before it is destroyed, so the window is not left with a dead handle.
    window.SetAcceleratorTable(nullptr);
    EXPECT_TRUE(DestroyAcceleratorTable(table));
    EXPECT_FALSE(DestroyAcceleratorTable(table));
}

TEST(AcceleratorTest, TablesLoadFromTheModulesResourceAndADamagedOneLoadsNothing)
{
    TModule module(u"accelerators.kyxmod");
    ByteBuilder table;
    // An entry is four 16-bit words, eight bytes in all: flags, key, command and padding.
    table.U16(FVIRTKEY | FCONTROL).U16('N').U16(24331).U16(0);
    table.U16(FVIRTKEY | 0x80).U16(VK_F1).U16(14003).U16(0);  // the last entry
    table.U16(FVIRTKEY).U16(VK_F4).U16(1).U16(0);             // after the end: not read
    resource::AddResource(module.GetHandle(), MAKEINTRESOURCEW(RT_ACCELERATOR_ID), u"FrameWndAccels", 0, table.Bytes());
    // Three bytes are less than one entry, so this resource cannot hold a table.
    resource::AddResource(module.GetHandle(), MAKEINTRESOURCEW(RT_ACCELERATOR_ID), u"Short", 0, {1, 2, 3});

    HACCEL loaded = LoadAccelerators(module.GetHandle(), u"FrameWndAccels");
    ASSERT_NE(loaded, nullptr);
    ACCEL read[4];
    // There is room for four entries but two come back, which shows that reading stopped at the
    // entry marked as last.
    ASSERT_EQ(CopyAcceleratorTable(loaded, read, 4), 2);
    EXPECT_EQ(read[0].fVirt, FVIRTKEY | FCONTROL);
    EXPECT_EQ(read[0].cmd, 24331);
    EXPECT_EQ(read[1].key, VK_F1);
    // The 0x80 end mark belongs to the stored form and is stripped from the loaded flags.
    EXPECT_EQ(read[1].fVirt, FVIRTKEY);
    DestroyAcceleratorTable(loaded);
    EXPECT_EQ(LoadAccelerators(module.GetHandle(), u"Short"), nullptr);
    EXPECT_EQ(LoadAccelerators(module.GetHandle(), u"Missing"), nullptr);
}

TEST(InputTest, MouseMessagesComeQueuedWithClientCoordinatesAndKeys)
{
    InputWindow window;
    ASSERT_TRUE(window.Create());
    ASSERT_TRUE(SimulateMouse(window, WM_LBUTTONDOWN, TPoint(17, 23), MK_LBUTTON | MK_SHIFT));
    EXPECT_TRUE(window.log.empty());  // not before the loop takes it
    MSG msg;
    // PM_NOREMOVE leaves the message in the queue, so the pump below can still deliver it. Giving
    // the same message as both ends of the range filters for that one alone.
    ASSERT_TRUE(PeekMessage(&msg, window, WM_LBUTTONDOWN, WM_LBUTTONDOWN, PM_NOREMOVE));
    EXPECT_EQ(msg.hwnd, window.GetHandle());
    PumpInput();
    EXPECT_EQ(window.log, std::vector<std::string>{"down 17,23 shift"});
}

// A child window that takes the wheel itself.
class WheelPane : public TWindow {
public:
    explicit WheelPane(TWindow* parent) : TWindow(parent) { Attr.Style = WS_CHILD | WS_VISIBLE; }
    std::vector<std::string> log;

protected:
    void EvMouseWheel(UINT keys, int delta, const TPoint& screen) { log.push_back(WheelLine(keys, delta, screen)); }

    DECLARE_RESPONSE_TABLE(WheelPane);
};

DEFINE_RESPONSE_TABLE1(WheelPane, TWindow)
    EV_WM_MOUSEWHEEL,
END_RESPONSE_TABLE;

TEST(InputTest, AWheelTurnComesQueuedAtThePointersWindowAndGoesUpToTheFirstThatTakesIt)
{
    InputWindow window;
    // Outer and inner are plain windows with no wheel handler. They are nested so that a turn has
    // two levels to climb before it reaches window.
    TWindow outer(&window);
    outer.Attr.Style = WS_CHILD | WS_VISIBLE;
    outer.Attr.X = 10;
    outer.Attr.Y = 20;
    outer.Attr.W = outer.Attr.H = 80;
    TWindow inner(&outer);
    inner.Attr.Style = WS_CHILD | WS_VISIBLE;
    inner.Attr.X = inner.Attr.Y = 5;
    inner.Attr.W = inner.Attr.H = 40;
    WheelPane pane(&window);
    pane.Attr.X = 100;
    pane.Attr.W = pane.Attr.H = 40;
    // Creating the parent creates its children with it; none of the three is created on its own,
    // yet each needs a handle below.
    ASSERT_TRUE(window.Create());

    // Aimed at inner, which lies at (5, 5) in outer, itself at (10, 20) in window. Neither takes
    // the turn, so it ends in window's log.
    ASSERT_TRUE(SimulateWheel(inner, TPoint(3, 4), -120, MK_CONTROL));
    EXPECT_TRUE(window.log.empty()) << "not before the loop takes it";
    PumpInput();
    POINT screen{3, 4};
    // Wheel positions are screen coordinates, unlike those of the button messages, so the expected
    // point is converted from inner's client area.
    ClientToScreen(inner, &screen);
    EXPECT_EQ(window.log, std::vector<std::string>{WheelLine(MK_CONTROL, -120, TPoint(screen.x, screen.y))})
        << "through the child that does not take it, at the pointer's screen point";

    window.log.clear();
    ASSERT_TRUE(SimulateWheel(pane, TPoint(1, 1), 240));
    PumpInput();
    ASSERT_EQ(pane.log.size(), 1u);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test;
    // the screen position is left open.
    EXPECT_EQ(pane.log[0].rfind("wheel 240 at ", 0), 0u) << pane.log[0];
    EXPECT_TRUE(window.log.empty()) << "a child that takes it keeps it";
    ASSERT_TRUE(SimulateWheel(window, TPoint(1, 1), 120));
    PumpInput();
    EXPECT_EQ(window.log.size(), 1u);
}

TEST(InputTest, DroppedFilesReachAWindowThatAcceptsThem)
{
    InputWindow window;
    ASSERT_TRUE(window.Create());
    const std::vector<std::u16string> files = {u"/tmp/one.kel", u"/tmp/tw\u00f6.kel"};
    // The refused drop must leave nothing behind: the later comparison with dropped would fail if
    // these files arrived as well.
    EXPECT_FALSE(SimulateFileDrop(window, files, TPoint(5, 6)));  // not accepting yet
    DragAcceptFiles(window, TRUE);
    // Accepting files is recorded as an extended window style, where it can be read back.
    EXPECT_TRUE(GetWindowLong(window, GWL_EXSTYLE) & WS_EX_ACCEPTFILES);
    ASSERT_TRUE(SimulateFileDrop(window, files, TPoint(5, 6)));
    PumpInput();
    EXPECT_EQ(window.dropped, files);
    EXPECT_EQ(window.dropPoint, TPoint(5, 6));
    EXPECT_TRUE(window.dropInClient);
    // A short buffer gets the name's start and a zero; past the last file there is none.
    EXPECT_EQ(window.truncated, u"/tmp");
    EXPECT_EQ(window.pastTheEnd, 0u);
    EXPECT_EQ(window.afterFinish, 0u);  // the handle is gone
}

TEST(WindowSizeTest, TheWindowsMinimumHoldsForTheProgramAndAUsersDragIsCorrected)
{
    // A sizable child window: no desktop frame round it, so every pixel is known.
    TWindow parent(static_cast<TWindow*>(nullptr));
    parent.Attr.W = 600;
    parent.Attr.H = 400;
    parent.Attr.Style |= WS_VISIBLE;
    InputWindow window;
    // Set before the parent is created, so that parent.Create makes this child too; its handle is
    // checked right after.
    window.SetParent(&parent);
    window.Attr.Style = WS_CHILD | WS_VISIBLE | WS_THICKFRAME;
    window.limitSize = true;
    ASSERT_TRUE(parent.Create());
    ASSERT_TRUE(window.GetHandle());
    // Asks for 50 by 40, below the 200 by 150 minimum, and gets the minimum at the position asked
    // for.
    window.SetWindowPos(nullptr, 100, 10, 50, 40, SWP_NOZORDER);
    EXPECT_EQ(window.GetWindowRect().Size(), TSize(200, 150));

    // The user drags the left edge 30 pixels out: the window answers WM_SIZING with a
    // width rounded up to 50, grown on the dragged side.
    TRect dragged(70, 10, 300, 160);
    // The window spans x 100 to 300, so moving its left edge to 70 proposes a width of 230. The
    // handler answers with 250 by moving left to 50.
    ASSERT_TRUE(SimulateUserResize(window, dragged));
    // The sizing handler has already run at this point; the final placement is read only after the
    // pump.
    EXPECT_EQ(window.sizingTo.Width(), 250);
    PumpInput();
    // Mapped into the parent's coordinates, because the expected rectangle is given in them and
    // not in screen pixels.
    TRect placed = MapWindowRect(window, parent);
    EXPECT_EQ(placed, TRect(50, 10, 300, 160));
}

TEST(MonitorTest, RectanglesOffEveryMonitorComeToTheNearestWorkAreasCentre)
{
    TRect work = GetWorkArea();
    TRect inside(work.left + 10, work.top + 10, work.left + 110, work.top + 60);
    // MONITOR_DEFAULTTONULL gives null for a rectangle that touches no monitor, so a handle proves
    // that this one is on screen.
    HMONITOR monitor = MonitorFromRect(&inside, MONITOR_DEFAULTTONULL);
    ASSERT_NE(monitor, nullptr);
    MONITORINFO info;
    ASSERT_TRUE(GetMonitorInfo(monitor, &info));
    EXPECT_TRUE(info.dwFlags & MONITORINFOF_PRIMARY);
    EXPECT_EQ(TRect(info.rcWork), work);
    TRect kept = inside;
    // False means nothing had to be moved, and the rectangle is left as it was.
    EXPECT_FALSE(BringOntoMonitor(kept));
    EXPECT_EQ(kept, inside);

    TRect far(work.right + 5000, work.bottom + 5000, work.right + 5300, work.bottom + 5200);
    EXPECT_EQ(MonitorFromRect(&far, MONITOR_DEFAULTTONULL), nullptr);
    EXPECT_EQ(MonitorFromRect(&far, MONITOR_DEFAULTTONEAREST), monitor);
    ASSERT_TRUE(BringOntoMonitor(far));
    EXPECT_EQ(far.Size(), TSize(300, 200));
    // The size is kept and only the position changes. With a work area from 0 to 1920, a width of
    // 300 would give a left edge of 810.
    EXPECT_EQ(far.left, (work.left + work.right - 300) / 2);
    EXPECT_EQ(far.top, (work.top + work.bottom - 200) / 2);
}

}  // namespace
