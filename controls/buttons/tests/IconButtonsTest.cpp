// Bitmap buttons, the program-driven tooltip and the transparent bitmap static.
#include "controls/buttons/IconButtons.h"

#include <gtest/gtest.h>

#include "controls/buttons/ToolTips.h"
#include "platform/ui/Application.h"
#include "platform/ui/gdi/Pictures.h"

namespace {

// The fixture adds pictures 600 to 611. The fill's red part carries the offset, so a pixel tells
// which picture was drawn: 601 has red 10, 609 has red 90.
constexpr UINT kBase = 600;
constexpr int kIconButton = 130;
constexpr int kStatic = 131;
constexpr int kDialogId = 710;

// Each image of the set (and of the alternate set at base + 8) in a fill of its own.
COLORREF FillOf(UINT id) { return RGB(10 * (id - kBase), 100, 200); }

// Five rounds give messages that are posted while others are handled a later round to be handled
// in.
void PumpIconButtons()
{
    for (int i = 0; i < 5; ++i)
        GetApplicationObject()->PumpWaitingMessages();
}

class IconButtonsTest : public testing::Test {
protected:
    // The members, the dialog object included, are already built when this body runs. The pictures
    // and the template only have to be in the module before SetUp creates the window.
    IconButtonsTest()
    {
        std::vector<resource::PlainPicture> pictures;
        // The cases expect ids from 600 to 603 and from the alternate set at 608; 604 to 607 fill
        // the gap, so a wrong offset shows as a wrong colour.
        for (UINT id = kBase; id < kBase + 12; ++id)
            pictures.push_back({id, 16, 16, FillOf(id), RGB(0, 0, 0)});
        resource::AddPlainPictures(module.GetHandle(), RT_BITMAP_ID, pictures);
        DialogTemplate dialog;
        dialog.caption = u"Icons";
        dialog.cx = 200, dialog.cy = 80;
        dialog.style |= WS_VISIBLE;
        dialog.items.push_back({kButtonClass, kIconButton, u"", 5, 5, 20, 20, WS_VISIBLE | BS_OWNERDRAW});
        dialog.items.push_back({kStaticClass, kStatic, u"", 40, 5, 20, 20, WS_VISIBLE});
        module.AddDialog(kDialogId, dialog);
    }
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running without a dialog; gtest does
        // not allow ASSERT_TRUE in a constructor.
        ASSERT_TRUE(dialog.Create());
        PumpIconButtons();
    }
    // The centre pixel of the button drawn in that item state.
    COLORREF Drawn(TSICNButton& button, UINT itemState)
    {
        // With the 16 x 16 picture centred, its corner lies at (4, 4), so the pixel read at (12,
        // 9) is the picture's (8, 5).
        TMemoryDC dc(24, 24);
        DRAWITEMSTRUCT info{};
        info.CtlType = ODT_BUTTON;
        info.itemAction = ODA_DRAWENTIRE;
        info.itemState = itemState;
        info.hDC = &dc;
        info.rcItem = TRect(0, 0, 24, 24);
        button.DrawItem(info);
        return dc.GetPixel(12, 9);  // off the picture's diagonal
    }

    // The order of these members matters: the dialog takes the addresses of the module and the
    // owner, so it has to be built after them and destroyed before them.
    TModule module{u"IconButtonsTest"};
    TWindow owner{static_cast<TWindow*>(nullptr), u"owner"};
    TDialog dialog{&owner, kDialogId, &module};
};

TEST_F(IconButtonsTest, TheImageFollowsTheStateAndTheFlags)
{
    // Neighbouring rows change one input at a time. Selected and focused with flags 6 gives image
    // 1, but without flag 2 (flags 4) the same state falls to the focus image 2. Flag 8 brings in
    // image 3 for a disabled button, and flag 1 lets set 0 reach the alternate pictures.
    struct Case {
        uint32_t flags;
        UINT itemState;
        bool enabled;
        uint32_t set;
        UINT image;
    } const cases[] = {
        {6, ODS_SELECTED | ODS_FOCUS, true, 1, kBase + 1},
        {6, ODS_FOCUS, true, 1, kBase + 2},
        {4, ODS_SELECTED | ODS_FOCUS, true, 1, kBase + 2},
        {6, 0, true, 1, kBase},
        {6, ODS_SELECTED | ODS_DISABLED, false, 1, kBase + 1},  // disabled without flag 8
        {6, ODS_DISABLED, false, 1, kBase},
        {0xE, ODS_SELECTED | ODS_DISABLED, false, 1, kBase + 3},
        {0x7, ODS_SELECTED, true, 0, kBase + 9},  // the alternate set
        {0x6, ODS_SELECTED, true, 0, kBase + 1},  // no alternate set: the normal one
    };
    for (const Case& c : cases) {
        // The id is 140, so the button does not clash with the template's 130, and destroying it
        // at the end of the round frees the id for the next case.
        TSICNButton button(&dialog, kIconButton + 10, 100, 5, 20, 20, kBase, c.flags, &module);
        ASSERT_TRUE(button.Create());
        button.EnableWindow(c.enabled);
        button.SelectSet(c.set);
        EXPECT_EQ(button.ImageId(c.itemState), c.image) << c.flags << " " << c.itemState;
        // ImageId shows the choice and the pixel shows what DrawItem painted, so a right id with
        // the wrong picture fails too.
        EXPECT_EQ(Drawn(button, c.itemState), FillOf(c.image)) << c.flags << " " << c.itemState;
        button.Destroy();
    }
}

TEST_F(IconButtonsTest, ADialogButtonCentresItsImage)
{
    // The dialog's window already exists and Create is not called on this object: only its drawing
    // into the memory DC is tested.
    TSICNButton button(&dialog, kIconButton, kBase, 6, &module);
    // The margins are (30 - 16) / 2 = 7 and (20 - 16) / 2 = 2. As they differ, an exchange of the
    // two axes would show.
    TMemoryDC dc(30, 20);
    DRAWITEMSTRUCT info{};
    info.CtlType = ODT_BUTTON;
    info.itemState = ODS_SELECTED;
    info.hDC = &dc;
    info.rcItem = TRect(0, 0, 30, 20);
    button.DrawItem(info);
    // The 16 x 16 image's frame stands at (7, 2) - (22, 17).
    EXPECT_EQ(dc.GetPixel(7, 10), RGB(0, 0, 0));
    EXPECT_EQ(dc.GetPixel(22, 10), RGB(0, 0, 0));
    EXPECT_EQ(dc.GetPixel(12, 2), RGB(0, 0, 0));
    EXPECT_EQ(dc.GetPixel(20, 10), FillOf(kBase + 1));
    // One pixel left of the frame: a picture stretched over the whole item would show its fill
    // here.
    EXPECT_NE(dc.GetPixel(6, 10), FillOf(kBase + 1));
}

TEST_F(IconButtonsTest, TheBitmapStaticShowsTheFaceColourUntilItIsToBeShown)
{
    const resource::PlainPicture picture[] = {{900, 12, 10, RGB(0, 128, 0), RGB(255, 0, 0)}};
    resource::AddPlainPictures(module.GetHandle(), RT_BITMAP_ID, picture);
    // Two dialogs from one template give two statics with id 131, one left as it is and one to be
    // shown. Each object is made before its dialog's Create, so it can take over the template's
    // control.
    TDialog first(&owner, kDialogId, &module);
    StaticBmp bitmap(&first, kStatic, &module);
    TDialog second(&owner, kDialogId, &module);
    StaticBmp shown(&second, kStatic, &module);
    ASSERT_TRUE(first.Create());
    ASSERT_TRUE(second.Create());
    PumpIconButtons();

    bitmap.SetBitmap(900, 12, 10);
    // The control takes the size given to SetBitmap, not the template's 20 x 20 dialog units.
    EXPECT_EQ(bitmap.GetClientRect(), TRect(0, 0, 12, 10));
    WindowImage image;
    ASSERT_TRUE(GrabWindow(bitmap.GetHandle(), image));
    // Two points lie on the frame and one in the fill, so either colour of the picture would be
    // noticed.
    for (TPoint p : {TPoint(0, 0), TPoint(5, 5), TPoint(11, 9)})
        EXPECT_EQ(image.At(p.x, p.y), GetSysColor(COLOR_3DFACE)) << p.x << "," << p.y;

    // Shown, the top-left pixel's colour (the frame's ink) is left out.
    shown.shown = true;
    // The flag is set before the bitmap, so the grab below sees the picture painted with it on.
    shown.SetBitmap(900, 12, 10);
    ASSERT_TRUE(GrabWindow(shown.GetHandle(), image));
    EXPECT_EQ(image.At(5, 5), RGB(0, 128, 0));
    EXPECT_NE(image.At(0, 5), RGB(255, 0, 0));
}

TEST(TransparentBltTest, LeavesOutTheTransparentColourAndStretches)
{
    // A 2 x 2 source: red (transparent), blue / blue, red.
    TMemoryDC source(2, 2);
    source.FillRect(TRect(0, 0, 2, 2), TColor(0, 0, 255));
    source.FillRect(TRect(0, 0, 1, 1), TColor(255, 0, 0));
    source.FillRect(TRect(1, 1, 2, 2), TColor(255, 0, 0));
    TMemoryDC dest(8, 8);
    dest.FillRect(TRect(0, 0, 8, 8), TColor(0, 128, 0));
    // The caller's colours do not change what the mask keeps.
    dest.SetBkColor(TColor(1, 2, 3));
    // A GDI blit from a monochrome to a colour bitmap uses the destination's text and background
    // colours, so odd ones would tint the result if they stayed in force during the call.
    dest.SetTextColor(TColor(200, 200, 200));
    // Each source pixel covers 2 x 2 here: source (1, 0) lands on (4, 2) - (5, 3) and source (0,
    // 1) on (2, 4) - (3, 5).
    ASSERT_TRUE(StaticBmp::TransparentBlt(dest, 2, 2, 4, 4, source, 0, 0, 2, 2, TColor(255, 0, 0)));
    EXPECT_EQ(dest.GetPixel(2, 2), RGB(0, 128, 0));  // transparent, stretched over 2 x 2
    EXPECT_EQ(dest.GetPixel(3, 3), RGB(0, 128, 0));
    EXPECT_EQ(dest.GetPixel(4, 2), RGB(0, 0, 255));
    EXPECT_EQ(dest.GetPixel(5, 3), RGB(0, 0, 255));
    EXPECT_EQ(dest.GetPixel(2, 5), RGB(0, 0, 255));
    EXPECT_EQ(dest.GetPixel(5, 5), RGB(0, 128, 0));
    EXPECT_EQ(dest.GetPixel(1, 1), RGB(0, 128, 0));  // outside
    EXPECT_EQ(dest.GetBkColor(), TColor(1, 2, 3));

    // Each row spoils one size, with a zero or a negative value, and the call has to report
    // failure.
    struct Sizes {
        int w, h, sw, sh;
    } const empty[] = {{4, 4, 0, 2}, {4, 4, 2, -1}, {0, 4, 2, 2}, {4, 0, 2, 2}};
    for (const Sizes& s : empty) {
        dest.FillRect(TRect(0, 0, 8, 8), TColor(0, 128, 0));
        EXPECT_FALSE(StaticBmp::TransparentBlt(dest, 0, 0, s.w, s.h, source, 0, 0, s.sw, s.sh, TColor(255, 0, 0)));
        EXPECT_EQ(dest.GetPixel(1, 1), RGB(0, 128, 0));
    }
}

TEST(PopupToolTipTest, ATipPoppedUpStaysUntilThePopLetsTheTimersRunAgain)
{
    TWindow owner(static_cast<TWindow*>(nullptr), u"owner");
    Kel::PopupToolTip* tip = new Kel::PopupToolTip(&owner);
    // The callback holds a reference to this local variable, so the variable has to outlive the
    // tip.
    tip->SetOwnerPointer(tip);
    ASSERT_TRUE(owner.Create());
    ASSERT_TRUE(tip->Create());
    HWND hwnd = tip->GetHandle();
    EXPECT_EQ(GetWindowLong(hwnd, GWL_STYLE) & LONG(TTS_NOANIMATE | TTS_NOFADE), LONG(TTS_NOANIMATE | TTS_NOFADE));
    EXPECT_EQ(GetWindowLong(hwnd, GWL_EXSTYLE) & LONG(WS_EX_TOPMOST), 0);

    tip->SendMessage(TTM_POPUP);
    tip->SendMessage(WM_TIMER, 1);
    // A swallowed tick must not be counted: at -1 the allowance would no longer be 0 and later
    // ticks would get through.
    EXPECT_EQ(tip->GetTimerAllowance(), 0);
    tip->SendMessage(TTM_POP);
    EXPECT_EQ(tip->GetTimerAllowance(), Kel::PopupToolTip::kTicksAfterPop);
    tip->SendMessage(WM_TIMER, 1);
    tip->SendMessage(WM_TIMER, 1);
    EXPECT_EQ(tip->GetTimerAllowance(), Kel::PopupToolTip::kTicksAfterPop - 2);
    tip->SendMessage(TTM_POPUP);
    // Showing the tip again drops the 48 ticks that were left, so the earlier pop cannot hide the
    // new tip.
    EXPECT_EQ(tip->GetTimerAllowance(), 0);

    // Its owner's pointer is cleared when the tip goes.
    delete tip;
    EXPECT_EQ(tip, nullptr);
}

}  // namespace
