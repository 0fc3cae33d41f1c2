/*
 * Checks by pixels and returned rectangles how a numbered comment's mark is drawn: the number box,
 * the dotted line down to it and the text beside that line. The tests draw into a memory DC,
 * through the comment's Draw or straight through the KymarCommentBase helpers, and then compare
 * sizes or count coloured pixels. Expected positions come from the same measuring helpers, so they
 * follow the font in use. TestFramework::Get runs before a comment is made.
 */
#include <gtest/gtest.h>

#include "app/data/comments/CommentDraw.h"
#include "app/data/comments/KymarComment.h"
#include "app/data/comments/tests/CommentFixture.h"
#include "base/errors/Errors.h"
#include "platform/ui/print/Printer.h"

namespace {

using namespace Kymar;

constexpr COLORREF kBlue = RGB(0, 0, 255);
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr uint32_t kText = kCommentNumbered | kCommentPersistent;

Kel::COMPtr<IKymarComment> Numbered(int32_t number, uint32_t flags = kText, const char16_t* text = u"Dose")
{
    Kel::COMPtr<IKymarComment> comment(new Comment(Kel::String(text), 0, 0, 0, flags));
    comment->SetNumber(number);
    return comment;
}

// The pointer from AsCommentBase is dereferenced without a test, so pass only comments that have
// this base.
KymarCommentBase& Base(const Kel::COMPtr<IKymarComment>& comment) { return *AsCommentBase(comment.get()); }

// A blue picture whose DC fills the gaps of styled pens with white.
struct BluePicture {
    BluePicture(int width, int height) : dc(width, height), height(height)
    {
        dc.FillRect(TRect(0, 0, width, height), TColor(kBlue));
        // OPAQUE makes GDI paint the gaps of a styled pen in the background colour. With
        // TRANSPARENT the gaps would stay blue and the counts could not tell the pen from the
        // blit.
        dc.SetBkMode(OPAQUE);
        dc.SetBkColor(TColor::White);
    }
    // Looks at one column, from top up to but not including bottom, and counts exact matches only.
    // An empty span gives 0.
    int Count(int x, int top, int bottom, COLORREF colour) const
    {
        int n = 0;
        for (int y = top; y < bottom; ++y)
            n += dc.GetPixel(x, y) == colour ? 1 : 0;
        return n;
    }
    TMemoryDC dc;
    int height;
};

TEST(CommentMark, NumbersUpTo99GetTheBoxOf999)
{
    comment_test::TestFramework::Get();
    TMemoryDC dc(200, 60);
    const int narrowest = KymarCommentBase::MeasureNumberBox(dc, dc, u"999").cx;
    for (const int32_t number : {1, 7, 42, 99}) {
        auto comment = Numbered(number);
        const TRect box = Base(comment).DrawNumberBox(dc, dc, 100, 50, false);
        EXPECT_EQ(box.Width(), narrowest) << number;
        EXPECT_EQ(box.bottom, 50);
        // The box is centred by whole-number division: a box 25 wide would start at 100 - 12 = 88.
        EXPECT_EQ(box.left, 100 - narrowest / 2);
        EXPECT_EQ(CommentBoxHeight(), box.Height());
    }
    auto wide = Numbered(12345);
    EXPECT_GT(Base(wide).DrawNumberBox(dc, dc, 100, 50, false).Width(), narrowest);
    EXPECT_EQ(KymarCommentBase::MeasureWideNumberBox(dc).cx, KymarCommentBase::MeasureNumberBox(dc, dc, u"9999999").cx);
}

TEST(CommentMark, SelectedBoxIsInverted)
{
    comment_test::TestFramework::Get();
    for (const bool selected : {false, true}) {
        TMemoryDC dc(60, 40);
        dc.FillRect(TRect(0, 0, 60, 40), TColor(kWhite));
        auto comment = Numbered(5);
        const TRect box = Base(comment).DrawNumberBox(dc, dc, 30, 35, selected);
        // Inside the frame the number stands on white; inverted it is black.
        EXPECT_EQ(dc.GetPixel(box.left + 2, box.top + 2), selected ? kBlack : kWhite) << selected;
    }
}

TEST(CommentMark, LongScreenLinesAndPrinterLinesUseTheDottedPen)
{
    comment_test::TestFramework::Get();
    struct Case {
        int length;
        bool printer;
        bool blitted;
    };
    // On the screen the change from blit to pen lies somewhere between 1500 and 2500 pixels; on a
    // printer 1500 already takes the pen.
    const Case cases[] = {{1500, false, true}, {2500, false, false}, {1500, true, false}};
    TPrintDialog::TData settings;
    settings.DotsPerInch = 96;
    auto printer = CreatePrinterDC(settings);
    for (const Case& c : cases) {
        // The longest line ends at 40 + 2500 = 2540, so 2600 rows leave room to look at the pixel
        // just past the end.
        BluePicture picture(20, 2600);
        const int y0 = 40;
        const int y1 = y0 + c.length;
        if (c.printer) {
            // The preview draws onto picture.dc, so both branches leave their pixels where the
            // counts below look.
            TPrintPreviewDC preview(picture.dc, *printer, TRect(0, 0, printer->GetDeviceCaps(HORZRES),
                                                                printer->GetDeviceCaps(VERTRES)));
            KymarCommentBase::DrawDottedLine(preview, *printer, 10, y0, y1);
        } else {
            KymarCommentBase::DrawDottedLine(picture.dc, picture.dc, 10, y0, y1);
        }
        const int black = picture.Count(10, y0, y1, kBlack);
        EXPECT_GT(black, c.length / 4) << c.length;
        // The blit keeps the background between the dots; the pen fills the gaps.
        EXPECT_EQ(picture.Count(10, y0, y1, kBlue) > 0, c.blitted) << c.length << " " << c.printer;
        EXPECT_EQ(picture.Count(10, y0, y1, kWhite) > 0, !c.blitted) << c.length << " " << c.printer;
        // The line covers y0 up to but not including y1, in one column: the pixels above, below
        // and to the left keep the background.
        EXPECT_EQ(picture.dc.GetPixel(10, y0 - 1), kBlue);
        EXPECT_EQ(picture.dc.GetPixel(10, y1), kBlue);
        EXPECT_EQ(picture.dc.GetPixel(9, y0 + 1), kBlue);
        if (c.blitted) {
            EXPECT_EQ(picture.dc.GetPixel(10, y0), kBlack) << "the column starts with a dot";
        }
    }
}

TEST(CommentMark, AShortRequestIsRefused)
{
    comment_test::TestFramework::Get();
    TMemoryDC dc(40, 40);
    auto comment = Numbered(3);
    CommentDrawContext request;
    request.size = 20;
    request.flags = kDrawNumberBox;
    EXPECT_EQ(comment->Draw(&dc, &dc, &request, nullptr, 0), E_INVALIDARG);
    // Draw answers with a code, while DrawMark called directly throws when it gets no request.
    EXPECT_THROW(Base(comment).DrawMark(dc, dc, nullptr), XKel);
}

TEST(CommentMark, MarkLineStopsAtTheBoxOrTheGivenEnd)
{
    comment_test::TestFramework::Get();
    for (const bool toGivenEnd : {false, true}) {
        BluePicture picture(80, 200);
        auto comment = Numbered(8, kText | kCommentMayShowText);
        CommentDrawContext request;
        request.x = 40;
        request.top = 10;
        request.bottom = 190;
        request.altBottom = 120;
        request.flags = kDrawNumberBox | kDrawDottedLine | kDrawText | (toGivenEnd ? kDrawToAltBottom : 0);
        CommentDrawResult result;
        ASSERT_EQ(comment->Draw(&picture.dc, &picture.dc, &request, &result, 0), S_OK);
        // Without kDrawToAltBottom the line stops at the top of the number box: a box 14 high
        // would give 190 - 14 = 176.
        const int lineEnd = toGivenEnd ? 120 : 190 - CommentBoxHeight();
        EXPECT_EQ(result.values[0], lineEnd);
        // This is the right edge of the box: its left edge, 40 less half the width, plus the whole
        // width. For a width of 25 that is 40 - 12 + 25 = 53.
        EXPECT_EQ(result.values[1], 40 - KymarCommentBase::MeasureNumberBox(picture.dc, picture.dc, u"999").cx / 2 +
                                        KymarCommentBase::MeasureNumberBox(picture.dc, picture.dc, u"999").cx);
        EXPECT_GT(picture.Count(40, 10, lineEnd, kBlack), 0);
        if (toGivenEnd) {
            EXPECT_EQ(picture.Count(40, 121, 190 - CommentBoxHeight() - 1, kBlack), 0) << "no line below the end";
        }
        // The text runs up on the left of the line, and nothing of it on the right.
        int left = 0;
        // Both sums count pixels that are no longer blue: the rows looked at less the blue ones.
        // With lineEnd 120 a left column has 109 rows and a right column 110.
        int right = 0;
        for (int x = 20; x < 40; ++x)
            left += lineEnd - 11 - picture.Count(x, 10, lineEnd - 1, kBlue);
        for (int x = 41; x < 60; ++x)
            right += lineEnd - 10 - picture.Count(x, 10, lineEnd, kBlue);
        EXPECT_GT(left, 0);
        EXPECT_EQ(right, 0);
    }
}

} // namespace
