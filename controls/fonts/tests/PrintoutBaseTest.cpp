/*
 * Lays out printouts on a memory bitmap in place of a printer and checks the resulting rectangles
 * and pixels. SetPrintParams runs before the areas are read or a page is drawn, as it receives the
 * context and page size they are computed from.
 */
#include "controls/fonts/PrintoutBase.h"

#include <gtest/gtest.h>

namespace {

// Opens the protected page count to the tests, which have no content to count pages from.
class PlainPrintout : public Kel::PrintoutBase {
public:
    using PrintoutBase::PrintoutBase;
    void SetPageCount(int count) { m_pageCount = count; }
};

constexpr int kPageWidth = 800;
constexpr int kPageHeight = 1000;

TEST(PrintoutBaseTest, MetricMarginsLandWhereTheirInchEquivalentsDo)
{
    TMemoryDC dc(kPageWidth, kPageHeight);
    Kel::PageSetupData metric{Kel::PageSetupData::kInHundredthsOfMillimetres, 2000, 1000, 2540, 500};
    // These are thousandths of an inch: 2000 / 2.54 is 787.4, 1000 gives 393.7 and 500 gives
    // 196.85, each with its fraction dropped.
    Kel::PageSetupData inches{0, 787, 393, 999, 196};  // 25.4 mm truncates to 999
    PlainPrintout a(&metric, u"T", false, u"", false, false);
    PlainPrintout b(&inches, u"T", false, u"", false, false);
    a.SetPrintParams(&dc, TSize(kPageWidth, kPageHeight));
    b.SetPrintParams(&dc, TSize(kPageWidth, kPageHeight));
    EXPECT_EQ(a.PrintableArea(), b.PrintableArea());
    int dpi = dc.GetDeviceCaps(LOGPIXELSX);
    // At 96 DPI the left edge is 96 * 787 / 1000 = 75, and the right one 800 - 95 = 705.
    EXPECT_EQ(b.PrintableArea().left, dpi * 787 / 1000);
    EXPECT_EQ(b.PrintableArea().right, kPageWidth - dpi * 999 / 1000);
}

TEST(PrintoutBaseTest, AreasWithAndWithoutTitleAndPageNumbers)
{
    TMemoryDC dc(kPageWidth, kPageHeight);
    Kel::PageSetupData setup{0, 500, 500, 500, 500};
    PlainPrintout bare(&setup, u"Title", false, u"", false, false);
    bare.SetPrintParams(&dc, TSize(kPageWidth, kPageHeight));
    const TRect& printable = bare.PrintableArea();
    EXPECT_EQ(bare.TitleRect(), TRect());
    EXPECT_EQ(bare.PageNumberRect(), TRect());
    EXPECT_EQ(bare.FooterRect().bottom, printable.bottom);
    EXPECT_GT(bare.FooterRect().Height(), 0);
    // The footer's area is set aside even when no footer is shown; the body ends 5 units above it.
    EXPECT_EQ(bare.BodyRect(), TRect(printable.left, printable.top, printable.right, bare.FooterRect().top - 5));

    PlainPrintout full(&setup, u"Title", true, u"Footer", true, true);
    full.SetPrintParams(&dc, TSize(kPageWidth, kPageHeight));
    // The gap is 5 mm turned into pixels through inches per millimetre: 18.9 at 96 DPI, cut to 18.
    int gap = int(5 * dc.GetDeviceCaps(LOGPIXELSX) * 0.03937007874015748);
    EXPECT_EQ(full.TitleRect().top, printable.top);
    EXPECT_GT(full.TitleRect().Height(), full.FooterRect().Height());  // 16 against 10 points
    EXPECT_EQ(full.BodyRect().top, full.TitleRect().bottom + gap);
    EXPECT_EQ(full.PageNumberRect().right, full.FooterRect().right);
    EXPECT_EQ(full.PageNumberRect().bottom, full.FooterRect().bottom);
    EXPECT_GT(full.PageNumberRect().Width(), 0);
}

TEST(PrintoutBaseTest, PageDrawsTheRuleAboveTheFooter)
{
    TMemoryDC dc(kPageWidth, kPageHeight);
    Kel::PageSetupData setup{0, 500, 500, 500, 500};
    PlainPrintout printout(&setup, u"Title", true, u"Footer", true, true);
    printout.SetPageCount(3);
    printout.SetPrintParams(&dc, TSize(kPageWidth, kPageHeight));
    TRect page(0, 0, kPageWidth, kPageHeight);
    printout.PrintPage(2, page, 0);
    const TRect& footer = printout.FooterRect();
    int middle = (footer.left + footer.right) / 2;
    // The rule is looked for in the middle column, 2 pixels above the footer; 2 pixels further up
    // the paper must still be white, which bounds the rule's position and thickness.
    EXPECT_EQ(dc.GetPixel(middle, footer.top - 2), RGB(0, 0, 0));
    EXPECT_EQ(dc.GetPixel(middle, footer.top - 4), RGB(255, 255, 255));
}

TEST(PrintoutBaseTest, PageNumberPatternTakesTwoNumbers)
{
    // The numbers go in from left to right, the page before the count.
    EXPECT_EQ(std::u16string(Kel::FormatPageNumber(u"Page %d of %d", 2, 13).c_str()), u"Page 2 of 13");
    // A translated pattern with a stray placeholder does not read past its numbers.
    EXPECT_EQ(std::u16string(Kel::FormatPageNumber(u"%d/%d %d %s", 1, 2).c_str()), u"1/2 %d %s");
    EXPECT_EQ(std::u16string(Kel::ControlText(Kel::kPageNumberPatternId).c_str()), u"Page %d of %d");
}

}  // namespace
