// The sampling controls as a user sees them: Start/Stop text and state, the record/monitor
// toggle's cross by state and setting, and the rate menu's slow submenu, checks, tip and
// the message a choice sends.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "app/recording_window/panes/KymarSpeedMenu.h"
#include "app/recording_window/panes/SamplingControlPane.h"
#include "framework/client/messages/MessageClassIds.h"
#include "framework/client/messages/TypedMessages.h"
#include "framework/client/messages/tests/MessageFixture.h"
#include "framework/windows/tests/FakeApplication.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"

namespace {

using namespace Kymar;
using KelDravex::QuickSetCode;

// Handles the messages already in the queue, so that creating, showing or invalidating a window
// has had its effect before a test counts pixels.
void PumpSamplingControl() { GetApplicationObject()->PumpWaitingMessages(); }

// The pane alone in a frame, grabbed as the screen shows it.
struct PaneWindow {
    PaneWindow(IXMLSettings* settings, bool sampling) : frame(nullptr, u"sampling")
    {
        frame.Attr.W = 300;
        frame.Attr.H = 100;
        // The pane names the frame as its parent before the frame's Create runs, so the pane needs
        // no Create call of its own here.
        owned = std::make_unique<SamplingControlPane>(&frame, settings, sampling);
        pane = owned.get();
        frame.Create();
        frame.Show(SW_SHOW);
        PumpSamplingControl();
    }
    // Pixels of the colour inside the toggle's bounds.
    int CountInToggle(COLORREF colour)
    {
        // Repaints first, so that the grab shows the state the test has just set and not the
        // previous picture.
        pane->Invalidate();
        PumpSamplingControl();
        WindowImage image;
        // EXPECT and not ASSERT, because gtest's ASSERT macros need a function that returns void.
        EXPECT_TRUE(GrabWindow(pane->GetHandle(), image));
        const TRect bounds = pane->RecordToggle().GetBounds();
        int found = 0;
        // Both loops also stop at the image's edge, so a toggle reaching past the grabbed picture
        // is never read outside it. Only exact colour matches count; a blended edge pixel does
        // not.
        for (int y = bounds.top; y < bounds.bottom && y < image.height; ++y)
            for (int x = bounds.left; x < bounds.right && x < image.width; ++x)
                found += image.At(x, y) == colour;
        return found;
    }
    // Declared before the pane so that it is destroyed after it: members go in reverse order, and
    // the pane has the frame as its parent.
    TWindow frame;
    std::unique_ptr<SamplingControlPane> owned;
    SamplingControlPane* pane = nullptr;
};

// The text names what a click would do, while the button state tells what is going on: sampling
// shows Stop and Down, no sampling shows Start and Up.
TEST(SamplingControlPane, StartStopFollowsSampling)
{
    PaneWindow w(nullptr, true);
    EXPECT_EQ(std::u16string(w.pane->StartStopButton().GetText()), u"Stop");
    EXPECT_EQ(w.pane->StartStopButton().GetButtonState(), TButtonGadget::Down);
    w.pane->SetSampling(false);
    EXPECT_EQ(std::u16string(w.pane->StartStopButton().GetText()), u"Start");
    EXPECT_EQ(w.pane->StartStopButton().GetButtonState(), TButtonGadget::Up);
    EXPECT_EQ(w.pane->StartStopButton().GetId(), kCmStartStop);
    EXPECT_EQ(w.pane->RecordToggle().GetId(), kCmRecordMode);
    EXPECT_EQ(w.pane->StartStopButton().GetBounds().Height(), w.pane->RecordToggle().GetBounds().Height());
}

// Down means recording and up means monitoring. The cross appears only in the up state, and
// disabling the toggle swaps its colour instead of removing it.
TEST(SamplingControlPane, TheMonitoringToggleIsCrossedOnlyWhileUp)
{
    PaneWindow w(nullptr, false);
    RedXButtonGadget& toggle = w.pane->RecordToggle();
    EXPECT_TRUE(toggle.GetEnabled());
    EXPECT_EQ(toggle.GetButtonState(), TButtonGadget::Down);
    EXPECT_EQ(w.CountInToggle(RedXButtonGadget::kEnabledCross), 0) << "recording shows no cross";

    w.pane->SetRecordButtonState(false);
    // A lower bound and not an exact count, since the number of cross pixels depends on the
    // toggle's size.
    EXPECT_GT(w.CountInToggle(RedXButtonGadget::kEnabledCross), 10);
    EXPECT_EQ(w.CountInToggle(RedXButtonGadget::kDisabledCross), 0);
    toggle.SetEnabled(false);
    EXPECT_GT(w.CountInToggle(RedXButtonGadget::kDisabledCross), 10);
    EXPECT_EQ(w.CountInToggle(RedXButtonGadget::kEnabledCross), 0);
}

TEST(SamplingControlPane, WithoutMonitorModeTheToggleIsDisabledAndDown)
{
    windows_test::FakeSettings settings;
    // Has to be set before PaneWindow is built, because the pane receives the settings in its
    // constructor.
    settings.booleans[u"kel\\application\\nomonitormode"] = true;
    PaneWindow w(&settings, false);
    EXPECT_FALSE(w.pane->RecordToggle().GetEnabled());
    EXPECT_EQ(w.pane->RecordToggle().GetButtonState(), TButtonGadget::Down);
    // A disabled toggle that is down has no cross: being up brings the cross, and being disabled
    // only picks its colour.
    EXPECT_EQ(w.CountInToggle(RedXButtonGadget::kDisabledCross), 0);
}

// Negative codes wrap in the unsigned field: -2 is stored as 0xFFFFFFFE, and casting back to
// int32_t gives -2 again.
QuickSetCode Rate(int32_t code) { return QuickSetCode{kRateOptionCode, QuickSetCode::kFixedFlags, static_cast<ULONG>(code)}; }

// A unit whose answers are plain fields, so a test can change the rate or availability between two
// openings of the menu.
class FakeUnit final : public SamplingRateSource {
public:
    bool UnitAvailable() override { return available; }
    std::vector<Option> RateOptions() override { return options; }
    bool CurrentRateCode(int32_t* code) override
    {
        *code = current;
        return true;
    }
    bool available = true;
    int32_t current = 6;
    std::vector<Option> options;
};

class CapturingSender final : public QuonMessageSender {
public:
    HRESULT SendMessage(IMessageHandler*, IMessage* message) override
    {
        // Kept in a COMPtr so the message can still be examined after SendRateChoice has returned.
        sent.emplace_back(message);
        return 1;
    }
    std::vector<Kel::COMPtr<IMessage>> sent;
};

class SpeedMenu : public ::testing::Test {
protected:
    SpeedMenu()
    {
        msg_test::TestFramework::Get(); // message ids are the framework's
        float halfCode = 4.7f; // a float-valued item: code 4 (4 per second)
        ULONG bits = 0;
        // Copies the bit pattern. A plain cast would store the integer 4, which would then be
        // misread as float bits under kFloatValueFlag.
        std::memcpy(&bits, &halfCode, sizeof bits);
        unit.options = {{Rate(-2), Kel::String(u"1 per 5 s")},
                        {Rate(2), Kel::String(u"0.4 /s")},
                        {Rate(3), Kel::String(u"1 /s")},
                        {Rate(6), Kel::String(u"10 /s")},
                        {QuickSetCode{kRateOptionCode, kFloatValueFlag, bits}, Kel::String(u"4 /s")}};
    }
    // Reads by position because the entry that opens a submenu has no ordinary command id to look
    // up.
    static std::vector<std::u16string> Texts(HMENU menu)
    {
        std::vector<std::u16string> texts;
        for (int i = 0; i < GetMenuItemCount(menu); ++i)
            texts.push_back(GetMenuString(menu, static_cast<UINT>(i), MF_BYPOSITION));
        return texts;
    }
    // The position must exist: GetMenuState returns all bits set for a missing item, which would
    // read as checked here.
    static bool Checked(HMENU menu, int position)
    {
        return (GetMenuState(menu, static_cast<UINT>(position), MF_BYPOSITION) & MF_CHECKED) != 0;
    }
    FakeUnit unit;
    // Declared after unit, whose address it takes, so the unit outlives the menu.
    KymarSpeedMenu menu{&unit};
};

TEST_F(SpeedMenu, SlowRatesGoToTheSubmenuThatComesFirst)
{
    EXPECT_EQ(RateCodeOf(unit.options[4].code), 4);
    EXPECT_EQ(RateCodeOf(QuickSetCode{kRateOptionCode, kFloatValueFlag, 0x7FC00000u}), 0x7FFFFFFF)
        << "a NaN is no code";
    ASSERT_TRUE(menu.InitMenuPopup(menu.GetHandle()));
    EXPECT_EQ(Texts(menu.GetHandle()), (std::vector<std::u16string>{u"Slow", u"1 /s", u"10 /s", u"4 /s"}));
    EXPECT_EQ(GetSubMenu(menu.GetHandle(), 0), menu.SlowMenu());
    EXPECT_EQ(Texts(menu.SlowMenu()), (std::vector<std::u16string>{u"1 per 5 s", u"0.4 /s"}));
    ASSERT_EQ(menu.Items().size(), 5u);
    // Commands are numbered across both menus: five options take 1000 to 1004, and 1000 is the
    // slow "1 per 5 s" item. 1005 is therefore the first number outside.
    EXPECT_EQ(menu.Items()[0].command, 1000u);
    EXPECT_EQ(menu.Items()[4].command, 1004u);
    EXPECT_TRUE(menu.IsItemCommand(1003));
    EXPECT_FALSE(menu.IsItemCommand(1005));

    EXPECT_TRUE(Checked(menu.GetHandle(), 2)) << "the current rate, 10 /s";
    EXPECT_FALSE(Checked(menu.GetHandle(), 0));

    // Code 2 is "0.4 /s", the second slow item. The new rate shows only after the popup is
    // initialised again.
    unit.current = 2;
    menu.InitMenuPopup(menu.GetHandle());
    EXPECT_TRUE(Checked(menu.SlowMenu(), 1));
    EXPECT_TRUE(Checked(menu.GetHandle(), 0)) << "the slow submenu's entry is checked with its item";
    EXPECT_FALSE(Checked(menu.GetHandle(), 2));
    EXPECT_EQ(menu.Items().size(), 5u) << "opening again rebuilds, not appends";
}

TEST_F(SpeedMenu, WithoutAUnitTheMenuStaysAndTheTipSaysWhy)
{
    unit.available = false;
    EXPECT_FALSE(menu.InitMenuPopup(menu.GetHandle()));
    EXPECT_EQ(GetMenuItemCount(menu.GetHandle()), 0);
    menu.UpdateSpeedMenuTip();
    EXPECT_EQ(menu.GetTipText(), Kel::String(u"No Dravex available - sampling is disabled"));
    unit.available = true;
    menu.UpdateSpeedMenuTip();
    EXPECT_EQ(menu.GetTipText(), Kel::String(u"Sampling rate"));
    // The unit is available again at this point, so the refusal comes from the handle alone.
    EXPECT_FALSE(menu.InitMenuPopup(nullptr)) << "another menu's popup";
}

// SendRateChoice gets no rate from its caller; it finds the choice by the check marks in the
// menus.
TEST_F(SpeedMenu, AChoiceSendsTheCheckedRateCodeAndNoCheckSendsNothing)
{
    unit.current = 99; // no item
    menu.InitMenuPopup(menu.GetHandle());
    CapturingSender sender;
    EXPECT_FALSE(menu.SendRateChoice(sender, nullptr));
    EXPECT_TRUE(sender.sent.empty());

    // Checks "1 per 5 s" by hand, standing in for the user's choice; its code is -2.
    CheckMenuItem(menu.SlowMenu(), 1000, MF_BYCOMMAND | MF_CHECKED);
    ASSERT_TRUE(menu.SendRateChoice(sender, nullptr));
    ASSERT_EQ(sender.sent.size(), 1u);
    TQuonId id = 0;
    sender.sent[0]->GetId(&id);
    EXPECT_EQ(id, KymarIds::MakeActiveDocMsgId(0));
    // The static_cast steps down to the settings interface, then the dynamic_cast tests the
    // concrete type and gives null if the message is of another one.
    auto* value = dynamic_cast<Uint32Message*>(static_cast<ISettingsMessage*>(sender.sent[0].get()));
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(static_cast<int32_t>(value->Value()), -2);
}

} // namespace
