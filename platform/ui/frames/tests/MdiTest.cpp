/*
 * Drives an MDI client in a decorated frame through its public calls, window messages, menu clicks
 * and simulated input, and checks the result. The fixture builds a fresh frame with three children
 * before each test, and each child holds a view of its own colour. Tests change the active child
 * or the arrangement, then read back the Window menu, the window rectangles or a picture of the
 * frame. Effects that come through the message queue need PumpMdi before they are checked, while
 * sent messages have taken effect on return.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMouseEvent>

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Accelerator.h"
#include "platform/ui/Application.h"
#include "platform/ui/Dc.h"
#include "platform/ui/UiTesting.h"
#include "platform/ui/frames/Mdi.h"
#include "platform/ui/internal/Native.h"

namespace {

constexpr UINT CM_EDITCOPY = 301;

// Runs the messages waiting in the queue, so that queued work is done before a test looks at its
// outcome.
void PumpMdi() { GetApplicationObject()->PumpWaitingMessages(); }

// A view that paints itself in one colour, so that a picture shows where it is.
class ColourView : public TWindow {
public:
    // The cast gives the null pointer a type, so that the constructor taking a parent window is
    // picked. The view starts without a parent and is handed to a TMDIChild afterwards.
    explicit ColourView(COLORREF colour) : TWindow(static_cast<TWindow*>(nullptr)), colour(colour) {}
    COLORREF colour;

protected:
    // Fills the whole client area whatever part was asked for, so any pixel picked from the view
    // has its colour.
    void Paint(TDC& dc, bool, TRect&) override { dc.FillRect(GetClientRect(), colour); }
};

// One index serves kColours, kTitles, views and children alike: index 1 is the green child titled
// Two.
const COLORREF kColours[] = {RGB(200, 0, 0), RGB(0, 160, 0), RGB(0, 0, 220)};
const char16_t* const kTitles[] = {u"One", u"Two", u"Three"};

TMenuDescr FrameMenus()
{
    TMenuDescr descr;
    HMENU file = CreatePopupMenu();
    AppendMenu(file, MF_STRING, 24331, u"&New");
    descr.AppendToGroup(TMenuDescr::FileGroup, MF_POPUP, reinterpret_cast<UINT_PTR>(file), u"&File");
    // The Window menu starts with exactly two items. The tests count on this when they look for
    // the separator at position 2 and expect two items once the last child is gone.
    HMENU window = CreatePopupMenu();
    AppendMenu(window, MF_STRING, CM_CASCADECHILDREN, u"&Cascade");
    AppendMenu(window, MF_STRING, CM_TILECHILDREN, u"&Tile");
    descr.AppendToGroup(TMenuDescr::WindowGroup, MF_POPUP, reinterpret_cast<UINT_PTR>(window), u"&Window");
    return descr;
}

// The members are destroyed in reverse order, so the frame goes before the client that its
// constructor was given.
struct MdiTest : testing::Test {
    TMDIClient client;
    TDecoratedMDIFrame frame{u"Kymar", client};
    std::vector<std::unique_ptr<ColourView>> views;
    std::vector<std::unique_ptr<TMDIChild>> children;

    void SetUp() override
    {
        // Menus, place and style are set before Create, so that the window is made with them.
        frame.SetMenuDescr(FrameMenus());
        frame.Attr.X = frame.Attr.Y = 0;
        frame.Attr.W = 640;
        frame.Attr.H = 480;
        frame.Attr.Style |= WS_VISIBLE;
        ASSERT_TRUE(frame.Create());
        // The order of creation fixes the numbers in the Window menu, and the child made last,
        // Three, ends up active.
        for (int i = 0; i < 3; ++i) {
            views.push_back(std::make_unique<ColourView>(kColours[i]));
            children.push_back(std::make_unique<TMDIChild>(client, kTitles[i], views.back().get()));
            ASSERT_TRUE(children.back()->Create());
        }
        PumpMdi();
    }
    void TearDown() override
    {
        // The children hold plain pointers to the views, so they must go first.
        children.clear();
        views.clear();
    }
    HMENU WindowMenu() const { return client.GetWindowMenu(); }
    // The Window menu's document list: "text" or "text (checked)", in order.
    std::vector<std::u16string> WindowList() const
    {
        std::vector<std::u16string> out;
        // Document entries have consecutive ids from kFirstMDIChildId on. The first id that the
        // menu does not know ends the list, and at most ten are read.
        for (UINT id = kFirstMDIChildId; id < kFirstMDIChildId + 10; ++id) {
            UINT state = GetMenuState(WindowMenu(), id, MF_BYCOMMAND);
            if (state == kMenuStateInvalid)
                break;
            out.push_back(GetMenuString(WindowMenu(), id, MF_BYCOMMAND) + ((state & MF_CHECKED) ? u" (checked)" : u""));
        }
        return out;
    }
    // Gives the child's rectangle in the frame's coordinates, the same ones in which a picture
    // grabbed from the frame is read.
    TRect ChildRect(int i) const { return MapWindowRect(*children[size_t(i)], frame); }
    TPoint CentreOf(const TRect& r) const { return TPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2); }
};

TEST_F(MdiTest, TheWindowMenuListsTheChildrenNumberedAndClosingTheActiveOneActivatesTheNext)
{
    EXPECT_EQ(client.GetActiveMDIChild(), children[2].get());
    EXPECT_EQ(WindowList(), (std::vector<std::u16string>{u"&1 One", u"&2 Two", u"&3 Three (checked)"}));
    // The list sits under a separator at the end of the Window menu, and the menu bar shows it.
    EXPECT_TRUE(GetMenuState(WindowMenu(), 2, MF_BYPOSITION) & MF_SEPARATOR);
    // Ids count from zero and labels from one, so offset 2 is the entry labelled 3.
    TFrameWindow::TShownItem shown = frame.GetShownMenuItem(kFirstMDIChildId + 2);
    EXPECT_EQ(shown.text, u"&3 Three");
    EXPECT_TRUE(shown.checked);

    // The message is sent, not posted, so the child has closed by the time the next line runs.
    SendMessage(*children[2], WM_CLOSE, 0, 0);
    EXPECT_EQ(client.GetActiveMDIChild(), children[1].get());
    EXPECT_EQ(WindowList(), (std::vector<std::u16string>{u"&1 One", u"&2 Two (checked)"}));

    // Choosing an entry activates its child; closing the first renumbers the rest.
    ASSERT_TRUE(frame.ClickShownMenuItem(kFirstMDIChildId));
    PumpMdi();
    EXPECT_EQ(client.GetActiveMDIChild(), children[0].get());
    SendMessage(*children[0], WM_CLOSE, 0, 0);
    EXPECT_EQ(WindowList(), std::vector<std::u16string>{u"&1 Two (checked)"});
    // This is still children[1] in the fixture, although the menu now numbers it 1.
    SendMessage(*children[1], WM_CLOSE, 0, 0);
    EXPECT_EQ(client.GetActiveMDIChild(), nullptr);
    EXPECT_TRUE(WindowList().empty());
    EXPECT_EQ(GetMenuItemCount(WindowMenu()), 2);  // the separator went too
}

TEST_F(MdiTest, ActivationTellsTheChildrenAndTheirViewsAndTheTitleFollowsInTheList)
{
    client.ActivateChild(children[0].get());
    EXPECT_EQ(client.GetActiveMDIChild(), children[0].get());
    EXPECT_EQ(SendMessage(client, WM_MDIGETACTIVE, 0, 0), reinterpret_cast<LRESULT>(children[0]->GetHandle()));
    // The second argument shows up as the suffix :2 after the title in the list.
    children[0]->SetDocTitle(u"Recording.kel", 2);
    EXPECT_EQ(WindowList().front(), u"&1 Recording.kel:2 (checked)");
    // Next and previous go round in the order the children were made.
    client.ActivateNext();
    EXPECT_EQ(client.GetActiveMDIChild(), children[1].get());
    // The argument true goes backwards: from Two to One, then round the end to Three.
    client.ActivateNext(true);
    client.ActivateNext(true);
    EXPECT_EQ(client.GetActiveMDIChild(), children[2].get());
}

TEST_F(MdiTest, CtrlF6ActivatesTheNextChildFromTheKeyboard)
{
    client.ActivateChild(children[0].get());
    // The key goes to the view inside the child, so the shortcut has to be recognised on its way
    // up from there. Adding Shift reverses the direction.
    SimulateKey(*views[0], VK_F6, FCONTROL);
    EXPECT_EQ(client.GetActiveMDIChild(), children[1].get());
    SimulateKey(*views[1], VK_F6, FCONTROL | FSHIFT);
    EXPECT_EQ(client.GetActiveMDIChild(), children[0].get());
}

TEST_F(MdiTest, TilingPlacesTheChildrenSideBySideOrStackedOverTheWholeClient)
{
    const TRect area = client.GetClientRect();
    client.TileChildren(MDITILE_VERTICAL);
    // The active child takes the first cell; three windows make three columns.
    std::vector<TRect> cells;
    for (int i : {2, 1, 0})
        cells.push_back(ChildRect(i));
    // Walks along the columns: each must begin exactly where the one before ended, so neither a
    // gap nor an overlap passes.
    int x = cells[0].left;
    for (const TRect& r : cells) {
        EXPECT_EQ(r.left, x);
        EXPECT_EQ(r.Height(), area.Height());
        // The width need not divide by three. A client 632 wide, for instance, could give columns
        // of 211, 211 and 210, each within one pixel of 210; the sum is checked exactly below.
        EXPECT_NEAR(r.Width(), area.Width() / 3, 1);
        x = r.right;
    }
    EXPECT_EQ(x - cells[0].left, area.Width());
    // Rectangles alone do not prove that the views are drawn there, so the colour at the centre of
    // each view is checked as well.
    WindowImage picture;
    ASSERT_TRUE(GrabWindow(frame, picture));
    for (int i = 0; i < 3; ++i) {
        TPoint c = CentreOf(MapWindowRect(*views[size_t(i)], frame));
        EXPECT_EQ(picture.At(c.x, c.y), kColours[i]) << "child " << i;
    }

    // The second arrangement is asked for by message instead of by method, which covers both ways
    // in.
    SendMessage(client, WM_MDITILE, MDITILE_HORIZONTAL, 0);
    int y = ChildRect(2).top;
    for (int i : {2, 1, 0}) {
        TRect r = ChildRect(i);
        EXPECT_EQ(r.top, y);
        EXPECT_EQ(r.Width(), area.Width());
        y = r.bottom;
    }
    EXPECT_EQ(y - ChildRect(2).top, area.Height());
}

TEST_F(MdiTest, CascadingStacksTheChildrenDownwardsWithTheActiveOneOnTop)
{
    client.ActivateChild(children[1].get());
    ASSERT_TRUE(frame.ClickShownMenuItem(CM_CASCADECHILDREN));
    PumpMdi();
    // Least recently active first: One, then Three, then the active Two on top.
    const int order[] = {0, 2, 1};
    TRect first = ChildRect(order[0]);
    // The step is measured from the first two windows rather than assumed. With a step of 20 the
    // offsets would have to be 0, 20 and 40, both across and down.
    const int step = ChildRect(order[1]).left - first.left;
    EXPECT_GT(step, 0);
    for (int k = 0; k < 3; ++k) {
        TRect r = ChildRect(order[k]);
        EXPECT_EQ(r.left - first.left, k * step);
        EXPECT_EQ(r.top - first.top, k * step);
        EXPECT_EQ(r.Size(), first.Size());
    }
    WindowImage picture;
    ASSERT_TRUE(GrabWindow(frame, picture));
    // The top one shows whole; each one below shows in the strip left of the next.
    TRect top = MapWindowRect(*views[1], frame);
    TPoint c = CentreOf(top);
    EXPECT_EQ(picture.At(c.x, c.y), kColours[1]);
    for (int k = 0; k < 2; ++k) {
        TRect view = MapWindowRect(*views[size_t(order[k])], frame);
        TRect next = ChildRect(order[k + 1]);
        // Halfway between the view's left edge and the next child's left edge lies the strip left
        // uncovered: with edges at 4 and 24 the point is at 14.
        TPoint p((view.left + next.left) / 2, (view.top + view.bottom) / 2);
        // If the view began at or beyond the next child's edge there would be no strip to look at,
        // so the test ends here.
        ASSERT_LT(p.x, next.left);
        EXPECT_EQ(picture.At(p.x, p.y), kColours[order[k]]) << "child " << order[k];
    }
}

TEST_F(MdiTest, AnActiveChildsMenuIsMergedIntoTheFramesAndTheListFollowsTheWindowMenu)
{
    TMenuDescr childMenus;
    HMENU edit = CreatePopupMenu();
    AppendMenu(edit, MF_STRING, CM_EDITCOPY, u"&Copy");
    childMenus.AppendToGroup(TMenuDescr::EditGroup, MF_POPUP, reinterpret_cast<UINT_PTR>(edit), u"&Edit");
    children[0]->SetMenuDescr(childMenus);

    // Fetches the frame's menu anew on each call, so it still works if merging gives the frame
    // another menu handle.
    auto barTexts = [&] {
        std::vector<std::u16string> texts;
        for (int i = 0; i < GetMenuItemCount(frame.GetMenu()); ++i)
            texts.push_back(GetMenuString(frame.GetMenu(), UINT(i), MF_BYPOSITION));
        return texts;
    };
    // The menus were given to a child that is not active, so the bar must not show them yet.
    EXPECT_EQ(barTexts(), (std::vector<std::u16string>{u"&File", u"&Window"}));
    client.ActivateChild(children[0].get());
    // The group decides the place: Edit comes between File and Window although it was added last.
    EXPECT_EQ(barTexts(), (std::vector<std::u16string>{u"&File", u"&Edit", u"&Window"}));
    EXPECT_TRUE(frame.GetShownMenuItem(CM_EDITCOPY).found);
    EXPECT_EQ(WindowList().size(), 3u);

    client.ActivateChild(children[1].get());
    EXPECT_EQ(barTexts(), (std::vector<std::u16string>{u"&File", u"&Window"}));
    EXPECT_FALSE(frame.GetShownMenuItem(CM_EDITCOPY).found);
    EXPECT_EQ(WindowList().size(), 3u);
}

TEST_F(MdiTest, TheClientsCommandsAreEnabledOnlyWhileChildrenAreOpen)
{
    // The enabled states are looked at after an idle pass, so one is run before each check.
    frame.IdleAction(0);
    EXPECT_TRUE(frame.GetShownMenuItem(CM_TILECHILDREN).enabled);
    EXPECT_TRUE(client.CloseChildren());
    EXPECT_TRUE(client.GetMDIChildren().empty());
    frame.IdleAction(0);
    EXPECT_FALSE(frame.GetShownMenuItem(CM_TILECHILDREN).enabled);
    EXPECT_FALSE(frame.GetShownMenuItem(CM_CASCADECHILDREN).enabled);
}

// A child that refuses to close keeps every child open.
class StubbornChild : public TMDIChild {
public:
    using TMDIChild::TMDIChild;
    bool CanClose() override { return false; }
};

TEST_F(MdiTest, CloseChildrenStopsWhenAChildRefuses)
{
    StubbornChild stubborn(client, u"Stubborn");
    ASSERT_TRUE(stubborn.Create());
    EXPECT_FALSE(client.CloseChildren());
    // The three fixture children would agree to close, yet all four must remain: a single refusal
    // has to be found before any child is closed.
    EXPECT_EQ(client.GetMDIChildren().size(), 4u);
}

// A child that notes when a drag of it begins and ends.
class DragNotingChild : public TMDIChild {
public:
    using TMDIChild::TMDIChild;
    std::vector<UINT> seen;
    // Notes the two messages and still passes each message on, so that the child behaves as usual.
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override
    {
        if (msg == WM_ENTERSIZEMOVE || msg == WM_EXITSIZEMOVE)
            seen.push_back(msg);
        return TMDIChild::WindowProc(msg, wParam, lParam);
    }
};

TEST_F(MdiTest, DraggingAChildsCaptionIsBracketedByEnterAndExitSizeMove)
{
    // Declared before the child that uses it, so that the child is destroyed first.
    ColourView view(RGB(1, 2, 3));
    DragNotingChild child(client, u"Dragged", &view);
    ASSERT_TRUE(child.Create());
    PumpMdi();
    // The events go straight to the Qt widget behind the window handle, as real mouse input would.
    QWidget* sub = ui_detail::Find(child.GetHandle())->widget;
    // This point has to fall on the caption, or the press would not start a move.
    const QPointF caption(20, 6);
    // The buttons argument holds those still down after the event, which is why the release passes
    // none.
    auto send = [&](QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
        QMouseEvent event(type, at, sub->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(sub, &event);
    };
    send(QEvent::MouseButtonPress, caption, Qt::LeftButton);
    send(QEvent::MouseMove, caption + QPointF(30, 20), Qt::LeftButton);
    send(QEvent::MouseButtonRelease, caption + QPointF(30, 20), Qt::NoButton);
    PumpMdi();
    EXPECT_EQ(child.seen, (std::vector<UINT>{WM_ENTERSIZEMOVE, WM_EXITSIZEMOVE}));
}

}  // namespace
