/*
 * Checks a group that maps radio buttons to integer keys, a pair of shared dialog fonts, and
 * bitmap drawing through a mask. The buttons need real windows, since their check state is read
 * back; the drawing test compares pixels in a memory DC.
 */
#include "controls/bars/RadioButtonGroup.h"

#include <gtest/gtest.h>

namespace {

TEST(RadioButtonGroupTest, SelectedKeyIsZeroWithNothingChecked)
{
    TWindow parent(static_cast<TWindow*>(nullptr), u"host");
    TRadioButton zeroButton(&parent, 11, u"zero", 0, 0, 80, 20);
    TRadioButton fiveButton(&parent, 12, u"five", 0, 20, 80, 20);
    TRadioButton nineButton(&parent, 13, u"nine", 0, 40, 80, 20);
    TRadioButton* zero = &zeroButton;
    TRadioButton* five = &fiveButton;
    TRadioButton* nine = &nineButton;
    ASSERT_TRUE(parent.Create());
    Kel::RadioButtonGroupBase group;
    EXPECT_EQ(group.GetCapacity(), 0);
    group.AddButton(zero, 0);
    group.AddButton(five, 5);
    group.AddButton(nine, 9);
    // The capacity starts at 0 and grows by a whole step, in which the three buttons fit.
    EXPECT_EQ(group.GetCapacity(), Kel::RadioButtonGroupBase::kGrowthStep);

    // Button zero has key 0 as well, so this answer alone does not tell whether it is checked.
    EXPECT_EQ(group.GetSelectedKey(), 0);
    group.SetSelectedKey(9);
    EXPECT_TRUE(nine->IsChecked());
    EXPECT_FALSE(zero->IsChecked());
    EXPECT_EQ(group.GetSelectedKey(), 9);
    group.SetSelectedKey(5);
    EXPECT_EQ(group.GetSelectedKey(), 5);
    EXPECT_FALSE(nine->IsChecked());
    // A key no button has unchecks them all.
    group.SetSelectedKey(42);
    EXPECT_FALSE(five->IsChecked());
    EXPECT_EQ(group.GetSelectedKey(), 0);
}

TEST(RadioButtonGroupTest, DialogFontsDifferOnlyInTheUnderline)
{
    const LOGFONTW& plain = Kel::GetDialogFont().GetObject();
    const LOGFONTW& marked = Kel::GetUnderlinedDialogFont().GetObject();
    EXPECT_EQ(plain.lfUnderline, 0);
    EXPECT_EQ(marked.lfUnderline, 1);
    EXPECT_EQ(marked.lfHeight, plain.lfHeight);
    EXPECT_EQ(std::u16string(marked.lfFaceName), std::u16string(plain.lfFaceName));
    // The same object is answered on each call, so callers may hold the reference.
    EXPECT_EQ(&Kel::GetDialogFont(), &Kel::GetDialogFont());
}

TEST(RadioButtonGroupTest, MaskedBitmapKeepsTheBackgroundOutsideTheMask)
{
    // Mask: white (keep) on the left column, black (draw) on the right; image black where
    // kept, red where drawn.
    const uint8_t maskBits[] = {0x80, 0x00, 0x80, 0x00};  // rows of 2 pixels: white, black
    // One-bit rows are padded to 16 bits, hence two bytes per row; 0x80 sets just the leftmost
    // pixel.
    TBitmap mask(2, 2, 1, 1, maskBits);
    const uint8_t imageBits[] = {0, 0, 0, 0, 0, 0, 255, 0, 0, 0, 0, 0, 0, 0, 255, 0};  // BGRA
    TBitmap image(2, 2, 1, 32, imageBits);
    TMemoryDC dc(4, 4);
    dc.FillRect(TRect(0, 0, 4, 4), TColor(0, 255, 0));
    Kel::DrawMaskedBitmap(dc, &mask, image, 1, 1);
    // Drawn at (1, 1), the image's left column lands on x = 1, where the mask keeps the green, and
    // its right column on x = 2, where red replaces it.
    EXPECT_EQ(dc.GetPixel(1, 1), RGB(0, 255, 0));
    EXPECT_EQ(dc.GetPixel(2, 1), RGB(255, 0, 0));
    EXPECT_EQ(dc.GetPixel(0, 0), RGB(0, 255, 0));
    // Without a mask the whole image is copied, so the black left column now covers the green.
    Kel::DrawMaskedBitmap(dc, nullptr, image, 1, 1);
    EXPECT_EQ(dc.GetPixel(1, 1), RGB(0, 0, 0));
}

}  // namespace
