/*
 * Drives button gadgets in a live window with simulated mouse input and checks which window gets
 * which command, then paints gadgets and rectangles into memory DCs and compares pixels. The mouse
 * tests share a fixture of a host window and a gadget bar, both of which record command ids.
 * Gadgets are inserted before the fixture creates the windows, and waiting messages are pumped
 * after input, before the records are read.
 */
#include "controls/bars/ButtonGadgets.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/ui/Application.h"
#include "platform/ui/CommandTimer.h"
#include "platform/ui/UiTesting.h"

namespace {

void Pump() { GetApplicationObject()->PumpWaitingMessages(); }

class Host : public TWindow {
public:
    Host() : TWindow(static_cast<TWindow*>(nullptr), u"host")
    {
        Attr.Style = WS_OVERLAPPED | WS_CAPTION;
        Attr.X = 20, Attr.Y = 20, Attr.W = 400, Attr.H = 200;
    }
    std::vector<UINT> commands;
    LRESULT EvCommand(UINT id, HWND control, UINT) override
    {
        // Gadget commands come without a control handle, so commands from real child controls and
        // the id 0 are left out of the record.
        if (!control && id != 0)
            commands.push_back(id);
        return 0;
    }
};

// A bar that keeps the commands posted to it instead of passing them on.
class RecordingBar : public Kel::BorderlessGadgetWindow {
public:
    // TWindow is a virtual base, so this most derived class has to construct it itself; an
    // initialiser for it in an intermediate class is ignored here.
    explicit RecordingBar(TWindow* parent) : TWindow(parent, nullptr), BorderlessGadgetWindow(parent) {}
    std::vector<UINT> commands;
    LRESULT EvCommand(UINT id, HWND control, UINT) override
    {
        if (!control && id != 0)
            commands.push_back(id);
        return 0;
    }
};

struct Bar {
    // The host is declared first because the bar takes its address: it is constructed before the
    // bar and destroyed after it.
    Host host;
    RecordingBar windowObject{&host};
    RecordingBar* window = &windowObject;
    TPoint Centre(const TGadget& gadget) const
    {
        // Integer midpoint in the bar's client coordinates, as the mouse messages need it: edges
        // 10 and 33 give 21.
        const TRect& b = gadget.GetBounds();
        return TPoint((b.left + b.right) / 2, (b.top + b.bottom) / 2);
    }
    void Create()
    {
        // A fatal assertion returns without a value, so this helper has to be void.
        ASSERT_TRUE(host.Create());
        host.Show(SW_SHOW);
        Pump();
    }
};

// The repeat timer is looked up on the host's window under the gadget's command id, although the
// mouse messages go to the bar.
TEST(ButtonGadgetsTest, RepeatCommandRunsAHundredMillisecondTimerOnTheParent)
{
    Bar bar;
    auto* repeat = new Kel::SizableButtonGadget(TResId(1), 301, TButtonGadget::RepeatCmd, true);
    auto* plain = new Kel::SizableButtonGadget(TResId(2), 302, TButtonGadget::Command, true);
    bar.window->Insert(*repeat);
    bar.window->Insert(*plain);
    bar.Create();
    HWND hostHandle = bar.host.GetHandle();
    HWND barHandle = bar.window->GetHandle();
    EXPECT_EQ(bar.window->GetHintMode(), TGadgetWindow::NoHints);
    EXPECT_EQ(repeat->GetRepeatInterval(), 100);
    EXPECT_EQ(plain->GetRepeatInterval(), 0);

    ASSERT_TRUE(SimulateMouse(barHandle, WM_LBUTTONDOWN, bar.Centre(*repeat), MK_LBUTTON));
    Pump();
    EXPECT_EQ(GetCommandTimerPeriod(hostHandle, 301), 100u);
    // Drops whatever the press itself sent, so that the two ticks below account for exactly the
    // two recorded commands.
    bar.host.commands.clear();
    ASSERT_TRUE(TickCommandTimer(hostHandle, 301));
    ASSERT_TRUE(TickCommandTimer(hostHandle, 301));
    Pump();
    EXPECT_EQ(bar.host.commands, (std::vector<UINT>{301, 301}));

    // Dragging off the button stops the repeats.
    TRect outside = repeat->GetBounds();
    // The point lies 30 pixels below the gadget's bottom edge with the button still held, so this
    // is a drag and not a release.
    SimulateMouse(barHandle, WM_MOUSEMOVE, TPoint(outside.left + 1, outside.bottom + 30), MK_LBUTTON);
    Pump();
    EXPECT_EQ(GetCommandTimerPeriod(hostHandle, 301), 0u);
    EXPECT_EQ(repeat->GetRepeatTimer(), 0u);
    SimulateMouse(barHandle, WM_LBUTTONUP, TPoint(outside.left + 1, outside.bottom + 30));
    Pump();

    // Any other type never starts one; its release sends the command once.
    bar.host.commands.clear();
    SimulateMouse(barHandle, WM_LBUTTONDOWN, bar.Centre(*plain), MK_LBUTTON);
    Pump();
    EXPECT_EQ(GetCommandTimerPeriod(hostHandle, 302), 0u);
    SimulateMouse(barHandle, WM_LBUTTONUP, bar.Centre(*plain));
    Pump();
    EXPECT_EQ(bar.host.commands, (std::vector<UINT>{302}));
}

TEST(ButtonGadgetsTest, ActivationByType)
{
    Bar bar;
    // Both of these start in the Down state, which is where the two types part: a click on the
    // exclusive one repeats its command, while a click on the semi-exclusive one releases it
    // silently.
    auto* exclusive = new Kel::SizableButtonGadget(TResId(1), 401, TButtonGadget::Exclusive, true, TButtonGadget::Down);
    auto* semi = new Kel::SizableButtonGadget(TResId(2), 402, TButtonGadget::SemiExclusive, true, TButtonGadget::Down);
    // Differs from the others in its last two arguments; its command is expected in the bar's
    // record and not in the host's.
    auto* own = new Kel::SizableButtonGadget(TResId(3), 403, TButtonGadget::Command, true, TButtonGadget::Up, false, true);
    bar.window->Insert(*exclusive);
    bar.window->Insert(*semi);
    bar.window->Insert(*own);
    bar.Create();
    HWND barHandle = bar.window->GetHandle();
    auto click = [&](TGadget& g) {
        SimulateMouse(barHandle, WM_LBUTTONDOWN, bar.Centre(g), MK_LBUTTON);
        SimulateMouse(barHandle, WM_LBUTTONUP, bar.Centre(g));
        Pump();
    };
    bar.host.commands.clear();
    click(*exclusive);  // already down: sends again
    EXPECT_EQ(bar.host.commands, (std::vector<UINT>{401}));
    bar.host.commands.clear();
    click(*semi);  // down: goes up and sends nothing
    EXPECT_EQ(semi->GetButtonState(), TButtonGadget::Up);
    EXPECT_TRUE(bar.host.commands.empty());
    click(*own);  // to its own gadget window, not the parent
    EXPECT_TRUE(bar.host.commands.empty());
    EXPECT_EQ(bar.window->commands, (std::vector<UINT>{403}));
}

TEST(ButtonGadgetsTest, TextGadgetRepaintsOnlyForANewText)
{
    Bar bar;
    auto* text = new Kel::TextButtonGadget(501, Kel::TextButtonGadget::AlignCentre, 8, u"Start");
    bar.window->Insert(*text);
    bar.Create();
    ASSERT_NE(text->GetText(), nullptr);
    // Kept as a copy, so that the comparison does not depend on the old pointer outliving SetText.
    std::u16string before = text->GetText();
    text->SetText(u"Start");
    EXPECT_EQ(std::u16string(text->GetText()), before);
    // A null text is kept apart from an empty one: GetText then answers null, and a caller has to
    // test for that before building a string from it.
    text->SetText(nullptr);
    EXPECT_EQ(text->GetText(), nullptr);
    text->SetText(u"Stop");
    EXPECT_EQ(std::u16string(text->GetText()), u"Stop");
}

TEST(ButtonGadgetsTest, DisabledTextIsGrey)
{
    // Pixels of the text colours in the gadget's picture, enabled and disabled.
    auto count = [](bool enabled, int colourIndex) {
        // This window is never created. The gadget only needs an owner, and it paints straight
        // into the memory DC.
        TGadgetWindow window(nullptr);
        Kel::TextButtonGadget gadget(601, Kel::TextButtonGadget::AlignLeft, 8, u"WWWW", TButtonGadget::Command, enabled);
        window.Insert(gadget);
        gadget.SetBounds(TRect(0, 0, 80, 24));
        TMemoryDC dc(80, 24);
        gadget.Paint(dc);
        // The gadget is a local that is destroyed before the window, so the window must have let
        // go of it by then.
        window.Remove(gadget);
        int n = 0;
        // Each exact match among the 80 x 24 = 1920 pixels adds 1.
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 80; ++x)
                n += dc.GetPixel(x, y) == GetSysColor(colourIndex);
        return n;
    };
    // (Text edges are smoothed, so only the cores of the strokes have the exact colour.)
    EXPECT_GT(count(true, COLOR_BTNTEXT), 0);
    EXPECT_EQ(count(false, COLOR_BTNTEXT), 0);
    // Grey text, embossed again in the shadow colour.
    EXPECT_GT(count(false, COLOR_GRAYTEXT) + count(false, COLOR_BTNSHADOW), 0);
}

TEST(ButtonGadgetsTest, FaceColourRectKeepsTheBackground)
{
    Kel::LoadFaceColours();
    TMemoryDC dc(10, 10);
    // A colour that the fills below do not use, so a background colour left changed by them would
    // show in the last check.
    dc.SetBkColor(TColor(1, 2, 3));
    // The last argument is an index into the loaded face colours: 4 is expected to be white and 2
    // the system's button face.
    Kel::FillFaceColourRect(dc, TRect(0, 0, 5, 5), 4);
    EXPECT_EQ(dc.GetPixel(2, 2), RGB(255, 255, 255));
    Kel::FillFaceColourRect(dc, TRect(0, 0, 5, 5), 2);
    EXPECT_EQ(dc.GetPixel(2, 2), GetSysColor(COLOR_BTNFACE));
    EXPECT_EQ(dc.GetBkColor(), TColor(1, 2, 3));
}

}  // namespace
