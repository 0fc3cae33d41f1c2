// The toolbars and menus made from commands, read back as a user sees them: the buttons
// the control holds, their states and texts, and the grabbed picture.
#include "app/shell/ToolBars.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/shell/tests/WindowTestSupport.h"
#include "platform/ui/Application.h"
#include "platform/ui/frames/FrameWindow.h"

namespace {

using shell_window_test::FakeCommand;
using shell_window_test::SolidDib;

constexpr ULONG kOnBar = Quon::kCommandOnToolbar;

// A frame that answers the buttons' enablers as the test says.
class EnablingFrame final : public TFrameWindow {
public:
    // A check of -1 leaves the button's check alone and an empty text leaves its text alone, so a
    // test states just what it wants changed.
    struct State {
        bool enabled = true;
        int check = -1;
        std::u16string text;
    };
    std::map<UINT, State> states;

    // TWindow is a virtual base, so this most derived class has to construct it itself; the cast
    // gives the null a pointer type for choosing the constructor.
    EnablingFrame() : TWindow(static_cast<TWindow*>(nullptr), u"bars"), TFrameWindow(nullptr, u"bars")
    {
        Attr.W = 600;
        Attr.H = 200;
    }
    void EvCommandEnable(TCommandEnabler& enabler) override
    {
        // Ids without an entry in `states` go to the base class, so a test has to list each
        // command whose state it wants to decide.
        auto found = states.find(enabler.GetId());
        if (found == states.end())
            return TFrameWindow::EvCommandEnable(enabler);
        if (!found->second.text.empty())
            enabler.SetText(found->second.text.c_str());
        if (found->second.check >= 0)
            enabler.SetCheck(found->second.check);
        enabler.Enable(found->second.enabled);
    }
};

class ToolBars : public ::testing::Test {
protected:
    void SetUp() override
    {
        frame = std::make_unique<EnablingFrame>();
        bars = std::make_unique<Quon::ToolBarCollection>(frame.get(), 171);
        ASSERT_TRUE(frame->Create());
    }
    // The collection was built on a raw pointer to the frame, so it goes first; then the window is
    // destroyed and at last its object. The commands in `owned` are still alive throughout,
    // because members die after TearDown().
    void TearDown() override
    {
        bars.reset();
        frame->Destroy();
        frame.reset();
    }

    void Build(const std::vector<FakeCommand*>& commands)
    {
        // A vector of FakeCommand pointers does not convert to one of interface pointers, so the
        // elements are converted one by one.
        std::vector<IQuonCommand*> list(commands.begin(), commands.end());
        bars->Build(list);
    }
    // The buttons as the control holds them.
    static std::vector<TBBUTTON> Buttons(Quon::ToolBar& bar)
    {
        // TB_GETBUTTON takes a position from 0, not a command id, and separators count as
        // positions too.
        std::vector<TBBUTTON> buttons(size_t(bar.SendMessage(TB_BUTTONCOUNT)));
        for (size_t i = 0; i < buttons.size(); ++i)
            bar.SendMessage(TB_GETBUTTON, i, reinterpret_cast<LPARAM>(&buttons[i]));
        return buttons;
    }
    static std::u16string TextOf(Quon::ToolBar& bar, int id)
    {
        // The message carries no buffer size, so a button text in these tests must stay under 80
        // characters. The zeroed buffer gives an empty string when nothing is copied.
        char16_t text[80] = {};
        bar.SendMessage(TB_GETBUTTONTEXTW, WPARAM(id), reinterpret_cast<LPARAM>(text));
        return text;
    }

    // A command that outlives the toolbars (they hold it until the fixture ends).
    template <typename... Args>
    FakeCommand& Command(Args&&... args)
    {
        // The vector holds pointers, so the references handed out stay valid when it grows.
        owned.push_back(std::make_unique<FakeCommand>(std::forward<Args>(args)...));
        return *owned.back();
    }

    std::vector<std::unique_ptr<FakeCommand>> owned;
    std::unique_ptr<EnablingFrame> frame;
    std::unique_ptr<Quon::ToolBarCollection> bars;
};

// What a row of buttons shows: 0 a hidden separator, -1 a visible one, else the command id.
std::vector<int> Row(const std::vector<TBBUTTON>& buttons)
{
    // A bar with a hidden separator, button 101, a visible separator and button 104 gives {0, 101,
    // -1, 104}.
    std::vector<int> row;
    for (const TBBUTTON& b : buttons) {
        if (b.fsStyle & BTNS_SEP)
            row.push_back((b.fsState & TBSTATE_HIDDEN) ? 0 : -1);
        else
            row.push_back(b.idCommand);
    }
    return row;
}

TEST_F(ToolBars, ButtonsFollowTheirPlacementsInGroupsOpenedBySeparators)
{
    struct Case {
        std::vector<const char16_t*> placements;
        std::vector<int> row; // ids are 101, 102, ... in the order the commands are met
    };
    // The name before the underscore chooses the group, and the number orders the buttons within
    // it. In the first case View_3, View_7, View_5 are 101, 102, 103 and come out as 101, 103,
    // 102. Groups stand in the order they are first met, so View precedes Data, and the first
    // group's separator is hidden. In the third case the later File_5 and File_2 still join File
    // ahead of Edit, and the second File_2 (105) follows the first (101).
    const Case cases[] = {
        {{u"View_3", u"View_7", u"View_5", u"Data_1"}, {0, 101, 103, 102, -1, 104}},
        {{u"File_2", u"File_1", u"Edit"}, {0, 102, 101, -1, 103}},
        {{u"File_2", u"File_1", u"Edit", u"File_5", u"File_2"}, {0, 102, 101, 105, 104, -1, 103}},
    };
    int caseNumber = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(++caseNumber);
        std::vector<FakeCommand*> commands;
        for (size_t i = 0; i < c.placements.size(); ++i) {
            FakeCommand& command = Command(ULONG(101 + i), u"Main", c.placements[i], kOnBar);
            // Without the text flag a command needs an image to get a button, as the next test
            // shows with id 204.
            command.image = SolidDib(RGB(255, 0, 0));
            commands.push_back(&command);
        }
        Build(commands);
        // Every command names the same toolbar, and building again for the next case must refill
        // it instead of adding another.
        ASSERT_EQ(bars->ToolBars().size(), 1u);
        EXPECT_EQ(Row(Buttons(*bars->ToolBars()[0])), c.row);
    }
}

TEST_F(ToolBars, OnlyShowableCommandsOfTheToolbarGetButtonsAndTextOnlyButtonsHaveNoImage)
{
    // Of the six, 203 lacks the toolbar flag and 204 has neither an image nor the text flag, so
    // neither gets a button. 202 has the text flag but no text: it keeps its button, without the
    // show-text style. 205 belongs to a second toolbar.
    FakeCommand& textOnly = Command(201, u"Main", u"A_1", kOnBar | Quon::kButtonShowsText, u"Start");
    FakeCommand& emptyText = Command(202, u"Main", u"A_2", kOnBar | Quon::kButtonShowsText);
    FakeCommand& notOnBar = Command(203, u"Main", u"A_3", Quon::kCommandInMenu, u"Menu only");
    FakeCommand& noImage = Command(204, u"Main", u"A_4", kOnBar, u"Bare");
    FakeCommand& otherBar = Command(205, u"Other", u"A_5", kOnBar | Quon::kButtonShowsText, u"Elsewhere");
    FakeCommand& pictured = Command(206, u"Main", u"A_6", kOnBar, u"Pictured");
    pictured.image = SolidDib(RGB(0, 0, 255));
    Build({&textOnly, &emptyText, &notOnBar, &noImage, &otherBar, &pictured});

    ASSERT_EQ(bars->ToolBars().size(), 2u);
    Quon::ToolBar& main = *bars->FindToolBar(Kel::String(u"Main"));
    std::vector<TBBUTTON> buttons = Buttons(main);
    EXPECT_EQ(Row(buttons), (std::vector<int>{0, 201, 202, 206}));
    // Position 0 is the hidden separator, so buttons[1] to buttons[3] are 201, 202 and 206.
    EXPECT_EQ(buttons[1].iBitmap, I_IMAGENONE);
    EXPECT_TRUE(buttons[1].fsStyle & BTNS_SHOWTEXT);
    EXPECT_EQ(TextOf(main, 201), u"Start");
    EXPECT_EQ(buttons[2].iBitmap, I_IMAGENONE);
    EXPECT_FALSE(buttons[2].fsStyle & BTNS_SHOWTEXT);
    // The text-only buttons use up no image, so the first pictured command gets index 0.
    EXPECT_EQ(buttons[3].iBitmap, 0);
    EXPECT_FALSE(buttons[3].fsStyle & BTNS_SHOWTEXT);
    // The text-only button takes room for its text.
    RECT textRect{};
    main.SendMessage(TB_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&textRect));
    EXPECT_GT(textRect.right - textRect.left, 8);
}

TEST_F(ToolBars, EnablersSetStatesChecksAndTextsAndTheGrabShowsThem)
{
    FakeCommand& enabled = Command(301, u"Main", u"A_1", kOnBar);
    enabled.image = SolidDib(RGB(255, 0, 0));
    FakeCommand& disabled = Command(302, u"Main", u"A_2", kOnBar);
    disabled.image = SolidDib(RGB(255, 0, 0));
    FakeCommand& toggle = Command(303, u"Main", u"A_3", kOnBar | Quon::kButtonCheck | Quon::kButtonCheckedImage);
    toggle.image = SolidDib(RGB(0, 255, 0));
    toggle.checkedImage = SolidDib(RGB(0, 0, 255));
    FakeCommand& labelled = Command(304, u"Main", u"A_4", kOnBar | Quon::kButtonShowsText, u"Duplicate");
    Build({&enabled, &disabled, &toggle, &labelled});
    // The states are keyed by command id and take effect at the next UpdateAll(), which has the
    // enablers ask the frame.
    frame->states[301] = {true, -1, {}};
    frame->states[302] = {false, -1, {}};
    frame->states[303] = {true, TCommandEnabler::Checked, {}};
    frame->states[304] = {true, -1, u"Copy\tCtrl+C"};

    Quon::ToolBar& bar = *bars->ToolBars()[0];
    bars->UpdateAll();
    EXPECT_TRUE(bar.SendMessage(TB_ISBUTTONENABLED, 301));
    EXPECT_FALSE(bar.SendMessage(TB_ISBUTTONENABLED, 302));
    EXPECT_TRUE(bar.SendMessage(TB_ISBUTTONCHECKED, 303));
    // Records()[3] is command 303, after the separator, 301 and 302. Its record keeps the plain
    // image's index even while the button is checked; the checked image comes right after it.
    const int plainImage = bar.Records()[3].iBitmap;
    EXPECT_EQ(bar.SendMessage(TB_GETBITMAP, 303), plainImage + 1);
    // The text is cut at the tab, so the shortcut part of a menu-style text does not reach the
    // button.
    EXPECT_EQ(TextOf(bar, 304), u"Copy");

    // Unchecking has to bring back the plain image as well as clear the state.
    frame->states[303].check = TCommandEnabler::Unchecked;
    bars->UpdateAll();
    EXPECT_FALSE(bar.SendMessage(TB_ISBUTTONCHECKED, 303));
    EXPECT_EQ(bar.SendMessage(TB_GETBITMAP, 303), plainImage);

    // The enabled button shows its picture's colour, the disabled one a pale grey.
    GetApplicationObject()->PumpWaitingMessages();
    WindowImage picture;
    ASSERT_TRUE(GrabWindow(bar.GetHandle(), picture));
    auto centre = [&](int index) {
        RECT r{};
        bar.SendMessage(TB_GETITEMRECT, WPARAM(index), reinterpret_cast<LPARAM>(&r));
        // Samples 11 pixels in from the button's top left corner, which is expected to fall in the
        // picture's solid colour and not on its border.
        return picture.At(r.left + 3 + 8, r.top + 3 + 8);
    };
    EXPECT_EQ(centre(1), RGB(255, 0, 0));
    const COLORREF greyed = centre(2);
    // Equal red, green and blue make a grey, and the check against 0 rules out black.
    EXPECT_EQ(GetRValue(greyed), GetGValue(greyed));
    EXPECT_EQ(GetGValue(greyed), GetBValue(greyed));
    EXPECT_GT(GetRValue(greyed), 0);
}

TEST_F(ToolBars, OnlyTheStartStopToolbarKeepsItsWidthInTheRebar)
{
    FakeCommand& start = Command(401, Quon::kStartStopToolbarName, u"A_1", kOnBar | Quon::kButtonShowsText, u"Start");
    FakeCommand& other = Command(402, u"Main", u"A_1", kOnBar | Quon::kButtonShowsText, u"Other");
    Build({&start, &other});
    ASSERT_EQ(bars->GetBandCount(), 2);
    for (int i = 0; i < 2; ++i) {
        TCoolBand* band = bars->GetBand(i);
        auto* bar = dynamic_cast<Quon::ToolBar*>(band->Child);
        // Stops the test before a null pointer is used, should a band hold some other kind of
        // child.
        ASSERT_NE(bar, nullptr);
        // The band order is not assumed; the name tells which rule applies. A minimum equal to the
        // full width keeps the band from being narrowed, while 0 lets the other one shrink.
        if (bar->Name() == Kel::String(Quon::kStartStopToolbarName))
            EXPECT_EQ(band->MinChildSize.cx, bar->MaxSize().cx);
        else
            EXPECT_EQ(band->MinChildSize.cx, 0);
    }
    // A second build refills the toolbars without new bands.
    Build({&start, &other});
    EXPECT_EQ(bars->GetBandCount(), 2);
}

} // namespace
