// The recording's comment operations: adding, restoring, deleting, changing and finding
// comments, event-comment batches, moving a channel's comments out and back, and the
// journal records of persistent comments.
#include <algorithm>

#include "app/data/comments/KymarComment.h"
#include "app/data/recording/KymarMemData.h"
#include "app/data/recording/internal/SlotHelpers.h"
#include "base/errors/Errors.h"

namespace Kymar {

using recording_detail::kCommitPlain;
using recording_detail::kCommitWhileSampling;
using recording_detail::kJournalCommentAdded;
using recording_detail::kJournalCommentChanged;
using recording_detail::kJournalCommentDeleted;

namespace {

constexpr size_t kEventBatchRoom = 32000;
// It has to differ from -1, which is itself a channel: that of comments belonging to all channels.
// Passing -1 deletes those alone, while this value turns the channel test off.
constexpr int32_t kAnyChannel = -3;
constexpr int32_t kRecordEndTick = 0x7FFFFFFF;
constexpr HRESULT kDeleteFailed = Kel::KEL_E_BADARITHMETIC;

uint32_t FlagsOf(IKymarComment* comment)
{
    // If the call fails without writing, 0 remains and the comment counts as neither numbered nor
    // persistent.
    uint32_t flags = 0;
    comment->GetFlags(&flags);
    return flags;
}

uint32_t PositionOf(IKymarComment* comment)
{
    uint32_t position = 0;
    comment->GetPosition(&position);
    return position;
}

} // namespace

// ---- the journal ----

void KymarMemData::SetChangeLog(IStorage* first, IStorage* second, Kel::BinOStream* fullMap,
                                Kel::BinOStream* incremental)
{
    m_journalStorages[0] = first;
    m_journalStorages[1] = second;
    m_journalFullMap = fullMap;
    m_journalIncremental = incremental;
}

void KymarMemData::CommitJournal(DWORD mode)
{
    if (!HasJournal())
        return;
    // The stream is flushed first, or records still in its buffer would miss the commit. The
    // second storage is required and commits before the optional first; with nested storages, an
    // inner commit lasts only once the outer one commits after it.
    if (m_journalIncremental)
        m_journalIncremental->Flush();
    m_journalStorages[1]->Commit(mode);
    if (m_journalStorages[0])
        m_journalStorages[0]->Commit(mode);
}

namespace {

// Kind 3 or 4: the kind, the segment index, for kind 4 the index in the list, the record.
void JournalComment(Kel::BinOStream* journal, ULONG kind, int32_t segment, int32_t index, IKymarComment* comment)
{
    journal->WriteWord32(kind);
    journal->WriteWord32(static_cast<ULONG>(segment));
    // A changed comment is found again by its place in the list. An added one is written without
    // an index, so callers pass 0.
    if (kind == kJournalCommentChanged)
        journal->WriteWord32(static_cast<ULONG>(index));
    comment->Write(journal);
}

// The record names the comment only by segment and index, so the index must be the one it had just
// before removal, after all earlier records have been applied.
void JournalDeletion(Kel::BinOStream* journal, int32_t segment, int32_t index)
{
    journal->WriteWord32(kJournalCommentDeleted);
    journal->WriteWord32(static_cast<ULONG>(segment));
    journal->WriteWord32(static_cast<ULONG>(index));
}

} // namespace

// ---- adding and removing ----

Kel::COMPtr<IKymarComment> KymarMemData::AddComment(const Kel::String& text, int32_t channel, uint32_t position,
                                                    TQuonId kind, uint32_t flags)
{
    // Without segments there is no segment to hold the comment (its index would be 0xFFFF).
    if (m_segments.empty())
        return {};
    // A position at or past the end is moved to the last one in the recording. Should
    // EndPosition() be 0, the subtraction wraps to the largest uint32_t and cuts nothing; the
    // limit on the segment index below then keeps the access in range.
    position = std::min(position, EndPosition() - 1);
    const uint32_t segment = std::min<uint32_t>(SegmentOf(position), static_cast<uint32_t>(m_segments.size() - 1));
    AllChan* holder = m_segments[segment].get();
    Kel::COMPtr<IKymarComment> comment(new Comment(text, channel, holder, static_cast<int32_t>(TickOf(position)),
                                                   ++m_lastCommentNumber, kind, flags));
    holder->InsertComment(comment.get());
    if (flags & kCommentPersistent) {
        m_modified = true;
        if (Kel::BinOStream* journal = JournalStream()) {
            JournalComment(journal, kJournalCommentAdded, static_cast<int32_t>(segment), 0, comment.get());
            CommitJournal(m_sampling ? kCommitWhileSampling : kCommitPlain);
        }
    }
    return comment;
}

HRESULT KymarMemData::AddComments(int32_t count, IKymarComment* const* comments)
{
    if (m_segments.empty())
        return E_FAIL;
    HRESULT result = S_OK;
    bool journalled = false;
    const uint32_t last = EndPosition() - 1;
    for (int32_t i = 0; i < count; ++i) {
        IKymarComment* comment = comments ? comments[i] : nullptr;
        // A null entry makes the result E_FAIL but does not stop the others from being added, so a
        // failure does not mean that nothing changed. A null array acts as if each entry were
        // null.
        if (!comment) {
            result = E_FAIL;
            continue;
        }
        const uint32_t position = std::min(PositionOf(comment), last);
        const uint32_t segment =
            std::min<uint32_t>(SegmentOf(position), static_cast<uint32_t>(m_segments.size() - 1));
        const uint32_t flags = FlagsOf(comment);
        // Numbered comments get a fresh number in place of the one they bring; the others keep the
        // counter unchanged.
        if (flags & kCommentNumbered)
            comment->SetNumber(++m_lastCommentNumber);
        m_segments[segment]->InsertComment(comment);
        if (!(flags & kCommentPersistent))
            continue;
        m_modified = true;
        if (Kel::BinOStream* journal = JournalStream()) {
            JournalComment(journal, kJournalCommentAdded, static_cast<int32_t>(segment), 0, comment);
            journalled = true;
        }
    }
    if (journalled)
        CommitJournal(kCommitWhileSampling);
    return result;
}

void KymarMemData::RestoreComments(int32_t count, IKymarComment* const* comments)
{
    for (int32_t i = 0; i < count; ++i) {
        IKymarComment* comment = comments ? comments[i] : nullptr;
        if (!comment)
            continue;
        // Unlike AddComments, this leaves out a comment whose segment does not exist instead of
        // moving it to the last one, and lets comments keep their old numbers. The counter is
        // therefore worked out again at the end.
        const uint32_t segment = SegmentOf(PositionOf(comment));
        if (segment >= m_segments.size())
            continue;
        m_segments[segment]->InsertComment(comment);
        if (FlagsOf(comment) & kCommentPersistent) {
            m_modified = true;
            if (Kel::BinOStream* journal = JournalStream())
                JournalComment(journal, kJournalCommentAdded, static_cast<int32_t>(segment), 0, comment);
        }
    }
    CommitJournal(kCommitPlain);
    RecomputeLastCommentNumber();
}

void KymarMemData::DeleteComments(int32_t count, IKymarComment* const* comments, bool commit)
{
    bool journalled = false;
    for (int32_t i = count - 1; i >= 0; --i) {
        // This reference keeps the comment alive after the list lets go of it, since its flags are
        // still read below.
        Kel::COMPtr<IKymarComment> comment(comments ? comments[i] : nullptr);
        Kel::COMPtr<IAllChan> segment;
        // A null comment or one without a segment throws in the middle of the run: those handled
        // before it stay deleted, and neither the commit nor the recount of numbers takes place.
        if (!comment || comment->GetSegment(segment.ClearForOutput()) != S_OK || !segment)
            throw XKel(Kel::String(u"Failed to delete comments"), kDeleteFailed);
        int32_t index = -1;
        segment->FindComment(comment.get(), &index);
        int32_t segmentIndex = 0;
        segment->GetSegmentIndex(&segmentIndex);
        comment->SetSegment(nullptr);
        if (index >= 0)
            segment->RemoveCommentAt(index);
        if (!(FlagsOf(comment.get()) & kCommentPersistent))
            continue;
        m_modified = true;
        if (Kel::BinOStream* journal = JournalStream()) {
            JournalDeletion(journal, segmentIndex, index);
            journalled = true;
        }
    }
    if (commit && journalled)
        CommitJournal(kCommitWhileSampling);
    // The counter can go down, so numbers are used again: with comments 1, 2 and 5, deleting 5
    // sets it to 2 and the next numbered comment becomes 3.
    RecomputeLastCommentNumber();
}

void KymarMemData::SetCommentText(int32_t segment, int32_t index, const Kel::String& text)
{
    if (segment < 0 || static_cast<size_t>(segment) >= m_segments.size())
        throw XOutOfRange();
    CommentArray* list = m_segments[static_cast<size_t>(segment)]->Comments();
    if (!list || index < 0 || index >= list->Count())
        throw XOutOfRange();
    IKymarComment* comment = list->At(index);
    // The text is set before the journal record is written, because that record holds the whole
    // comment as it stands after the change.
    comment->SetText(text.Interface());
    if (!(FlagsOf(comment) & kCommentPersistent))
        return;
    m_modified = true;
    if (Kel::BinOStream* journal = JournalStream()) {
        JournalComment(journal, kJournalCommentChanged, segment, index, comment);
        CommitJournal(kCommitPlain);
    }
}

void KymarMemData::RecomputeLastCommentNumber()
{
    int32_t highest = 0;
    for (const AllChanRef& segment : m_segments) {
        const CommentArray* list = segment->Comments();
        if (!list)
            continue;
        for (const auto& comment : list->All()) {
            if (!(FlagsOf(comment.get()) & kCommentNumbered))
                continue;
            int32_t number = 0;
            comment->GetNumber(&number);
            highest = std::max(highest, number);
        }
    }
    m_lastCommentNumber = highest;
}

// ---- a channel's blocks and comments out and back ----

std::vector<KymarMemData::BlockWithComments> KymarMemData::TakeChannel(int32_t channel)
{
    // The result has one element per segment, even where the channel has no block or comments,
    // because RestoreChannel pairs elements and segments by index. Comments of all channels stay
    // behind, as their channel is negative.
    std::vector<BlockWithComments> taken;
    if (channel < 0)
        return taken;
    taken.reserve(m_segments.size());
    for (const AllChanRef& segment : m_segments) {
        BlockWithComments element;
        if (segment->Count() < static_cast<size_t>(channel) + 1)
            segment->SetCount(static_cast<size_t>(channel) + 1);
        element.block = std::move(segment->Slot(static_cast<size_t>(channel)));
        segment->Slot(static_cast<size_t>(channel)) = BlockRepRef();
        if (CommentArray* list = segment->Comments()) {
            // The index moves on only past comments that stay, since TakeAt closes the gap. With
            // channels 1, 2, 1 and channel 1 taken, index 0 is taken, 2 then sits at 0 and is
            // passed, and the last is taken from index 1.
            for (int32_t i = 0; i < list->Count();) {
                int32_t own = 0;
                list->At(i)->GetChannel(&own);
                if (own != channel) {
                    ++i;
                    continue;
                }
                if (!element.comments)
                    element.comments = std::make_unique<CommentArray>();
                element.comments->Add(list->TakeAt(i).get());
            }
        }
        taken.push_back(std::move(element));
    }
    return taken;
}

bool KymarMemData::RestoreChannel(int32_t channel, std::vector<BlockWithComments>& taken)
{
    // If segments were added or dropped since TakeChannel, the elements no longer match and
    // nothing is touched. On success taken is emptied, so the same set cannot be put back twice
    // while there are segments.
    if (channel < 0 || taken.size() != m_segments.size())
        return false;
    for (size_t s = 0; s < m_segments.size(); ++s) {
        AllChan& segment = *m_segments[s];
        if (segment.Count() < static_cast<size_t>(channel) + 1)
            segment.SetCount(static_cast<size_t>(channel) + 1);
        segment.Slot(static_cast<size_t>(channel)) = std::move(taken[s].block);
        if (taken[s].comments) {
            for (const auto& comment : taken[s].comments->All())
                segment.InsertComment(comment.get());
        }
    }
    taken.clear();
    return true;
}

IKymarComment* KymarMemData::FindCommentBefore(uint32_t limit, uint32_t from, int32_t channel, int32_t mode) const
{
    if (m_segments.empty() || SegmentOf(from) < SegmentOf(limit))
        return nullptr;
    uint32_t first = SegmentOf(from);
    int32_t tick = static_cast<int32_t>(TickOf(from));
    // A start past the last segment begins with that segment's whole list: a tick of -1 sets no
    // bound, as it does for each earlier segment in the loop.
    if (first >= m_segments.size()) {
        first = static_cast<uint32_t>(m_segments.size() - 1);
        tick = -1;
    }
    for (int64_t s = first; s >= static_cast<int64_t>(SegmentOf(limit)); --s) {
        const CommentArray* list = m_segments[static_cast<size_t>(s)]->Comments();
        const int32_t before = s == first ? tick : -1;
        IKymarComment* found = list ? list->FindBefore(channel, before, mode) : nullptr;
        // The walk goes backward, so the first hit is the latest one. If it lies before limit,
        // anything further back does too, and the search ends. With limit at tick 100 of a
        // segment, a hit at tick 80 there gives null.
        if (found)
            return PositionOf(found) >= limit ? found : nullptr;
    }
    return nullptr;
}

// ---- the faces ----

HRESULT KymarMemData::FindCommentBefore(uint32_t limit, uint32_t from, int32_t channel, int32_t mode,
                                        IKymarComment** comment)
{
    if (!comment)
        return E_POINTER;
    *comment = FindCommentBefore(limit, from, channel, mode);
    if (!*comment)
        return S_FALSE;
    (*comment)->AddRef();
    return S_OK;
}

HRESULT KymarMemData::EnumSegmentComments(int32_t segment, IEnumKymarComment** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // EnumEventComment::Open counts on out being null after a failure, as that makes it try the
    // next segment.
    if (segment < 0 || static_cast<size_t>(segment) >= m_segments.size())
        return E_FAIL;
    return m_segments[static_cast<size_t>(segment)]->EnumComments(out);
}

HRESULT KymarMemData::CreateComment(IAutoKelString* text, int32_t channel, uint32_t position, TQuonId kind,
                                    IKymarComment** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // An exception while the comment is made becomes an error code and out stays null. The comment
    // belongs to no segment yet; the caller owns its one reference.
    return Kel::GuardedCall([&] {
        auto* made = new Comment(Kel::String(text), channel, position, kind, kCommentOwnFlags);
        made->AddRef();
        *out = made;
        return S_OK;
    });
}

HRESULT KymarMemData::AddEventComments(int32_t count, IKymarComment** comments)
{
    // The whole array is checked before anything is added, so a null or numbered entry leaves the
    // recording unchanged. GetFlags is called directly because FlagsOf would hide its failure.
    for (int32_t i = 0; i < count; ++i) {
        uint32_t flags = 0;
        if (!comments || !comments[i] || FAILED(comments[i]->GetFlags(&flags)) || (flags & kCommentNumbered))
            return E_FAIL;
    }
    const HRESULT result = AddComments(count, comments);
    if (SUCCEEDED(result))
        CommentsAddedHook(count, comments);
    return result;
}

HRESULT KymarMemData::DeleteEventComments(int32_t count, IKymarComment** comments)
{
    // A comment that cannot be deleted is reported, not thrown through the face.
    const HRESULT result = Kel::GuardedCall([&] {
        DeleteComments(count, comments, false);
        return S_OK;
    });
    // Called after a failure too, since some comments may be gone by then. Journal records written
    // here wait for a later commit, as commit is false.
    CommentsDeletedHook();
    return result;
}

HRESULT KymarMemData::DeleteEventCommentsInRecords(int32_t firstRecord, int32_t recordCount, int32_t channel,
                                                   uint32_t kind)
{
    if (m_segments.empty() || recordCount <= 0)
        return S_OK;
    int32_t records = 0;
    GetRecordMapSize(&records);
    // The 64-bit sum cannot overflow for a huge recordCount. First record 2 and count 10 in a
    // recording of 5 records give min(12, 5) - 1 = 4, so records 2 to 4 are handled.
    const int64_t lastRecord = std::min<int64_t>(int64_t{firstRecord} + recordCount, records) - 1;
    if (firstRecord < 0 || lastRecord < firstRecord)
        return S_OK;
    uint32_t start = 0;
    uint32_t end = 0;
    const RecordTick from{0, firstRecord};
    const RecordTick to{kRecordEndTick, static_cast<int32_t>(lastRecord)};
    if (RecordTickToPositionEx(&from, &start) != S_OK || RecordTickToPositionEx(&to, &end) != S_OK)
        return S_OK;
    const uint32_t firstSegment = SegmentOf(start);
    const uint32_t lastSegment = std::min<uint32_t>(SegmentOf(end), static_cast<uint32_t>(m_segments.size() - 1));
    bool journalled = false;
    for (uint32_t s = firstSegment; s <= lastSegment && s < m_segments.size(); ++s) {
        CommentArray* list = m_segments[s]->Comments();
        if (!list)
            continue;
        // Going from the back keeps the indexes of comments not yet visited unchanged by RemoveAt,
        // and each journalled index is right at the moment its record is applied.
        for (int32_t i = list->Count() - 1; i >= 0; --i) {
            IKymarComment* comment = list->At(i);
            const uint32_t flags = FlagsOf(comment);
            TQuonId type = 0;
            int32_t own = 0;
            comment->GetTypeId(&type);
            comment->GetChannel(&own);
            if ((flags & kCommentNumbered) || type != kind || (channel != kAnyChannel && own != channel))
                continue;
            // A persistent comment removed without a record would leave the journal's later
            // indexes pointing at the wrong comments on recovery.
            if ((flags & kCommentPersistent) && JournalStream()) {
                JournalDeletion(JournalStream(), static_cast<int32_t>(s), i);
                journalled = true;
            }
            if (flags & kCommentPersistent)
                m_modified = true;
            // The segment is cleared first, because the list may hold the last reference and
            // comment could not be used after RemoveAt.
            comment->SetSegment(nullptr);
            list->RemoveAt(i);
        }
    }
    // One commit covers all removals. The comment counter needs no recount, as numbered comments
    // are skipped above.
    if (journalled)
        CommitJournal(kCommitPlain);
    CommentsDeletedHook();
    return S_OK;
}

HRESULT KymarMemData::DeleteEventCommentsOfKind(uint32_t kind)
{
    int32_t records = 0;
    GetRecordMapSize(&records);
    // The value returned is 0, which is S_OK: an empty recording has nothing to delete.
    if (records == 0)
        return static_cast<HRESULT>(records);
    return DeleteEventCommentsInRecords(0, records, kAnyChannel, kind);
}

HRESULT KymarMemData::DeleteChannelEventCommentsOfKind(int32_t channel, uint32_t kind)
{
    int32_t records = 0;
    GetRecordMapSize(&records);
    if (records == 0)
        return static_cast<HRESULT>(records);
    return DeleteEventCommentsInRecords(0, records, channel, kind);
}

HRESULT KymarMemData::BeginEventCommentBatch(int32_t argument)
{
    // Batches nest, and only the outermost call reserves room and reports the start; the argument
    // of an inner call is not used. Until the matching end, AddEventComment queues comments.
    if (++m_commentBatchDepth == 1) {
        if (m_pendingEventComments.capacity() < kEventBatchRoom)
            m_pendingEventComments.reserve(kEventBatchRoom);
        CommentBatchHook(1, argument);
    }
    return S_OK;
}

HRESULT KymarMemData::EndEventCommentBatch(int32_t argument)
{
    if (m_commentBatchDepth == 1) {
        // The depth is set to 0 before the flush, so the hooks called from here on already see the
        // batch as closed. The result of the flush is not returned.
        m_commentBatchDepth = 0;
        if (!m_pendingEventComments.empty())
            FlushPendingEventComments();
        CommentBatchHook(0, argument);
        return S_OK;
    }
    // After two begins, the first end brings the depth to 1 and returns S_FALSE, and the second
    // flushes and returns S_OK. An end without a begin leaves the depth at 0.
    m_commentBatchDepth = std::max(m_commentBatchDepth - 1, 0);
    return S_FALSE;
}

HRESULT KymarMemData::FlushPendingEventComments()
{
    std::vector<IKymarComment*> raw;
    raw.reserve(m_pendingEventComments.size());
    for (const auto& comment : m_pendingEventComments)
        raw.push_back(comment.get());
    const int32_t count = static_cast<int32_t>(raw.size());
    const HRESULT result = AddComments(count, raw.data());
    if (SUCCEEDED(result))
        CommentsAddedHook(count, raw.data());
    // raw only borrows the pointers, so the queue that owns them is cleared after the hook has
    // used them. It is cleared whatever the result, so a failed batch is not tried again.
    m_pendingEventComments.clear();
    return result;
}

HRESULT KymarMemData::AddEventComment(int32_t, int32_t channel, RecordTick position, TQuonId kind, uint32_t flags,
                                      uint32_t colour, IAutoKelString* text)
{
    return Kel::GuardedCall([&] {
        uint32_t packed = kNoPosition;
        RecordTickToPositionEx(&position, &packed);
        Kel::COMPtr<IKymarComment> comment(
            new EventCommentStd(Kel::String(text), channel, packed, kind, flags, static_cast<COLORREF>(colour)));
        if (m_commentBatchDepth > 0) {
            m_pendingEventComments.push_back(comment);
            // In a batch S_OK means queued, not added. The comment that brings the queue to 32000
            // flushes it and gets the result for the whole lot; the queue is then empty and fills
            // again within the same batch.
            return m_pendingEventComments.size() == kEventBatchRoom ? FlushPendingEventComments() : S_OK;
        }
        IKymarComment* one = comment.get();
        const HRESULT result = AddComments(1, &one);
        if (SUCCEEDED(result))
            CommentsAddedHook(1, &one);
        return result;
    });
}

} // namespace Kymar
