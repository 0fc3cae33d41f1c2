/*
 * Provides a range of a recording, either as a pointer to an existing recording or as a new one
 * filled with copied segments. CreateSubRange builds the second kind: it appends copies, calls
 * FinishLoading to number them and sets the range last, because each append moves the end. Saving
 * passes the start and end to whichever recording the range refers to.
 */
#include "app/data/recording/KymarDataSubRange.h"

#include <algorithm>

#include "app/data/heaps/ProcessHeaps.h"
#include "app/data/heaps/StdHeap.h"

namespace Kymar {

KymarDataSubRange::KymarDataSubRange(KymarMemData& recording, uint32_t start, uint32_t end)
    : m_recording(&recording), m_start(start), m_end(end)
{
}

// m_recording is initialised from m_owned, which works because the class declares m_owned first;
// keep that order. The AddRef is paired with the Release in the destructor.
KymarDataSubRange::KymarDataSubRange(KymarMemData& recording, uint32_t flags)
    : m_owned(new KymarMemData(recording, 8, flags)), m_recording(m_owned)
{
    m_owned->AddRef();
}

KymarDataSubRange::~KymarDataSubRange()
{
    if (m_owned)
        m_owned->Release();
}

void KymarDataSubRange::AppendSegment(AllChanRef segment)
{
    // A view never changes the recording it looks at.
    if (!m_owned)
        return;
    m_owned->AppendSegment(std::move(segment));
    m_end = m_owned->EndPosition();
}

void KymarDataSubRange::SetChannelNames(const std::vector<Kel::String>& names)
{
    for (size_t i = 0; i < names.size(); ++i)
        m_recording->SetChannelNameText(static_cast<int32_t>(i), names[i]);
}

void KymarDataSubRange::FinishLoading()
{
    m_recording->RebuildSegmentInfo();
}

HRESULT KymarDataSubRange::WriteToStorage(IStorage* storage)
{
    return m_recording->WriteToStorage(storage, m_start, m_end);
}

std::unique_ptr<KymarDataSubRange> KymarMemData::CreateSubRange(uint32_t start, uint32_t end)
{
    // Either fault alone makes the range meaningless: an empty or reversed range, or a
    // position in a segment that is not there.
    const size_t count = m_segments.size();
    if (start >= end || SegmentOf(start) >= count || SegmentOf(end) >= count)
        return nullptr;
    // Without the copy-data bit the constructor brings over names and calculations but no
    // segments, which are appended below.
    constexpr uint32_t kWithoutData = 0;
    auto range = std::make_unique<KymarDataSubRange>(*this, kWithoutData);
    const bool calculated = std::any_of(m_calculations.begin(), m_calculations.end(),
                                        [](const auto& calculation) { return calculation != nullptr; });
    if (calculated) {
        // Computed channels need their whole records to be computed again.
        uint32_t first = 0;
        uint32_t next = 0;
        RecordSegments(m_segments[SegmentOf(start)]->m_info.recordNumber, first, next);
        const uint32_t last = LastSegmentOfRecord(SegmentOf(end));
        for (uint32_t s = first; s <= last && s < count; ++s)
            range->AppendSegment(Adopt(new AllChan(*m_segments[s], false, true)));
        range->FinishLoading();
        // The positions are shifted to the copy's numbering: if the record starts at segment 4, a
        // start in segment 5 at tick 100 becomes segment 1, tick 100.
        range->SetRange(start - PackPosition(first, 0), end - PackPosition(first, 0));
        return range;
    }
    for (uint32_t s = SegmentOf(start); s <= SegmentOf(end); ++s) {
        const AllChan& segment = *m_segments[s];
        // Only the outer segments are trimmed. From segment 2, tick 300 to segment 4, tick 50, the
        // copy takes 2 from 300 on, all of 3, and ticks 0 to 49 of 4. An end at tick 0 adds
        // nothing from its segment.
        const uint32_t from = s == SegmentOf(start) ? TickOf(start) : 0;
        const uint32_t to = s == SegmentOf(end) ? TickOf(end) : segment.m_info.length;
        if (from >= to)
            continue;
        if (from == 0 && to == segment.m_info.length) {
            range->AppendSegment(Adopt(new AllChan(segment, false, true)));
            continue;
        }
        AllChan* part = segment.MakeSubRange(from, to, &KelUtil::TheStdHeap(), 0);
        if (!part)
            return nullptr;
        part->m_ticksBeforeInRecord = segment.m_ticksBeforeInRecord + from;
        range->AppendSegment(Adopt(part));
    }
    range->FinishLoading();
    range->SetRange(0, range->Recording().EndPosition());
    return range;
}

} // namespace Kymar
