/*
 * Checks the icon, the help style and the hover help of an error provider laid over a placeholder
 * in a dialog built from an in-memory template. In each test the provider is constructed on a
 * dialog that has not been created yet, and creating the dialog then brings both windows up. The
 * hover tests set an error, simulate mouse moves, pump messages and look for a balloon window or
 * the provider's own popup. Timer ticks are sent by hand, so no test waits in real time.
 */
#include "controls/units/ErrorProvider.h"
#include "platform/ui/MouseTracking.h"

#include <gtest/gtest.h>

#include "platform/ui/Application.h"
#include "platform/ui/UiTesting.h"

namespace {

constexpr int kDialogId = 601;
constexpr int kProvider = 120;

// Pumps several times so that messages posted while one pass is handled can be handled by a later
// one.
void Pump()
{
    for (int i = 0; i < 5; ++i)
        GetApplicationObject()->PumpWaitingMessages();
}

// Closes what balloons a test left open.
void CloseBalloons()
{
    // Looks the class up afresh after each destruction, so the loop ends only when no such window
    // is left.
    while (HWND balloon = FindWindow(u"XPBalloonHelp", nullptr)) {
        DestroyWindow(balloon);
        Pump();
    }
}

class ErrorProviderTest : public testing::Test {
protected:
    ErrorProviderTest()
    {
        DialogTemplate dialog;
        dialog.caption = u"Errors";
        dialog.cx = 120, dialog.cy = 50;
        dialog.style |= WS_VISIBLE;
        dialog.items.push_back({kStaticClass, kProvider, u"", 10, 10, 20, 20, WS_VISIBLE});
        module.AddDialog(kDialogId, dialog);
    }
    // Runs before the members are destroyed, so the owner and the dialog still exist while
    // balloons close.
    ~ErrorProviderTest() override { CloseBalloons(); }

    // The dialog is given the owner and the module, so it is declared last and destroyed first.
    TModule module{u"errors"};
    TWindow owner{static_cast<TWindow*>(nullptr), u"owner"};
    TDialog dialog{&owner, kDialogId, &module};
};

TEST_F(ErrorProviderTest, FlagsChooseOneIconAndOneHelpStyle)
{
    // Where several bits are set one wins: 0x18 gives icon 0x10, 0x28 gives 0x8, and help bits 0x6
    // give 0x2. With no bits the result is icon 0x8 and help 0x1.
    struct Case {
        uint32_t flags;
        uint32_t icon;
        uint32_t help;
    } const cases[] = {
        {0x18, 0x10, 0x1}, {0, 0x8, 0x1}, {0x28, 0x8, 0x1}, {0x20 | 0x6, 0x20, 0x2}, {0x4, 0x8, 0x4},
    };
    for (const Case& c : cases) {
        TDialog box(&owner, kDialogId, &module);
        KelControls::ErrorProvider provider(&box, kProvider, c.flags);
        ASSERT_TRUE(box.Create());
        EXPECT_EQ(provider.IconKind(), c.icon) << c.flags;
        EXPECT_EQ(provider.HelpStyle(), c.help) << c.flags;
        EXPECT_FALSE(provider.IsWindowVisible());  // hidden until an error is set
        // Sized to the icon, on the placeholder's left and bottom edges.
        const TRect placed = MapWindowRect(provider.GetHandle(), box.GetHandle());
        EXPECT_EQ(placed.Width(), KelControls::ErrorProvider::kIconSize);
        EXPECT_EQ(placed.Height(), KelControls::ErrorProvider::kIconSize);
    }
}

TEST_F(ErrorProviderTest, ShownErrorPaintsItsKindsIconAndHoverShowsTheBalloon)
{
    KelControls::ErrorProvider provider(&dialog, kProvider, 0x18);
    ASSERT_TRUE(dialog.Create());
    provider.SetError(true, Kel::String(u"Wrong"), Kel::String(u"Type a number."));
    Pump();
    ASSERT_TRUE(provider.IsWindowVisible());
    WindowImage image;
    ASSERT_TRUE(GrabWindow(provider.GetHandle(), image));
    TMemoryDC icon(provider.IconBitmap(KelControls::ErrorProvider::kWarningIcon));
    // The pixel at (3, 6) has to differ between the two icons, or the second comparison could not
    // tell them apart.
    EXPECT_EQ(image.At(3, 6), icon.GetPixel(3, 6));
    TMemoryDC other(provider.IconBitmap(KelControls::ErrorProvider::kErrorIcon));
    EXPECT_NE(image.At(3, 6), other.GetPixel(3, 6));

    SimulateMouse(provider.GetHandle(), WM_MOUSEMOVE, TPoint(5, 5));
    Pump();
    HWND balloon = FindWindow(u"XPBalloonHelp", nullptr);
    ASSERT_NE(balloon, nullptr);
    EXPECT_EQ(GetWindowText(balloon), u"Wrong");
    CloseBalloons();
    // Within three pixels of the last point: no new balloon.
    SimulateMouse(provider.GetHandle(), WM_MOUSEMOVE, TPoint(7, 7));
    Pump();
    EXPECT_EQ(FindWindow(u"XPBalloonHelp", nullptr), nullptr);
}

TEST_F(ErrorProviderTest, HoverPopupWaitsForATextAndGoesAfterFiveSeconds)
{
    KelControls::ErrorProvider provider(&dialog, kProvider, 0x2);
    ASSERT_TRUE(dialog.Create());
    provider.SetError(true, Kel::String(), Kel::String());
    SimulateMouse(provider.GetHandle(), WM_MOUSEMOVE, TPoint(5, 5));
    Pump();
    EXPECT_EQ(GetTimerPeriod(provider.GetHandle(), KelControls::ErrorProvider::kHoverTimer), 0u);
    // The tick is sent although no timer runs, to check that the handler itself shows nothing for
    // an empty error.
    provider.SendMessage(WM_TIMER, KelControls::ErrorProvider::kHoverTimer);
    EXPECT_EQ(provider.CurrentPopup(), nullptr);  // an empty error shows nothing

    provider.SetError(true, Kel::String(u"Too large"), Kel::String());
    SimulateMouse(provider.GetHandle(), WM_MOUSEMOVE, TPoint(6, 5));
    Pump();
    EXPECT_EQ(GetTimerPeriod(provider.GetHandle(), KelControls::ErrorProvider::kHoverTimer), 50u);
    provider.SendMessage(WM_TIMER, KelControls::ErrorProvider::kHoverTimer);
    ASSERT_NE(provider.CurrentPopup(), nullptr);
    // Sends 100 ticks of 50 ms, 5000 ms in all, after the tick that opened the popup.
    for (int t = 50; t <= 5000; t += 50)
        provider.SendMessage(WM_TIMER, KelControls::ErrorProvider::kHoverTimer);
    EXPECT_EQ(provider.CurrentPopup(), nullptr);
    EXPECT_EQ(GetTimerPeriod(provider.GetHandle(), KelControls::ErrorProvider::kHoverTimer), 0u);

    // Leaving takes the popup away at once.
    SimulateMouse(provider.GetHandle(), WM_MOUSEMOVE, TPoint(5, 6));
    Pump();
    provider.SendMessage(WM_TIMER, KelControls::ErrorProvider::kHoverTimer);
    ASSERT_NE(provider.CurrentPopup(), nullptr);
    // SendMessage returns after the handler has run, so no pump is needed before the check.
    provider.SendMessage(WM_MOUSELEAVE);
    EXPECT_EQ(provider.CurrentPopup(), nullptr);
}

}  // namespace
