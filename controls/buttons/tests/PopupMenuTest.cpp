// The popup-menu buttons as a user meets them: clicks that open and close the menu, the
// choice reported to the notify window, colour and line-style selections, and the hover note.
#include "controls/buttons/PopupMenu.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <vector>

#include "base/errors/Errors.h"
#include "controls/buttons/IconButtons.h"
#include "controls/dialogs/Popup.h"
#include "platform/ui/Application.h"
#include "platform/ui/Cursor.h"
#include "platform/ui/MenuResource.h"
#include "platform/ui/UiTesting.h"
#include "platform/ui/menutesting/PopupAnswer.h"

namespace {

constexpr int kButton = 120;
constexpr UINT kFirstItem = 301;

void Pump()
{
    for (int i = 0; i < 5; ++i)
        GetApplicationObject()->PumpWaitingMessages();
}

// A visible top-level window that records the commands and menu openings it hears.
class Notify : public TWindow {
public:
    explicit Notify(TModule* module = nullptr) : TWindow(static_cast<TWindow*>(nullptr), u"notify", module)
    {
        Attr.Style = WS_OVERLAPPED | WS_CAPTION | WS_VISIBLE;
        Attr.X = 100, Attr.Y = 100, Attr.W = 300, Attr.H = 200;
    }
    struct Command {
        WPARAM wParam;
        LPARAM lParam;
    };
    std::vector<Command> commands;
    int menusOpened = 0;
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override
    {
        if (msg == WM_COMMAND)
            commands.push_back({wParam, lParam});
        if (msg == WM_INITMENUPOPUP)
            ++menusOpened;
        return TWindow::WindowProc(msg, wParam, lParam);
    }
};

// A click on the button with the cursor over it (or elsewhere), the menu (if one opens)
// answered by `answer`.
void Click(HWND button, const std::function<void()>& answer, bool cursorOver = true)
{
    TRect r;
    GetWindowRect(button, &r);
    if (cursorOver)
        SetCursorPos((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    else
        SetCursorPos(r.right + 50, r.bottom + 50);
    answer();
    SimulateMouse(button, WM_LBUTTONDOWN, TPoint(3, 3), MK_LBUTTON);
    Pump();
    SimulateMouse(button, WM_LBUTTONUP, TPoint(3, 3));
    // An answer that found no menu open must not close the next one.
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
    while (std::chrono::steady_clock::now() < until)
        Pump();
}

void Dismiss() { AnswerNextPopupMenu(u""); }

// The click that closes the open menu lands on the button again: it does not reopen the
// menu, and the next click does. The menu's owner counts the openings.
void ExpectSecondClickClosesAndThirdOpens(HWND button, const Notify& notify)
{
    Click(button, Dismiss);
    EXPECT_EQ(notify.menusOpened, 1);
    Click(button, Dismiss);  // the closing click: a wrongly opened menu is dismissed too
    EXPECT_EQ(notify.menusOpened, 1);
    Click(button, Dismiss);
    EXPECT_EQ(notify.menusOpened, 2);
}

TEST(PopupMenuTest, ASecondClickOnTheOpenMenusButtonClosesItAndAThirdOpensIt)
{
    Notify notify;
    PopupMenu button(&notify, kButton, 10, 10, 60, 20, &notify, PopupMenu::kKeepCheck);
    AppendMenu(button.GetPopupMenu(), MF_STRING, kFirstItem, u"One");
    ASSERT_TRUE(notify.Create());
    Pump();
    ExpectSecondClickClosesAndThirdOpens(button.GetHandle(), notify);
    // A menu closed with the cursor elsewhere leaves no guard: each such click opens it.
    Click(button.GetHandle(), Dismiss);  // the guarded click
    EXPECT_EQ(notify.menusOpened, 2);
    Click(button.GetHandle(), Dismiss, false);
    Click(button.GetHandle(), Dismiss, false);
    EXPECT_EQ(notify.menusOpened, 4);
}

TEST(PopupMenuTest, AChoiceSendsTheNotifyWindowTheItemThenTheButtonsOwnNotice)
{
    Notify notify;
    PopupMenu button(&notify, kButton, 10, 10, 60, 20, &notify, PopupMenu::kKeepCheck);
    AppendMenu(button.GetPopupMenu(), MF_STRING, kFirstItem, u"One");
    AppendMenu(button.GetPopupMenu(), MF_STRING, kFirstItem + 1, u"Two");
    ASSERT_TRUE(notify.Create());
    Pump();
    Click(button.GetHandle(), [] { AnswerNextPopupMenu(u"Two"); });
    ASSERT_EQ(notify.commands.size(), 2u);
    EXPECT_EQ(notify.commands[0].wParam, WPARAM(kFirstItem + 1));
    EXPECT_EQ(notify.commands[0].lParam, 0);
    EXPECT_EQ(notify.commands[1].wParam, WPARAM(uint32_t(kButton) | PopupMenu::kChoiceNotice));
    EXPECT_EQ(notify.commands[1].lParam, reinterpret_cast<LPARAM>(button.GetHandle()));
    MSG msg;
    EXPECT_FALSE(PeekMessage(&msg, notify.GetHandle(), WM_COMMAND, WM_COMMAND, PM_NOREMOVE));
    EXPECT_EQ(button.GetSelectedId(), kFirstItem + 1);
    EXPECT_EQ(GetMenuState(button.GetPopupMenu(), kFirstItem + 1, MF_BYCOMMAND) & MF_CHECKED, UINT(MF_CHECKED));
    EXPECT_EQ(GetMenuState(button.GetPopupMenu(), kFirstItem, MF_BYCOMMAND) & MF_CHECKED, 0u);
}

TEST(PopupMenuTest, TheIconMenuButtonOpensBelowItselfAndGuardsItsClosingClickToo)
{
    TModule module(u"PopupMenuTest");
    const TResId menuName(u"Channels");
    MenuTemplate menu;
    menu.items.push_back({MF_POPUP, 0, u"", {{MF_STRING, kFirstItem, u"One", {}}, {MF_STRING, kFirstItem + 1, u"Two", {}}}});
    AddMenuTemplate(module.GetHandle(), menuName, menu);
    Notify notify(&module);
    TMHPopupMenu button(&notify, kButton, 10, 10, 16, 16, &menuName, 1410, &module);
    ASSERT_EQ(GetMenuItemCount(button.GetPopup()), 2);
    ASSERT_TRUE(notify.Create());
    Pump();
    ExpectSecondClickClosesAndThirdOpens(button.GetHandle(), notify);

    // The chosen command goes to the parent, posted by the menu.
    Click(button.GetHandle(), Dismiss);  // the guarded click
    notify.commands.clear();
    Click(button.GetHandle(), [] { AnswerNextPopupMenu(u"One"); });
    ASSERT_EQ(notify.commands.size(), 1u);
    EXPECT_EQ(LOWORD(notify.commands[0].wParam), kFirstItem);

    CheckMenuItem(button.GetPopup(), 0, MF_BYPOSITION | MF_CHECKED);
    CheckMenuItem(button.GetPopup(), 1, MF_BYPOSITION | MF_CHECKED);
    EXPECT_EQ(button.UncheckAll(), 2);
    EXPECT_EQ(GetMenuState(button.GetPopup(), 1, MF_BYPOSITION) & MF_CHECKED, 0u);
    button.ClearItems();
    EXPECT_EQ(GetMenuItemCount(button.GetPopup()), 0);

    // Without a name the popup is new and empty; a name the module lacks is a failure.
    TMHPopupMenu empty(&notify, kButton + 1, 30, 10, 16, 16, nullptr, 1410, &module);
    EXPECT_EQ(GetMenuItemCount(empty.GetPopup()), 0);
    const TResId missing(u"Missing");
    EXPECT_THROW(TMHPopupMenu(&notify, kButton + 2, 50, 10, 16, 16, &missing, 1410, &module), XKel);
}

TEST(PopupMenuTest, LineStylesMapWidthsToCellsAndBack)
{
    Notify notify;
    LineStyleSelectionMenu menu(&notify, kButton, 10, 10, 60, 20, 400);
    struct Case {
        int width;
        bool dotted;
        int column;
        int row;
    } const cases[] = {
        {1, false, 0, 1}, {8, false, 5, 1}, {6, true, 4, 0},
        {5, false, 0, 1},  // not in the table: the width-1 cell
        {0, true, 0, 0},
    };
    for (const Case& c : cases) {
        UINT id = menu.GetLineStyleId(c.width, c.dotted);
        EXPECT_EQ(id, menu.CellId(c.column, c.row)) << c.width;
        menu.SelectItem(id);
        int width = 0;
        bool dotted = !c.dotted;
        ASSERT_TRUE(menu.GetLineStyle(width, dotted));
        EXPECT_EQ(width, LineStyleSelectionMenu::kWidths[c.column]);
        EXPECT_EQ(dotted, c.dotted);
    }
    EXPECT_EQ(GetMenuItemCount(menu.GetPopupMenu()), 12);
    EXPECT_EQ(GetMenuState(menu.GetPopupMenu(), 6, MF_BYPOSITION) & MF_MENUBARBREAK, UINT(MF_MENUBARBREAK));
    // An id from outside the grid names no line style.
    menu.SelectItem(menu.CellId(7, 0));
    int width = 0;
    bool dotted = false;
    EXPECT_FALSE(menu.GetLineStyle(width, dotted));
}

TEST(PopupMenuTest, GridColumnsPastTheColourTableTakeTheColourOfTheirColumnModuloThirteen)
{
    Notify notify;
    GridPopupMenu grid(&notify, kButton, 10, 10, 60, 20, 500, 2, 30, &notify, 0);
    TMemoryDC dc(40, 20);
    auto lineColour = [&](int column) {
        dc.FillRect(TRect(0, 0, 40, 20), TColor::White);
        grid.DrawCell(dc, TRect(0, 0, 40, 20), column, 1);
        return dc.GetPixel(20, 10);
    };
    EXPECT_EQ(lineColour(13), lineColour(0));
    EXPECT_EQ(lineColour(20), lineColour(7));
    EXPECT_EQ(lineColour(7), RGB(255, 0, 0));
    EXPECT_EQ(lineColour(29), lineColour(3));
}

TEST(PopupMenuTest, AnEmptyTooltipTextNeverStartsTheTimer)
{
    Notify notify;
    PopupMenuWithTooltip button(&notify, kButton, 10, 10, 60, 20, &notify, 0);
    ASSERT_TRUE(notify.Create());
    Pump();
    HWND hwnd = button.GetHandle();
    SimulateMouse(hwnd, WM_MOUSEMOVE, TPoint(5, 5));
    Pump();
    EXPECT_EQ(GetTimerPeriod(hwnd, PopupMenuWithTooltip::kTooltipTimer), 0u);
    button.SendMessage(WM_TIMER, PopupMenuWithTooltip::kTooltipTimer);
    EXPECT_EQ(button.GetTooltipPopup(), nullptr);

    // With a text the note shows at the first tick, until the mouse leaves.
    button.SetTooltipText(Kel::String(u"Chooses the trace colour"));
    SimulateMouse(hwnd, WM_MOUSEMOVE, TPoint(6, 5));
    Pump();
    EXPECT_EQ(GetTimerPeriod(hwnd, PopupMenuWithTooltip::kTooltipTimer), PopupMenuWithTooltip::kTooltipTickMs);
    button.SendMessage(WM_TIMER, PopupMenuWithTooltip::kTooltipTimer);
    EXPECT_NE(button.GetTooltipPopup(), nullptr);
    EXPECT_TRUE(button.IsTooltipShown());
    SimulateMouseLeave(hwnd);
    Pump();
    EXPECT_EQ(button.GetTooltipPopup(), nullptr);
    EXPECT_EQ(GetTimerPeriod(hwnd, PopupMenuWithTooltip::kTooltipTimer), 0u);
}

// Colour menus are dialog controls.
class ColourMenuTest : public testing::Test {
protected:
    ColourMenuTest()
    {
        DialogTemplate dialog;
        dialog.caption = u"Colours";
        dialog.cx = 200, dialog.cy = 80;
        dialog.style |= WS_VISIBLE;
        dialog.items.push_back({kButtonClass, kButton, u"", 5, 5, 40, 12, WS_VISIBLE | BS_OWNERDRAW});
        module.AddDialog(700, dialog);
        for (size_t i = 0; i < std::size(colours); ++i)
            AppendMenu(menu.GetPopupMenu(), MF_OWNERDRAW, kFirstItem + UINT(i),
                       reinterpret_cast<const char16_t*>(&colours[i]));
    }
    void SetUp() override { ASSERT_TRUE(dialog.Create()); }

    const COLORREF colours[3] = {RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255)};
    TModule module{u"ColourMenuTest"};
    TWindow owner{static_cast<TWindow*>(nullptr), u"owner"};
    TDialog dialog{&owner, 700, &module};
    ColourMenu menu{&dialog, kButton, ColourMenu::kCustomItem, &module};
};

TEST_F(ColourMenuTest, UnmatchedColoursShareOneCustomItemThatShowsTheLast)
{
    TColor got;
    menu.SelectColour(TColor(0, 255, 0));
    ASSERT_TRUE(menu.GetColour(got));
    EXPECT_EQ(got, TColor(0, 255, 0));
    EXPECT_EQ(menu.GetCustomItemPosition(), -1);

    menu.SelectColour(TColor(10, 20, 30));
    menu.SelectColour(TColor(40, 50, 60));
    EXPECT_EQ(GetMenuItemCount(menu.GetPopupMenu()), 4);
    EXPECT_EQ(menu.GetCustomItemPosition(), 3);
    ASSERT_TRUE(menu.GetColour(got));
    EXPECT_EQ(got, TColor(40, 50, 60));
    EXPECT_EQ(GetMenuState(menu.GetPopupMenu(), 3, MF_BYPOSITION) & MF_CHECKED, UINT(MF_CHECKED));
    // The face shows the chosen colour.
    WindowImage image;
    ASSERT_TRUE(GrabWindow(menu.GetHandle(), image));
    EXPECT_EQ(image.At(6, image.height / 2), RGB(40, 50, 60));
}

}  // namespace
