/*
 * Checks how a recording adds, numbers, deletes, journals, enumerates, stores and copies its
 * comments. Each test builds a small recording in memory from a list of segment lengths, works on
 * it through the recording's own calls, and reads the outcome from the segments' comment arrays,
 * from enumerators or from the bytes of a journal. Positions are packed from segment and tick,
 * while the enumerators count ticks from the start of the record, so many expected values are sums
 * of segment lengths. The test framework is fetched before any comment is made, by the fixture or
 * by the test itself.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "app/data/comments/KymarComment.h"
#include "app/data/comments/tests/CommentFixture.h"
#include "app/data/recording/CommentIterator.h"
#include "app/data/recording/KymarDataSubRange.h"
#include "app/data/recording/KymarMemData.h"
#include "app/data/units/UnitConversion.h"
#include "app/documents/compound/KelStg.h"
#include "base/errors/ResultCodes.h"

namespace {

using namespace Kymar;

constexpr DWORD kCreateMode = STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
// Bit 31 makes a comment persistent: without it, it reaches neither the journal nor a stored map.
// Bit 24 sets the ordinary, numbered comments apart from event comments.
constexpr uint32_t kPersistentNumbered = 0x81000000;

// A segment of the length with empty channel slots.
AllChanRef Segment(uint32_t length, uint32_t flags = 0)
{
    AllChanRef segment = NewSegment(4);
    segment->m_info.length = length;
    segment->m_info.flags = flags;
    segment->m_info.secsPerTick = 0.001;
    return segment;
}

// Records: {segment lengths}.
using Layout = std::vector<std::vector<uint32_t>>;

// Owns one reference to a recording built from the layout. The first segment of each inner list
// starts a record, so {{100, 50}, {30}} gives segments 0 and 1 in record 0 and segment 2 in record
// 1.
struct Recording {
    explicit Recording(const Layout& records) : data(new KymarMemData(4, 128, 0))
    {
        data->AddRef();
        for (const auto& record : records) {
            for (size_t i = 0; i < record.size(); ++i)
                data->AppendSegment(Segment(record[i], i == 0 ? kRecordStart : 0));
        }
        // Done once, after the last segment is in and before a test uses positions.
        data->RebuildSegmentInfo();
    }
    ~Recording() { data->Release(); }
    KymarMemData* operator->() const { return data; }
    KymarMemData* data;
};

int32_t NumberOf(IKymarComment* comment)
{
    // Stays 0 if the call writes nothing; the first number given out is 1.
    int32_t number = 0;
    comment->GetNumber(&number);
    return number;
}

uint32_t PositionOf(IKymarComment* comment)
{
    uint32_t position = 0;
    comment->GetPosition(&position);
    return position;
}

// The journal a document would attach: two storages and two streams in memory.
struct Journal {
    explicit Journal(KymarMemData* data) : m_data(data)
    {
        KelStgCreateDocfile(nullptr, kCreateMode, 0, storages[0].ClearForOutput());
        KelStgCreateDocfile(nullptr, kCreateMode, 0, storages[1].ClearForOutput());
        data->SetChangeLog(storages[0].get(), storages[1].get(), &fullMap, &incremental);
    }
    // Detaches the journal before its streams and storages are destroyed. The destructor still
    // uses the recording, so a Journal has to be declared after its Recording and thereby goes
    // first.
    ~Journal() { m_data->SetChangeLog(nullptr, nullptr, nullptr, nullptr); }
    // How often the little-endian words stand in the incremental stream, at any offset.
    size_t Count(std::vector<uint32_t> words)
    {
        // Bytes still held by the stream would be missing from the buffer searched below.
        incremental.Flush();
        std::vector<uint8_t> pattern;
        // Written out byte by byte, low byte first, so the pattern does not depend on the machine:
        // the word 3 becomes 03 00 00 00.
        for (const uint32_t word : words)
            for (int i = 0; i < 4; ++i)
                pattern.push_back(static_cast<uint8_t>(word >> (8 * i)));
        const auto* bytes = reinterpret_cast<const uint8_t*>(incrementalBuffer.Data());
        const std::vector<uint8_t> all(bytes, bytes + incrementalBuffer.Size());
        size_t found = 0;
        // After a match the search moves on by a single byte, so overlapping and unaligned matches
        // count too. Patterns need enough words to be distinct, since a short one could also match
        // across the border of two fields.
        for (auto at = all.begin(); (at = std::search(at, all.end(), pattern.begin(), pattern.end())) != all.end(); ++at)
            ++found;
        return found;
    }

    KymarMemData* m_data;
    Kel::COMPtr<IStorage> storages[2];
    // The buffers stand before the streams that point to them: members are made in this order and
    // destroyed in reverse, so each stream finds its buffer alive throughout.
    Kel::MemoryOutBuf fullBuffer{64};
    Kel::MemoryOutBuf incrementalBuffer{64};
    Kel::BinOutStreamImpl fullMap{&fullBuffer, false, false, comment_test::TestFramework::Get().Services()};
    Kel::BinOutStreamImpl incremental{&incrementalBuffer, false, false, comment_test::TestFramework::Get().Services()};
};

class CommentOpsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { UnitConvert::InstallUnitsLibrary(); }
    comment_test::TestFramework& fw = comment_test::TestFramework::Get();
};

TEST_F(CommentOpsTest, DeletingTheHighestNumberFreesIt)
{
    Recording r(Layout{{100}});
    auto first = r->AddComment(Kel::String(u"a"), 0, 10, 0, kPersistentNumbered);
    auto second = r->AddComment(Kel::String(u"b"), 0, 20, 0, kPersistentNumbered);
    EXPECT_EQ(NumberOf(first.get()), 1);
    EXPECT_EQ(NumberOf(second.get()), 2);
    IKymarComment* highest = second.get();
    r->DeleteComments(1, &highest, true);
    // With number 2 gone the highest in use is 1, so the next comment gets 2 again.
    EXPECT_EQ(r->LastCommentNumber(), 1);
    auto third = r->AddComment(Kel::String(u"c"), 0, 30, 0, kPersistentNumbered);
    EXPECT_EQ(NumberOf(third.get()), 2);
    IKymarComment* lowest = first.get();
    r->DeleteComments(1, &lowest, true);
    // Deleting number 1 leaves a gap below 2, and gaps do not lower the last number.
    EXPECT_EQ(r->LastCommentNumber(), 2);
    // A deleted comment is detached; deleting it again is refused.
    Kel::COMPtr<IAllChan> none;
    // The smart pointer keeps the deleted comment alive, so it can still be asked for its segment.
    EXPECT_EQ(first->GetSegment(none.ClearForOutput()), S_FALSE);
    // This refusal is an exception, where DeleteEventComments returns a code for a comment in no
    // segment.
    EXPECT_THROW(r->DeleteComments(1, &lowest, true), XKel);
}

TEST_F(CommentOpsTest, CommentsPastTheEndLandOnTheLastTick)
{
    Recording r(Layout{{100}, {50}});
    // The last segment has 50 ticks, so 49 is its last. The positions are one tick past it,
    // further past it, in a segment that does not exist, and the largest value possible.
    for (const uint32_t position : {PackPosition(1, 50), PackPosition(1, 60), PackPosition(7, 0), 0xFFFFFFFFu}) {
        auto comment = r->AddComment(Kel::String(u"end"), -1, position, 0, kPersistentNumbered);
        EXPECT_EQ(PositionOf(comment.get()), PackPosition(1, 49)) << std::hex << position;
    }
    Recording empty(Layout{});
    // Without a segment there is no last tick to fall back on, so nothing is made.
    EXPECT_FALSE(empty->AddComment(Kel::String(u"x"), 0, 0, 0, kPersistentNumbered));
    IKymarComment* made = nullptr;
    // Creating a comment needs no segment; only adding it does. After the failed add the test
    // still holds its reference and gives it back itself.
    ASSERT_EQ(empty->CreateComment(nullptr, 0, 5, 0, &made), S_OK);
    EXPECT_EQ(empty->AddComments(1, &made), E_FAIL);
    made->Release();
}

TEST_F(CommentOpsTest, JournalGetsOneRecordPerPersistentChange)
{
    Recording r(Layout{{100}});
    Journal journal(r.data);
    auto kept = r->AddComment(Kel::String(u"kept"), 1, 10, 0, kPersistentNumbered);
    // Bit 31 is missing here, so this comment enters the segment but not the journal.
    auto passing = r->AddComment(Kel::String(u"passing"), 1, 12, 0, 0x01000000);
    // Comment 0 of segment 0 is the one at tick 10; the other, at tick 12, stands behind it.
    r->SetCommentText(0, 0, Kel::String(u"changed"));
    IKymarComment* gone = kept.get();
    r->DeleteComments(1, &gone, true);
    // The words start with the record kind: 3 for added, 4 for changed, 5 for deleted. The segment
    // follows, and for a change or a deletion the comment's index in that segment. Two comments
    // were added, but only the persistent one left a record.
    EXPECT_EQ(journal.Count({3, 0, 2}), 1u);
    EXPECT_EQ(journal.Count({4, 0, 0, 2}), 1u);
    EXPECT_EQ(journal.Count({5, 0, 0}), 1u);
    // The comment without bit 31 is never journalled.
    EXPECT_EQ(journal.Count({3, 0, 2, 0}), 1u);
}

TEST_F(CommentOpsTest, RemovingEventCommentsInRecordsJournalsPersistentOnes)
{
    Recording r(Layout{{100}, {100}});
    Journal journal(r.data);
    const TQuonId kind = 0x12340005;
    IKymarComment* legacy = nullptr;
    // Created only, not added, so it plays no part in the deletion and is released at the end.
    r->CreateComment(nullptr, 2, PackPosition(1, 5), kind, &legacy);
    // A persistent comment without bit 24: a legacy event comment read from a file.
    Kel::COMPtr<IKymarComment> persistentEvent(new Comment(Kel::String(u"old"), 2, PackPosition(1, 5), kind,
                                                           kCommentPersistent));
    IKymarComment* both[] = {persistentEvent.get()};
    ASSERT_EQ(r->AddComments(1, both), S_OK);
    // The baseline: the pattern is absent before the deletion, so the match afterwards stems from
    // the deletion. It reads as a deleted comment, segment 1, index 0.
    EXPECT_EQ(journal.Count({5, 1, 0}), 0u);
    EXPECT_EQ(r->DeleteEventCommentsOfKind(kind), S_OK);
    EXPECT_EQ(journal.Count({5, 1, 0}), 1u);
    // Either no array or an empty one will do after the last comment has gone.
    EXPECT_FALSE(r->Segments()[1]->Comments() && r->Segments()[1]->Comments()->Count() > 0);
    legacy->Release();
}

TEST_F(CommentOpsTest, EventBatchesFlushWhenTheOutermostEnds)
{
    // One segment long enough for the ticks i % 30000 used below.
    Recording r(Layout{{30000}});
    const TQuonId kind = 0x12340007;
    // A segment without comments may have no array at all, which counts as 0.
    auto count = [&] { return r->Segments()[0]->Comments() ? r->Segments()[0]->Comments()->Count() : 0; };
    // An end without a begin is answered with S_FALSE and changes nothing.
    EXPECT_EQ(r->EndEventCommentBatch(0), S_FALSE);
    EXPECT_EQ(r->BeginEventCommentBatch(0), S_OK);
    EXPECT_EQ(r->BeginEventCommentBatch(0), S_OK);
    EXPECT_EQ(r->AddEventComment(0, 1, RecordTick{5, 0}, kind, 0, 0xFF, nullptr), S_OK);
    // Two begins need two ends. The inner one answers S_FALSE and leaves the event pending, so the
    // segment is still empty; the outer one answers S_OK and inserts it.
    EXPECT_EQ(r->EndEventCommentBatch(0), S_FALSE);
    EXPECT_EQ(count(), 0);
    EXPECT_EQ(r->EndEventCommentBatch(0), S_OK);
    EXPECT_EQ(count(), 1);
    EXPECT_EQ(r->EndEventCommentBatch(0), S_FALSE);

    r->BeginEventCommentBatch(0);
    // 31999 pending events are one short of the number that forces a flush, so the segment still
    // shows only the event from before.
    for (int i = 0; i < 31999; ++i)
        r->AddEventComment(0, 1, RecordTick{i % 30000, 0}, kind, 0, 0xFF, nullptr);
    EXPECT_EQ(count(), 1);
    r->AddEventComment(0, 1, RecordTick{7, 0}, kind, 0, 0xFF, nullptr);
    // The 32000th event flushes the batch while it is still open: 1 + 32000 = 32001. The end of
    // the batch then has nothing left to insert, and the count stays.
    EXPECT_EQ(count(), 32001);
    r->EndEventCommentBatch(0);
    EXPECT_EQ(count(), 32001);
    // Event comments are never numbered, and a numbered one is refused before any change.
    EXPECT_EQ(r->LastCommentNumber(), 0);
    auto numbered = r->AddComment(Kel::String(u"n"), 0, 0, 0, kPersistentNumbered);
    IKymarComment* one = numbered.get();
    EXPECT_EQ(r->AddEventComments(1, &one), E_FAIL);
}

TEST_F(CommentOpsTest, DeleteEventCommentsReportsWhatCannotBeDeleted)
{
    Recording r(Layout{{100}});
    IKymarComment* detached = nullptr;
    // Created but never added, so it is in no segment from which it could be deleted.
    r->CreateComment(nullptr, 0, 5, 0, &detached);
    EXPECT_EQ(r->DeleteEventComments(1, &detached), Kel::KEL_E_BADARITHMETIC);
    detached->Release();
}

TEST_F(CommentOpsTest, TakeAndRestoreChannelMoveOnlyThatChannel)
{
    Recording r(Layout{{100}, {100}});
    // Two comments share segment 1, one on channel 2 and one across all channels, and a third sits
    // in segment 0 on channel 1. Only the first belongs to the channel taken.
    auto mine = r->AddComment(Kel::String(u"mine"), 2, PackPosition(1, 3), 0, kPersistentNumbered);
    auto across = r->AddComment(Kel::String(u"all"), -1, PackPosition(1, 4), 0, kPersistentNumbered);
    auto other = r->AddComment(Kel::String(u"other"), 1, PackPosition(0, 4), 0, kPersistentNumbered);
    r->Segments()[1]->Slot(2) = BlockRepRef(new BlockRep());
    // Kept only to compare identity: restoring must bring back the same block, not a copy.
    BlockRep* block = r->Segments()[1]->At(2);
    auto taken = r->TakeChannel(2);
    // One entry per segment, including segment 0, where channel 2 had neither block nor comment.
    // Restoring relies on this match between entries and segments.
    ASSERT_EQ(taken.size(), 2u);
    EXPECT_EQ(r->Segments()[1]->At(2), nullptr);
    // The comment across all channels stays behind, since it does not belong to channel 2 alone.
    EXPECT_EQ(r->Segments()[1]->Comments()->Count(), 1);
    EXPECT_EQ(r->Segments()[0]->Comments()->Count(), 1);
    std::vector<KymarMemData::BlockWithComments> wrong(1);
    // One entry for two segments does not fit, and the restore is refused.
    EXPECT_FALSE(r->RestoreChannel(2, wrong));
    ASSERT_TRUE(r->RestoreChannel(2, taken));
    EXPECT_EQ(r->Segments()[1]->At(2), block);
    ASSERT_EQ(r->Segments()[1]->Comments()->Count(), 2);
    // The comment returns to its place by tick, 3 before 4, not to the end of the array.
    EXPECT_EQ(r->Segments()[1]->Comments()->At(0), mine.get());
}

TEST_F(CommentOpsTest, FindCommentBeforeNeverAnswersTheFromPosition)
{
    Recording r(Layout{{100}, {100}});
    auto early = r->AddComment(Kel::String(u"early"), 0, PackPosition(0, 90), 0, kPersistentNumbered);
    auto at = r->AddComment(Kel::String(u"at"), 0, PackPosition(1, 10), 0, kPersistentNumbered);
    // The search runs back from the second position and leaves that position out: the comment at
    // tick 10 is found only from tick 11 on.
    EXPECT_EQ(r->FindCommentBefore(0, PackPosition(1, 10), 0, 0), early.get());
    EXPECT_EQ(r->FindCommentBefore(0, PackPosition(1, 11), 0, 0), at.get());
    // The first position is the lower limit. Tick 91 lies just behind the early comment at 90, so
    // nothing is left in between.
    EXPECT_EQ(r->FindCommentBefore(PackPosition(0, 91), PackPosition(1, 10), 0, 0), nullptr);
    // No comment is on channel 3.
    EXPECT_EQ(r->FindCommentBefore(0, PackPosition(1, 11), 3, 0), nullptr);
    IKymarComment* found = nullptr;
    // The form with an out-argument answers S_FALSE and a null pointer when nothing is found.
    EXPECT_EQ(r->FindCommentBefore(0, PackPosition(0, 90), 0, 2, &found), S_FALSE);
    EXPECT_EQ(found, nullptr);
}

// Three comments at tick 40 of record 0 and others around them.
class CommentEnumTest : public CommentOpsTest {
protected:
    CommentEnumTest() : r(Layout{{50, 50}, {30}})
    {
        // Segment 1 begins 50 ticks into the record, so its tick 40 is record tick 50 + 40 = 90,
        // the figure the enumerators use.
        for (const char16_t* text : {u"t1", u"t2", u"t3"})
            r->AddComment(Kel::String(text), 0, PackPosition(1, 40), 0, kPersistentNumbered);
        r->AddComment(Kel::String(u"three"), 3, PackPosition(0, 5), 0, kPersistentNumbered);
        r->AddComment(Kel::String(u"across"), -1, PackPosition(0, 6), 0, kPersistentNumbered);
        r->AddComment(Kel::String(u"one"), 1, PackPosition(0, 7), 0, kPersistentNumbered);
        // Without bit 24 this counts as an event comment, so enumerators give it only when event
        // comments are asked for.
        r->AddComment(Kel::String(u"event"), 3, PackPosition(0, 8), 0, kCommentPersistent);
    }
    // Forward enumerators stop at the limit, backward ones below it.
    std::u16string Texts(IEnumKymarCommentEx* e, int32_t count = 20, int32_t limit = 0x7FFFFFFF)
    {
        // Returns the texts in the order fetched, each followed by a space. The fetched comments
        // and their texts each come with a reference, which the loop gives back.
        std::vector<IKymarComment*> out(static_cast<size_t>(count));
        int32_t fetched = 0;
        e->Next(count, limit, out.data(), &fetched);
        std::u16string texts;
        for (int32_t i = 0; i < fetched; ++i) {
            IAutoKelString* text = nullptr;
            out[static_cast<size_t>(i)]->GetInfo(nullptr, nullptr, nullptr, &text);
            texts += Kel::String(text).View();
            texts += u" ";
            text->Release();
            out[static_cast<size_t>(i)]->Release();
        }
        return texts;
    }
    Recording r;
};

TEST_F(CommentEnumTest, BookmarksCountCommentsAtOneTick)
{
    Kel::COMPtr<IEnumKymarCommentEx> e;
    ASSERT_EQ(r->EnumComments(2, 0, 90, 0, 0x7FFFFFFF, 0, e.ClearForOutput()), S_OK);
    int32_t mark[2] = {};
    // A bookmark is a record tick and the number of comments at that tick already passed. It
    // starts as 90 and 0, and becomes 90 and 1 once t1 is fetched.
    e->GetPosition(mark);
    EXPECT_EQ(mark[0], 90);
    EXPECT_EQ(mark[1], 0);
    EXPECT_EQ(Texts(e.get(), 1), u"t1 ");
    e->GetPosition(mark);
    EXPECT_EQ(mark[1], 1);
    Kel::COMPtr<IEnumKymarCommentEx> resumed;
    // Resuming at tick 90 with 2 passed skips t1 and t2. The tick alone could not tell the three
    // apart.
    r->EnumCommentsFiltered(2, 0, 0, 90, 2, 0x7FFFFFFF, 0, resumed.ClearForOutput());
    EXPECT_EQ(Texts(resumed.get()), u"t3 ");
}

TEST_F(CommentEnumTest, FilterByChannelModeAndKind)
{
    struct Case {
        int32_t flags;
        const char16_t* expected;
    };
    // Flags 0 give the ordinary comments of channel 3. Bit 0 adds those across all channels, and
    // bit 31 adds event comments. Bit 30 together with bit 31 leaves the ordinary ones out, so
    // even with bit 0 set only the event remains. The limit of 40 keeps the comments at tick 90
    // away.
    for (const Case& c : {Case{0, u"three "}, Case{1, u"three across "}, Case{int32_t(0x80000000), u"three event "},
                          Case{int32_t(0xC0000001), u"event "}}) {
        Kel::COMPtr<IEnumKymarCommentEx> e;
        r->EnumComments(c.flags, 3, 0, 0, 40, 0, e.ClearForOutput());
        EXPECT_EQ(Texts(e.get()), c.expected) << std::hex << c.flags;
    }
    // Asked for 10 with 4 to give: 4 and S_FALSE.
    Kel::COMPtr<IEnumKymarCommentEx> e;
    // Flag 2 takes every channel. Up to tick 40 that gives the comments at ticks 5, 6 and 7, while
    // the event at 8 was not asked for. Getting fewer than the 10 requested is S_FALSE, and the
    // count says how many entries are valid.
    r->EnumComments(2, 0, 0, 0, 40, 0, e.ClearForOutput());
    IKymarComment* out[10] = {};
    int32_t fetched = 0;
    EXPECT_EQ(e->Next(10, 0x7FFFFFFF, out, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 3);
    for (int32_t i = 0; i < fetched; ++i)
        out[i]->Release();
}

TEST_F(CommentEnumTest, EndTickOfAFinishedRecordIsIncludedAndReverseWalksBack)
{
    auto last = r->AddComment(Kel::String(u"last"), 0, PackPosition(1, 49), 0, kPersistentNumbered);
    // Put one exactly at the record's end tick (100).
    last->SetSegment(nullptr);
    r->Segments()[1]->Comments()->RemoveAt(r->Segments()[1]->Comments()->Find(last.get()));
    // Tick 50 of segment 1 is one past its last tick, and record tick 50 + 50 = 100. AddComment
    // would move it back to tick 49, so it is inserted into the segment directly.
    Kel::COMPtr<IKymarComment> atEnd(new Comment(Kel::String(u"end"), 0, PackPosition(1, 50), 0, kPersistentNumbered));
    r->Segments()[1]->InsertComment(atEnd.get());
    Kel::COMPtr<IEnumKymarCommentEx> e;
    // The upper limit equals the record's length, and the comment exactly there is still given.
    r->EnumComments(0x80000002, 0, 85, 0, 100, 0, e.ClearForOutput());
    EXPECT_EQ(Texts(e.get()), u"t1 t2 t3 end ");
    Kel::COMPtr<IEnumKymarCommentEx> back;
    // Walks down from tick 100 on channel 3 alone. The event at tick 8 is on that channel too, but
    // flags 0 leave it out.
    r->EnumCommentsReverse(0, 3, 100, 0, 0, 0, back.ClearForOutput());
    EXPECT_EQ(Texts(back.get(), 20, 0), u"three ");
    Kel::COMPtr<IEnumKymarCommentEx> all;
    // Starting at 89 keeps the three comments at 90 out. Going down, tick 7 comes before tick 6;
    // the limit 6 is itself included, and the comment at tick 5 is not reached.
    r->EnumCommentsReverse(2, 0, 89, 0, 6, 0, all.ClearForOutput());
    EXPECT_EQ(Texts(all.get(), 20, 0), u"one across ");
}

TEST_F(CommentEnumTest, EventEnumeratorTakesOneTypeOnOneChannel)
{
    const TQuonId kind = 0x12340009;
    // Of these four only the first two match: the third is on another channel and the fourth of
    // another kind.
    r->AddEventComment(0, 2, RecordTick{10, 0}, kind, 0, 0xFF, nullptr);
    r->AddEventComment(0, 2, RecordTick{60, 0}, kind, 0, 0xFF, nullptr);
    r->AddEventComment(0, 1, RecordTick{61, 0}, kind, 0, 0xFF, nullptr);
    r->AddEventComment(0, 2, RecordTick{62, 0}, kind + 1, 0, 0xFF, nullptr);
    // A start is a tick and a number of comments to pass there, as in a bookmark.
    const int32_t start[2] = {5, 0};
    Kel::COMPtr<IEnumEventComment> e;
    ASSERT_EQ(r->EnumEventComments(0, 2, start, 70, kind, e.ClearForOutput()), S_OK);
    IKymarComment* out[8] = {};
    int32_t fetched = 0;
    EXPECT_EQ(e->Next(8, out, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 2);
    // Event comments are added by record tick: 60 lies 10 ticks into segment 1, which begins at
    // 50.
    EXPECT_EQ(PositionOf(out[1]), PackPosition(1, 10));
    for (int32_t i = 0; i < fetched; ++i)
        out[i]->Release();
    EXPECT_EQ(e->Skip(1), E_NOTIMPL);
    EXPECT_EQ(e->Reset(), S_OK);
    // This start carries a 1 as its second word, and here Reset answers S_FALSE instead of S_OK.
    const int32_t past[2] = {0, 1};
    Kel::COMPtr<IEnumEventComment> none;
    r->EnumEventComments(0, 2, past, 30, kind, none.ClearForOutput());
    EXPECT_EQ(none->Reset(), S_FALSE);
}

TEST_F(CommentOpsTest, MapRoundTripKeepsPersistentCommentsInOrder)
{
    Recording r(Layout{{100}, {100}});
    // Two comments on the same tick: only the order of adding, b before a, decides which comes
    // first, and the stored map has to keep it.
    r->AddComment(Kel::String(u"b"), 0, PackPosition(1, 9), 0, kPersistentNumbered);
    r->AddComment(Kel::String(u"a"), 1, PackPosition(1, 9), 0, kPersistentNumbered);
    // Not persistent, so it is expected to be missing from the copy although it stands earlier in
    // the segment.
    r->AddComment(Kel::String(u"gone"), 1, PackPosition(1, 2), 0, 0x01000000);
    Kel::COMPtr<IStorage> storage;
    ASSERT_EQ(KelStgCreateDocfile(nullptr, kCreateMode, 0, storage.ClearForOutput()), S_OK);
    uint32_t end = 0;
    r->GetEndPosition(&end);
    ASSERT_EQ(r->WriteToStorage(storage.get(), 0, end), S_OK);
    Recording copy(Layout{});
    Kel::BlkIStreamRef source;
    ASSERT_TRUE(copy->ReadFromStorage(storage.get(), source));
    ASSERT_EQ(copy->Segments().size(), 2u);
    // A segment stored without comments comes back with no array, so readers have to check for
    // null.
    EXPECT_EQ(copy->Segments()[0]->Comments(), nullptr);
    const CommentArray* list = copy->Segments()[1]->Comments();
    ASSERT_TRUE(list);
    ASSERT_EQ(list->Count(), 2);
    EXPECT_EQ(PositionOf(list->At(0)), PackPosition(1, 9));
    // Starts at a value no comment here has, so the 0 must come from the call.
    int32_t channel = 5;
    list->At(0)->GetChannel(&channel);
    EXPECT_EQ(channel, 0);
    // Numbers are stored with the comments and not given out afresh by position.
    EXPECT_EQ(NumberOf(list->At(1)), 2);
}

} // namespace

namespace {

TEST_F(CommentOpsTest, SubRangesCopyTheirSegmentsAndComments)
{
    Recording r(Layout{{100, 50}, {30}});
    r->AddComment(Kel::String(u"in"), 0, PackPosition(0, 60), 0, kPersistentNumbered);
    r->AddComment(Kel::String(u"out"), 0, PackPosition(0, 20), 0, kPersistentNumbered);
    // A range made from an end position of 0 holds nothing, and its end then follows the segments
    // appended to it.
    KymarDataSubRange empty(*r.data, 0u);
    EXPECT_EQ(empty.End(), 0u);
    empty.AppendSegment(Segment(77));
    EXPECT_EQ(empty.End(), 77u);

    // No range is made for equal ends, an end in a segment that does not exist, or a start there.
    EXPECT_FALSE(r->CreateSubRange(PackPosition(0, 10), PackPosition(0, 10)));
    EXPECT_FALSE(r->CreateSubRange(PackPosition(0, 10), PackPosition(9, 0)));
    EXPECT_FALSE(r->CreateSubRange(PackPosition(9, 0), PackPosition(9, 5)));
    // From tick 50 the first segment keeps 100 - 50 = 50 ticks, and the second gives its first 10.
    auto range = r->CreateSubRange(PackPosition(0, 50), PackPosition(1, 10));
    ASSERT_TRUE(range);
    const auto& segments = range->Recording().Segments();
    ASSERT_EQ(segments.size(), 2u);
    EXPECT_EQ(segments[0]->m_info.length, 50u);
    EXPECT_EQ(segments[1]->m_info.length, 10u);
    EXPECT_EQ(range->End(), PackPosition(1, 10));
    ASSERT_TRUE(segments[0]->Comments());
    ASSERT_EQ(segments[0]->Comments()->Count(), 1);
    // Comments move with the cut: tick 60 becomes 60 - 50 = 10. The one at tick 20 lies before the
    // start and is left out.
    EXPECT_EQ(PositionOf(segments[0]->Comments()->At(0)), PackPosition(0, 10));
    // The original's comments stay where they were.
    EXPECT_EQ(r->Segments()[0]->Comments()->Count(), 2);
}

} // namespace

namespace {

TEST(CommentIterator, VisitsMaskedAndAllChannelCommentsOfTheRangeInOrder)
{
    // This test has no fixture, so it fetches the framework itself before comments are made.
    comment_test::TestFramework::Get();
    Recording r({{100, 50}, {80}});
    const struct {
        int32_t channel;
        uint32_t position;
    } made[] = {{0, PackPosition(0, 5)},  {2, PackPosition(0, 20)}, {-1, PackPosition(0, 90)},
                {1, PackPosition(1, 10)}, {0, PackPosition(2, 0)},  {0, PackPosition(2, 70)}};
    // Comments are numbered from 1 in the order they are made, so the cases can name them by
    // number.
    for (const auto& m : made)
        r->AddComment(Kel::String(u"c"), m.channel, m.position, 0, kPersistentNumbered);
    struct Case {
        uint32_t mask;
        bool all;
        uint32_t start;
        uint32_t end;
        std::vector<int32_t> numbers;
    };
    // Each mask bit selects a channel, and the flag adds comments across all channels: mask 1 with
    // the flag gives 1, 5 and 6 of channel 0 plus 3. Both ends of the range count: the third case
    // still gives comment 5 at exactly its end, and the fourth gives 2 at its start and 4 at its
    // end.
    const Case cases[] = {
        {0x1, true, 0, r->EndPosition(), {1, 3, 5, 6}},
        {0x6, false, 0, r->EndPosition(), {2, 4}},
        {0x1, false, PackPosition(0, 6), PackPosition(2, 0), {5}},
        {0xF, true, PackPosition(0, 20), PackPosition(1, 10), {2, 3, 4}},
        {0x0, false, 0, r->EndPosition(), {}},
    };
    for (const Case& c : cases) {
        CommentIterator walk(*r.data, c.start, c.end, c.mask, c.all);
        // The second pass shows that Reset brings the walk back to its start with the same range
        // and filter.
        for (int pass = 0; pass < 2; ++pass) {
            std::vector<int32_t> numbers;
            // The pointers are only borrowed from the recording, so nothing is released here.
            while (IKymarComment* comment = walk.Next())
                numbers.push_back(NumberOf(comment));
            EXPECT_EQ(numbers, c.numbers) << c.mask << " pass " << pass;
            // Once finished, the walk keeps answering null until it is reset.
            EXPECT_EQ(walk.Next(), nullptr);
            walk.Reset();
        }
    }
}

} // namespace
