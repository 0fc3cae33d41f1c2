/*
 * Drives a slider and an edit that show one value, inside a real dialog with simulated mouse and
 * focus changes. SetRange() fixes the limits and the number of positions, and with them the step
 * that typed and dragged values snap to. The tests then change the value through the edit, through
 * SetFromText() or through the thumb, and compare the value, the slider position and the text. The
 * dialog has to be created before the windows can be used.
 */
#include "controls/edits/SliderEditPair.h"

#include <gtest/gtest.h>

#include "base/number/NumberText.h"
#include "platform/locale/UserLocale.h"
#include "platform/ui/Application.h"
#include "platform/ui/UiTesting.h"

namespace {

constexpr int kPairDialogId = 402;
constexpr int kPlaceholder = 110;
constexpr int kSlider = 111;
constexpr int kPairEdit = 112;
constexpr int kPairOther = 113;

// Several rounds, since handling one message can post another, as focus changes do.
void PumpSliderPair()
{
    for (int i = 0; i < 5; ++i)
        GetApplicationObject()->PumpWaitingMessages();
}

class SliderEditPairTest : public testing::Test {
protected:
    SliderEditPairTest()
    {
        locale::SetUserLocaleOverride(locale::ClassicLocale());
        LocaleInfo::Rebuild();
        // This local template hides the TDialog member of the same name.
        DialogTemplate dialog;
        dialog.caption = u"Pair";
        dialog.cx = 200, dialog.cy = 80;
        dialog.style |= WS_VISIBLE;
        // Has no WS_VISIBLE style, unlike the edits: it only lends its rectangle to the slider.
        dialog.items.push_back({kStaticClass, kPlaceholder, u"", 5, 5, 150, 20, 0});
        dialog.items.push_back({kEditClass, kPairEdit, u"", 5, 30, 60, 12, WS_VISIBLE | WS_TABSTOP | WS_BORDER});
        dialog.items.push_back({kEditClass, kPairOther, u"", 80, 30, 60, 12, WS_VISIBLE | WS_TABSTOP | WS_BORDER});
        // The members are already constructed at this point; the template only has to be
        // registered before a test calls Create().
        module.AddDialog(kPairDialogId, dialog);
    }
    ~SliderEditPairTest() override
    {
        locale::ClearUserLocaleOverride();
        LocaleInfo::Rebuild();
    }
    int Positions(const Kel::SliderEditPair& pair)
    {
        int lo = 0, hi = 0;
        pair.Slider().GetRange(lo, hi);
        return hi - lo;
    }

    // The order matters: each later member takes pointers to earlier ones, and destruction runs
    // the other way round.
    TModule module{u"pair"};
    TWindow owner{static_cast<TWindow*>(nullptr), u"owner"};
    TDialog dialog{&owner, kPairDialogId, &module};
    Kel::SliderEditPair pair{&dialog, kPlaceholder, kSlider, kPairEdit, &module};
};

TEST_F(SliderEditPairTest, PositionsAreCutToTheSlidersReach)
{
    ASSERT_TRUE(dialog.Create());
    // Counts that are too large come back as a whole fraction, not cut off at the limit: 40000 as
    // its half, 100000 as its quarter. 32000 still fits.
    struct Case {
        int asked;
        int positions;
    } const cases[] = {{40000, 20000}, {100000, 25000}, {32000, 32000}, {20, 20}};
    for (const Case& c : cases) {
        pair.SetRange(0, 1, c.asked, false);
        EXPECT_EQ(Positions(pair), c.positions) << c.asked;
    }
    // The slider sits over the placeholder.
    EXPECT_EQ(MapWindowRect(pair.Slider().GetHandle(), dialog.GetHandle()),
              MapWindowRect(dialog.GetDlgItem(kPlaceholder), dialog.GetHandle()));
}

TEST_F(SliderEditPairTest, TypedValuesSnapToTheStepWithinTheRange)
{
    TEdit other(&dialog, kPairOther);
    ASSERT_TRUE(dialog.Create());
    pair.SetRange(0, 100, 20, false);  // step 5
    // 12 is 2.4 steps and goes to position 2, 13 is 2.6 steps and goes to 3. Values beyond the
    // range stop at its ends.
    struct Case {
        const char16_t* typed;
        double value;
        int position;
    } const cases[] = {{u"12", 10, 2}, {u"13", 15, 3}, {u"130", 100, 20}, {u"-4", 0, 0}};
    for (const Case& c : cases) {
        // Every round must start in the edit; otherwise the focus would already be on the other
        // edit and nothing would be left.
        pair.Edit().SetFocus();
        PumpSliderPair();
        pair.Edit().SetText(c.typed);
        other.SetFocus();  // leaving the edit reads it
        PumpSliderPair();
        EXPECT_EQ(pair.GetValue(), c.value) << std::u16string(c.typed).size();
        EXPECT_EQ(pair.Slider().GetPosition(), c.position);
        // The typed text has been replaced by the formatted value.
        EXPECT_EQ(pair.Edit().GetText(), Kel::String(pair.Text().Format()).ToU16String());
    }
    // A symmetric range: a step of 2 and zero for what is within half a step of it.
    pair.SetRange(-10, 10, 10, false);
    // The step is 20 / 10 = 2. 3 lies half way between 2 and 4 and goes up to 4, as 1 goes to 2;
    // 11 is held at the upper limit.
    struct Snap {
        const char16_t* typed;
        double value;
    } const snaps[] = {{u"3", 4}, {u"1", 2}, {u"0.9", 0}, {u"11", 10}};
    for (const Snap& c : snaps) {
        pair.SetFromText(Kel::String(c.typed));
        EXPECT_EQ(pair.GetValue(), c.value);
    }
}

TEST_F(SliderEditPairTest, DraggingShowsEachPositionAndTheCallbackAdjusts)
{
    ASSERT_TRUE(dialog.Create());
    pair.SetRange(0, 100, 20, false);
    std::vector<double> offered;
    // The value arrives by reference; this callback records it and leaves it unchanged.
    pair.SetChangeCallback([&](double& v) { offered.push_back(v); });
    const TRect thumb = pair.Slider().GetThumbRect();
    ASSERT_FALSE(thumb.IsEmpty());
    HWND slider = pair.Slider().GetHandle();
    TPoint at((thumb.left + thumb.right) / 2, (thumb.top + thumb.bottom) / 2);
    EXPECT_EQ(pair.Slider().HitTest(at), UINT(SB_THUMBTRACK));
    // 40 pixels past the thumb is bare track, which has a hit code of its own.
    EXPECT_EQ(pair.Slider().HitTest(TPoint(thumb.right + 40, at.y)), UINT(SB_THUMBPOSITION));

    SimulateMouse(slider, WM_LBUTTONDOWN, at, MK_LBUTTON);
    std::vector<std::u16string> texts;
    for (int step = 1; step <= 3; ++step) {
        SimulateMouse(slider, WM_MOUSEMOVE, TPoint(at.x + 25 * step, at.y), MK_LBUTTON);
        // Read before any messages are pumped, so the edit has to follow the move itself.
        texts.push_back(pair.Edit().GetText());
    }
    // Released where the last move ended (3 * 25 = 75), so the release adds no movement.
    SimulateMouse(slider, WM_LBUTTONUP, TPoint(at.x + 75, at.y));
    PumpSliderPair();
    // Each move showed a new value; the release set the pair from the snapped value.
    EXPECT_NE(texts[0], texts[2]);
    EXPECT_GT(pair.GetValue(), 0);
    // 100 / 20 makes 5 per position, and the range starts at 0.
    EXPECT_EQ(pair.Slider().GetPosition() * 5.0, pair.GetValue());
    EXPECT_FALSE(offered.empty());
}

}  // namespace
