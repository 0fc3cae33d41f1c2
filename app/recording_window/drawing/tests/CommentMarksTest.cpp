/*
 * Checks which comments are found in a range, how they are asked to draw themselves over a
 * channel, and how they are printed as a list. CommentWalker is tested through the numbers it
 * delivers. The overlay is tested with ProbeComment, which keeps the context of each Draw call and
 * reports a label of known size, so that placing and overlapping can be worked out by hand. The
 * printout is checked by its page division, its row texts and the ink it leaves. Comments are
 * numbered in the order they are added, and the expected lists rely on that.
 */
#include "app/recording_window/drawing/CommentMarks.h"

#include <gtest/gtest.h>

#include <vector>

#include "app/documents/settings/DisplayInfo.h"
#include "app/recording_window/drawing/FloatingViewPos.h"
#include "app/recording_window/drawing/tests/DrawingFixture.h"

namespace {

using namespace drawing_test;

// A comment that notes how it is asked to draw itself; its label is 20 pixels wide and
// 10 high.
class ProbeComment final : public KymarCommentBase {
public:
    ProbeComment(int32_t channel, uint32_t position, uint32_t flags)
        : KymarCommentBase(Kel::String(u"probe"), channel, position, 0, flags)
    {
    }
    // Copies the context, because the tests look at it after Paint has returned. The result tells
    // the overlay where the label ended: its top 10 pixels above the bottom, and its right edge 10
    // to the right of x, half the label's width. The overlay needs both to see whether the next
    // label would collide.
    HRESULT Draw(TDC*, TDC*, const CommentDrawContext* context, CommentDrawResult* result, int32_t) override
    {
        contexts.push_back(*context);
        result->values[0] = context->bottom - 10;
        result->values[1] = context->x + 10;
        return S_OK;
    }
    HRESULT HitTest(TDC*, const CommentDrawContext*, const POINT*, int32_t) override { return S_FALSE; }
    HRESULT Flash(HWND, const CommentDrawContext*, int32_t, int32_t) override { return E_NOTIMPL; }
    // The flags given at construction decide whether the overlay treats the probe as a text
    // comment.
    HRESULT GetFlags(uint32_t* flags) override
    {
        *flags = m_flags;
        return S_OK;
    }
    HRESULT Read(IBinInStream*) override { return E_NOTIMPL; }
    HRESULT Write(IBinOutStream*) override { return E_NOTIMPL; }
    HRESULT CloneInto(IAllChan*, int32_t, IKymarComment**) override { return E_NOTIMPL; }
    HRESULT GetClassId(TQuonId* id) override
    {
        *id = 0;
        return S_OK;
    }
    HRESULT GetEventInfo(TQuonId*, COLORREF*, int32_t*) override { return E_NOTIMPL; }

    // One entry for each Draw call, so the size is also the number of times the comment was drawn.
    std::vector<CommentDrawContext> contexts;
};

// Two channels, two records of 1000 ticks; one tick per pixel.
struct Commented {
    // The view starts with an empty range, because the recording has no records yet; the range is
    // set after both have been added. One tick per pixel makes differences of position within a
    // record equal to differences in x.
    Commented() : recording(2), view(recording.data, 0, 0, nullptr)
    {
        recording.AddRecord({Ramp(1000), Ramp(1000)});
        recording.AddRecord({Ramp(1000), Ramp(1000)});
        view.SetPositionRange(0, recording.data->EndPosition(), false);
        view.SetTicksPerPixel(1);
    }
    // Returns a plain pointer that the tests go on using after held has let go, so it lives only
    // as long as the recording keeps the comment.
    ProbeComment* Probe(int32_t channel, uint32_t position, uint32_t flags = kTextComment | kListedComment)
    {
        auto* probe = new ProbeComment(channel, position, flags);
        Kel::COMPtr<IKymarComment> held(probe);
        IKymarComment* list[1] = {probe};
        recording.data->AddComments(1, list);
        return probe;
    }
    DrawRecording recording;
    FloatingViewPos view;
};

std::vector<int32_t> Walk(Commented& c, uint32_t first, uint32_t last, int32_t channel, bool withAll)
{
    std::vector<int32_t> numbers;
    CommentWalker walker;
    // When nothing lies in the range Start returns false and there is no current comment to read.
    // When it succeeds it already stands on the first one, hence the loop that tests at its end.
    if (!walker.Start(c.recording.data, &c.view, first, last, channel, withAll))
        return numbers;
    do {
        int32_t number = 0;
        walker.Current()->GetNumber(&number);
        uint32_t position = 0;
        walker.Current()->GetPosition(&position);
        // The walker's pixel must be the view's own pixel for the position, also across the gap
        // between the records.
        EXPECT_DOUBLE_EQ(walker.CurrentPixel(), c.view.PositionToPixel(position));
        numbers.push_back(number);
    } while (walker.Next());
    return numbers;
}

TEST(CommentWalker, WalksOneChannelRecordByRecordWithOrWithoutTheCommentsOfAllChannels)
{
    Commented c;
    c.recording.Comment(u"a", 0, PackPosition(0, 10));   // 1
    c.recording.Comment(u"b", 1, PackPosition(0, 20));   // 2
    c.recording.Comment(u"c", -1, PackPosition(0, 30));  // 3
    c.recording.Comment(u"d", 0, PackPosition(1, 5));    // 4
    c.recording.Comment(u"e", 0, PackPosition(1, 900));  // 5
    const uint32_t end = c.recording.data->EndPosition();
    // The comment of all channels, number 3, comes in only when it is asked for, as in the next
    // check, and then in its place by position.
    EXPECT_EQ(Walk(c, 0, end, 0, false), (std::vector<int32_t>{1, 4, 5}));
    EXPECT_EQ(Walk(c, 0, end, 0, true), (std::vector<int32_t>{1, 3, 4, 5}));
    // Channel -1 takes the comments of every channel, even without the flag for those of all
    // channels.
    EXPECT_EQ(Walk(c, 0, end, -1, false), (std::vector<int32_t>{1, 2, 3, 4, 5}));
    // Both ends are included; a range without comments gives none.
    EXPECT_EQ(Walk(c, PackPosition(0, 10), PackPosition(1, 5), 0, false), (std::vector<int32_t>{1, 4}));
    // The range begins after comment 3 at tick 30 and ends one tick before comment 4 at tick 5 of
    // the second record.
    EXPECT_TRUE(Walk(c, PackPosition(0, 40), PackPosition(1, 4), 0, false).empty());
}

TEST(CommentWalker, RefillsItsBufferOfSixteen)
{
    Commented c;
    std::vector<int32_t> expected;
    for (int i = 0; i < 40; ++i) {
        // Twenty comments to a record, at ticks 10 to 770. That is more than sixteen, so the
        // buffer runs out within a record as well as at the step to the next.
        c.recording.Comment(u"n", 0, PackPosition(static_cast<uint32_t>(i / 20), static_cast<uint32_t>(10 + 40 * (i % 20))));
        expected.push_back(i + 1);
    }
    EXPECT_EQ(Walk(c, 0, c.recording.data->EndPosition(), 0, false), expected);
}

TEST(ChannelCommentsOverlay, OwnCommentsGetRecordAAndOthersRecordB)
{
    Commented c;
    ProbeComment* own = c.Probe(0, PackPosition(0, 100));
    ProbeComment* all = c.Probe(-1, PackPosition(0, 300));
    ProbeComment* other = c.Probe(1, PackPosition(0, 500));
    KymarDisplayInfo display;
    Picture picture(1100, 80);
    ChannelCommentsOverlay overlay(&c.view, 0, &display, true, false);
    overlay.SetRect(TRect(50, 5, 1050, 75));
    overlay.Paint(picture.dc, 0);
    ASSERT_EQ(own->contexts.size(), 1u);
    ASSERT_EQ(all->contexts.size(), 1u);
    // The check comes before any access to contexts[0] of the other channel's probe, which would
    // not exist.
    EXPECT_TRUE(other->contexts.empty());  // the walk takes this channel's and all channels' comments
    const CommentDrawContext& a = own->contexts[0];
    const CommentDrawContext& b = all->contexts[0];
    // The rectangle's left edge plus the position: 50 + 100 at one tick per pixel.
    EXPECT_EQ(a.x, 150);
    EXPECT_EQ(a.top, 5);
    EXPECT_EQ(a.bottom, 75);
    // The channel's own comment gets its number box, label and text; the one of all channels gets
    // only its lines here, as the flags of b show.
    EXPECT_EQ(a.flags, kDrawLine | kDrawDottedLine | kDrawNumberBox | kDrawLabel | kDrawText);
    EXPECT_EQ(b.x, 350);
    EXPECT_EQ(b.flags, kDrawLine | kDrawDottedLine);

    // The time axis's overlay of every channel: all comments are numbered, texts off.
    display.SetFlagBit(KymarDisplayInfo::kShowCommentLines, false);
    // Emptied so that the sizes and first entries below belong to the second Paint alone.
    for (ProbeComment* p : {own, all, other})
        p->contexts.clear();
    ChannelCommentsOverlay axis(&c.view, -1, &display, true, false);
    axis.SetRect(TRect(50, 5, 1050, 75));
    axis.Paint(picture.dc, 0);
    ASSERT_EQ(other->contexts.size(), 1u);
    // With the comment lines switched off the dotted line is no longer asked for.
    EXPECT_EQ(other->contexts[0].flags, kDrawLine | kDrawNumberBox);
    EXPECT_EQ(own->contexts[0].flags, kDrawLine | kDrawNumberBox);
}

TEST(ChannelCommentsOverlay, CloseCommentsOverlapAndCommentsJustOutsideStillShow)
{
    Commented c;
    ProbeComment* before = c.Probe(0, PackPosition(0, 290));
    ProbeComment* farBefore = c.Probe(0, PackPosition(0, 200));
    ProbeComment* first = c.Probe(0, PackPosition(0, 400));
    ProbeComment* second = c.Probe(0, PackPosition(0, 405));
    ProbeComment* third = c.Probe(0, PackPosition(0, 430));
    KymarDisplayInfo display;
    Picture picture(600, 80);
    ChannelCommentsOverlay overlay(&c.view, 0, &display, false, true);
    // The stretch begins at pixel 300 of the view, so x is the position less 300: the probe at 290
    // lands at -10, the one at 200 at -100.
    overlay.SetStretch(300, -1);
    overlay.SetRect(TRect(0, 0, 500, 60));
    overlay.Paint(picture.dc, 0);
    // Half of "9999" reaches 10 pixels into the stretch, not a hundred.
    ASSERT_EQ(before->contexts.size(), 1u);
    EXPECT_EQ(before->contexts[0].x, -10);
    EXPECT_TRUE(farBefore->contexts.empty());
    ASSERT_EQ(second->contexts.size(), 1u);
    EXPECT_FALSE(first->contexts[0].flags & kDrawToAltBottom);
    // The labels reach 10 pixels to each side: the first covers 90 to 110, the second would begin
    // at 95 and collides. It is therefore drawn down to the top of the first label, 60 - 10 = 50.
    EXPECT_TRUE(second->contexts[0].flags & kDrawToAltBottom);
    EXPECT_EQ(second->contexts[0].altBottom, 60 - 10);
    // The second label ends at 115 and the third begins at 120, so it may use the full height
    // again.
    EXPECT_FALSE(third->contexts[0].flags & kDrawToAltBottom);
    EXPECT_EQ(third->contexts[0].altBottom, 60);
}

TEST(ChannelCommentsOverlay, TextCommentsShowOnlyWhenCommentsAreShown)
{
    Commented c;
    ProbeComment* text = c.Probe(0, PackPosition(0, 100));
    // Lacks kTextComment, so switching off the comments does not hide it.
    ProbeComment* event = c.Probe(0, PackPosition(0, 200), kCommentPersistent);
    KymarDisplayInfo display;
    display.SetFlagBit(KymarDisplayInfo::kShowComments, false);
    Picture picture(600, 80);
    ChannelCommentsOverlay overlay(&c.view, 0, &display, false, true);
    overlay.SetRect(TRect(0, 0, 500, 60));
    overlay.Paint(picture.dc, 0);
    EXPECT_TRUE(text->contexts.empty());
    EXPECT_EQ(event->contexts.size(), 1u);
}

// Seven listed comments alternate between the channels, which gives channel 0 four and channel 1
// three. The eighth belongs to all channels. The ninth has no kListedComment flag and must never
// turn up in a list.
struct CommentList {
    CommentList() : recording(2)
    {
        recording.AddRecord({Ramp(1000), Ramp(1000)});
        for (int i = 0; i < 7; ++i)
            recording.Comment(u"listed", i % 2, PackPosition(0, static_cast<uint32_t>(100 * i + 5)));
        recording.Comment(u"across", -1, PackPosition(0, 950));
        recording.Comment(u"not listed", 0, PackPosition(0, 960), kTextComment);
    }
    // Bit n of the mask chooses channel n, so 0x3 takes both; the comments of all channels are
    // asked for separately.
    CommentListRange Range(uint32_t mask, bool all) const
    {
        CommentListRange range;
        range.last = recording.data->EndPosition();
        range.channelMask = mask;
        range.allChannels = all;
        return range;
    }
    DrawRecording recording;
    KymarDisplayInfo display;
};

TEST(CommentTextPrintout, TheListRunsOverPagesWithTheChosenChannelsAndThoseOfAllChannels)
{
    CommentList list;
    Picture picture(600, 400);
    CommentTextPrintout one(picture.dc, TRect(0, 0, 600, 400), list.Range(0x3, true), list.recording.data,
                            &list.display, 0, CommentTextPrintout::kRowsDown);
    EXPECT_EQ(one.ListedCount(), 8u);
    EXPECT_EQ(one.PageCount(), 1);
    EXPECT_EQ(one.GetExtraPageCount(), 0);
    // Three rows to a page, the first page two rows shorter.
    const int row = one.RowHeight();
    // The page holds three and a half rows, of which three whole ones fit. The first page loses
    // two rows to the space above the list and has room for one. Five comments then divide into 1,
    // 3 and 1, so the pages start at entries 0, 1 and 4.
    CommentTextPrintout pages(picture.dc, TRect(0, 0, 600, 3 * row + row / 2), list.Range(0x1, true),
                              list.recording.data, &list.display, 2 * row, CommentTextPrintout::kRowsDown);
    ASSERT_EQ(pages.ListedCount(), 5u);  // channel 0's four and the one of all channels
    EXPECT_EQ(pages.PageCount(), 3);
    EXPECT_EQ(pages.GetExtraPageCount(), 2);
    EXPECT_EQ(pages.PageStart(1), pages.Listed(1));
    EXPECT_EQ(pages.PageStart(2), pages.Listed(4));
    EXPECT_EQ(pages.PageStart(3), nullptr);
    CommentTextPrintout none(picture.dc, TRect(0, 0, 600, 400), list.Range(0, false), list.recording.data,
                             &list.display, 0, CommentTextPrintout::kRowsDown);
    EXPECT_EQ(none.PageCount(), 0);
    // Zero and not -1: an empty list has no first page to subtract.
    EXPECT_EQ(none.GetExtraPageCount(), 0);
    // There is no page 0 here, and asking for it must do no harm.
    none.DrawPage(0, picture.dc);

    // The rows: "*" for all channels, "1" for channel 0, the comment's number.
    Kel::String texts[4];
    ASSERT_TRUE(pages.RowTexts(picture.dc, pages.Listed(0), texts));
    EXPECT_EQ(texts[0], Kel::String(u"1"));
    EXPECT_EQ(texts[1], Kel::String(u"1"));
    EXPECT_EQ(texts[3], Kel::String(u"listed"));
    EXPECT_FALSE(texts[2].IsEmpty());
    ASSERT_TRUE(pages.RowTexts(picture.dc, pages.Listed(4), texts));
    EXPECT_EQ(texts[0], Kel::String(u"*"));
    // The comment keeps its number in the recording, counted over both channels, although it is
    // only the fifth in this list.
    EXPECT_EQ(texts[1], Kel::String(u"8"));
}

TEST(CommentTextPrintout, ALongTextEndsInDotsAndStaysInsideItsFrame)
{
    DrawRecording recording(1);
    recording.AddRecord({Ramp(100)});
    std::u16string longText;
    for (int i = 0; i < 60; ++i)
        longText += u"word ";
    recording.Comment(longText.c_str(), 0, PackPosition(0, 5));
    KymarDisplayInfo display;
    Picture picture(500, 100);
    CommentListRange range;
    range.last = recording.data->EndPosition();
    range.channelMask = 1;
    CommentTextPrintout list(picture.dc, TRect(0, 0, 500, 100), range, recording.data, &display, 0,
                             CommentTextPrintout::kRowsDown);
    ASSERT_EQ(list.ListedCount(), 1u);
    Kel::String texts[4];
    ASSERT_TRUE(list.RowTexts(picture.dc, list.Listed(0), texts));
    const int length = static_cast<int>(texts[3].Length());
    // Guards the step back by three characters in the next line, which would otherwise begin
    // before the text.
    ASSERT_GT(length, 3);
    EXPECT_EQ(Kel::String(texts[3].c_str() + length - 3), Kel::String(u"..."));
    list.DrawPage(0, picture.dc);
    const int rowBottom = list.RowHeight();
    // The frame's right edge is the last ink of the row; the text stops before it.
    EXPECT_EQ(picture.InkInColumn(500 - 3, 0, rowBottom), rowBottom - 4);
    for (int x = 500 - 2; x < 500; ++x)
        EXPECT_EQ(picture.InkInColumn(x), 0) << x;
    // The column just inside the frame, without the rows at the top and bottom where the frame's
    // horizontal lines run.
    EXPECT_EQ(picture.InkInColumn(500 - 4, 3, rowBottom - 3), 0);
    // Rows across a page printed sideways draw too.
    Picture sideways(100, 500);
    CommentTextPrintout across(sideways.dc, TRect(0, 0, 100, 500), range, recording.data, &display, 0,
                               CommentTextPrintout::kRowsAcross);
    across.DrawPage(0, sideways.dc);
    EXPECT_GT(sideways.InkInColumn(2), 0);
    // In this direction a row takes up columns, so the first column after the single row must be
    // blank.
    EXPECT_EQ(sideways.InkInColumn(across.RowHeight() + 1), 0);
}

} // namespace
