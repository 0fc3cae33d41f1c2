// The drag-scale control: its expand and shrink buttons, its menu, its layout, and the
// control library's scale users run on it through the provider.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "app/recording_window/panes/KymarDragScale.h"
#include "app/recording_window/panes/ProvidedDragScale.h"
#include "controls/buttons/PopupMenu.h"
#include "controls/scaler/DragScaleMsgHndlr.h"
#include "controls/scaler/ScrollerScaler.h"
#include "framework/client/messages/ChannelMessages.h"
#include "framework/client/messages/tests/MessageFixture.h"
#include "platform/ui/Accelerator.h"
#include "platform/ui/Application.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/UiTesting.h"
#include "platform/ui/gdi/Pictures.h"

namespace {

using namespace Kymar;

void PumpKymarDragScale()
{
    for (int i = 0; i < 4; ++i)
        GetApplicationObject()->PumpWaitingMessages();
}

class TestControl final : public DragScaleControl {
public:
    TestControl(TWindow* parent, uint32_t style)
        : DragScaleControl(parent, 3, 0, 0, style, kBackgroundButtonFace, kScaleVertical, 1e35)
    {
    }
    void Redraw() override { ++redraws; }
    void NotifyEvent(int event) override { events.push_back(event); }
    // Reports 50 to 0. The menu test expects a first value above 50, which shows that the control
    // widens this range.
    HRESULT GetAutoScaleRange(double range[2], int16_t* displayed) override
    {
        range[0] = 50;
        range[1] = 0;
        *displayed = 0;
        return S_OK;
    }
    int redraws = 0;
    std::vector<int> events;
};

// The bits 0x200, 0x10 and 0x2. 0x10 brings the button bar, and 0x2 moves the menu button to the
// left edge, as the layout test shows by comparing with 0x210.
constexpr uint32_t kRowStyle = 0x212;

// A 70 x 200 control in a window of its own.
struct ControlWindow {
    // The control is made before frame.Create, so that it is created along with the frame, and as
    // the later member it goes first on destruction.
    explicit ControlWindow(uint32_t style = kRowStyle) : frame(nullptr, u"drag scale control")
    {
        frame.Attr.W = 200;
        frame.Attr.H = 260;
        control = std::make_unique<TestControl>(&frame, style);
        control->Attr.W = 70;
        control->Attr.H = 200;
        frame.Create();
        frame.Show(SW_SHOW);
        control->MoveWindow(TRect(0, 0, 70, 200));
        PumpKymarDragScale();
    }
    void SetRange(double top, double bottom)
    {
        const double v[2] = {top, bottom};
        control->SetRangeOriented(v);
    }
    std::pair<double, double> Range() const
    {
        double v[2] = {0, 0};
        control->GetRange(v);
        return {v[0], v[1]};
    }
    // A click on a gadget of the button bar, as the user makes it.
    void Click(TGadget& gadget, WPARAM keys = 0)
    {
        const TRect b = gadget.GetBounds();
        const TPoint at((b.left + b.right) / 2, (b.top + b.bottom) / 2);
        SimulateMouse(control->ButtonBar()->GetHandle(), WM_LBUTTONDOWN, at, MK_LBUTTON | keys);
        SimulateMouse(control->ButtonBar()->GetHandle(), WM_LBUTTONUP, at, keys);
        PumpKymarDragScale();
    }
    // The command goes to the menu button's window and not to the control, so a changed mode also
    // proves that the button passes its commands on.
    void ChooseMenuItem(UINT command)
    {
        control->MenuButton()->SendMessage(WM_COMMAND, command, 0);
        PumpKymarDragScale();
    }

    TWindow frame;
    std::unique_ptr<TestControl> control;
};

TEST(DragScaleControl, TheButtonsShrinkAndExpandTheDataAboutTheCentreOrAnEnd)
{
    // Shrinking the data doubles the span and expanding halves it. About the centre 0, the range
    // 10 to -10 becomes 20 to -20 or 5 to -5. Ctrl keeps the bottom at -10, giving tops of 30 and
    // 0, and Alt keeps the top at 10, giving bottoms of -30 and 0.
    struct Case {
        BYTE modifier;
        bool shrink;
        double top, bottom;
    } cases[] = {
        {0, true, 20, -20},       {0, false, 5, -5},
        {FCONTROL, true, 30, -10}, {FCONTROL, false, 0, -10},
        {FALT, true, 10, -30},     {FALT, false, 10, 0},
    };
    for (const Case& c : cases) {
        // A new window for each case, so that the range starts at 10 to -10 and the event list is
        // empty.
        ControlWindow w;
        w.SetRange(10, -10);
        ButtonGadgetWithStyle& button = c.shrink ? *w.control->ShrinkButton() : *w.control->ExpandButton();
        if (c.modifier == FALT) {
            // A click carries no Alt: the command arrives while the key is held.
            SimulateKeyDown(w.control->GetHandle(), VK_MENU, FALT);
            w.control->SendMessage(WM_COMMAND, WPARAM(button.GetId()), 0);
            SimulateKeyUp(w.control->GetHandle(), VK_MENU);
        } else {
            w.Click(button, c.modifier == FCONTROL ? MK_CONTROL : 0);
        }
        EXPECT_DOUBLE_EQ(w.Range().first, c.top) << int(c.modifier) << c.shrink;
        EXPECT_DOUBLE_EQ(w.Range().second, c.bottom) << int(c.modifier) << c.shrink;
        ASSERT_EQ(w.control->events.size(), 1u);
        EXPECT_EQ(w.control->events[0], c.shrink ? kDragScaleEventShrink : kDragScaleEventExpand);
    }
}

TEST(DragScaleControl, ShrinkingWithASnapStepWidensByATenthOfItBeforeSnapping)
{
    ControlWindow w;
    w.SetRange(10, -10);
    w.control->SetSnap(1, 0);
    w.control->SetAnchorMode(0);
    // Doubling 10 to -10 gives 20 to -20, and a tenth of the step 1 is then added at both ends.
    w.control->ShrinkData();
    // 20.1 and -20.1 snap back onto the step.
    EXPECT_DOUBLE_EQ(w.Range().first, 20);
    EXPECT_DOUBLE_EQ(w.Range().second, -20);
    // An anchor mode set on the scale acts like Ctrl.
    w.control->SetSnap(0, 0);
    w.control->SetAnchorMode(1);
    w.control->ExpandData();
    EXPECT_DOUBLE_EQ(w.Range().first, 0);
    EXPECT_DOUBLE_EQ(w.Range().second, -20);
}

TEST(DragScaleControl, ButtonCommandsOfTheOtherOrientationOrSideArePassedBy)
{
    ControlWindow w;
    w.SetRange(10, -10);
    // This control answers to 260 for expand and 261 for shrink. The four other ids sent below
    // must leave the range alone, while expand + 1 doubles it.
    const int expand = w.control->ExpandButtonId();
    EXPECT_EQ(expand, 256 + 4);
    for (int id : {256, 257, 258, 262})
        w.control->SendMessage(WM_COMMAND, WPARAM(id), 0);
    EXPECT_DOUBLE_EQ(w.Range().first, 10);
    w.control->SendMessage(WM_COMMAND, WPARAM(expand + 1), 0);
    EXPECT_DOUBLE_EQ(w.Range().first, 20);
}

TEST(DragScaleControl, MenuItemsChangeTheModeAndTheMenuFollowsTheStyleAndTheScale)
{
    ControlWindow w;
    w.SetRange(10, -10);
    // GetMenuState returns all bits set for a command the menu lacks, so the tests for a cleared
    // bit also prove that the items exist.
    HMENU menu = w.control->MenuButton()->GetPopupMenu();
    ASSERT_NE(menu, nullptr);
    // Style 0x212 offers automatic mode; nothing else is refused.
    for (UINT command : {kCmScaleAuto, kCmScalePositive, kCmScaleBipolar, kCmScaleInvert, kCmScaleSettings})
        EXPECT_EQ(GetMenuState(menu, command, MF_BYCOMMAND) & MF_GRAYED, 0u) << command;

    // The check mark is brought up to date when the menu is about to open, so this message has to
    // be sent before the mark is read, here and after the inversion.
    w.control->SendMessage(WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu), 0);
    EXPECT_EQ(GetMenuState(menu, kCmScaleInvert, MF_BYCOMMAND) & MF_CHECKED, 0u);
    w.ChooseMenuItem(kCmScaleInvert);
    EXPECT_DOUBLE_EQ(w.Range().first, -10);
    w.control->SendMessage(WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu), 0);
    EXPECT_NE(GetMenuState(menu, kCmScaleInvert, MF_BYCOMMAND) & MF_CHECKED, 0u);

    w.ChooseMenuItem(kCmScaleAuto);
    EXPECT_EQ(w.control->Mode(), kScaleModeAuto);
    // The scale was inverted with -10 first. A first value above 50 shows that automatic mode puts
    // the larger end first again.
    EXPECT_GT(w.Range().first, 50);
    w.ChooseMenuItem(kCmScalePositive);
    EXPECT_EQ(w.control->Mode(), kScaleModePositive);
    EXPECT_EQ(w.control->events, (std::vector<int>{kDragScaleEventInvert, kDragScaleEventAuto,
                                                   kDragScaleEventPositive}));

    // UpdateMenu goes by the flags it is given, not by those the control was made with. This set
    // lacks the automatic offer, so that item is greyed along with the refused ones.
    w.control->UpdateMenu(DragScaleStyle::kNoPositive | DragScaleStyle::kNoInvert | DragScaleStyle::kNoBipolar |
                          DragScaleStyle::kNoShift);
    for (UINT command : {kCmScaleAuto, kCmScalePositive, kCmScaleBipolar, kCmScaleInvert, kCmScaleSettings})
        EXPECT_NE(GetMenuState(menu, command, MF_BYCOMMAND) & MF_GRAYED, 0u) << command;
    // Bipolar mode is refused here, but being the default overrides that: the item stays enabled
    // and its text changes.
    w.control->UpdateMenu(DragScaleStyle::kNoBipolar | DragScaleStyle::kBipolarIsDefault);
    EXPECT_EQ(GetMenuState(menu, kCmScaleBipolar, MF_BYCOMMAND) & MF_GRAYED, 0u);
    EXPECT_EQ(GetMenuString(menu, kCmScaleBipolar, MF_BYCOMMAND), u"Default");
}

TEST(DragScaleControl, ControlsSitAtTheEdgesAndTheLabelBetweenThem)
{
    ControlWindow near(0x10 | 0x200);
    const TRect menu = MapWindowRect(near.control->MenuButton()->GetHandle(), near.control->GetHandle());
    // The button is 16 pixels square and keeps 2 from the edges: on a control 70 wide it runs from
    // 52 to 68 across and from 2 to 18 down.
    EXPECT_EQ(menu, TRect(70 - 16 - 2, 2, 70 - 2, 18));
    const TRect bar = MapWindowRect(near.control->ButtonBar()->GetHandle(), near.control->GetHandle());
    EXPECT_EQ(bar.right, 70 - 2);
    EXPECT_EQ(bar.bottom, 200 - 2);
    EXPECT_GT(bar.Height(), bar.Width());

    ControlWindow far(kRowStyle);
    const TRect farMenu = MapWindowRect(far.control->MenuButton()->GetHandle(), far.control->GetHandle());
    EXPECT_EQ(farMenu.left, 2);
    // No menu button with 0x8, no bar without 0x10.
    ControlWindow bare(0x8);
    EXPECT_EQ(bare.control->MenuButton(), nullptr);
    EXPECT_EQ(bare.control->ButtonBar(), nullptr);

    // Disabling the control has to reach the menu button, which is a window, and the expand
    // button, which is a gadget with an enabled state of its own.
    far.control->EnableWindow(false);
    EXPECT_FALSE(far.control->MenuButton()->IsWindowEnabled());
    EXPECT_FALSE(far.control->ExpandButton()->GetEnabled());
    EXPECT_FALSE(far.control->IsWindowEnabled());
}

// ---- the control library's scale users on the real scale --------------------------------

class Recorder final : public AppMessageHandler {
public:
    std::vector<std::pair<double, double>> ranges;
    HRESULT DispatchKelMessage(IMessage* message) override
    {
        if (auto* set = dynamic_cast<KelDravex::SetDragScaleMsg*>(message))
            ranges.emplace_back(set->Top(), set->Bottom());
        return AppMessageHandler::DispatchKelMessage(message);
    }
};

// The provider is set for the whole program, so the destructor takes it back even when an ASSERT
// leaves the test early. Declare it before the scales made through it, so that they are gone when
// it is reset.
struct ProviderInstalled {
    ProviderInstalled() { UseRecordingWindowDragScales(); }
    ~ProviderInstalled() { KelControls::SetDragScaleProvider(nullptr); }
};

TEST(ProvidedDragScale, TheMessageHandlingScaleSendsTheUsersChangesAndTakesItsOwnMessages)
{
    msg_test::TestFramework::Get();
    ProviderInstalled installed;
    TWindow owner(static_cast<TWindow*>(nullptr), u"owner");
    owner.Attr.W = 120;
    owner.Attr.H = 240;
    Recorder root;
    Recorder context;
    KelControls::DragScaleLayout layout;
    layout.style = kRowStyle;
    constexpr TQuonId kId = 0x80050025;
    // Made before owner.Create, like the scales above, so that the scale's window comes into being
    // with the owner's. Both recorders are declared earlier and so outlive the handler that points
    // to them.
    DragScaleMsgHndlr handler(&owner, 17, layout, kId, root.HandlerFace(), context.HandlerFace());
    DragScaleControl* scale = ProvidedScaleOf(handler.Scale());
    ASSERT_NE(scale, nullptr);
    EXPECT_EQ(handler.Scale().Window(), scale);
    EXPECT_EQ(handler.Scale().WindowId(), 17);
    ASSERT_TRUE(owner.Create());
    scale->MoveWindow(TRect(0, 0, 70, 200));
    PumpKymarDragScale();

    // Setting the range from code sends nothing: after ShrinkData, which acts as the user's button
    // does, the context has exactly one message, carrying the doubled range.
    handler.Scale().SetDataRange(10, -10);
    scale->ShrinkData();
    ASSERT_EQ(context.ranges.size(), 1u);
    EXPECT_DOUBLE_EQ(context.ranges[0].first, 20);
    EXPECT_DOUBLE_EQ(context.ranges[0].second, -20);

    // The message carries the handler's own id and its window id 17. The handler must take the
    // range from it as if it had been set directly.
    Kel::COMPtr<IMessage> message(
        static_cast<ISettingsMessage*>(new KelDravex::SetDragScaleMsg(kId, 0, 17, 1000, -1000)));
    handler.DispatchKelMessage(message.get());
    double first = 0;
    double second = 0;
    handler.Scale().GetDataRange(first, second);
    EXPECT_DOUBLE_EQ(first, 1000);
    EXPECT_DOUBLE_EQ(second, -1000);
    // Raw 1000 at the top of the drawing range, -1000 at its bottom.
    EXPECT_NEAR(handler.Scale().GetPixelFactor() * (1000 - handler.Scale().GetPixelOffset()), 0, 1e-9);
    EXPECT_NEAR(handler.Scale().GetPixelFactor() * (-1000 - handler.Scale().GetPixelOffset()),
                scale->PixelLength(), 1e-6);
    handler.Scale().UpdateTickLayout();
    ASSERT_GT(handler.Scale().GetTickCount(), 2);
    EXPECT_GE(handler.Scale().GetTickRow(1), 0);
}

constexpr int kScalerDialog = 721;
constexpr int kScalerPlaceholder = 300;

class ScalerHost : public TDialog {
public:
    // TWindow is a virtual base of TDialog, so C++ has this most derived class construct it; the
    // TWindow arguments that TDialog passes on are ignored here.
    ScalerHost(TWindow* parent, TModule* module)
        : TWindow(parent, nullptr, module), TDialog(parent, kScalerDialog, module)
    {
    }
};

TEST(ProvidedDragScale, TheScrollerScalersRowsFollowTheRealScale)
{
    msg_test::TestFramework::Get();
    ProviderInstalled installed;
    const resource::PlainPicture pictures[] = {{ScrollerScalerDataPane::kHalfWidthBitmap},
                                               {ScrollerScalerDataPane::kCentreBitmap},
                                               {ScrollerScaler::kRunBitmap},
                                               {ScrollerScaler::kPauseBitmap}};
    // The scaler's classes name these four bitmaps by id, so plain pictures are registered under
    // the ids before the scaler is made.
    resource::AddPlainPictures(GetApplicationObject()->GetHandle(), RT_BITMAP_ID, pictures);
    TModule module(u"ProvidedScalerTest");
    DialogTemplate dialog;
    dialog.caption = u"Computed input";
    dialog.cx = 260, dialog.cy = 180;
    dialog.style |= WS_VISIBLE;
    dialog.items.push_back({kStaticClass, kScalerPlaceholder, u"", 5, 5, 200, 150, WS_VISIBLE});
    // The template must be in the module before host.Create, which looks it up by the same dialog
    // id.
    module.AddDialog(kScalerDialog, dialog);
    TWindow owner(static_cast<TWindow*>(nullptr), u"owner");
    ScalerHost host(&owner, &module);
    // Built on the host before the dialog exists and tied to the placeholder by its id. The real
    // scale therefore has a window only after host.Create, which is checked below.
    ScrollerScaler scaler(&host, kScalerPlaceholder, 41, 0, 0x80050025, nullptr, nullptr);
    ASSERT_TRUE(host.Create());
    PumpKymarDragScale();
    KelControls::IDragScaleControl& scale = scaler.DragScale().Scale();
    DragScaleControl* real = ProvidedScaleOf(scale);
    ASSERT_NE(real, nullptr);
    EXPECT_TRUE(real->GetHandle());
    scale.SetDataRange(400, -400);
    PumpKymarDragScale();
    // The pane maps the range's ends onto its first and last rows.
    const int height = scaler.Pane().GetClientRect().Height();
    EXPECT_NEAR(scaler.Pane().ValueToPixel(400), 0, 1);
    EXPECT_NEAR(scaler.Pane().ValueToPixel(-400), height, 2);
    EXPECT_NEAR(scaler.Pane().ValueToPixel(0), height / 2, 2);
}

} // namespace
