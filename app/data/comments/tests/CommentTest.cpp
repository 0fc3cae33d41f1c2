/*
 * Checks comment records, the tick-ordered comment list, a comment's tie to its segment, event
 * comments and their marks, the bitmap marker and the comment popup. Records pass through the
 * fixture's memory streams: written through Out, fetched with Written and read back through In.
 * Records of older formats and broken ones are built by hand after StreamHead. Many expectations
 * rest on PackPosition, which joins a segment index and a tick into the one position a comment
 * holds.
 */
#include <gtest/gtest.h>

#include <string>

#include "app/data/comments/CommentArray.h"
#include "app/data/comments/CommentDraw.h"
#include "app/data/comments/CommentPopup.h"
#include "app/data/comments/KymarComment.h"
#include "app/data/comments/tests/CommentFixture.h"
#include "app/data/segments/AllChan.h"
#include "app/data/segments/Marker.h"
#include "platform/resource/Module.h"
#include "base/errors/ResultCodes.h"
#include "framework/client/messages/MessageClassIds.h"
#include "platform/ui/gdi/Gdi.h"

namespace {

using namespace Kymar;
using comment_test::Bytes;
using comment_test::Streams;

// The default flags carry the high bit that the list test leaves out, with 0x01000000, to get a
// comment that is not written.
Kel::COMPtr<IKymarComment> Make(const char16_t* text, int32_t channel, uint32_t position, uint32_t flags = 0x81000000,
                                TQuonId kind = 0)
{
    return Kel::COMPtr<IKymarComment>(new Comment(Kel::String(text), channel, position, kind, flags));
}

std::u16string TextOf(IKymarComment* comment)
{
    IAutoKelString* text = nullptr;
    comment->GetInfo(nullptr, nullptr, nullptr, &text);
    // The String is built before the reference from GetInfo is released, so the text is still
    // there when it is copied out below.
    const Kel::String held(text);
    text->Release();
    return std::u16string(held.View());
}

class CommentTest : public ::testing::Test {
protected:
    comment_test::TestFramework& fw = comment_test::TestFramework::Get();
    // Each test has its own streams. Readers and the bytes under them last until the test ends,
    // but a further call of Out replaces the writer and its buffer, so fetch Written first.
    Streams streams;
};

TEST_F(CommentTest, RecordRoundTripSetsPersistentAndLegacyKindLosesNumbering)
{
    const TQuonId ordinary = KymarIds::FamilyClassId(MakeGuid("11111111-2222-3333-4444-555555555555"), 3);
    for (const TQuonId kind : {ordinary, LegacyEventKindId()}) {
        auto written = Make(u"Drug given", -1, PackPosition(2, 700), 0x01000000, kind);
        // 70000 is above 65535, so a number cut to 16 bits on the way would show.
        written->SetNumber(70000);
        ASSERT_EQ(written->Write(&streams.Out()), S_OK);
        // The reader starts without the persistent flag, as the written comment does, so finding
        // it set afterwards proves that Read sets it.
        Kel::COMPtr<IKymarComment> read(new Comment(nullptr, kCommentOwnFlags & ~kCommentPersistent));
        ASSERT_EQ(read->Read(&streams.In(streams.Written())), S_OK);
        int32_t number = 0, channel = 0, tick = 0;
        uint32_t flags = 0;
        TQuonId readKind = 0;
        read->GetNumber(&number);
        read->GetChannel(&channel);
        read->GetTick(&tick);
        read->GetFlags(&flags);
        read->GetTypeId(&readKind);
        EXPECT_EQ(number, 70000);
        EXPECT_EQ(channel, -1);
        EXPECT_EQ(tick, 700);
        EXPECT_EQ(readKind, kind);
        EXPECT_EQ(TextOf(read.get()), u"Drug given");
        EXPECT_TRUE(flags & kCommentPersistent);
        // Numbering comes back for the ordinary kind only; a record of the legacy event kind is
        // read without it.
        EXPECT_EQ((flags & kCommentNumbered) != 0, kind != LegacyEventKindId());
    }
}

TEST_F(CommentTest, OldFormatsHaveNoVersionNorKindAndShortNumbers)
{
    // Format 9: 16-bit number, channel, tick, then a narrow string.
    ByteBuilder old = comment_test::StreamHead(9);
    // The length 4 counts the three letters and the closing zero. The number 0xFFFF must come back
    // as 65535 and not as -1.
    old.U16(0xFFFF).I16(3).U16(12).U32(4).Raw("old", 3).U8(0);
    Kel::COMPtr<IKymarComment> read(new Comment(nullptr, kCommentOwnFlags));
    ASSERT_EQ(read->Read(&streams.In(old.Bytes())), S_OK);
    int32_t number = 0, channel = 0;
    // Starts at 1 so that the 0 expected below must have been stored by GetTypeId.
    TQuonId kind = 1;
    read->GetNumber(&number);
    read->GetChannel(&channel);
    read->GetTypeId(&kind);
    EXPECT_EQ(number, 0xFFFF);
    EXPECT_EQ(channel, 3);
    EXPECT_EQ(kind, 0u);
    EXPECT_EQ(TextOf(read.get()), u"old");

    // A record version above 2 is refused; a cut record gives the stream's error.
    ByteBuilder newer = comment_test::StreamHead(14);
    newer.U32(3);
    EXPECT_EQ(read->Read(&streams.In(newer.Bytes())), Kel::KEL_E_NEWERVERSION);
    ByteBuilder cut = comment_test::StreamHead(9);
    // The record ends right after its number, so the read runs out of bytes at the channel.
    cut.U16(1);
    EXPECT_TRUE(FAILED(read->Read(&streams.In(cut.Bytes()))));
}

TEST_F(CommentTest, ListKeepsTickOrderAndOrderOfAddition)
{
    CommentArray list;
    auto a = Make(u"a", 0, 10), b = Make(u"b", 0, 10), c = Make(u"c", 0, 20), d = Make(u"d", 0, 10);
    EXPECT_EQ(list.Add(a.get()), 0);
    EXPECT_EQ(list.Add(b.get()), 1);
    EXPECT_EQ(list.Add(c.get()), 2);
    // Below the last tick: after every comment of its tick.
    EXPECT_EQ(list.Add(d.get()), 2);
    std::u16string order;
    for (const auto& comment : list.All())
        order += TextOf(comment.get());
    EXPECT_EQ(order, u"abdc");
    // The ticks are now 10, 10, 10, 20. LowerBound gives the first place holding 10 and UpperBound
    // the place after the last, so 0 and 3 enclose the three equal ticks.
    EXPECT_EQ(list.LowerBound(10), 0);
    EXPECT_EQ(list.UpperBound(10), 3);
    EXPECT_EQ(list.FindFirstAtOrAfter(11), 3);
    EXPECT_EQ(list.Find(d.get()), 2);
    // An equal comment that is another object is found too.
    auto twin = Make(u"b", 0, 10);
    twin->SetNumber(0);
    EXPECT_EQ(list.Find(twin.get()), 1);
    EXPECT_EQ(list.Find(Make(u"z", 0, 10).get()), -1);
}

TEST_F(CommentTest, FindBeforeLooksBackByChannelMode)
{
    CommentArray list;
    auto across = Make(u"across", -1, 5), own = Make(u"own", 3, 8), other = Make(u"other", 1, 9);
    list.Add(across.get());
    list.Add(own.get());
    list.Add(other.get());
    struct Case {
        int32_t tick;
        int32_t mode;
        IKymarComment* expected;
    };
    // The tick itself is left out, so from 8 the comment at 8 is not found. Mode 0 takes channel 3
    // alone, mode 1 also takes the comment of channel -1, and mode 2 takes other channels too. A
    // tick of -1 searches back from the end. Nothing lies before 5, hence the last null.
    for (const Case& c : {Case{9, 0, own.get()}, Case{8, 0, nullptr}, Case{8, 1, across.get()},
                          Case{-1, 2, other.get()}, Case{-1, 0, own.get()}, Case{5, 2, nullptr}})
        EXPECT_EQ(list.FindBefore(3, c.tick, c.mode), c.expected) << c.tick << " mode " << c.mode;
}

TEST_F(CommentTest, ListWritesPersistentCommentsOnlyAndReadsThemAttached)
{
    AllChanRef segment = NewSegment(1);
    segment->m_segmentIndex = 4;
    CommentArray list;
    auto kept = Make(u"kept", 0, 30);
    auto passing = Make(u"passing", 0, 10, 0x01000000);
    list.Add(passing.get());
    list.Add(kept.get());
    ASSERT_EQ(list.Write(&streams.Out()), S_OK);
    const Bytes bytes = streams.Written();
    std::unique_ptr<CommentArray> read;
    ASSERT_EQ(CommentArray::Read(&streams.In(bytes), segment.get(), UINT64_MAX, read), S_OK);
    ASSERT_TRUE(read);
    ASSERT_EQ(read->Count(), 1);
    uint32_t position = 0;
    read->At(0)->GetPosition(&position);
    // The comment was written with segment index 0; attaching it to the segment read for puts that
    // segment's index 4 into the position and keeps tick 30.
    EXPECT_EQ(position, PackPosition(4, 30));
    Kel::COMPtr<IAllChan> holder;
    EXPECT_EQ(read->At(0)->GetSegment(holder.ClearForOutput()), S_OK);
    EXPECT_EQ(holder.get(), static_cast<IAllChan*>(segment.get()));

    // A count of 0 leaves no list; a count beyond the bytes left is refused at once.
    ByteBuilder none = comment_test::StreamHead(14);
    none.U16(0);
    // The list from the first read is still held here, so the check below also proves that Read
    // empties the pointer it is given.
    EXPECT_EQ(CommentArray::Read(&streams.In(none.Bytes()), segment.get(), 2, read), S_OK);
    EXPECT_FALSE(read);
    ByteBuilder huge = comment_test::StreamHead(14);
    huge.U16(60000).U32(2);
    // The 6 bytes are the 2 of the count and 4 more, far too few for 60000 records.
    EXPECT_EQ(CommentArray::Read(&streams.In(huge.Bytes()), segment.get(), 6, read), Kel::KEL_E_MAPSTREAMREAD);
    EXPECT_FALSE(read);
}

TEST_F(CommentTest, SegmentTicksAndDetaching)
{
    AllChanRef segment = NewSegment(1);
    segment->m_segmentIndex = 2;
    segment->m_firstTick = 90000;
    segment->m_ticksBeforeInRecord = 60000;
    auto comment = Make(u"x", 0, PackPosition(9, 100));
    int32_t tick = 0;
    // Without a segment there is no tick in the record: the call fails and still stores -1.
    EXPECT_EQ(comment->GetTickInRecord(&tick), E_FAIL);
    EXPECT_EQ(tick, -1);
    ASSERT_EQ(comment->SetSegment(segment.get()), S_OK);
    EXPECT_EQ(comment->GetTickInRecord(&tick), S_OK);
    // The segment's 60000 ticks before it in the record plus the comment's own 100. The absolute
    // tick below counts from m_firstTick instead: 90000 + 100.
    EXPECT_EQ(tick, 60100);
    comment->GetAbsoluteTick(&tick);
    EXPECT_EQ(tick, 90100);
    // Detaching keeps the segment's index in the position.
    segment->m_segmentIndex = 5;
    // The index is changed after attaching, so the 5 expected below shows that the position takes
    // the segment's index at the time of detaching, neither the 9 it was made with nor the 2.
    comment->SetSegment(nullptr);
    uint32_t position = 0;
    comment->GetPosition(&position);
    EXPECT_EQ(position, PackPosition(5, 100));
    Kel::COMPtr<IAllChan> none;
    EXPECT_EQ(comment->GetSegment(none.ClearForOutput()), S_FALSE);
}

TEST_F(CommentTest, SameAsAndOrderingByChannel)
{
    auto low = Make(u"t", 1, 50), high = Make(u"t", 2, 50);
    EXPECT_EQ(low->IsSameAs(high.get()), S_FALSE);
    EXPECT_EQ(low->IsSameAs(Make(u"t", 1, 50).get()), S_OK);
    // At equal positions the channel decides, and a comment is not before its equal, which keeps
    // the order strict.
    EXPECT_EQ(low->IsBefore(high.get()), S_OK);
    EXPECT_EQ(high->IsBefore(low.get()), S_FALSE);
    EXPECT_EQ(low->IsBefore(Make(u"t", 1, 50).get()), S_FALSE);
    // Position is unsigned: segment 0x8000 comes after segment 1.
    EXPECT_EQ(Make(u"t", 1, PackPosition(1, 0))->IsBefore(Make(u"t", 1, PackPosition(0x8000, 0)).get()), S_OK);
}

TEST_F(CommentTest, EventCommentsHaveNoRecordAndCloneTheirColour)
{
    Kel::COMPtr<IKymarComment> event(new EventCommentStd(Kel::String(u"pulse"), 2, PackPosition(0, 40), 77, 0x4, 0x0000FF));
    EXPECT_EQ(event->Write(&streams.Out()), E_FAIL);
    EXPECT_EQ(event->Read(&streams.In(comment_test::StreamHead(14).Bytes())), E_FAIL);
    AllChanRef segment = NewSegment(1);
    Kel::COMPtr<IKymarComment> copy;
    // The copy takes the given tick 5 in place of the original's 40 and keeps the colour.
    ASSERT_EQ(event->CloneInto(segment.get(), 5, copy.ClearForOutput()), S_OK);
    TQuonId classId = 0, type = 0;
    COLORREF colour = 0;
    // Starts at 1 so that the 0 expected below shows that GetEventInfo stores it.
    int32_t reserved = 1, tick = 0;
    copy->GetEventInfo(&type, &colour, &reserved);
    copy->GetClassId(&classId);
    copy->GetTick(&tick);
    EXPECT_EQ(colour, 0x0000FFu);
    EXPECT_EQ(classId, KymarClassId<18>::ClassId());
    EXPECT_EQ(type, classId);
    EXPECT_EQ(reserved, 0);
    EXPECT_EQ(tick, 5);
}

TEST(EventMarkTest, MarkAndLineGrowWithResolution)
{
    struct Case {
        int dpi;
        int side;
        int line;
    };
    // The mark keeps 7 pixels at 72 and 96 dpi and then grows. The sides here are odd, so the mark
    // has a middle column.
    for (const Case& c : {Case{72, 7, 1}, Case{96, 7, 1}, Case{144, 9, 1}, Case{192, 13, 2}}) {
        const RECT mark = EventMarkRect(c.dpi, 50, 10);
        EXPECT_EQ(mark.right - mark.left, c.side) << c.dpi;
        EXPECT_EQ(mark.bottom - mark.top, c.side) << c.dpi;
        EXPECT_EQ(mark.top, 10);
        EXPECT_EQ(EventLineWidth(c.dpi), c.line) << c.dpi;
    }
}

TEST(EventMarkTest, DrawnMarkIsFilledWithItsColourOrBlackWhenSelected)
{
    comment_test::TestFramework::Get();
    for (const bool selected : {false, true}) {
        // Nothing is filled first: the white expected outside the mark is the ground a new memory
        // DC starts with.
        TMemoryDC dc(40, 40);
        const int dpi = dc.GetDeviceCaps(LOGPIXELSX);
        Kel::COMPtr<IKymarComment> event(
            new EventCommentStd(Kel::String(u""), 0, 0, 0, 0, RGB(255, 0, 0)));
        CommentDrawContext context;
        context.x = 20;
        context.top = 5;
        context.bottom = 35;
        context.flags = kDrawLine | (selected ? kDrawSelected : 0);
        ASSERT_EQ(event->Draw(&dc, &dc, &context, nullptr, 0), S_OK);
        const RECT mark = EventMarkRect(dpi, 20, 5);
        const int middle = (mark.top + mark.bottom) / 2;
        EXPECT_EQ(dc.GetPixel(20, middle), selected ? RGB(0, 0, 0) : RGB(255, 0, 0));
        // The outline is black and nothing lies outside the mark above the line's end.
        EXPECT_EQ(dc.GetPixel(mark.left, middle), RGB(0, 0, 0));
        EXPECT_EQ(dc.GetPixel(mark.left - 1, middle), RGB(255, 255, 255));
        POINT inside{20, middle};
        POINT outside{mark.right + 1, middle};
        EXPECT_EQ(event->HitTest(&dc, &context, &inside, 0), S_OK);
        EXPECT_EQ(event->HitTest(&dc, &context, &outside, 0), S_FALSE);
    }
}

TEST_F(CommentTest, LegacyEventCommentDrawsAsWhiteMark)
{
    TMemoryDC dc(40, 40);
    // The blue ground makes the white mark visible, which it would not be on a new DC.
    dc.FillRect(TRect(0, 0, 40, 40), TColor(RGB(0, 0, 255)));
    auto legacy = Make(u"", 0, 0, kCommentPersistent, LegacyEventKindId());
    CommentDrawContext context;
    context.x = 20;
    context.top = 5;
    context.bottom = 30;
    ASSERT_EQ(legacy->Draw(&dc, &dc, &context, nullptr, 0), S_OK);
    const RECT mark = EventMarkRect(dc.GetDeviceCaps(LOGPIXELSX), 20, 5);
    EXPECT_EQ(dc.GetPixel(20, (mark.top + mark.bottom) / 2), RGB(255, 255, 255));
}

} // namespace

namespace {

TEST(MarkerTest, UnplacedMarkerAndTruncatedValues)
{
    Kymar::Marker marker;
    uint32_t position = 0;
    int32_t channel = 0;
    EXPECT_EQ(marker.GetMarkerPosition(&position, &channel), E_FAIL);
    short value = 0;
    EXPECT_EQ(marker.GetMarkerValue(&value), E_FAIL);
    EXPECT_EQ(marker.GetMarkerSize().cx, 0);
    // The value can be read only once the flag is set; before that GetMarkerValue fails.
    marker.flag = 1;
    // The fraction is cut towards zero: rounding would give 2 and -2, and rounding down would give
    // -2 for the second value.
    for (const auto& [stored, read] : {std::pair{1.9f, 1}, std::pair{-1.9f, -1}}) {
        marker.value = stored;
        EXPECT_EQ(marker.GetMarkerValue(&value), S_OK);
        EXPECT_EQ(value, read);
    }
}

TEST(MarkerTest, DrawingPutsBackWhatItCovered)
{
    Kymar::Marker marker;
    // The size comes from the bitmaps; the test above shows 0 for a marker that has not loaded
    // them.
    marker.LoadBitmaps(resource::ProgramModule());
    const SIZE size = marker.GetMarkerSize();
    ASSERT_EQ(size.cx, 11);
    TMemoryDC dc(40, 40);
    dc.FillRect(TRect(0, 0, 40, 40), TColor(RGB(0, 128, 0)));
    const POINT at{20, 20};
    marker.DrawMarker(dc, at);
    EXPECT_EQ(dc.GetPixel(22, 22), RGB(255, 0, 0));
    EXPECT_EQ(dc.GetPixel(2, 2), RGB(0, 128, 0));
    marker.RestoreMarker(dc, at);
    EXPECT_EQ(dc.GetPixel(22, 22), RGB(0, 128, 0));
    // The area that counts as a hit lies above the marker's point: 5 pixels up is inside, 1 pixel
    // down is outside.
    EXPECT_TRUE(marker.HitTestMarker(POINT{20, 15}, at));
    EXPECT_FALSE(marker.HitTestMarker(POINT{20, 21}, at));
}

} // namespace

namespace {

TEST(CommentPopupTest, TextLinesAndPlacementNearTheTop)
{
    struct Case {
        int characters;
        int lines;
    };
    // The second line starts at 40 characters, and empty text still takes one line.
    for (const Case& c : {Case{300, 7}, Case{40, 2}, Case{39, 1}, Case{0, 1}})
        EXPECT_EQ(Kymar::PopupTextLines(c.characters), c.lines) << c.characters;

    comment_test::TestFramework::Get();
    Kel::COMPtr<IKymarComment> comment(
        new Kymar::Comment(Kel::String(std::u16string(40, u'x').c_str()), 0, 0, 0, 0x81000000));
    const TRect work = GetWorkArea();
    // The first anchor is 5 pixels below the top of the work area, too near for the popup to fit
    // above it; the second has room above.
    for (const int y : {work.top + 5, work.top + 300}) {
        const POINT anchor{work.left + 50, y};
        Kel::COMPtr<ICommentPopupWindow> popup;
        auto* made = new Kymar::CommentPopup(nullptr, anchor, comment.get(), Kel::String(u"1.5 s"), 10, nullptr);
        // The smart pointer takes hold of the window, while made stays usable for the methods of
        // the class itself as long as popup lives.
        popup = made;
        EXPECT_EQ(made->GetClassName(), u"CommentPopup");
        const TRect box = made->TextBox();
        // The text has 40 characters, which makes two lines, each as high as the mark box.
        EXPECT_EQ(box.Height(), 2 * made->MarkBox().Height());
        RECT placed{};
        GetWindowRect(made->GetHandle(), &placed);
        if (y < work.top + 10)
            EXPECT_EQ(placed.top, y + 10) << "below the mark";
        else
            EXPECT_EQ(placed.bottom, y) << "above the mark";
        EXPECT_EQ(placed.left, anchor.x);
    }
}

} // namespace
