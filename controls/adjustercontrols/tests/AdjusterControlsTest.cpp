/*
 * Exercises the combined control against a real DoubleAdjuster, in a small dialog whose template
 * is built in memory. The fixture prepares the adjuster and the template; each test then creates
 * the dialog and binds the controls itself, which lets the first one look at the unbound state.
 * Input is simulated with mouse, key and focus changes, and results are read from the adjuster,
 * the controls and a site that counts its calls.
 */
#include "controls/adjustercontrols/AdjusterControls.h"

#include <gtest/gtest.h>

#include <vector>

#include "base/containers/SmartPtr.h"
#include "base/number/NumberText.h"
#include "controls/adjusters/tests/EventFramework.h"
#include "framework/client/QuonAccess.h"
#include "framework/quon/server/EventMap.h"
#include "platform/locale/UserLocale.h"
#include "platform/ui/Accelerator.h"
#include "platform/ui/Application.h"
#include "platform/ui/UiTesting.h"

namespace {

constexpr TQuonId kValueEvent = 0x90770002;
constexpr int kDialogId = 801;
constexpr int kStatic = 150;
constexpr int kEdit = 151;
constexpr int kSlider = 152;

// Several passes, so that messages posted while earlier ones are handled get their turn too.
void Pump()
{
    for (int i = 0; i < 5; ++i)
        GetApplicationObject()->PumpWaitingMessages();
}

class CountingSite final : public AdjusterSite {
public:
    int calls = 0;
    void AdjusterChanged(Adjuster*, bool) override { ++calls; }
};

class AdjusterControlsTest : public testing::Test {
protected:
    // Starts at 5 in limits 0 to 10, the middle of the slider, with a resolution of 0.1 and a step
    // of 1. The locale override must precede Rebuild, and the template must be added before a test
    // calls Create.
    AdjusterControlsTest()
    {
        adjuster_test::EventFramework::Install();
        locale::SetUserLocaleOverride(locale::ClassicLocale());
        LocaleInfo::Rebuild();
        adjuster.Attach(new DoubleAdjuster(9, kValueEvent));
        adjuster->AddRef();
        adjuster->SetLimits(0, 10, 0.1);
        adjuster->SetResolution(0.1, 1, true);
        adjuster->SetValue(5, 0);
        site.Add(adjuster.get());
        DialogTemplate dialog;
        dialog.caption = u"Adjust";
        dialog.cx = 220, dialog.cy = 60;
        dialog.style |= WS_VISIBLE;
        dialog.items.push_back({kStaticClass, kStatic, u"", 5, 5, 60, 10, WS_VISIBLE});
        dialog.items.push_back({kEditClass, kEdit, u"", 70, 5, 60, 13, WS_VISIBLE | WS_TABSTOP | WS_BORDER});
        dialog.items.push_back({u"msctls_trackbar32", kSlider, u"", 5, 25, 200, 20, WS_VISIBLE | WS_TABSTOP});
        module.AddDialog(kDialogId, dialog);
    }
    ~AdjusterControlsTest() override
    {
        controls.SetAdjuster(nullptr);
        locale::ClearUserLocaleOverride();
        LocaleInfo::Rebuild();
    }

    // Members are destroyed in reverse order, so the adjuster stands first to outlive the
    // controls, and the dialog stands before the controls that take it as parent.
    Kel::COMPtr<DoubleAdjuster> adjuster;
    CountingSite site;
    TModule module{u"adjusters"};
    TWindow owner{static_cast<TWindow*>(nullptr), u"owner"};
    TDialog dialog{&owner, kDialogId, &module};
    Kel::AdjusterSliderEdit controls{&dialog, kStatic, kEdit, kSlider};
};

TEST_F(AdjusterControlsTest, BindingNothingDisablesTheControlsAndCentresTheThumb)
{
    ASSERT_TRUE(dialog.Create());
    auto disabledAndCentred = [&] {
        EXPECT_FALSE(controls.IsWindowEnabled());
        EXPECT_FALSE(controls.Slider().IsWindowEnabled());
        EXPECT_FALSE(controls.Spiner().IsWindowEnabled());
        EXPECT_EQ(controls.Slider().GetPosition(), Kel::AdjusterSlider::kResolution / 2);
    };
    disabledAndCentred();

    adjuster->SetValue(2.5, 0);
    adjuster->SetText(Kel::String(u"Amplitude"));
    controls.SetAdjuster(adjuster.get());
    EXPECT_TRUE(controls.Slider().IsWindowEnabled());
    EXPECT_TRUE(controls.Spiner().IsWindowEnabled());
    // A quarter of the range: 2.5 / 10 * 32000.
    EXPECT_EQ(controls.Slider().GetPosition(), 8000);
    EXPECT_EQ(controls.Spiner().GetText(), adjuster->GetText().ToU16String());
    EXPECT_EQ(controls.GetText(), u"Amplitude");
    // The adjuster's own changes reach every control.
    adjuster->SetValue(10, 0);
    EXPECT_EQ(controls.Slider().GetPosition(), Kel::AdjusterSlider::kResolution);
    EXPECT_EQ(controls.Spiner().GetText(), adjuster->GetText().ToU16String());
    EXPECT_FALSE(controls.Spiner().Spinner().IsUpArrowEnabled());  // at the upper limit
    EXPECT_TRUE(controls.Spiner().Spinner().IsDownArrowEnabled());

    controls.SetAdjuster(nullptr);
    disabledAndCentred();
}

TEST_F(AdjusterControlsTest, DraggingMovesTheValueEachTimeButTellsTheSiteOnce)
{
    ASSERT_TRUE(dialog.Create());
    controls.SetAdjuster(adjuster.get());
    // Drops any calls counted during setup and binding, so that only the drag is measured.
    site.calls = 0;
    const TRect thumb = controls.Slider().GetThumbRect();
    const TPoint at((thumb.left + thumb.right) / 2, (thumb.top + thumb.bottom) / 2);
    HWND slider = controls.Slider().GetHandle();
    SimulateMouse(slider, WM_LBUTTONDOWN, at, MK_LBUTTON);
    std::vector<double> values;
    for (int step = 1; step <= 3; ++step) {
        SimulateMouse(slider, WM_MOUSEMOVE, TPoint(at.x + 20 * step, at.y), MK_LBUTTON);
        values.push_back(adjuster->GetValue());
    }
    // Checked while the button is still down: the value has moved three times, but the site stays
    // suspended until the scroll ends.
    EXPECT_EQ(site.calls, 0);
    SimulateMouse(slider, WM_LBUTTONUP, TPoint(at.x + 60, at.y));
    Pump();
    EXPECT_LT(values[0], values[1]);
    EXPECT_LT(values[1], values[2]);
    EXPECT_EQ(site.calls, 1);
    EXPECT_EQ(controls.Spiner().GetText(), adjuster->GetText().ToU16String());
}

TEST_F(AdjusterControlsTest, KeysStepByTheirRepeatCountAndJumpToTheLimits)
{
    ASSERT_TRUE(dialog.Create());
    controls.SetAdjuster(adjuster.get());
    site.calls = 0;
    // SendMessage skips PreProcessMsg, so this goes through EvKeyDown. The 3 is the repeat count
    // in the low word of lParam: 5 + 3 * 0.1 = 5.3.
    controls.Slider().SendMessage(WM_KEYDOWN, VK_RIGHT, 3);
    EXPECT_NEAR(adjuster->GetValue(), 5.3, 1e-9);
    EXPECT_EQ(site.calls, 4);  // each step, and once at the end
    controls.Slider().SendMessage(WM_KEYDOWN, VK_NEXT, 1);  // Page Down pages left
    EXPECT_NEAR(adjuster->GetValue(), 4.3, 1e-9);
    // End moves the thumb to 32000 before the position is read, giving fraction 1 and so exactly
    // the upper limit; Home does the same at 0.
    controls.Slider().SendMessage(WM_KEYDOWN, VK_END, 1);
    EXPECT_EQ(adjuster->GetValue(), 10);
    controls.Slider().SendMessage(WM_KEYDOWN, VK_HOME, 1);
    EXPECT_EQ(adjuster->GetValue(), 0);
    EXPECT_EQ(controls.Slider().GetPosition(), 0);
}

TEST_F(AdjusterControlsTest, SpinEditStepsAndReadsTheAdjuster)
{
    ASSERT_TRUE(dialog.Create());
    controls.SetAdjuster(adjuster.get());
    Kel::AdjusterSpiner& edit = controls.Spiner();
    SimulateKey(edit.GetHandle(), VK_UP);
    EXPECT_NEAR(adjuster->GetValue(), 5.1, 1e-9);
    // With Ctrl the edit moves by the larger step of 1, so 5.1 becomes 4.1.
    SimulateKey(edit.GetHandle(), VK_DOWN, FCONTROL);
    EXPECT_NEAR(adjuster->GetValue(), 4.1, 1e-9);
    // Leaving the edit hands the text to the adjuster and shows the adjuster's text.
    edit.SetFocus();
    Pump();
    // The text alone changes nothing in the adjuster; moving the focus to the slider triggers the
    // hand-over, and 7.25 is brought to the 0.1 resolution as 7.2.
    edit.SetText(u"7.25");
    controls.Slider().SetFocus();
    Pump();
    EXPECT_NEAR(adjuster->GetValue(), 7.2, 1e-9);
    EXPECT_EQ(edit.GetText(), adjuster->GetText().ToU16String());
}

}  // namespace
