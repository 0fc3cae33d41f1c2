// Editing a recording by whole segments: cutting a range out into a new recording,
// inserting a recording's segments, the copy and empty-recording factories, and what the
// editing actions pass on to the child data objects.
#include <algorithm>
#include <new>

#include "app/data/heaps/ProcessHeaps.h"
#include "app/data/recording/KymarMemData.h"
#include "app/data/recording/internal/SlotHelpers.h"
#include "base/errors/Errors.h"
#include "platform/resource/Resource.h"

namespace Kymar {

namespace {

constexpr UINT kMsgDiskBufferFull = 19225;
const resource::StringResource kSegmentEditTexts[] = {
    {kMsgDiskBufferFull,
     u"The selected data cannot be deleted because the disk buffer is full. Save or close files to make space, "
     u"or copy the data you need to the clipboard, paste it into a new file and close the file it came from to "
     u"free space in the disk buffer."},
};
const resource::StringTableRegistration kSegmentEditTextRegistration(resource::ProgramModule(),
                                                                     MAKELANGID(LANG_ENGLISH, SUBLANG_DEFAULT),
                                                                     kSegmentEditTexts);

constexpr int32_t kEmptyCapacity = 128;
constexpr UINT kExclamationIcon = 0x30;

void ShowDiskBufferFull()
{
    Kel::MessageBoxCall call;
    call.text = Kel::String(resource::ProgramModule(), kMsgDiskBufferFull);
    call.caption = recording_detail::ProgramNameText();
    call.style = Kel::MB_TASKMODAL | kExclamationIcon;
    call.boxId = kMsgDiskBufferFull;
    call.defaultAnswer = 1;
    Kel::AppMessageBox(call);
}

// The piece [from, to) of a segment in new blocks, or null when its samples could not be
// copied; heapFull tells why.
AllChanRef PieceOf(const AllChan& segment, uint32_t from, uint32_t to, IHeap* heap, bool& heapFull)
{
    AllChanRef piece;
    try {
        // MakeSubRange can run out of memory by throwing; that is reported as a full heap so the
        // caller can show the disk buffer message.
        piece = Adopt(segment.MakeSubRange(from, to, heap, 0));
    } catch (const std::bad_alloc&) {
        heapFull = true;
        return {};
    }
    // A piece shorter than asked for counts as a failed copy: the range from 100 to 250 must give
    // exactly 150 ticks.
    if (piece && piece->m_info.length == to - from)
        return piece;
    // Without a heap this stays false, and the caller then fails without showing a message.
    heapFull = heap && heap->IsFull() == 1;
    return {};
}

} // namespace

// An index past the end appends the segment.
void KymarMemData::InsertSegmentAt(uint32_t index, AllChanRef segment)
{
    index = std::min(index, static_cast<uint32_t>(m_segments.size()));
    m_segments.insert(m_segments.begin() + index, std::move(segment));
}

// Unlike insertion, an index past the end does nothing.
void KymarMemData::ReplaceSegmentAt(uint32_t index, AllChanRef segment)
{
    if (index < m_segments.size())
        m_segments[index] = std::move(segment);
}

// The output is null until the copy is complete, and exceptions become E_FAIL so that none leaves
// through the interface. The AddRef is the reference the caller must release.
HRESULT KymarMemData::CreateCopy(uint32_t copyFlags, IKymarData2** copy)
{
    if (!copy)
        return E_POINTER;
    *copy = nullptr;
    try {
        auto* made = new KymarMemData(*this, static_cast<int32_t>(m_segments.size()), copyFlags);
        made->AddRef();
        *copy = static_cast<IKymarData2*>(made);
        return S_OK;
    } catch (...) {
        return E_FAIL;
    }
}

HRESULT KymarMemData::CreateEmpty(IKymarData2** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    auto* made = new (std::nothrow) KymarMemData(0, kEmptyCapacity, 0);
    if (!made)
        return E_OUTOFMEMORY;
    made->AddRef();
    *out = static_cast<IKymarData2*>(made);
    return S_OK;
}

// Start and end each hold a segment index and a tick within it. The pieces to keep and the cut
// recording are built before the segment list is touched, so a failure there leaves the list as it
// was. Only whole segments go into removed; a segment cut in part is handed back uncut in
// startSplit or endSplit, which PasteRecording can use to restore it.
bool KymarMemData::CutRange(uint32_t start, uint32_t end, Kel::COMPtr<KymarMemData>& removed, AllChanRef& startSplit,
                            AllChanRef& endSplit, bool& nextContinues)
{
    removed.Reset();
    startSplit = AllChanRef();
    endSplit = AllChanRef();
    nextContinues = false;
    const auto count = static_cast<uint32_t>(m_segments.size());
    const uint32_t first = SegmentOf(start);
    const uint32_t last = SegmentOf(end);
    // The end must lie in an existing segment, so the end of the recording is given as the last
    // segment with a tick at its length, not as the index after it.
    if (end < start || last >= count)
        return false;
    const bool same = first == last;
    const uint32_t startTick = TickOf(start);
    const uint32_t endTick = TickOf(end);
    const AllChan& endSegment = *m_segments[last];
    const bool endAtSegmentEnd = endTick >= endSegment.m_info.length;
    // A cut inside one segment leaves one segment more.
    if (same && !endAtSegmentEnd && count >= recording_detail::kMaxSegments)
        return false;

    IHeap* heap = SampleHeap();
    bool heapFull = false;
    AllChanRef left;
    AllChanRef right;
    if (startTick != 0) {
        left = PieceOf(*m_segments[first], 0, startTick, heap, heapFull);
        if (!left) {
            if (heapFull)
                ShowDiskBufferFull();
            return false;
        }
    }
    // With an end tick of 0 the last segment stays whole, and with an end at its length it goes
    // whole; neither needs a new piece.
    if (endTick != 0 && !endAtSegmentEnd) {
        right = PieceOf(endSegment, endTick, endSegment.m_info.length, heap, heapFull);
        if (!right) {
            if (heapFull)
                ShowDiskBufferFull();
            return false;
        }
    }

    try {
        Kel::COMPtr<KymarMemData> cut;
        // Where the record goes on after the cut, in ticks of the record.
        uint32_t endRecordTick = endSegment.m_ticksBeforeInRecord + endTick;
        // When the last segment goes whole, the following one keeps its own offset, since it may
        // belong to another record.
        if (endAtSegmentEnd && last + 1 < count)
            endRecordTick = m_segments[last + 1]->m_ticksBeforeInRecord;
        // The whole segments to remove are those in [from, to). From segment 1 tick 100 to the
        // middle of segment 3, from is 2 and to is 3, so only segment 2 is taken. From tick 200 to
        // 600 of segment 1, from is 2 and to is 1, so taken is 0.
        const uint32_t from = first + (left ? 1 : 0);
        const uint32_t to = last + (endAtSegmentEnd ? 1 : 0);
        const uint32_t taken = to > from ? to - from : 0;
        auto* made = new KymarMemData(*this, static_cast<int32_t>(taken), 0);
        cut = made;
        for (uint32_t s = from; s < to; ++s)
            made->AppendSegment(m_segments[s]);

        // Flushed only when new pieces were made, and before the list starts to use them.
        if ((left || right) && KelUtil::IsPersistentHeapInUse())
            if (IHeap* persistent = KelUtil::ThePersistentHeap())
                persistent->FlushFile(VARIANT_FALSE);
        // Both references are taken before either slot changes. They keep the uncut segments
        // alive, and when the cut lies in one segment, reading the second after storing left would
        // return the left piece instead.
        AllChanRef splitStart = m_segments[first];
        AllChanRef splitEnd = m_segments[last];
        if (left) {
            startSplit = splitStart;
            m_segments[first] = left;
        }
        if (right) {
            endSplit = splitEnd;
            if (same && left) {
                // The tail goes on with the record its head begins.
                right->m_info.flags &= ~(kRecordStart | kRecordBreak);
                m_segments.insert(m_segments.begin() + first + 1, right);
            } else {
                m_segments[last] = right;
            }
        }
        // The insertion above happens only when both ends lie in one segment, where taken is 0, so
        // from and to still fit the list here.
        if (taken > 0)
            m_segments.erase(m_segments.begin() + from, m_segments.begin() + to);
        // From now names the first segment after the cut, if there is one. Its offset keeps the
        // gap: a tail starting at tick 600 of a segment with offset 1000 gets 1600.
        if (from < m_segments.size()) {
            AllChan& next = *m_segments[from];
            nextContinues = !(next.m_info.flags & kRecordStart);
            next.m_ticksBeforeInRecord = endRecordTick;
        }
        removed = cut;
        return true;
    } catch (const std::bad_alloc&) {
        ShowDiskBufferFull();
        return false;
    }
}

// Inserts [from, to) before index, as far as the segment limit allows: with room for 3, a range of
// 5 inserts its first 3 and count is 3. The list passed in must not be m_segments itself, because
// a vector can't insert a range of its own elements.
void KymarMemData::InsertSegments(uint32_t index, const std::vector<AllChanRef>& segments, size_t from, size_t to,
                                  int32_t& count)
{
    count = 0;
    to = std::min(to, segments.size());
    if (from >= to || index > m_segments.size())
        return;
    const size_t room = recording_detail::kMaxSegments > m_segments.size()
                            ? recording_detail::kMaxSegments - m_segments.size()
                            : 0;
    const size_t n = std::min(to - from, room);
    if (n < 1)
        return;
    m_segments.insert(m_segments.begin() + index, segments.begin() + static_cast<std::ptrdiff_t>(from),
                      segments.begin() + static_cast<std::ptrdiff_t>(from + n));
    count = static_cast<int32_t>(n);
}

// The same limit test as in CutRange, available without cutting; the two must stay in step.
bool KymarMemData::CutMeetsSegmentLimit(uint32_t start, uint32_t end) const
{
    const uint32_t last = SegmentOf(end);
    if (SegmentOf(start) != last || last >= m_segments.size())
        return false;
    return TickOf(end) < m_segments[last]->m_info.length && m_segments.size() >= recording_detail::kMaxSegments;
}

uint32_t KymarMemData::MaxSegments() { return recording_detail::kMaxSegments; }

// The end is exclusive and clamped to the list; an empty or reversed range changes nothing.
void KymarMemData::RemoveSegments(uint32_t first, uint32_t end)
{
    const auto count = static_cast<uint32_t>(m_segments.size());
    end = std::min(end, count);
    if (first >= end)
        return;
    m_segments.erase(m_segments.begin() + first, m_segments.begin() + end);
}

// Given the recording and split segments from CutRange with the same start and end, this puts the
// cut back. The end index is meant for the list after the insertion: with segments 0, left and
// right, inserting the removed segment at 2 moves right to 3, where the uncut end segment replaces
// it.
bool KymarMemData::PasteRecording(uint32_t start, uint32_t end, KymarMemData* source, AllChanRef startReplacement,
                                  AllChanRef endReplacement, bool join)
{
    const uint32_t first = SegmentOf(start);
    const uint32_t last = SegmentOf(end);
    if (end < start || first > m_segments.size() || !source)
        return false;
    // A start tick other than 0 means the start segment keeps its head, so the insertion goes
    // behind it.
    const uint32_t at = first + (TickOf(start) != 0 ? 1 : 0);
    // Done before the insertion, while this index still names the segment that will follow the
    // pasted ones. Segments are shared by reference, so other holders of this one see the changed
    // flags too.
    if (join && at < m_segments.size())
        m_segments[at]->m_info.flags &= ~(kRecordStart | kRecordBreak);
    // The source may be this recording: its list is copied first.
    const std::vector<AllChanRef> inserted = source->Segments();
    int32_t count = 0;
    InsertSegments(at, inserted, 0, inserted.size(), count);
    if (endReplacement) {
        // The cut lay inside one segment and left a head and a tail. The tail is dropped here, and
        // startReplacement then puts the uncut segment in place of the head.
        if (first == last && TickOf(start) != 0) {
            if (last + 1 < m_segments.size())
                m_segments.erase(m_segments.begin() + last + 1);
        } else {
            ReplaceSegmentAt(last, std::move(endReplacement));
        }
    }
    if (startReplacement)
        ReplaceSegmentAt(first, std::move(startReplacement));
    return true;
}

void KymarMemData::RebindRawBlocks(Kel::BlkIStream* source, int32_t n, bool adopt)
{
    // Negative counts become 0 before the cast, which would otherwise turn them into huge sizes.
    const size_t count = std::min(static_cast<size_t>(std::max(n, 0)), m_segments.size());
    for (size_t s = 0; s < count; ++s)
        m_segments[s]->SwitchBlockSource(source, adopt);
}

void KymarMemData::NotifyChildDataRecords(const int32_t (&words)[7]) const { m_onLine.TellChildrenDataChanged(words); }

void KymarMemData::NotifyChildDataChanged(int32_t reserved, int32_t oldCount, int32_t newCount) const
{
    m_onLine.TellChildrenRecordCountChanged(reserved, oldCount, newCount);
}

} // namespace Kymar
