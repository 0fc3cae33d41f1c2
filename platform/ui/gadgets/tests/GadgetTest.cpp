// Tool bars of button gadgets: layout, the states they show, commands and repeats.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/ui/Dc.h"
#include "platform/ui/UiTesting.h"
#include "platform/ui/gadgets/Gadgets.h"
#include "platform/ui/gadgets/tests/GadgetFixture.h"

namespace {

using namespace gadget_test;

constexpr UINT CM_ONE = 301;
constexpr UINT CM_TWO = 302;
constexpr UINT CM_THREE = 303;
constexpr UINT CM_REPEAT = 304;

struct Bar {
    Parent parent;
    TControlBar bar{&parent};
    TButtonGadget* one = new TButtonGadget(1, CM_ONE, TButtonGadget::Command, true);
    TButtonGadget* two = new TButtonGadget(2, CM_TWO, TButtonGadget::Exclusive, true, TButtonGadget::Down);
    TButtonGadget* three = new TButtonGadget(3, CM_THREE, TButtonGadget::Exclusive, true);
    TSeparatorGadget* gap = new TSeparatorGadget(8);
    TButtonGadget* repeat = new TButtonGadget(4, CM_REPEAT, TButtonGadget::RepeatCmd, true);

    Bar()
    {
        bar.Insert(*one);
        bar.Insert(*two);
        bar.Insert(*three);
        bar.Insert(*gap);
        bar.Insert(*repeat);
        EXPECT_TRUE(parent.Create());
        parent.ShowActive();
    }
    void Click(TGadget& g)
    {
        TPoint at(g.GetBounds().left + g.GetBounds().Width() / 2, g.GetBounds().top + g.GetBounds().Height() / 2);
        SimulateMouse(bar.GetHandle(), WM_LBUTTONDOWN, at, MK_LBUTTON);
        Pump();
        SimulateMouse(bar.GetHandle(), WM_LBUTTONUP, at, 0);
        Pump();
    }
    // The colour at a point of a gadget, on the bar's picture.
    COLORREF At(const TGadget& g, int x, int y)
    {
        WindowImage image;
        EXPECT_TRUE(GrabWindow(bar.GetHandle(), image));
        return image.At(g.GetBounds().left + x, g.GetBounds().top + y);
    }
    int Count(const TGadget& g, COLORREF colour)
    {
        WindowImage image;
        EXPECT_TRUE(GrabWindow(bar.GetHandle(), image));
        int n = 0;
        const TRect& b = g.GetBounds();
        for (int y = b.top; y < b.bottom; ++y)
            for (int x = b.left; x < b.right; ++x)
                n += image.At(x, y) == colour;
        return n;
    }
};

TEST(GadgetTest, ToolBarLaysItsButtonsOutInARowAndTakesTheirHeight)
{
    Bar b;
    const TRect& first = b.one->GetBounds();
    EXPECT_EQ(first.left, 2);  // the bar's margin
    EXPECT_EQ(b.two->GetBounds().left, first.right);
    EXPECT_EQ(b.three->GetBounds().left, b.two->GetBounds().right);
    EXPECT_EQ(b.gap->GetBounds().Width(), 8);
    EXPECT_EQ(b.repeat->GetBounds().left, b.gap->GetBounds().right);
    // A 16-pixel glyph, room to move when pressed, and the button's border of 2.
    EXPECT_EQ(first.Width(), 16 + 2 + 4);
    EXPECT_EQ(first.Height(), 16 + 2 + 4);
    // The bar shrink-wraps its height: the buttons plus its margins.
    EXPECT_EQ(b.bar.GetClientRect().Height(), first.Height() + 4);
    EXPECT_EQ(b.bar.GadgetFromPoint(TPoint(first.left + 3, first.top + 3)), b.one);
    EXPECT_EQ(b.bar.GadgetWithId(CM_THREE), b.three);

    // A gadget taken out leaves no gap.
    TGadget* removed = b.bar.Remove(*b.three);
    EXPECT_EQ(removed, b.three);
    EXPECT_EQ(b.gap->GetBounds().left, b.two->GetBounds().right);
    delete b.three;
}

TEST(GadgetTest, ButtonsShowPressedDownAndDisabledStates)
{
    Bar b;
    const COLORREF shadow = GetSysColor(COLOR_BTNSHADOW);
    const COLORREF highlight = GetSysColor(COLOR_BTNHIGHLIGHT);
    const COLORREF ink = GetSysColor(COLOR_BTNTEXT);
    // Up: light above and left; the glyph in the text colour.
    EXPECT_EQ(b.At(*b.one, 0, 5), highlight);
    EXPECT_GT(b.Count(*b.one, ink), 100);
    // Held down: sunken while the mouse is pressed on it.
    TPoint at(b.one->GetBounds().left + 8, b.one->GetBounds().top + 8);
    SimulateMouse(b.bar.GetHandle(), WM_LBUTTONDOWN, at, MK_LBUTTON);
    Pump();
    EXPECT_TRUE(b.one->IsPressed());
    EXPECT_EQ(b.At(*b.one, 0, 5), shadow);
    SimulateMouse(b.bar.GetHandle(), WM_LBUTTONUP, at, 0);
    Pump();
    EXPECT_FALSE(b.one->IsPressed());
    EXPECT_EQ(b.At(*b.one, 0, 5), highlight);
    // Down (checked): sunken, on a highlight face.
    EXPECT_EQ(b.At(*b.two, 0, 5), shadow);
    EXPECT_EQ(b.At(*b.two, 3, 3), highlight);
    // Disabled: the glyph embossed, no text colour left.
    b.one->SetEnabled(false);
    EXPECT_EQ(b.Count(*b.one, ink), 0);
    EXPECT_GT(b.Count(*b.one, GetSysColor(COLOR_BTNSHADOW)), 100);
}

TEST(GadgetTest, ButtonsSendTheirCommandsWhenReleasedOverThem)
{
    Bar b;
    b.Click(*b.one);
    PumpUntil([&] { return !b.parent.commands.empty(); });
    EXPECT_EQ(b.parent.commands, std::vector<UINT>{CM_ONE});
    b.parent.commands.clear();
    // Released elsewhere: no command.
    TPoint on(b.one->GetBounds().left + 5, b.one->GetBounds().top + 5);
    SimulateMouse(b.bar.GetHandle(), WM_LBUTTONDOWN, on, MK_LBUTTON);
    Pump();
    TPoint off(b.bar.GetClientRect().right - 2, on.y);
    SimulateMouse(b.bar.GetHandle(), WM_MOUSEMOVE, off, MK_LBUTTON);
    Pump();
    EXPECT_FALSE(b.one->IsPressed());
    SimulateMouse(b.bar.GetHandle(), WM_LBUTTONUP, off, 0);
    PumpFor(50);
    EXPECT_TRUE(b.parent.commands.empty());
    // Exclusive buttons: the one clicked goes down and its neighbour up.
    b.Click(*b.three);
    PumpUntil([&] { return !b.parent.commands.empty(); });
    EXPECT_EQ(b.three->GetButtonState(), TButtonGadget::Down);
    EXPECT_EQ(b.two->GetButtonState(), TButtonGadget::Up);
    EXPECT_EQ(b.parent.commands, std::vector<UINT>{CM_THREE});
    // Clicking the one that is down already keeps it down and sends its command again.
    b.parent.commands.clear();
    b.Click(*b.three);
    PumpFor(50);
    EXPECT_EQ(b.three->GetButtonState(), TButtonGadget::Down);
    EXPECT_EQ(b.parent.commands, std::vector<UINT>{CM_THREE});
    // A non-exclusive button goes down and up with each click.
    auto* toggle = new TButtonGadget(5, 305, TButtonGadget::NonExclusive, true);
    b.bar.Insert(*toggle);
    b.Click(*toggle);
    EXPECT_EQ(toggle->GetButtonState(), TButtonGadget::Down);
    b.Click(*toggle);
    EXPECT_EQ(toggle->GetButtonState(), TButtonGadget::Up);
    PumpFor(50);
    b.parent.commands.clear();
    // A disabled button takes no click.
    b.one->SetEnabled(false);
    b.Click(*b.one);
    PumpFor(50);
    EXPECT_TRUE(b.parent.commands.empty());
}

TEST(GadgetTest, RepeatButtonRepeatsWhileHeld)
{
    Bar b;
    TPoint at(b.repeat->GetBounds().left + 8, b.repeat->GetBounds().top + 8);
    SimulateMouse(b.bar.GetHandle(), WM_LBUTTONDOWN, at, MK_LBUTTON);
    auto repeats = [&] { return std::count(b.parent.commands.begin(), b.parent.commands.end(), CM_REPEAT); };
    // One at once, then one each period after the first delay.
    EXPECT_TRUE(PumpUntil([&] { return repeats() >= 4; }, 3000));
    SimulateMouse(b.bar.GetHandle(), WM_LBUTTONUP, at, 0);
    Pump();
    long held = repeats();
    PumpFor(3 * int(TButtonGadget::kRepeatPeriod));
    EXPECT_EQ(repeats(), held);  // nothing more once released
    EXPECT_FALSE(b.repeat->IsPressed());
}

TEST(GadgetTest, IdleTimeAsksTheCommandsForTheirStates)
{
    Bar b;
    b.parent.disabled = {CM_TWO};
    b.bar.IdleAction(0);
    EXPECT_TRUE(b.one->GetEnabled());
    EXPECT_FALSE(b.two->GetEnabled());
    b.parent.disabled.clear();
    b.bar.IdleAction(0);
    EXPECT_TRUE(b.two->GetEnabled());
}

TEST(GadgetTest, TextGadgetsShrinkWrapToTheirCharacters)
{
    Parent parent;
    TGadgetWindow window(&parent);
    auto* wide = new TTextGadget(1, TGadget::Recessed, TTextGadget::Left, 20, u"wide");
    auto* narrow = new TTextGadget(2, TGadget::Recessed, TTextGadget::Right, 5, u"n");
    window.Insert(*wide);
    window.Insert(*narrow);
    ASSERT_TRUE(parent.Create());
    int average = window.GetFontAverageWidth();
    // 20 and 5 characters, plus borders of 1 and margins of 2 on each side.
    EXPECT_EQ(wide->GetBounds().Width(), 20 * average + 6);
    EXPECT_EQ(narrow->GetBounds().Width(), 5 * average + 6);
    EXPECT_EQ(wide->GetBounds().Height(), window.GetFontHeight() + 2);
    window.SetDirection(TGadgetWindow::Vertical);
    EXPECT_EQ(narrow->GetBounds().top, wide->GetBounds().bottom);
}

// A gadget may set its border as it paints: setting what it has must not lay the window out
// again, or the window would paint for ever.
TEST(GadgetTest, SettingABordersOwnValueLaysNothingOutAgain)
{
    class CountingWindow : public TGadgetWindow {
    public:
        using TGadgetWindow::TGadgetWindow;
        int layouts = 0;
        void LayoutSession() override
        {
            ++layouts;
            TGadgetWindow::LayoutSession();
        }
    };
    Parent parent;
    CountingWindow window(&parent);
    auto* text = new TTextGadget(1, TGadget::Recessed, TTextGadget::Left, 8, u"text");
    window.Insert(*text);
    ASSERT_TRUE(parent.Create());
    window.layouts = 0;
    text->SetBorderStyle(TGadget::Recessed);
    text->SetBorders(text->GetBorders());
    text->SetMargins(text->GetMargins());
    EXPECT_EQ(window.layouts, 0);
    text->SetBorderStyle(TGadget::Raised);
    EXPECT_EQ(window.layouts, 1);
}

TEST(GadgetTest, ATextGadgetWidensToShowItsTextWhole)
{
    Parent parent;
    TGadgetWindow window(&parent);
    auto* size = new TTextGadget(1, TGadget::Recessed, TTextGadget::Center, 3);
    window.Insert(*size);
    ASSERT_TRUE(parent.Create());
    const int threeCharacters = size->GetBounds().Width();
    size->SetText(u"12.3 GB");
    TMemoryDC dc(1, 1);
    dc.SelectObject(window.GetFont());
    const int text = dc.GetTextExtent(u"12.3 GB", 7).cx;
    EXPECT_GT(text, 3 * window.GetFontAverageWidth()) << "the case needs a text wider than the characters asked";
    EXPECT_GE(size->GetInnerRect().Width(), text) << "the figure shows whole";
    EXPECT_GT(size->GetBounds().Width(), threeCharacters);
}

}  // namespace
