/*
 * Exercises a frame window together with a view, a menu and a row of buttons. The fixture builds
 * them afresh for each of its tests and gives the view the focus; a test then drives idle calls,
 * clicks or keys and compares the menu model, the menu as shown, the buttons and the view's log.
 * The view's canSave flag decides the state of Save throughout. The later tests need no menu and
 * make their own frames for sizing, placement and icons.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/Accelerator.h"
#include "platform/ui/Application.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/UiTesting.h"
#include "platform/ui/frames/FrameWindow.h"

namespace {

constexpr UINT CM_OPEN = 201;
constexpr UINT CM_SAVE = 202;
constexpr UINT CM_NOBODY = 203;  // no window handles it

void Pump() { GetApplicationObject()->PumpWaitingMessages(); }

// The document view inside the frame: it handles Open and Save, Save only while it may.
class View : public TWindow {
public:
    // The cast picks the constructor that takes a parent window; here there is none.
    View() : TWindow(static_cast<TWindow*>(nullptr)) {}
    bool canSave = false;
    std::vector<std::string> log;

protected:
    void CmOpen() { log.push_back("open"); }
    void CmSave() { log.push_back("save"); }
    void CeSave(TCommandEnabler& ce) { ce.Enable(canSave); }
    DECLARE_RESPONSE_TABLE(View);
};

// Open has a handler but no enabler, so it counts as enabled as long as the view is reached; Save
// has both, and its enabler answers with canSave.
DEFINE_RESPONSE_TABLE1(View, TWindow)
    EV_COMMAND(CM_OPEN, CmOpen),
    EV_COMMAND(CM_SAVE, CmSave),
    EV_COMMAND_ENABLE(CM_SAVE, CeSave),
END_RESPONSE_TABLE;

// A tool-bar-like row of buttons that asks for its commands' states at idle time, as a
// gadget window does.
class ButtonBar : public TWindow {
public:
    explicit ButtonBar(TWindow* parent) : TWindow(parent)
    {
        Attr.Style = WS_CHILD | WS_VISIBLE;
        Attr.H = 24;
    }
    bool IdleAction(long count) override
    {
        // Asks only on the first idle call of a run, the same rule that the frame's own menu
        // follows in the tests below.
        if (count == 0)
            for (TWindow* button : GetChildren()) {
                // The enabler lives on the stack and travels as a pointer, so the message has to
                // be sent: a posted one would arrive after the enabler had gone.
                ButtonEnabler enabler(UINT(button->GetId()), GetHandle(), *button);
                ::SendMessage(GetParentH(), WM_COMMAND_ENABLE, 0, reinterpret_cast<LPARAM>(&enabler));
            }
        return TWindow::IdleAction(count);
    }

private:
    class ButtonEnabler : public TCommandEnabler {
    public:
        ButtonEnabler(UINT id, HWND bar, TWindow& button) : TCommandEnabler(id, bar), m_button(button) {}
        void Enable(bool enable) override
        {
            // The answer goes to the base class as well as to the button, so the enabler's own
            // record and the window do not part ways.
            TCommandEnabler::Enable(enable);
            m_button.EnableWindow(enable);
        }
        // The buttons keep their fixed captions and have no check mark, so these two answers are
        // dropped.
        void SetText(const char16_t*) override {}
        void SetCheck(int) override {}

    private:
        TWindow& m_button;
    };
};

// A descriptor whose file group holds one popup. The separator and the command without a handler
// sit beside Open and Save, so that lookups by id have to pass them.
struct Menus {
    TMenuDescr descr;
    Menus()
    {
        HMENU file = CreatePopupMenu();
        AppendMenu(file, MF_STRING, CM_OPEN, u"&Open");
        AppendMenu(file, MF_STRING, CM_SAVE, u"&Save\tCtrl+S");
        AppendMenu(file, MF_SEPARATOR, 0, nullptr);
        AppendMenu(file, MF_STRING, CM_NOBODY, u"&Nothing");
        descr.AppendToGroup(TMenuDescr::FileGroup, MF_POPUP, reinterpret_cast<UINT_PTR>(file), u"&File");
    }
};

struct FrameTest : testing::Test {
    // The order of these members matters: the frame takes the view's address, the bar the frame's
    // and the buttons the bar's. Destruction runs backwards, so children go before their parents.
    Menus menus;
    View view;
    TFrameWindow frame{nullptr, u"Frame", &view};
    ButtonBar bar{&frame};
    TButton saveButton{&bar, CM_SAVE, u"Save", 0, 0, 50, 20};
    TButton nobodyButton{&bar, CM_NOBODY, u"Nothing", 50, 0, 50, 20};

    void SetUp() override
    {
        // The menu, place and style are set before Create, so that the window comes up with them.
        frame.SetMenuDescr(menus.descr);
        frame.Attr.X = frame.Attr.Y = 20;
        frame.Attr.W = 400;
        frame.Attr.H = 300;
        frame.Attr.Style |= WS_VISIBLE;
        ASSERT_TRUE(frame.Create());
        // Commands start at the window with the focus, so without this line the view might never
        // be asked about Open or Save.
        view.SetFocus();
    }
    // The lookup by command id reaches into the popups, so the tests need not know where an item
    // stands.
    bool MenuEnabled(UINT id) const { return !(GetMenuState(frame.GetMenu(), id, MF_BYCOMMAND) & MF_GRAYED); }
};

TEST_F(FrameTest, AnEnablerAtIdleTimeDisablesAMenuItemAndAButtonAlike)
{
    // One idle call has to reach the menu model, the bar's buttons and the shown menu bar, which
    // are all checked below.
    frame.IdleAction(0);
    EXPECT_TRUE(MenuEnabled(CM_OPEN));
    EXPECT_FALSE(MenuEnabled(CM_SAVE));
    EXPECT_FALSE(saveButton.IsWindowEnabled());
    // The menu bar as shown follows.
    EXPECT_FALSE(frame.GetShownMenuItem(CM_SAVE).enabled);
    // The text keeps its ampersand and its tab with the key name, just as it was appended.
    EXPECT_EQ(frame.GetShownMenuItem(CM_SAVE).text, u"&Save\tCtrl+S");
    EXPECT_TRUE(frame.GetShownMenuItem(CM_OPEN).enabled);
    // A command that no one handles shows disabled in both.
    EXPECT_FALSE(MenuEnabled(CM_NOBODY));
    EXPECT_FALSE(nobodyButton.IsWindowEnabled());

    view.canSave = true;
    frame.IdleAction(1);  // only the first idle call after messages asks again
    EXPECT_FALSE(MenuEnabled(CM_SAVE));
    frame.IdleAction(0);
    EXPECT_TRUE(MenuEnabled(CM_SAVE));
    EXPECT_TRUE(saveButton.IsWindowEnabled());
    EXPECT_TRUE(frame.GetShownMenuItem(CM_SAVE).enabled);
}

TEST_F(FrameTest, MenuCommandsStartAtTheFocusWindowAndDisabledItemsGiveNone)
{
    frame.IdleAction(0);
    EXPECT_FALSE(frame.ClickShownMenuItem(CM_SAVE));
    EXPECT_TRUE(frame.ClickShownMenuItem(CM_OPEN));
    // The click only posts its command, so the log stays empty until the messages are pumped. The
    // exact comparison then also proves that the refused Save left nothing behind.
    Pump();
    EXPECT_EQ(view.log, std::vector<std::string>{"open"});
}

TEST_F(FrameTest, AnAcceleratorOfADisabledCommandGivesNothing)
{
    ACCEL save{FVIRTKEY | FCONTROL, WORD('S'), WORD(CM_SAVE)};
    HACCEL table = CreateAcceleratorTable(&save, 1);
    frame.SetAcceleratorTable(table);
    SimulateKey(view, 'S', FCONTROL);
    EXPECT_TRUE(view.log.empty());
    view.canSave = true;
    // No idle call comes between the change of canSave and this key, so the command's state has to
    // be asked for when the key arrives and not read from the menu.
    SimulateKey(view, 'S', FCONTROL);
    EXPECT_EQ(view.log, std::vector<std::string>{"save"});
    // The frame lets go of the table before it is destroyed, so it does not keep a dead handle.
    frame.SetAcceleratorTable(nullptr);
    DestroyAcceleratorTable(table);
}

TEST_F(FrameTest, TheClientFillsTheClientAreaAndTheCaptionNamesTheDocument)
{
    EXPECT_EQ(view.GetWindowRect().Size(), frame.GetClientRect().Size());
    // The view is never resized here directly; it has to follow the frame's new size.
    frame.SetWindowPos(nullptr, 0, 0, 500, 350, SWP_NOMOVE | SWP_NOZORDER);
    EXPECT_EQ(view.GetWindowRect().Size(), frame.GetClientRect().Size());
    // The menu bar is outside the client area.
    EXPECT_LT(frame.GetClientRect().Height(), frame.GetWindowRect().Height());

    // A number above 0 is added after a colon, as in ":2"; with 0 the title ends at the document's
    // name.
    frame.SetDocTitle(u"Recording.kel", 2);
    EXPECT_EQ(frame.GetCaption(), u"Frame - Recording.kel:2");
    frame.SetDocTitle(u"Other.kel", 0);
    EXPECT_EQ(frame.GetCaption(), u"Frame - Other.kel");
}

TEST(FrameSizeTest, AShrinkToClientFrameFollowsItsClient)
{
    TWindow client(static_cast<TWindow*>(nullptr));
    client.Attr.W = 120;
    client.Attr.H = 80;
    TFrameWindow frame(nullptr, u"Palette", &client, true);
    frame.Attr.Style |= WS_VISIBLE;
    ASSERT_TRUE(frame.Create());
    EXPECT_EQ(frame.GetClientRect().Size(), TSize(120, 80));
    client.SetWindowPos(nullptr, 0, 0, 150, 60, SWP_NOMOVE | SWP_NOZORDER);
    // The frame may follow its client through a message, so its size is read only after pumping.
    Pump();
    EXPECT_EQ(frame.GetClientRect().Size(), TSize(150, 60));
}

TEST(FramePlacementTest, AFrameOffEveryMonitorOpensInTheWorkArea)
{
    TFrameWindow frame(nullptr, u"Lost");
    TRect work = GetWorkArea();
    // The asked place lies 3000 pixels beyond the right and bottom edges. All four sides are then
    // checked, so a window that is only partly back in the work area fails too.
    frame.Attr.X = work.right + 3000;
    frame.Attr.Y = work.bottom + 3000;
    frame.Attr.W = 200;
    frame.Attr.H = 100;
    ASSERT_TRUE(frame.Create());
    TRect r = frame.GetWindowRect();
    EXPECT_GE(r.left, work.left);
    EXPECT_LE(r.right, work.right);
    EXPECT_GE(r.top, work.top);
    EXPECT_LE(r.bottom, work.bottom);
}

}  // namespace

namespace {

TEST(FrameIconTest, TheFrameTakesTheModulesIconsAndRefusesAMissingOne)
{
    const resource::PlainPicture icons[] = {{7701, 32, 32, RGB(0, 128, 0)}, {7702, 16, 16, RGB(0, 0, 128)}};
    // The pictures have to be registered before SetIcon looks them up. A null module there means
    // the program's own, as the comparison with LoadIcon shows.
    resource::AddPlainPictures(resource::ProgramModule(), RT_GROUP_ICON_ID, icons);
    TFrameWindow frame(nullptr, u"icons");
    EXPECT_TRUE(frame.SetIcon(nullptr, 7701));
    EXPECT_TRUE(frame.SetIconSm(nullptr, 7702));
    EXPECT_EQ(frame.GetIcon(), LoadIcon(resource::ProgramModule(), MAKEINTRESOURCEW(7701)));
    EXPECT_EQ(frame.GetIconSm(), LoadIcon(resource::ProgramModule(), MAKEINTRESOURCEW(7702)));
    ASSERT_TRUE(frame.Create());
    // A missing icon does more than fail: the large icon set before it is gone as well, so GetIcon
    // gives null and not 7701.
    EXPECT_FALSE(frame.SetIcon(nullptr, 7799));
    EXPECT_EQ(frame.GetIcon(), nullptr);
}

}  // namespace
