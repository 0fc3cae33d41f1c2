// Crash recovery from the buffer heap file, and the settings element of a record's channel.
#include <algorithm>
#include <exception>

#include "app/data/recording/KymarMemData.h"
#include "app/data/recording/internal/SlotHelpers.h"
#include "base/errors/Errors.h"
#include "framework/interfaces/AutoKelString.h"

namespace Kymar {
using recording_detail::kMaxSegments;

namespace {

// The most segments a recording holds.

uint32_t WordAt(const uint8_t* bytes)
{
    // The lowest byte comes first, so the bytes 02 01 00 00 give 0x0102, or 258, whatever the byte
    // order of the machine.
    return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24;
}

// The buffer heap file a block's blob lies in, or null.
Kel::BlkIStream* BufferSource(const BlockRep* rep)
{
    if (!rep || !rep->m_rawBlock || !rep->m_streamer)
        return nullptr;
    // The cast gives null for a streamer whose source is not a file stream, so callers treat such
    // blocks like ones with no blob on disk.
    return dynamic_cast<Kel::FileBlkIStream*>(rep->m_streamer->Source());
}

// The 16-byte allocation record in front of the blob at position.
bool ReadAllocationRecord(Kel::BlkIStream* source, uint64_t position, AllChan::LinkRecord& record)
{
    uint8_t bytes[16] = {};
    source->SetOk();
    // A position below 16 leaves no room for a record, and the unsigned subtraction would wrap, so
    // it is refused before the stream moves. Position 0, which stands for no blob found, fails
    // here too.
    if (position < sizeof bytes || !source->MoveTo(position - sizeof bytes) || !source->Read(bytes, sizeof bytes))
        return false;
    record = {WordAt(bytes), WordAt(bytes + 4), {WordAt(bytes + 8), WordAt(bytes + 12)}};
    return true;
}

} // namespace

// Scans the blocks of all segments, since the blob lying furthest into the heap need not belong to
// the last one. On return extent.first is that blob's position and extent.second the sequence from
// the 16-byte record before it, or 0 if the record cannot be read.
void KymarMemData::GetHighestBlockEnd(Kel::BlkIStream* heap, std::pair<uint64_t, uint32_t>& extent) const
{
    if (!heap)
        return;
    uint64_t highest = 0;
    for (const AllChanRef& segment : m_segments)
        for (size_t c = 0; c < segment->Count(); ++c) {
            const BlockRep* rep = segment->At(c);
            if (BufferSource(rep) == heap)
                highest = std::max(highest, rep->m_streamer->OldPosition());
        }
    // The extent is only ever raised: with no blob beyond the position passed in, both halves stay
    // as they were.
    if (highest <= extent.first)
        return;
    AllChan::LinkRecord record;
    extent = {highest, ReadAllocationRecord(heap, highest, record) ? record.sequence : 0};
}

// Rebuilds segments that reached the heap file but not the segment list. It starts from the
// allocation record of the furthest known blob and lets RecoverFromBlockChain follow on from
// there, one segment per pass, until a pass yields nothing. Returns the number of segments
// appended.
int32_t KymarMemData::RecoverBufferedSegments()
{
    if (m_segments.empty())
        return 0;
    const AllChan& last = *m_segments.back();
    Kel::BlkIStream* heap = nullptr;
    // One heap is followed for the whole recovery; if several channels of the last segment have a
    // file source, the last such channel decides.
    for (size_t c = 0; c < last.Count(); ++c)
        if (Kel::BlkIStream* source = BufferSource(last.At(c)))
            heap = source;
    if (!heap)
        return 0;
    std::pair<uint64_t, uint32_t> extent{0, 0};
    GetHighestBlockEnd(heap, extent);
    AllChan::LinkRecord header;
    if (!ReadAllocationRecord(heap, extent.first, header))
        return 0;

    int32_t recovered = 0;
    try {
        while (m_segments.size() < kMaxSegments) {
            const AllChan& previous = *m_segments.back();
            AllChanRef segment = NewSegment(0);
            segment->m_info = previous.m_info;
            // A recovered segment continues the record of the one before it, so the copied flags
            // that mark the first segment of a record must go.
            segment->m_info.flags &= ~kFirstWrittenFlags;
            segment->m_info.timeZeroTick = 0;
            segment->m_info.changedChannels = 0;
            segment->m_info.indexInRecord = previous.m_info.indexInRecord + 1;
            segment->m_computedMask = previous.m_computedMask;
            // If the previous segment had 1000 ticks before it in the record and holds 500, this
            // one gets 1500.
            segment->m_ticksBeforeInRecord = previous.m_ticksBeforeInRecord + previous.m_info.length;
            AllChan::LinkRecord next = header;
            // A segment whose blobs all failed to load holds no ticks: the heap could not fill it.
            if (!segment->RecoverFromBlockChain(previous, heap, next) || segment->m_info.length == 0)
                break;
            header = next;
            // Index and first tick are taken before the list and the total grow. With 3 segments
            // and 9000 ticks so far, the new segment gets index 3 and first tick 9000.
            segment->m_segmentIndex = static_cast<uint32_t>(m_segments.size());
            segment->m_firstTick = static_cast<uint32_t>(m_totalTicks);
            m_totalTicks += static_cast<int32_t>(segment->m_info.length);
            m_segments.push_back(std::move(segment));
            ++recovered;
        }
    } catch (const std::exception&) {
        // A segment that cannot be rebuilt ends the recovery; the segments so far stay.
    }
    // The time index was built without the new segments, so it is dropped.
    if (recovered > 0) {
        m_timeIndex.reset();
        m_modified = true;
    }
    return recovered;
}

HRESULT KymarMemData::ApplyToRecordChannel(int32_t channel, int32_t record, IAutoKelString* elementName,
                                           IAutoKelString** elementText)
{
    return Kel::GuardedCall([&]() -> HRESULT {
        if (!elementText)
            return E_POINTER;
        *elementText = nullptr;
        if (record < 0)
            return S_FALSE;
        const std::string name(elementName ? std::string(Kel::String(elementName).NarrowText()) : std::string());
        uint32_t first = 0, next = 0;
        RecordSegments(record, first, next);
        std::vector<uint32_t> candidates;
        for (uint32_t s = first; s < next; ++s)
            candidates.push_back(s);
        // A record counts as live if it is the one just past the map's end or is mapped to
        // kNoSegment. With two records in the map, record 2 is live and record 3 is not. Only a
        // live record without segments falls back to the template's settings.
        const bool live = static_cast<size_t>(record) == m_recordMap.size() ||
                          (static_cast<size_t>(record) < m_recordMap.size() &&
                           m_recordMap[static_cast<size_t>(record)] == kNoSegment);
        if (candidates.empty() && live)
            candidates.push_back(kTemplateSegment);
        for (uint32_t s : candidates) {
            // The first segment with a raw block for the channel decides the answer; its result is
            // returned even when it is a failure, and later segments are not tried.
            BlockRep* rep = GetBlockRep(s, channel);
            if (!rep || !rep->m_rawBlock)
                continue;
            Kel::String text;
            const HRESULT hr = GetChannelSettingsElement(s, channel, name, text);
            *elementText = text.Interface();
            (*elementText)->AddRef();
            return hr;
        }
        return S_FALSE;
    });
}

} // namespace Kymar
